#include "platform/SerialControl.h"

#include "platform/Services.h"

#include <QFileInfo>
#include <QObject>
#include <QSerialPort>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

QString systemReason(int errnoValue) { return QString::fromLocal8Bit(std::strerror(errnoValue)); }

// A write that the line could not take yet, its queue being full. Qt gives
// the system's text of the failed call as the error's text.
bool lineQueueFull(const QSerialPort& port) {
    return port.error() == QSerialPort::ResourceError && port.errorString() == systemReason(EAGAIN);
}

} // namespace

bool deviceGone(const QSerialPort& port) {
    const QSerialPort::SerialPortError e = port.error();
    const bool failed = e == QSerialPort::ResourceError || e == QSerialPort::ReadError || e == QSerialPort::WriteError;
    return failed && !lineQueueFull(port);
}

// ---------------------------------------------------------------- device loss

PortWatch::PortWatch(QSerialPort& port) : port_(port), context_(std::make_unique<QObject>()) {
    QObject::connect(&port, &QSerialPort::errorOccurred, context_.get(),
                     [this](QSerialPort::SerialPortError e) {
                         if (deviceGone(port_)) {
                             if (port_.isOpen() && !lost_ && !errorSeen_) {
                                 errorSeen_ = true;
                                 reason_ = port_.errorString();
                             }
                         } else if (e != QSerialPort::NoError) {
                             openError_ = port_.errorString();
                             openErrorCode_ = e;
                         }
                     });
}

PortWatch::~PortWatch() = default;

void PortWatch::opened(const QString& path) {
    path_ = path;
    text_.clear();
    reason_.clear();
    openError_.clear();
    openErrorCode_ = QSerialPort::NoError;
    refused_ = false;
    lost_ = false;
    errorSeen_ = false;
}

void PortWatch::openFailed(const QString& path) {
    path_ = path;
    lost_ = false;
    errorSeen_ = false;
    const int err = probeOpenError(path);
    refused_ = err == EACCES || err == EPERM || err == EBUSY;
    if (err != 0) {
        text_ = describeOpenFailure(path, err);
    } else if (openErrorCode_ == QSerialPort::PermissionError) {
        // The device itself opens: what refused it is the lock that another
        // program holds on the port.
        refused_ = true;
        text_ = describeOpenFailure(path, EBUSY);
    } else {
        text_ = QStringLiteral("The port %1 could not be opened: %2.")
                    .arg(path, openError_.isEmpty() ? QStringLiteral("unknown error") : openError_);
    }
    openError_.clear();
    openErrorCode_ = QSerialPort::NoError;
}

void PortWatch::noDevice() {
    refused_ = false;
    path_.clear();
    lost_ = false;
    errorSeen_ = false;
    text_ = QStringLiteral("No USB converter of the instrument was found. Check that it is plugged in.");
}

bool PortWatch::lost() {
    if (lost_) return true;
    if (!port_.isOpen()) return false;
    if (!path_.isEmpty() && !QFileInfo::exists(path_)) {
        markLost(QStringLiteral("the device was removed (%1 no longer exists)").arg(path_));
    } else if (hungUp()) {
        markLost(QStringLiteral("the device hung up the line"));
    } else if (errorSeen_ || deviceGone(port_)) {
        const QString reason = reason_.isEmpty() ? port_.errorString() : reason_;
        markLost(QStringLiteral("the device stopped working (%1)").arg(reason));
    }
    return lost_;
}

bool PortWatch::hungUp() const {
    // The system marks the line hung up as soon as the device goes (an
    // unplugged converter, the far end of a pseudo-terminal closed), before
    // any read or write has failed on it and possibly before its node is
    // gone: asked without waiting.
    pollfd p{int(port_.handle()), POLLIN, 0};
    if (p.fd < 0 || ::poll(&p, 1, 0) <= 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void PortWatch::writeFailed() {
    if (!errorSeen_) {
        errorSeen_ = true;
        reason_ = port_.errorString();
    }
}

void PortWatch::markLost(const QString& reason) {
    lost_ = true;
    text_ = QStringLiteral("The instrument link on %1 was lost: %2.").arg(path_, reason);
    // Released at once, so that the device node is free when it comes back.
    port_.close();
}

int probeOpenError(const QString& path) {
    if (path.isEmpty()) return ENOENT;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

QString describeOpenFailure(const QString& path, int errnoValue) {
    const QString head = QStringLiteral("The port %1 could not be opened: %2.").arg(path, systemReason(errnoValue));
    switch (errnoValue) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return head + QStringLiteral(" Check that the instrument's cable or USB adapter is plugged in "
                                     "and that the right port is chosen in the Communication menu.");
    case EACCES:
    case EPERM: {
        QString user = QStringLiteral("running this program");
        if (const passwd* pw = ::getpwuid(::geteuid())) user = QString::fromLocal8Bit(pw->pw_name);
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return head + QStringLiteral(" The user %1 may not use this device.").arg(user);
        // Joining the device's group helps only when that group may read and
        // write it, and joining the group root is no advice to give.
        const struct group* g = ::getgrgid(st.st_gid);
        const QString groupName = g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid);
        const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
        if (groupMayUse && st.st_gid != 0 && g) {
            return head + QStringLiteral(" The user %1 may not use this device: the user must be a member of "
                                         "the group \"%2\" that owns it (for example: sudo usermod -aG %2 %1), "
                                         "then log out and in again.")
                              .arg(user, groupName);
        }
        const passwd* owner = ::getpwuid(st.st_uid);
        return head + QStringLiteral(" The device's permissions do not allow the user %1 to use it (owner %2, "
                                     "group %3, mode %4): an administrator must give that user access to it.")
                          .arg(user, owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(st.st_uid),
                               groupName, QString::number(st.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')));
    }
    case EBUSY:
        return head + QStringLiteral(" Another program is using the port; close it and try again.");
    default:
        return head;
    }
}

QString SerialControl::portPath(int portNumber) {
    if (portNumber < 1 || portNumber > 4) return QString();
    return pathTable()[portNumber - 1];
}

void SerialControl::setPortPath(int portNumber, const QString& path) {
    if (portNumber < 1 || portNumber > 4) return;
    pathTable()[portNumber - 1] = path.isEmpty() ? kDefaultPaths[portNumber - 1] : path;
}

void SerialControl::resetPortPaths() { pathTable() = kDefaultPaths; }

int readTimed(QSerialPort& port, uint8_t* buf, int count, int ms, PortWatch* watch) {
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
        // fails every read at once, and its watch may see it gone before
        // any read fails (its node vanished): the read ends now rather than
        // spinning out its time-out.
        if (got >= count || !port.isOpen() || deviceGone(port) || (watch && watch->lost())) break;
        const int elapsed = int(tick() - start);
        if (elapsed >= ms) break;
        port.waitForReadyRead(std::min(ms - elapsed, kSliceMs));
    }
    return got;
}

QtSerialControl::QtSerialControl() : port_(std::make_unique<QSerialPort>()), watch_(*port_) {}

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
        if (watch_.lost() || !port_->isOpen()) return 0;
        if (port_->bytesAvailable() == 0) pollInput(0);
        return int(port_->bytesAvailable());
    case spTxCount:
        if (watch_.lost() || !port_->isOpen()) return 0;
        if (port_->bytesToWrite() > 0) port_->waitForBytesWritten(0);
        if (watch_.lost()) return 0;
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
    if (path.isEmpty()) {
        watch_.openFailed(path);
        return -1;
    }
    port_->setPortName(path);
    if (!port_->open(QIODevice::ReadWrite)) {
        watch_.openFailed(path);
        return -1;
    }
    watch_.opened(path);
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
    if (watch_.lost() || !port_->isOpen() || count < 0) return -1;
    const qint64 n = port_->write(reinterpret_cast<const char*>(data), count);
    // QSerialPort takes the bytes into its buffer; only the flush shows
    // whether the device took them. Bytes a full line cannot take yet stay
    // queued there (the transmit count shows them) and go as it drains.
    if (n < 0 || (!port_->flush() && deviceGone(*port_))) {
        watch_.writeFailed();
        watch_.lost();
        return -1;
    }
    return int(n);
}

int QtSerialControl::readByte() {
    if (watch_.lost() || !port_->isOpen()) return -1;
    uint8_t b = 0;
    if (port_->bytesAvailable() == 0) pollInput(0);
    return port_->read(reinterpret_cast<char*>(&b), 1) == 1 ? b : -1;
}

int QtSerialControl::readByteTimed(int ms) {
    uint8_t b = 0;
    if (watch_.lost() || !port_->isOpen()) return -1;
    return readTimed(*port_, &b, 1, ms, &watch_) == 1 ? b : -1;
}

int QtSerialControl::readByteBufferTimed(uint8_t* buf, int count, int ms) {
    if (watch_.lost() || !port_->isOpen()) return 0;
    return readTimed(*port_, buf, count, ms, &watch_);
}

bool QtSerialControl::deviceLost() { return watch_.lost(); }

QString QtSerialControl::errorText() const { return watch_.text(); }

} // namespace plat
