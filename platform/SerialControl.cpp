#include "platform/SerialControl.h"

#include "platform/Services.h"

#include <QSerialPort>
#include <algorithm>
#include <array>

namespace plat {

namespace {

const std::array<QString, 4> kDefaultPaths = {
    QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyS1"),
    QStringLiteral("/dev/ttyS2"), QStringLiteral("/dev/ttyS3")};

std::array<QString, 4>& pathTable() {
    static std::array<QString, 4> table = kDefaultPaths;
    return table;
}

// Longest real wait of one polling slice; short so that a reply is picked up
// at once and the services clock is looked at often.
constexpr int kSliceMs = 2;

QSerialPort::Parity toQtParity(int code) {
    switch (code) {
    case 1: return QSerialPort::OddParity;
    case 2: return QSerialPort::EvenParity;
    case 3: return QSerialPort::MarkParity;
    case 4: return QSerialPort::SpaceParity;
    default: return QSerialPort::NoParity;
    }
}

bool deviceFailed(const QSerialPort& port) {
    const QSerialPort::SerialPortError e = port.error();
    return e == QSerialPort::ReadError || e == QSerialPort::ResourceError;
}

} // namespace

QString SerialControl::portPath(int portNumber) {
    if (portNumber < 1 || portNumber > 4) return QString();
    return pathTable()[portNumber - 1];
}

void SerialControl::setPortPath(int portNumber, const QString& path) {
    if (portNumber < 1 || portNumber > 4) return;
    pathTable()[portNumber - 1] = path.isEmpty() ? kDefaultPaths[portNumber - 1] : path;
}

void SerialControl::resetPortPaths() { pathTable() = kDefaultPaths; }

int readTimed(QSerialPort& port, uint8_t* buf, int count, int ms) {
    if (count <= 0) return 0;
    // Only a failure of this read counts, not one left from before.
    port.clearError();
    int got = 0;
    const uint32_t start = tick();
    for (;;) {
        if (port.bytesAvailable() == 0) port.waitForReadyRead(0);
        const qint64 n = port.read(reinterpret_cast<char*>(buf) + got, count - got);
        if (n > 0) got += int(n);
        // A device that went away (an unplugged converter, a hung-up line)
        // fails every read at once: the read ends now rather than spinning
        // out its time-out.
        if (got >= count || !port.isOpen() || deviceFailed(port)) break;
        const int elapsed = int(tick() - start);
        if (elapsed >= ms) break;
        port.waitForReadyRead(std::min(ms - elapsed, kSliceMs));
    }
    return got;
}

QtSerialControl::QtSerialControl() : port_(std::make_unique<QSerialPort>()) {}

QtSerialControl::~QtSerialControl() { close(); }

void QtSerialControl::pollInput(int realWaitMs) {
    if (port_->isOpen()) port_->waitForReadyRead(realWaitMs);
}

int QtSerialControl::property(int index) {
    switch (index) {
    case spPortNumber: return portNumber_;
    case spBaudRate: return baud_;
    case spParity: return parity_;
    case spDataBits: return dataBits_;
    case spStopBits: return stopBits_;
    case spXonXoff: return xonXoff_;
    case spDtrDsr: return dtrDsr_;
    case spRtsCts: return rtsCts_;
    case spDtr: return dtr_;
    case spRts: return rts_;
    case spLineIn:
        // The carrier-detect input; a device without control lines reads 0.
        if (!port_->isOpen()) return 0;
        return (port_->pinoutSignals() & QSerialPort::DataCarrierDetectSignal) ? 1 : 0;
    case spLineStatus15: case spLineStatus16: case spLineStatus17: case spLineStatus18:
        return lineStatus_[index - spLineStatus15];
    case spRxCount:
        if (!port_->isOpen()) return 0;
        if (port_->bytesAvailable() == 0) pollInput(0);
        return int(port_->bytesAvailable());
    case spTxCount:
        if (!port_->isOpen()) return 0;
        if (port_->bytesToWrite() > 0) port_->waitForBytesWritten(0);
        return int(port_->bytesToWrite());
    default:
        if (index >= spBreakDetectEvent && index <= spRxTriggerEvent)
            return events_[index - spBreakDetectEvent];
        return 0;
    }
}

void QtSerialControl::setProperty(int index, int value) {
    switch (index) {
    case spPortNumber: portNumber_ = value; break;
    case spBaudRate: baud_ = value; break;
    case spParity: parity_ = value; break;
    case spDataBits: dataBits_ = value; break;
    case spStopBits: stopBits_ = value; break;
    case spXonXoff: xonXoff_ = value ? 1 : 0; applyFlowControl(); return;
    case spDtrDsr: dtrDsr_ = value ? 1 : 0; applyFlowControl(); return;
    case spRtsCts: rtsCts_ = value ? 1 : 0; applyFlowControl(); return;
    case spDtr:
        dtr_ = value ? 1 : 0;
        if (port_->isOpen()) { port_->setDataTerminalReady(dtr_ != 0); port_->clearError(); }
        return;
    case spRts:
        rts_ = value ? 1 : 0;
        if (port_->isOpen() && port_->flowControl() != QSerialPort::HardwareControl) {
            port_->setRequestToSend(rts_ != 0);
            port_->clearError();
        }
        return;
    default:
        if (index >= spBreakDetectEvent && index <= spRxTriggerEvent)
            events_[index - spBreakDetectEvent] = value;
        return;
    }
    applySettings();
}

void QtSerialControl::applySettings() {
    if (!port_->isOpen()) return;
    // A pseudo-terminal accepts these; a refusal is left to show on the next
    // read or write rather than failing the setting.
    port_->setBaudRate(baud_);
    port_->setParity(toQtParity(parity_));
    port_->setDataBits(dataBits_ == 7 ? QSerialPort::Data7 : dataBits_ == 6 ? QSerialPort::Data6
                       : dataBits_ == 5 ? QSerialPort::Data5 : QSerialPort::Data8);
    port_->setStopBits(stopBits_ == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    port_->clearError();
}

void QtSerialControl::applyFlowControl() {
    if (!port_->isOpen()) return;
    // QSerialPort knows no DTR/DSR flow control; it is treated as none.
    port_->setFlowControl(xonXoff_ ? QSerialPort::SoftwareControl
                          : rtsCts_ ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl);
    port_->clearError();
}

int QtSerialControl::open() {
    close();
    const QString path = portPath(portNumber_);
    if (path.isEmpty()) return -1;
    port_->setPortName(path);
    if (!port_->open(QIODevice::ReadWrite)) return -1;
    applySettings();
    applyFlowControl();
    setProperty(spDtr, dtr_);
    setProperty(spRts, rts_);
    return 1;
}

void QtSerialControl::close() {
    if (port_->isOpen()) port_->close();
}

void QtSerialControl::clearTxBuffer() {
    if (port_->isOpen()) { port_->clear(QSerialPort::Output); port_->clearError(); }
}

void QtSerialControl::clearLineStatus() { std::fill(std::begin(lineStatus_), std::end(lineStatus_), 0); }

int QtSerialControl::writeByte(uint8_t b) { return writeByteBuffer(&b, 1) == 1 ? 0 : -1; }

int QtSerialControl::writeByteBuffer(const uint8_t* data, int count) {
    if (!port_->isOpen() || count < 0) return -1;
    const qint64 n = port_->write(reinterpret_cast<const char*>(data), count);
    if (n < 0) return -1;
    port_->flush();
    return int(n);
}

int QtSerialControl::readByte() {
    if (!port_->isOpen()) return -1;
    uint8_t b = 0;
    if (port_->bytesAvailable() == 0) pollInput(0);
    return port_->read(reinterpret_cast<char*>(&b), 1) == 1 ? b : -1;
}

int QtSerialControl::readByteTimed(int ms) {
    uint8_t b = 0;
    if (!port_->isOpen()) return -1;
    return readTimed(*port_, &b, 1, ms) == 1 ? b : -1;
}

int QtSerialControl::readByteBufferTimed(uint8_t* buf, int count, int ms) {
    if (!port_->isOpen()) return 0;
    return readTimed(*port_, buf, count, ms);
}

} // namespace plat
