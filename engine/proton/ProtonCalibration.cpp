/*
 * Calibrates the receivers, sets their amplifier gain and measures their noise, then writes the
 * results into the per-receiver records, the measured parameters, the configuration and the
 * receiver panels. Free helpers turn a receiver's gain factors into an input range, a noise level
 * in nV, a gain and a stack count. The class methods select each present receiver on the bus, talk
 * to it and release it. AutoSetup runs the optional timing hook, AutoGain, ApplyRangeGain and the
 * noise measurement in that order. The MeasureNoise hook, when set, replaces the built-in noise
 * measurement. Receiver 0's record is the one copied into the shared parameters and configuration.
 */
#include "engine/proton/ProtonCalibration.h"

#include <algorithm>
#include <cmath>

#include "engine/Brova.h"
#include "engine/ComplexBlock.h"
#include "engine/proton/ProtonAcquisition.h"
#include "engine/proton/ProtonTransfers.h"
#include "platform/Format.h"
#include "platform/Services.h"
#include "port/Portvirt.h"

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kFullScaleNv = 2.5e9;
constexpr double kRawFullScale = 32767.0;
constexpr float kGainMin = 1.0f;
constexpr float kGainMax = 128.0f;
// A short calibration whose first gain factor comes out below this is run once more as a full
// calibration.
constexpr float kShortCalibrationGainMin = 700.0f;
// Range of the progress bar during one receiver's calibration; WaitCalibrationEnd keeps the bar
// moving inside it.
constexpr int kCalibrationProgressMax = 15;
constexpr uint32_t kCalibrationStepMs = 1000;
constexpr uint32_t kCalibrationPollMs = 10;
// Bounds of the automatic stack count, both even, so the even result of ProtonStacksFromNoise
// stays even after clamping.
constexpr int kStacksMin = 16;
constexpr int kStacksMax = 256;
// Lowest input range stored as the automatic range value.
constexpr float kAutoRangeMin = 4000.0f;
constexpr float kAdcScale = 3.0518509e-05f;   // 1 / 32767

// Degrees of a phase in radians, rounded as the parameters store them.
int32_t PhaseDegrees(float radians) { return int32_t(double(radians) * kRadToDeg + 0.5); }

// The main progress bar as the bulk download's progress.
class BarProgress : public TLinkProgress {
public:
    explicit BarProgress(ProgressView& bar) : bar_(bar) {}
    // The download sets the range once and then moves the position inside it, so the main bar
    // tracks the transfer.
    void SetRange(int max) override { bar_.Reset(max); }
    void SetPosition(int pos) override { bar_.SetPosition(pos); }
private:
    ProgressView& bar_;
};

} // namespace

// ---- pure helpers -------------------------------------------------------------

float ProtonInputRange(float g1, float g2) { return float(kFullScaleNv / (double(g1) * g2 + 0.001)); }

// The mean raw amplitude is taken as a fraction of the 32767 full scale and multiplied by the
// input range. For example, amplitude 327.67 with g1·g2 = 1000 gives 0.01 × 2.5e9 / 1000.001 ≈
// 25000 nV. The +0.001 keeps the divisor nonzero when a gain factor is 0.
float ProtonNoiseNv(float meanAmplitude, float g1, float g2) {
    return float(double(meanAmplitude) * kFullScaleNv / kRawFullScale / (double(g1) * g2 + 0.001));
}

// Scales the gain so the peak lands at a quarter of 32768. Peak 512 gives 32768/2048 = 16. Peak 16
// gives 512, which is clamped to 128. Peak 10000 gives 0.82, which is clamped to 1.
float ProtonGainFromPeak(int32_t peak) {
    if (peak <= 0) return kGainMin;
    const float gain = float(32768.0 / (double(peak) * 4.0));
    return std::clamp(gain, kGainMin, kGainMax);
}

int ProtonStacksFromNoise(float noiseNv) {
    const double tenth = double(noiseNv) * 0.1;
    // NaN or infinite noise gives 16 stacks. A finite tenth above 1e9, too large to convert to
    // int, gives 256.
    if (!std::isfinite(tenth) || tenth > 1e9) return std::isfinite(tenth) ? kStacksMax : kStacksMin;
    // Clearing the low bit makes the count even: noise 1234 nV gives 123.4, then 123, then 122. A
    // negative tenth ends at 16 after clamping.
    int n = int(tenth) & ~1;
    return std::clamp(n, kStacksMin, kStacksMax);
}

// A nonnegative r shows only that receiver, if it is in range. A negative r shows every present
// receiver. Each field is written only when its value is finite, so a panel keeps its earlier text
// for a NaN value.
void ProtonShowReceiverCalibration(const TProtonContext& c, int r) {
    auto show = [&](int i) {
        const float* cal = c.records.Rx[i].Calibration;
        // Values the board sent that are not numbers are left out.
        auto text = [](const char* pattern, double v) {
            return std::isfinite(v) ? plat::formatFloat(QString::fromLatin1(pattern), v) : QString();
        };
        const double range = ProtonInputRange(cal[CalGain1], cal[CalGain2]);
        if (std::isfinite(cal[CalGain1])) c.host.SetRxGainFactor(i, text("00", cal[CalGain1]));
        if (std::isfinite(cal[CalSignalPhase])) c.host.SetRxPhaseSignal(i, text("0", cal[CalSignalPhase] * kRadToDeg));
        if (std::isfinite(range)) c.host.SetRxRange(i, text("00", range));
        // The phase calibration shown is the sum of both stored phases, in degrees.
        const double phase = (double(cal[CalPhaseB]) + cal[CalPhaseA]) * kRadToDeg;
        if (std::isfinite(phase)) c.host.SetRxPhaseCalibration(i, text("0", phase));
    };
    if (r >= 0) {
        if (r < ProtonRxCount) show(r);
        return;
    }
    for (int i = 0; i < ProtonRxCount; ++i)
        if (c.bus.ValideRx.Present(i)) show(i);
}

// ---- calibration ------------------------------------------------------------------

bool TProtonCalibration::SetReceiverGain(float gain) {
    // Acts on whichever receiver is selected on the bus; with no valid selection nothing is sent
    // and the result is false.
    const int r = c_.bus.ValideRx.Selected;
    if (r < 0 || r >= ProtonRxCount) return false;
    if (!c_.bus.SetRxGain(gain)) return false;
    // The calibration block is read back into the selected receiver's record, so later range and
    // noise calculations use the factors that match the new gain.
    return c_.bus.ReadRxCalibration(c_.records.Rx[r].Calibration);
}

// Polls every 10 ms for any byte from the board. Each second it advances the bar by one, wrapping
// back to 1 before reaching max-1, so the bar keeps moving through a wait of unknown length.
// Processing messages lets the UI update and a Stop request arrive. Unsigned tick differences stay
// correct across counter wraparound.
bool TProtonCalibration::WaitCalibrationEnd() {
    ProgressView& bar = *c_.brova.ProgressBar;
    const uint32_t start = plat::tick();
    uint32_t lastStep = start;
    while (proton_wire::BytesWaiting(c_.bus) == 0) {
        if (c_.bus.StopPending() || plat::tick() - start > kCalibrationLimitMs) return false;
        if (plat::tick() - lastStep >= kCalibrationStepMs) {
            lastStep = plat::tick();
            int pos = bar.GetPosition() + 1;
            if (pos >= bar.GetMax() - 1) pos = 1;
            bar.SetPosition(pos);
        }
        plat::processMessages();
        plat::sleepMs(kCalibrationPollMs);
    }
    // Consumes the end-of-calibration byte before the next exchange with the receiver.
    proton_wire::TakeByte(c_.bus);
    return true;
}

// Re-detects the boards, then loads each receiver's configuration from its panel. It prepares the
// generator for receiver calibration and then calibrates each present receiver in turn, reading
// its calibration back at gain 1. Afterwards receiver 0's results become the measured parameters.
void TProtonCalibration::CalibrateReceivers(bool full) {
    TBrova& b = c_.brova;
    TProtonBus& bus = c_.bus;
    ProgressView& bar = *b.ProgressBar;
    bar.SetPosition(0);
    plat::BusyCursor busy;
    detect_.Connect();
    detect_.ReadReceiverPanels();
    if (bus.ValideTx.GeneratorPresent()) {
        if (bus.EnsureSelected(AddrGenerator)) bus.BeforeRxCalibration();
        bus.ReleaseTxBoard();
    }
    for (int r = 0; r < ProtonRxCount; ++r) {
        if (!bus.ValideRx.Present(r) || !bus.EnsureSelected(r)) continue;
        bus.WriteRxConfig(c_.records.Rx[r].Config);
        bool repeated = false;
        for (;;) {
            bus.StartRxCalibration(full);
            bar.Reset(kCalibrationProgressMax);
            // A receiver that never reports the end is given up, not waited for.
            if (!WaitCalibrationEnd()) break;
            SetReceiverGain(1.0f);
            ShowReceiverCalibration(r);
            // A short calibration with a low first gain factor is repeated once as a full one.
            // Because full is the parameter itself, every later receiver is also calibrated fully.
            if (!full && c_.records.Rx[r].Calibration[CalGain1] < kShortCalibrationGainMin && !repeated) {
                repeated = true;
                full = true;
                continue;
            }
            break;
        }
        bus.ReleaseReceiver();
    }
    bar.SetPosition(bar.GetMax());

    // The parameters are taken from receiver 0's record whether or not that receiver answered.
    const float* cal = c_.records.Rx[0].Calibration;
    TParameter& p = b.Parameters();
    // KAmpl is kept at 1 or more; a NaN first gain factor also gives 1, because std::max returns
    // its first argument when the comparison is false.
    p.KAmpl = std::max(cal[CalGain1], 1.0f);
    p.PhSignal = PhaseDegrees(cal[CalSignalPhase]);
    p.PhCalib = PhaseDegrees(cal[CalPhaseB]);
    const float range = ProtonInputRange(cal[CalGain1], cal[CalGain2]);
    // A NaN or infinite range is stored as 1.
    p.RangeReel = std::isfinite(range) ? range : 1.0f;
    p.AdcScale = kAdcScale;
    ShowReceiverCalibration(-1);
    b.ShowParameters(0);
}

void TProtonCalibration::AutoSetup() {
    if (hooks_.SetupTiming) hooks_.SetupTiming();
    AutoGain();
    ApplyRangeGain();
    if (hooks_.MeasureNoise) hooks_.MeasureNoise();
    else MeasureNoise();
    c_.brova.ShowUserConfig();
    ShowReceiverCalibration(-1);
    c_.brova.ShowParameters(0);
}

// For each present receiver, the gain is set to 1 and the automatic-gain peak is read. The gain
// computed from that peak is stored in the receiver's configuration and applied, and a failed peak
// read counts as 0, giving gain 1. Noise is then measured, and receiver 0's noise and range set
// the automatic stack count and range.
void TProtonCalibration::AutoGain() {
    TProtonBus& bus = c_.bus;
    for (int r = 0; r < ProtonRxCount; ++r) {
        if (!bus.ValideRx.Present(r)) continue;
        bus.WithBoard(r, [&] {
            SetReceiverGain(1.0f);
            int32_t peak = 0;
            if (!bus.ReadAutoGainPeak(peak)) peak = 0;
            const float gain = ProtonGainFromPeak(peak);
            c_.records.Rx[r].Config.Gain = gain;
            SetReceiverGain(gain);
            ShowReceiverCalibration(r);
            return true;
        });
    }
    if (hooks_.MeasureNoise) hooks_.MeasureNoise();
    else MeasureNoise();
    TConfig& cfg = c_.brova.Config();
    const TProtonRxRecord& rx1 = c_.records.Rx[0];
    cfg.AutoStackMax = ProtonStacksFromNoise(rx1.Noise);
    // The automatic range value is never below 4000 nV.
    cfg.AutoRangeValue = std::max(ProtonInputRange(rx1.GainFactor1(), rx1.GainFactor2()), kAutoRangeMin);
}

void TProtonCalibration::ApplyRangeGain() {
    TProtonBus& bus = c_.bus;
    TParameter& p = c_.brova.Parameters();
    TProtonRxRecord& rx1 = c_.records.Rx[0];
    if (bus.EnsureSelected(AddrReceiver1)) {
        const double range = c_.brova.Config().GetRangeValue();
        double gain = kFullScaleNv / (range * rx1.GainFactor1() + 0.001);
        if (!std::isfinite(gain)) {
            p.RangeReel = 1.0f;
            gain = 1.0;
        }
        const float g = std::clamp(float(gain), kGainMin, kGainMax);
        rx1.Config.Gain = g;
        SetReceiverGain(g);
        bus.ReleaseReceiver();
    }
    // RangeReel is recomputed from receiver 0's stored gain factors even when that receiver could
    // not be selected.
    p.RangeReel = ProtonInputRange(rx1.GainFactor1(), rx1.GainFactor2());
    p.CurrentScale = 1.0f;
    ShowReceiverCalibration(0);
}

// For each present receiver, the noise record is downloaded into stack processing's Demod(0, r)
// block. In nanovolt mode the calibration is read first, so the conversion uses current gain
// factors. The mean amplitude, or its nV value, becomes the receiver's noise, and receiver 0's
// noise becomes the measured parameter.
void TProtonCalibration::Noise(bool inNanovolts) {
    TProtonBus& bus = c_.bus;
    BarProgress progress(*c_.brova.ProgressBar);
    for (int r = 0; r < ProtonRxCount; ++r) {
        if (!bus.ValideRx.Present(r)) continue;
        TProtonRxRecord& rx = c_.records.Rx[r];
        bus.WithBoard(r, [&] {
            if (inNanovolts) bus.ReadRxCalibration(rx.Calibration);
            TComplexBlock& block = processing_.Demod(0, r);
            int32_t count = 0;
            // A failed request, or a count outside 0..BlockCapacity, leaves an empty block, so the
            // mean is taken over no samples.
            if (!proton_wire::RequestNoiseRecord(bus, count) || count < 0 || count > BlockCapacity) count = 0;
            if (count > 0) {
                const ProtonExchange x = bus.CommandExchange(RxCmdNoiseRecord);
                const int re = proton_wire::DownloadFloats(bus, x, block.re, count, BlockCapacity, &progress);
                const int im = proton_wire::DownloadFloats(bus, x, block.im, count, BlockCapacity, &progress);
                // Only the samples both parts delivered are used.
                count = std::max(0, std::min({count, re, im}));
            }
            block.count = count;
            float amplitude = 0.0f, phase = 0.0f;
            ComplexMeanAmplitudePhase(block, amplitude, phase);
            float noise = inNanovolts ? ProtonNoiseNv(amplitude, rx.GainFactor1(), rx.GainFactor2()) : amplitude;
            // A NaN or infinite noise value is stored and shown as 0.
            if (!std::isfinite(noise)) noise = 0.0f;
            rx.Noise = noise;
            c_.host.SetRxNoise(r, plat::formatFloat(QStringLiteral("0.00"), noise));
            return true;
        });
    }
    c_.brova.Parameters().Noise = c_.records.Rx[0].Noise;
    c_.brova.ShowParameters(0);
}

// A receiver whose stored version is 0 gets only its version text; the other fields of its panel
// are left as they are.
void TProtonCalibration::ShowLoadedReceivers() {
    for (int r = 0; r < ProtonRxCount; ++r) {
        const TProtonRxRecord& rx = c_.records.Rx[r];
        c_.host.SetRxVersion(r, ProtonVersionText(rx.Version));
        if (rx.Version == 0) continue;
        detect_.ShowReceiverBattery(r);
        ShowReceiverCalibration(r);
        // Shapes 1..10 are list entries 0..9; any other stored shape selects none.
        const int32_t shape = rx.Config.LoopShape;
        c_.host.SetRxLoopShapeIndex(r, shape >= 1 && shape <= LoopTypeCount ? shape - 1 : -1);
        c_.host.SetRxLoopSize(r, plat::formatFloat(QStringLiteral("0"), rx.Config.LoopSize));
        c_.host.SetRxTurnNumber(r, QString::number(rx.Config.Turns));
        c_.host.SetRxNoise(r, plat::formatFloat(QStringLiteral("0.00"), rx.Noise));
        c_.host.SetRxPanelEnabled(r, true);
    }
}
