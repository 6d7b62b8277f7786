#include "platform/UsbConverter.h"

#include "platform/SerialControl.h"
#include "platform/Services.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QStringList>
#include <algorithm>
#include <cstring>

namespace plat {

namespace {

QString& pathSetting() {
    static QString path;
    return path;
}

// The one device this layer opens is handed out as this handle.
constexpr uintptr_t kHandle = 1;
// Longest real wait of one slice while a write waits for a full line.
constexpr int kWriteSliceMs = 2;

} // namespace

SerialUsbConverter::SerialUsbConverter()
    : port_(std::make_unique<QSerialPort>()), watch_(std::make_unique<PortWatch>(*port_)) {}

SerialUsbConverter::~SerialUsbConverter() {
    watch_.reset();
    if (port_->isOpen()) port_->close();
}

void SerialUsbConverter::setDevicePath(const QString& path) { pathSetting() = path; }
QString SerialUsbConverter::devicePath() { return pathSetting(); }

QStringList SerialUsbConverter::devicePaths() {
    QStringList paths;
    if (!pathSetting().isEmpty()) {
        if (QFileInfo::exists(pathSetting())) paths << pathSetting();
        return paths;
    }
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (info.hasVendorIdentifier() && info.vendorIdentifier() == usbConverterVendorId)
            paths << info.systemLocation();
    return paths;
}

int SerialUsbConverter::deviceCount() { return int(devicePaths().size()); }

bool SerialUsbConverter::valid(uintptr_t handle) const { return handle == kHandle && port_->isOpen(); }

int SerialUsbConverter::check(uintptr_t handle) {
    if (handle == kHandle && watch_->lost()) return usbIoError;
    return valid(handle) ? usbOk : usbInvalidHandle;
}

bool SerialUsbConverter::deviceLost() { return watch_->lost(); }

QString SerialUsbConverter::errorText() const { return watch_->text(); }

QString SerialUsbConverter::absentText() const {
    const QString path = pathSetting();
    if (path.isEmpty()) return QString();
    const int err = probeOpenError(path);
    if (err == 0) return QString();
    return QStringLiteral("The device %1 set for the USB converter cannot be used: %2.")
        .arg(path, QString::fromLocal8Bit(std::strerror(err)));
}

int SerialUsbConverter::open(int index, uintptr_t& handle) {
    const QStringList paths = devicePaths();
    if (index < 0 || index >= paths.size()) {
        if (!pathSetting().isEmpty()) watch_->openFailed(pathSetting());
        else watch_->noDevice();
        return usbDeviceNotFound;
    }
    if (port_->isOpen()) port_->close();
    port_->setPortName(paths[index]);
    if (!port_->open(QIODevice::ReadWrite)) {
        watch_->openFailed(paths[index]);
        return watch_->refused() ? usbNotOpened : usbDeviceNotFound;
    }
    watch_->opened(paths[index]);
    port_->setBaudRate(9600);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    port_->clearError();
    handle = kHandle;
    return usbOk;
}

int SerialUsbConverter::close(uintptr_t handle) {
    // A lost device is closed already; its handle is given back all the same.
    if (handle == kHandle && watch_->lost()) return usbOk;
    if (const int status = check(handle)) return status;
    port_->close();
    return usbOk;
}

int SerialUsbConverter::read(uintptr_t handle, uint8_t* buf, int count, int& got) {
    got = 0;
    if (const int status = check(handle)) return status;
    got = readTimed(*port_, buf, count, readTimeoutMs_, watch_.get());
    return usbOk;
}

int SerialUsbConverter::write(uintptr_t handle, const uint8_t* buf, int count, int& written) {
    written = 0;
    if (const int status = check(handle)) return status;
    port_->clearError();
    const qint64 n = port_->write(reinterpret_cast<const char*>(buf), count);
    // The bytes sit in QSerialPort's buffer until the flush; a flush that
    // fails means the device did not take them. A line whose queue is full
    // takes them as it drains: the write waits for that, as the converter's
    // driver does, up to the write time-out on the services clock. The
    // clock is read only once the line is found full: a write the line takes
    // at once costs no look at it.
    bool waiting = false;
    uint32_t start = 0;
    for (;;) {
        if (n < 0 || (!port_->flush() && deviceGone(*port_))) {
            watch_->writeFailed();
            watch_->lost();
            return usbIoError;
        }
        if (port_->bytesToWrite() == 0) break;
        if (watch_->lost()) return usbIoError;
        if (!waiting) {
            waiting = true;
            start = tick();
        }
        if (int(tick() - start) >= writeTimeoutMs_) {
            // Timed out: the write is short, as the driver's is. The bytes
            // the line did not take stay queued until the link resets the
            // device after the short write, which drops them with the rest.
            written = int(std::max<qint64>(0, n - port_->bytesToWrite()));
            port_->clearError();
            return usbOk;
        }
        port_->clearError();
        port_->waitForBytesWritten(kWriteSliceMs);
    }
    port_->clearError();
    written = int(n);
    return usbOk;
}

int SerialUsbConverter::setBaudRate(uintptr_t handle, int baud) {
    if (const int status = check(handle)) return status;
    if (baud <= 0 || baud > usbMaxBaudRate) return usbOtherError;
    port_->setBaudRate(baud);
    port_->clearError();
    return usbOk;
}

int SerialUsbConverter::setDataCharacteristics(uintptr_t handle, int dataBits, int stopCode, int parity) {
    if (const int status = check(handle)) return status;
    port_->setDataBits(dataBits == 7 ? QSerialPort::Data7 : QSerialPort::Data8);
    port_->setStopBits(stopCode == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                   QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                   QSerialPort::SpaceParity};
    port_->setParity(parity >= 0 && parity <= 4 ? parities[parity] : QSerialPort::NoParity);
    port_->clearError();
    return usbOk;
}

int SerialUsbConverter::setFlowControl(uintptr_t handle, int mode, uint8_t, uint8_t) {
    if (const int status = check(handle)) return status;
    // DTR/DSR flow control has no QSerialPort counterpart and runs as none.
    port_->setFlowControl(mode == usbFlowXonXoff ? QSerialPort::SoftwareControl
                          : mode == usbFlowRtsCts ? QSerialPort::HardwareControl
                                                  : QSerialPort::NoFlowControl);
    port_->clearError();
    return usbOk;
}

// Control lines a pseudo-terminal or converter refuses are not failures.
int SerialUsbConverter::setDtr(uintptr_t handle, bool on) {
    if (const int status = check(handle)) return status;
    port_->setDataTerminalReady(on);
    port_->clearError();
    return usbOk;
}

int SerialUsbConverter::setRts(uintptr_t handle, bool on) {
    if (const int status = check(handle)) return status;
    if (port_->flowControl() != QSerialPort::HardwareControl) port_->setRequestToSend(on);
    port_->clearError();
    return usbOk;
}

int SerialUsbConverter::modemStatus(uintptr_t handle, uint32_t& status) {
    status = 0;
    if (const int failed = check(handle)) return failed;
    if (port_->pinoutSignals() & QSerialPort::DataCarrierDetectSignal) status |= usbModemLineIn;
    port_->clearError();
    return usbOk;
}

int SerialUsbConverter::purge(uintptr_t handle, int mask) {
    if (const int status = check(handle)) return status;
    if (mask & usbPurgeRx) {
        // Take in what the device already holds so that it is dropped too.
        port_->waitForReadyRead(0);
        port_->clear(QSerialPort::Input);
        port_->readAll();
    }
    if (mask & usbPurgeTx) port_->clear(QSerialPort::Output);
    port_->clearError();
    return usbOk;
}

int SerialUsbConverter::setTimeouts(uintptr_t handle, int readMs, int writeMs) {
    if (const int status = check(handle)) return status;
    readTimeoutMs_ = readMs < 0 ? 0 : readMs;
    writeTimeoutMs_ = writeMs < 0 ? 0 : writeMs;
    return usbOk;
}

int SerialUsbConverter::rxQueue(uintptr_t handle, int& count) {
    count = 0;
    if (const int status = check(handle)) return status;
    if (port_->bytesAvailable() == 0) port_->waitForReadyRead(0);
    count = int(port_->bytesAvailable());
    return usbOk;
}

int SerialUsbConverter::queueStatus(uintptr_t handle, int& rx, int& tx, int& events) {
    rx = tx = events = 0;
    if (const int status = check(handle)) return status;
    if (port_->bytesAvailable() == 0) port_->waitForReadyRead(0);
    if (port_->bytesToWrite() > 0) port_->waitForBytesWritten(0);
    rx = int(port_->bytesAvailable());
    tx = int(port_->bytesToWrite());
    return usbOk;
}

int SerialUsbConverter::resetDevice(uintptr_t handle) {
    if (const int status = check(handle)) return status;
    port_->clear(QSerialPort::AllDirections);
    port_->clearError();
    return usbOk;
}

int SerialUsbConverter::setLatency(uintptr_t handle, int) { return check(handle); }
int SerialUsbConverter::setTransferSize(uintptr_t handle, int) { return check(handle); }

} // namespace plat
