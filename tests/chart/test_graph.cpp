// The graph presets against the recording engine: what each preset writes and
// in which order, how subsets and points grow, and the y-range rule.
#include <gtest/gtest.h>

#include <memory>

#include "chart/Graph.h"
#include "chart/engine/GraphEngineRecorder.h"
#include "platform/Services.h"

using chartengine::GraphCall;
using chartengine::RecordingGraphEngine;
namespace gid = chartengine::gid;

namespace {

// Each test gets its own recording engine and a PESGraph drawn on it; values() reads the engine's
// stored state for this graph's handle, so a test can check both the calls the presets made and
// what those calls left behind.
struct GraphPresets : ::testing::Test {
    RecordingGraphEngine eng;
    std::unique_ptr<PESGraph> g = std::make_unique<PESGraph>(nullptr, &eng);
    chartengine::GraphValues& values() { return *eng.values(g->hObject()); }
    // The setters and actions recorded from here on (reads left out).
    std::vector<GraphCall> writesSince(size_t from) const {
        // Keeps only ops whose name starts with "set", plus "reinitialize". Reads and anything
        // else, such as resetImage, are dropped, so the batch below can be compared entry by
        // entry.
        std::vector<GraphCall> out;
        for (size_t i = from; i < eng.calls.size(); ++i)
            if (eng.calls[i].op.startsWith("set") || eng.calls[i].op == "reinitialize") out.push_back(eng.calls[i]);
        return out;
    }
};

// An id of 0 leaves the id unchecked, which is how the reinitialize entry is written. The fields a
// and b are compared only for element writes.
struct Expected {
    const char* op;
    int id;
    int a = 0, b = 0;
};

TEST_F(GraphPresets, InitGraphWritesItsBatchInOrder) {
    // The start is taken after the fixture is built, so calls made while constructing the graph do
    // not count as part of InitGraph's batch.
    const size_t from = eng.calls.size();
    InitGraph(g.get(), "Pulse", "ms");
    const std::vector<Expected> expected = {
        {"setElem2Single", gid::XData, -1, 0}, {"setElem2Single", gid::YData, -1, 0},
        {"setInt", gid::Subsets}, {"setInt", gid::Points}, {"setInt", gid::DeskColor},
        {"setDouble", gid::NullDataValueX}, {"setInt", 3261}, {"setInt", 2240}, {"setInt", 2703},
        {"setInt", 2672}, {"setText", gid::MainTitle}, {"setText", gid::SubTitle},
        {"setText", gid::XAxisLabel}, {"setInt", gid::FocalRect}, {"setInt", gid::PlottingMethod},
        {"setElemText", gid::SubsetLabels, 0}, {"setInt", gid::AllowZooming},
        {"setInt", gid::MouseCursorControl}, {"setInt", gid::CursorPromptTracking},
        {"setInt", gid::CursorPromptStyle}, {"setInt", gid::CursorMode},
        {"setElem2Single", gid::XData, -1, 0}, {"setElem2Single", gid::YData, -1, 0},
        {"setInt", 2922}, {"setInt", gid::LegendStyle}, {"reinitialize", 0},
        {"setElem2Single", gid::XData, 0, 0}, {"setElem2Single", gid::YData, 0, 0}};
    const auto w = writesSince(from);
    // ASSERT, not EXPECT: if the counts differ, the loop below would index past the end of
    // expected.
    ASSERT_EQ(w.size(), expected.size());
    for (size_t i = 0; i < w.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w[i].op, expected[i].op);
        if (expected[i].id) {
            EXPECT_EQ(w[i].id, expected[i].id);
        }
        if (w[i].op == "setElem2Single" || w[i].op == "setElemText") {
            EXPECT_EQ(w[i].a, expected[i].a);
            EXPECT_EQ(w[i].b, expected[i].b);
        }
    }
    // After the batch the graph holds one subset of one point, with the titles, the label and the
    // null x value just written.
    chartengine::GraphValues& v = values();
    EXPECT_EQ(v.subsets(), 1);
    EXPECT_EQ(v.points(), 1);
    EXPECT_EQ(v.getText(gid::MainTitle), "");
    EXPECT_EQ(v.getText(gid::SubTitle), "Pulse");
    EXPECT_EQ(v.getText(gid::XAxisLabel), "ms");
    EXPECT_EQ(v.getElemText(gid::SubsetLabels, 0), " ");
    EXPECT_EQ(uint32_t(v.getInt(gid::DeskColor)), ColorToRGB(clBtnFace));
    EXPECT_EQ(v.getDouble(gid::NullDataValueX), -9999.0);
    EXPECT_EQ(g->GetPlottingMethod(), sgSpline);
    EXPECT_EQ(g->GetCursorMode(), sgFloatingXY);
    EXPECT_EQ(g->GetAllowZooming(), sgHorzPlusVertZooming);
    EXPECT_EQ(g->GetLegendStyle(), sgOneLine);
    EXPECT_TRUE(g->GetNoHelp());
    // On a new graph (no points yet) the first two data writes find no point
    // to land on; on a graph used before, none is refused.
    EXPECT_EQ(v.refusedWrites(), 2);
    InitGraph(g.get(), "Pulse", "ms");
    EXPECT_EQ(v.refusedWrites(), 2);
}

// A 500-point subset at index 3 is cut back by the next InitGraph to one subset of one point, and
// point 0's x is reset to 0.
TEST_F(GraphPresets, InitGraphShrinksAnEarlierGraphToOnePoint) {
    InitGraph(g.get(), "a", "b");
    AddGraphSubset(g.get(), 3, 500, 1.0f, "s", "nV", clRed, 0.0f);
    InitGraph(g.get(), "c", "d");
    EXPECT_EQ(values().subsets(), 1);
    EXPECT_EQ(values().points(), 1);
    EXPECT_EQ(values().getElem2Single(gid::XData, 0, 0), 0.0f);
}

// The subset count becomes index + 1: index 1 gives 2 subsets. The point count becomes this
// subset's size, 10.
TEST_F(GraphPresets, SubsetIndexBeyondTheCountGrowsIt) {
    InitGraph(g.get(), "", "");
    AddGraphSubset(g.get(), 1, 10, 0.5f, "Signal", "nV", clBlue, 0.0f);
    EXPECT_EQ(values().subsets(), 2);
    EXPECT_EQ(values().points(), 10);
    // A lower index never shrinks the count.
    AddGraphSubset(g.get(), 0, 10, 0.5f, "Noise", "nV", clRed, 0.0f);
    EXPECT_EQ(values().subsets(), 2);
}

TEST_F(GraphPresets, SubsetWritesLabelsColourTypesAndSinglePrecisionX) {
    InitGraph(g.get(), "", "");
    values().setInt(gid::RYAxisComparisonSubsets, 1);
    const size_t from = eng.calls.size();
    // The expected x of point i is first + i * step, worked out in single precision. Point 1, for
    // example, is 0.1f + 0.052083332f.
    const float first = 0.1f, step = 0.052083332f;   // 1/19.2 ms
    AddGraphSubset(g.get(), 0, 200, step, "Current", "A", clBlue, first);
    chartengine::GraphValues& v = values();
    // This was set to 1 before the call, so AddGraphSubset is the one that clears it.
    EXPECT_EQ(v.getInt(gid::RYAxisComparisonSubsets), 0);
    EXPECT_EQ(v.getText(gid::YAxisLabel), "A");
    EXPECT_EQ(v.getElemText(gid::SubsetLabels, 0), "Current");
    EXPECT_EQ(uint32_t(v.getElemInt(gid::SubsetColors, 0)), clBlue);
    EXPECT_EQ(v.getElemInt(gid::SubsetLineTypes, 0), 0);
    EXPECT_EQ(v.getElemInt(gid::SubsetPointTypes, 0), 3);
    for (int i : {0, 1, 77, 199}) {
        // volatile makes fi a stored float, so x is computed in float the same way the graph's
        // value is, and the two can be compared exactly.
        volatile float fi = static_cast<float>(i);
        const float x = first + fi * step;
        EXPECT_EQ(v.getElem2Single(gid::XData, 0, i), x) << i;
        EXPECT_EQ(v.getElem2Single(gid::YData, 0, i), 0.0f) << i;
    }
    // Every x data write is paired with a y data write.
    EXPECT_EQ(eng.count("setElem2Single", gid::XData) - 0, eng.count("setElem2Single", gid::YData));
    // The last write of the call is reinitialize; resetImage comes after it, and writesSince
    // filters resetImage out.
    EXPECT_EQ(writesSince(from).back().op, "reinitialize");
    EXPECT_EQ(eng.calls.back().op, "resetImage");
}

// The second curve writes only its 50 points: point 49 gets x = 49 * 2 = 98. Points 50 to 99 keep
// the long curve's x values and the y of 42 set by hand, and the point count stays at 100.
TEST_F(GraphPresets, ShorterCurveKeepsPointsAndTheOldTail) {
    InitGraph(g.get(), "", "");
    AddGraphSubset(g.get(), 0, 100, 1.0f, "long", "", clRed, 0.0f);
    values().setElem2Single(gid::YData, 0, 90, 42.0f);
    AddGraphSubset(g.get(), 0, 50, 2.0f, "short", "", clRed, 0.0f);
    EXPECT_EQ(values().points(), 100);
    EXPECT_EQ(values().getElem2Single(gid::XData, 0, 49), 98.0f);
    EXPECT_EQ(values().getElem2Single(gid::XData, 0, 90), 90.0f);   // left from the long curve
    EXPECT_EQ(values().getElem2Single(gid::YData, 0, 90), 42.0f);
}

// With 0 or -5 points no x data is written, but the label and colour still change, and the point
// count stays at the 1 that InitGraph left.
TEST_F(GraphPresets, ZeroOrNegativePointsWriteNoDataButLabels) {
    InitGraph(g.get(), "", "");
    for (int n : {0, -5}) {
        const int xWrites = eng.count("setElem2Single", gid::XData);
        AddGraphSubset(g.get(), 0, n, 1.0f, "empty", "V", clRed, 0.0f);
        EXPECT_EQ(eng.count("setElem2Single", gid::XData), xWrites);
        EXPECT_EQ(values().getElemText(gid::SubsetLabels, 0), "empty");
        EXPECT_EQ(uint32_t(values().getElemInt(gid::SubsetColors, 0)), clRed);
        EXPECT_EQ(values().points(), 1);
    }
}

// Index -1 adds nothing to the call log, and point 0 keeps the x of 3 written by the earlier
// subset.
TEST_F(GraphPresets, NegativeSubsetIndexWritesNothing) {
    InitGraph(g.get(), "", "");
    AddGraphSubset(g.get(), 0, 5, 1.0f, "a", "", clRed, 3.0f);
    const size_t before = eng.calls.size();
    AddGraphSubset(g.get(), -1, 5, 1.0f, "all", "", clBlue, 100.0f);
    EXPECT_EQ(eng.calls.size(), before);
    EXPECT_EQ(values().getElem2Single(gid::XData, 0, 0), 3.0f);
}

// The annotation at slot 2 gets the value 1500, type 0, the label with "|r" in front of it, and
// the colour. Annotations are switched on, and the picture is reset at the end.
TEST_F(GraphPresets, HorzLineIsRightJustifiedAtY) {
    InitGraph(g.get(), "", "");
    AddGraphHorzLine(g.get(), 2, 1500, "Range", clRed);
    chartengine::GraphValues& v = values();
    EXPECT_NE(v.getInt(gid::ShowHorzLineAnnotations), 0);
    EXPECT_EQ(v.getElemDouble(gid::HorzLineAnnotation, 2), 1500.0);
    EXPECT_EQ(v.getElemInt(gid::HorzLineAnnotationType, 2), 0);
    EXPECT_EQ(v.getElemText(gid::HorzLineAnnotationText, 2), "|rRange");
    EXPECT_EQ(uint32_t(v.getElemInt(gid::HorzLineAnnotationColor, 2)), clRed);
    EXPECT_EQ(eng.calls.back().op, "resetImage");
}

// given is passed to SetGraphYRange; min and max are the manual y limits expected afterwards.
struct YRangeCase {
    int given;
    double min, max;
};
class YRange : public GraphPresets, public ::testing::WithParamInterface<YRangeCase> {};
TEST_P(YRange, Rule) {
    InitGraph(g.get(), "", "");
    g->SetManualScaleControlY(sgManualMinAndMax);
    const int scaleWrites = eng.count("setInt", gid::ManualScaleControlY);
    SetGraphYRange(g.get(), GetParam().given);
    EXPECT_EQ(g->GetManualMinY(), GetParam().min);
    EXPECT_EQ(g->GetManualMaxY(), GetParam().max);
    // SetGraphYRange writes only the limits; the scale mode stays whatever the caller set earlier.
    EXPECT_EQ(eng.count("setInt", gid::ManualScaleControlY), scaleWrites);   // left to the caller
}
// Every row fits this rule: max is the larger of given and 150, and min is minus a tenth of max,
// whole part only. So 0 and -400 give -15..150, 1009 gives -100, and 1010 gives -101.
INSTANTIATE_TEST_SUITE_P(Table, YRange,
                         ::testing::Values(YRangeCase{0, -15, 150}, YRangeCase{149, -15, 150},
                                           YRangeCase{-400, -15, 150}, YRangeCase{150, -15, 150},
                                           YRangeCase{155, -15, 155}, YRangeCase{1005, -100, 1005},
                                           YRangeCase{1009, -100, 1009}, YRangeCase{1010, -101, 1010}));

// Every double write, plain or element, throws.
struct ThrowingEngine : RecordingGraphEngine {
    void setDouble(chartengine::GraphHandle, int, double) override { throw plat::Exception("graph"); }
    void setElemDouble(chartengine::GraphHandle, int, int, double) override { throw plat::Exception("graph"); }
};

// SetGraphYRange lets no exception out of its failing limit writes. AddGraphHorzLine's element
// double write throws, and that exception reaches the caller.
TEST(GraphPresetFailures, YRangeDropsFailuresOthersPassThem) {
    ThrowingEngine eng;
    PESGraph g(nullptr, &eng);
    EXPECT_NO_THROW(SetGraphYRange(&g, 500));
    EXPECT_THROW(AddGraphHorzLine(&g, 0, 10, "x", clRed), plat::Exception);
}

// Each preset returns without throwing when it is given no graph.
TEST(GraphPresetFailures, NullGraphIsIgnored) {
    EXPECT_NO_THROW(InitGraph(nullptr, "a", "b"));
    EXPECT_NO_THROW(AddGraphSubset(nullptr, 0, 10, 1.0f, "", "", clRed, 0));
    EXPECT_NO_THROW(AddGraphHorzLine(nullptr, 0, 1, "", clRed));
    EXPECT_NO_THROW(SetGraphYRange(nullptr, 10));
}

} // namespace
