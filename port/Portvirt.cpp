/*
 * Implements the link protocol shared by port types, on top of virtual byte I/O (ReadBuffer,
 * ReadByte, putcom, BeginCommand, SendSync and others) that a subclass such as TPortUSB supplies.
 * Setcmd synchronises with sync bytes, then sends a command until it is echoed; getstring, WaitFor
 * and SyncAndIdentify read text; ReadBlockChecked and ReadBlockAck read blocks closed by a 16-bit
 * byte sum; xbtCload runs the sequenced bulk download into Stream. Waits end at WaitLimitMs or on
 * a pending stop. The byte count fed by NoteBytes, with the mark kept by NoteClock, lets
 * QuietAtStop end waits once the instrument has been silent since a stop. A lost link is reported
 * once through NoteLinkLost.
 */
#include "port/Portvirt.h"

#include "platform/Services.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

namespace {

// Instrument acknowledgements of a checksummed block.
constexpr uint8_t kBlockGood = 0x55;
constexpr uint8_t kBlockBad = 0xBB;

// Time-outs of the bulk download.
constexpr int kStartEchoMs = 3000;
constexpr int kStartAttempts = 5;
constexpr int kTotalMs = 3000;
constexpr int kSequenceEchoMs = 500;
constexpr int kSequenceAttempts = 22;
constexpr int kLengthWordMs = 5000;
constexpr int kBlockMs = 3000;
constexpr int kBlockSumMs = 200;
// Progress bar maximum when the instrument announced no total.
constexpr int kDefaultProgressMax = 528;

// Little-endian: bytes 0x34, 0x12 give 0x1234.
uint16_t wordOf(const uint8_t* two) { return uint16_t(two[0] | (two[1] << 8)); }

} // namespace

TPortVirt::TPortVirt(void*) {}

TPortVirt::~TPortVirt() = default;

// Throws plat::Exception with "Port err. " and the operation name. Callers rely on it never
// returning.
void TPortVirt::Fail(const char* operation) {
    throw plat::Exception(std::string("Port err. ") + operation);
}

// Only the first loss is recorded and announced; later calls keep the first text until LinkLost is
// cleared, as Open does. An empty text is replaced by a generic one.
void TPortVirt::NoteLinkLost(const QString& text) {
    if (LinkLost) return;
    LinkLost = true;
    LinkError = text.isEmpty() ? QStringLiteral("The instrument link was lost.") : text;
    if (OnLinkLost) OnLinkLost();
}

// Adds every byte a subclass reports as read. NoteClock compares this total with the marked one to
// tell new bytes from silence.
void TPortVirt::NoteBytes(int count) {
    if (count > 0) bytesHeard_ += uint64_t(count);
}

void TPortVirt::NoteOpened() {
    markedBytes_ = bytesHeard_;
    markedMs_ = plat::tick();
}

// Returns None when no StopAsked callback is set or when it answers no. Otherwise it returns
// FinishingRun while finishing_ is above zero, and Pending in every other case.
LinkStop TPortVirt::Stop() const {
    if (!StopAsked || !StopAsked()) return LinkStop::None;
    return finishing_ > 0 ? LinkStop::FinishingRun : LinkStop::Pending;
}

// Moves the mark only when bytes arrived since the last call, so markedMs_ holds the time of the
// last call that saw new bytes.
void TPortVirt::NoteClock(uint32_t now) const {
    if (bytesHeard_ == markedBytes_) return;
    markedBytes_ = bytesHeard_;
    markedMs_ = now;
}

// True only after a stop has been asked and no byte has come for kQuietAtStopMs. If the last new
// byte was noted at tick T, it reports quiet from T + kQuietAtStopMs on; the unsigned subtraction
// stays right across a tick wraparound.
bool TPortVirt::QuietAtStop() const {
    if (Stop() == LinkStop::None) return false;
    const uint32_t now = plat::tick();
    NoteClock(now);
    return now - markedMs_ >= kQuietAtStopMs;
}

QString TPortVirt::SilentText(const QString& what) {
    return QStringLiteral("The instrument stopped answering: ") + what + QLatin1Char('.');
}

// Matches any SilentText by its prefix: the text for an empty subject, without its final period.
bool TPortVirt::IsSilentText(const QString& text) { return text.startsWith(SilentText(QString()).chopped(1)); }

// Closes an open link before recording the loss, then throws TInstrumentSilent with the same text.
void TPortVirt::GiveUpSilent(const QString& what) {
    const QString text = SilentText(what);
    if (IsOpen() > 0) Close();
    NoteLinkLost(text);
    throw TInstrumentSilent(text);
}

// One wait step: runs pending events, then sleeps 1 ms so that polling loops do not spin.
void TPortVirt::IdleTurn() {
    plat::processMessages();
    plat::sleepMs(1);
}

// The unsigned tick difference keeps the elapsed time right across a tick wraparound.
bool TPortVirt::WaitGoesOn(uint32_t start) const {
    if (StopPending()) return false;
    return int(plat::tick() - start) < WaitLimitMs;
}

// Reads one byte per call, each with the full time-out. A '\n' ends the line and is dropped; '\r'
// is dropped; reaching maxChars bytes, dropped ones included, also ends the line. A byte that does
// not come clears the line and returns false. For example, "AB\r\n" gives "AB" and true.
bool TPortVirt::getstring(QString& line, int maxChars, int timeoutMs) {
    if (IsOpen() <= 0) Fail("getstring");
    line.clear();
    int count = 0;
    for (;;) {
        uint8_t c = 0;
        if (ReadBuffer(&c, 1, timeoutMs) != 1) {
            line.clear();
            return false;
        }
        ++count;
        if (c == '\n') return true;
        if (c != '\r') line += QChar(char16_t(c));
        if (count >= maxChars) return true;
    }
}

// Sends sync bytes until the instrument answers with one, then reads its two identification lines.
// Any exception, including a Fail from putcom or the wait limit, becomes a message box and false.
bool TPortVirt::SyncAndIdentify(QString& line1, QString& line2) {
    // Sent to wake the instrument, and its answer; the wake-up command goes
    // out every 21st pass of the loop.
    constexpr uint8_t kSync = 0x40;
    constexpr uint8_t kWakeCommand = 0x1B;
    constexpr int kWakeEvery = 20;
    constexpr int kLineChars = 40;
    constexpr int kLineMs = 15000;
    try {
        const uint32_t start = plat::tick();
        int passes = 0;
        for (;;) {
            plat::processMessages();
            if (!WaitGoesOn(start)) throw plat::Exception("Port err. SyncAndIdentify");
            uint8_t scratch = 0;
            // Waiting input is read off first, each byte within kSyncAnswerMs, so the answer read
            // below follows this sync byte.
            while (SyncInputWaiting()) {
                ReadBuffer(&scratch, 1, kSyncAnswerMs);
                if (!WaitGoesOn(start)) throw plat::Exception("Port err. SyncAndIdentify");
            }
            putcom(kSync);
            plat::sleepMs(100);
            uint8_t answer = 0;
            ReadSyncAnswer(answer);
            // The answer is judged only after this step, so a pass whose sync was answered may
            // still send the wake command and pause a second.
            if (passes == kWakeEvery) {
                Setcmd(kWakeCommand, 2000);
                plat::sleepMs(1000);
                passes = 0;
            } else {
                ++passes;
            }
            if (answer == kSync) break;
        }
        if (!getstring(line1, kLineChars, kLineMs)) return false;
        if (!getstring(line2, kLineChars, kLineMs)) return false;
        return true;
    } catch (const std::exception&) {
        plat::messageBox(QStringLiteral("Unknown Baudrate"), QString(), plat::Buttons::Ok);
        return false;
    }
}

// Scans received bytes for the Latin-1 form of text. After each miss only the last text-length
// bytes are kept; while waiting for ":>", for example, at most two bytes stay between reads. A
// closed link goes to ClosedDuringWaitFor, and the wait limit or a stop returns false.
bool TPortVirt::WaitFor(const QString& text) {
    const QByteArray wanted = text.toLatin1();
    QByteArray acc;
    const uint32_t start = plat::tick();
    for (;;) {
        while (BytesInRx() < 1) {
            plat::processMessages();
            if (IsOpen() <= 0) return ClosedDuringWaitFor();
            if (!WaitGoesOn(start)) return false;
            plat::sleepMs(1);
        }
        const int b = ReadByte();
        if (b >= 0) {
            acc.append(char(b));
            if (acc.contains(wanted)) return true;
            // Only the tail that can still start a match is kept.
            if (acc.size() > wanted.size()) acc.remove(0, acc.size() - wanted.size());
        }
        if (!WaitGoesOn(start)) return false;
    }
}

// Returns true only when the instrument echoes cmd. Up to kSyncAttempts sync bytes are sent until
// one is echoed; with no echo, a port whose CommandAfterUnansweredSync is false sends one more
// sync and gives up. The command pair is then resent while the answer is 0xFF or nothing. Any
// other byte ends the call, with true only when it equals cmd.
bool TPortVirt::Setcmd(uint8_t cmd, int timeoutMs) {
    constexpr uint8_t kSync = 0x40;
    constexpr int kBusy = 0xFF;
    plat::BusyCursor busy;
    if (IsOpen() <= 0) Fail("Setcmd");
    BeginCommand(timeoutMs);
    FlushInput();
    bool synced = false;
    for (int attempt = 1; attempt <= kSyncAttempts && !synced; ++attempt) {
        SendSync();
        if (IsOpen() <= 0) Fail("Setcmd");
        synced = ReadEcho(timeoutMs) == kSync;
        if (IsOpen() <= 0) Fail("Setcmd");
        // Stop ends the synchronisation of an instrument that missed a few
        // attempts, as it ends every wait: on a silent one the attempts
        // alone take seconds. So does an instrument quiet since the Stop
        // while the run is finished.
        if (!synced && attempt >= kSyncAttemptsBeforeStop && (StopPending() || QuietAtStop())) return false;
    }
    if (!synced && !CommandAfterUnansweredSync()) {
        SendSync();
        return false;
    }
    ClearTxBuffer();
    const uint32_t start = plat::tick();
    // heard restarts whenever a busy byte comes, so kSilentEchoMs measures silence since the last
    // busy answer, not since the start.
    uint32_t heard = start;
    for (;;) {
        // Stale echoes of the synchronisation must not pass as the answer.
        FlushInput();
        SendCommandPair(cmd, start);
        const int answer = ReadEcho(timeoutMs);
        IdleTurn();
        if (answer != kBusy && answer >= 0) return answer == cmd;
        if (IsOpen() <= 0) Fail("Setcmd");
        // A board that answers 0xFF is busy and is asked again, up to the
        // wait limit; none of the instrument's bytes for a while is no
        // answer at all.
        if (answer == kBusy) heard = plat::tick();
        else if (int(plat::tick() - heard) >= kSilentEchoMs) return false;
        if (!WaitGoesOn(start)) return false;
    }
}

bool TPortVirt::WaitPrompt() { return WaitFor(QStringLiteral(":>")); }

// Returns 0 unless a port type overrides it, as TPortUSB does.
int TPortVirt::Getcmd() { return 0; }

bool TPortVirt::WaitPromptSetcmd(uint8_t cmd, int timeoutMs) {
    if (!WaitPrompt()) return false;
    return Setcmd(cmd, timeoutMs);
}

// Stops at the first byte that does not come within timeoutMs and returns how many arrived. The
// buffer is not terminated.
int TPortVirt::GetBuffer(char* buf, int len, int timeoutMs) {
    if (IsOpen() <= 0) Fail("Getcom");
    int count = 0;
    while (count < len) {
        const int b = ReadByteTimed(timeoutMs);
        if (b < 0) break;
        buf[count++] = char(b);
    }
    return count;
}

// Getcom throws on failure, so either all len bytes are filled or the exception propagates.
void TPortVirt::ReadBlock(char* buf, int len) {
    for (int i = 0; i < len; ++i) buf[i] = char(Getcom());
}

void TPortVirt::SleepSeconds(int n) {
    if (n > 0) plat::sleepMs(uint32_t(n) * 1000u);
}

// Sums the bytes modulo 65536: e.g. bytes 0xFF, 0xFF, 0x02 give 0x0200.
uint16_t TPortVirt::Checksum(const void* buf, int len) {
    const auto* p = static_cast<const uint8_t*>(buf);
    uint32_t sum = 0;
    for (int i = 0; i < len; ++i) sum += p[i];
    return uint16_t(sum & 0xFFFF);
}

void TPortVirt::WriteBytes(const void* buf, int len) {
    const auto* p = static_cast<const uint8_t*>(buf);
    for (int i = 0; i < len; ++i) putcom(p[i]);
}

// Reads up to len bytes within three limits: timeoutMs for the whole read, firstByteMs until the
// first byte, and stallMs of silence between bytes once some have come. Each ReadBuffer waits one
// slice, at most kReadSliceMs, never past the nearest limit and at least 1 ms, so the stop checks
// run between slices. Returns the count read, which may be short.
int TPortVirt::ReadWithin(void* buf, int len, int timeoutMs, int firstByteMs, const TBlockReading& how) {
    auto* p = static_cast<uint8_t*>(buf);
    // A stall as long as the whole read is no limit of its own.
    const int stallMs = how.stallMs > 0 ? how.stallMs : timeoutMs;
    int got = 0;
    const uint32_t start = plat::tick();
    uint32_t last = start;
    uint32_t now = start;
    while (got < len) {
        const int elapsed = int(now - start);
        const int quiet = int(now - last);
        if (elapsed >= timeoutMs || (got > 0 && quiet >= stallMs) || (got == 0 && elapsed >= firstByteMs)) break;
        // For example, timeoutMs 3000, firstByteMs 500 and elapsed 450 give a 50 ms slice when
        // kReadSliceMs is larger.
        int slice = std::min(std::min(timeoutMs, firstByteMs) - elapsed, kReadSliceMs);
        if (got > 0) slice = std::min(std::min(timeoutMs - elapsed, kReadSliceMs), stallMs - quiet);
        const int r = ReadBuffer(p + got, len - got, std::max(slice, 1));
        if (r < 0) break;   // the link closed
        now = plat::tick();
        NoteClock(now);
        // An empty slice ends the read when the instrument has been quiet since a stop. Before any
        // byte has come, and when how.firstByteEndsOnStop is set, any pending stop ends it as
        // well.
        if (r > 0) {
            got += r;
            last = now;
        } else if (QuietAtStop() || (how.firstByteEndsOnStop && got == 0 && StopPending())) {
            break;
        }
    }
    return got;
}

// Nothing means no byte of the block came; the sum is then not read. Otherwise the 2-byte
// little-endian sum is read within kChecksumWordMs, with a stop no longer ending it, and Good
// needs every byte, both sum bytes and a match. A zero-length block still reads a sum, which must
// be 0.
TPortVirt::BlockResult TPortVirt::ReadBlockOnce(char* buf, int len, int timeoutMs, int firstByteMs,
                                                const TBlockReading& how) {
    const int got = len > 0 ? ReadWithin(buf, len, timeoutMs, firstByteMs, how) : 0;
    if (len > 0 && got == 0) return BlockResult::Nothing;
    uint8_t sum[2] = {0, 0};
    TBlockReading sumReading = how;
    sumReading.firstByteEndsOnStop = false;
    const int sumGot = ReadWithin(sum, 2, kChecksumWordMs, kChecksumWordMs, sumReading);
    // A silent instrument must not pass as a zeroed block with a zero sum.
    if (got != len || sumGot != 2) return BlockResult::Bad;
    return Checksum(buf, len) == wordOf(sum) ? BlockResult::Good : BlockResult::Bad;
}

// Reads one block without answering the instrument; a negative len fails without reading.
bool TPortVirt::ReadBlockChecked(char* buf, int len, int timeoutMs, const TBlockReading& how) {
    if (len < 0) return false;
    return ReadBlockOnce(buf, len, timeoutMs, timeoutMs, how) == BlockResult::Good;
}

// Answers kBlockGood to a good block. Otherwise, unless nothing came and
// how.askAgainWhenNothingCame is false, it sends kBlockBad, pauses, discards input, sends
// kBlockBad again and reads the block once more, with the first byte limited to resendFirstByteMs
// when that is set.
bool TPortVirt::ReadBlockAck(char* buf, int len, int timeoutMs, const TBlockReading& how) {
    if (len < 0) return false;
    const BlockResult first = ReadBlockOnce(buf, len, timeoutMs, timeoutMs, how);
    if (first == BlockResult::Good) {
        putcom(kBlockGood);
        return true;
    }
    if (first == BlockResult::Nothing && !how.askAgainWhenNothingCame) return false;
    putcom(kBlockBad);
    plat::sleepMs(kAskAgainPauseMs);
    FlushInput();
    putcom(kBlockBad);
    const int firstByteMs = how.resendFirstByteMs > 0 ? std::min(timeoutMs, how.resendFirstByteMs) : timeoutMs;
    TBlockReading again = how;
    again.firstByteEndsOnStop = false;
    return ReadBlockOnce(buf, len, timeoutMs, firstByteMs, again) == BlockResult::Good;
}

// Writes the bytes, then their Checksum with the low byte first, the order ReadBlockOnce reads.
void TPortVirt::WriteBlockChecked(const void* buf, int len) {
    WriteBytes(buf, len);
    const uint16_t sum = Checksum(buf, len);
    putcom(uint8_t(sum & 0xFF));
    putcom(uint8_t(sum >> 8));
}

// Runs the bulk download into Stream: a start handshake, an optional 4-byte total, then blocks
// each preceded by a sequence exchange and a length word, then an end exchange. A knownBytes value
// from 0 to INT32_MAX overrides the announced total. Returns false after 5 failed start attempts,
// a failed exchange, or kMaxBadBlocksInRow bad blocks in a row; a closed link throws.
bool TPortVirt::xbtCload(TLinkProgress* bar, TLinkIndicator* errorIndicator, int64_t knownBytes) {
    plat::BusyCursor busy;
    Stream.clear();
    uint16_t sequence = 0;
    int progressMax = kDefaultProgressMax;
    int position = 0;

    auto fail = [&]() {
        if (bar) bar->SetPosition(0);
        return false;
    };
    // Sends the sequence number and waits for its echo, judging 21 attempts.
    auto sequenceExchange = [&]() {
        for (int attempt = 1;; ++attempt) {
            FlushInput();
            const uint8_t out[2] = {uint8_t(sequence & 0xFF), uint8_t(sequence >> 8)};
            WriteBytes(out, 2);
            uint8_t echo[2] = {0xFF, 0xFF};
            const int got = ReadBuffer(echo, 2, kSequenceEchoMs);
            if (IsOpen() < 1) Fail("xbtCload");
            if (attempt >= kSequenceAttempts) return false;
            if (got == 2 && wordOf(echo) == sequence) return true;
        }
    };

    if (IsOpen() < 1) Fail("xbtCload");
    ClearTxBuffer();

    // Start handshake: the instrument echoes the start byte 0. The fifth
    // attempt is sent and read but not judged.
    for (int attempt = 1;; ++attempt) {
        FlushInput();
        putcom(uint8_t(sequence & 0xFF));
        const int echo = ReadByteTimed(kStartEchoMs);
        if (IsOpen() < 1) Fail("xbtCload");
        if (attempt >= kStartAttempts) return fail();
        if (echo == int(sequence)) break;
    }

    // From here sequence runs from 1 to 127 and wraps back to 1, and it advances only after a good
    // block.
    sequence = 1;
    uint8_t totalBytes[4] = {0, 0, 0, 0};
    int32_t total = 0;
    if (ReadBuffer(totalBytes, 4, kTotalMs) == 4) {
        total = int32_t(uint32_t(totalBytes[0]) | (uint32_t(totalBytes[1]) << 8) |
                        (uint32_t(totalBytes[2]) << 16) | (uint32_t(totalBytes[3]) << 24));
        // A negative total, or one that did not arrive, counts as unknown (0).
        if (total < 0) total = 0;
    }
    if (knownBytes >= 0 && knownBytes <= INT32_MAX) total = int32_t(knownBytes);
    // With total 0 and no knownBytes, remaining goes below zero after the first block, so the loop
    // ends after that block.
    int64_t remaining = total;
    if (bar) {
        progressMax = total > 0 ? int(total) : kDefaultProgressMax;
        bar->SetRange(progressMax);
        bar->SetPosition(0);
    }

    uint8_t block[kMaxDownloadBlock];
    int badInRow = 0;
    do {
        if (!sequenceExchange()) return fail();

        uint8_t lengthBytes[2] = {0, 0};
        int length = 0;
        // The length is the upper ten bits of the word: bytes 0x00, 0x10 give 0x1000 >> 6 = 64. A
        // word that does not arrive leaves length 0, which ends the block loop.
        if (ReadBuffer(lengthBytes, 2, kLengthWordMs) == 2) length = wordOf(lengthBytes) >> 6;
        // A link that closed meanwhile (power-off, a lost device) ends the
        // download now rather than after its retries.
        if (IsOpen() < 1) Fail("xbtCload");
        // An announced length beyond kMaxDownloadBlock is cut to what remains, up to
        // kMaxDownloadBlock.
        if (length > kMaxDownloadBlock)
            length = remaining < kMaxDownloadBlock ? int(remaining) : kMaxDownloadBlock;
        if (length == 0) break;

        const int got = ReadBuffer(block, length, kBlockMs);
        // The expected sum covers both bytes of the length and, when the block came whole, its
        // data. For example, length 300 adds 0x2C + 0x01 = 45.
        uint16_t expected = uint16_t((length & 0xFF) + ((length >> 8) & 0xFF));
        if (got == length) expected = uint16_t(expected + Checksum(block, length));
        uint8_t sumBytes[2] = {0xFF, 0xFF};
        const int sumGot = ReadBuffer(sumBytes, 2, kBlockSumMs);
        if (IsOpen() < 1) Fail("xbtCload");

        // A short block is bad whatever the sum says: it would otherwise be
        // judged against the bytes of an earlier block.
        if (got != length || sumGot != 2 || wordOf(sumBytes) != expected) {
            if (errorIndicator) errorIndicator->SetVisible(true);
            // A bad block is not stored. The next pass repeats the exchange with the unchanged
            // sequence number.
            if (++badInRow >= kMaxBadBlocksInRow) return fail();
            continue;
        }
        badInRow = 0;
        if (errorIndicator) errorIndicator->SetVisible(false);
        sequence = sequence == 127 ? 1 : uint16_t(sequence + 1);
        if (bar) {
            position += length;
            // The bar wraps to 0 when the data outgrow its range, as with the default 528 when no
            // total is known.
            if (position > progressMax) position = 0;
            bar->SetPosition(position);
        }
        Stream.insert(Stream.end(), block, block + length);
        remaining -= length;
    } while (remaining > 0);

    // End handshake: the instrument echoes the next sequence number.
    if (!sequenceExchange()) return fail();

    if (bar) bar->SetPosition(0);
    plat::processMessages();
    return true;
}

// Downloads, then copies Stream into dest. Returns -1 when the download fails or, after a message,
// when the data exceed capacity; 0 when dest is null, with the data left in Stream; otherwise the
// byte count.
int TPortVirt::ReadAllToBuffer(void* dest, size_t capacity, TLinkProgress* bar, TLinkIndicator* errorIndicator,
                               int64_t knownBytes) {
    if (!xbtCload(bar, errorIndicator, knownBytes)) return -1;
    if (!dest) return 0;
    if (Stream.size() > capacity) {
        plat::messageBox(QStringLiteral("Err. Buffer"), QString(), plat::Buttons::Ok);
        return -1;
    }
    if (!Stream.empty()) std::memcpy(dest, Stream.data(), Stream.size());
    return int(Stream.size());
}
