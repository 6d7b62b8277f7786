/*
 * Detects which receivers, generator and DC/DC converters answer on the bus, and reads their
 * identity, status and configuration into the shared records. The results go to the panels, the
 * hardware view and the flag lamps. ConnectSteps runs the detection on a 12-step progress bar:
 * receivers in turn, then the generator, then the converters, then a status poll and the hardware
 * limits. PollHardwareStatus, and RefreshStatus through it, later rereads batteries, temperatures
 * and fault bits, and calls the bus's NoAnswer when none of the boards it asked answers. Reads
 * that take no board argument apply to whichever board is selected in ValideRx or ValideTx. The
 * loop checks can end an operation by throwing plat::Exception.
 */
#include "engine/proton/ProtonDetect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/Brova.h"
#include "engine/proton/ProtonTransfers.h"
#include "platform/Format.h"
#include "platform/Services.h"
#include "port/Portvirt.h"

namespace {

constexpr double kRadToDeg = 57.29577951308232;
// Range of the progress bar while detection runs; Step advances it by one.
constexpr int kConnectSteps = 12;
constexpr int kRetryPauseMs = 10;
constexpr float kDcDcOverHeat = 75.0f;       // °C
constexpr float kDcDcBatteryGood = 21.0f;    // V
// Stored as the inductance temperature after each poll, until the generator's transmit information
// replaces it.
constexpr float kInductanceUnknown = -99.0f;

// Limits of the multi-receiver instrument.
constexpr int kBoardGroup = 3;
constexpr int kUdcMin = 8;
constexpr int kUdcMax = 430;
struct TProtonLoopLimits { int IAntMax; int UAntMax; };
// Loop current and voltage maxima: one converter allows 450 and 3000, two converters allow 600 and
// 4000.
constexpr TProtonLoopLimits kOneConverter{450, 3000};
constexpr TProtonLoopLimits kTwoConverters{600, 4000};

const QString kLoopMissingText =
    QStringLiteral("Loop antenna is disconnected\r\nPlease verify all connections\r\nthen click <OK Button>");
const QString kBadLoopText =
    QStringLiteral("Bad loop impedance\r\nTransmitting loop is not accorded\r\nCheck capacitor arrangement");
const QString kProblemCaption = QStringLiteral("Problem occured");

} // namespace

// ---- pure helpers -------------------------------------------------------------

TProtonBattery ProtonBatteryLevel(float positive, float negative) {
    // The weaker rail decides: the lower of the positive voltage and the magnitude of the negative
    // one.
    TProtonBattery b;
    b.Volts = std::min(positive, std::fabs(negative));
    // Maps 5.6 V to 0 % and 6.5 V to 100 %. For example, 6.0 V gives (600 − 560) · 100 / 90 ≈ 44
    // %.
    const double percent = (double(b.Volts) * 100.0 - 560.0) * 100.0 / 90.0;
    // A damaged stored status (not a number) reads as an empty battery.
    b.Percent = !(percent > 0.0) ? 0 : (percent >= 100.0 ? 100 : int(percent));
    // 0 % lights the fault image, 1 to 10 % the warning image, and anything higher the normal
    // image.
    b.Image = b.Percent == 0 ? FlagImageFault : (b.Percent <= 10 ? FlagImageWarning : FlagImageNormal);
    return b;
}

QString ProtonVersionText(uint32_t version) {
    // The major number is the top byte and the minor number the low 16 bits; bits 16 to 23 are not
    // shown. For example, 0x01000203 reads as 1.515.
    return QString::number(version >> 24) + QLatin1Char('.') + QString::number(version & 0xFFFF);
}

void ProtonSetLimits(StHardConfig& hw, int nbDcDc) {
    hw.BoardGroup = kBoardGroup;
    hw.UdcMin = kUdcMin;
    // Only a count of exactly 1 selects the one-converter limits; 0 or 2 converters get the
    // two-converter limits.
    const TProtonLoopLimits& limits = nbDcDc == 1 ? kOneConverter : kTwoConverters;
    hw.IAntMax = limits.IAntMax;
    hw.UAntMax = limits.UAntMax;
    hw.UdcMax = kUdcMax;
    hw.UdcScale = 1.0f;
    hw.DownloadCurrentScale = 1.0f;
    hw.UantScale = 1.0f;
}

void ProtonApplyTestLimit(StHardConfig& hw, const QStringList& args) {
    // Applies only when the first argument is "test", in any letter case.
    if (args.isEmpty() || args[0].toLower() != QLatin1String("test")) return;
    // The second argument, or UdcMin when it is missing or not a number, becomes the proposed
    // maximum. With UdcMin 8 and UdcMax 430, "test 100" gives 100, "test 3" gives 8, and "test
    // 500" leaves 430.
    int n = args.size() > 1 ? plat::strToIntDef(args[1], hw.UdcMin) : hw.UdcMin;
    // A lower maximum for testing, but never one below the converters' minimum.
    n = std::max(n, hw.UdcMin);
    if (n < hw.UdcMax) hw.UdcMax = n;
}

// ---- detection ----------------------------------------------------------------------

void TProtonDetect::Step() {
    ProgressView& bar = *c_.brova.ProgressBar;
    bar.SetPosition(bar.GetPosition() + 1);
}

void TProtonDetect::ShowReceiverAbsent(int r) {
    c_.host.SetRxBatteryFlag(r, FlagImageFault);
    c_.host.SetRxBatteryGauge(r, 0, QString());
    c_.host.SetRxPanelEnabled(r, false);
    c_.host.ClearRxReadings(r);
}

// Clears the receiver's phase table, configuration and version before probing, so a receiver that
// does not answer leaves no stale data. A missing receiver is marked -1, the bus is reset and its
// panel is disabled.
void TProtonDetect::DetectReceiver(int r) {
    TProtonBus& bus = c_.bus;
    TProtonRxRecord& rx = c_.records.Rx[r];
    std::memset(RxTables[r], 0, sizeof RxTables[r]);
    rx.Config.Clear();
    rx.Version = 0;
    Step();
    if (!bus.SelectBoard(r)) {
        bus.ValideRx.Entry[r] = -1;
        proton_wire::ResetBus(bus);
        plat::processMessages();
        ShowReceiverAbsent(r);
        return;
    }
    // The entry holding its own index marks the receiver as present for later loops.
    bus.ValideRx.Entry[r] = r;
    c_.host.SetRxPanelEnabled(r, true);
    ReadReceiverStatus();
    uint32_t version = 0;
    if (bus.ReadVersion(version)) rx.Version = version;
    Step();
    c_.host.SetRxVersion(r, ProtonVersionText(rx.Version));
    if (bus.ReadPhaseTable(RxTables[r])) {
        int32_t index = 0;
        // The index comes from the board: only entries inside the table are shown.
        if (!bus.ReadPhaseIndex(index)) index = 0;
        // The phase of the reported index sits at 4-byte word 4 + 2·index. For example, index 3
        // gives word 10, which is bytes 40..43. Computing in 64 bits keeps a huge index from
        // wrapping before the bounds check.
        const int64_t word = 4 + 2 * int64_t(index);
        if (index >= 0 && word < ProtonPhaseTableSize / 4) {
            const float phase = ProtonFloatAt(RxTables[r] + 4 * size_t(word));
            c_.host.SetRxPhaseCalibration(r, plat::formatFloat(QStringLiteral("0"), phase * kRadToDeg));
        }
    }
    // A configuration that cannot be read, or that fails its checksum, is replaced from the
    // current instrument configuration.
    if (!bus.ReadRxConfig(rx.Config) || !rx.Config.ChecksumGood()) ResetReceiverConfig();
    bus.ReleaseReceiver();
    plat::processMessages();
}

// Probes converter 1 and then converter 2, each one setting its maximum voltage to the test
// voltage. Converter 1's identifier fills the low byte of BoardType and converter 2's is shifted
// in from bit 8. If converter 2 does not answer, the detection ends with whatever converter 1
// gave. If both answer, NbDcDc becomes 2. If converter 2 answers alone, NbDcDc stays at the value
// ConnectSteps set.
void TProtonDetect::DetectConverters() {
    TProtonBus& bus = c_.bus;
    StHardConfig& hw = c_.brova.Hardware();
    TProtonTxRecord& tx = c_.records.Tx;
    for (int pass = 0; pass < 2; ++pass) {
        bus.ValideTx.DcDc1 = 0;
        bus.ValideTx.DcDc2 = 0;
        bool firstAnswered = false;
        if (bus.SelectBoard(AddrDcDc1)) {
            bus.ValideTx.DcDc1 = TxBoardDcDc1;
            int32_t id = 0;
            if (bus.ReadDcDcIdentifier(id)) tx.DcDcId[0] = id;
            hw.BoardType = tx.DcDcId[0];
            SetDcDcVoltage(float(hw.UdcTest));
            hw.NbDcDc = 1;
            firstAnswered = true;
            Step();
            bus.ReleaseTxBoard();
        }
        if (!bus.SelectBoard(AddrDcDc2)) return;
        bus.ValideTx.DcDc2 = TxBoardDcDc2;
        int32_t id = 0;
        if (bus.ReadDcDcIdentifier(id)) tx.DcDcId[1] = id;
        hw.BoardType |= tx.DcDcId[1] << 8;
        SetDcDcVoltage(float(hw.UdcTest));
        if (firstAnswered) {
            hw.NbDcDc += 1;
            bus.ReleaseTxBoard();
            return;
        }
        // Converter 2 answered alone: it is told so and the detection runs
        // once more.
        if (pass == 0) {
            // Only the first pass retries; if converter 2 again answers alone on the second pass,
            // the loop simply ends.
            bus.DcDcRetry();
            plat::sleepMs(kRetryPauseMs);
        }
        bus.ReleaseTxBoard();
    }
}

// Any exception from the detection empties the bar to a 100 range and is rethrown unchanged.
bool TProtonDetect::Connect() {
    try {
        return ConnectSteps();
    } catch (...) {
        // The bar of an ended detection is emptied, as after one that ran
        // to its end.
        c_.brova.ProgressBar->Reset(100);
        throw;
    }
}

bool TProtonDetect::ConnectSteps() {
    TBrova& b = c_.brova;
    TProtonBus& bus = c_.bus;
    StHardConfig& hw = b.Hardware();
    b.ProgressBar->Reset(kConnectSteps);
    // Start time in seconds.
    StartTime = plat::tick() * 0.001;
    Step();
    hw.WindowsCompatible = proton_wire::ReadLinkAnswer(bus);
    Step();
    plat::processMessages();

    for (int r = 0; r < ProtonRxCount; ++r) DetectReceiver(r);

    // The generator and both converters are marked absent before probing, so each one counts as
    // present only if it answers in this run.
    c_.records.Tx.Generator = TProtonGeneratorInfo();
    bus.ValideTx.Generator = -1;
    bus.ValideTx.DcDc1 = -1;
    bus.ValideTx.DcDc2 = -1;
    b.Parameters().CurrentScale = 1.0f;
    if (bus.SelectBoard(AddrGenerator)) {
        bus.ValideTx.Generator = TxBoardGenerator;
        bus.ReadGeneratorInfo(c_.records.Tx.Generator);
        hw.VersionMajor = uint8_t(c_.records.Tx.Generator.VersionMajor());
        hw.VersionMinor = uint8_t(c_.records.Tx.Generator.VersionMinor());
        bus.ReleaseTxBoard();
    }
    Step();

    hw.NbDcDc = 0;
    // A placeholder setpoint until SetDcDcVoltage, called during converter detection, replaces it
    // with the test voltage, capped at UdcMax.
    hw.UdcSetpoint = hw.UdcTest + 1;
    Step();
    hw.BoardType = 0;
    bus.PrepareDcDcDetection();
    DetectConverters();

    // The instrument answered the power-on exchange, so it is there: when
    // no board at all answers on its bus it has fallen silent, and nothing
    // of this detection (boards absent, no converter, no battery) stands for
    // a measurement.
    bool anyBoard = bus.ValideTx.GeneratorPresent() || bus.ValideTx.DcDc1Present() || bus.ValideTx.DcDc2Present();
    // Receivers count too: any present board means the instrument answered.
    for (int r = 0; r < ProtonRxCount; ++r) anyBoard = anyBoard || bus.ValideRx.Present(r);
    if (!anyBoard) bus.NoAnswer({});

    PollHardwareStatus(false);

    // Limits follow the converter count just detected; the test argument is applied after them, so
    // it can only lower the resulting maximum.
    ProtonSetLimits(hw, hw.NbDcDc);
    ProtonApplyTestLimit(hw, plat::services().args());

    TFlagError& flags = *b.FlagError;
    flags.Bat().SetVisible(1);
    // The converter lamp's scale tops out at the current setpoint.
    flags.DcDc().SetMaxValue(hw.UdcSetpoint);
    flags.DcDc().SetVisible(1);
    // With no converter found, the converter lamp shows a fault.
    if (hw.NbDcDc == 0) flags.DcDc().SetFlag(FlagImageFault);
    b.THardConfig::Show();
    b.ProgressBar->Reset(100);
    return true;
}

// ---- status ---------------------------------------------------------------------------

bool TProtonDetect::RefreshStatus() {
    PollHardwareStatus(false);
    return CheckLoopConnected();
}

bool TProtonDetect::ReadReceiverStatus() {
    // Reads the status of the receiver selected on the bus. The battery and temperature are zeroed
    // first, so a failed read leaves zeros rather than the previous poll's values.
    const int r = c_.bus.ValideRx.Selected;
    if (r < 0 || r >= ProtonRxCount) return false;
    float* status = c_.records.Rx[r].Status;
    status[StatusBatteryPos] = 0.0f;
    status[StatusBatteryNeg] = 0.0f;
    status[StatusTemperature] = 0.0f;
    if (!c_.bus.ReadRxStatus(status)) return false;
    ShowReceiverBattery(r);
    return true;
}

void TProtonDetect::ShowReceiverBattery(int r) {
    if (r < 0 || r >= ProtonRxCount) return;
    const float* status = c_.records.Rx[r].Status;
    const TProtonBattery level = ProtonBatteryLevel(status[StatusBatteryPos], status[StatusBatteryNeg]);
    c_.host.SetRxBatteryGauge(r, level.Percent, plat::formatFloat(QStringLiteral("0.0"), level.Volts) + " Volt");
    c_.host.SetRxBatteryFlag(r, level.Image);
    c_.host.SetRxTemperature(r, plat::formatFloat(QStringLiteral("00.0"), status[StatusTemperature]));
}

// DC/DC 1's battery when converter 1 is selected; with converter 2 selected
// the weaker of both converters' batteries.
float TProtonDetect::ReadDcDcStatus() {
    const int selected = c_.bus.ValideTx.Selected;
    if (selected != TxBoardDcDc1 && selected != TxBoardDcDc2) return 0.0f;
    TProtonTxRecord& tx = c_.records.Tx;
    // The converter's status is read into its own slot of the transmit record.
    TProtonDcDcStatus& status = tx.DcDc[selected - 1];
    status.Volts = 0.0f;
    // The result starts from converter 1's stored voltage. When converter 2 is selected, the lower
    // of the two stored voltages is returned.
    float result = c_.bus.ReadDcDcStatus(status) ? tx.DcDc[0].Volts : 0.0f;
    if (selected == TxBoardDcDc2) result = std::min(result, tx.DcDc[1].Volts);
    TFlagError& flags = *c_.brova.FlagError;
    // Above 75 °C the overheat flag is set; it is never cleared here.
    if (status.Temperature > kDcDcOverHeat) flags.SetOverHeat(1);
    if (!c_.bus.ValideTx.GeneratorPresent()) flags.Bat().SetFlag(FlagImageFault);
    else flags.Bat().SetFlag(result > kDcDcBatteryGood ? FlagImageNormal : FlagImageWarning);
    flags.Bat().SetVoltage(result);
    return result;
}

bool TProtonDetect::ReadTxStatusFlags() {
    TFlagError& flags = *c_.brova.FlagError;
    // Overheat and door flags are cleared first, so a missing generator or a failed read leaves
    // them off.
    flags.OverHeat = 0;
    flags.DoorOpen = 0;
    if (!c_.bus.ValideTx.GeneratorPresent()) return true;
    return c_.bus.WithBoard(AddrGenerator, [&] {
        int32_t bits = 0;
        if (!c_.bus.ReadTxStatusFlags(bits)) return false;
        // Bit 0 is overheat, bit 1 raises a battery error, bit 2 is the open door.
        flags.SetOverHeat(bits & 1);
        if (bits & 2) flags.SetBatteryError(1);
        flags.SetDoorOpen((bits >> 2) & 1);
        return true;
    });
}

// Sets each active flag again, so its lamp shows after the poll has rewritten the battery lamp.
void TProtonDetect::ReshowFlags() {
    TFlagError& f = *c_.brova.FlagError;
    if (f.OverHeat) f.SetOverHeat(f.OverHeat);
    if (f.DoorOpen) f.SetDoorOpen(f.DoorOpen);
    if (f.BatteryLow) f.SetBatteryError(f.BatteryLow);
    if (f.BoomError) f.SetBoomError(f.BoomError);
    if (f.MissingLoop) f.SetMissingLoop(f.MissingLoop);
}

// Reads each present receiver's status, the generator's fault bits and each present converter's
// battery. It counts the boards it asked and those that answered. When updateParameters is set,
// the battery parameter ends up holding the last converter read, which is converter 2 when both
// answer. The hardware view is refreshed only while it is visible.
void TProtonDetect::PollHardwareStatus(bool updateParameters) {
    TProtonBus& bus = c_.bus;
    TBrova& b = c_.brova;
    TProtonTxRecord& tx = c_.records.Tx;
    // Boards asked and boards that answered: when none of those asked
    // answers, the instrument has fallen silent, and no reading of this
    // poll (a battery of 0 V, a fault lamp) stands for a measurement.
    int asked = 0, answered = 0;
    for (int r = 0; r < ProtonRxCount; ++r) {
        if (!bus.ValideRx.Present(r)) continue;
        ++asked;
        if (bus.WithBoard(r, [&] { return ReadReceiverStatus(); })) ++answered;
    }
    if (updateParameters) b.Parameters().Batterie = 0.0f;
    if (bus.ValideTx.GeneratorPresent()) ++asked;
    // ReadTxStatusFlags returns true without a generator, so the generator counts as answered only
    // when it is present and its bits were read.
    if (ReadTxStatusFlags() && bus.ValideTx.GeneratorPresent()) ++answered;

    bool converterRead = false;
    for (int i = 1; i <= 2; ++i) {
        if (!bus.ValideTx.DcDcPresent(i)) {
            tx.DcDc[i - 1].Volts = 0.0f;
            continue;
        }
        ++asked;
        // The empty-battery image only once the converter failed to answer:
        // a selection that meets a silent instrument ends the poll before
        // any lamp is lit.
        if (!bus.EnsureSelected(AddrGenerator + i)) {
            b.FlagError->Bat().SetFlag(FlagImageFault);
            continue;
        }
        ++answered;
        const float volts = ReadDcDcStatus();
        if (updateParameters) b.Parameters().Batterie = volts;
        bus.ReleaseTxBoard();
        converterRead = true;
    }
    // No board answered the poll: the bus judges the instrument (a link
    // closed by power-off, or waits cut short by Stop, say nothing of it).
    if (asked > 0 && answered == 0) bus.NoAnswer({});
    // With no converter read, the battery lamp shows a fault at 0 V.
    if (!converterRead) {
        b.FlagError->Bat().SetFlag(FlagImageFault);
        b.FlagError->Bat().SetVoltage(0.0f);
    }
    tx.Transmit.InductanceTemperature = kInductanceUnknown;

    if (c_.host.HardViewVisible()) {
        // Stays all zeros when the generator is absent or cannot be selected.
        float block[ProtonStatusWords] = {};
        if (bus.ValideTx.GeneratorPresent() && bus.EnsureSelected(AddrGenerator)) {
            bus.ReadGeneratorStatus(block);
            RefreshTxInfo();
        }
        ShowHardView(block);
    }
    ReshowFlags();
}

// ---- loop ------------------------------------------------------------------------------

bool TProtonDetect::CheckLoopConnected() {
    // Without a generator nothing is read and the loop counts as connected. Otherwise a failed or
    // over-limit reading is followed by one more, which decides. The missing-loop flag is set from
    // the result.
    TProtonBus& bus = c_.bus;
    bool ok = true;
    if (bus.ValideTx.GeneratorPresent() && bus.EnsureSelected(AddrGenerator)) {
        float value = 99.0f;
        bool good = bus.ReadLoopCheck(value);
        ok = good;
        if (value > ProtonLoopCheckLimit || !good) {
            // One more reading decides.
            value = 99.0f;
            good = bus.ReadLoopCheck(value);
            ok = good && !(value > ProtonLoopCheckLimit);
        }
        bus.ReleaseTxBoard();
        // A reading that Stop cut short says nothing of the loop.
        if (!good && bus.StopPending()) return true;
    }
    c_.brova.FlagError->SetMissingLoop(ok ? 0 : 1);
    return ok;
}

// Repeats the check after every OK; Cancel throws, so a return is always true.
bool TProtonDetect::WaitLoopConnected() {
    while (!CheckLoopConnected()) {
        const int answer = plat::messageBox(kLoopMissingText, kProblemCaption, plat::Buttons::OkCancel, plat::Icon::Error);
        if (answer == plat::mrCancel) throw plat::Exception("Loop antenna");
    }
    return true;
}

// The message box is followed by the configuration dialog, and the method then always throws,
// ending the current operation.
void TProtonDetect::ReportBadLoop() {
    plat::messageBox(kBadLoopText, kProblemCaption, plat::Buttons::Ok, plat::Icon::Error);
    TBrova& b = c_.brova;
    b.ShowConfigDialog(b.ModelCode, b.Config().LarmorFreq, b.LoopInductance());
    throw plat::Exception("Loop not accorded");
}

// ---- hardware view ------------------------------------------------------------------------

void TProtonDetect::ShowHardView(const float* generatorStatus) {
    const TProtonBus& bus = c_.bus;
    const TProtonTxRecord& tx = c_.records.Tx;
    ProtonHost& host = c_.host;
    // A null status means every board is shown, present or not, and the generator appears as
    // unknown.
    const bool all = generatorStatus == nullptr;
    auto words = [](const float* p) {
        ProtonHost::StatusWords w{};
        for (int i = 0; i < ProtonStatusWords; ++i) w[size_t(i)] = p[i];
        return w;
    };
    if (all || bus.ValideTx.GeneratorPresent()) {
        if (generatorStatus) host.HardViewGenerator(words(generatorStatus));
        else host.HardViewGeneratorUnknown();
        host.HardViewInductanceTemperature(tx.Transmit.InductanceTemperature);
    }
    for (int i = 1; i <= 2; ++i) {
        if (all || bus.ValideTx.DcDcPresent(i))
            host.HardViewDcDc(i, tx.DcDcId[i - 1], tx.DcDc[i - 1].Volts, tx.DcDc[i - 1].Temperature);
    }
    for (int r = 0; r < ProtonRxCount; ++r) {
        if (!all && !bus.ValideRx.Present(r)) continue;
        // The generator's version is shown together with receiver 0's status only.
        if (r == 0) {
            const StHardConfig& hw = c_.brova.Hardware();
            host.HardViewGeneratorVersion(hw.VersionMajor, hw.VersionMinor);
        }
        host.HardViewReceiver(r, words(c_.records.Rx[r].Status));
    }
}

// ---- receiver configuration -------------------------------------------------------------------

void TProtonDetect::ResetReceiverConfig() {
    const int selected = c_.bus.ValideRx.Selected;
    // Targets the selected receiver, or receiver 0 when none is selected.
    const int r = (selected >= 0 && selected < ProtonRxCount) ? selected : 0;
    const TConfig& cfg = c_.brova.Config();
    TProtonRxConfig& block = c_.records.Rx[r].Config;
    block.LoopSize = cfg.LoopSize;
    block.LoopShape = cfg.LoopType;
    block.Turns = cfg.TurnNumber;
    block.Frequency = cfg.LarmorFreq;
    block.Gain = 1.0f;
}

int TProtonDetect::ReadReceiverPanels() {
    const TConfig& cfg = c_.brova.Config();
    for (int r = 0; r < ProtonRxCount; ++r) {
        TProtonRxConfig& block = c_.records.Rx[r].Config;
        // List entries 0..9 are shapes 1..10. No selection (-1) gives 0, and any out-of-range
        // shape falls back to the last shape.
        int shape = c_.host.RxLoopShapeIndex(r) + 1;
        if (shape < 1 || shape > LoopTypeCount) shape = LoopTypeCount;
        block.LoopShape = shape;
        double size = 0.0;
        // Unparsable size text takes the default size for the shape, and unparsable turns take the
        // configured turn number.
        block.LoopSize = plat::tryStrToFloat(c_.host.RxLoopSizeText(r), size) ? float(size) : DefaultLoopSize(shape);
        block.Turns = plat::strToIntDef(c_.host.RxTurnNumberText(r), cfg.TurnNumber);
        block.Frequency = cfg.LarmorFreq;
        block.Gain = 1.0f;
    }
    return ProtonRxCount;
}

void TProtonDetect::RefreshTxInfo() {
    if (!c_.bus.ValideTx.GeneratorPresent()) return;
    if (c_.bus.EnsureSelected(AddrGenerator)) c_.bus.ReadTransmitInfo(c_.records.Tx.Transmit);
    // Releases the transmit board even when the selection failed.
    c_.bus.ReleaseTxBoard();
}

void TProtonDetect::SetDcDcVoltage(float volts) {
    TProtonBus& bus = c_.bus;
    StHardConfig& hw = c_.brova.Hardware();
    // Capped at UdcMax, so with the default maximum a request for 500 V becomes 430. The setpoint
    // keeps only the whole volts.
    volts = std::min(volts, float(hw.UdcMax));
    hw.UdcSetpoint = int32_t(volts);
    const int selected = bus.ValideTx.Selected;
    // A selected converter gets the value directly. Otherwise each present converter, 2 before 1,
    // is selected, set and released.
    if (selected == TxBoardDcDc1 || selected == TxBoardDcDc2) {
        bus.SetDcDcMaximum(volts);
        return;
    }
    for (int i : {2, 1}) {
        if (!bus.ValideTx.DcDcPresent(i)) continue;
        if (bus.SelectBoard(AddrGenerator + i)) bus.SetDcDcMaximum(volts);
        bus.ReleaseTxBoard();
    }
}
