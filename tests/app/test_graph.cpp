// The main window's graph menus against the recording engine: split and
// auto-scale proportions, one-axis and split states, the axis-scale pages,
// and the right click that opens each menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <memory>

#include "app/Graph.h"
#include "chart/engine/GraphEngineRecorder.h"

using chartengine::RecordingGraphEngine;
namespace gid = chartengine::gid;

namespace {

// Both graphs record into the one engine, so every call lands in eng.calls in the order made. eng
// and window are declared first, so they exist before the graphs are built, and menus comes after
// both graphs so it gets them already made.
struct GraphMenus : ::testing::Test {
    RecordingGraphEngine eng;
    QWidget window;
    PESGraph* main = new PESGraph(&window, &eng);
    PESGraph* system = new PESGraph(&window, &eng);
    TGraphMenus menus{&window, main, system};
    chartengine::GraphValues& values(PESGraph* g) { return *eng.values(g->hObject()); }

    // A main graph with n curves, axis 0 manual from -15 to 300.
    void curves(int n) {
        // Used by the split and auto-scale tests; the split test expects each axis afterwards to
        // carry min -30 and max 300 in manual min-and-max mode.
        InitGraph(main, "Signal", "ms");
        for (int i = 0; i < n; ++i) AddGraphSubset(main, i, 20, 1.0f, "c", "nV", clRed, 0.0f);
        main->SetWorkingAxis(0);
        main->SetYAxisLabel("nV");
        main->SetManualScaleControlY(sgManualMinAndMax);
        SetGraphYRange(main, 300);
    }
    float proportion(int i) { return main->GetMultiAxesProportions(i); }
    int axisOf(int i) { return main->GetMultiAxesSubsets(i); }
};

// Expected height shares for a split: the first axis gets first and every other axis gets others.
// Each row adds up to the whole graph: 1/6 + 2·5/12 = 1, and 1/12 + 5·11/60 = 5/60 + 55/60 = 1.
struct SplitCase {
    int subsets;
    float first, others;
};
class SplitTable : public ::testing::TestWithParam<SplitCase> {};
TEST_P(SplitTable, Proportions) {
    const SplitProportions p = splitProportions(GetParam().subsets);
    EXPECT_FLOAT_EQ(p.first, GetParam().first);
    EXPECT_FLOAT_EQ(p.others, GetParam().others);
}
INSTANTIATE_TEST_SUITE_P(Table, SplitTable,
                         ::testing::Values(SplitCase{1, 1.0f, 0.0f}, SplitCase{2, 0.25f, 0.75f},
                                           SplitCase{3, 1.0f / 6, 5.0f / 12},
                                           SplitCase{6, 1.0f / 12, 11.0f / 60}));

TEST_F(GraphMenus, SplitGivesEveryCurveAnAxisWithAxisZerosScale) {
    curves(3);
    // Triggers the QAction rather than calling the slot, so the action's wiring is tested too.
    menus.Splitscreen1->trigger();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // A value of 1 for each curve is what the test reads as one curve per axis.
        EXPECT_EQ(axisOf(i), 1);
        EXPECT_EQ(values(main).axisText(gid::YAxisLabel, i), "nV");
        EXPECT_EQ(values(main).axisInt(gid::ManualScaleControlY, i), int(sgManualMinAndMax));
        EXPECT_EQ(values(main).axisDouble(gid::ManualMinY, i), -30.0);
        EXPECT_EQ(values(main).axisDouble(gid::ManualMaxY, i), 300.0);
    }
    // Three curves follow the three-subset row of the split table.
    EXPECT_FLOAT_EQ(proportion(0), 1.0f / 6);
    EXPECT_FLOAT_EQ(proportion(1), 5.0f / 12);
    EXPECT_FLOAT_EQ(proportion(2), 5.0f / 12);
    EXPECT_EQ(main->GetWorkingAxis(), 0);
}

TEST_F(GraphMenus, SplitOfASingleCurveKeepsTheWholeHeight) {
    curves(1);
    // The count taken before the split leaves only the split's own writes; with one curve there is
    // just one, to axis 0.
    const int before = eng.count("setElemSingle", gid::MultiAxesProportions);
    menus.Splitscreen1Click();
    const auto writes = eng.callsOf("setElemSingle", gid::MultiAxesProportions);
    ASSERT_EQ(int(writes.size()), before + 1);   // axis 0 only
    EXPECT_EQ(writes.back().a, 0);
    EXPECT_FLOAT_EQ(proportion(0), 1.0f);
}

TEST_F(GraphMenus, AutoScaleAfterSplitKeepsTheSplit) {
    curves(2);
    menus.Splitscreen1Click();
    // Auto scale must undo the zoom exactly once, on top of any earlier undos.
    const int undoneBefore = eng.count("undoZoom");
    menus.AutoScale1Click();
    EXPECT_EQ(axisOf(0), 1);
    EXPECT_EQ(axisOf(1), 1);
    EXPECT_FLOAT_EQ(proportion(0), 0.25f);
    EXPECT_FLOAT_EQ(proportion(1), 0.75f);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(values(main).axisInt(gid::ManualScaleControlY, i), int(sgAutoScale));
    EXPECT_EQ(eng.count("undoZoom"), undoneBefore + 1);
}

// After full graph, a zero from axisOf and proportion is read as the one-axis state, and auto
// scale must not bring the split back.
TEST_F(GraphMenus, AutoScaleAfterFullGraphReturnsToOneAxis) {
    curves(2);
    menus.Splitscreen1Click();
    menus.Fullscreen1Click();
    EXPECT_EQ(axisOf(0), 0);
    EXPECT_EQ(proportion(1), 0.0f);
    menus.AutoScale1Click();
    EXPECT_EQ(axisOf(0), 0);
    EXPECT_EQ(axisOf(1), 0);
    EXPECT_EQ(proportion(0), 0.0f);
    EXPECT_EQ(values(main).axisInt(gid::ManualScaleControlY, 0), int(sgAutoScale));
    EXPECT_EQ(main->GetWorkingAxis(), 0);
}

TEST_F(GraphMenus, AxisScaleShowsOnlyTheAxisPageThenRestoresPages) {
    curves(1);
    // Later searches start here, so only calls made by Scaleaxis1Click are looked at.
    const size_t from = eng.calls.size();
    menus.Scaleaxis1Click();
    // The dialog opened with the subsets page off...
    size_t dialog = 0;
    // Keeps the index of the last customizeDialog call.
    for (size_t i = from; i < eng.calls.size(); ++i)
        if (eng.calls[i].op == "customizeDialog") dialog = i;
    ASSERT_GT(dialog, from);
    bool subsetsOffBefore = false;
    // The last AllowSubsetsPage write before the dialog decides; it must have been 0.
    for (size_t i = from; i < dialog; ++i)
        if (eng.calls[i].op == "setInt" && eng.calls[i].id == gid::AllowSubsetsPage) subsetsOffBefore = eng.calls[i].num == 0;
    EXPECT_TRUE(subsetsOffBefore);
    // ... and both pages are allowed again after it.
    EXPECT_TRUE(main->GetAllowSubsetsPage());
    EXPECT_TRUE(main->GetAllowAxisPage());
}

// For the system graph, axis scale undoes the zoom, and afterwards its subsets page stays off
// while its axis page stays on.
TEST_F(GraphMenus, SystemAxisScaleUndoesZoomAndLeavesThePagesAsSet) {
    InitGraph(system, "", "");
    const int undoneBefore = eng.count("undoZoom");
    menus.Axisscale1->trigger();
    EXPECT_EQ(eng.count("undoZoom"), undoneBefore + 1);
    EXPECT_EQ(eng.count("customizeDialog"), 1);
    EXPECT_FALSE(system->GetAllowSubsetsPage());
    EXPECT_TRUE(system->GetAllowAxisPage());
}

// Each item is checked against the handle the engine recorded, so an item wired to the other graph
// fails.
TEST_F(GraphMenus, ItemsActOnTheirOwnGraph) {
    menus.Print2->trigger();
    ASSERT_EQ(eng.count("printDialog"), 1);
    EXPECT_EQ(eng.callsOf("printDialog").back().handle, system->hObject());
    menus.Print1->trigger();
    EXPECT_EQ(eng.callsOf("printDialog").back().handle, main->hObject());
    menus.Undozoom2->trigger();
    EXPECT_EQ(eng.callsOf("undoZoom").back().handle, system->hObject());
    menus.View1->trigger();
    EXPECT_EQ(eng.callsOf("customizeDialog").back().handle, main->hObject());
}

TEST_F(GraphMenus, CaptionsAndSeparators) {
    QStringList items;
    // Separators are written as "-" so the expected list shows where they fall.
    for (QAction* a : menus.PopupMenu1->actions()) items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, QStringList({"Undo zoom", "Auto Scale", "-", "Full graph", "Split graph", "-",
                                  "Axis scale...", "Customize...", "-", "Print"}));
    items.clear();
    // The second menu's list has no separators, so only captions are taken.
    for (QAction* a : menus.PopupMenu2->actions()) items << a->text();
    EXPECT_EQ(items, QStringList({"Undo zoom", "Axis scale", "Print"}));
}

TEST_F(GraphMenus, RightClickOpensEachGraphsMenu) {
    // The graphs' own popups are off, so the menus open only through customContextMenuRequested.
    EXPECT_FALSE(main->GetAllowPopup());
    EXPECT_FALSE(system->GetAllowPopup());
    window.resize(400, 300);
    main->setGeometry(0, 0, 200, 300);
    system->setGeometry(200, 0, 200, 300);
    window.show();
    // Emits the signal directly instead of sending a mouse event; the point is in the graph's own
    // coordinates.
    emit main->customContextMenuRequested(QPoint(10, 10));
    EXPECT_TRUE(menus.PopupMenu1->isVisible());
    EXPECT_FALSE(menus.PopupMenu2->isVisible());
    // Hiding the first menu before the next click checks that the second request opens only the
    // second menu.
    menus.PopupMenu1->hide();
    emit system->customContextMenuRequested(QPoint(10, 10));
    EXPECT_TRUE(menus.PopupMenu2->isVisible());
    menus.PopupMenu2->hide();
}

// With no graphs at all, each click slot must return without throwing.
TEST(GraphMenuNullGraphs, ActionsIgnoreAMissingGraph) {
    QWidget w;
    TGraphMenus m(&w, nullptr, nullptr);
    EXPECT_NO_THROW({
        m.Splitscreen1Click();
        m.AutoScale1Click();
        m.Fullscreen1Click();
        m.Scaleaxis1Click();
        m.Axisscale1Click();
        m.Print1Click();
    });
}

} // namespace
