// The main window's three graphs before the first sounding, against the
// recording graph engine: the values that differ between them, the shared
// ones, which properties are written at all, and the final re-initialisation.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "app/MainGraphs.h"
#include "chart/Pesgvcl.h"
#include "chart/engine/GraphEngineRecorder.h"

namespace {

// One recording engine serves all three graphs, so every call from every graph lands in the same
// eng.calls list, and calls are told apart only by their hObject handle. eng is declared first, so
// it is built before the graphs that point to it and destroyed after them.
struct MainGraphs : ::testing::Test {
    chartengine::RecordingGraphEngine eng;
    std::unique_ptr<PESGraph> main = std::make_unique<PESGraph>(nullptr, &eng);
    std::unique_ptr<PESGraph> moment = std::make_unique<PESGraph>(nullptr, &eng);
    std::unique_ptr<PESGraph> system = std::make_unique<PESGraph>(nullptr, &eng);
    // Index of the first recorded call that belongs to SetupMainWindowGraphs.
    size_t from = 0;

    void SetUp() override {
        // Taken after the graphs' constructors have already run, so writtenIds counts only the
        // set-up's own calls and not those made while building each PESGraph.
        from = eng.calls.size();
        SetupMainWindowGraphs(main.get(), moment.get(), system.get());
    }
    // Engine ids written to one graph by the set-up.
    std::multiset<int> writtenIds(const PESGraph& g) const {
        // A multiset rather than a set, so a property written twice keeps a count of 2, which the
        // once-each test relies on.
        std::multiset<int> ids;
        // Only calls from `from` onward whose handle is this graph's and whose op begins with
        // "set" are counted; other ops such as "reinitialize" are skipped.
        for (size_t i = from; i < eng.calls.size(); ++i)
            if (eng.calls[i].handle == g.hObject() && eng.calls[i].op.startsWith("set")) ids.insert(eng.calls[i].id);
        return ids;
    }
};

// Checks the moment graph's face: the sounding subtitle, three axis labels, two subsets, points
// joined by a spline, and neither zooming nor a cursor.
TEST_F(MainGraphs, MomentGraphShowsTheSoundingCurveFace) {
    PESGraph& g = *moment;
    EXPECT_EQ(g.GetSubTitle(), "Sounding");
    EXPECT_EQ(g.GetXAxisLabel(), "<Q> A.ms");
    EXPECT_EQ(g.GetYAxisLabel(), "<E0> nV");
    EXPECT_EQ(g.GetRYAxisLabel(), "<T2> ms");
    EXPECT_EQ(g.GetSubsets(), 2);
    EXPECT_EQ(g.GetPlottingMethod(), sgPointsPlusSpline);
    EXPECT_EQ(g.GetAllowZooming(), sgNoZooming);
    EXPECT_EQ(g.GetCursorMode(), sgNoCursor);
}

// Main and system allow zooming both ways with a floating XY cursor, and only system shows data
// values. System puts ticks outside on the left Y and bottom X axes and inside on the right Y and
// top X axes, while main and moment hide the Y and X tick marks.
TEST_F(MainGraphs, ZoomCursorLabelsAndTicksPerGraph) {
    for (PESGraph* g : {main.get(), system.get()}) {
        EXPECT_EQ(g->GetAllowZooming(), sgHorzPlusVertZooming);
        EXPECT_EQ(g->GetCursorMode(), sgFloatingXY);
    }
    EXPECT_EQ(system->GetAllowDataLabels(), sgDataValues);
    EXPECT_EQ(main->GetAllowDataLabels(), sgNoDataLabels);
    EXPECT_EQ(moment->GetAllowDataLabels(), sgNoDataLabels);
    EXPECT_EQ(system->GetShowTickMarkY(), sgTicksOutside);
    EXPECT_EQ(system->GetShowTickMarkRY(), sgTicksInside);
    EXPECT_EQ(system->GetShowTickMarkX(), sgTicksOutside);
    EXPECT_EQ(system->GetShowTickMarkTX(), sgTicksInside);
    for (PESGraph* g : {main.get(), moment.get()}) {
        EXPECT_EQ(g->GetShowTickMarkY(), sgTicksHide);
        EXPECT_EQ(g->GetShowTickMarkX(), sgTicksHide);
    }
}

// Table-driven check. Each row names a property, reads it through a lambda and gives the expected
// value for main, moment and system, in that order. Enum, integer and boolean getters are cast to
// double, so a single EXPECT_NEAR with a 1e-6 tolerance covers every row, fractional ones such as
// 8.8 included.
TEST_F(MainGraphs, ValuesThatDifferBetweenTheGraphs) {
    struct Row {
        const char* name;
        std::function<double(PESGraph&)> get;
        double mainV, momentV, systemV;
    };
    const std::vector<Row> rows = {
        {"GraphForeColor", [](PESGraph& g) { return double(g.GetGraphForeColor()); }, 14933984, 15790320, 14933984},
        {"DataPrecision", [](PESGraph& g) { return double(g.GetDataPrecision()); }, sgOneDecimal, sgNoDecimals, sgOneDecimal},
        {"NoScrollingSubsetControl", [](PESGraph& g) { return double(g.GetNoScrollingSubsetControl()); }, 1, 1, 0},
        {"ManualMinY", [](PESGraph& g) { return g.GetManualMinY(); }, 88, 95, 90},
        {"ManualMaxY", [](PESGraph& g) { return g.GetManualMaxY(); }, 112, 155, 110},
        {"ManualMinX", [](PESGraph& g) { return g.GetManualMinX(); }, 8.8, 8.5, 9},
        {"ManualMaxX", [](PESGraph& g) { return g.GetManualMaxX(); }, 11.2, 26.5, 11},
        {"ManualMinRY", [](PESGraph& g) { return g.GetManualMinRY(); }, 88, 95, 90},
        {"ManualMaxRY", [](PESGraph& g) { return g.GetManualMaxRY(); }, 112, 155, 110},
        {"AllowBestFitCurve", [](PESGraph& g) { return double(g.GetAllowBestFitCurve()); }, 0, 1, 0},
        {"NegativeFromXAxis", [](PESGraph& g) { return double(g.GetNegativeFromXAxis()); }, 0, 0, 1},
        {"PointSize", [](PESGraph& g) { return double(g.GetPointSize()); }, sgSmallPoints, sgMediumPoints, sgSmallPoints},
        {"CurveGranularity", [](PESGraph& g) { return double(g.GetCurveGranularity()); }, sgFineLines, sgMediumLines, sgFineLines},
        {"ManualXAxisTick", [](PESGraph& g) { return g.GetManualXAxisTick(); }, 0.05, 1, 0.05},
        {"ManualXAxisLine", [](PESGraph& g) { return g.GetManualXAxisLine(); }, 0.2, 5, 0.2},
        {"ManualYAxisTick", [](PESGraph& g) { return g.GetManualYAxisTick(); }, 0.5, 5, 0.5},
        {"ManualYAxisLine", [](PESGraph& g) { return g.GetManualYAxisLine(); }, 2, 10, 2},
        {"ManualRYAxisTick", [](PESGraph& g) { return g.GetManualRYAxisTick(); }, 1, 2, 0.2},
        {"ManualRYAxisLine", [](PESGraph& g) { return g.GetManualRYAxisLine(); }, 1, 10, 1},
        {"ShowAnnotations", [](PESGraph& g) { return double(g.GetShowAnnotations()); }, 1, 0, 0},
        {"ShowGraphAnnotations", [](PESGraph& g) { return double(g.GetShowGraphAnnotations()); }, 1, 0, 0},
        {"AxesAnnotationTextSize", [](PESGraph& g) { return double(g.GetAxesAnnotationTextSize()); }, 150, 75, 150},
        {"PlottingMethodII", [](PESGraph& g) { return double(g.GetPlottingMethodII()); }, sgLine2, sgLine2, sgPointsPlusSpline2},
        {"ManualMinTX", [](PESGraph& g) { return g.GetManualMinTX(); }, 8.8, 8.5, 9},
        {"ManualMaxTX", [](PESGraph& g) { return g.GetManualMaxTX(); }, 11.2, 26.5, 11},
        {"FontSizeGlobalCntl", [](PESGraph& g) { return double(g.GetFontSizeGlobalCntl()); }, 1, 2.5, 1},
        {"MultiAxesSeparators", [](PESGraph& g) { return double(g.GetMultiAxesSeparators()); }, sgThickPlusTicks, sgNoSeparator, sgNoSeparator},
        {"AllowJpegOutput", [](PESGraph& g) { return double(g.GetAllowJpegOutput()); }, 1, 0, 1},
        {"NullDataGaps", [](PESGraph& g) { return double(g.GetNullDataGaps()); }, 0, 1, 0},
        {"AutoMinMaxPadding", [](PESGraph& g) { return double(g.GetAutoMinMaxPadding()); }, 10, 10, 0},
        {"MaxDataPrecision", [](PESGraph& g) { return double(g.GetMaxDataPrecision()); }, 2, 1, 3},
        {"AllowSubsetsPage", [](PESGraph& g) { return double(g.GetAllowSubsetsPage()); }, 1, 0, 0},
        {"MinimumPointSize", [](PESGraph& g) { return double(g.GetMinimumPointSize()); }, sgNoMPS, sgSmallMPS, sgNoMPS},
        {"FixedFonts", [](PESGraph& g) { return double(g.GetFixedFonts()); }, 1, 0, 1},
        {"ShowLegend", [](PESGraph& g) { return double(g.GetShowLegend()); }, 1, 0, 1},
    };
    // SCOPED_TRACE adds the row's name to any failure inside the loop, so a mismatch names the
    // property rather than only the line.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_NEAR(r.get(*main), r.mainV, 1e-6);
        EXPECT_NEAR(r.get(*moment), r.momentV, 1e-6);
        EXPECT_NEAR(r.get(*system), r.systemV, 1e-6);
    }
    // String values and single-graph values cannot go through the double table, so they are
    // checked one by one here. The main and system subtitles are a single space.
    EXPECT_EQ(main->GetSubTitle(), " ");
    EXPECT_EQ(system->GetSubTitle(), " ");
    EXPECT_EQ(main->GetXAxisLabel(), "X Axis");
    EXPECT_EQ(system->GetYAxisLabel(), "Y Axis #1");
    EXPECT_EQ(main->GetRYAxisLabel(), "Right Y Axis #1");
    EXPECT_EQ(main->GetPlottingMethod(), sgSpline);
    EXPECT_EQ(system->GetSubsets(), 1);
    EXPECT_EQ(moment->GetRightMargin(), "5");
}

// Values that all three graphs share, checked in one loop over the graphs.
TEST_F(MainGraphs, SharedValuesInEveryGraph) {
    for (PESGraph* g : {main.get(), moment.get(), system.get()}) {
        EXPECT_EQ(g->GetMainTitle(), " ");
        EXPECT_EQ(g->GetViewingStyle(), sgColor);
        EXPECT_EQ(g->GetGraphBackColor(), clWhite);
        EXPECT_EQ(g->GetTextColor(), clTeal);
        EXPECT_EQ(g->GetShadowColor(), clGray);
        // The desk colour is compared as a TColor built from the same raw number that the table
        // expects for the moment graph's GraphForeColor.
        EXPECT_EQ(g->GetDeskColor(), TColor(15790320));
        EXPECT_EQ(g->GetFontSize(), sgSmall);
        EXPECT_EQ(g->GetMainTitleFont(), "Times New Roman");
        EXPECT_EQ(g->GetSubTitleFont(), "Times New Roman");
        EXPECT_EQ(g->GetLabelFont(), "Arial");
        EXPECT_EQ(g->GetAllowUserInterface(), sgAllInterface);
        EXPECT_FALSE(g->GetAllowPopup());
        EXPECT_TRUE(g->GetAllowCustomization());
        EXPECT_TRUE(g->GetAllowExporting());
        EXPECT_FALSE(g->GetAllowMaximization());
        EXPECT_EQ(g->GetDefOrientation(), sgLandscape);
        EXPECT_EQ(g->GetManualScaleControlY(), sgAutoScale);
        EXPECT_EQ(g->GetManualScaleControlX(), sgAutoScale);
        EXPECT_EQ(g->GetManualScaleControlRY(), sgAutoScale);
        EXPECT_EQ(g->GetGridLineControl(), sgYPlusXAxis);
        EXPECT_EQ(g->GetXAxisScaleControl(), sgLinear);
        EXPECT_EQ(g->GetYAxisScaleControl(), sgLinear);
        EXPECT_EQ(g->GetDataShadows(), sgNo3D);
        EXPECT_EQ(g->GetQuickStyle(), sgNoStyle);
        EXPECT_TRUE(g->GetFocalRect());
        EXPECT_FALSE(g->GetNoHelp());
        EXPECT_EQ(g->GetCursorPromptStyle(), sgNoPrompt);
        EXPECT_TRUE(g->GetMouseCursorControl());
        EXPECT_EQ(g->GetZoomStyle(), sgFramed);
        EXPECT_EQ(g->GetShowXAxis(), sgGridPlusAxisLabels);
        EXPECT_EQ(g->GetShowYAxis(), sgGridPlusAxisLabels);
        EXPECT_EQ(g->GetShowRYAxis(), sgGridPlusAxisLabels);
        EXPECT_EQ(g->GetShowTXAxis(), sgGridPlusAxisLabels);
    }
}

// Builds a map of every published property id from the property table. For each graph it then
// checks that every id written is published and written exactly once, that the total is 244, and
// that a reinitialize call was made on that graph's handle.
TEST_F(MainGraphs, OnlyPublishedPropertiesAreWrittenOnceEachThenReinitialised) {
    std::map<int, const char*> published;
    // notes is a bit field; only rows with the kPublished bit set enter the map.
    for (const PESPropertyRow& r : pesPropertyTable())
        if (r.notes & kPublished) published[r.id] = r.name;
    // Raw engine ids of the two properties that the count excludes and that are checked one graph
    // at a time below.
    const int nullDataValueX = 3656;
    const int rightMargin = 3054;
    for (PESGraph* g : {main.get(), moment.get(), system.get()}) {
        const std::multiset<int> ids = writtenIds(*g);
        for (int id : ids) {
            SCOPED_TRACE(id);
            EXPECT_TRUE(published.count(id)) << "not a published property";
            // The inner loop visits every copy of a repeated id, so a duplicate fails once per
            // copy, each failure traced with the id.
            EXPECT_EQ(ids.count(id), 1u);
        }
        EXPECT_EQ(ids.size(), 244u);   // the listed properties, less RightMargin or NullDataValueX
        // The batch ends with the re-initialisation and the picture reset.
        bool reinit = false;
        // Only the presence of a reinitialize op on this handle at or after `from` is checked
        // here, not where it falls in the batch.
        for (size_t i = from; i < eng.calls.size(); ++i)
            if (eng.calls[i].handle == g->hObject() && eng.calls[i].op == "reinitialize") reinit = true;
        EXPECT_TRUE(reinit);
    }
    // Moment writes no NullDataValueX while main writes it once and reads back -1. Neither main
    // nor system writes RightMargin.
    EXPECT_EQ(writtenIds(*moment).count(nullDataValueX), 0u);
    EXPECT_EQ(writtenIds(*main).count(nullDataValueX), 1u);
    EXPECT_DOUBLE_EQ(main->GetNullDataValueX(), -1);
    EXPECT_EQ(writtenIds(*main).count(rightMargin), 0u);
    EXPECT_EQ(writtenIds(*system).count(rightMargin), 0u);
}

// Null pointers for the main and system graphs are skipped, and the one graph given still receives
// the moment settings.
TEST(MainGraphsNull, MissingGraphsAreIgnored) {
    chartengine::RecordingGraphEngine eng;
    PESGraph only(nullptr, &eng);
    SetupMainWindowGraphs(nullptr, &only, nullptr);
    EXPECT_EQ(only.GetSubTitle(), "Sounding");
}

} // namespace

namespace {

// The real engine takes every design-time value.
TEST(MainGraphsRealEngine, SettingsOnTheDrawingEngine) {
    // Built without an engine pointer, so per the comment above it draws on the real engine;
    // ApplyMainWindowGraphSettings configures just the one graph for the Moment role.
    PESGraph g;
    ApplyMainWindowGraphSettings(&g, MainWindowGraph::Moment);
    EXPECT_EQ(g.GetSubTitle(), "Sounding");
    EXPECT_EQ(g.GetAllowZooming(), sgNoZooming);
    EXPECT_EQ(g.GetSubsets(), 2);
    // Sized and shown before grab, so a non-null pixmap shows that the real engine can actually
    // render with these settings.
    g.resize(275, 200);
    g.show();
    EXPECT_FALSE(g.grab().isNull());
}

} // namespace
