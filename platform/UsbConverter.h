// The USB serial converter under the USB link. UsbConverter offers the
// driver calls the link makes (status 0 means success); SerialUsbConverter
// does the work on Linux, where the converter appears as a serial device
// (/dev/ttyUSB*, or a path set by the program). Tests put a scripted
// converter in its place.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class QSerialPort;

namespace plat { class PortWatch; }

namespace plat {

enum UsbStatus : int { usbOk = 0, usbInvalidHandle = 1, usbDeviceNotFound = 2, usbNotOpened = 3,
                       usbIoError = 4, usbOtherError = 18 };
enum UsbPurge : int { usbPurgeRx = 1, usbPurgeTx = 2 };
enum UsbFlow : int { usbFlowNone = 0, usbFlowRtsCts = 0x100, usbFlowDtrDsr = 0x200, usbFlowXonXoff = 0x400 };
// Bit of the modem status word that carries the line-present input.
constexpr uint32_t usbModemLineIn = 0x20;
// The converter maker's USB vendor id.
constexpr uint16_t usbConverterVendorId = 0x0403;
constexpr int usbMaxBaudRate = 273000;

class UsbConverter {
public:
    virtual ~UsbConverter() = default;

    // Devices present (0 when none or when the count fails).
    virtual int deviceCount() = 0;
    // Opens device index; on success the handle is non-zero. usbNotOpened
    // tells a device that is there but refuses this program (no permission,
    // another program holds it), which trying again does not mend.
    virtual int open(int index, uintptr_t& handle) = 0;
    virtual int close(uintptr_t handle) = 0;
    // Reads up to count bytes, waiting at most the read time-out.
    virtual int read(uintptr_t handle, uint8_t* buf, int count, int& got) = 0;
    virtual int write(uintptr_t handle, const uint8_t* buf, int count, int& written) = 0;
    virtual int setBaudRate(uintptr_t handle, int baud) = 0;
    // Data bits 7 or 8, stop-bits code (0 one, 2 two), parity code 0..4.
    virtual int setDataCharacteristics(uintptr_t handle, int dataBits, int stopCode, int parity) = 0;
    virtual int setFlowControl(uintptr_t handle, int mode, uint8_t xon, uint8_t xoff) = 0;
    virtual int setDtr(uintptr_t handle, bool on) = 0;
    virtual int setRts(uintptr_t handle, bool on) = 0;
    virtual int modemStatus(uintptr_t handle, uint32_t& status) = 0;
    virtual int purge(uintptr_t handle, int mask) = 0;
    virtual int setTimeouts(uintptr_t handle, int readMs, int writeMs) = 0;
    virtual int rxQueue(uintptr_t handle, int& count) = 0;
    virtual int queueStatus(uintptr_t handle, int& rx, int& tx, int& events) = 0;
    // The device reset sequence (three driver steps).
    virtual int resetDevice(uintptr_t handle) = 0;
    // The driver settings made after every open: latency 4 ms, transfer size 400.
    virtual int setLatency(uintptr_t handle, int ms) = 0;
    virtual int setTransferSize(uintptr_t handle, int bytes) = 0;

    // True once the open device went away (unplugged, its node gone). The
    // calls on its handle then fail with usbIoError, as the driver's do.
    virtual bool deviceLost() { return false; }
    // Why the last open failed or why the device was lost, in the operator's
    // words with the device path and the system's reason; empty otherwise.
    virtual QString errorText() const { return QString(); }
    // Why no device is present when one was set by its path: the path and
    // the system's reason; empty when no path is set.
    virtual QString absentText() const { return QString(); }
};

// The converter as a serial device. The device path is the one set with
// setDevicePath, else the first serial port with the converter's vendor id.
class SerialUsbConverter : public UsbConverter {
public:
    SerialUsbConverter();
    ~SerialUsbConverter() override;

    static void setDevicePath(const QString& path);
    static QString devicePath();

    int deviceCount() override;
    int open(int index, uintptr_t& handle) override;
    int close(uintptr_t handle) override;
    int read(uintptr_t handle, uint8_t* buf, int count, int& got) override;
    int write(uintptr_t handle, const uint8_t* buf, int count, int& written) override;
    int setBaudRate(uintptr_t handle, int baud) override;
    int setDataCharacteristics(uintptr_t handle, int dataBits, int stopCode, int parity) override;
    int setFlowControl(uintptr_t handle, int mode, uint8_t xon, uint8_t xoff) override;
    int setDtr(uintptr_t handle, bool on) override;
    int setRts(uintptr_t handle, bool on) override;
    int modemStatus(uintptr_t handle, uint32_t& status) override;
    int purge(uintptr_t handle, int mask) override;
    int setTimeouts(uintptr_t handle, int readMs, int writeMs) override;
    int rxQueue(uintptr_t handle, int& count) override;
    int queueStatus(uintptr_t handle, int& rx, int& tx, int& events) override;
    int resetDevice(uintptr_t handle) override;
    int setLatency(uintptr_t handle, int ms) override;
    int setTransferSize(uintptr_t handle, int bytes) override;
    bool deviceLost() override;
    QString errorText() const override;
    QString absentText() const override;

    // Device paths of the converters present.
    static QStringList devicePaths();

private:
    bool valid(uintptr_t handle) const;
    // usbOk for the open device, usbIoError once it is lost, else
    // usbInvalidHandle.
    int check(uintptr_t handle);

    std::unique_ptr<QSerialPort> port_;
    std::unique_ptr<PortWatch> watch_;
    int readTimeoutMs_ = 500;
    int writeTimeoutMs_ = 500;
};

} // namespace plat
