// Multi-receiver signal processing on synthetic carriers: demodulation into
// in-phase and quadrature envelopes, decimation, the noise cancellation with
// reference receivers, the transmitter channels and the chart output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/Config.h"
#include "engine/proton/ProtonProcessing.h"
#include "engine/proton/ProtonTiming.h"

namespace {

constexpr double kPi = 3.141592653589793;
const float kFt = ProtonTrueFrequency(ProtonFrequencyWord(2000.0f));   // 1999.95 Hz
constexpr int kDivider = 4;                                             // 19,200 Hz

struct Charts : ProtonChartSink {
    bool frequency = false;
    std::vector<std::vector<float>> points = std::vector<std::vector<float>>(4);
    int clears = 0;
    bool FrequencyViewShown() override { return frequency; }
    void ClearReceiverChart(int r) override { points[size_t(r)].clear(); ++clears; }
    void AppendReceiverChartPoint(int r, float y) override { points[size_t(r)].push_back(y); }
};

// Raw samples mid-scale + sum of amplitude x cos(2 pi f t + phase).
struct Tone { double amplitude, hz, phase; };
void fill(TProtonRawValue& raw, int n, std::initializer_list<Tone> tones) {
    const double ts = kDivider / 76800.0;
    for (int i = 0; i < n; ++i) {
        double v = 32768.0;
        for (const Tone& t : tones) v += t.amplitude * std::cos(2 * kPi * t.hz * i * ts + t.phase);
        raw.value[i] = uint16_t(std::lround(v));
    }
    raw.count = n;
}

std::unique_ptr<TProtonStackRecords> records() {
    auto r = std::make_unique<TProtonStackRecords>();
    for (auto& rx : r->Rx) rx.Config.SampleRateDivider = kDivider;
    return r;
}

double modulus(const TComplexBlock& b, int i) { return std::hypot(double(b.re[i]), double(b.im[i])); }

// Largest envelope difference over the middle of two records.
double middleDifference(const TComplexBlock& a, const TComplexBlock& b) {
    double worst = 0;
    for (int i = a.count / 4; i < 3 * a.count / 4; ++i)
        worst = std::max(worst, std::hypot(double(a.re[i] - b.re[i]), double(a.im[i] - b.im[i])));
    return worst;
}

constexpr bool kOnlyRx1[4] = {true, false, false, false};
constexpr bool kRx1And2[4] = {true, true, false, false};

TEST(ProtonProcessing, DecimationWidthAndSampleStep) {
    EXPECT_FLOAT_EQ(ProtonDecimationWidth(8, 2000.0f, 1.0f / 19200.0f), 38.4f);
    // A stored frequency far above the sample rate gives one-sample boxes.
    EXPECT_FLOAT_EQ(ProtonDecimationWidth(8, 3.4e38f, 1.0f / 19200.0f), 1.0f);
    EXPECT_FLOAT_EQ(ProtonDecimationWidth(8, 76800.0f, 1.0f / 19200.0f), 1.0f);
    EXPECT_FLOAT_EQ(ProtonSampleStep(4), 1.0f / 19200.0f);
    EXPECT_FLOAT_EQ(ProtonSampleStep(0), 1.0f / 76800.0f);
    EXPECT_FLOAT_EQ(ProtonSampleStep(99), 8.0f / 76800.0f);
}

TEST(ProtonProcessing, CarrierBecomesAFlatInPhaseEnvelope) {
    auto rec = records();
    const int n = 9600;
    fill(rec->RawRx[1][0], n, {{1000.0, kFt, 0.0}});
    TProtonProcessor p;
    Charts charts;
    ASSERT_TRUE(p.ProcessSignal(1, kOnlyRx1, kFt, 1.0f, 0.0f, *rec, 0, 8, charts));
    const TComplexBlock& d = p.Demod(1, 0);
    EXPECT_EQ(d.count, int(n / ProtonDecimationWidth(8, kFt, ProtonSampleStep(kDivider))));
    const double middle = modulus(d, d.count / 2);
    EXPECT_GT(middle, 300.0);
    for (int i = d.count / 4; i < 3 * d.count / 4; ++i) {
        EXPECT_NEAR(modulus(d, i), middle, middle * 0.02) << i;
        EXPECT_LT(std::fabs(d.im[i]), 0.05 * std::fabs(d.re[i])) << i;
    }
    // Time view: the first record's envelope is drawn for receiver 1 only.
    EXPECT_EQ(charts.clears, 4);
    EXPECT_EQ(int(charts.points[0].size()), d.count);
    EXPECT_TRUE(charts.points[1].empty());

    // A quarter period of phase turns it into the quadrature part.
    TProtonProcessor q;
    ASSERT_TRUE(q.ProcessSignal(1, kOnlyRx1, kFt, 1.0f, 0.25f, *rec, 0, 8, charts));
    const TComplexBlock& dq = q.Demod(1, 0);
    const int i = dq.count / 2;
    EXPECT_LT(std::fabs(dq.re[i]), 0.05 * std::fabs(dq.im[i]));
    EXPECT_NEAR(modulus(dq, i), middle, middle * 0.02);
}

TEST(ProtonProcessing, FrequencyFarAboveTheSampleRateGivesNoMorePointsThanSamples) {
    auto rec = records();
    fill(rec->RawRx[1][0], 32, {{1000.0, kFt, 0.0}});
    TProtonProcessor p;
    Charts charts;
    p.ProcessSignal(1, kOnlyRx1, 3.4e38f, 1.0f, 0.0f, *rec, 0, 8, charts);
    EXPECT_GT(p.Demod(1, 0).count, 0);
    EXPECT_LE(p.Demod(1, 0).count, 32);
}

TEST(ProtonProcessing, EmptyFirstReceiverIsNothingToDo) {
    auto rec = records();
    fill(rec->RawRx[1][1], 100, {{1000.0, kFt, 0.0}});
    TProtonProcessor p;
    Charts charts;
    EXPECT_TRUE(p.ProcessSignal(1, kRx1And2, kFt, 1.0f, 0.0f, *rec, FlagNoiseRefRx2, 8, charts));
    EXPECT_EQ(p.Demod(1, 1).count, 0);
    EXPECT_EQ(charts.clears, 0);
}

TEST(ProtonProcessing, ReferenceReceiverCancelsCorrelatedNoise) {
    const int n = 9600;
    const Tone noise{400.0, kFt + 40.0, 0.3};
    const Tone noiseRef{800.0, kFt + 40.0, 0.3};   // the reference sees it twice as strong
    const Tone signal{300.0, kFt, 0.0};

    auto clean = records();
    fill(clean->RawRx[1][0], n, {signal});
    TProtonProcessor plain;
    Charts charts;
    plain.ProcessSignal(1, kOnlyRx1, kFt, 1.0f, 0.0f, *clean, 0, 8, charts);

    auto noisy = records();
    fill(noisy->RawRx[0][0], n, {noise});
    fill(noisy->RawRx[0][1], n, {noiseRef});
    fill(noisy->RawRx[1][0], n, {signal, noise});
    fill(noisy->RawRx[1][1], n, {noiseRef});

    TProtonProcessor without;
    without.ProcessSignal(0, kRx1And2, kFt, 1.0f, 0.0f, *noisy, 0, 8, charts);
    without.ProcessSignal(1, kRx1And2, kFt, 1.0f, 0.0f, *noisy, 0, 8, charts);
    TProtonProcessor with;
    with.ProcessSignal(0, kRx1And2, kFt, 1.0f, 0.0f, *noisy, FlagNoiseRefRx2, 8, charts);
    with.ProcessSignal(1, kRx1And2, kFt, 1.0f, 0.0f, *noisy, FlagNoiseRefRx2, 8, charts);

    const double reference = modulus(plain.Demod(1, 0), plain.Demod(1, 0).count / 2);
    const double before = middleDifference(without.Demod(1, 0), plain.Demod(1, 0));
    const double after = middleDifference(with.Demod(1, 0), plain.Demod(1, 0));
    EXPECT_GT(before, 0.2 * reference);
    EXPECT_LT(after, 0.2 * before);
    // The noise window itself is not cleaned.
    EXPECT_EQ(middleDifference(with.Demod(0, 0), without.Demod(0, 0)), 0.0);
    // Receiver 2's own record is the plain demodulated one.
    EXPECT_EQ(middleDifference(with.Demod(1, 1), without.Demod(1, 1)), 0.0);
}

// Noise that reaches receiver 1 through a known path from the reference
// (half the amplitude, three samples later) is removed from the records
// whatever the lengths of the noise window and of the record: the transfer
// estimated on the noise window's bins is applied at the same frequencies of
// the record's transform, not at the same bin numbers.
TEST(ProtonProcessing, CancellationHoldsForUnequalNoiseWindowAndRecord) {
    struct Case { int noiseSamples, recordSamples; };
    const Case cases[] = {{4608, 4608}, {1920, 4608}, {4608, 9600}, {9600, 1920}};
    const double ts = kDivider / 76800.0;
    const int delay = 3;
    // Common noise: tones off the bins of every transform, spread over the band.
    const double offsets[] = {-131.3, -87.7, -41.9, 23.3, 58.1, 97.9, 139.7};
    std::vector<Tone> reference, atRx1;
    for (size_t k = 0; k < std::size(offsets); ++k) {
        const double hz = kFt + offsets[k], phase = 0.7 * double(k);
        reference.push_back({600.0, hz, phase});
        atRx1.push_back({300.0, hz, phase - 2 * kPi * hz * delay * ts});
    }
    const Tone signal{300.0, kFt, 0.0};
    auto fillTones = [](TProtonRawValue& raw, int n, const std::vector<Tone>& tones, const Tone* extra) {
        const double step = kDivider / 76800.0;
        for (int i = 0; i < n; ++i) {
            double v = 32768.0;
            for (const Tone& t : tones) v += t.amplitude * std::cos(2 * kPi * t.hz * i * step + t.phase);
            if (extra) v += extra->amplitude * std::cos(2 * kPi * extra->hz * i * step + extra->phase);
            raw.value[i] = uint16_t(std::lround(v));
        }
        raw.count = n;
    };
    // Root mean square of the difference over the middle half.
    auto rmsDifference = [](const TComplexBlock& a, const TComplexBlock& b) {
        double sum = 0;
        int count = 0;
        for (int i = a.count / 4; i < 3 * a.count / 4; ++i, ++count)
            sum += std::pow(double(a.re[i] - b.re[i]), 2) + std::pow(double(a.im[i] - b.im[i]), 2);
        return std::sqrt(sum / std::max(count, 1));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.noiseSamples) + " noise / " + std::to_string(c.recordSamples) + " record");
        auto clean = records();
        fill(clean->RawRx[1][0], c.recordSamples, {signal});
        auto noisy = records();
        fillTones(noisy->RawRx[0][0], c.noiseSamples, atRx1, nullptr);
        fillTones(noisy->RawRx[0][1], c.noiseSamples, reference, nullptr);
        fillTones(noisy->RawRx[1][0], c.recordSamples, atRx1, &signal);
        fillTones(noisy->RawRx[1][1], c.recordSamples, reference, nullptr);

        Charts charts;
        TProtonProcessor plain, without, with;
        plain.ProcessSignal(1, kOnlyRx1, kFt, 1.0f, 0.0f, *clean, 0, 8, charts);
        for (int s = 0; s < 2; ++s) {
            without.ProcessSignal(s, kRx1And2, kFt, 1.0f, 0.0f, *noisy, 0, 8, charts);
            with.ProcessSignal(s, kRx1And2, kFt, 1.0f, 0.0f, *noisy, FlagNoiseRefRx2, 8, charts);
        }
        const double before = rmsDifference(without.Demod(1, 0), plain.Demod(1, 0));
        const double after = rmsDifference(with.Demod(1, 0), plain.Demod(1, 0));
        ASSERT_GT(before, 0.0);
        const double removedDb = 20.0 * std::log10(before / std::max(after, 1e-12));
        EXPECT_GT(removedDb, 25.0);
    }
}

TEST(ProtonProcessing, SilentReferenceBinsGetNoTransfer) {
    const int n = 4800;
    auto rec = records();
    fill(rec->RawRx[0][0], n, {{400.0, kFt + 20.0, 0.0}});
    fill(rec->RawRx[0][1], n, {});   // mid-scale: a spectrum of zeros
    TProtonProcessor p;
    Charts charts;
    p.ProcessSignal(0, kRx1And2, kFt, 1.0f, 0.0f, *rec, FlagNoiseRefRx2, 8, charts);
    ASSERT_FALSE(p.Transfer(1).empty());
    for (const TSpectrumBin& b : p.Transfer(1)) {
        EXPECT_EQ(b.re, 0.0f);
        EXPECT_EQ(b.im, 0.0f);
    }
}

TEST(ProtonProcessing, FrequencyViewDrawsTheBandAroundTheCarrier) {
    const int n = 5000;   // an 8192-point transform
    auto rec = records();
    fill(rec->RawRx[1][0], n, {{1000.0, kFt, 0.0}});
    TProtonProcessor p;
    Charts charts;
    charts.frequency = true;
    p.ProcessSignal(1, kOnlyRx1, kFt, 1.0f, 0.0f, *rec, 0, 8, charts);
    const int w = int(8192 * ProtonSampleStep(kDivider) * 150.0);
    ASSERT_EQ(int(charts.points[0].size()), 4 * w);
    // The carrier bin stands out in the middle of the band.
    const auto& pts = charts.points[0];
    const auto peak = std::max_element(pts.begin(), pts.end()) - pts.begin();
    EXPECT_NEAR(double(peak), 2.0 * w, 1.0);
}

TEST(ProtonProcessing, TransmitterChannelAndEnvelopePlot) {
    const int n = 3840;
    auto rec = records();
    fill(rec->RawTx[0], n, {{2000.0, kFt, 0.0}});
    TProtonProcessor p;
    p.DemodulateTxPulse(0, kFt, -0.5f, 1.0f, *rec, 8);
    const TComplexBlock& d = p.DemodTx(0);
    ASSERT_GT(d.count, 0);
    // A whole period of phase changes nothing; the negative scale turns the
    // in-phase part negative.
    EXPECT_LT(d.re[d.count / 2], 0.0f);
    EXPECT_EQ(p.DemodTx(1).count, 0);
    p.DemodulateTxPulse(1, kFt, 1.0f, 0.0f, *rec, 8);   // no samples: left empty
    EXPECT_EQ(p.DemodTx(1).count, 0);

    fill(rec->RawRx[1][0], n, {{500.0, kFt, 0.0}});
    fill(rec->RawRx[1][2], n, {{1000.0, kFt, 0.0}});
    const bool firstAndThird[4] = {true, false, true, false};
    const bool third[4] = {false, false, true, false};
    Charts charts;
    TProtonProcessor q;
    q.ProcessSignal(1, firstAndThird, kFt, 1.0f, 0.0f, *rec, 0, 8, charts);
    q.PlotFidEnvelopes(third, charts);
    const TComplexBlock& r3 = q.Demod(1, 2);
    ASSERT_GT(r3.count, 0);
    EXPECT_TRUE(charts.points[0].empty());
    ASSERT_EQ(int(charts.points[2].size()), r3.count);
    const int i = r3.count / 2;
    EXPECT_FLOAT_EQ(charts.points[2][size_t(i)], float(double(r3.re[i]) * r3.re[i] + double(r3.im[i]) * r3.im[i]));
}

} // namespace

// The receivers' work shared out over several threads gives the serial
// results bit for bit: records, transfer estimates, chart points and a
// transmitter channel, for a stack of a noise window (half as long as the
// records) and three records with three references, in either view, and with
// receiver 3 absent.
TEST(ProtonProcessing, ParallelReceiversGiveTheSerialResultsBitForBit) {
    const int n = 20000;
    auto rec = records();
    for (int s = 0; s < ProtonSignalCount; ++s)
        for (int r = 0; r < ProtonRxCount; ++r)
            fill(rec->RawRx[s][r], (s == 0 ? n / 2 : n) - 37 * r,
                 {{300.0 * (s > 0 && r == 0), kFt, 0.2},
                  {200.0 + 50.0 * r, kFt + 30.0, 0.1 * r},
                  {90.0, kFt - 55.0 + s, 0.4 + r}});
    fill(rec->RawTx[0], n, {{2000.0, kFt, 0.0}, {50.0, kFt + 70.0, 1.0}});
    const uint32_t refs = FlagNoiseRefRx2 | FlagNoiseRefRx3 | FlagNoiseRefRx4;
    const bool all[4] = {true, true, true, true};
    const bool noThird[4] = {true, true, false, true};
    struct Case { const bool (*present)[4]; bool frequency; } cases[] = {{&all, false}, {&all, true}, {&noThird, false}};
    for (const Case& c : cases) {
        const bool(&present)[4] = *c.present;
        auto run = [&](int threads, TProtonProcessor& p, Charts& charts) {
            p.SetThreadCount(threads);
            charts.frequency = c.frequency;
            for (int s = 0; s < ProtonSignalCount; ++s)
                ASSERT_TRUE(p.ProcessSignal(s, present, kFt, 1.5f, 0.1f, *rec, refs, 8, charts));
            p.DemodulateTxPulse(0, kFt, -0.5f, 1.0f, *rec, 8);
        };
        TProtonProcessor serial, parallel;
        Charts serialCharts, parallelCharts;
        run(1, serial, serialCharts);
        run(4, parallel, parallelCharts);
        EXPECT_EQ(parallel.ThreadCount(), 4);
        for (int s = 0; s < ProtonSignalCount; ++s)
            for (int r = 0; r < ProtonRxCount; ++r) {
                const TComplexBlock& a = serial.Demod(s, r);
                const TComplexBlock& b = parallel.Demod(s, r);
                ASSERT_EQ(a.count, b.count) << s << r;
                EXPECT_EQ(0, std::memcmp(a.re, b.re, sizeof a.re)) << s << r;
                EXPECT_EQ(0, std::memcmp(a.im, b.im, sizeof a.im)) << s << r;
            }
        ASSERT_GT(serial.DemodTx(0).count, 0);
        ASSERT_EQ(serial.DemodTx(0).count, parallel.DemodTx(0).count);
        EXPECT_EQ(0, std::memcmp(serial.DemodTx(0).re, parallel.DemodTx(0).re, sizeof serial.DemodTx(0).re));
        EXPECT_EQ(0, std::memcmp(serial.DemodTx(0).im, parallel.DemodTx(0).im, sizeof serial.DemodTx(0).im));
        for (int r = 0; r < ProtonRxCount; ++r) {
            ASSERT_EQ(serial.Transfer(r).size(), parallel.Transfer(r).size());
            // memcmp must not see the null data of an empty transfer.
            if (serial.Transfer(r).empty()) continue;
            EXPECT_EQ(0, std::memcmp(serial.Transfer(r).data(), parallel.Transfer(r).data(),
                                     sizeof(TSpectrumBin) * serial.Transfer(r).size()));
        }
        EXPECT_GT(serialCharts.points[0].size(), 0u);
        EXPECT_EQ(serialCharts.points, parallelCharts.points);
        EXPECT_EQ(serialCharts.clears, parallelCharts.clears);
    }
}
