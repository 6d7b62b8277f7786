// The USB link: TPortVirt over the instrument's USB serial converter (port
// 5). Adds waiting for the device to appear, repeated open attempts with a
// driver reset in between, a device reset after write errors, the escape mode
// of the multi-receiver model (0xFF starts an escape, a data 0xFF is sent
// twice) and the instrument-initiated command Getcmd.
#pragma once

#include "platform/UsbConverter.h"
#include "port/Portvirt.h"

#include <memory>

class TPortUSB : public TPortVirt {
public:
    // Uses the converter seen as a serial device.
    explicit TPortUSB(void* mainWindow = nullptr);
    TPortUSB(void* mainWindow, std::unique_ptr<plat::UsbConverter> driver);
    // Releases the device if it is still open.
    ~TPortUSB() override;

    // Converters present; 0 when none or when the count fails.
    static int DeviceCount();
    static int DeviceCount(plat::UsbConverter& driver);

    uint8_t Getcom() override;
    void Close() override;
    int Open(int port, int baud, const QString& dialNumber, bool waitLine,
             const QString& initText, int interByteDelayMs) override;
    void Reset() override;
    int Getcmd() override;
    void putcom(uint8_t b) override;
    void FlushInput() override;
    void ClearTxBuffer() override;
    int WriteByte(int b) override;
    int ReadBuffer(void* buf, int len, int timeoutMs) override;
    int ReadByteTimed(int timeoutMs) override;
    int ReadByte() override;
    int SendEscape(uint8_t c) override;
    void SetState(int state) override;
    void SetPortNumber(int value) override;
    void SetBaudRate(int value) override;
    void SetParity(int value) override;
    void SetDataBits(int value) override;
    void SetStopBits(int value) override;
    void SetXonXoff(int value) override;
    void SetDtrDsr(int value) override;
    void SetRtsCts(int value) override;
    void SetDtr(int value) override;
    void SetRts(int value) override;
    int BytesInRx() override;
    int BytesInTx() override;
    int IsOpen() override;
    int GetPortNumber() override;
    int GetBaudRate() override;
    int GetDataBits() override;
    int GetStopBits() override;
    int GetXonXoff() override;
    int GetParity() override;
    int GetDtrDsr() override;
    int GetRtsCts() override;
    int GetDtr() override;
    int GetRts() override;
    int GetLineIn() override;
    int MaxBaudRate() override;
    QString& PortTypeName(QString& name) override;

    uintptr_t Handle = 0;
    int DataBits = 8;
    int StopBits = 0;
    int Parity = 0;
    int XonXoff = 0;
    int DtrDsr = 0;
    int RtsCts = 0;
    int NoFlowControl = 1;
    int State = 0;
    int Dtr = 0;
    int Rts = 0;
    int BaudRate = 0;
    int InterByteDelay = 0;

    plat::UsbConverter& Driver() { return *driver_; }

private:
    // True while the link is open; a converter that lost its device closes
    // the link here first.
    bool Opened();
    void DropLostDevice();
    // A read or queue call the driver failed because the device is gone:
    // closes the link; true then.
    bool DeviceGone(int status);
    bool EscapeMode() const { return State >= psEscapeMode; }
    // A closed link ends WaitFor with "Wait error".
    [[noreturn]] bool ClosedDuringWaitFor() override;
    void BeginCommand(int timeoutMs) override;
    void SendSync() override;
    int ReadEcho(int timeoutMs) override;
    void SendCommandPair(uint8_t cmd, uint32_t start) override;
    bool CommandAfterUnansweredSync() const override { return false; }
    void SetCharacteristics();
    void SetFlow(int mode, uint8_t xon, uint8_t xoff);
    void ReleaseDevice();
    bool WriteRaw(const uint8_t* bytes, int count);

    std::unique_ptr<plat::UsbConverter> driver_;
};
