#include "engine/basic/Combrovav1.h"

#include <algorithm>
#include <optional>

#include "engine/HardConfig.h"
#include "platform/Services.h"
#include "port/Portvirt.h"

const char* const CwVersionWarning =
    "This Brova version can't work properly with this software.\r\n"
    " Please contact Corvane Rurerovuvar for further information.";

namespace {

// Pause after a bad echo before the confirmation word, and after it.
constexpr int kBadEchoPauseMs = 10;
constexpr int kAfterBadEchoMs = 100;
// Stale bytes are drained one at a time with this time-out.
constexpr int kDrainByteMs = 10;
// Identification word of the instrument.
constexpr int kIdentifyEchoMs = 1000;
constexpr int kIdentLowMs = 100;
constexpr int kIdentHighMs = 300;
constexpr int kIdentifyCommand = '0';
constexpr int kStatusCommand = 'v';
// Record download.
constexpr int kCountWordMs = 5000;
constexpr int kChecksumWordMs = 2000;
constexpr int kChunkByteMs = 800;
constexpr int kResendPauseMs = 1000;
// A drain never reads more than this (a queue that keeps reporting bytes).
constexpr int kMaxDrainBytes = 4 * CwMaxRecordSamples + 64;
// DC/DC progress.
constexpr int kProgressWordMs = 2000;
constexpr int kMaxProgressMisses = 11;
constexpr int kOldProgressWordMs = 5000;
constexpr int kOldProgressPauseMs = 980;
// Longest DC/DC step of the block-transfer firmware.
constexpr uint32_t kDcDcStepLimitMs = 10u * 60u * 1000u;

int signed16(int w) { return static_cast<int16_t>(static_cast<uint16_t>(w)); }

// What each command word does, for the operator's messages.
struct CommandName {
    int cmd;
    const char* name;
};
const CommandName kCommandNames[] = {
    {cwcmd::Identify, "identification"},
    {cwcmd::GeneratorRelay, "generator relay"},
    {cwcmd::PreampRelay, "preamplifier relay"},
    {cwcmd::PreampGain, "preamplifier gain"},
    {cwcmd::MemoryTest, "memory test"},
    {cwcmd::Version, "version"},
    {cwcmd::DoublePulseSetup, "double-pulse set-up"},
    {cwcmd::CalibrationToggle, "calibration signal"},
    {cwcmd::CalibrationState, "calibration-signal state"},
    {cwcmd::DcDcDischarge, "DC/DC discharge"},
    {cwcmd::DcDcStep, "DC/DC step"},
    {cwcmd::RawAdc, "ADC reading"},
    {cwcmd::DcDcVoltage, "DC/DC voltage"},
    {cwcmd::StopSequencer, "sequencer stop"},
    {cwcmd::SequenceUpload, "sequence timing"},
    {cwcmd::StartAcquisition, "acquisition start"},
    {cwcmd::FirePulse, "pulse"},
    {cwcmd::Frequency, "frequency"},
    {cwcmd::FullCalibration, "full receiver calibration"},
    {cwcmd::QuickCalibration, "quick receiver calibration"},
    {cwcmd::AmplifierGain, "amplifier gain"},
    {cwcmd::Input1, "input 1"},
    {cwcmd::Input4, "input 4"},
    {cwcmd::Input2, "input 2"},
    {cwcmd::LoopVoltage, "loop voltage"},
    {cwcmd::Battery, "battery"},
    {cwcmd::ConverterCurrent, "converter current"},
    {cwcmd::DcDcMaximum, "DC/DC maximum"},
    {cwcmd::Status, "status"},
    {cwcmd::LoopPresence, "loop presence"},
};

} // namespace

QString CwCommandName(int cmd) {
    const QString word = cmd >= 0x20 && cmd < 0x7F ? QString(QChar(cmd)) : QString::number(cmd);
    for (const CommandName& c : kCommandNames)
        if (c.cmd == cmd) return QStringLiteral("the command \"%1\" (%2)").arg(word, QString::fromLatin1(c.name));
    return QStringLiteral("the command \"%1\"").arg(word);
}

int CwRotation(int key) {
    const int n = key & 15;
    return n == 0 ? 6 : n;
}

uint16_t CwEncode(int word, int key) {
    const int n = CwRotation(key);
    const uint32_t w = static_cast<uint16_t>(word);
    const uint32_t notW = (~w) & 0xFFFFu;
    return static_cast<uint16_t>(((notW << n) | (w >> (16 - n))) & 0xFFFFu);
}

uint16_t CwDecode(int coded, int key) {
    const int n = CwRotation(key);
    const uint32_t x = static_cast<uint16_t>(coded);
    const uint32_t notX = (~x) & 0xFFFFu;
    return static_cast<uint16_t>(((x << (16 - n)) | (notX >> n)) & 0xFFFFu);
}

TComBrovaV1::TComBrovaV1(TPortVirt* port) : ErrorLbl(viewFactory().makeErrorLblView()), Port(port) {
    ErrorLbl->SetVisible(0);
}

TComBrovaV1::~TComBrovaV1() = default;

void TComBrovaV1::ShowError(bool on) { ErrorLbl->SetVisible(on ? 1 : 0); }

bool TComBrovaV1::Stopped() const { return Port && Port->StopPending(); }

void TComBrovaV1::SendByte(uint8_t b) { Port->WriteBytes(&b, 1); }

int TComBrovaV1::BytesAvailable() {
    try {
        if (Port == nullptr || Port->IsOpen() <= 0) throw plat::Exception("Closed");
        const int n = Port->BytesInRx();
        return n > 0 ? n : 0;
    } catch (const plat::Exception&) {
        throw plat::Exception("Port err. InWord");
    }
}

void TComBrovaV1::SendWord(int w) {
    const uint16_t x = EncodeWord(w);
    const uint8_t bytes[2] = {static_cast<uint8_t>(x & 0xFF), static_cast<uint8_t>(x >> 8)};
    Port->WriteBytes(bytes, 2);
}

int TComBrovaV1::GetWord(int timeoutMs) {
    try {
        plat::processMessages();
        const int tryMs = timeoutMs / 20;
        int low = -1;
        LastWordCutByStop = false;
        for (int i = 0; i < CwLowByteTries; ++i) {
            low = Port->ReadByteTimed(tryMs);
            if (low >= 0) break;
            plat::processMessages();
            // Stop ends the wait on an instrument that has been quiet for a
            // while; one that is still sending is waited for.
            if (i + 1 < CwLowByteTries && Port->QuietAtStop()) {
                LastWordCutByStop = true;
                break;
            }
        }
        LastWordTimedOut = low < 0;
        LastWordCut = false;
        if (low < 0) {
            ShowError(true);
            return -1;
        }
        SendByte(CwAck);
        ShowError(false);
        int high = Port->ReadByteTimed(timeoutMs);
        if (high < 0) {
            LastWordCut = true;
            high = 0xFF;
        }
        SendByte(CwAck);
        return signed16(DecodeWord(low | (high << 8)));
    } catch (const plat::Exception&) {
        throw plat::Exception("Port err. GetWord");
    }
}

int TComBrovaV1::ReadWordFast() {
    const int low = Port->Getcom();
    const int high = Port->Getcom();
    SendByte(CwAck);
    SendByte(CwAck);
    return signed16(DecodeWord(low | (high << 8)));
}

std::pair<float, float> TComBrovaV1::ReadComplex(int timeoutMs) {
    float re = static_cast<float>(GetWord(timeoutMs));
    const bool reWhole = !LastWordTimedOut && !LastWordCut;
    const float im = static_cast<float>(GetWord(timeoutMs));
    LastComplexWhole = reWhole && !LastWordTimedOut && !LastWordCut;
    if (re == 0.0f) re = 0.001f;
    return {re, im};
}

void TComBrovaV1::Silence(const QString& what) {
    if (RaiseWhenSilent && Port) Port->GiveUpSilent(what);
}

int TComBrovaV1::SendCommand(int cmd, int delayMs, int timeoutMs, bool hourglass, bool acceptRefusal) {
    std::optional<plat::BusyCursor> busy;
    if (hourglass) busy.emplace();
    int echo = 0;
    bool answered = false;
    for (int k = 0;; ++k) {
        // Stale bytes are discarded; a queue that reports bytes no read can
        // fetch ends the drain rather than holding it for good.
        for (int drained = 0; drained < kMaxDrainBytes && BytesAvailable() != 0; ++drained) {
            const int b = Port->ReadByteTimed(kDrainByteMs);
            if (Port->IsOpen() <= 0) throw plat::Exception("Timeout");
            if (b < 0) break;
        }
        SendWord(cmd);
        echo = GetWord(timeoutMs);
        if (!LastWordTimedOut) answered = true;
        // A command left unanswered by an instrument quiet since the Stop:
        // it has fallen silent, and the commands that close the run must
        // not each wait out their attempts.
        if (!answered && Port->QuietAtStop()) Silence(CwCommandName(cmd) + QStringLiteral(" got no echo after Stop"));
        if (echo == -1) {
            ShowError(true);
            SendByte(CwAck);
        }
        if (echo != cmd) {
            if (echo == CwRefusal && acceptRefusal) break;
            ShowError(true);
            plat::sleepMs(kBadEchoPauseMs);
            SendWord(CwConfirm);
            plat::sleepMs(kAfterBadEchoMs);
        }
        // The twelfth attempt was sent but counts as a failure. Stop ends the
        // attempts of a command the instrument left unanswered: a silent
        // instrument would otherwise hold Stop for all twelve time-outs.
        if (LastWordTimedOut && Stopped()) {
            lastCommandFault_ = CwCommandName(cmd) + QStringLiteral(" was cut short by Stop");
            return 0;
        }
        if (k > CwCommandAttempts - 2) {
            if (!answered)
                Silence(CwCommandName(cmd) + QStringLiteral(" got no echo in %1 attempts").arg(CwCommandAttempts));
            lastCommandFault_ =
                CwCommandName(cmd) + QStringLiteral(" got no right echo in %1 attempts").arg(CwCommandAttempts);
            return 0;
        }
        if (echo == cmd) break;
    }
    ShowError(false);
    SendWord(CwConfirm);
    if (delayMs != 0) plat::sleepMs(static_cast<uint32_t>(delayMs));
    return echo;
}

void TComBrovaV1::SetParam(int cmd, int value, int delayMs, int timeoutMs) {
    plat::BusyCursor busy;
    if (SendCommand(cmd, 10, timeoutMs, false, false) == 0) return;
    SendWord(value);
    if (delayMs != 0) plat::sleepMs(static_cast<uint32_t>(delayMs));
}

int TComBrovaV1::Query(int cmd, int delayMs, int timeoutMs) {
    plat::BusyCursor busy;
    LastAnswerOk = false;
    if (SendCommand(cmd, 0, timeoutMs, false, false) == 0) {
        LastAnswerFault = lastCommandFault_;
        return -1;
    }
    const int result = GetWord(timeoutMs);
    NoteAnswer(cmd);
    if (delayMs != 0) plat::sleepMs(static_cast<uint32_t>(delayMs));
    return result;
}

int TComBrovaV1::SetParamQuery(int cmd, int value, int delayMs, int timeoutMs) {
    plat::BusyCursor busy;
    LastAnswerOk = false;
    if (SendCommand(cmd, 10, timeoutMs, false, false) == 0) {
        LastAnswerFault = lastCommandFault_;
        return -1;
    }
    SendWord(value);
    const int result = GetWord(CwDefaultTimeoutMs);
    NoteAnswer(cmd);
    if (delayMs != 0) plat::sleepMs(static_cast<uint32_t>(delayMs));
    return result;
}

void TComBrovaV1::NoteAnswer(int cmd) {
    LastAnswerOk = !LastWordTimedOut && !LastWordCut;
    if (LastAnswerOk) {
        LastAnswerFault.clear();
        return;
    }
    if (LastWordTimedOut && LastWordCutByStop) {
        // Stop ended the wait: what the instrument does is for the closing
        // commands to find.
        LastAnswerFault = QStringLiteral("the answer to ") + CwCommandName(cmd) + QStringLiteral(" was cut short by Stop");
        return;
    }
    LastAnswerFault = QStringLiteral("the answer to ") + CwCommandName(cmd) +
                      (LastWordTimedOut ? QStringLiteral(" never came") : QStringLiteral(" came cut short"));
    if (LastWordTimedOut) Silence(LastAnswerFault);
}

int TComBrovaV1::Answered(int value) const {
    if (!LastAnswerOk)
        throw plat::Exception(QStringLiteral("No value from the instrument: ") + LastAnswerFault + QLatin1Char('.'));
    return value;
}

int TComBrovaV1::Read(int cmd, int delayMs, int timeoutMs) { return Answered(Query(cmd, delayMs, timeoutMs)); }

int TComBrovaV1::ReadAfterValue(int cmd, int value, int delayMs, int timeoutMs) {
    return Answered(SetParamQuery(cmd, value, delayMs, timeoutMs));
}

int TComBrovaV1::Identify() {
    if (SendCommand(kIdentifyCommand, 0, kIdentifyEchoMs, false, true) != kIdentifyCommand) return 0;
    const int low = Port->ReadByteTimed(kIdentLowMs);
    if (low >= 0) {
        SendByte(CwAck);
        int high = Port->ReadByteTimed(kIdentHighMs);
        SendByte(CwAck);
        // A missing high byte reads as 0xFF, as in every word.
        if (high < 0) high = 0xFF;
        if (DecodeWord(low | (high << 8)) == CwRefusal) {
            plat::messageBox(QString::fromLatin1(CwVersionWarning), QStringLiteral("WARNING"),
                             plat::Buttons::Ok, plat::Icon::Warning);
            return 0;
        }
    }
    const int blockSize = DefaultWindowsCompatible();
    SendWord(blockSize);
    return blockSize;
}

int TComBrovaV1::GetBoardType() {
    const int status = Query(kStatusCommand, 5, 200);
    // A status that never came is no board type (it would read as 7, the
    // light model's board).
    if (status == -1) return -1;
    return (status >> 5) & 7;
}

void TComBrovaV1::ReadRecord(TComplexBlock& block, float scale, float sign, int blockSize, int recordIndex) {
    const bool wordTransfer = blockSize <= 0;
    const int chunkPairs = std::min(blockSize, CwMaxChunkPairs);
    uint8_t buf[4 * CwMaxChunkPairs];
    for (int attempt = 1;; ++attempt) {
        std::fill(std::begin(block.re), std::end(block.re), 0.0f);
        std::fill(std::begin(block.im), std::end(block.im), 0.0f);
        // Stop ends the wait for the count word, the longest of the
        // download, on a quiet instrument; a record that comes is read to
        // its end.
        const uint64_t heardBefore = Port->BytesHeard();
        const int n = GetWord(kCountWordMs);
        if (LastWordTimedOut && LastWordCutByStop) {
            throw plat::Exception(QStringLiteral("Record %1 of the data download was cut short by Stop.")
                                      .arg(recordIndex + 1));
        }
        // Whether the count and checksum words came whole.
        bool wordsWhole = !LastWordTimedOut && !LastWordCut;
        if (wordTransfer) SendByte(CwAck);
        uint16_t sum = static_cast<uint16_t>(n);
        bool complete = true;
        if (n >= 1 && n <= CwMaxRecordSamples) {
            int k = 0;
            if (!wordTransfer) {
                int remaining = n;
                while (remaining > 0) {
                    SendByte(CwAck);
                    const int chunk = std::min(remaining, chunkPairs);
                    remaining -= chunk;
                    const int got = Port->GetBuffer(reinterpret_cast<char*>(buf), 4 * chunk, kChunkByteMs);
                    const int pairs = std::max(got, 0) / 4;
                    for (int p = 0; p < pairs; ++p, ++k) {
                        const uint8_t* q = buf + 4 * p;
                        const int i = static_cast<int16_t>(q[0] | (q[1] << 8));
                        const int v = static_cast<int16_t>(q[2] | (q[3] << 8));
                        sum = static_cast<uint16_t>(sum + i);
                        block.re[k] = static_cast<float>(i) * scale * sign;
                        sum = static_cast<uint16_t>(sum + v);
                        block.im[k] = static_cast<float>(v) * scale * sign;
                    }
                    // A short chunk leaves the stream out of step: the rest of
                    // the record is not asked for, and the record goes again.
                    if (got != 4 * chunk) {
                        complete = false;
                        break;
                    }
                }
            } else {
                for (; k < n; ++k) {
                    const int i = ReadWordFast();
                    sum = static_cast<uint16_t>(sum + i);
                    block.re[k] = static_cast<float>(i) * scale * sign;
                    const int v = ReadWordFast();
                    sum = static_cast<uint16_t>(sum + v);
                    block.im[k] = static_cast<float>(v) * scale * sign;
                }
            }
        }
        const int c = GetWord(kChecksumWordMs);
        wordsWhole = wordsWhole && !LastWordTimedOut && !LastWordCut;
        // Words made of time-outs must not pass as a record whose count and
        // checksum both read -1.
        if (wordsWhole && complete && sum == static_cast<uint16_t>(c)) {
            SendWord(CwConfirm);
            LastWord = c;
            block.count = (n >= 1 && n <= CwMaxRecordSamples) ? n : 0;
            return;
        }
        plat::sleepMs(kResendPauseMs);
        for (int drained = 0; drained < kMaxDrainBytes && BytesAvailable() != 0; ++drained)
            if (Port->ReadByte() < 0) break;
        // Whether the instrument sent anything at all in this attempt (a
        // late byte drained here counts).
        const bool heard = Port->BytesHeard() != heardBefore;
        if (attempt < CwRecordAttempts) {
            SendWord(CwRefusal);
        } else {
            SendWord(0);
            // Nothing at all came of the last resend: the instrument has
            // fallen silent, which the operator must be told rather than a
            // checksum fault. A record that keeps coming cut short or spoilt
            // is a data fault.
            if (!heard)
                Silence(QStringLiteral("record %1 of the data download never came in %2 attempts")
                            .arg(recordIndex + 1)
                            .arg(CwRecordAttempts));
            throw plat::Exception("CRC Data error");
        }
    }
}

DcDcProgressEnd TComBrovaV1::ReadDcDcProgress(int firstTimeoutMs, const std::function<void(int)>& show) {
    const uint32_t start = plat::tick();
    const uint64_t heardBefore = Port->BytesHeard();
    // Stop ends the long wait for the first word on a quiet converter; the
    // step is then broken off below as after any Stop.
    GetWord(firstTimeoutMs);
    int misses = 0;
    for (;;) {
        if (Stopped()) {
            SendByte(CwDcDcAbort);
            return DcDcProgressEnd::Stopped;
        }
        if (plat::tick() - start > kDcDcStepLimitMs + static_cast<uint32_t>(std::max(firstTimeoutMs, 0))) {
            SendByte(CwDcDcAbort);
            return DcDcProgressEnd::Failed;
        }
        uint8_t two[2] = {0, 0};
        const int got = Port->ReadBuffer(two, 2, kProgressWordMs);
        if (got != 2) {
            if (++misses > kMaxProgressMisses) {
                SendByte(CwDcDcAbort);
                // A converter that stalls still sent its first progress; a
                // step with no reply at all is an instrument gone silent.
                if (Port->BytesHeard() == heardBefore) Silence(CwCommandName(cwcmd::DcDcStep) + QStringLiteral(" sent no progress"));
                return DcDcProgressEnd::Failed;
            }
            continue;
        }
        misses = 0;
        const int w = two[0] | (two[1] << 8);
        if (w == CwDcDcDone) return DcDcProgressEnd::Done;
        if (show) show(w);
    }
}

DcDcProgressEnd TComBrovaV1::ReadDcDcProgressOld(int maxWords, const std::function<bool(int)>& show) {
    int words = 0;
    for (;;) {
        const int w = GetWord(kOldProgressWordMs);
        if (w == -1) break;
        if (++words > maxWords) {
            SendByte(CwDcDcAbort);
            return DcDcProgressEnd::Failed;
        }
        if (Stopped()) {
            SendByte(CwDcDcAbort);
            return DcDcProgressEnd::Stopped;
        }
        const bool atOnce = show ? show(w) : true;
        if (!atOnce) plat::sleepMs(kOldProgressPauseMs);
        SendByte(CwAck);
    }
    SendByte(CwAck);
    return DcDcProgressEnd::Done;
}
