/*
 * Turns the Larmor frequency and the acquisition settings into the boards' timing words.
 * ComputeProtonTiming quantises the frequency to a frequency word and the true frequency it
 * produces, then cuts over-long record times in cfg. It next fills the eleven SequenceWords,
 * counted in carrier periods, and the eighteen Segments, counted in 76,800 Hz samples and padded
 * with ProtonPadSamples to carrier-period boundaries, and finally bounds the sample-rate divider.
 * The helpers saturate every conversion, so extreme settings give clamped words instead of
 * overflowing.
 */
#include "engine/proton/ProtonTiming.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/Services.h"

namespace {

// 2^28 / 39,321,600: frequency word per Hz.
constexpr double kWordPerHz = 6.826666666666667;
// 39,321,600 x 2^-28: Hz per frequency-word step.
constexpr double kHzPerWord = 39321600.0 / 268435456.0;
// Fixed segments, samples of 76,800 Hz.
constexpr int32_t kSegment5Ms = 384;
constexpr int32_t kSegment20Ms = 1536;
// Demodulated points a record may hold.
constexpr double kRecordPoints = 76800.0;

// Truncation toward zero, saturated so that a wild setting cannot overflow.
int64_t Trunc64(double x) {
    // NaN is the only value unequal to itself; it truncates to 0.
    if (!(x == x)) return 0;
    // The limit lies inside the int64 range, so the cast below is always defined.
    constexpr double lim = 4.0e18;
    if (x > lim) return int64_t(lim);
    if (x < -lim) return -int64_t(lim);
    return int64_t(x);
}

// For non-negative x this rounds to nearest with halves up, e.g. 2.5 gives 3.
int64_t Rnd(double x) { return Trunc64(x + 0.5); }

int32_t Sat32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// Fractional part keeping the sign of x, e.g. 2.75 gives 0.75.
double Frac(double x) { return x - std::trunc(x); }

// Samples of a segment that lasts ms, padded to the next period boundary.
int64_t PaddedSegment(double ms, float fT) {
    const int64_t n = ProtonMsToSamples(ms);
    return n + ProtonPadSamples(n, fT);
}

} // namespace

TProtonTimingOptions ProtonTimingOptionsFromArgs(const QStringList& args) {
    TProtonTimingOptions o;
    for (const QString& a : args) {
        const QString w = a.toLower();
        if (w == QLatin1String("pulsex10")) o.PulseX10 = true;
        if (w == QLatin1String("phase-cycling")) o.PhaseCycling = true;
    }
    return o;
}

int32_t ProtonFrequencyWord(float hz) {
    // The product is held as a float before the rounding.
    const float product = float(double(hz) * kWordPerHz);
    // E.g. 2000 Hz gives 13653.33, so word 13653, which ProtonTrueFrequency turns into
    // 1999.951171875 Hz.
    return Sat32(Trunc64(double(product) + 0.5));
}

float ProtonTrueFrequency(int32_t word) { return float(double(word) * kHzPerWord); }

// 76.8 samples per ms, e.g. 10 ms gives 768.
int32_t ProtonMsToSamples(double ms) { return Sat32(Rnd(ms * 76.8)); }

int32_t ProtonPadSamples(int64_t n, float fT) {
    const double periodSamples = ProtonSampleClockHz / double(fT);
    // The fraction of a period already covered at sample n is completed with samples; e.g. fT 2000
    // Hz gives 38.4 samples per period: n = 100 is 2.604 periods, so (1 - 0.604) x 38.4 = 15.2,
    // giving 15, while n = 384 is exactly 10 periods and gets a whole period, 38.
    return Sat32(Rnd((1.0 - Frac(double(n) / ProtonSampleClockHz * double(fT))) * periodSamples));
}

int ProtonSequenceMs(const int32_t (&segments)[ProtonSegmentCount]) {
    int64_t samples = 0;
    for (int i = 0; i < TProtonRxConfig::PhaseSignSegment; ++i) samples += std::max<int32_t>(segments[i], 0);
    // Integer ceiling of samples x 1000 / 76,800, e.g. 77 samples give 2 ms.
    const int64_t ms = (samples * 1000 + int64_t(ProtonSampleClockHz) - 1) / int64_t(ProtonSampleClockHz);
    return int(std::min<int64_t>(ms, ProtonSequenceMsMax));
}

TProtonTiming ComputeProtonTiming(TConfig& cfg, int dividerSetting, int stackCorrect, int previousPhaseSign,
                                  const TProtonTimingOptions& options) {
    // The sequence words and SampleInterval use this configured f, while the segment padding uses
    // the quantised fT.
    const float f = cfg.LarmorFreq;
    // Below 1 Hz the frequency word is 0 and no period exists to pad to.
    if (!std::isfinite(f) || f < 1.0f) throw plat::Exception("Bad Larmor frequency");

    TProtonTiming t;
    t.Decimation = ProtonDecimation;
    t.FrequencyWord = ProtonFrequencyWord(f);
    t.TxTrueFrequency = ProtonTrueFrequency(t.FrequencyWord);
    const float fT = t.TxTrueFrequency;

    const double T = 1000.0 / double(f);   // carrier period, ms
    // E.g. f 2000 Hz: T 0.5 ms, so 0.5 x 0.5 x 8 gives 2 ms between points.
    t.SampleInterval = float(T * 0.5 * t.Decimation);

    // Records longer than the demodulated record can hold are cut.
    for (int32_t* value : {&cfg.SignalRecTime, &cfg.SignalRecTime2, &cfg.SignalRecTime3, &cfg.NoiseRecTime}) {
        // With SampleInterval 2 ms, any record time above 153,596 ms becomes SampleInterval x
        // kRecordPoints, 153,600 ms.
        if (double(*value) / double(t.SampleInterval) + 2.0 > kRecordPoints)
            *value = Sat32(Trunc64(double(t.SampleInterval) * kRecordPoints));
    }

    const bool twoPulses = cfg.NbPulse != 0;
    // Whole periods of the duration times 2, then integer division by Decimation; e.g. T 0.5 ms
    // and 100 ms give 200 periods, so 50 points.
    auto points = [&](double ms) { return Sat32(Rnd(ms / T) * 2 / t.Decimation); };
    auto periods4 = [&](double ms) { return Sat32(Rnd(ms / T) * 4); };
    // Twenty ms in whole periods of f, times 4; at 2000 Hz, 40 periods give 160.
    const int32_t twentyMs = Sat32(Rnd(double(0.02f) * double(f)) * 4);
    auto pulseMs = [&](int32_t ms, bool& x10) {
        // The flag is only ever set here; TProtonTiming starts it false.
        if (options.PulseX10 && ms >= 101) {
            x10 = true;
            return 100.0;
        }
        return double(ms);
    };

    int32_t* w = cfg.SequenceWords;
    w[0] = points(cfg.NoiseRecTime);
    w[1] = twentyMs;
    w[2] = points(pulseMs(cfg.PulseDuration, t.Pulse1X10));
    w[3] = periods4(cfg.DeadTime);
    w[4] = points(cfg.SignalRecTime);
    if (twoPulses) {
        w[5] = Sat32(int64_t(periods4(cfg.DelayTime)) + twentyMs);
        w[6] = points(pulseMs(cfg.PulseDuration2, t.Pulse2X10));
        w[7] = periods4(cfg.DeadTime);
        w[8] = points(cfg.SignalRecTime2);
        w[9] = periods4(cfg.DelayTime3);
        w[10] = points(cfg.SignalRecTime3);
    } else {
        // With one pulse, words 5 to 10 are zeroed.
        for (int i = 5; i <= 10; ++i) w[i] = 0;
    }

    // Segment words of the receivers' blocks.
    int32_t* s = t.Segments;
    const double periodSamples = ProtonSampleClockHz / double(fT);
    s[0] = Sat32(PaddedSegment(cfg.NoiseRecTime, fT));
    // A fixed 5 ms plus the padding to a period boundary; at fT 2000 Hz, 5 ms is exactly 10
    // periods, so a whole period (38) is added, giving 422.
    s[1] = Sat32(kSegment5Ms + Rnd((1.0 - Frac(double(fT) * 0.005)) * periodSamples));
    s[2] = 1;
    s[3] = kSegment20Ms;
    // Pads the total of segments 0 to 3 to the next period boundary.
    s[4] = ProtonPadSamples(int64_t(s[0]) + s[1] + s[2] + s[3], fT);
    s[5] = Sat32(PaddedSegment(cfg.PulseDuration, fT));
    {
        const int64_t n = ProtonMsToSamples(cfg.DeadTime);
        // The pad is taken over the pulse and the dead time together, so segment 6 ends on a
        // boundary.
        s[6] = Sat32(n + ProtonPadSamples(n + s[5], fT));
    }
    s[7] = Sat32(PaddedSegment(cfg.SignalRecTime, fT));
    // Kept as given with one pulse; overwritten below with two.
    s[17] = previousPhaseSign;
    if (twoPulses) {
        s[8] = 0;
        s[9] = 0;
        s[10] = Sat32(int64_t(ProtonMsToSamples(cfg.DelayTime)) + kSegment20Ms);
        s[12] = Sat32(PaddedSegment(cfg.PulseDuration2, fT));
        {
            const int64_t n = ProtonMsToSamples(cfg.DeadTime);
            s[13] = Sat32(n + ProtonPadSamples(n + s[12], fT));
        }
        s[14] = Sat32(PaddedSegment(cfg.SignalRecTime2, fT));
        s[15] = Sat32(PaddedSegment(cfg.DelayTime3, fT));
        {
            const int64_t n = ProtonMsToSamples(cfg.SignalRecTime3);
            s[16] = n != 0 ? Sat32(n + ProtonPadSamples(n, fT)) : 0;
        }

        // Second-pulse phase.
        float q = float(double(cfg.PhaseSecondPulse) * 0.01);
        s[17] = 1;
        if (options.PhaseCycling) {
            cfg.PhaseSecondPulse = 50;
            if (stackCorrect % 2 == 0) {
                q = 0.5f;
                s[17] = 1;
            } else {
                q = 1.0f;
                s[17] = -1;
            }
        }
        t.SecondPulsePhase = q;
        int64_t sum = 0;
        for (int i = 0; i <= 10; ++i) sum += s[i];
        const double S = double(sum) / ProtonSampleClockHz;
        // Samples from the end of segments 0 to 10 to q past the next whole period; e.g. fT 2000
        // Hz, sum 3840 samples (S 0.05 s, 100 periods) and q 0.5 give (101.5 / 2000 - 0.05) x
        // 76,800 = 57.6, so d = 58.
        int64_t d = Trunc64(((std::floor(double(fT) * S) + double(q) + 1.0) / double(fT) - S) * ProtonSampleClockHz + 0.5);
        const int64_t p = Rnd(periodSamples);
        // Whole periods are taken off until d is at most p (58 becomes 20 with p = 38); the p > 0
        // test keeps the loop finite.
        if (p > 0)
            while (p < d) d -= p;
        s[11] = Sat32(d);
    } else {
        for (int i = 8; i <= 16; ++i) s[i] = 0;
        t.SecondPulsePhase = float(double(cfg.PhaseSecondPulse) * 0.01);
    }

    // Sample-rate divider: within the spin edit's range, and no slower than
    // four samples per carrier period.
    int v = dividerSetting;
    if (v < ProtonDividerMin) v = ProtonDividerMin;
    if (v > ProtonDividerMax) v = ProtonDividerMax;
    const double fastest = ProtonSampleClockHz / (double(f) * 4.0);
    // E.g. f 5000 Hz: 76,800 / 20,000 = 3.84, so the divider is cut to 3; at 2000 Hz the limit 9.6
    // leaves 8 as it is.
    if (double(v) > fastest) v = int(Trunc64(fastest));
    // Frequencies above 19,200 Hz give a limit below 1, so the divider is raised back to 1.
    if (v < ProtonDividerMin) v = ProtonDividerMin;
    t.SampleRateDivider = v;
    cfg.ProtonSampleRateDivider = int16_t(v);
    return t;
}
