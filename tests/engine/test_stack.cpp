// Stack processing: filtering, the fit of a synthetic free-induction decay,
// the result display and the ".raw" file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include "engine/Filter.h"
#include "engine/StackProcessing.h"
#include "platform/ByteImage.h"
#include "platform/Format.h"
#include "support/FakeServices.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// A record of the basic model at 2000 Hz: one sample every 2 ms.
std::unique_ptr<TSignal> NewRecord(int noise, int current, int signal1, int signal2 = 0, int signal3 = 0) {
    // The six values are the counts of noise, current 1, signal 1, current 2, signal 2 and signal
    // 3, with current 2 taking the same count as current 1. RawFileSizeAndContent shows that the
    // block counts follow these words after TakeConfig.
    auto s = std::make_unique<TSignal>();
    TConfig c = s->Config();
    int words[6] = {noise, current, signal1, current, signal2, signal3};
    // SequenceWordOfBlock gives the index of the sequence word that holds block k's count.
    for (int k = 0; k < 6; ++k) c.SequenceWords[SequenceWordOfBlock[k]] = words[k];
    TParameter p;
    p.SampleInterval = 2.0f;
    s->TakeConfig(c, p);
    return s;
}

// amp e^(-t/T2) e^(j(2 pi f t + phase)), t in s.
void FillDecay(TComplexBlock& b, double dts, double amp, double t2Seconds, double f, double phaseRad) {
    // dts is the sample spacing in seconds, for example 0.002 for the 2 ms of NewRecord, so sample
    // 10 lies at t = 0.02 s.
    for (int i = 0; i < b.count; ++i) {
        double t = i * dts;
        double e = amp * std::exp(-t / t2Seconds);
        b.re[i] = static_cast<float>(e * std::cos(2 * Pi * f * t + phaseRad));
        b.im[i] = static_cast<float>(e * std::sin(2 * Pi * f * t + phaseRad));
    }
}

// Test graph that records how many points each subset received, keeps the manual Y range it is
// given and counts redraws. It can be set to throw from Redraw.
struct RecordingGraph : GraphSink {
    std::map<int, int> pointsPerSubset;
    double maxY = 100.0, minY = 0.0;
    int redraws = 0;
    bool failRedraw = false;
    // Stores the last point index plus one, which equals the point count when the points of a
    // subset arrive in order.
    void SetYData(int subset, int point, double) override { pointsPerSubset[subset] = point + 1; }
    double ManualMaxY() override { return maxY; }
    void SetManualMaxY(double v) override { maxY = v; }
    double ManualMinY() override { return minY; }
    void SetManualMinY(double v) override { minY = v; }
    void Redraw() override {
        ++redraws;
        if (failRedraw) throw std::runtime_error("redraw failed");
    }
};

// Keeps every SetWindowEnabled call in order and the last text set for each label.
struct RecordingSink : ResultSink {
    RecordingGraph main, system;
    std::vector<bool> enabled;
    std::map<ResultLabel, QString> labels;
    void SetWindowEnabled(bool e) override { enabled.push_back(e); }
    GraphSink& MainGraph() override { return main; }
    GraphSink& SystemGraph() override { return system; }
    void SetLabel(ResultLabel l, const QString& t) override { labels[l] = t; }
};

class StackTest : public ::testing::Test {
protected:
    // A fixed '.' separator keeps expected labels such as "12.35" independent of the locale.
    void SetUp() override { plat::setDecimalSeparator(QLatin1Char('.')); }
    testing_support::FakeServices services;
};

} // namespace

// -------------------------------------------------------------- filtering

TEST_F(StackTest, FilterTypeZeroLeavesEverythingUnchanged) {
    auto s = NewRecord(100, 100, 100);
    FillDecay(s->Blocks[2], 0.002, 10, 0.1, 3, 0);
    // Type 0 must leave the samples bit-identical.
    s->FilterType = 0;
    float before = s->Blocks[2].re[5];
    s->FilterBlocks();
    EXPECT_EQ(s->Blocks[2].re[5], before);
}

TEST_F(StackTest, FilterTypeOneSmoothsTwiceTheConfiguredSamples) {
    auto s = NewRecord(200, 200, 200, 200);
    // Each block gets a different phase k, so the test would see a current block that had been
    // filtered.
    for (int k = 0; k < 6; ++k) FillDecay(s->Blocks[k], 0.002, 10, 0.1, 40, k);
    // The block's own count is larger than the configured sample count.
    s->Blocks[2].count = 300;
    FillDecay(s->Blocks[2], 0.002, 10, 0.1, 40, 0);
    auto ref = std::make_unique<TComplexBlock>();
    // A byte copy taken before filtering, which serves as the expected result once it is smoothed
    // below.
    std::memcpy(ref.get(), &s->Blocks[2], sizeof(TComplexBlock));
    auto current = std::make_unique<TComplexBlock>();
    std::memcpy(current.get(), &s->Blocks[1], sizeof(TComplexBlock));
    s->FilterType = 1;
    s->FilterBlocks();
    for (int pass = 0; pass < 2; ++pass) {
        // The expected result is two passes of SmoothExponentialInPlace over the re and im parts,
        // with 2.0 being the record's 2 ms interval.
        SmoothExponentialInPlace(10.0f, 2.0f, ref->re, 200, 1);
        SmoothExponentialInPlace(10.0f, 2.0f, ref->im, 200, 1);
    }
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(s->Blocks[2].re[i], ref->re[i]) << i;
        ASSERT_EQ(s->Blocks[2].im[i], ref->im[i]) << i;
    }
    // Current 1 has 200 samples from NewRecord, all of which must be unchanged.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(s->Blocks[1].re[i], current->re[i]);   // currents untouched
}

TEST_F(StackTest, NotchTypesAreTheSameAndRemoveTheHum) {
    auto a = NewRecord(0, 0, 1000);
    auto b = NewRecord(0, 0, 1000);
    auto clean = NewRecord(0, 0, 1000);
    // The clean decay with amplitude 100, T2 0.2 s, offset 3 Hz and phase 0.4 rad.
    FillDecay(clean->Blocks[2], 0.002, 100, 0.2, 3, 0.4);
    for (TSignal* s : {a.get(), b.get()}) {
        std::memcpy(&s->Blocks[2], &clean->Blocks[2], sizeof(TComplexBlock));
        // Hum of the 50 Hz harmonic at 2000 Hz, 0.3 Hz off, four times the signal.
        for (int i = 0; i < 1000; ++i) {
            // The hum turns at 0.3 Hz with a starting phase of 2 rad, at an amplitude of 400
            // against the signal's 100.
            double a2 = 2 * Pi * 0.3 * i * 0.002 + 2.0;
            s->Blocks[2].re[i] += static_cast<float>(400 * std::cos(a2));
            s->Blocks[2].im[i] += static_cast<float>(400 * std::sin(a2));
        }
    }
    a->FilterType = 2;
    b->FilterType = 3;
    // The clean record is filtered with type 1, so the residual measures only what types 2 and 3
    // do beyond that smoothing, which is the hum left over.
    clean->FilterType = 1;
    a->FilterBlocks();
    b->FilterBlocks();
    clean->FilterBlocks();
    double hum = 0.0;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(a->Blocks[2].re[i], b->Blocks[2].re[i]);
        double dr = a->Blocks[2].re[i] - clean->Blocks[2].re[i];
        double di = a->Blocks[2].im[i] - clean->Blocks[2].im[i];
        hum += dr * dr + di * di;
    }
    // The RMS of the complex residual over the 1000 samples must be under 1 % of the hum
    // amplitude.
    EXPECT_LT(std::sqrt(hum / 1000), 4.0);   // of a 400 nV hum
}

TEST_F(StackTest, HugeSequenceWordsAreBounded) {
    auto s = NewRecord(10, 10, 10);
    // A count far past any block's capacity, which FilterBlocks has to limit to the block.
    s->SequenceWords[4] = 1 << 30;
    s->FilterType = 1;
    s->FilterBlocks();   // must neither crash nor run past the block
    SUCCEED();
}

// -------------------------------------------------------------------- fit

TEST_F(StackTest, FitRecoversAFreeInductionDecay) {
    // Counts of 1000 noise samples, 500 current samples and 1000 samples for each of signals 1 and
    // 2.
    auto s = NewRecord(1000, 500, 1000, 1000);
    const double dts = 0.002;
    // With Larmor 2000 Hz, an offset of 3 Hz gives the expected Frequency of 1997, and 40 degrees
    // gives Phase 40.
    FillDecay(s->Blocks[2], dts, 120.0, 0.150, 3.0, 40.0 * Pi / 180);
    FillDecay(s->Blocks[4], dts, 60.0, 0.300, -5.0, 300.0 * Pi / 180);
    // The noise block has amplitude 2, which both results report as their noise.
    FillDecay(s->Blocks[0], dts, 2.0, 0.050, 7.0, 0.0);
    // Current 1 is the constant 2·e^(jπ/6), so 500 × 2 summed × 2 ms gives Q = 2000 and
    // CurrentPhase 30. Current 2 is the constant 1, so 500 × 2 ms gives Q = 1000 for pulse 2.
    for (int i = 0; i < 500; ++i) {
        s->Blocks[1].re[i] = static_cast<float>(2 * std::cos(Pi / 6));
        s->Blocks[1].im[i] = static_cast<float>(2 * std::sin(Pi / 6));
        s->Blocks[3].re[i] = 1.0f;
    }
    s->Fit();
    const TSignalResult& r1 = s->Results[0];
    EXPECT_NEAR(r1.Q, 2000.0f, 0.1f);            // |sum| x dt
    EXPECT_NEAR(r1.CurrentPhase, 30.0f, 0.01f);
    EXPECT_NEAR(r1.Frequency, 1997.0f, 0.02f);   // Larmor - offset
    EXPECT_NEAR(r1.Phase, 40.0f, 1.0f);
    EXPECT_NEAR(r1.T2Star, 150.0f, 7.5f);
    EXPECT_NEAR(r1.E0, 120.0f, 6.0f);
    const TSignalResult& r2 = s->Results[1];
    EXPECT_NEAR(r2.Q, 1000.0f, 0.1f);
    EXPECT_NEAR(r2.Frequency, 2005.0f, 0.02f);
    EXPECT_NEAR(r2.Phase, 300.0f, 1.0f);         // negative phases + 360
    EXPECT_NEAR(r2.T2Star, 300.0f, 15.0f);
    EXPECT_NEAR(r2.E0, 60.0f, 3.0f);
    EXPECT_NEAR(r1.Noise, 2.0f, 0.2f);
    EXPECT_EQ(r1.Noise, r2.Noise);
}

TEST_F(StackTest, DecayTimesAreKeptBetweenTenAndOneThousand) {
    // One second of record (the longest signal recording time).
    auto s = NewRecord(0, 0, 500, 500);
    // A 5 ms decay must be raised to the 10 ms floor, and a 5000 ms decay must be lowered to the
    // 1000 ms ceiling.
    FillDecay(s->Blocks[2], 0.002, 100.0, 0.005, 0.0, 0.0);   // 5 ms
    FillDecay(s->Blocks[4], 0.002, 100.0, 5.0, 0.0, 0.0);     // 5000 ms
    s->Fit();
    EXPECT_EQ(s->Results[0].T2Star, 10.0f);
    EXPECT_EQ(s->Results[1].T2Star, 1000.0f);
    // The amplitude belongs to the uncapped decay time.
    PulseFit fit = FitPulse(s->Blocks[4], 2000.0f, 2.0f);
    auto copy = std::make_unique<TComplexBlock>();
    std::memcpy(copy.get(), &s->Blocks[4], sizeof(TComplexBlock));
    // Applied to the same 500 − 9 real samples, the uncapped decay time comes out near the 5000 ms
    // that was filled in.
    float T = FitDecayTime(2.0f, copy->re, 500 - 9);
    EXPECT_NEAR(T, 5000.0f, 250.0f);
    // FitPulse's amplitude must equal the amplitude fitted with that uncapped time, which is why
    // Results[1].E0 stays near the 100 that was filled in.
    EXPECT_FLOAT_EQ(fit.E0, FitExpAmplitude(2.0f, T, copy->re, 500 - 9));
    EXPECT_NEAR(s->Results[1].E0, 100.0f, 1.0f);
}

TEST_F(StackTest, SilentRecordFitsWithoutFault) {
    // Every sample is zero and signal 2 has no samples at all. The fit must still give finite
    // values: Q is 0 with no current, and the frequency is the Larmor frequency with an offset of
    // -1.
    auto s = NewRecord(100, 100, 100, 0);
    s->Fit();
    EXPECT_EQ(s->Results[0].Frequency, 2001.0f);   // no peak: offset -1
    EXPECT_EQ(s->Results[0].T2Star, 100.0f);   // flat correlation: the start value
    EXPECT_TRUE(std::isfinite(s->Results[1].E0));
    EXPECT_EQ(s->Results[0].Q, 0.0f);
}

// ---------------------------------------------------------------- display

TEST_F(StackTest, ShowResultsDrawsAndLabels) {
    auto s = NewRecord(100, 50, 100, 100, 40);
    // NbPulse 0 shows one pulse, and Results[1].E0 of 0 leaves the second amplitude label empty.
    s->NbPulse = 0;
    // In order these are Q, CurrentPhase, Frequency, Phase, E0, T2Star and Noise.
    s->Results[0] = TSignalResult{12.345f, 0, 1997.06f, 40.4f, 119.6f, 150.2f, 2.04f};
    s->Results[1].E0 = 0.0f;
    RecordingSink sink;
    s->ShowResults(sink);
    // The window is disabled for the update and enabled again at the end.
    EXPECT_EQ(sink.enabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(sink.system.pointsPerSubset, (std::map<int, int>{{0, 49}}));
    // With one pulse the main graph has two subsets of 83 points. Starting from the range 0 to
    // 100, it ends at -10 to 150.
    EXPECT_EQ(sink.main.pointsPerSubset, (std::map<int, int>{{0, 83}, {1, 83}}));
    EXPECT_EQ(sink.main.maxY, 150.0);
    EXPECT_EQ(sink.main.minY, -10.0);
    EXPECT_EQ(sink.main.redraws, 1);
    EXPECT_EQ(sink.system.redraws, 1);
    // The labels round differently: Q to two decimals, frequency to one, and amplitude, decay,
    // phase and noise to whole numbers, so 119.6 shows as "120".
    EXPECT_EQ(sink.labels[ResultLabel::Pulse1Lbl], "12.35");
    EXPECT_EQ(sink.labels[ResultLabel::Amplitude1Lbl], "120");
    EXPECT_EQ(sink.labels[ResultLabel::Decay1Lbl], "150");
    EXPECT_EQ(sink.labels[ResultLabel::Freq1Lbl], "1997.1");
    EXPECT_EQ(sink.labels[ResultLabel::Phase1Lbl], "40");
    EXPECT_EQ(sink.labels[ResultLabel::NoiseLbl], "2");
    EXPECT_EQ(sink.labels[ResultLabel::Amplitude2Lbl], "");
    // Eleven labels are set in all, including the empty one.
    EXPECT_EQ(sink.labels.size(), 11u);

    RecordingSink two;
    two.main.maxY = 500.0;
    two.main.minY = -50.0;
    s->NbPulse = 1;
    s->ShowResults(two);
    EXPECT_EQ(two.system.pointsPerSubset, (std::map<int, int>{{0, 49}, {1, 49}}));
    // A second pulse adds a subset to the system graph and two to the main graph, the last of them
    // 23 points. The range of -50 to 500, which this sink already had, is kept.
    EXPECT_EQ(two.main.pointsPerSubset, (std::map<int, int>{{0, 83}, {1, 83}, {2, 83}, {3, 23}}));
    EXPECT_EQ(two.main.maxY, 500.0);
    EXPECT_EQ(two.main.minY, -50.0);
}

TEST_F(StackTest, ShowResultsEnablesTheWindowAgainOnEveryPath) {
    auto s = NewRecord(100, 50, 100);
    RecordingSink mainFails;
    mainFails.main.failRedraw = true;
    // A failing main-graph redraw is swallowed, and the labels are still all set after it.
    EXPECT_NO_THROW(s->ShowResults(mainFails));   // ignored
    EXPECT_EQ(mainFails.enabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(mainFails.labels.size(), 11u);
    RecordingSink systemFails;
    systemFails.system.failRedraw = true;
    // A failing system-graph redraw propagates, yet the window is enabled again before the
    // exception leaves.
    EXPECT_THROW(s->ShowResults(systemFails), std::runtime_error);
    EXPECT_EQ(systemFails.enabled, (std::vector<bool>{false, true}));
}

// --------------------------------------------------------------- raw file

TEST_F(StackTest, RawFileSizeAndContent) {
    // The counts are noise 0, current 1 at 10 and signal 1 at 20. Current 2 is then set to 0, and
    // signals 2 and 3 are 0.
    auto s = NewRecord(0, 10, 20);
    s->Blocks[BlockCurrent2].count = 0;
    s->StackCorrect = 3;
    s->CurrentScale = 0.5f;
    s->RangeReel = 100.0f;
    s->AdcScale = 0.25f;
    for (int i = 0; i < 20; ++i) {
        s->Blocks[1].re[i] = static_cast<float>(i);
        s->Blocks[2].re[i] = static_cast<float>(i);
        s->Blocks[2].im[i] = -1.0f;
    }
    QTemporaryDir dir;
    QString path = dir.filePath("Q1#3.raw");
    s->SaveRaw(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray data = f.readAll();
    // 1044 bytes are the 940 of settings and 104 of parameters. Six count words follow, then 8
    // bytes for each of the 30 points (10 current and 20 signal).
    ASSERT_EQ(data.size(), 1044 + 6 * 4 + 8 * 30);
    EXPECT_EQ(data.left(940), s->Config().ToImage());
    plat::ByteReader r(data);
    r.seek(940);
    TParameter p;
    p.ReadImage(r);
    EXPECT_EQ(p.StackCorrect, 3);
    EXPECT_EQ(r.i32(), 0);             // noise
    EXPECT_EQ(r.i32(), 10);            // current 1
    // The current is multiplied by CurrentScale 0.5, and its imaginary part, never filled, stays
    // 0.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(r.f32(), 0.5f * i);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(r.f32(), 0.0f);
    EXPECT_EQ(r.i32(), 20);            // signal 1, x RangeReel x AdcScale
    // The signal scale is RangeReel × AdcScale = 100 × 0.25 = 25, so re i becomes 25i and im -1
    // becomes -25.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(r.f32(), 25.0f * i);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(r.f32(), -25.0f);
    // Current 2, signal 2 and signal 3 are written as zero counts with no samples after them.
    EXPECT_EQ(r.i32(), 0);
    EXPECT_EQ(r.i32(), 0);
    EXPECT_EQ(r.i32(), 0);
    EXPECT_EQ(r.remaining(), 0u);
    // The record keeps its unscaled samples, so the later scaling is not doubled.
    EXPECT_EQ(s->Blocks[2].re[4], 4.0f);
    // ScaleBlocks applies the factor of 25 once, so 4 becomes 100.
    s->ScaleBlocks();
    EXPECT_EQ(s->Blocks[2].re[4], 100.0f);
}

TEST_F(StackTest, RawFileWritesTheBoundedCountWithItsData) {
    auto s = NewRecord(0, 0, 0);
    // A count above capacity and a negative count, written to the image as 76800 and 0.
    s->Blocks[5].count = 90000;
    s->Blocks[0].count = -4;
    QByteArray img = s->RawImage();
    // Only block 5 carries data, its 76800 points at 8 bytes each.
    EXPECT_EQ(img.size(), 1044 + 6 * 4 + 8 * 76800);
    plat::ByteReader r(img);
    r.seek(1044);
    EXPECT_EQ(r.i32(), 0);
    r.seek(1044 + 5 * 4);
    EXPECT_EQ(r.i32(), 76800);
}

TEST_F(StackTest, RawFileThatCannotBeWrittenThrows) {
    auto s = NewRecord(0, 0, 10);
    QTemporaryDir dir;
    // A path whose parent folders do not exist, so the file cannot be created.
    QString path = dir.filePath("missing/sub/Q1#1.raw");
    try {
        s->SaveRaw(path);
        FAIL() << "no exception";
    } catch (const plat::Exception& e) {
        EXPECT_TRUE(e.message().startsWith("Cannot create file")) << e.message().toStdString();
    }
}
