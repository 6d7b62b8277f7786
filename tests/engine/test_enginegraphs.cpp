/*
 * Tests how the engine sets up and fills its graphs, checked through the graphs a recording host
 * exposes. The fixture fills eleven sequence words whose even entries act as sample counts: noise
 * 40, current 1 30, signal 1 60, current 2 30, signal 2 80, and a third signal of 4. The sample
 * interval is 0.5, so point i sits at x = 0.5 i. The expected point counts are one less than a
 * count, or the largest of the counts shown together.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "chart/Pesgvcl.h"
#include "engine/Brova.h"
#include "support/FakeServices.h"
#include "support/ScriptedBrova.h"

using testing_support::FakeServices;
using testing_support::RecordingEngineHost;

namespace {

struct EngineGraphs : ::testing::Test {
    FakeServices services;
    RecordingEngineHost host;
    // Constructed with nullptr; every graph call goes to the host's graphs.
    TBrova b{nullptr};

    void SetUp() override {
        const int32_t words[11] = {40, 0, 30, 0, 60, 0, 30, 0, 80, 0, 4};
        std::memcpy(b.SequenceWords, words, sizeof words);
        b.SampleInterval = 0.5f;
        b.PulseMoment = 5;
    }
    // The accessors dereference the host's graph pointers, so they are valid only while a host
    // with graphs is set.
    PESGraph& main() { return *host.mainGraph; }
    PESGraph& sys() { return *host.systemGraph; }
    PESGraph& moment() { return *host.momentGraph; }
};

} // namespace

TEST_F(EngineGraphs, SinglePulseHasOneCurrentAndTwoEnvelopes) {
    b.NbPulse = 0;
    b.SetupSignalGraphs();
    EXPECT_EQ(sys().GetSubsets(), 1);
    EXPECT_EQ(sys().GetPoints(), 29);          // current samples - 1
    EXPECT_EQ(sys().GetSubsetLabels(0), "Curent 1");
    // Point 28 at interval 0.5 gives x = 14.0.
    EXPECT_FLOAT_EQ(sys().GetXData(0, 28), 14.0f);
    EXPECT_EQ(main().GetSubsets(), 2);
    EXPECT_EQ(main().GetPoints(), 59);         // the longer of noise and signal 1, - 1
    EXPECT_EQ(main().GetSubsetLabels(0), "Noise");
    EXPECT_EQ(main().GetSubsetLabels(1), "Signal P1");
    EXPECT_EQ(main().GetSubTitle(), "Positive Signal Envelope");
    EXPECT_EQ(host.signal2Visible, 0);
}

TEST_F(EngineGraphs, DoublePulseAddsTheSecondPulseAndTheThirdSignalWhenPresent) {
    b.NbPulse = 1;
    b.SetupSignalGraphs();
    EXPECT_EQ(sys().GetSubsets(), 2);
    EXPECT_EQ(sys().GetSubsetLabels(1), "Current 2");
    // A third signal of 4 samples adds no curve; 100 samples adds Signal 3, and 99 points because
    // it is then the longest.
    EXPECT_EQ(main().GetSubsets(), 3);         // third signal of 4 samples: absent
    EXPECT_EQ(main().GetPoints(), 79);
    EXPECT_EQ(main().GetSubsetLabels(2), "Signal P2");
    EXPECT_EQ(host.signal2Visible, 1);

    b.SequenceWords[10] = 100;
    b.SetupSignalGraphs();
    EXPECT_EQ(main().GetSubsets(), 4);
    EXPECT_EQ(main().GetSubsetLabels(3), "Signal 3");
    EXPECT_EQ(main().GetPoints(), 99);
}

// Negative and INT32_MAX counts must leave the current graph with at most one point and cap the
// main graph at BlockCapacity.
TEST_F(EngineGraphs, SampleCountsOfADamagedFileGiveBoundedCurves) {
    b.NbPulse = 1;
    const int32_t words[11] = {INT32_MIN, 0, INT32_MIN, 0, INT32_MAX, 0, -5, 0, INT32_MIN, 0, INT32_MAX};
    std::memcpy(b.SequenceWords, words, sizeof words);
    b.SetupSignalGraphs();
    EXPECT_LE(sys().GetPoints(), 1);   // no current samples
    EXPECT_EQ(main().GetPoints(), BlockCapacity);
}

TEST_F(EngineGraphs, MomentGraphHasThreeCurvesWithT2OnTheRight) {
    b.SetupMomentGraph();
    EXPECT_EQ(moment().GetSubsets(), 3);
    EXPECT_EQ(moment().GetPoints(), 6);
    EXPECT_EQ(moment().GetRYAxisComparisonSubsets(), 1);
    EXPECT_EQ(moment().GetPlottingMethod(), sgPointsPlusLine);
    EXPECT_EQ(moment().GetSubsetLabels(0), "E0");
    EXPECT_EQ(moment().GetSubsetLabels(1), "Noise");
    EXPECT_EQ(moment().GetSubsetLabels(2), "T2");
    EXPECT_EQ(moment().GetSubsetLineTypes(2), 2);
}

// Plotting at index 12 grows the graph to 13 points; x is Q for all three curves, and y is E0,
// Noise and T2Star.
TEST_F(EngineGraphs, PlotMomentGrowsThePointsAndWritesTheResults) {
    b.SetupMomentGraph();
    auto r = std::make_unique<TSignal>();
    r->Results[0].Q = 12.5f;
    r->Results[0].E0 = 300.0f;
    r->Results[0].Noise = 20.0f;
    r->Results[0].T2Star = 180.0f;
    b.PlotMoment(12, *r);
    EXPECT_EQ(moment().GetPoints(), 13);
    for (int s = 0; s < 3; ++s) EXPECT_FLOAT_EQ(moment().GetXData(s, 12), 12.5f);
    EXPECT_FLOAT_EQ(moment().GetYData(0, 12), 300.0f);
    EXPECT_FLOAT_EQ(moment().GetYData(1, 12), 20.0f);
    EXPECT_FLOAT_EQ(moment().GetYData(2, 12), 180.0f);
    EXPECT_GE(main().GetManualMaxY(), 150.0);

    b.PlotMoment(3, *r);   // an earlier moment never shrinks the graph
    EXPECT_EQ(moment().GetPoints(), 13);
}

// With the automatic range the line sits at AutoRangeValue and the y maximum is a quarter of it,
// but never below 4000. With the manual range and the noise flag set, the line marks NoiseLevel
// and the maximum is RangeValue. With true, the maximum follows the moment graph's manual maximum,
// 1000 giving 1400.
TEST_F(EngineGraphs, RangeLineAndScale) {
    b.FlagNoiseLevel = 0;
    b.FlagAutoRangeValue = 1;
    b.AutoRangeValue = 100000.0f;
    b.SetupRangeScale(false);
    EXPECT_EQ(main().GetHorzLineAnnotation(0), 100000.0);
    EXPECT_TRUE(main().GetHorzLineAnnotationText(0).endsWith("Max range"));
    EXPECT_EQ(main().GetManualScaleControlY(), sgManualMinAndMax);
    EXPECT_EQ(main().GetManualMaxY(), 25000.0);   // a quarter of the automatic range

    b.AutoRangeValue = 8000.0f;
    b.SetupRangeScale(false);
    EXPECT_EQ(main().GetManualMaxY(), 4000.0);    // never below 4000

    b.FlagAutoRangeValue = 0;
    b.RangeValue = 50000.0f;
    b.FlagNoiseLevel = 1;
    b.NoiseLevel = 7000.0f;
    b.SetupRangeScale(false);
    EXPECT_EQ(main().GetHorzLineAnnotation(0), 7000.0);
    EXPECT_TRUE(main().GetHorzLineAnnotationText(0).endsWith("Max noise level"));
    EXPECT_EQ(main().GetManualMaxY(), 50000.0);

    moment().SetManualScaleControlY(sgManualMinAndMax);
    moment().SetManualMaxY(1000.0);
    b.SetupRangeScale(true);
    EXPECT_EQ(main().GetManualMaxY(), 1400.0);
}

TEST_F(EngineGraphs, WithoutGraphsNothingIsDrawn) {
    // With no host set, every call must return without drawing; the host is restored afterwards
    // for the rest of the test.
    setEngineHost(nullptr);
    auto r = std::make_unique<TSignal>();
    b.SetupSignalGraphs();
    b.SetupRangeScale(true);
    b.SetupMomentGraph();
    b.PlotMoment(3, *r);
    setEngineHost(&host);
    SUCCEED();
}
