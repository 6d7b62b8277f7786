// The abstract instrument link. Every byte between the program and the
// instrument passes through one object of a class derived from TPortVirt: the
// serial link TPortCOM (ports 1 to 4) or the USB link TPortUSB (port 5). The
// non-virtual routines below build the instrument's block protocols on the
// virtual byte operations: 16-bit byte-sum checksums, checksummed block reads
// with acknowledgement, checksummed block writes and the bulk download.
//
// Link state, the same on both links: 0 closed, -1 while Open works, the port
// number when open; the USB link adds bit 0x80 for escape mode.
//
// Waiting operations let window messages run (plat::services().processEvents)
// so that power-off can close the link and end them; every wait on the
// instrument is also bounded by WaitLimitMs and ends when the cancel check
// (the engine's Stop) answers true.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Progress bar of a download; the engine adapts its progress view to it.
class TLinkProgress {
public:
    virtual ~TLinkProgress() = default;
    // Minimum 0, maximum max, position 0.
    virtual void SetRange(int max) = 0;
    virtual void SetPosition(int pos) = 0;
};

// A control shown while a downloaded block is bad (the error lamp).
class TLinkIndicator {
public:
    virtual ~TLinkIndicator() = default;
    virtual void SetVisible(bool visible) = 0;
};

// Link states.
enum : int { psClosed = 0, psOpening = -1, psEscapeMode = 0x80 };

class TPortVirt {
public:
    // The main window pointer is not kept.
    explicit TPortVirt(void* mainWindow = nullptr);
    virtual ~TPortVirt();
    TPortVirt(const TPortVirt&) = delete;
    TPortVirt& operator=(const TPortVirt&) = delete;

    // Waits until a byte came and returns it; raises "Port err. Getcom" when
    // the link is or becomes closed, or when the wait limit passes.
    virtual uint8_t Getcom() = 0;
    // DTR and RTS off, 1 s pause, state 0.
    virtual void Close() = 0;
    // One text line: carriage returns and line feeds are not stored; true at
    // a line feed or after maxChars bytes; a read without a byte clears the
    // line and gives false. Raises "Port err. getstring" when closed.
    virtual bool getstring(QString& line, int maxChars, int timeoutMs);
    virtual bool WaitPrompt();
    // Returns the state: positive when open, else 0.
    virtual int Open(int port, int baud, const QString& dialNumber, bool waitLine,
                     const QString& initText, int interByteDelayMs) = 0;
    virtual void Reset() = 0;
    // The command echo: true when the instrument echoed cmd; false as well
    // when it fell silent (kSilentEchoMs without a byte), kept answering busy
    // to the wait limit, or Stop ended the wait.
    virtual bool Setcmd(uint8_t cmd, int timeoutMs) = 0;
    // A command sent by the instrument; 0 on a link that has none.
    virtual int Getcmd();
    virtual bool WaitPromptSetcmd(uint8_t cmd, int timeoutMs);
    // Reads until the text was received (true), letting window messages
    // run while nothing waits; false when the wait limit passes or Stop
    // ends it. A link that closes meanwhile ends it as that link does
    // (ClosedDuringWaitFor).
    virtual bool WaitFor(const QString& text);
    // Reliable write of one byte; raises "Port err. putcom" when closed.
    virtual void putcom(uint8_t b) = 0;
    // Up to len bytes, each within timeoutMs, stopping at the first time-out;
    // the count read. Raises "Port err. Getcom" when closed.
    virtual int GetBuffer(char* buf, int len, int timeoutMs);
    // Wakes the instrument with 0x40 until it answers, then reads its two
    // identification lines; shows "Unknown Baudrate" on failure. The links
    // differ only in how they see waiting input and read the answer (the
    // hooks below).
    virtual bool SyncAndIdentify(QString& line1, QString& line2);
    // len bytes, each with Getcom.
    virtual void ReadBlock(char* buf, int len);
    virtual void FlushInput() = 0;
    virtual void ClearTxBuffer() = 0;
    // Raw write without retry: 0 on success, -1 on failure or when closed.
    virtual int WriteByte(int b) = 0;
    // Up to len bytes within the time-out: the count, -1 when closed.
    virtual int ReadBuffer(void* buf, int len, int timeoutMs) = 0;
    // One byte 0..255, or -1 on time-out or when closed.
    virtual int ReadByteTimed(int timeoutMs) = 0;
    virtual int ReadByte() = 0;
    virtual int SendEscape(uint8_t c) = 0;
    // Stores the state; a positive value marks the object as opened once.
    virtual void SetState(int state) = 0;
    virtual void SetPortNumber(int value) = 0;
    virtual void SetBaudRate(int value) = 0;
    virtual void SetParity(int value) = 0;
    virtual void SetDataBits(int value) = 0;
    virtual void SetStopBits(int value) = 0;
    virtual void SetXonXoff(int value) = 0;
    virtual void SetDtrDsr(int value) = 0;
    virtual void SetRtsCts(int value) = 0;
    virtual void SetDtr(int value) = 0;
    virtual void SetRts(int value) = 0;
    virtual int BytesInRx() = 0;
    virtual int BytesInTx() = 0;
    virtual int IsOpen() = 0;
    virtual int GetPortNumber() = 0;
    virtual int GetBaudRate() = 0;
    virtual int GetDataBits() = 0;
    virtual int GetStopBits() = 0;
    virtual int GetXonXoff() = 0;
    virtual int GetParity() = 0;
    virtual int GetDtrDsr() = 0;
    virtual int GetRtsCts() = 0;
    virtual int GetDtr() = 0;
    virtual int GetRts() = 0;
    virtual int GetLineIn() = 0;
    virtual int MaxBaudRate() = 0;
    virtual QString& PortTypeName(QString& name) = 0;

    // Block routines.
    static void SleepSeconds(int n);
    static uint16_t Checksum(const void* buf, int len);
    void WriteBytes(const void* buf, int len);
    // The full block and both checksum bytes must come, and the sum match.
    bool ReadBlockChecked(char* buf, int len, int timeoutMs);
    // As ReadBlockChecked, answering 0x55 for a good block and asking once
    // more with 0xBB twice for a bad one.
    bool ReadBlockAck(char* buf, int len, int timeoutMs);
    void WriteBlockChecked(const void* buf, int len);
    // Bulk download into Stream; either pointer may be null. A caller that
    // knows the download's size passes it as knownBytes: the total the
    // instrument announces comes without a sum, and a spoilt one would have
    // the download ask for blocks that are not there, or end before the
    // last, and lose step with the instrument; the known size stands then.
    bool xbtCload(TLinkProgress* bar, TLinkIndicator* errorIndicator, int64_t knownBytes = -1);
    // Download and copy into dest (capacity bytes): the byte count, -1 when
    // the download failed or does not fit, 0 when dest is null.
    int ReadAllToBuffer(void* dest, size_t capacity, TLinkProgress* bar, TLinkIndicator* errorIndicator,
                        int64_t knownBytes = -1);

    // The buffer of the bulk download.
    std::vector<uint8_t> Stream;
    // 1 once the link was opened; the main window replaces a port object
    // only while this is still 0.
    int OpenedOnce = 0;

    // Longest wait on the instrument of any single operation.
    int WaitLimitMs = 60000;
    // Asked while waiting; true ends the wait (the engine's Stop).
    std::function<bool()> CancelCheck;

    // Why the last Open failed, or why the link was lost, in the operator's
    // words (the device path and the system's reason); empty when neither.
    QString LinkError;
    // True once the link closed itself because its device went away
    // (unplugged, hung up, refusing every write) or its instrument fell
    // silent (DropSilentInstrument); the next Open clears it.
    // Every wait then ends with its "Port err." text.
    bool LinkLost = false;
    // Called once when the link closes itself after losing its device.
    std::function<void()> OnLinkLost;
    // The instrument behind the open link stopped answering (its protocol
    // got no reply at all to a whole exchange): the link is closed and noted
    // lost with text, as when its device goes away, so that every wait on it
    // ends and the window powers off and tells the operator once.
    void DropSilentInstrument(const QString& text);

    // The command echo of both links (Setcmd): synchronisation attempts a
    // pending Stop lets an instrument miss before it ends the command, and
    // how long the command exchange goes on without any byte from the
    // instrument. An instrument that answered the synchronisation and then
    // fell silent only keeps the operation waiting when the command is sent
    // again; a busy answer (0xFF) is a byte heard and is asked again.
    static constexpr int kSyncAttemptsBeforeStop = 3;
    static constexpr int kSilentEchoMs = 2000;

    // Largest block of the bulk download, and the bad blocks in a row after
    // which it gives up.
    static constexpr int kMaxDownloadBlock = 528;
    static constexpr int kMaxBadBlocksInRow = 10;

protected:
    // Marks the link as lost with the operator's text and tells OnLinkLost;
    // the derived link has closed itself already.
    void NoteLinkLost(const QString& text);
    // True while a wait begun at start may go on (limit not passed, no Stop).
    bool WaitGoesOn(uint32_t start) const;
    bool Cancelled() const { return CancelCheck && CancelCheck(); }
    [[noreturn]] static void Fail(const char* operation);
    // One turn of a wait on the instrument: lets window messages run, then
    // pauses a millisecond so that the wait does not spin.
    static void IdleTurn();
    // WaitFor's ending on a link that closed while it waited: false on the
    // serial link; the USB link raises "Wait error".
    virtual bool ClosedDuringWaitFor() { return false; }
    // SyncAndIdentify's hooks: whether input waits to be drained before the
    // next wake-up byte, and the read of the instrument's answer to it.
    virtual bool SyncInputWaiting() { return IsOpen() > 0 && BytesInRx() > 0; }
    virtual void ReadSyncAnswer(uint8_t& answer) { ReadBuffer(&answer, 1, kSyncAnswerMs); }
    // Wait for each byte of the identification exchange.
    static constexpr int kSyncAnswerMs = 5000;
};
