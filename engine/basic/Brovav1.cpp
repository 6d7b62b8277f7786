/*
 * Drives the basic board over its coded-word link: connecting and identifying the board,
 * calibrating the receivers, planning and uploading the pulse timing, regulating the DC/DC
 * converter, tuning the loop, and acquiring and downloading the record blocks. Free functions hold
 * the arithmetic (variant table, gain and range choice, automatic stacks, voltage conversions,
 * timing plan), and TBrovaV1 wraps them in link exchanges. Connect must come first: it sets the
 * board type, hardware limits, version and the tick the full calibration waits on. Each stack then
 * goes through PrepareTransmit (timing upload, loop check, discharge wait, SetUdc) before
 * StartAcquisition, DownloadRecords and the noise-level check. RangeReel and KAmpl are set by
 * calibration and AutoRange and feed every noise reading, while UdcSetpoint and UdcMax bound every
 * voltage asked. TBrovaV1Tavi changes only the model code, the name and the tuning dialog.
 */
#include "engine/Brovav1.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <limits>

#include "engine/Filter.h"
#include "platform/Services.h"
#include "port/Portvirt.h"

// Texts of the message boxes and the discharge banner; the \r\n pairs break their lines.
const char* const LoopDisconnectedText =
    "Loop antenna is disconnected\r\nPlease verify all connections\r\nthen click <OK Button>";
const char* const BadLoopImpedanceText =
    "Bad loop impedance\r\nTransmitting loop is not accorded\r\nCheck capacitor arrangement";
const char* const LoopNotAccordedText =
    "Transmitting loop is not accorded\r\nor too much noise detect\r\nor signal out of range";
const char* const DischargeButtonText = "Press Dc/Dc converter RED button\r\nuntil this message disappears...";

namespace {

// Caption of the problem boxes shown by PrepareTransmit and TuneLoop.
const QString kProblemCaption = QStringLiteral("Problem occured");

// Word time-outs and pauses of the exchanges, ms.
constexpr int kStartTimeoutMs = 10000;
// FirePulse waits up to this long for its answer and counts the pulse as fired only when that
// answer is kFiredAnswer.
constexpr int kFireTimeoutMs = 3000;
constexpr int kFiredAnswer = -2;
// CheckLoop takes a loop-presence reading above this as a loop, and it reads only while Noise is
// below kLoopCheckNoiseLimit.
constexpr int kLoopPresentAbove = 5999;
constexpr float kLoopCheckNoiseLimit = 10000.0f;
// A full CalibrateReceivers waits until this long after Connect; the discharge wait gives up after
// kDischargeWaitMs, polling every kDischargePollMs.
constexpr uint32_t kCalibrationAfterConnectMs = 20000;
constexpr uint32_t kDischargeWaitMs = 60000;
constexpr uint32_t kDischargePollMs = 100;
// BoomCheck judges only above kBoomVoltsAbove and flags a fault when ten times the measured
// voltage over the asked one is below kBoomRatio.
constexpr int kBoomVoltsAbove = 40;
constexpr double kBoomRatio = 2.2;
// DC/DC maximum: answers that must repeat the code before it holds.
constexpr int kUdcMaxAttempts = 10;
// Rounds of the DC/DC regulation before it settles for the voltage reached.
constexpr int kRegulationRounds = 8;
// Raw ADC word to nV at the range in use (1 / 8191).
constexpr double kAdcToRange = 0.00012208521548040532;
// AutoRange hands these float counterparts to TParameter::AdcScale and CurrentScale;
// kCurrentPerCount converts PeakLoopCurrent's block magnitudes.
constexpr float kAdcScale = 0.00012208521366f;
constexpr float kCurrentScale = 0.0343364663f;
constexpr double kCurrentPerCount = 0.034336466853863996;
constexpr double kDegreesPerRadian = 57.29577951308232;
// CalibrateReceivers scales the ratio of its two calibration magnitudes by kGainFactorScale, and
// every range is kRangeNumerator / (gain × gain factor).
constexpr double kGainFactorScale = 21340.0;
constexpr double kRangeNumerator = 3e9;
constexpr float kUdcPerCount = 0.0125f;   // V per DC/DC count at scale 1
// A DC/DC code is volts × 80 / UdcScale, the inverse of kUdcPerCount. For example, 100 V at scale
// 1.115 gives 7174.9 + 0.5, truncated to 7175, and ReadUdc turns 7175 back into about 100.0 V.
constexpr double kCountsPerVolt = 80.0;
// Time constant of the smoothing in RecordsBelowNoiseLevel, ms.
constexpr float kSmoothingMs = 10.0f;

// Truncation toward zero of a value that may be out of range or not a number.
int TruncToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    // In range, the fraction is dropped toward zero: -2.7 gives -2 and 2.7 gives 2.
    return static_cast<int>(v);
}

// Board variants.
const BoardVariant kVariants[] = {
    // type group udcMin dlScale udcScale udcMax 430? uAnt1 iAnt1 uAnt2 iAnt2 uantScale udcTest
    {0, -1, -1, 2.0f, 1.0f, 380, false, -1, -1, -1, -1, 0.0f, -1},
    {1, -1, -1, 2.0f, 1.115f, -1, true, 4000, -1, 4000, -1, 2000.0f, -1},
    {2, 2, 6, 2.0f, 1.115f, -1, true, -1, -1, -1, -1, 0.0f, -1},
    {3, 3, 8, 2.6666667f, 1.115f, -1, true, 3000, 450, 4000, 600, 2600.0f, -1},
    {4, 3, 8, 2.6666667f, 1.115f, -1, true, 3000, 450, 4000, 600, 2600.0f, -1},
    {5, 3, 8, 2.6666667f, 1.115f, -1, true, 3000, 450, 4000, 600, 2600.0f, -1},
    {6, 3, 8, 2.6666667f, 1.115f, -1, true, 3000, 450, 4000, 600, 2600.0f, -1},
    {7, 1, 5, 0.5333333f, 1.0f, 110, false, 1250, 150, 1250, 150, 600.0f, 50},
    {-1, -1, 6, 1.0f, 1.0f, 380, false, -1, 250, -1, 250, 0.0f, -1},
};

} // namespace

// ------------------------------------------------------------ model data

const BoardVariant& BoardVariantFor(int boardType) {
    // Linear search by board type. Connect gives 0 to 7 or -1, and -1 matches the last entry; any
    // other type not in the table also gets the last entry.
    for (const BoardVariant& v : kVariants)
        if (v.boardType == boardType) return v;
    return kVariants[std::size(kVariants) - 1];
}

// A negative field in the variant (or, for the scales, one not above zero) keeps the hardware's
// current value. For example, type 2 sets group 2, UdcMin 6 and both scales, but leaves the loop
// limits alone, and leaves UdcMax alone unless q exceeds 500.
void ApplyBoardVariant(StHardConfig& hw, int q) {
    const BoardVariant& v = BoardVariantFor(hw.BoardType);
    if (v.boardGroup >= 0) hw.BoardGroup = v.boardGroup;
    if (v.udcMin >= 0) hw.UdcMin = v.udcMin;
    if (v.downloadCurrentScale > 0.0f) hw.DownloadCurrentScale = v.downloadCurrentScale;
    if (v.udcScale > 0.0f) hw.UdcScale = v.udcScale;
    if (v.udcMax >= 0) hw.UdcMax = v.udcMax;
    // Runs after the table's udcMax, so for flagged variants a converter-current reading above 500
    // taken in Connect always ends with UdcMax 430.
    if (v.udcMax430WithCurrent && q > 500) hw.UdcMax = 430;
    // Two or more converters pick the second pair of loop limits; for type 3 that is 4000 and 600
    // instead of 3000 and 450.
    const bool two = hw.NbDcDc >= 2;
    const int uAnt = two ? v.uAntMax2 : v.uAntMax1;
    const int iAnt = two ? v.iAntMax2 : v.iAntMax1;
    if (uAnt >= 0) hw.UAntMax = uAnt;
    if (iAnt >= 0) hw.IAntMax = iAnt;
    if (v.uantScale > 0.0f) hw.UantScale = v.uantScale;
    if (v.udcTest >= 0) hw.UdcTest = v.udcTest;
}

// Only a strictly smaller distance replaces the choice, so on a tie the earlier gain in
// AmplifierGains wins; if no gain comes within 1e8 of the target, the first gain stays.
int NearestGain(double target) {
    int gain = AmplifierGains[0];
    double best = 1e8;
    for (int g : AmplifierGains) {
        const double d = std::fabs(g - target);
        if (d < best) {
            best = d;
            gain = g;
        }
    }
    return gain;
}

float RangeForGain(int gain, float kAmpl) {
    // The gain factor is at least 1 once calibrated; an uncalibrated 0 must
    // not give an infinite range.
    const double k = std::max(static_cast<double>(kAmpl), 1.0);
    // For example, gain 10 with a gain factor of 1500 gives 3e9 / 15000 = 200000.
    return static_cast<float>(kRangeNumerator / (gain * k));
}

// The noise is multiplied by 0.1, truncated and made even by clearing bit 0, then bounded. Noise
// 523 gives 52; noise 100 gives 10, raised to 16; noise 2570 gives 257, made 256. Negative noise
// also gives 16.
int AutoStacksForNoise(float noise) {
    int stacks = TruncToInt(static_cast<double>(noise) * 0.1) & ~1;
    if (stacks <= 15) stacks = 16;
    else if (stacks >= 258) stacks = 256;
    return stacks;
}

float AutoRangeForNoise(float noise) {
    // The range is rounded down to a multiple of 100 and kept between 4000 and 200000. For
    // example, noise 1234 gives 98.72, truncated to 98, so 9800.
    const int range = TruncToInt(static_cast<double>(noise) * 8 * 0.01) * 100;
    return static_cast<float>(std::clamp(range, 4000, 200000));
}

float BatteryVolts(int raw, int boardType) {
    // Board types below 4, including -1, use the first conversion; raw 1000 gives about 7.12 V
    // there and about 1.59 V with the second.
    if (boardType < 4) return static_cast<float>(raw * 2.9702 * 0.001 + 4.1464);
    return static_cast<float>(raw * 1.09091 * 0.001 + 0.5);
}

// Half-width of the band SetUdc accepts around its target: 1 V for targets up to 20 V, 1.5 V up to
// 100 V, and 2 V above.
float UdcTolerance(int target) {
    if (target <= 20) return 1.0f;
    if (target <= 100) return 1.5f;
    return 2.0f;
}

float LoopVoltage(int raw, float uantScale) {
    // The 0.25 offset is taken off for every scale except exactly 1321.
    const double c = uantScale != 1321.0f ? 0.25 : 0.0;
    return static_cast<float>(uantScale * (raw * 7.57002271006813e-05 - c));
}

TimingPlan PlanTiming(const TConfig& config, int volts, int stackCorrect) {
    TimingPlan p;
    // A frequency not above zero falls back to LarmorFreqMin. The sample interval is four periods:
    // at 2000 Hz the period is 0.5 ms and the interval 2 ms.
    const double f = config.LarmorFreq > 0.0f ? config.LarmorFreq : LarmorFreqMin;
    const double period = 1000.0 / f;
    p.sampleInterval = static_cast<float>(4.0 * period);
    const double si = p.sampleInterval;
    // A recording time longer than a record holds is cut to the longest
    // whose sample count (two more than its sample intervals) still fits.
    auto limit = [&](int32_t ms) {
        // At a 2 ms interval, any time whose sample count would pass BlockCapacity becomes 2 ×
        // (BlockCapacity − 2) ms.
        if (ms / si + 2 > BlockCapacity) return TruncToInt(si * (BlockCapacity - 2));
        return ms;
    };
    p.signalRecTime = limit(config.SignalRecTime);
    p.signalRecTime2 = limit(config.SignalRecTime2);
    p.noiseRecTime = limit(config.NoiseRecTime);

    // samples turns ms into whole periods (rounded), divides by four and adds one; periods turns
    // seconds into rounded periods times four. At 2000 Hz, samples(40) = 80 / 4 + 1 = 21 and
    // periods(0.02) = 40 × 4 = 160.
    auto samples = [&](double ms) { return TruncToInt(ms / period + 0.5) / 4 + 1; };
    auto periods = [&](double s) { return TruncToInt(s * f + 0.5) * 4; };
    int32_t* w = p.words;
    w[0] = samples(p.noiseRecTime);
    w[1] = periods(0.02);
    w[2] = samples(config.PulseDuration);
    w[3] = periods(0.04);
    w[4] = samples(p.signalRecTime);
    // With a second pulse, words 5 to 8 repeat the gap, pulse, gap and record of the first with
    // the second pulse's settings, the first gap lengthened by the delay. Without one they are
    // zero above 14 V; at 14 V or less they repeat the first pulse's gaps and length with a
    // one-sample record.
    if (config.NbPulse != 0) {
        w[5] = TruncToInt(config.DelayTime / period + 0.5) * 4 + periods(0.02);
        w[6] = samples(config.PulseDuration2);
        w[7] = periods(0.04);
        w[8] = samples(p.signalRecTime2);
    } else if (volts > 14) {
        w[5] = w[6] = w[7] = w[8] = 0;
    } else {
        w[5] = periods(0.02);
        w[6] = w[2];
        w[7] = periods(0.04);
        w[8] = 1;
    }
    // Words 9 and 10 are always zero in this plan, so RecordsBelowNoiseLevel's third-block check,
    // which needs word 10 at 11 or more, never runs on a plan from here.
    w[9] = w[10] = 0;
    // Odd StackCorrect makes the sign -1, and the sign is added to each tail word. At 2000 Hz with
    // even StackCorrect, word 3 is 320, so tail[0] is 298 and tail[1] is 1 + 24 × 4 + 1 = 98.
    const int sign = (stackCorrect & 1) != 0 ? -1 : 1;
    p.tail[0] = sign + w[3] - 23;
    p.tail[1] = sign + TruncToInt(0.012 * f + 0.5) * 4 + 1;
    p.tail[2] = sign;
    return p;
}

// ------------------------------------------------------------ TBrovaV1

TBrovaV1::TBrovaV1(TMainFrm* mainForm, TPortVirt* port)
    : TComBrovaV1(port), TBrova(mainForm), WorkBuffer(2 * static_cast<size_t>(BlockCapacity), 0.0f),
      DownloadBlocks(std::make_unique<TComplexBlock[]>(SignalBlockCount)) {
    ModelCode = ModelBasic;
    // Gauge bounds in hundredths of a volt (22.60 V to 25.60 V); ReadBattery's warning threshold
    // uses the same 2260.
    FlagError->Bat().SetMinValue(2260);
    FlagError->Bat().SetMaxValue(2560);
    // Until CalibrateReceivers succeeds, CheckLoop skips its reading and reports the loop present.
    // With RangeReel at 1, MeasureNoiseOnce reads no noise before a gain is chosen.
    Calibrated = false;
    RangeReel = 1.0f;
}

TBrovaV1::~TBrovaV1() = default;

// SetPosition clamps the stepped position to the maximum and lets window messages run.
void TBrovaV1::StepProgress() { ProgressBar->SetPosition(ProgressBar->GetPosition() + 1); }

double TBrovaV1::NowSeconds() const { return plat::tick() / 1000.0; }

// A null port counts as not connected, and IsOpen must be positive.
bool TBrovaV1::IsConnected() { return Port != nullptr && Port->IsOpen() > 0; }

void TBrovaV1::ShowConfigDialog(int kind, float larmorHz, float inductanceUh) {
    // Model kind 0 gives TuningDialogBasic and any other kind TuningDialogOrin; TBrovaV1Tavi
    // overrides this.
    TBrova::ShowConfigDialog(kind == 0 ? TuningDialogBasic : TuningDialogOrin, larmorHz, inductanceUh);
}

// ---- status ----------------------------------------------------------------

void TBrovaV1::ReadStatus() {
    // A status that did not come raises before any flag changes: it must
    // not read as all bits set ("door open").
    const int w = Read(cwcmd::Status, 0);
    // Bit 0 clear means overheat, bit 2 clear a battery error, and bit 4 set an open door.
    FlagError->SetOverHeat((w & 1) == 0 ? 1 : 0);
    FlagError->SetBatteryError((w & 4) == 0 ? 1 : 0);
    FlagError->SetDoorOpen((w & 16) != 0 ? 1 : 0);
}

float TBrovaV1::ReadBattery(bool store) {
    const int r = Read(cwcmd::Battery, 0);
    const float volts = BatteryVolts(r, BoardType);
    // With store, the reading is also kept in Batterie, as SetUdc asks after each regulation
    // round.
    if (store) Batterie = volts;
    ReadStatus();
    // The image changes only while BatteryLow is zero. A reading of 22.604 V truncates to 2260
    // hundredths and shows the warning image.
    if (FlagError->BatteryLow == 0) {
        const int hundredths = TruncToInt(static_cast<double>(volts) * 100);
        FlagError->Bat().SetFlag(hundredths <= 2260 ? FlagImageWarning : FlagImageNormal);
    }
    FlagError->Bat().SetVoltage(volts);
    return volts;
}

// Each fault still set is shown again. Overheat, low battery, boom and missing loop refuse, while
// an open door is only shown.
bool TBrovaV1::FaultCheck() {
    TFlagError& f = *FlagError;
    bool ok = true;
    if (f.OverHeat) {
        f.SetOverHeat(f.OverHeat);
        ok = false;
    }
    if (f.BatteryLow) {
        f.SetBatteryError(f.BatteryLow);
        ok = false;
    }
    if (f.BoomError) {
        f.SetBoomError(f.BoomError);
        ok = false;
    }
    if (f.MissingLoop) {
        f.SetMissingLoop(f.MissingLoop);
        ok = false;
    }
    if (f.DoorOpen) f.SetDoorOpen(f.DoorOpen);
    return ok;
}

bool TBrovaV1::RefreshStatus() {
    // The battery and status are read first, but the result is the loop's presence alone.
    ReadBattery(false);
    return CheckLoop();
}

bool TBrovaV1::CheckLoop() {
    bool present = true;
    // Read only after calibration and while Noise is below the limit; otherwise the loop counts as
    // present. The reading is bracketed by two CalibrationToggle commands.
    if (Calibrated && Noise < kLoopCheckNoiseLimit) {
        SendCommand(cwcmd::CalibrationToggle, 0, CwDefaultTimeoutMs, true, false);
        // A reading that did not come says nothing about the loop: it raises
        // rather than lighting "Missing loop".
        const int r = ReadAfterValue(cwcmd::LoopPresence, 20, 0);
        LastWord = r;
        SendCommand(cwcmd::CalibrationToggle, 0, CwDefaultTimeoutMs, true, false);
        present = r > kLoopPresentAbove;
    }
    FlagError->SetMissingLoop(present ? 0 : 1);
    return present;
}

bool TBrovaV1::BoomCheck(float volts) {
    // Voltages of 40 V and below are not judged and leave the boom flag as it was. For example,
    // asking 100 V and reading 20 V gives 20 × 10 / 100 = 2.0, below 2.2, which is a fault.
    if (volts <= kBoomVoltsAbove) return false;
    const float u = ReadUdc();
    const bool fault = u * 10.0 / volts < kBoomRatio;
    FlagError->SetBoomError(fault ? 1 : 0);
    return fault;
}

// ---- simple exchanges ------------------------------------------------------

void TBrovaV1::SetGeneratorRelay(int relay) { SetParam(cwcmd::GeneratorRelay, relay, 1000); }
void TBrovaV1::SetPreampRelay(int relay) { SetParam(cwcmd::PreampRelay, relay, 1000); }
// The board takes the gain parameter doubled.
void TBrovaV1::SetPreampGain(int gain) { SetParam(cwcmd::PreampGain, 2 * gain, 200); }

void TBrovaV1::SetPreampFrequency(bool low) {
    SetParam(cwcmd::PreampGain, 0, 200);
    SetParam(cwcmd::PreampRelay, low ? 8 : 0, 500);
}

float TBrovaV1::ReadUdc() {
    ReadStatus();
    const int r = Read(cwcmd::DcDcVoltage, 0);
    // A negative word reports the setpoint instead. Otherwise the voltage is word × 0.0125 ×
    // UdcScale.
    const float u = r < 0 ? static_cast<float>(UdcSetpoint) : r * kUdcPerCount * UdcScale;
    FlagError->DcDc().SetVoltage(TruncToInt(u));
    return u;
}

int TBrovaV1::ReadIdc() {
    // The current is read between the Input1 and Input2 selections, the same order Connect uses
    // when it counts converters.
    Query(cwcmd::Input1, 0);
    const int r = Read(cwcmd::ConverterCurrent, 5);
    Query(cwcmd::Input2, 5);
    return r;
}

float TBrovaV1::ReadUant() {
    SetParam(cwcmd::PreampGain, 1, 5);
    return LoopVoltage(Read(cwcmd::LoopVoltage, 0), UantScale);
}

void TBrovaV1::SetFrequency(float& hz) {
    // Sent in tenths of a hertz, rounded: 2000.04 Hz goes as 20000. A positive reply becomes the
    // frequency the board took.
    const int reply = SetParamQuery(cwcmd::Frequency, TruncToInt(hz * 10.0 + 0.5), 200);
    // A failed exchange leaves the frequency as asked rather than -0.1 Hz.
    if (reply > 0) hz = static_cast<float>(reply * 0.1);
}

bool TBrovaV1::FirePulse() {
    // A fault refuses the pulse before any exchange.
    if (!FaultCheck()) return false;
    return Read(cwcmd::FirePulse, 200, kFireTimeoutMs) == kFiredAnswer;
}

int TBrovaV1::ReadAdc() {
    const int w = Read(cwcmd::RawAdc, 30);
    LastWord = w;
    return w;
}

int TBrovaV1::SetGain(int gain) {
    SetParam(cwcmd::AmplifierGain, gain, 200);
    // RangeReel is recomputed only when gain × KAmpl exceeds 0.01, so a zero gain factor keeps the
    // old range.
    if (gain * KAmpl > 0.01f) RangeReel = static_cast<float>(kRangeNumerator / (gain * static_cast<double>(KAmpl)));
    return ReadAdc();
}

float TBrovaV1::ReadInput4() {
    // Each auxiliary input is read after setting amplifier gain 1; Input4 arrives in tenths.
    SetParam(cwcmd::AmplifierGain, 1, 200);
    return static_cast<float>(Read(cwcmd::Input4, 200) * 0.1);
}

int TBrovaV1::ReadInput2() {
    SetParam(cwcmd::AmplifierGain, 1, 200);
    return Read(cwcmd::Input2, 5);
}

int TBrovaV1::ReadInput1() {
    SetParam(cwcmd::AmplifierGain, 1, 200);
    return Read(cwcmd::Input1, 0);
}

int TBrovaV1::SetCalibrationVoltage(bool on) {
    const int w = Read(cwcmd::CalibrationState, 0);
    if (on) {
        if (w != -1) return w + 1;
    } else {
        if (w != 1) return w - 1;
    }
    return SendCommand(cwcmd::CalibrationToggle, 0, CwDefaultTimeoutMs, true, false);
}

// ---- noise, gain, stacks ---------------------------------------------------

float TBrovaV1::NoiseReading(int n) {
    // At least one reading is taken, so the mean never divides by zero. Each word is scaled by
    // RangeReel / 8191: at range 8191, words 100 and 300 average 200.
    n = std::max(n, 1);
    ReadBattery(false);
    ProgressBar->Reset(n);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        StepProgress();
        const int w = ReadAdc();
        sum += w * static_cast<double>(RangeReel) * kAdcToRange;
    }
    // The bar is left with maximum 100 for the next user.
    ProgressBar->Reset(100);
    return static_cast<float>(sum / n);
}

// Both noise measurements take the same single two-reading measurement.
void TBrovaV1::MeasureNoise() { MeasureNoiseOnce(); }

void TBrovaV1::MeasureNoiseRaw() { MeasureNoiseOnce(); }

void TBrovaV1::MeasureNoiseOnce() {
    Noise = 0.0f;
    // At range 10 or below the noise stays 0 and no word is read.
    if (RangeReel > 10.0f) Noise = NoiseReading(2);
    ShowParameters(0.0);
}

void TBrovaV1::AutoRange(bool max) {
    const float configured = GetRangeValue();
    // A configured range of 200000 or more, or max, gives the widest range. The gain nearest 3e9 /
    // (range × gain factor) is set, and RangeReel is recomputed from that gain, so it holds the
    // range actually used rather than the one asked.
    const double range = (max || configured >= 200000.0f) ? 200000.0 : configured;
    const double k = std::max(static_cast<double>(KAmpl), 1.0);
    const int gain = NearestGain(kRangeNumerator / (range * k));
    RangeReel = RangeForGain(gain, KAmpl);
    TParameter::AdcScale = kAdcScale;
    CurrentScale = kCurrentScale;
    SetParam(cwcmd::AmplifierGain, gain, 200);
}

void TBrovaV1::AutoGainAndStacks() {
    // At the widest range, five readings set Noise, the automatic stack number and the automatic
    // range.
    AutoRange(true);
    const float n = NoiseReading(5);
    Noise = n;
    SetAutoStackMax(AutoStacksForNoise(n));
    AutoRangeValue = AutoRangeForNoise(n);
}

void TBrovaV1::AutoSetup() {
    // Timing is uploaded for 0 V and the automatic values are measured at the widest range.
    // AutoRange(false) then returns to the configured range for the final two-reading noise.
    SetupTiming(0);
    AutoGainAndStacks();
    AutoRange(false);
    Noise = NoiseReading(2);
    ShowUserConfig();
    ShowParameters(0.0);
}

// ---- connection and sequencer ----------------------------------------------

bool TBrovaV1::Connect() {
    // Fifteen progress steps are shown. connectTick_ starts the settling wait that a full
    // CalibrateReceivers keeps.
    ProgressBar->Reset(15);
    ConnectTime = NowSeconds();
    connectTick_ = plat::tick();
    Query(cwcmd::Input2, 500);
    StepProgress();
    // Status bit 3 is read once with Input2 selected and again with Input1. The board type is read
    // from bits 5 to 7 only if bit 3 changed; otherwise it is -1.
    const int s1 = Read(cwcmd::Status, 5) & 8;
    StepProgress();
    SetParam(cwcmd::PreampRelay, 0, 800);
    StepProgress();
    Query(cwcmd::Input1, 0);
    StepProgress();
    // A converter current above 999 with Input1 selected counts as two converters.
    NbDcDc = Read(cwcmd::ConverterCurrent, 5) > 999 ? 2 : 1;
    StepProgress();
    const int v = Read(cwcmd::Status, 5);
    StepProgress();
    Query(cwcmd::Input2, 500);
    StepProgress();
    BoardType = (v & 8) == s1 ? -1 : (v >> 5) & 7;
    // q is read with Input2 selected again and decides the 430 V UdcMax in ApplyBoardVariant.
    const int q = Read(cwcmd::ConverterCurrent, 5);
    StepProgress();
    ApplyBoardVariant(Hardware(), q);

    // When program parameter 1 is "test", parameter 2 lowers UdcMax (UdcMin if it is not a
    // number); a larger value leaves UdcMax as it is.
    if (plat::services().param(1).compare(QLatin1String("test"), Qt::CaseInsensitive) == 0) {
        bool ok = false;
        int limit = plat::services().param(2).toInt(&ok);
        if (!ok) limit = UdcMin;
        if (limit < UdcMax) UdcMax = limit;
    }

    // The setpoint starts one above UdcTest, and the board's maximum is set to UdcTest.
    UdcSetpoint = UdcTest + 1;
    SetUdcMax(UdcTest);
    StepProgress();
    const int version = Read(cwcmd::Version, 5);
    // The minor version is the low four bits and the major version bits 8 to 11; word 0x0203 gives
    // major 2, minor 3.
    VersionMinor = static_cast<uint8_t>(version & 15);
    VersionMajor = static_cast<uint8_t>((version >> 8) & 15);
    StepProgress();
    // A non-zero memory-test answer ends the connection as failed, and the box shows the version
    // word.
    if (Read(cwcmd::MemoryTest, 5) != 0) {
        plat::messageBox(QStringLiteral("Memory error %1").arg(version), QString(), plat::Buttons::Ok);
        return false;
    }
    StepProgress();
    ResetSequencer();
    StepProgress();
    WindowsCompatible = Identify();
    StepProgress();
    ReadBattery(false);
    FlagError->Bat().SetVisible(1);
    FlagError->DcDc().SetMaxValue(UdcSetpoint);
    FlagError->DcDc().SetVisible(1);
    THardConfig::Show();
    ProgressBar->Reset(100);
    return true;
}

int TBrovaV1::ResetSequencer() {
    // The second-pulse setup is sent only for minor versions above 1 with NbPulse 1.
    if (VersionMinor > 1 && NbPulse == 1) {
        plat::sleepMs(100);
        SetParam(cwcmd::DoublePulseSetup, 1, 200);
    }
    SendCommand(cwcmd::StopSequencer, 600, CwDefaultTimeoutMs, true, false);
    LastWord = 0;
    Query(cwcmd::Input2, 5);
    // A calibration state of 1 is toggled and that command's result returned; any other state
    // returns the state minus one.
    const int w = Read(cwcmd::CalibrationState, 0);
    if (w == 1) return SendCommand(cwcmd::CalibrationToggle, 0, CwDefaultTimeoutMs, true, false);
    return w - 1;
}

void TBrovaV1::PowerDown(bool discharge) {
    // Without discharge nothing is sent. If Version still answers with the minor version read at
    // connection, the discharge is measured and the sequencer stopped; otherwise WaitDcDcDischarge
    // only waits out its time with the banner up.
    if (!discharge) return;
    const int v = Query(cwcmd::Version, 5);
    if (v != -1 && (v & 15) == VersionMinor) {
        WaitDcDcDischarge(UdcMin, true);
        plat::sleepMs(100);
        SendCommand(cwcmd::StopSequencer, 800, 800, true, false);
        ProgressBar->Reset(100);
    } else {
        WaitDcDcDischarge(UdcMin, false);
    }
}

// ---- receiver calibration --------------------------------------------------

void TBrovaV1::CalibrateReceivers(bool full) {
    if (full) {
        ResetSequencer();
        // The board settles after power-on; Stop or power-off (the link
        // closed) ends the wait, and a closed link leaves nothing to calibrate.
        while (plat::tick() - connectTick_ < kCalibrationAfterConnectMs && !Stopped() && IsConnected()) {
            plat::processMessages();
            plat::sleepMs(50);
        }
        if (!IsConnected()) return;
    }
    if (Stopped()) return;
    // SetFrequency may replace LarmorFreq with the board's reply before calibrating.
    SetFrequency(LarmorFreq);
    const int command = full ? cwcmd::FullCalibration : cwcmd::QuickCalibration;
    // A refused command after Stop returns quietly; otherwise it raises.
    if (SendCommand(command, 0, CwDefaultTimeoutMs, true, false) == 0) {
        if (Stopped()) return;
        throw plat::Exception(QStringLiteral("Calibration error: ") + CwCommandName(command) +
                              QStringLiteral(" got no right echo in %1 attempts.").arg(CwCommandAttempts));
    }
    ProgressBar->Reset(15);
    // Until any byte arrives, the bar advances once a second, wrapping to 1 past its maximum. Stop
    // returns with no values kept, and passing CalibrationLimitMs calls Silence and raises.
    std::pair<float, float> z1, z2;
    {
        plat::BusyCursor busy;
        const uint32_t start = plat::tick();
        while (BytesAvailable() == 0) {
            if (Stopped()) return;
            if (plat::tick() - start > CalibrationLimitMs) {
                const QString what = QStringLiteral("no receiver calibration values came within %1 minutes of ")
                                         .arg(CalibrationLimitMs / 60000) +
                                     CwCommandName(command);
                Silence(what);
                throw plat::Exception(QStringLiteral("Calibration error: ") + what + QLatin1Char('.'));
            }
            int pos = ProgressBar->GetPosition() + 1;
            if (pos > ProgressBar->GetMax()) pos = 1;
            ProgressBar->SetPosition(pos);
            const uint32_t second = plat::tick();
            while (plat::tick() - second < 1000) {
                plat::processMessages();
                plat::sleepMs(50);
            }
        }
        z1 = ReadComplex(CwDefaultTimeoutMs);
        // The second read overwrites LastComplexWhole, so the first read's flag is kept in whole.
        const bool whole = LastComplexWhole;
        z2 = ReadComplex(CwDefaultTimeoutMs);
        // Values made of time-outs would give a gain factor that passes.
        if (!whole || !LastComplexWhole)
            throw plat::Exception(QStringLiteral("Calibration error: the receiver calibration values came cut short."));
        CalibrationSignal[0] = z1.first;
        CalibrationSignal[1] = z1.second;
        CalibrationSignal[2] = z2.first;
        CalibrationSignal[3] = z2.second;
        ProgressBar->SetPosition(ProgressBar->GetMax());
        plat::sleepMs(300);
    }
    // KAmpl is 21340 times the first magnitude over the second, at least 1; the 0.01 keeps a zero
    // second value from dividing by zero. Magnitudes 1 and 2 give about 10617. Phases are whole
    // degrees after adding 0.5 and truncating, so -10.7 gives -10.
    const double m1 = std::hypot(static_cast<double>(z1.first), static_cast<double>(z1.second));
    const double m2 = std::hypot(static_cast<double>(z2.first), static_cast<double>(z2.second));
    KAmpl = static_cast<float>(std::max(m1 / (m2 + 0.01) * kGainFactorScale, 1.0));
    PhSignal = TruncToInt(std::atan2(z1.second, z1.first) * kDegreesPerRadian + 0.5);
    PhCalib = TruncToInt(std::atan2(z2.second, z2.first) * kDegreesPerRadian + 0.5);
    // The widest range is set from the new gain factor before Calibrated is raised, so CheckLoop
    // starts reading only after calibration ends.
    AutoRange(true);
    Calibrated = true;
}

// ---- timing ------------------------------------------------------------------

void TBrovaV1::SetupTiming(int volts) {
    const TimingPlan p = PlanTiming(Config(), volts, StackCorrect);
    TParameter::SampleInterval = p.sampleInterval;
    SignalRecTime = p.signalRecTime;
    SignalRecTime2 = p.signalRecTime2;
    NoiseRecTime = p.noiseRecTime;
    // DeadTime and PhaseSecondPulse are fixed at 40 and 50, whatever the plan.
    DeadTime = 40;
    PhaseSecondPulse = 50;
    // SequenceWords keeps the words sent. PeakLoopCurrent and RecordsBelowNoiseLevel read its
    // words 2, 4, 8 and 10 as sample counts.
    std::copy(std::begin(p.words), std::end(p.words), std::begin(SequenceWords));
    // Timing words sent after a refused command would be taken as commands.
    if (SendCommand(cwcmd::SequenceUpload, 0, CwDefaultTimeoutMs, true, false) == 0)
        throw plat::Exception(QStringLiteral("Timeout: the sequence timing was not sent: ") +
                              CwCommandName(cwcmd::SequenceUpload) +
                              QStringLiteral(" got no right echo in %1 attempts.").arg(CwCommandAttempts));
    // The plan words go first, then the tail words, after the accepted upload command.
    for (int32_t w : p.words) SendWord(w);
    for (int32_t w : p.tail) SendWord(w);
    Query(cwcmd::CalibrationState, 0);
}

// ---- DC/DC converter ---------------------------------------------------------

void TBrovaV1::SetUdcMax(int volts) {
    // The voltage is clamped to UdcMax and coded as volts × 80 / UdcScale. Ten answers are
    // compared with the code as a 16-bit value; if all ten differ, DCDC ERROR is raised and
    // UdcSetpoint is left unchanged.
    volts = std::min(volts, static_cast<int>(UdcMax));
    const int code = TruncToInt(volts * kCountsPerVolt / UdcScale + 0.5);
    for (int attempt = 0;; ++attempt) {
        if (attempt == kUdcMaxAttempts) throw plat::Exception("DCDC ERROR");
        if (SetParamQuery(cwcmd::DcDcMaximum, code, 10) == static_cast<int16_t>(code)) break;
    }
    UdcSetpoint = volts;
}

void TBrovaV1::WaitDcDcDischarge(int limit, bool measure) {
    const QString text = QString::fromLatin1(DischargeButtonText);
    // With measure, a reading already at or below the limit returns at once, before the banner is
    // shown. Otherwise the red banner stays until the voltage reaches the limit, Stop, or 60 s.
    // Without measure only Stop, a closed link or the time end the wait. After the wait the banner
    // is hidden.
    if (measure) {
        if (ReadUdc() <= limit) return;
        LabelFrm->Show(1, text, 255);
        const uint32_t start = plat::tick();
        while (!Stopped() && plat::tick() - start < kDischargeWaitMs) {
            plat::processMessages();
            if (ReadUdc() <= limit) break;
            plat::sleepMs(kDischargePollMs);
        }
    } else {
        LabelFrm->Show(1, text, 255);
        const uint32_t start = plat::tick();
        // Power-off (the link closed) ends the wait as Stop does.
        while (!Stopped() && IsConnected() && plat::tick() - start < kDischargeWaitMs) {
            plat::processMessages();
            plat::sleepMs(kDischargePollMs);
        }
    }
    LabelFrm->Show(0, QString(), 255);
}

float TBrovaV1::SetUdc(int volts, int maxLabel, bool keepMaximum) {
    // The setpoint is first pulled down to UdcMax. Without keepMaximum, the board maximum is
    // rewritten to UdcMax and only one regulation round runs.
    UdcSetpoint = std::min(UdcSetpoint, UdcMax);
    if (!keepMaximum) SetUdcMax(UdcMax);
    if (!FaultCheck()) return 0.0f;

    DcDcView& gauge = FlagError->DcDc();
    gauge.SetFlag(FlagImageWarning);
    if (maxLabel != 0) gauge.SetMaxLabel(maxLabel);
    // The target is volts, capped by the setpoint and then raised to at least UdcMin. With
    // setpoint 250 and UdcMin 6, asking 300 V gives 250 and asking 2 V gives 6.
    const int target = std::max(std::min(volts, static_cast<int>(UdcSetpoint)), static_cast<int>(UdcMin));
    const float tolerance = UdcTolerance(target);
    const float scale = UdcScale;
    auto showWord = [&](int w) {
        const int v = TruncToInt(w * kUdcPerCount * static_cast<double>(scale));
        gauge.SetVoltage(v);
        return v;
    };
    // failed never returns. Stop shows the normal image and raises "Stopped"; any other end shows
    // the fault image and raises DCDC ERROR.
    auto failed = [&](DcDcProgressEnd end) {
        if (end == DcDcProgressEnd::Stopped) {
            gauge.SetFlag(FlagImageNormal);
            throw plat::Exception("Stopped");
        }
        gauge.SetFlag(FlagImageFault);
        throw plat::Exception("DCDC ERROR");
    };

    float u = ReadUdc();
    SetParam(cwcmd::PreampGain, 1, 5);

    // On the newer exchange the board ramps to target − step. The step starts at 1. Below the
    // band, a step of 2 becomes 1 and any other becomes 0; above the band, a step of 0 becomes 1
    // and any other becomes 2. With target 200 and tolerance 2, a reading of 197 after step 1
    // makes the step 0, so the next aim is 200.
    if (WindowsCompatible != 0) {
        gauge.SetMaxValue(target);
        // No round runs when the reading already equals the target exactly.
        if (u != static_cast<float>(target)) {
            int step = 1;
            for (int round = 0; round < kRegulationRounds; ++round) {
                SetParam(cwcmd::DcDcStep, TruncToInt(kCountsPerVolt / scale * (target - step)), 0);
                // The first word's time-out is 5000 ms plus 500 ms per volt still to go: 100 V to
                // go gives 55000 ms.
                const int firstMs = std::abs(TruncToInt(u) - target) * 500 + 5000;
                const DcDcProgressEnd end = ReadDcDcProgress(firstMs, [&](int w) { showWord(w); });
                if (end != DcDcProgressEnd::Done) failed(end);
                gauge.SetVoltage(target);
                u = ReadUdc();
                ReadBattery(true);
                if (!keepMaximum) break;
                const float d = u - static_cast<float>(target);
                if (d < -tolerance) step = step == 2 ? 1 : 0;
                else if (d > tolerance) step = step != 0 ? 2 : 1;
                else break;
            }
        }
    } else {
        // Older boards always aim at target − 1, and the gauge maximum is two below the target.
        // Rounds continue while the reading is off by more than 0.2 V at first, then 1.4 V. The
        // progress reading gets 5 ms per volt, and its callback reports whether the shown voltage
        // is still more than 5 V below the target.
        gauge.SetMaxValue(target > 2 ? target - 2 : target);
        float limit = 0.2f;
        for (int round = 0; round < kRegulationRounds && std::fabs(u - static_cast<float>(target)) > limit; ++round) {
            SetParam(cwcmd::DcDcStep, TruncToInt(kCountsPerVolt / scale * (target - 1)), 0);
            const DcDcProgressEnd end =
                ReadDcDcProgressOld(5 * target, [&](int w) { return showWord(w) < target - 5; });
            if (end != DcDcProgressEnd::Done) failed(end);
            u = ReadUdc();
            ReadBattery(true);
            limit = 1.4f;
            if (!keepMaximum) break;
        }
    }
    // The gauge shows the target, while the last measured voltage is returned.
    gauge.SetVoltage(target);
    gauge.SetFlag(FlagImageNormal);
    return u;
}

float TBrovaV1::PrepareTransmit(int volts, int maxLabel) {
    // Timing for this voltage is uploaded before the loop check. Each missing-loop result asks OK
    // or Cancel, and Cancel or Stop raises.
    SetupTiming(volts);
    try {
        while (!CheckLoop()) {
            if (Stopped()) throw plat::Exception("Loop antenna is disconnected");
            const int answer = plat::messageBox(QString::fromLatin1(LoopDisconnectedText), kProblemCaption,
                                                plat::Buttons::OkCancel);
            if (answer == plat::mrCancel) throw plat::Exception("Loop antenna is disconnected");
        }
        ReadBattery(false);
        // The converter must fall to 10 V above the setpoint before it is charged again, with the
        // board maximum kept.
        WaitDcDcDischarge(UdcSetpoint + 10, true);
        return SetUdc(volts, maxLabel, true);
    } catch (const plat::Exception& e) {
        // Stop, and a link that is gone (an instrument fallen silent, a
        // device unplugged), say what happened on their own.
        if (Stopped() || !IsConnected()) throw;
        // Other failures are raised again with the measure-error prefix.
        throw plat::Exception(QStringLiteral("UDcDc Measure error: ") + e.message());
    }
}

void TBrovaV1::SetUdcAndMeasure(int volts, float& udc, float& uant) {
    // The board maximum is rewritten to UdcMax first, because PrepareTransmit keeps whatever
    // maximum is already set.
    SetUdcMax(UdcMax);
    udc = PrepareTransmit(volts, volts);
    uant = ReadUant();
}

void TBrovaV1::DischargeDcDc() {
    // The discharge runs when a sounding ends, most often because of Stop:
    // the window runs it as finishing the run, so the Stop still posted
    // does not abort it (that would leave the converter charged and show
    // "Stopped" as an error). The converter's progress reading keeps its
    // own time limit.
    const float u = ReadUdc();
    // Only above UdcMin: charge down to UdcMin keeping the maximum, send the discharge command,
    // then set preamp gain 0. The final reading updates the gauge in both cases.
    if (u > UdcMin) {
        SetUdc(UdcMin, UdcMin, true);
        SendCommand(cwcmd::DcDcDischarge, 500, CwDefaultTimeoutMs, true, false);
        SetParam(cwcmd::PreampGain, 0, 5);
    }
    ReadUdc();
}

// ---- moments and loop tuning -------------------------------------------------

int TBrovaV1::PrepareMoment(int volts) {
    // Zero takes the voltage from MomentForIndex. The result is the voltage used, or 0 when the
    // adjustment was refused.
    if (volts == 0) volts = MomentForIndex();
    return AdjustForMoment(volts) ? volts : 0;
}

bool TBrovaV1::AdjustForMoment(int volts) {
    // Cleared first, so a refusal of the first pulse leaves all three at zero. The first pulse at
    // volts is the boom test; the second charges again with no max label and measures the loop
    // voltage.
    Uant = 0.0f;
    IAnt = 0.0f;
    UGen = 0.0f;
    const float b = PrepareTransmit(volts, volts);
    SetParam(cwcmd::PreampGain, 1, 5);
    if (!FirePulse()) return false;
    if (BoomCheck(b)) return false;
    UGen = b;
    ShowParameters(0.0);
    plat::sleepMs(400);

    const float c = PrepareTransmit(volts, 0);
    Uant = ReadUant();
    UGen = c;
    IAnt = 0.0f;
    if (UdcTest < volts && volts <= TuneVoltageLimit) {
        // A loop voltage near zero is taken as 0.1 V, so the scaling below stays finite.
        if (std::fabs(Uant) < 0.1f) Uant = 0.1f;
        // The voltage is scaled so the loop would reach UAntMax, capped by UdcMax, then by the
        // current bound volts × ZAnt × IAntMax / Uant, rounded. For example, volts 100, Uant 50
        // and UAntMax 3000 give 6000, capped to 380; with ZAnt 10 and IAntMax 450 the current
        // bound is 9000, which does not lower it.
        int s = std::min(TruncToInt(static_cast<double>(volts) * UAntMax / Uant), static_cast<int>(UdcMax));
        const double l = static_cast<double>(volts) * ZAnt * IAntMax / Uant;
        if (s >= l) s = TruncToInt(l + 0.5);
        UdcSetpoint = s;
        UGenMax = s;
        SetUdcMax(s);
    }
    if (!FirePulse()) return false;
    if (BoomCheck(c)) return false;
    plat::sleepMs(400);
    // One noise reading is taken after the second pulse.
    Noise = NoiseReading(1);
    ShowParameters(0.0);
    return true;
}

float TBrovaV1::PeakLoopCurrent() const {
    // Largest magnitude over the first pulse's sample count (plan word 2), times kCurrentPerCount.
    // re 300 and im 400 give 500 × 0.0343, about 17.2.
    const TComplexBlock& current = DownloadBlocks[BlockCurrent1];
    const int n = BoundedCount(SequenceWords[2]);
    double peak = 0.0;
    for (int i = 0; i < n; ++i) {
        const double a = std::sqrt(static_cast<double>(current.re[i]) * current.re[i] +
                                   static_cast<double>(current.im[i]) * current.im[i]) * kCurrentPerCount;
        if (a > peak) peak = a;
    }
    return static_cast<float>(peak);
}

bool TBrovaV1::TuneLoop(int volts) {
    try {
        // The tuning starts from a setpoint one above UdcTest. Up to three acquisitions are tried:
        // one refused by AcquireRecords is retried, and the first accepted one decides.
        UdcSetpoint = UdcTest + 1;
        if (!AdjustForMoment(volts)) return false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!AcquireRecords(volts)) continue;
            for (int i = 0; i < SignalBlockCount; ++i) CurrentSignal->Blocks[i] = DownloadBlocks[i];
            // s scales the test voltage so the loop would reach UAntMax; at the test voltage,
            // TuneVoltageLimit becomes 0.625 of s. UGen 50, Uant 100 and UAntMax 3000 give s 1500
            // and a limit of 937. The current bound IAntMax × UGen / IAnt then caps s.
            int s = TruncToInt(static_cast<double>(UAntMax) * UGen / Uant);
            if (volts == UdcTest) TuneVoltageLimit = TruncToInt(s * 0.625);
            IAnt = PeakLoopCurrent();
            ZAnt = Uant / IAnt;
            const double l = static_cast<double>(IAntMax) * UGen / IAnt;
            if (s >= l) s = TruncToInt(l + 0.5);
            // No current at all (or no loop voltage) is no impedance either.
            if (!(ZAnt >= 3.0f && ZAnt <= 60.0f)) {
                // The setpoint falls back, the box and the tuning dialog are shown, and the raise
                // is caught below, which shows its message and returns false.
                UdcSetpoint = UdcTest + 1;
                ShowParameters(0.0);
                plat::messageBox(QString::fromLatin1(BadLoopImpedanceText), kProblemCaption, plat::Buttons::Ok,
                                 plat::Icon::Error);
                ShowConfigDialog(ModelCode, LarmorFreq, LoopInductance());
                throw plat::Exception("Loop not accorded");
            }
            UGenMax = s;
            UdcSetpoint = s;
            ShowParameters(0.0);
            SetUdcMax(s);
            return true;
        }
        // Reached only when all three acquisitions were refused.
        plat::messageBox(QString::fromLatin1(LoopNotAccordedText), kProblemCaption, plat::Buttons::Ok,
                         plat::Icon::Error);
        return false;
    } catch (const plat::Exception& e) {
        // A link that is gone ends what runs, not only the tuning: the
        // loop is not judged on it.
        if (!IsConnected()) throw;
        // Stop during the tuning (its charge or download) is no fault.
        if (!Stopped()) plat::services().showException(e.message());
        return false;
    }
}

bool TBrovaV1::CheckLoopTuning() {
    // With volts equal to UdcTest, AdjustForMoment skips its voltage cap, and TuneLoop sets
    // TuneVoltageLimit from the measured loop.
    TuneVoltageLimit = UdcTest;
    // A failed tuning before left the boom flag set; this tuning must not be
    // refused by the fault check for it.
    FlagError->SetBoomError(0);
    const bool ok = TuneLoop(UdcTest);
    // A failure not caused by Stop sets the boom flag, which the next FaultCheck refuses. UGenMax
    // follows whatever setpoint the tuning left.
    FlagError->SetBoomError(ok || Stopped() ? 0 : 1);
    UGenMax = UdcSetpoint;
    return ok;
}

// ---- acquisition ---------------------------------------------------------------

bool TBrovaV1::Acquire(int volts, bool) {
    if (!AcquireRecords(volts)) return false;
    // Blocks reach the current signal only when the records passed the noise check.
    for (int i = 0; i < SignalBlockCount; ++i) CurrentSignal->Blocks[i] = DownloadBlocks[i];
    IAnt = PeakLoopCurrent();
    return true;
}

bool TBrovaV1::AcquireRecords(int volts) {
    // A zero voltage from PrepareTransmit, a fault, or a negative start answer within 10 s refuses
    // before any download.
    UGen = PrepareTransmit(volts, volts);
    if (UGen == 0.0f) return false;
    if (!FaultCheck()) return false;
    if (Read(cwcmd::StartAcquisition, 0, kStartTimeoutMs) < 0) return false;
    DownloadRecords();
    return RecordsBelowNoiseLevel();
}

void TBrovaV1::DownloadRecords() {
    ProgressBar->Reset(SignalBlockCount);
    // An odd StackCorrect downloads with sign -1, as in PlanTiming. Only the two current blocks
    // get DownloadCurrentScale.
    const float sign = (StackCorrect & 1) != 0 ? -1.0f : 1.0f;
    for (int i = 0; i < SignalBlockCount; ++i) {
        const bool current = i == BlockCurrent1 || i == BlockCurrent2;
        const float scale = current ? DownloadCurrentScale : 1.0f;
        ReadRecord(DownloadBlocks[i], scale, sign, WindowsCompatible, i);
        StepProgress();
    }
    ProgressBar->Reset(100);
}

bool TBrovaV1::RecordsBelowNoiseLevel() {
    // NoiseLevel is turned into ADC counts by dividing by range × AdcScale, and a zero product
    // gives limit 0. Range 8191 with scale 1/8191 gives product 1, so the limit equals NoiseLevel.
    const float product = RangeReel * TParameter::AdcScale;
    const float c = product > 0.0f ? 1.0f / product : product;
    const float limit = NoiseLevel * c;
    float* work = WorkBuffer.data();
    const float dt = TParameter::SampleInterval;
    // Each part, re then im, is smoothed into WorkBuffer and checked with AllBelow; the im part is
    // checked only if the re part passed.
    auto quiet = [&](int block, int count) {
        count = BoundedCount(count);
        const TComplexBlock& b = DownloadBlocks[block];
        SmoothExponential(kSmoothingMs, dt, b.re, work, count, 1);
        if (!AllBelow(work, count, limit)) return false;
        SmoothExponential(kSmoothingMs, dt, b.im, work, count, 1);
        return AllBelow(work, count, limit) != 0;
    };
    if (!quiet(BlockSignal1, SequenceWords[4])) return false;
    // The second block is checked only for records above 10 samples, which skips the one-sample
    // record PlanTiming gives at low voltage. The third block is checked only from 11 samples.
    if (SequenceWords[8] > 10 && !quiet(BlockSignal2, SequenceWords[8])) return false;
    if (SequenceWords[10] >= 11 && !quiet(BlockSignal3, SequenceWords[10])) return false;
    return true;
}

// ------------------------------------------------------------ TBrovaV1Tavi

TBrovaV1Tavi::TBrovaV1Tavi(TMainFrm* mainForm, TPortVirt* port) : TBrovaV1(mainForm, port) {
    ModelCode = ModelTavi;
    SetName(QStringLiteral("BROVA Tavi"));
    StatusLbl->SetText(NameText(), 1);
}

TBrovaV1Tavi::~TBrovaV1Tavi() = default;

// Always the Tavi dialog, whatever kind is passed.
void TBrovaV1Tavi::ShowConfigDialog(int, float larmorHz, float inductanceUh) {
    TBrova::ShowConfigDialog(TuningDialogTavi, larmorHz, inductanceUh);
}
