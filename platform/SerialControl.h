// The serial-port control under the serial link: port number, line settings,
// flow-control switches, control lines, queue counts and byte operations with
// time-outs. SerialControl is the face the link uses; QtSerialControl does the
// work with QSerialPort. Tests put a recording control in its place.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class QObject;
class QSerialPort;

namespace plat {

// Watches one QSerialPort for the loss of its device: the port's errors
// (a resource, read or write error, as an unplugged converter or a hung-up
// line gives), the line reporting a hang-up and the device node vanishing.
// Shared by the serial control and the USB converter.
class PortWatch {
public:
    explicit PortWatch(QSerialPort& port);
    ~PortWatch();
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;
    // A fresh open of path: no loss, no text.
    void opened(const QString& path);
    // The open of path failed: keeps the operator's explanation.
    void openFailed(const QString& path);
    // No device to open was found at all.
    void noDevice();
    // True when the last open failed for a reason that trying again does
    // not mend: no permission, or another program holds the port.
    bool refused() const { return refused_; }
    // True once the device is lost; the port is then closed, so the device
    // node is free for the device's return.
    bool lost();
    // A write or flush the device refused.
    void writeFailed();
    const QString& text() const { return text_; }

private:
    void markLost(const QString& reason);
    // The open line reports a hang-up.
    bool hungUp() const;

    QSerialPort& port_;
    std::unique_ptr<QObject> context_;   // ends the error connection with the watch
    QString path_;
    QString text_;
    QString reason_;
    QString openError_;
    int openErrorCode_ = 0;
    bool refused_ = false;
    bool lost_ = false;
    bool errorSeen_ = false;
};

// The operator's explanation of a port that could not be opened: the device
// path, the system's reason for errnoValue, and what to do about it: for a
// permission error, that the user must belong to the group owning the device
// (such as dialout) when that group may read and write it, else that the
// device's permissions do not allow it; for a busy device, that another
// program is using the port.
QString describeOpenFailure(const QString& path, int errnoValue);
// Finds out why path cannot be opened for reading and writing (the errno of
// a trial open); 0 when it opens.
int probeOpenError(const QString& path);

// Property indexes of the control, as the link reads and writes them.
enum SerialProperty : int {
    spPortNumber = 1, spBaudRate = 2, spParity = 3, spDataBits = 4, spStopBits = 5,
    spXonXoff = 6, spDtrDsr = 7, spRtsCts = 8, spDtr = 9, spRts = 10,
    spLineIn = 14,
    spLineStatus15 = 15, spLineStatus16 = 16, spLineStatus17 = 17, spLineStatus18 = 18,
    spRxCount = 28, spTxCount = 29,
    spBreakDetectEvent = 41, spCtsChangeEvent = 42, spDsrChangeEvent = 43,
    spLineStatusErrorEvent = 44, spRingEvent = 45, spCdChangeEvent = 46,
    spRxDataEvent = 47, spRxTriggerEvent = 48
};

class SerialControl {
public:
    virtual ~SerialControl() = default;

    // Integer properties by index (SerialProperty). Unknown indexes read 0.
    virtual int property(int index) = 0;
    virtual void setProperty(int index, int value) = 0;

    // Opens the port chosen with spPortNumber: 1 on success, 0 or -1 on failure.
    virtual int open() = 0;
    virtual void close() = 0;
    virtual void clearTxBuffer() = 0;
    virtual void clearLineStatus() = 0;
    // One byte out: 0 on success, -1 on failure.
    virtual int writeByte(uint8_t b) = 0;
    // Bytes out: the count written, -1 on failure.
    virtual int writeByteBuffer(const uint8_t* data, int count) = 0;
    // One byte 0..255 from the receive queue, -1 when it is empty.
    virtual int readByte() = 0;
    // One byte within ms milliseconds, -1 when none came.
    virtual int readByteTimed(int ms) = 0;
    // Up to count bytes within ms milliseconds; the count read.
    virtual int readByteBufferTimed(uint8_t* buf, int count, int ms) = 0;

    // True once the open device went away (unplugged, hung up, its device
    // node gone): from then on every operation fails at once, and the port
    // stays unusable until the next open.
    virtual bool deviceLost() { return false; }
    // Why the last open failed or why the device was lost, in the operator's
    // words with the device path and the system's reason; empty otherwise.
    virtual QString errorText() const { return QString(); }

    // Device paths of port numbers 1 to 4 (defaults /dev/ttyS0../dev/ttyS3).
    // The main window fills the table from its settings; any path, a
    // pseudo-terminal included, may be set.
    static QString portPath(int portNumber);
    static void setPortPath(int portNumber, const QString& path);
    static void resetPortPaths();
};

// The control built on QSerialPort. Polling only: reads wait in short real
// slices bounded by the services clock, so the simulated clock of the tests
// still ends every time-out. Control-line calls that the device refuses (a
// pseudo-terminal has no control lines) are not errors.
class QtSerialControl : public SerialControl {
public:
    QtSerialControl();
    ~QtSerialControl() override;

    int property(int index) override;
    void setProperty(int index, int value) override;
    int open() override;
    void close() override;
    void clearTxBuffer() override;
    void clearLineStatus() override;
    int writeByte(uint8_t b) override;
    int writeByteBuffer(const uint8_t* data, int count) override;
    int readByte() override;
    int readByteTimed(int ms) override;
    int readByteBufferTimed(uint8_t* buf, int count, int ms) override;
    bool deviceLost() override;
    QString errorText() const override;

private:
    void applySettings();
    void applyFlowControl();
    void pollInput(int realWaitMs);

    std::unique_ptr<QSerialPort> port_;
    PortWatch watch_;
    int portNumber_ = 1, baud_ = 9600, parity_ = 0, dataBits_ = 8, stopBits_ = 1;
    int xonXoff_ = 0, dtrDsr_ = 0, rtsCts_ = 0, dtr_ = 0, rts_ = 0;
    int events_[8] = {};
    int lineStatus_[4] = {};
};

// Reads bytes from a QSerialPort with a time-out on the services clock; shared
// by the serial control and the USB converter. The read ends early when the
// port's watch, if given, finds the device lost.
int readTimed(QSerialPort& port, uint8_t* buf, int count, int ms, PortWatch* watch = nullptr);

// True when the port's last error tells of a device that is gone: a failed
// read or write, or a resource error. A write that the line could not take
// yet, its queue being full, is none: Qt reports it as a resource error, as
// it does a device that is gone, but the device is there and takes the
// bytes later.
bool deviceGone(const QSerialPort& port);

} // namespace plat
