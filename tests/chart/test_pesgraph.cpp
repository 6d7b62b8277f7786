// The graph control against the recording engine: property accessors reach
// the right engine id with the right kind of call, value maps, colours, text
// limits, actions, hot-spot events, input forwarding and notifications.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPalette>
#include <QStringList>
#include <set>

#include "chart/Pesgvcl.h"
#include "chart/engine/GraphEngineRecorder.h"
#include "platform/Services.h"

using chartengine::GraphCall;
using chartengine::RecordingGraphEngine;

// Lets gtest print QString values in failure messages as readable text.
void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

namespace {

// Each test gets a fresh recording engine and a parentless PESGraph bound to it. g is declared
// after eng, so it is destroyed first and never outlives the engine it calls. last() reads the
// newest recorded call, so it needs at least one call to have been recorded. values() dereferences
// the engine's value store for the graph's current handle.
struct ChartFixture : ::testing::Test {
    RecordingGraphEngine eng;
    std::unique_ptr<PESGraph> g = std::make_unique<PESGraph>(nullptr, &eng);
    const GraphCall& last() { return eng.calls.back(); }
    chartengine::GraphValues& values() { return *eng.values(g->hObject()); }
};

// Maps a property's kind and shape to the recorder op its setter must produce. Int, Bool, Enum and
// Color all travel as integers. Example: Color with shape I1 gives "setElemInt", and Single with
// shape RW gives "setSingle". The two-index shapes I2 and IJ share the setElem2 ops, and every
// kind other than Double, Single or Text falls to "setElem2Int". Any other shape gives an empty
// string, which matches no recorded op.
QString expectedSetOp(PropKind k, PropShape s) {
    const bool intLike = k == PropKind::Int || k == PropKind::Bool || k == PropKind::Enum || k == PropKind::Color;
    switch (s) {
    case PropShape::RW:
        if (intLike) return "setInt";
        return k == PropKind::Double ? "setDouble" : k == PropKind::Single ? "setSingle" : "setText";
    case PropShape::I1:
        if (intLike) return "setElemInt";
        return k == PropKind::Double ? "setElemDouble" : k == PropKind::Single ? "setElemSingle" : "setElemText";
    case PropShape::I2:
    case PropShape::IJ:
        if (k == PropKind::Double) return "setElem2Double";
        if (k == PropKind::Single) return "setElem2Single";
        return k == PropKind::Text ? "setElem2Text" : "setElem2Int";
    default:
        return QString();
    }
}

} // namespace

TEST_F(ChartFixture, EveryPropertySetterIsOneEngineCallWithItsIdAndKind) {
    // Points first so the [subset, point] writes land.
    g->SetSubsets(1);
    g->SetPoints(1);
    // Keeps the loop from passing on a table that is nearly empty.
    ASSERT_GE(pesPropertyTable().size(), 43u);
    for (const PESPropertyRow& row : pesPropertyTable()) {
        // Rows with no integer setter, such as read-only ones, have nothing to check here.
        if (!row.setFromInt) continue;
        if (row.id == 2115 || row.id == 2120) continue;   // keep the one-point graph
        const size_t before = eng.calls.size();
        // Every row is fed the same value, 2. With one subset and one point, any index the setter
        // passes is in range.
        row.setFromInt(*g, 2);
        // ASSERT rather than EXPECT stops at the first row that makes zero or several calls, so
        // the checks below never read another row's call.
        ASSERT_EQ(eng.calls.size(), before + 1) << row.name;
        EXPECT_EQ(last().op, expectedSetOp(row.kind, row.shape)) << row.name;
        EXPECT_EQ(last().id, row.id) << row.name;
        EXPECT_EQ(last().handle, g->hObject()) << row.name;
    }
}

// Every row, read-only ones included, must have a getter, and each read must be exactly one engine
// call with the row's id.
TEST_F(ChartFixture, EveryPropertyGetterIsOneEngineCallWithItsId) {
    g->SetSubsets(1);
    g->SetPoints(1);
    for (const PESPropertyRow& row : pesPropertyTable()) {
        ASSERT_NE(row.get, nullptr) << row.name;
        const size_t before = eng.calls.size();
        row.get(*g);
        ASSERT_EQ(eng.calls.size(), before + 1) << row.name;
        // Read-only rows are read with the plain single-value op of their kind. BF rows are read
        // one element at a time as doubles, as in the best-fit test below. All other rows use the
        // same op as their setter.
        QString expected = row.shape == PropShape::RO ? expectedSetOp(row.kind, PropShape::RW)
                         : row.shape == PropShape::BF ? QString("setElemDouble")
                                                      : expectedSetOp(row.kind, row.shape);
        // Turns the setter name into the getter name by swapping the first three letters, e.g.
        // "setElem2Text" becomes "getElem2Text".
        expected.replace(0, 3, "get");
        EXPECT_EQ(last().op, expected) << row.name;
        EXPECT_EQ(last().id, row.id) << row.name;
    }
}

TEST_F(ChartFixture, TableCoversEveryFamilyWithoutDuplicates) {
    std::set<QString> names;
    // insert() reports false for a name already seen, so each duplicate fails with its name.
    for (const PESPropertyRow& row : pesPropertyTable()) EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_GE(names.size(), 480u);
}

TEST_F(ChartFixture, SpecialConversionsOfThePeripheralFamilies) {
    // Best-fit coefficients: [i, j] is the one-index element 10 * i + j.
    g->GetBestFitCoeffs(2, 3);
    EXPECT_EQ(last().op, "getElemDouble");
    EXPECT_EQ(last().id, 3058);
    // (2, 3) becomes 10 * 2 + 3 = 23.
    EXPECT_EQ(last().a, 23);
    g->GetBestFitCoeffs(0, 12);
    // j is not limited to one digit: (0, 12) gives 12, the same element as (1, 2) would.
    EXPECT_EQ(last().a, 12);
    // Table-annotation locations.
    struct Loc { eTALocation o; int engine; };
    for (const Loc& c : {Loc{sgInsideTopRight, 15}, Loc{sgInsideAxis2, 102}, Loc{sgOutsideAxis5, 205},
                         Loc{sgInsideOverlap3, 0}}) {
        // Each enum value is sent to id 2961 as its mapped engine number. For example,
        // sgOutsideAxis5 goes as 205 and sgInsideOverlap3 as 0.
        g->SetTALocation(c.o);
        EXPECT_EQ(last().id, 2961);
        EXPECT_EQ(int(last().num), c.engine);
    }
    // Writing straight into the engine bypasses the control, so the read checks only the reverse
    // map.
    eng.setInt(g->hObject(), 2961, 205);
    EXPECT_EQ(g->GetTALocation(), sgOutsideAxis5);
    eng.setInt(g->hObject(), 2961, 50);
    // 50 is not a mapped engine value, and it reads back as sgTopCenterDesk.
    EXPECT_EQ(g->GetTALocation(), sgTopCenterDesk);
    // The second plotting method goes through its map; PlottingMethods[i] does not.
    g->SetPlottingMethodII(sgStep2);
    // sgStep2 goes through the second map and is sent as 21.
    EXPECT_EQ(int(last().num), 21);
    g->SetPlottingMethods(1, 8);
    EXPECT_EQ(last().op, "setElemInt");
    // The array element gets the raw number 8 unchanged.
    EXPECT_EQ(int(last().num), 8);
    // Two-index cells pass i then j, and keep their values apart from the data series.
    g->SetTAText(3, 4, "cell");
    EXPECT_EQ(last().op, "setElem2Text");
    EXPECT_EQ(last().id, 2954);
    EXPECT_EQ(last().a, 3);
    EXPECT_EQ(last().b, 4);
    EXPECT_EQ(g->GetTAText(3, 4), "cell");
    g->SetTAColor(0, 1, clBtnFace);
    // A system colour in a table-annotation cell is stored as its resolved RGB value.
    EXPECT_EQ(uint32_t(last().num), ColorToRGB(clBtnFace));
    // Double data series keep double precision.
    g->SetSubsets(1);
    g->SetPoints(2);
    g->SetYDataII(0, 1, 1.0 / 3.0);
    // One third has no exact float form, so exact equality shows that the value never went through
    // a single-precision step.
    EXPECT_EQ(g->GetYDataII(0, 1), 1.0 / 3.0);
    // Painting is read-only, its low byte as a Boolean.
    eng.setInt(g->hObject(), 2916, 0x100);
    // 0x100 is nonzero, but its low byte is zero, so it reads as false.
    EXPECT_FALSE(g->GetPainting());
}

TEST_F(ChartFixture, PropertiesTheProgramUsesHaveTheirEngineIds) {
    struct Case { const char* name; int id; };
    const Case cases[] = {{"Subsets", 2115}, {"Points", 2120}, {"XData", 2135}, {"YData", 2140},
                          {"SubsetLabels", 2125}, {"SubsetColors", 2190}, {"SubsetLineTypes", 3271},
                          {"SubsetPointTypes", 3270}, {"NullDataValueX", 3656}, {"PlottingMethod", 3090},
                          {"PlottingMethodII", 3011}, {"DeskColor", 2320}, {"ManualMaxY", 3060},
                          {"MultiAxesProportions", 3007}, {"HorzLineAnnotationColor", 3217},
                          {"AllowAxisPage", 2937}, {"RYAxisComparisonSubsets", 3225}};
    for (const Case& c : cases) {
        bool found = false;
        for (const PESPropertyRow& row : pesPropertyTable())
            if (QString(row.name) == c.name) { found = true; EXPECT_EQ(row.id, c.id) << c.name; }
        // A listed name that is missing from the table fails here.
        EXPECT_TRUE(found) << c.name;
    }
}

TEST_F(ChartFixture, PlottingMethodValueMapsBothWays) {
    // Index o is the ePlottingMethod ordinal, and map1[o] is the engine number it must be sent as.
    // For example, o = 2 is sent as 4 and o = 7 as 12.
    const int map1[] = {0, 2, 4, 8, 13, 15, 16, 12, 17, 3, 1, 11, 21, 22, 23, 24};
    for (int o = 0; o < 16; ++o) {
        g->SetPlottingMethod(ePlottingMethod(o));
        EXPECT_EQ(last().op, "setInt");
        EXPECT_EQ(int(last().num), map1[o]);
        // Reading back must invert the map exactly for each of the 16 values.
        EXPECT_EQ(g->GetPlottingMethod(), ePlottingMethod(o));
    }
    // The second plotting method has its own, shorter map; for example, o = 3 is sent as 13.
    const int map2[] = {0, 2, 8, 13, 15, 16, 17, 21, 22};
    for (int o = 0; o < 9; ++o) {
        g->SetPlottingMethodII(ePlottingMethodII(o));
        EXPECT_EQ(int(last().num), map2[o]);
        EXPECT_EQ(g->GetPlottingMethodII(), ePlottingMethodII(o));
    }
    // An engine value outside the map reads as the first value.
    eng.setInt(g->hObject(), 3090, 5);
    // 5 appears nowhere in map1, so it reads as the first value.
    EXPECT_EQ(g->GetPlottingMethod(), sgLine);
    eng.setInt(g->hObject(), 3011, 4);
    // 4 appears nowhere in map2, so it reads as sgLine2.
    EXPECT_EQ(g->GetPlottingMethodII(), sgLine2);
}

TEST_F(ChartFixture, SystemColoursAreStoredAsRgb) {
    const QColor face = QApplication::palette().color(QPalette::Button);
    // Builds the expected value with red in the low byte, green in the next byte and blue in the
    // third byte, from the palette's current button colour.
    const TColor rgb = TColor(face.red()) | TColor(face.green()) << 8 | TColor(face.blue()) << 16;
    g->SetDeskColor(clBtnFace);
    EXPECT_EQ(uint32_t(last().num), rgb);
    // The read returns the stored RGB value, not clBtnFace.
    EXPECT_EQ(g->GetDeskColor(), rgb);
    g->SetSubsetColors(2, clBtnFace);
    EXPECT_EQ(uint32_t(last().num), rgb);
    g->SetSubsetColors(2, clBlue);
    // A plain colour round-trips unchanged.
    EXPECT_EQ(g->GetSubsetColors(2), clBlue);
}

TEST_F(ChartFixture, TextsAreCutAt255Characters) {
    g->SetMainTitle(QString(300, 'a'));
    // 300 characters go to the engine as 255.
    EXPECT_EQ(last().text.size(), 255);
    EXPECT_EQ(g->GetMainTitle(), QString(255, 'a'));
    g->SetSubsetLabels(0, QString(400, 'b'));
    // A subset label is cut the same way: 400 characters are kept as 255.
    EXPECT_EQ(g->GetSubsetLabels(0).size(), 255);
}

TEST_F(ChartFixture, TwoDoubleReadsInARowKeepTheirOwnValues) {
    g->SetManualScaleControlY(sgManualMinAndMax);
    g->SetManualMinY(-15);
    g->SetManualMaxY(150);
    // Both values are held before either is checked. The test fails if the second read's value
    // replaces the first's.
    const double lo = g->GetManualMinY();
    const double hi = g->GetManualMaxY();
    EXPECT_EQ(lo, -15);
    EXPECT_EQ(hi, 150);
}

TEST_F(ChartFixture, PropertiesSetBeforeShowSurviveAndNotificationsReachTheLiveObject) {
    g->SetMainTitle("before");
    g->SetSubsets(3);
    g->SetPoints(4);
    g->SetYData(1, 2, 5.0f);
    // The handle before show(); creating the engine window replaces it.
    const chartengine::GraphHandle first = g->hObject();
    g->resize(200, 150);
    g->show();
    ASSERT_TRUE(g->engineWindowCreated());
    EXPECT_NE(g->hObject(), first);
    // The title, the subset count and the data point set before show() must all be found on the
    // new object.
    EXPECT_EQ(g->GetMainTitle(), "before");
    EXPECT_EQ(g->GetSubsets(), 3);
    EXPECT_EQ(g->GetYData(1, 2), 5.0f);
    g->SetYData(1, 3, 6.0f);   // series writes land in the live object
    EXPECT_EQ(g->GetYData(1, 3), 6.0f);
    // The listener sits on the live object, not on the one it replaced.
    ASSERT_EQ(eng.listeners.count(g->hObject()), 1u);
    EXPECT_EQ(eng.listeners.count(first), 0u);
    int zooms = 0;
    QObject::connect(g.get(), &PESGraph::OnZoomIn, [&] { ++zooms; });
    // Calling the recorded listener directly stands in for the engine's notification. The
    // connected handler must run exactly once.
    eng.listeners[g->hObject()]->graphNotify(chartengine::gid::NotifyZoomIn);
    EXPECT_EQ(zooms, 1);
}

TEST_F(ChartFixture, FailedCreationLeavesHandleZeroAndCallsStillSafe) {
    RecordingGraphEngine failing;
    // Creation fails from the start, so the control never has a live handle.
    failing.failCreate = true;
    PESGraph none(nullptr, &failing);
    EXPECT_EQ(none.hObject(), 0);
    none.SetSubsets(4);   // goes to handle 0, which the engine ignores
    // Nothing was stored for handle 0, so the read gives 0.
    EXPECT_EQ(none.GetSubsets(), 0);
    none.resize(80, 80);
    const QImage img = none.grab().toImage();   // paints the background
    // Painting with no engine object still produces an image.
    EXPECT_FALSE(img.isNull());
}

namespace {
// Throws plat::Exception on every draw; everything else behaves as the recorder does.
struct ThrowingEngine : RecordingGraphEngine {
    void render(chartengine::GraphHandle, QPainter&, const QRect&) override { throw plat::Exception("draw"); }
};
} // namespace

TEST(ChartPaint, PaintingFlagIsClearedEvenWhenDrawingFails) {
    ThrowingEngine eng;
    PESGraph g(nullptr, &eng);
    g.resize(60, 60);
    // The exception raised inside paint must not leave the Painting flag set.
    g.grab();
    EXPECT_EQ(eng.getInt(g.hObject(), chartengine::gid::Painting), 0);
    // And a second paint still draws.
    const size_t renders = eng.callsOf("setInt", chartengine::gid::Painting).size();
    g.grab();
    EXPECT_GT(eng.callsOf("setInt", chartengine::gid::Painting).size(), renders);
}

TEST_F(ChartFixture, PaintWithThePaintingFlagSetDrawsTheBackgroundOnly) {
    g->resize(60, 60);
    // The flag is set as if by someone else, and the recorded calls are cleared so that the counts
    // below cover only this paint.
    eng.setInt(g->hObject(), chartengine::gid::Painting, 1);
    eng.calls.clear();
    const QImage img = g->grab().toImage();
    EXPECT_EQ(eng.count("render"), 0);
    // The centre pixel is the widget's window colour, so only the background was drawn.
    EXPECT_EQ(img.pixelColor(30, 30), g->palette().color(QPalette::Window));
    EXPECT_EQ(eng.getInt(g->hObject(), chartengine::gid::Painting), 1);   // not ours to clear
}

TEST_F(ChartFixture, KeepsItsMinimumSize) {
    // Asks for a size below the minimum; the control must keep at least 50 by 50.
    g->resize(10, 20);
    EXPECT_GE(g->width(), 50);
    EXPECT_GE(g->height(), 50);
}

// --- Actions ---------------------------------------------------------------

TEST_F(ChartFixture, ActionTable) {
    // Every action must go to this one handle.
    const chartengine::GraphHandle h = g->hObject();
    // n1 and n2 are the numeric arguments set before the action. op, id, ca and cb are the op, id,
    // a and b the recorded call must carry.
    struct Case { ePEactions a; int n1, n2; QString op; int id, ca, cb; };
    // The two print-dialog rows show the switch: with narg1 0 the call has id 1, and with narg1
    // 800 it has id 0 and a 800. The clipboard rows pass the format as the id.
    const Case cases[] = {
        {sgReinitialize, 0, 0, "reinitialize", 0, 0, 0},
        {sgResetImage, 640, 480, "resetImage", 0, 640, 480},
        {sgMaximize, 0, 0, "maximize", 0, 0, 0},
        {sgCustomize, 0, 0, "customizeDialog", 0, 0, 0},
        {sgExportDialog, 0, 0, "exportDialog", 0, 0, 0},
        {sgPrintDialog, 0, 0, "printDialog", 1, 0, 0},
        {sgPrintDialog, 800, 0, "printDialog", 0, 800, 0},
        {sgColorDialog, 0, 0, "colorDialog", 0, 0, 0},
        {sgFontDialog, 0, 0, "fontDialog", 0, 0, 0},
        {sgPopupMenu, 12, 34, "popupMenu", 0, 12, 34},
        {sgMetaToClip, 100, 50, "toClipboard", int(chartengine::GraphFormat::Metafile), 100, 50},
        {sgBmpToClip, 1, 2, "toClipboard", int(chartengine::GraphFormat::Bitmap), 1, 2},
        {sgOleToClip, 0, 0, "toClipboard", int(chartengine::GraphFormat::Ole), 0, 0},
        {sgReinitCustoms, 0, 0, "reinitializeCustoms", 0, 0, 0},
        {sgUndoZoom, 0, 0, "undoZoom", 0, 0, 0},
        {sgJpegToClip, 0, 0, "toClipboard", int(chartengine::GraphFormat::Jpeg), 0, 0},
        {sgPngToClip, 0, 0, "toClipboard", int(chartengine::GraphFormat::Png), 0, 0},
    };
    // The arguments are set before each action because the action reads them at the moment it
    // runs.
    for (const Case& c : cases) {
        g->SetPEnarg1(c.n1);
        g->SetPEnarg2(c.n2);
        g->SetPEactions(c.a);
        // The last action is stored and reads back.
        EXPECT_EQ(g->GetPEactions(), c.a);
        EXPECT_EQ(last().op, c.op) << int(c.a);
        EXPECT_EQ(last().handle, h);
        EXPECT_EQ(last().id, c.id) << int(c.a);
        EXPECT_EQ(last().a, c.ca) << int(c.a);
        EXPECT_EQ(last().b, c.cb) << int(c.a);
    }
}

TEST_F(ChartFixture, ReinitAndResetAlwaysPassesZeroSize) {
    g->SetPEnarg1(300);
    g->SetPEnarg2(200);
    // Cleared after the arguments are set, so the count covers only the action's own calls.
    eng.calls.clear();
    g->SetPEactions(sgReinitAndReset);
    ASSERT_EQ(eng.calls.size(), 2u);
    EXPECT_EQ(eng.calls[0].op, "reinitialize");
    EXPECT_EQ(eng.calls[1].op, "resetImage");
    // The size is 0 by 0 even though the arguments hold 300 by 200.
    EXPECT_EQ(eng.calls[1].a, 0);
    EXPECT_EQ(eng.calls[1].b, 0);
}

TEST_F(ChartFixture, PrintGraphPassesTheDefaultOrientation) {
    // The default orientation is read from the engine and sent as the print call's id.
    eng.setInt(g->hObject(), chartengine::gid::DefOrientation, 2);
    g->SetPEactions(sgPrintGraph);
    EXPECT_EQ(last().op, "print");
    EXPECT_EQ(last().id, 2);
}

TEST_F(ChartFixture, FileActionsPassNameAndSizeAndRefuseLongNames) {
    g->SetPEnarg1(320);
    g->SetPEnarg2(240);
    g->SetPEstrarg1("/tmp/x.png");
    // The file action sends the format as the id, the path as the text and narg1 as a.
    g->SetPEactions(sgPngToFile);
    EXPECT_EQ(last().op, "toFile");
    EXPECT_EQ(last().id, int(chartengine::GraphFormat::Png));
    EXPECT_EQ(last().text, "/tmp/x.png");
    EXPECT_EQ(last().a, 320);

    // 5 + 300 + 4 = 309 characters is over the limit.
    g->SetPEstrarg1("/tmp/" + QString(300, 'n') + ".bmp");
    const int before = eng.count("toFile");
    // The action throws and makes no file call at all.
    EXPECT_THROW(g->SetPEactions(sgBmpToFile), plat::Exception);
    EXPECT_EQ(eng.count("toFile"), before);

    // The recorder now reports failure from the write, and the action turns that failure into an
    // exception.
    eng.fileResult = false;
    g->SetPEstrarg1("/nowhere/x.jpg");
    EXPECT_THROW(g->SetPEactions(sgJpegToFile), plat::Exception);
}

TEST_F(ChartFixture, TextExportArgumentIsCutAt255) {
    g->SetPEnarg1(3);
    g->SetPEstrarg1(QString(300, 'q'));
    g->SetPEactions(sgTextExportDialog);
    EXPECT_EQ(last().op, "textExportDialog");
    // narg1 is passed as the id, and the text argument is cut to 255 characters.
    EXPECT_EQ(last().id, 3);
    EXPECT_EQ(last().text.size(), 255);
}

TEST_F(ChartFixture, UnknownActionOnlyStoresTheValue) {
    eng.calls.clear();
    // 40 is not a handled action: no engine call is made, but the value is stored and reads back.
    g->SetPEactions(ePEactions(40));
    EXPECT_TRUE(eng.calls.empty());
    EXPECT_EQ(int(g->GetPEactions()), 40);
}

// --- Hot spots and input ----------------------------------------------------

namespace {
// Every handler that connectAll connects appends through this pointer, so it must point at the log
// of the test whose graph is firing.
QStringList* g_log = nullptr;
// Connects the hot-spot signals, each to a handler that logs one line made of its name and
// arguments. In the cases below, the first number logged is 1 for a double click and 0 for a
// single click. OnSubTitle is not connected here.
void connectAll(PESGraph* g, QStringList& log) {
    g_log = &log;
    auto L = [](QString s) { g_log->append(s); };
    QObject::connect(g, &PESGraph::OnSubsetHotSpot, [=](int d, int s) { L(QString("Subset %1 %2").arg(d).arg(s)); });
    QObject::connect(g, &PESGraph::OnDataHotSpot, [=](int d, int s, int p) { L(QString("Data %1 %2 %3").arg(d).arg(s).arg(p)); });
    QObject::connect(g, &PESGraph::OnGraphHotSpot, [=](int d, int a, double x, double y) { L(QString("Graph %1 %2 %3 %4").arg(d).arg(a).arg(x).arg(y)); });
    QObject::connect(g, &PESGraph::OnGraphAnnotHotSpot, [=](int d, int i) { L(QString("GraphAnnot %1 %2").arg(d).arg(i)); });
    QObject::connect(g, &PESGraph::OnHorzLineAnnotHotSpot, [=](int d, int i) { L(QString("HorzLine %1 %2").arg(d).arg(i)); });
    QObject::connect(g, &PESGraph::OnVertLineAnnotHotSpot, [=](int d, int i) { L(QString("VertLine %1 %2").arg(d).arg(i)); });
    QObject::connect(g, &PESGraph::OnMainTitle, [=](int d) { L(QString("MainTitle %1").arg(d)); });
    QObject::connect(g, &PESGraph::OnMultiBottomTitle, [=](int d, int i, int j) { L(QString("MultiBottom %1 %2 %3").arg(d).arg(i).arg(j)); });
    QObject::connect(g, &PESGraph::OnYAxisLabel, [=](int d, int a, int r) { L(QString("YAxisLabel %1 %2 %3").arg(d).arg(a).arg(r)); });
    QObject::connect(g, &PESGraph::OnXAxis, [=](int d, int t, double x) { L(QString("XAxis %1 %2 %3").arg(d).arg(t).arg(x)); });
    QObject::connect(g, &PESGraph::OnYAxis, [=](int d, int a, int r, double y) { L(QString("YAxis %1 %2 %3 %4").arg(d).arg(a).arg(r).arg(y)); });
    QObject::connect(g, &PESGraph::OnGridNumber, [=](int d, int t, int a, double n) { L(QString("Grid %1 %2 %3 %4").arg(d).arg(t).arg(a).arg(n)); });
    QObject::connect(g, &PESGraph::OnTableAnnotation, [=](int d, int i, int r, int c) { L(QString("Table %1 %2 %3 %4").arg(d).arg(i).arg(r).arg(c)); });
}

// Sends a left-button press, or a double click, at (20, 30). The event is marked not accepted
// before it is sent, so the return value tells whether the control took it: true when it handled
// the click itself, false when default handling should follow.
bool click(PESGraph& g, Qt::KeyboardModifiers mods = Qt::NoModifier, bool dbl = false) {
    QMouseEvent e(dbl ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, QPointF(20, 30),
                  QPointF(20, 30), Qt::LeftButton, Qt::LeftButton, mods);
    e.setAccepted(false);
    QApplication::sendEvent(&g, &e);
    return e.isAccepted();
}
} // namespace

TEST_F(ChartFixture, HotSpotTypesFireTheirEvents) {
    QStringList log;
    connectAll(g.get(), log);
    // The three values reach OnGraphHotSpot as its last three arguments, after the double-click
    // flag.
    eng.nextGraphHotSpot = {2, 1.5, -3.25};
    // Because the pixel comes back unchanged, the Y-axis case reports 9 and the X-axis case
    // reports 7.
    eng.nextPointer = QPoint(7, 9);   // the recorder's pixel-to-data returns the pixel
    // Grid cases whose second field is 4 read this element, so they report 2.5.
    eng.setElemDouble(g->hObject(), chartengine::gid::GridNumbers, 4, 2.5);
    struct Case { int type, first, second, dbl; QString expected; };
    // Each case gives the hot-spot type, its two indexes, the double-click flag and the line it
    // must log. Types 19, 21 and 22 all raise OnGridNumber, with 1, 0 and 3 as their second
    // argument. Type 42 reports 19 where type 23 reports 0.
    const Case cases[] = {
        {1, 3, 0, 0, "Subset 0 3"},          {1, 3, 0, 1, "Subset 1 3"},
        {3, 0, 0, 0, "Graph 0 2 1.5 -3.25"}, {5, 2, 17, 0, "Data 0 2 17"},
        {6, 4, 0, 0, "GraphAnnot 0 4"},      {9, 1, 0, 1, "HorzLine 1 1"},
        {10, 2, 0, 0, "VertLine 0 2"},       {11, 0, 0, 1, "MainTitle 1"},
        {14, 5, 2, 0, "MultiBottom 0 5 2"},  {15, 1, 1, 0, "YAxisLabel 0 1 1"},
        {17, 1, 1, 0, "YAxis 0 1 1 9"},      {18, 1, 0, 0, "XAxis 0 1 7"},
        {19, 2, 4, 0, "Grid 0 1 2 2.5"},     {21, 2, 4, 0, "Grid 0 0 2 2.5"},
        {22, 2, 4, 0, "Grid 0 3 2 2.5"},     {23, 6, 7, 0, "Table 0 0 6 7"},
        {42, 6, 7, 1, "Table 1 19 6 7"},
    };
    for (const Case& c : cases) {
        // The log is cleared per case; each click must be accepted and must log exactly one line.
        log.clear();
        eng.nextHotSpot = {c.type, c.first, c.second};
        EXPECT_TRUE(click(*g, Qt::NoModifier, c.dbl != 0)) << c.type;
        ASSERT_EQ(log.size(), 1) << c.type;
        EXPECT_EQ(log[0], c.expected);
    }
}

TEST_F(ChartFixture, MaskedUnassignedAndEmptyHotSpots) {
    QStringList log;
    connectAll(g.get(), log);
    eng.nextHotSpot = {1, 3, 0};
    // Shift or Ctrl: the click is forwarded but fires nothing and gets the default handling.
    const int inputs = eng.count("input");
    EXPECT_FALSE(click(*g, Qt::ShiftModifier));
    EXPECT_FALSE(click(*g, Qt::ControlModifier));
    EXPECT_TRUE(log.isEmpty());
    // Both modified clicks still reached the engine as input.
    EXPECT_EQ(eng.count("input"), inputs + 2);
    // A listed hot spot whose event nobody handles: no default handling either.
    eng.nextHotSpot = {12, 0, 0};   // OnSubTitle, not connected
    // Accepted with nothing logged: a listed hot spot is taken even when no handler is connected.
    EXPECT_TRUE(click(*g));
    EXPECT_TRUE(log.isEmpty());
    // No hot spot, or a type with no event: default handling.
    eng.nextHotSpot = {0, 0, 0};
    // Neither the empty hot spot (type 0) nor type 2 is accepted.
    EXPECT_FALSE(click(*g));
    eng.nextHotSpot = {2, 0, 0};
    EXPECT_FALSE(click(*g));
}

TEST_F(ChartFixture, RightButtonReleaseReachesEngineAsOnePress) {
    eng.calls.clear();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 6), QPointF(5, 6), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    // The press and the release together must yield exactly one forwarded input, RButtonDown, at
    // the press point (5, 6).
    QApplication::sendEvent(g.get(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 6), QPointF(5, 6), Qt::RightButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(g.get(), &release);
    const auto inputs = eng.callsOf("input");
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].text, "RButtonDown");
    EXPECT_EQ(inputs[0].a, 5);
    EXPECT_EQ(inputs[0].b, 6);
}

TEST_F(ChartFixture, RepeatedMouseMovesAreForwardedOnce) {
    eng.calls.clear();
    // Three moves to the same point (8, 8) reach the engine as one input.
    for (int i = 0; i < 3; ++i) {
        QMouseEvent move(QEvent::MouseMove, QPointF(8, 8), QPointF(8, 8), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(g.get(), &move);
    }
    EXPECT_EQ(eng.count("input"), 1);
}

TEST_F(ChartFixture, ScrollNotificationsKeepTheFullPositionAndIgnoreEndScroll) {
    // show() creates the engine window, whose listener the test calls.
    g->show();
    chartengine::GraphListener* l = eng.listeners[g->hObject()];
    ASSERT_NE(l, nullptr);
    std::vector<std::pair<int, int>> seen;
    QObject::connect(g.get(), &PESGraph::OnVertScroll, [&](TScrollCode c, int p) { seen.push_back({c, p}); });
    // 100000 exceeds 65535, so the check fails if the position is narrowed to 16 bits.
    l->graphScroll(true, scTrack, 100000);
    l->graphScroll(true, scEndScroll, 5);
    // The end-scroll notification raises no event.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, 100000);
    EXPECT_EQ(g->mirroredScroll(true).pos, 100000);
}

TEST_F(ChartFixture, CustomGridNumberTextIsBounded) {
    g->show();
    eng.gridNumber = {1, 0, 12.5, "12.5"};
    QObject::connect(g.get(), &PESGraph::OnCustomGridnumbers,
                     [](int, int, double n, QString& text) { text = QString(100, 'g') + QString::number(n); });
    eng.listeners[g->hObject()]->graphNotify(chartengine::gid::NotifyCustomGridNumbers);
    EXPECT_EQ(eng.gridNumber.text, QString(48, 'g'));
    EXPECT_EQ(eng.count("setCustomGridNumber"), 1);
}

TEST_F(ChartFixture, ParamUpdateMirrorsScrollBarsOnlyWithMinimumOne) {
    g->show();
    // The vertical bar's first field is 1 and the horizontal bar's is 0. Only the vertical bar is
    // mirrored, with position 42; the horizontal one stays at max 0, position 0.
    eng.vScroll = {1, 500, 42};
    eng.hScroll = {0, 500, 42};
    int updates = 0;
    QObject::connect(g.get(), &PESGraph::OnParamUpdate, [&] { ++updates; });
    eng.listeners[g->hObject()]->graphNotify(chartengine::gid::NotifyParamUpdate);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(g->mirroredScroll(true).pos, 42);
    EXPECT_EQ(g->mirroredScroll(false).max, 0);
    EXPECT_EQ(g->mirroredScroll(false).pos, 0);
}

// --- Element writes ---------------------------------------------------------

TEST_F(ChartFixture, ElementWritesOutsideSubsetsAndPointsAreRefused) {
    // Valid indexes are now subsets 0 to 2 and points 0 to 4.
    g->SetSubsets(3);
    g->SetPoints(5);
    const int64_t refused = values().refusedWrites();
    g->SetYData(0, 5, 1.0f);    // one past the end
    g->SetYData(3, 0, 1.0f);    // subset past the end
    g->SetYData(0, -2, 1.0f);
    g->SetYData(-5, 0, 1.0f);
    // Each of the four out-of-range writes is counted as refused.
    EXPECT_EQ(values().refusedWrites(), refused + 4);
    // Reading a refused index gives 0.
    EXPECT_EQ(g->GetYData(0, 5), 0.0f);
    g->SetYData(-1, 2, 7.0f);   // every subset
    for (int s = 0; s < 3; ++s) EXPECT_EQ(g->GetYData(s, 2), 7.0f);
    g->SetYData(1, 4, 3.0f);
    g->SetPoints(8);            // growing keeps the data
    EXPECT_EQ(g->GetYData(1, 4), 3.0f);
    // The new points start at 0.
    EXPECT_EQ(g->GetYData(1, 7), 0.0f);
}

TEST_F(ChartFixture, IndexMinusOneEmptiesAOneDimensionalArray) {
    g->SetMultiAxesSubsets(0, 1);
    g->SetMultiAxesSubsets(1, 1);
    g->SetMultiAxesProportions(1, 0.75f);
    // Index -1 empties the array rather than writing to every element.
    g->SetMultiAxesSubsets(-1, 0);
    g->SetMultiAxesProportions(-1, 0);
    EXPECT_EQ(g->GetMultiAxesSubsets(1), 0);
    EXPECT_EQ(g->GetMultiAxesProportions(1), 0.0f);
    // Both arrays read 0 at index 1, and the subsets array has no elements left.
    EXPECT_EQ(values().elemCount(chartengine::gid::MultiAxesSubsets), 0);
}

TEST_F(ChartFixture, AxisValuesFollowTheWorkingAxis) {
    // The label, the scale control and the manual maximum are kept separately for each working
    // axis. Switching back must show axis 0's values, not the last ones written.
    g->SetWorkingAxis(0);
    g->SetYAxisLabel("nV");
    g->SetManualScaleControlY(sgManualMinAndMax);
    g->SetManualMaxY(100);
    g->SetWorkingAxis(1);
    g->SetYAxisLabel("A");
    g->SetManualScaleControlY(sgManualMinAndMax);
    g->SetManualMaxY(5);
    g->SetWorkingAxis(0);
    EXPECT_EQ(g->GetYAxisLabel(), "nV");
    EXPECT_EQ(g->GetManualMaxY(), 100);
    g->SetWorkingAxis(1);
    EXPECT_EQ(g->GetManualMaxY(), 5);
}

TEST_F(ChartFixture, EngineNotificationsBecomeTheirEvents) {
    g->show();
    chartengine::GraphListener* l = eng.listeners[g->hObject()];
    ASSERT_NE(l, nullptr);
    QStringList seen;
    QObject::connect(g.get(), &PESGraph::OnPreHScroll, [&] { seen << "PreHScroll"; });
    QObject::connect(g.get(), &PESGraph::OnPreVScroll, [&] { seen << "PreVScroll"; });
    QObject::connect(g.get(), &PESGraph::OnZoomIn, [&] { seen << "ZoomIn"; });
    QObject::connect(g.get(), &PESGraph::OnZoomOut, [&] { seen << "ZoomOut"; });
    QObject::connect(g.get(), &PESGraph::OnCursorMoved, [&] { seen << "CursorMoved"; });
    QObject::connect(g.get(), &PESGraph::OnPreCursorMove, [&] { seen << "PreCursorMove"; });
    QObject::connect(g.get(), &PESGraph::OnCustomizeDlg, [&] { seen << "CustomizeDlg"; });
    QObject::connect(g.get(), &PESGraph::OnPopupMenu, [&] { seen << "PopupMenu"; });
    // The first eight codes raise the eight events in the order listed. 1234 raises none of them.
    const int codes[] = {3981, 3982, 3966, 3967, 3953, 3973, 3974, 3975, 1234};
    for (int c : codes) l->graphNotify(c);
    EXPECT_EQ(seen, (QStringList{"PreHScroll", "PreVScroll", "ZoomIn", "ZoomOut", "CursorMoved", "PreCursorMove",
                                 "CustomizeDlg", "PopupMenu"}));

    // The custom menu reads its indexes only when someone listens.
    eng.calls.clear();
    l->graphNotify(chartengine::gid::NotifyCustomMenu);
    // With no OnCustomMenu handler connected, the notification makes no integer reads.
    EXPECT_EQ(eng.count("getInt"), 0);
    eng.setInt(g->hObject(), 2675, 4);
    eng.setInt(g->hObject(), 2676, 1);
    std::pair<int, int> menu{-1, -1};
    QObject::connect(g.get(), &PESGraph::OnCustomMenu, [&](int m, int s) { menu = {m, s}; });
    l->graphNotify(chartengine::gid::NotifyCustomMenu);
    // Ids 2675 and 2676 reach the handler as its two arguments, in that order.
    EXPECT_EQ(menu, std::make_pair(4, 1));
}

TEST_F(ChartFixture, WheelAndKeysAreForwarded) {
    eng.calls.clear();
    // A vertical wheel delta of 120 is forwarded as MouseWheel with a = 120.
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(g.get(), &wheel);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(g.get(), &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(g.get(), &up);
    const auto inputs = eng.callsOf("input");
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].text, "MouseWheel");
    EXPECT_EQ(inputs[0].a, 120);
    EXPECT_EQ(inputs[1].text, "KeyDown");
    // Key press and key release are forwarded as KeyDown, carrying the Qt key code, and then
    // KeyUp.
    EXPECT_EQ(inputs[1].a, int(Qt::Key_Left));
    EXPECT_EQ(inputs[2].text, "KeyUp");
}

TEST_F(ChartFixture, FailedRecreationKeepsTheParentlessObject) {
    g->SetSubsets(2);
    const chartengine::GraphHandle h = g->hObject();
    // Set after construction, so only the recreation inside show() fails.
    eng.failCreate = true;
    g->show();
    EXPECT_FALSE(g->engineWindowCreated());
    EXPECT_EQ(g->hObject(), h);
    EXPECT_EQ(g->GetSubsets(), 2);
    // The old handle and its data are kept, but no listener is attached to it.
    EXPECT_EQ(eng.listeners.count(h), 0u);
}

TEST_F(ChartFixture, LoadedRebuildsThePicture) {
    eng.calls.clear();
    g->Loaded();
    // Loaded() makes exactly two calls: reinitialize, then resetImage.
    ASSERT_EQ(eng.calls.size(), 2u);
    EXPECT_EQ(eng.calls[0].op, "reinitialize");
    EXPECT_EQ(eng.calls[1].op, "resetImage");
}
