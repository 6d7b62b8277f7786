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
// instrument is also bounded by WaitLimitMs and ends on the operator's Stop
// (StopPending).
//
// The link owns silence: both links tell it of every byte they read
// (NoteBytes), so it knows when the instrument was last heard, and it gives
// the one verdict on an instrument that fell silent (GiveUpSilent).
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Services.h"

// The instrument behind the link has fallen silent: an exchange got no
// answer at all. Raised by TPortVirt::GiveUpSilent with the message the
// operator is shown, after the link was given up as after a pulled cable;
// the operations that meet it end at once rather than report a failure of
// their own.
class TInstrumentSilent : public plat::Exception {
public:
    explicit TInstrumentSilent(const QString& text) : plat::Exception(text) {}
};

// The operator's Stop as the links see it: none; pending (waits on the
// instrument end); or finishing the run that the Stop ended (the closing
// exchanges run to their end, yet an instrument quiet since the Stop is
// given up at its first unanswered exchange).
enum class LinkStop { None, Pending, FinishingRun };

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

// How a checksummed block is read. The defaults are the instrument's
// block protocol as it stands; the board bus adds its own limits.
struct TBlockReading {
    // Once the bytes of a block flow, a gap this long without one ends
    // the read: the board stopped sending (0: no such limit).
    int stallMs = 0;
    // A pending Stop ends the wait for the block's first byte at once
    // (a wait for an answer that may be long in coming).
    bool firstByteEndsOnStop = false;
    // The first byte of a block asked for again comes within this
    // (0: the block's own time): a board asked again sends at once.
    int resendFirstByteMs = 0;
    // A block of which no byte came is asked for again like a bad one.
    bool askAgainWhenNothingCame = true;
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
    // The command echo, the same on both links (the hooks below hold what
    // differs): synchronisation with 0x40, then cmd and its complement until
    // the instrument echoes something other than 0xFF. True when the echo
    // is cmd; false as well when it fell silent (kSilentEchoMs without a
    // byte), kept answering busy to the wait limit, or Stop ended the wait.
    // Raises "Port err. Setcmd" when the link is or becomes closed.
    virtual bool Setcmd(uint8_t cmd, int timeoutMs);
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
    // The block of len bytes within timeoutMs, then its 16-bit byte sum,
    // low byte first, within kChecksumWordMs. The full block and both
    // checksum bytes must come, and the sum match. Every read goes through
    // ReadWithin, so that a Stop on an instrument quiet since ends it.
    bool ReadBlockChecked(char* buf, int len, int timeoutMs, const TBlockReading& how = {});
    // As ReadBlockChecked, answering 0x55 for a good block and asking once
    // more with 0xBB twice (kAskAgainPauseMs apart, input flushed between)
    // for a bad one; nothing is answered to the second reading.
    bool ReadBlockAck(char* buf, int len, int timeoutMs, const TBlockReading& how = {});
    // Up to len bytes within timeoutMs, the first within firstByteMs, in
    // slices of at most kReadSliceMs so that the limits are looked at on the
    // program's clock while it waits: the count read. It ends early when
    // the bytes stop flowing for how.stallMs, when Stop is pending or
    // finishing the run and the instrument has been quiet since
    // (QuietAtStop), when how.firstByteEndsOnStop and Stop is pending before
    // the first byte, and when the link closes.
    int ReadWithin(void* buf, int len, int timeoutMs, int firstByteMs, const TBlockReading& how = {});
    static constexpr int kChecksumWordMs = 100;
    static constexpr uint32_t kAskAgainPauseMs = 100;
    static constexpr int kReadSliceMs = 250;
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
    // The operator's Stop: the one Stop that every wait and loop on the
    // instrument asks, of the links, the bus and the engines alike. The
    // main window tells it whether the operator asked to stop (StopAsked,
    // null: never); while a FinishingScope lives, that Stop is finishing
    // the run.
    std::function<bool()> StopAsked;
    LinkStop Stop() const;
    // Stop is pending: every wait on the instrument ends.
    bool StopPending() const { return Stop() == LinkStop::Pending; }
    // The closing exchanges of a run that Stop ended (the converter's
    // discharge, the power-down) run in one: their waits go on.
    class FinishingScope {
    public:
        explicit FinishingScope(TPortVirt* port) : port_(port) { if (port_) ++port_->finishing_; }
        ~FinishingScope() { if (port_) --port_->finishing_; }
        FinishingScope(const FinishingScope&) = delete;
        FinishingScope& operator=(const FinishingScope&) = delete;
    private:
        TPortVirt* port_;
    };

    // Why the last Open failed, or why the link was lost, in the operator's
    // words (the device path and the system's reason); empty when neither.
    QString LinkError;
    // True once the link closed itself because its device went away
    // (unplugged, hung up, refusing every write) or its instrument fell
    // silent (GiveUpSilent); the next Open clears it.
    // Every wait then ends with its "Port err." text.
    bool LinkLost = false;
    // Called once when the link closes itself after losing its device.
    std::function<void()> OnLinkLost;
    // ---- silence ---------------------------------------------------------
    // Bytes read from the instrument since the link was made: an exchange
    // that notes the count as it begins knows whether anything came of it.
    uint64_t BytesHeard() const { return bytesHeard_; }
    // A Stop is pending or finishing the run, and nothing came from the
    // instrument for kQuietAtStopMs (since the last Open at most): every
    // wait on it ends, and an exchange it leaves unanswered now is its
    // silence (no attempt is repeated). A working instrument sends within
    // that time, or answers the next exchange. The time of the last byte is
    // taken when this is asked (the waits ask it as they poll), so that the
    // reads themselves leave the program's clock alone (NoteClock).
    bool QuietAtStop() const;
    // The waits that look at the program's clock anyway (now) tell the link,
    // so that the time of the last byte is known before any Stop.
    void NoteClock(uint32_t now) const;
    // The one verdict on an instrument that fell silent, what naming the
    // exchange it left unanswered: the link is closed and noted lost with
    // SilentText(what), as when its device goes away, so that every wait on
    // it ends and the window powers off and tells the operator once; then
    // TInstrumentSilent is raised with that text.
    [[noreturn]] void GiveUpSilent(const QString& what);
    // "The instrument stopped answering: " what ".": how every message about
    // a silent instrument reads.
    static QString SilentText(const QString& what);
    static bool IsSilentText(const QString& text);
    static constexpr uint32_t kQuietAtStopMs = 3000;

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
    // Every read of both links tells the link how many bytes came (the
    // count of a read, or 1 for a byte; a failed read gives 0 or less).
    void NoteBytes(int count);
    // An Open starts the instrument's clock afresh.
    void NoteOpened();
    // Marks the link as lost with the operator's text and tells OnLinkLost;
    // the derived link has closed itself already.
    void NoteLinkLost(const QString& text);
    // True while a wait begun at start may go on (limit not passed, no Stop).
    bool WaitGoesOn(uint32_t start) const;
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
    // Setcmd's hooks. Before the exchange (the USB link sets its read
    // time-out to timeoutMs).
    virtual void BeginCommand(int /*timeoutMs*/) {}
    // One synchronisation byte out.
    virtual void SendSync() = 0;
    // The instrument's answer to a synchronisation byte or to the command:
    // a byte, or -1 after timeoutMs.
    virtual int ReadEcho(int timeoutMs) = 0;
    // The command byte and its complement out; start is when the exchange
    // began (the serial link retries a refused write up to the wait limit).
    virtual void SendCommandPair(uint8_t cmd, uint32_t start) = 0;
    // After kSyncAttempts unanswered synchronisations: whether the command
    // goes out all the same (serial link) or one more 0x40 ends the
    // exchange (USB link).
    virtual bool CommandAfterUnansweredSync() const = 0;
    static constexpr int kSyncAttempts = 21;
    // Wait for each byte of the identification exchange.
    static constexpr int kSyncAnswerMs = 5000;

private:
    // One reading of a checksummed block: good, bad (short, or the sum does
    // not match), or nothing came of it at all.
    enum class BlockResult { Good, Bad, Nothing };
    BlockResult ReadBlockOnce(char* buf, int len, int timeoutMs, int firstByteMs, const TBlockReading& how);
    int finishing_ = 0;
    uint64_t bytesHeard_ = 0;
    // BytesHeard as QuietAtStop last saw it change, and when.
    mutable uint64_t markedBytes_ = 0;
    mutable uint32_t markedMs_ = 0;
};
