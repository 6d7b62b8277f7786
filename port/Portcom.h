// The serial link: TPortVirt over the serial-port control (ports 1 to 4).
// The control does the port work; the link adds the state, the open sequence
// with its control-line cycling, waiting byte operations that let window
// messages run, the command echo and the identification exchange.
#pragma once

#include "platform/SerialControl.h"
#include "port/Portvirt.h"

#include <memory>

class TPortCOM : public TPortVirt {
public:
    // Creates the serial-port control on QSerialPort.
    explicit TPortCOM(void* mainWindow = nullptr);
    // Uses the given control; null stands for a control that could not be
    // created (getters give 0, setters do nothing, Open fails).
    TPortCOM(void* mainWindow, std::unique_ptr<plat::SerialControl> control);
    ~TPortCOM() override;

    uint8_t Getcom() override;
    void Close() override;
    int Open(int port, int baud, const QString& dialNumber, bool waitLine,
             const QString& initText, int interByteDelayMs) override;
    void Reset() override;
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

    // Bytes out in one write (the modem dialogue): the count, -1 when closed.
    int SendText(const char* bytes, int count);

    int State = 0;
    std::unique_ptr<plat::SerialControl> PortCtl;
    int InterByteDelay = 0;

private:
    int Property(int index);
    void SetProperty(int index, int value);
    // True while the link is open; a control that lost its device closes
    // the link here first.
    bool Opened();
    void DropLostDevice();
    // Writes b with WriteByte until it goes out, as the command exchange does.
    void WriteCommandByte(uint8_t b, uint32_t start);
    void ReadSyncAnswer(uint8_t& answer) override;
    void SendSync() override;
    int ReadEcho(int timeoutMs) override;
    void SendCommandPair(uint8_t cmd, uint32_t start) override;
    bool CommandAfterUnansweredSync() const override { return true; }
    bool ModemDialogue(const QString& dialNumber, const QString& initText);
    int FailOpen();
};
