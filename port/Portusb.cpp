/*
 * Drives the instrument link over a USB serial converter through a plat::UsbConverter, on top of
 * the command, block and download logic of TPortVirt. Open waits for a converter to be counted,
 * then tries to open device 0 in two rounds, with a device reset between them, before it sets
 * rate, timeouts, latency and transfer size and purges both queues. Every read, purge and queue
 * call passes the driver status through DeviceGone, and Opened asks deviceLost, so a vanished
 * device closes the link and is reported through NoteLinkLost. Failed writes call Reset, which
 * reopens the device and restores its rate, latency and transfer size. State above zero means
 * open, and from psEscapeMode up a data 0xFF is sent doubled.
 */
#include "port/Portusb.h"

#include "platform/Services.h"

#include <QByteArray>

namespace {

constexpr uint8_t kSync = 0x40;
constexpr uint8_t kEscape = 0xFF;
constexpr int kWriteTimeoutMs = 500;
// Open tries this many times with 50 ms pauses. kAllOpenAttempts counts the attempts of both
// rounds together, so the second round, with 15 ms pauses, gets 100 more (attempts 102 to 201).
constexpr int kFirstOpenAttempts = 101;
constexpr int kAllOpenAttempts = 201;
constexpr int kLatencyMs = 4;
constexpr int kTransferSize = 400;
// The pause after a device reset, and the slices it is taken in.
constexpr int kResetSettleMs = 1000;
// Reset polls deviceLost once per slice, so a device that vanishes ends the 1000 ms pause after at
// most 50 slices of 20 ms.
constexpr int kResetSliceMs = 20;

// Shown by Open while no converter is counted; the converter's absentText is appended when it is
// not empty.
const char* const kConnectText =
    "Connect USB, wait few time then disconnect and reconnect another time,\n"
    "         then click <OK Button>";

} // namespace

// Defaults to the serial-device converter. The second constructor takes any plat::UsbConverter,
// and the port owns it through driver_.
TPortUSB::TPortUSB(void* mainWindow)
    : TPortUSB(mainWindow, std::make_unique<plat::SerialUsbConverter>()) {}

TPortUSB::TPortUSB(void* mainWindow, std::unique_ptr<plat::UsbConverter> driver)
    : TPortVirt(mainWindow), driver_(std::move(driver)) {}

TPortUSB::~TPortUSB() { ReleaseDevice(); }

// Closes only a nonzero handle and then zeroes it, so a second call, or the destructor after
// Close, issues no second close.
void TPortUSB::ReleaseDevice() {
    if (Handle != 0) driver_->close(Handle);
    Handle = 0;
}

// Counts with a temporary converter, apart from any open port.
int TPortUSB::DeviceCount() {
    plat::SerialUsbConverter driver;
    return DeviceCount(driver);
}

// A negative count, which the driver gives on failure, is reported as 0.
int TPortUSB::DeviceCount(plat::UsbConverter& driver) {
    const int n = driver.deviceCount();
    return n > 0 ? n : 0;
}

// Asks deviceLost only while open with a handle, so a closed link reports false without asking the
// driver.
bool TPortUSB::Opened() {
    if (State > 0 && Handle != 0 && driver_->deviceLost()) DropLostDevice();
    return State > 0;
}

// The error text is taken before the handle is released. The state is set to closed before
// NoteLinkLost runs OnLinkLost, so that handler already sees the link closed.
void TPortUSB::DropLostDevice() {
    const QString text = driver_->errorText();
    ReleaseDevice();
    SetState(psClosed);
    NoteLinkLost(text);
}

// Only usbIoError and usbDeviceNotFound count as a lost device. Any other status returns false and
// is left to the caller to judge. A link that is already closed is not closed again, but the call
// still returns true.
bool TPortUSB::DeviceGone(int status) {
    if (status != plat::usbIoError && status != plat::usbDeviceNotFound) return false;
    if (State > 0) DropLostDevice();
    return true;
}

// A partial write counts as a failure: usbOk with 1 of 2 bytes written returns false.
bool TPortUSB::WriteRaw(const uint8_t* bytes, int count) {
    int written = 0;
    return driver_->write(Handle, bytes, count, written) == plat::usbOk && written == count;
}

// Waits for a queued byte, running events between polls, then reads it. A read that fails after a
// byte was counted checks the link and the limit again and then retries. A closed link, a stop or
// the end of WaitLimitMs throws through Fail, so no failed read is returned.
uint8_t TPortUSB::Getcom() {
    if (IsOpen() <= 0) Fail("Getcom");
    plat::processMessages();
    const uint32_t start = plat::tick();
    for (;;) {
        while (BytesInRx() < 1) {
            if (IsOpen() <= 0 || !WaitGoesOn(start)) Fail("Getcom");
            IdleTurn();
        }
        // A failed read is never handed out as a byte.
        const int b = ReadByte();
        if (b >= 0) return uint8_t(b);
        if (IsOpen() <= 0 || !WaitGoesOn(start)) Fail("Getcom");
    }
}

// Drops DTR and RTS and waits a second before marking the link closed, then closes the handle with
// another second's pause. The handle step runs on its own, so a handle still held while State is
// closed is released too.
void TPortUSB::Close() {
    if (IsOpen() > 0) {
        SetDtr(0);
        SetRts(0);
        SleepSeconds(1);
        SetState(psClosed);
    }
    if (Handle != 0) {
        driver_->close(Handle);
        plat::sleepMs(1000);
        Handle = 0;
    }
}

// The dial number, wait-line and init text are ignored. On success port becomes State, so it must
// be positive for IsOpen to report the link open. Returns IsOpen() on success and 0 on Cancel or
// when every attempt fails; only the failed case sets LinkError.
int TPortUSB::Open(int port, int baud, const QString&, bool, const QString&, int interByteDelayMs) {
    InterByteDelay = interByteDelayMs;
    LinkLost = false;
    LinkError.clear();
    // Starts the quiet clock at this moment, so the bytes already counted do not count as heard
    // after a Stop.
    NoteOpened();
    // Loops until a converter is counted. Each pass asks the operator, and only Cancel leaves the
    // loop.
    while (DeviceCount(*driver_) == 0) {
        QString text = QString::fromLatin1(kConnectText);
        // A converter set by its device path: which path, and why it is not there.
        const QString absent = driver_->absentText();
        if (!absent.isEmpty()) text += QStringLiteral("\n\n") + absent;
        const int answer = plat::messageBox(text, QStringLiteral("Download"), plat::Buttons::OkCancel,
                                            plat::Icon::Information);
        // The operator gave up waiting for the converter: nothing to explain.
        if (answer == plat::mrCancel) return 0;
    }
    Handle = 0;
    plat::sleepMs(350);
    SetState(psOpening);

    int attempts = 0;
    bool opened = false;
    // A device that refuses this program (no permission, held by another
    // one) is not waited for: the operator is told at once.
    bool refused = false;
    // Each attempt opens device 0 into Handle and counts toward both limits. A usbNotOpened status
    // ends both rounds at once.
    auto attempt = [&] {
        ++attempts;
        const int status = driver_->open(0, Handle);
        opened = status == plat::usbOk;
        refused = status == plat::usbNotOpened;
    };
    while (!opened && !refused && attempts < kFirstOpenAttempts) {
        plat::sleepMs(50);
        attempt();
    }
    // Only reached when the first round ran out of attempts. A handle the driver left is reset and
    // closed before the second round starts.
    if (!opened && !refused) {
        if (Handle != 0) {
            driver_->resetDevice(Handle);
            plat::processMessages();
            plat::sleepMs(1000);
            driver_->close(Handle);
            Handle = 0;
        }
        while (!opened && !refused && attempts < kAllOpenAttempts) {
            plat::sleepMs(15);
            attempt();
        }
    }
    if (!opened) {
        // The opening mark must not outlive a failed open: it reads as open.
        Handle = 0;
        SetState(psClosed);
        LinkError = driver_->errorText();
        if (LinkError.isEmpty()) LinkError = QStringLiteral("The USB converter could not be opened.");
        return 0;
    }

    // DTR and RTS stay low while the line is configured and both queues are purged, and are raised
    // only at the end. Dtr and Rts then record the raised lines.
    driver_->setDtr(Handle, false);
    driver_->setRts(Handle, false);
    driver_->setBaudRate(Handle, baud);
    BaudRate = baud;
    driver_->setTimeouts(Handle, 500, kWriteTimeoutMs);
    driver_->setLatency(Handle, kLatencyMs);
    driver_->setTransferSize(Handle, kTransferSize);
    driver_->purge(Handle, plat::usbPurgeRx);
    driver_->purge(Handle, plat::usbPurgeTx);
    driver_->setDtr(Handle, true);
    driver_->setRts(Handle, true);
    Dtr = 1;
    Rts = 1;
    SetState(port);
    return IsOpen();
}

// Resets the device and reopens it in place. A lost device closes the link; a failed reopen closes
// it with a lost-link note; a successful reopen restores the rate, latency and transfer size and
// purges the receive queue. Timeouts are not set here; the next BeginCommand, ReadBuffer or
// ReadByteTimed sets them.
void TPortUSB::Reset() {
    if (Handle == 0) return;
    const int reset = driver_->resetDevice(Handle);
    // The device settles after its reset, unless it is gone: the pause is
    // taken in slices and ends as soon as the converter layer reports the
    // device lost, which it may learn only after the write that failed.
    if (reset != plat::usbIoError && reset != plat::usbDeviceNotFound) {
        for (int waited = 0; waited < kResetSettleMs && !driver_->deviceLost(); waited += kResetSliceMs)
            plat::sleepMs(kResetSliceMs);
    }
    // A lost device is told at once; opening it again cannot succeed.
    if (driver_->deviceLost()) {
        if (State > 0) DropLostDevice();
        else ReleaseDevice();
        return;
    }
    // Handle stays 0 until a reopen succeeds, so the Handle checks in the reads refuse the closed
    // handle while events run.
    driver_->close(Handle);
    Handle = 0;
    plat::processMessages();
    // Power-off may have closed the link while messages ran.
    if (State == psClosed) return;
    // Opens into a local, so Handle is set only when the status is usbOk and the handle is
    // nonzero.
    uintptr_t handle = 0;
    if (driver_->open(0, handle) != plat::usbOk || handle == 0) {
        // No device after the reset: the link is closed, not half open.
        SetState(psClosed);
        NoteLinkLost(QStringLiteral("The instrument link was lost: the USB converter could not be opened "
                                    "again after a reset. %1")
                         .arg(driver_->errorText())
                         .trimmed());
        return;
    }
    Handle = handle;
    driver_->setBaudRate(Handle, BaudRate);
    driver_->setLatency(Handle, kLatencyMs);
    driver_->setTransferSize(Handle, kTransferSize);
    driver_->purge(Handle, plat::usbPurgeRx);
}

// Sets the read time-out for one Setcmd exchange; the write time-out stays kWriteTimeoutMs.
void TPortUSB::BeginCommand(int timeoutMs) { driver_->setTimeouts(Handle, timeoutMs, kWriteTimeoutMs); }

void TPortUSB::SendSync() { WriteByte(kSync); }

// The argument is unused: the read waits as long as the time-out that BeginCommand set.
int TPortUSB::ReadEcho(int) { return ReadByte(); }

// Sends the command and then its complement, e.g. 0x1B then 0xE4. The start time is ignored.
void TPortUSB::SendCommandPair(uint8_t cmd, uint32_t) {
    WriteByte(cmd);
    WriteByte(cmd ^ 0xFF);
}

// Serves a command started by the instrument. It waits for the instrument's sync byte and echoes
// it, then reads up to 11 command/complement pairs. A valid pair is acknowledged by echoing the
// command, which is returned; a bad or incomplete pair gets 0xFF and another try. Returns -1 when
// the wait limit or a stop ends the wait for sync, or after 11 bad pairs; a closed link throws.
int TPortUSB::Getcmd() {
    if (IsOpen() <= 0) Fail("Getcmd");
    FlushInput();
    const uint32_t start = plat::tick();
    while (ReadByteTimed(5000) != kSync) {
        if (IsOpen() <= 0) Fail("Getcmd");
        IdleTurn();
        if (IsOpen() <= 0) Fail("Getcmd");
        if (!WaitGoesOn(start)) return -1;
    }
    WriteByte(kSync);
    for (int attempt = 0; attempt < 11; ++attempt) {
        if (IsOpen() <= 0) Fail("Getcmd");
        // The complement gets 500 ms after the command's 1000 ms. For example, command 0x21 is
        // accepted only when 0xDE follows it.
        const int c = ReadByteTimed(1000);
        const int d = ReadByteTimed(500);
        // Both bytes must have come: a time-out is no half of a pair.
        if (c >= 0 && d >= 0 && d == ((c ^ 0xFF) & 0xFF)) {
            WriteByte(c);
            return c;
        }
        WriteByte(0xFF);
    }
    return -1;
}

// Always throws, so a link that closes during WaitFor ends it with an exception rather than with
// false.
bool TPortUSB::ClosedDuringWaitFor() { throw plat::Exception("Wait error"); }

// Makes at most 4 attempts, and a closed link fails each one at once. After 4 refused writes the
// handle is released, the link is closed and reported lost, and Fail throws.
void TPortUSB::putcom(uint8_t b) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (IsOpen() < 1) Fail("putcom");
        if (WriteByte(b) != -1) return;
        Reset();
    }
    // The device refuses every write: close the link and say so.
    ReleaseDevice();
    SetState(psClosed);
    NoteLinkLost(QStringLiteral("The instrument link was lost: the USB converter refused every write."));
    Fail("putcom");
}

// Discards received bytes; a purge that finds the device gone closes the link. Events run even
// when there is no handle.
void TPortUSB::FlushInput() {
    if (Handle != 0) DeviceGone(driver_->purge(Handle, plat::usbPurgeRx));
    plat::processMessages();
}

void TPortUSB::ClearTxBuffer() {
    if (Opened()) driver_->purge(Handle, plat::usbPurgeTx);
}

// Returns 0 on success and -1 when closed or when the write failed. A failed write has already
// called Reset, so by the time -1 is returned the device may have been reopened or the link
// closed.
int TPortUSB::WriteByte(int b) {
    if (!Opened()) return -1;
    bool ok;
    if (EscapeMode() && uint8_t(b) == kEscape) {
        // A data 0xFF goes out doubled, as one write, so that it can never
        // leave a lone escape byte on the wire.
        const uint8_t pair[2] = {kEscape, kEscape};
        ok = WriteRaw(pair, 2);
    } else {
        const uint8_t one = uint8_t(b);
        ok = WriteRaw(&one, 1);
    }
    if (ok) return 0;
    Reset();
    return -1;
}

// Sends 0xFF and then c as two writes. Received bytes are purged between them, so only bytes that
// arrive after the escape byte remain to be read. Outside escape mode nothing is sent and -1 is
// returned; a failed write resets the device.
int TPortUSB::SendEscape(uint8_t c) {
    if (!EscapeMode()) return -1;
    const uint8_t escape = kEscape;
    if (WriteRaw(&escape, 1)) {
        driver_->purge(Handle, plat::usbPurgeRx);
        if (WriteRaw(&c, 1)) return 0;
    }
    Reset();
    return -1;
}

// Sets the read time-out first, then reads up to len bytes in one driver call. An empty read gets
// one more try after events run, if the link is still open. Returns the count; 0 when len <= 0 or
// nothing came; -1 when closed, when the time-out cannot be set, or when the device is gone.
int TPortUSB::ReadBuffer(void* buf, int len, int timeoutMs) {
    if (!Opened()) return -1;
    if (driver_->setTimeouts(Handle, timeoutMs, kWriteTimeoutMs) != plat::usbOk) return -1;
    if (len <= 0) return 0;
    auto* p = static_cast<uint8_t*>(buf);
    int got = 0;
    if (DeviceGone(driver_->read(Handle, p, len, got))) return -1;
    if (got == 0) {
        plat::processMessages();
        if (!Opened() || Handle == 0) return 0;
        if (DeviceGone(driver_->read(Handle, p, len, got))) return -1;
    }
    NoteBytes(got);
    return got;
}

int TPortUSB::ReadByteTimed(int timeoutMs) {
    if (!Opened()) return -1;
    if (driver_->setTimeouts(Handle, timeoutMs, kWriteTimeoutMs) != plat::usbOk) return -1;
    return ReadByte();
}

// Returns 0 to 255, or -1 when the link is closed or lost, or when nothing came within the
// time-out last set. Like ReadBuffer it tries a second time after events run.
int TPortUSB::ReadByte() {
    if (!Opened()) return -1;
    uint8_t b = 0;
    int got = 0;
    if (DeviceGone(driver_->read(Handle, &b, 1, got))) return -1;
    if (got != 1) {
        plat::processMessages();
        if (!Opened() || Handle == 0) return -1;
        got = 0;
        if (DeviceGone(driver_->read(Handle, &b, 1, got))) return -1;
    }
    NoteBytes(got);
    return got == 1 ? b : -1;
}

// OpenedOnce records that the port was open at least once; closing does not clear it.
void TPortUSB::SetState(int state) {
    State = state;
    if (state > 0) OpenedOnce = 1;
}

// The port has no number to set, and GetPortNumber always reports 0.
void TPortUSB::SetPortNumber(int) {}

void TPortUSB::SetBaudRate(int value) {
    // BaudRate keeps the rate given to Open, which Reset returns to.
    if (Opened()) driver_->setBaudRate(Handle, value);
}

// Sends DataBits, StopBits and Parity together, so each setter changes one value and resends all
// three.
void TPortUSB::SetCharacteristics() { driver_->setDataCharacteristics(Handle, DataBits, StopBits, Parity); }

// Values outside 1 to 4 become 0, e.g. 5 gives 0.
void TPortUSB::SetParity(int value) {
    if (!Opened()) return;
    Parity = value >= 1 && value <= 4 ? value : 0;
    SetCharacteristics();
}

void TPortUSB::SetDataBits(int value) {
    if (!Opened()) return;
    // Any value but 7 becomes 8.
    DataBits = value == 7 ? 7 : 8;
    SetCharacteristics();
}

void TPortUSB::SetStopBits(int value) {
    if (!Opened()) return;
    // Any value but 2 becomes 0, which GetStopBits reports as 1.
    StopBits = value == 2 ? 2 : 0;
    SetCharacteristics();
}

void TPortUSB::SetFlow(int mode, uint8_t xon, uint8_t xoff) { driver_->setFlowControl(Handle, mode, xon, xoff); }

// The three flow modes exclude one another. Each setter clears the other two flags; turning a mode
// off sets NoFlowControl and switches the converter to no flow control.
void TPortUSB::SetXonXoff(int value) {
    if (!Opened()) return;
    DtrDsr = 0;
    RtsCts = 0;
    XonXoff = value ? 1 : 0;
    NoFlowControl = value ? 0 : 1;
    // 0x11 and 0x13 are the ASCII XON and XOFF characters.
    if (value) SetFlow(plat::usbFlowXonXoff, 0x11, 0x13);
    else SetFlow(plat::usbFlowNone, 0, 0);
}

void TPortUSB::SetDtrDsr(int value) {
    if (!Opened()) return;
    XonXoff = 0;
    RtsCts = 0;
    DtrDsr = value ? 1 : 0;
    NoFlowControl = value ? 0 : 1;
    SetFlow(value ? plat::usbFlowDtrDsr : plat::usbFlowNone, 0, 0);
}

void TPortUSB::SetRtsCts(int value) {
    if (!Opened()) return;
    DtrDsr = 0;
    XonXoff = 0;
    RtsCts = value ? 1 : 0;
    NoFlowControl = value ? 0 : 1;
    SetFlow(value ? plat::usbFlowRtsCts : plat::usbFlowNone, 0, 0);
}

// Ignored while the link is closed, so Dtr changes only when the line itself is set.
void TPortUSB::SetDtr(int value) {
    if (!Opened()) return;
    Dtr = value;
    driver_->setDtr(Handle, value != 0);
}

void TPortUSB::SetRts(int value) {
    if (!Opened()) return;
    Rts = value;
    driver_->setRts(Handle, value != 0);
}

// Returns the count of queued received bytes, or -1 when the link is closed or lost, or when the
// driver call fails.
int TPortUSB::BytesInRx() {
    if (!Opened()) return -1;
    int count = 0;
    const int status = driver_->rxQueue(Handle, count);
    if (DeviceGone(status)) return -1;
    return status == plat::usbOk ? count : -1;
}

// Of the three queue counts the driver returns, only the transmit count is used.
int TPortUSB::BytesInTx() {
    if (!Opened()) return -1;
    int rx = 0, tx = 0, events = 0;
    const int status = driver_->queueStatus(Handle, rx, tx, events);
    if (DeviceGone(status)) return -1;
    return status == plat::usbOk ? tx : -1;
}

// Runs Opened first, so a lost device is closed before State is read; the result is State masked
// with 0x7F.
int TPortUSB::IsOpen() {
    Opened();
    return State & 0x7F;
}

// Port number and baud rate always read back as 0, whatever was set.
int TPortUSB::GetPortNumber() { return 0; }
int TPortUSB::GetBaudRate() { return 0; }
int TPortUSB::GetDataBits() { return DataBits == 7 ? 7 : 8; }
int TPortUSB::GetStopBits() { return StopBits == 2 ? 2 : 1; }
int TPortUSB::GetXonXoff() { return XonXoff; }
int TPortUSB::GetParity() { return Parity >= 1 && Parity <= 4 ? Parity : 0; }
int TPortUSB::GetDtrDsr() { return DtrDsr; }
int TPortUSB::GetRtsCts() { return RtsCts; }
int TPortUSB::GetDtr() { return Dtr; }
int TPortUSB::GetRts() { return Rts; }

// Also returns 0 when there is no handle or the modem status cannot be read.
int TPortUSB::GetLineIn() {
    uint32_t status = 0;
    if (Handle == 0 || driver_->modemStatus(Handle, status) != plat::usbOk) return 0;
    return (status & plat::usbModemLineIn) ? 1 : 0;
}

int TPortUSB::MaxBaudRate() { return plat::usbMaxBaudRate; }

QString& TPortUSB::PortTypeName(QString& name) {
    name = QStringLiteral("USB");
    return name;
}
