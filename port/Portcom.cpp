/*
 * Carries the serial link over a plat::SerialControl, which does the port work while TPortCOM
 * keeps State: a port number above 0 while open, psClosed or psOpening otherwise. Every operation
 * first asks Opened(), which notices a lost device and closes the link before answering. Open
 * resets the control's settings and switches off its events, opens it, holds both control lines
 * low for a second and then raises them, optionally waits for the line-in input, and can run a
 * modem dialogue. Waiting reads and writes let messages run between tries and end in Fail once
 * Opened() or WaitGoesOn reports the link closed or the wait over.
 */
#include "port/Portcom.h"

#include "platform/Services.h"

#include <QByteArray>

namespace {

// The byte SendSync sends through putcom.
constexpr uint8_t kSync = 0x40;
// Read time-out for a byte the receive queue already counts.
constexpr int kAnnouncedByteMs = 100;

} // namespace

TPortCOM::TPortCOM(void* mainWindow)
    : TPortCOM(mainWindow, std::make_unique<plat::QtSerialControl>()) {}

TPortCOM::TPortCOM(void* mainWindow, std::unique_ptr<plat::SerialControl> control)
    : TPortVirt(mainWindow), PortCtl(std::move(control)) {}

TPortCOM::~TPortCOM() {
    // Releases the port; Close is not called (no control-line cycling).
    PortCtl.reset();
}

// A positive State means open; the lost-device check comes first, so an unplugged device closes
// the link on the next call of any operation.
bool TPortCOM::Opened() {
    if (State > 0 && PortCtl && PortCtl->deviceLost()) DropLostDevice();
    return State > 0;
}

// Takes the control's error text before closing the control, then marks the link closed and passes
// that text to NoteLinkLost.
void TPortCOM::DropLostDevice() {
    const QString text = PortCtl->errorText();
    PortCtl->close();
    SetState(psClosed);
    NoteLinkLost(text);
}

int TPortCOM::Property(int index) { return PortCtl ? PortCtl->property(index) : 0; }

void TPortCOM::SetProperty(int index, int value) {
    if (PortCtl) PortCtl->setProperty(index, value);
}

// All waits measure from the same start, so WaitLimitMs bounds the whole call and not each retry.
uint8_t TPortCOM::Getcom() {
    if (!Opened()) Fail("Getcom");
    plat::processMessages();
    const uint32_t start = plat::tick();
    for (;;) {
        while (BytesInRx() < 1) {
            if (!Opened() || !WaitGoesOn(start)) Fail("Getcom");
            IdleTurn();
        }
        if (!Opened()) Fail("Getcom");
        // The byte is announced, so a short read gets it; a read that fails
        // all the same is tried again after a turn of messages, within
        // WaitLimitMs. A failed read is never handed out as a byte.
        const int b = ReadByteTimed(kAnnouncedByteMs);
        if (b >= 0) return uint8_t(b);
        if (!Opened() || !WaitGoesOn(start)) Fail("Getcom");
        IdleTurn();
    }
}

// Only the control lines and State change here; the control itself stays open.
void TPortCOM::Close() {
    if (!Opened()) return;
    SetDtr(0);
    SetRts(0);
    SleepSeconds(1);
    SetState(psClosed);
}

// Closes the control and returns 0, which Open hands back as its failure result.
int TPortCOM::FailOpen() {
    if (PortCtl) PortCtl->close();
    SetState(psClosed);
    return 0;
}

// Returns State: the port number when the link opened, otherwise a value of 0 or less with
// LinkError set.
int TPortCOM::Open(int port, int baud, const QString& dialNumber, bool waitLine,
                   const QString& initText, int interByteDelayMs) {
    InterByteDelay = interByteDelayMs;
    LinkLost = false;
    LinkError.clear();
    NoteOpened();
    // Without a control there is no port to open: the link stays closed.
    if (!PortCtl) {
        SetState(psClosed);
        LinkError = QStringLiteral("The serial port could not be opened: its control is missing.");
        return 0;
    }
    PortCtl->close();
    SetPortNumber(port);
    SetRtsCts(0);
    SetDtrDsr(0);
    SetRts(0);
    SetDtr(0);
    SetXonXoff(0);
    // Polling only: every event of the control is switched off.
    for (int index : {plat::spBreakDetectEvent, plat::spCtsChangeEvent, plat::spDsrChangeEvent,
                      plat::spCdChangeEvent, plat::spLineStatusErrorEvent, plat::spRingEvent,
                      plat::spRxDataEvent, plat::spRxTriggerEvent})
        SetProperty(index, 0);
    SetState(psClosed);
    SetBaudRate(baud);

    const int opened = PortCtl->open();
    // Both 0 and -1 from the control mean failure: the sequence is skipped, State stays psClosed
    // and LinkError is filled below.
    if (opened != 0 && opened != -1) {
        // The instrument sees both control lines low for a second, then high.
        SetState(psOpening);
        SetDtr(0);
        SetRts(0);
        ClearTxBuffer();
        FlushInput();
        SleepSeconds(1);
        plat::processMessages();
        uint8_t junk = 0;
        // Reads at most one byte, waiting up to 500 ms, and discards it.
        ReadBuffer(&junk, 1, 500);
        SetRts(1);
        SetDtr(1);

        if (waitLine) {
            const uint32_t start = plat::tick();
            while (GetLineIn() == 0) {
                // Anything that moves State away from psOpening during the wait, or the end of the
                // wait, ends the open.
                if (State != psOpening || !WaitGoesOn(start)) return FailOpen();
                IdleTurn();
            }
        }
        // Ports 1 to 4 give a positive State, so from here Opened() is true and OpenedOnce is set.
        SetState(port);

        if (!dialNumber.isEmpty() && !ModemDialogue(dialNumber, initText)) {
            // A failed dialogue leaves no half-open link behind.
            SetDtr(0);
            SetRts(0);
            return FailOpen();
        }
    }
    ClearTxBuffer();
    FlushInput();
    plat::sleepMs(400);
    // Text already set by the steps above is kept; the control's reason comes next, and a message
    // naming the port's path is the last resort.
    if (State <= 0 && LinkError.isEmpty()) {
        LinkError = PortCtl->errorText();
        if (LinkError.isEmpty())
            LinkError = QStringLiteral("The port %1 could not be opened.").arg(plat::SerialControl::portPath(port));
    }
    return State;
}

// Each step sends a line and waits for the expected reply and then the end of its line; the
// initialisation line is sent only when initText is not empty. A short write or an unanswered wait
// returns false at once.
bool TPortCOM::ModemDialogue(const QString& dialNumber, const QString& initText) {
    auto send = [this](const QByteArray& text) {
        return SendText(text.constData(), int(text.size())) == int(text.size());
    };
    if (!send("ATZ\r\n") || !WaitFor(QStringLiteral("OK")) || !WaitFor(QStringLiteral("\n"))) return false;
    if (!initText.isEmpty()) {
        if (!send(initText.toLatin1() + "\r\n") || !WaitFor(QStringLiteral("OK")) ||
            !WaitFor(QStringLiteral("\n")))
            return false;
    }
    if (!send("ATDT" + dialNumber.toLatin1() + "\r\n") || !WaitFor(QStringLiteral("CONNECT")) ||
        !WaitFor(QStringLiteral("\n")))
        return false;
    SleepSeconds(1);
    return true;
}

void TPortCOM::Reset() {}

// Retries every millisecond while WriteByte returns -1; start comes from the caller, so both bytes
// of a pair share one WaitLimitMs.
void TPortCOM::WriteCommandByte(uint8_t b, uint32_t start) {
    for (;;) {
        if (!Opened()) Fail("Setcmd");
        plat::processMessages();
        if (WriteByte(b) != -1) return;
        if (int(plat::tick() - start) >= WaitLimitMs) Fail("Setcmd");
        plat::sleepMs(1);
    }
}

void TPortCOM::SendSync() { putcom(kSync); }

int TPortCOM::ReadEcho(int timeoutMs) { return ReadByteTimed(timeoutMs); }

// Sends cmd and then its bitwise complement 10 ms later, e.g. 0x12 then 0xED.
void TPortCOM::SendCommandPair(uint8_t cmd, uint32_t start) {
    WriteCommandByte(cmd, start);
    plat::sleepMs(10);
    WriteCommandByte(uint8_t(cmd ^ 0xFF), start);
}

// Writing and draining share one start, so together they stay within WaitLimitMs. A drain that
// does not finish throws plat::Exception instead of calling Fail.
void TPortCOM::putcom(uint8_t b) {
    const uint32_t start = plat::tick();
    for (;;) {
        if (!Opened()) Fail("putcom");
        plat::processMessages();
        if (WriteByte(b) != -1) break;
        if (int(plat::tick() - start) >= WaitLimitMs) Fail("putcom");
        plat::sleepMs(1);
    }
    // The transmit queue drains at the line's pace: wait for it in pauses.
    while (BytesInTx() != 0) {
        if (!Opened() || int(plat::tick() - start) >= WaitLimitMs) throw plat::Exception("Port err.");
        IdleTurn();
    }
    if (InterByteDelay != 0) plat::sleepMs(uint32_t(InterByteDelay));
}

// When an error is found, answer is left as the caller passed it.
void TPortCOM::ReadSyncAnswer(uint8_t& answer) {
    // A line-status error (read in the order 17, 18, 16, 15) is cleared and
    // nothing is read in that pass.
    if (Property(plat::spLineStatus17) || Property(plat::spLineStatus18) || Property(plat::spLineStatus16) ||
        Property(plat::spLineStatus15)) {
        if (PortCtl) PortCtl->clearLineStatus();
        return;
    }
    ReadBuffer(&answer, 1, kSyncAnswerMs);
}

// Reads and discards bytes; BytesInRx gives -1 on a closed link, which also ends the loop.
void TPortCOM::FlushInput() {
    const uint32_t start = plat::tick();
    while (BytesInRx() >= 1 && Opened()) {
        ReadByte();
        plat::processMessages();
        // An instrument that never stops sending does not hold the link here.
        if (int(plat::tick() - start) >= WaitLimitMs) break;
    }
}

void TPortCOM::ClearTxBuffer() {
    if (PortCtl) PortCtl->clearTxBuffer();
}

// -1 when the link is closed or has no control, otherwise the control's result.
int TPortCOM::WriteByte(int b) { return Opened() && PortCtl ? PortCtl->writeByte(uint8_t(b)) : -1; }

// A length of 0 or less reads nothing and notes no bytes.
int TPortCOM::ReadBuffer(void* buf, int len, int timeoutMs) {
    if (!Opened() || !PortCtl) return -1;
    if (len <= 0) return 0;
    const int got = PortCtl->readByteBufferTimed(static_cast<uint8_t*>(buf), len, timeoutMs);
    NoteBytes(got);
    return got;
}

// Returns the byte, or -1 when none came or the link is closed; only a real byte is counted by
// NoteBytes.
int TPortCOM::ReadByteTimed(int timeoutMs) {
    const int b = Opened() && PortCtl ? PortCtl->readByteTimed(timeoutMs) : -1;
    NoteBytes(b >= 0 ? 1 : 0);
    return b;
}

int TPortCOM::ReadByte() {
    const int b = Opened() && PortCtl ? PortCtl->readByte() : -1;
    NoteBytes(b >= 0 ? 1 : 0);
    return b;
}

// Always -1 on this link.
int TPortCOM::SendEscape(uint8_t) { return -1; }

// OpenedOnce is set by any positive state and is never cleared here.
void TPortCOM::SetState(int state) {
    State = state;
    if (state > 0) OpenedOnce = 1;
}

void TPortCOM::SetPortNumber(int value) { SetProperty(plat::spPortNumber, value); }
void TPortCOM::SetBaudRate(int value) { SetProperty(plat::spBaudRate, value); }
void TPortCOM::SetParity(int value) { SetProperty(plat::spParity, value); }
void TPortCOM::SetDataBits(int value) { SetProperty(plat::spDataBits, value); }
void TPortCOM::SetStopBits(int value) { SetProperty(plat::spStopBits, value); }
void TPortCOM::SetXonXoff(int value) { SetProperty(plat::spXonXoff, value); }
void TPortCOM::SetDtrDsr(int value) { SetProperty(plat::spDtrDsr, value); }
void TPortCOM::SetRtsCts(int value) { SetProperty(plat::spRtsCts, value); }
void TPortCOM::SetDtr(int value) { SetProperty(plat::spDtr, value); }
void TPortCOM::SetRts(int value) { SetProperty(plat::spRts, value); }

// -1 on a closed link, which the callers' tests (less than 1, at least 1) treat as nothing to read
// or send.
int TPortCOM::BytesInRx() { return Opened() && PortCtl ? PortCtl->property(plat::spRxCount) : -1; }
int TPortCOM::BytesInTx() { return Opened() && PortCtl ? PortCtl->property(plat::spTxCount) : -1; }
// Opened() is called for its lost-device check, so the State returned is already updated.
int TPortCOM::IsOpen() {
    Opened();
    return State;
}

int TPortCOM::GetPortNumber() { return Property(plat::spPortNumber); }
int TPortCOM::GetBaudRate() { return Property(plat::spBaudRate); }
int TPortCOM::GetDataBits() { return Property(plat::spDataBits); }
int TPortCOM::GetStopBits() { return Property(plat::spStopBits); }
int TPortCOM::GetXonXoff() { return Property(plat::spXonXoff); }
int TPortCOM::GetParity() { return Property(plat::spParity); }
int TPortCOM::GetDtrDsr() { return Property(plat::spDtrDsr); }
int TPortCOM::GetRtsCts() { return Property(plat::spRtsCts); }
int TPortCOM::GetDtr() { return Property(plat::spDtr); }
int TPortCOM::GetRts() { return Property(plat::spRts); }
int TPortCOM::GetLineIn() { return Property(plat::spLineIn); }
int TPortCOM::MaxBaudRate() { return 115200; }

QString& TPortCOM::PortTypeName(QString& name) {
    name = QStringLiteral("RS232");
    return name;
}

// Returns the control's written count; ModemDialogue compares it with the text's length to catch
// short writes.
int TPortCOM::SendText(const char* bytes, int count) {
    if (!Opened() || !PortCtl) return -1;
    return PortCtl->writeByteBuffer(reinterpret_cast<const uint8_t*>(bytes), count);
}
