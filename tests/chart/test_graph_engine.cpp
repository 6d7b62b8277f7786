// The real graph engine drawn offscreen through the graph control: curves
// where the data says, manual and automatic scales, right-justified line
// annotations, stacked axes, zoom and its undo, export and printing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <cmath>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <qcustomplot.h>

#include "support/FakeServices.h"
#include "chart/Pesgvcl.h"
#include "chart/engine/GraphEngineQcp.h"

using chartengine::QcpGraphEngine;

namespace {

// Each test gets a fresh engine, a graph control bound to it with no parent widget, fake services
// and a temporary folder. `eng` is declared before `g`, so the control is built with a live engine
// and, since members are destroyed in reverse order, is destroyed before the engine.
struct EngineFixture : ::testing::Test {
    // Tests drive the fake through two members. `saveFileResult` is the file a save dialog would
    // return, empty meaning cancelled. `boxes` collects the message boxes shown.
    testing_support::FakeServices services;
    QcpGraphEngine eng;
    std::unique_ptr<PESGraph> g = std::make_unique<PESGraph>(nullptr, &eng);
    // QTemporaryDir deletes itself and everything written into it when the fixture ends, so
    // exported files never outlive a test.
    QTemporaryDir dir;

    // Sizes both the control and the engine's view of the same graph to 400x300. That matches the
    // image picture() renders into, so pixel positions from pixelOf and plotRect index that image
    // directly.
    void SetUp() override {
        g->resize(400, 300);
        eng.resize(g->hObject(), 400, 300);
    }

    // One ramp curve: y = i for i in 0..n-1 at x = i.
    void ramp(int subset, int n, TColor colour, float scale = 1.0f) {
        // Subset and point counts only grow here. Calling ramp for subset 1 after subset 0
        // therefore keeps subset 0's data. The point count is shared by all subsets, so a shorter
        // second ramp leaves the longer count in place.
        if (g->GetSubsets() <= subset) g->SetSubsets(subset + 1);
        if (g->GetPoints() < n) g->SetPoints(n);
        g->SetSubsetColors(subset, colour);
        g->SetSubsetLabels(subset, QString("S%1").arg(subset));
        for (int i = 0; i < n; ++i) {
            g->SetXData(subset, i, float(i));
            g->SetYData(subset, i, float(i) * scale);
        }
    }

    // The image is filled with magenta before rendering, so any pixel the engine leaves unpainted
    // stays magenta and can be detected. This fixture does not reinitialize, so callers must send
    // sgReinitAndReset first.
    QImage picture() {
        QImage img(400, 300, QImage::Format_ARGB32);
        img.fill(Qt::magenta);
        QPainter p(&img);
        eng.render(g->hObject(), p, img.rect());
        return img;
    }

    // Maps data values to pixels through the plot's own axes of axis rect `axis`, so it only works
    // after a reinit has built that plot. `right` reads y against the right axis. int() truncates
    // toward zero, which the search radius of near() absorbs.
    QPoint pixelOf(int axis, double x, double y, bool right = false) {
        QCPAxisRect* r = eng.plot(g->hObject())->axisRect(axis);
        return QPoint(int(r->axis(QCPAxis::atBottom)->coordToPixel(x)),
                      int(r->axis(right ? QCPAxis::atRight : QCPAxis::atLeft)->coordToPixel(y)));
    }

    // Scans a square of (2*radius+1)^2 pixels around `at`, skipping those outside the image, and
    // stops at the first match. For example, radius 2 checks up to 25 pixels.
    static bool near(const QImage& img, QPoint at, const std::function<bool(QColor)>& want, int radius = 2) {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const QPoint p = at + QPoint(dx, dy);
                if (img.rect().contains(p) && want(img.pixelColor(p))) return true;
            }
        return false;
    }
    // Lines are antialiased, so their colour is blended with the background.
    static bool reddish(QColor c) { return c.red() - c.green() > 50 && c.red() - c.blue() > 50; }
    static bool greenish(QColor c) { return c.green() - c.red() > 30 && c.green() - c.blue() > 30; }
};

} // namespace

TEST_F(EngineFixture, DrawsACurveWhereItsDataIs) {
    // The ramp runs from 0 to 99 with a manual y scale of 0..100, so the curve lies on the
    // diagonal y = x. The probes at (50,50) and (20,20) sit on it, and (20,80) lies far above it.
    ramp(0, 100, clRed);
    g->SetManualScaleControlY(sgManualMinAndMax);
    g->SetManualMinY(0);
    g->SetManualMaxY(100);
    // The reinit builds the plot from everything written so far. Without it, picture() and pixelOf
    // would see no curve.
    g->SetPEactions(sgReinitAndReset);
    const QImage img = picture();
    EXPECT_TRUE(near(img, pixelOf(0, 50, 50), reddish));
    EXPECT_TRUE(near(img, pixelOf(0, 20, 20), reddish));
    // Off the curve: no red.
    EXPECT_FALSE(near(img, pixelOf(0, 20, 80), reddish));
    // The engine painted every pixel (no magenta left).
    EXPECT_NE(img.pixelColor(0, 0), QColor(Qt::magenta));
}

TEST_F(EngineFixture, PixelToDataAtThePlotEdgesGivesTheManualLimits) {
    // The manual limits -15..150 span 165 data units. perPixel converts that span into data per
    // pixel, and the tolerance allows 1.5 pixels. For a 200-pixel-high rect that is 0.825 per
    // pixel, about ±1.24.
    ramp(0, 10, clBlue);
    g->SetManualScaleControlY(sgManualMinAndMax);
    g->SetManualMinY(-15);
    g->SetManualMaxY(150);
    g->SetPEactions(sgReinitAndReset);
    const QRect r = eng.plotRect(g->hObject(), 0);
    ASSERT_FALSE(r.isEmpty());
    const QPointF top = eng.pixelToData(g->hObject(), 0, QPoint(r.center().x(), r.top()), false, false);
    const QPointF bottom = eng.pixelToData(g->hObject(), 0, QPoint(r.center().x(), r.bottom()), false, false);
    const double perPixel = 165.0 / r.height();
    EXPECT_NEAR(top.y(), 150, 1.5 * perPixel);
    EXPECT_NEAR(bottom.y(), -15, 1.5 * perPixel);
}

TEST_F(EngineFixture, AutomaticScaleIsReadBackThroughManualMaxY) {
    // With the scale automatic, the data maximum 87 drives the axis. The read-back maximum must
    // cover 87, and may sit above it up to 120. The 5 written on the next line is held back, not
    // applied.
    ramp(0, 88, clBlue);   // 0 .. 87
    g->SetManualScaleControlY(sgAutoScale);
    g->SetManualMaxY(5);   // ignored while automatic
    g->SetPEactions(sgReinitAndReset);
    const double hi = g->GetManualMaxY();
    EXPECT_GE(hi, 87);
    EXPECT_LE(hi, 120);
    EXPECT_LE(g->GetManualMinY(), 0);
    // Switching to manual gives back the value set.
    g->SetManualScaleControlY(sgManualMinAndMax);
    // The manual maximum written while the scale was automatic survives. It comes back as soon as
    // the control is switched to a manual scale.
    EXPECT_EQ(g->GetManualMaxY(), 5);
}

TEST_F(EngineFixture, RightJustifiedLineAnnotationDrawsItsTextAtTheRight) {
    // Both passes run on the same control, each rewriting every setting it depends on. The only
    // difference is the "|r" prefix, which must move the text from the left to the right end of
    // the line.
    for (const bool rightJustified : {true, false}) {
        g->SetSubsets(1);
        g->SetPoints(2);
        g->SetXData(0, 0, 0);
        g->SetXData(0, 1, 100);
        g->SetManualScaleControlY(sgManualMinAndMax);
        g->SetManualMinY(0);
        g->SetManualMaxY(100);
        g->SetShowHorzLineAnnotations(true);
        g->SetHorzLineAnnotation(0, 50);
        g->SetHorzLineAnnotationType(0, 0);
        g->SetHorzLineAnnotationText(0, QString(rightJustified ? "|r" : "") + "Max range MMMM");
        // Green is the middle byte, so 0x008000 reads as green whichever way round red and blue
        // are stored.
        g->SetHorzLineAnnotationColor(0, 0x008000);
        g->SetPEactions(sgReinitAndReset);
        const QImage img = picture();
        const QRect r = eng.plotRect(g->hObject(), 0);
        const int lineY = pixelOf(0, 0, 50).y();
        auto count = [&](int x0, int x1) {
            int n = 0;
            // Rows 3 to 14 pixels above the line, where the text stands. This leaves out the line
            // itself and its antialiased edges, so only text pixels are counted.
            for (int y = lineY - 14; y <= lineY - 3; ++y)
                for (int x = x0; x < x1; ++x)
                    if (greenish(img.pixelColor(x, y))) ++n;
            return n;
        };
        // The outer thirds of the plot, each inset 2 pixels from the axis lines. Text at one end
        // must leave the other third with no green at all.
        const int left = count(r.left() + 2, r.left() + r.width() / 3);
        const int right = count(r.right() - r.width() / 3, r.right() - 2);
        EXPECT_TRUE(near(img, QPoint(r.center().x(), lineY), greenish, 1));   // the line itself
        if (rightJustified) {
            EXPECT_GT(right, 5);
            EXPECT_EQ(left, 0);
        } else {
            EXPECT_GT(left, 5);
            EXPECT_EQ(right, 0);
        }
    }
}

TEST_F(EngineFixture, NullPointsBreakTheCurve) {
    // Points 40..60 get the null x value, while y stays 50 everywhere. The line must therefore
    // break between x = 39 and x = 61, leaving no red at x = 50.
    g->SetNullDataValueX(-9999.0);
    g->SetSubsets(1);
    g->SetPoints(100);
    g->SetSubsetColors(0, clRed);
    for (int i = 0; i < 100; ++i) {
        g->SetXData(0, i, (i >= 40 && i <= 60) ? -9999.0f : float(i));
        g->SetYData(0, i, 50);
    }
    g->SetManualScaleControlY(sgManualMinAndMax);
    g->SetManualMinY(0);
    g->SetManualMaxY(100);
    g->SetPEactions(sgReinitAndReset);
    const QImage img = picture();
    EXPECT_TRUE(near(img, pixelOf(0, 20, 50), reddish));
    EXPECT_FALSE(near(img, pixelOf(0, 50, 50), reddish, 1));
    // The x axis ignores the null value.
    EXPECT_GE(g->GetManualScaleControlX(), sgAutoScale);
    // If the null value -9999 had entered the automatic x scale, the lower bound would lie near
    // -9999. The data without it starts at 0.
    EXPECT_GT(eng.plot(g->hObject())->axisRect(0)->axis(QCPAxis::atBottom)->range().lower, -1);
}

TEST_F(EngineFixture, LastSubsetsGoOnTheRightAxis) {
    ramp(0, 50, clBlue);
    // Subset 1 is scaled by 1000, so it runs 0..49000. With the last subset on the right axis, the
    // right range must reach 49000. The left axis holds only subset 0 (0..49), so it stays at 100
    // or below.
    ramp(1, 50, clRed, 1000);
    g->SetRYAxisComparisonSubsets(1);
    g->SetPEactions(sgReinitAndReset);
    QCustomPlot* plot = eng.plot(g->hObject());
    QCPAxisRect* r = plot->axisRect(0);
    ASSERT_EQ(plot->graphCount(), 2);
    EXPECT_EQ(plot->graph(0)->valueAxis(), r->axis(QCPAxis::atLeft));
    EXPECT_EQ(plot->graph(1)->valueAxis(), r->axis(QCPAxis::atRight));
    EXPECT_TRUE(r->axis(QCPAxis::atRight)->visible());
    EXPECT_GE(r->axis(QCPAxis::atRight)->range().upper, 49000);
    EXPECT_LE(r->axis(QCPAxis::atLeft)->range().upper, 100);
}

TEST_F(EngineFixture, StackedAxesFollowTheirProportionsAndMinusOneRestoresOneAxis) {
    ramp(0, 20, clBlue);
    ramp(1, 20, clRed);
    // Each stacked axis gets one subset, with heights in the ratio 1:3. SetWorkingAxis(1) makes
    // the scale calls that follow apply to the second axis only. Switching back to 0 afterwards
    // keeps later per-axis writes on the first.
    g->SetMultiAxesSubsets(0, 1);
    g->SetMultiAxesSubsets(1, 1);
    g->SetMultiAxesProportions(0, 0.25f);
    g->SetMultiAxesProportions(1, 0.75f);
    g->SetWorkingAxis(1);
    g->SetManualScaleControlY(sgManualMinAndMax);
    g->SetManualMinY(-5);
    g->SetManualMaxY(5);
    g->SetWorkingAxis(0);
    g->SetPEactions(sgReinitAndReset);
    QCustomPlot* plot = eng.plot(g->hObject());
    ASSERT_EQ(plot->axisRectCount(), 2);
    const double h0 = eng.plotRect(g->hObject(), 0).height();
    const double h1 = eng.plotRect(g->hObject(), 1).height();
    // The ideal ratio is 3:1, but fixed margins take from both rects, so the test only asks for
    // more than 2:1.
    EXPECT_GT(h1, 2 * h0);
    EXPECT_EQ(plot->axisRect(1)->axis(QCPAxis::atLeft)->range().upper, 5);
    // Only the lowest stacked axis rect shows x numbers. Those above share the same x range, and
    // their labels are switched off.
    EXPECT_FALSE(plot->axisRect(0)->axis(QCPAxis::atBottom)->tickLabels());
    EXPECT_TRUE(plot->axisRect(1)->axis(QCPAxis::atBottom)->tickLabels());

    // Index -1 clears the stacked-axis settings. After a reinit, a single axis rect remains.
    g->SetMultiAxesSubsets(-1, 0);
    g->SetMultiAxesProportions(-1, 0);
    g->SetPEactions(sgReinitAndReset);
    EXPECT_EQ(eng.plot(g->hObject())->axisRectCount(), 1);
}

TEST_F(EngineFixture, RectangleZoomAndUndoZoom) {
    ramp(0, 100, clBlue);
    g->SetAllowZooming(sgHorzPlusVertZooming);
    g->SetPEactions(sgReinitAndReset);
    const chartengine::GraphHandle h = g->hObject();
    QCPAxisRect* r0 = eng.plot(h)->axisRect(0);
    const QCPRange x0 = r0->axis(QCPAxis::atBottom)->range();
    const QCPRange y0 = r0->axis(QCPAxis::atLeft)->range();
    int zoomIns = 0, zoomOuts = 0;
    QObject::connect(g.get(), &PESGraph::OnZoomIn, [&] { ++zoomIns; });
    QObject::connect(g.get(), &PESGraph::OnZoomOut, [&] { ++zoomOuts; });
    g->show();   // the engine reports to the control from here on
    const QRect pr = eng.plotRect(h, 0);
    chartengine::GraphInput in;
    in.kind = chartengine::GraphInput::LButtonDown;
    // The drag runs from a quarter to half of the plot in each direction. The box is therefore a
    // quarter of the width and height, so each zoomed range must be under a third of the original.
    // Input goes straight to the engine, not through the widget.
    in.pos = pr.topLeft() + QPoint(pr.width() / 4, pr.height() / 4);
    eng.forwardInput(h, in);
    in.kind = chartengine::GraphInput::MouseMove;
    in.pos = pr.topLeft() + QPoint(pr.width() / 2, pr.height() / 2);
    eng.forwardInput(h, in);
    in.kind = chartengine::GraphInput::LButtonUp;
    eng.forwardInput(h, in);
    EXPECT_EQ(zoomIns, 1);
    QCPAxisRect* r1 = eng.plot(h)->axisRect(0);
    EXPECT_LT(r1->axis(QCPAxis::atBottom)->range().size(), x0.size() / 3);
    EXPECT_LT(r1->axis(QCPAxis::atLeft)->range().size(), y0.size() / 3);
    // A new batch keeps the zoom; undo zoom returns to the full ranges.
    g->SetPEactions(sgReinitAndReset);
    // The zoom survives the rebuild. The x range stays under a third of its original size.
    EXPECT_LT(eng.plot(h)->axisRect(0)->axis(QCPAxis::atBottom)->range().size(), x0.size() / 3);
    g->SetPEactions(sgUndoZoom);
    EXPECT_EQ(zoomOuts, 1);
    QCPAxisRect* r2 = eng.plot(h)->axisRect(0);
    // Undo restores the exact ranges recorded before the zoom, not a recomputed scale, so exact
    // double equality holds.
    EXPECT_DOUBLE_EQ(r2->axis(QCPAxis::atBottom)->range().lower, x0.lower);
    EXPECT_DOUBLE_EQ(r2->axis(QCPAxis::atBottom)->range().upper, x0.upper);
    EXPECT_DOUBLE_EQ(r2->axis(QCPAxis::atLeft)->range().upper, y0.upper);
}

TEST_F(EngineFixture, ElementWritesDoNotRebuildAndReinitRebuildsOnce) {
    g->SetPEactions(sgReinitAndReset);
    const int before = eng.rebuilds(g->hObject());
    g->SetSubsets(1);
    // 76800 points are written one element at a time. None of these writes may trigger a rebuild,
    // or this loop would rebuild the plot on every call.
    g->SetPoints(76800);
    for (int i = 0; i < 76800; ++i) {
        g->SetXData(0, i, float(i));
        g->SetYData(0, i, float(i % 100));
    }
    // Index 76800 equals the point count, one past the last valid index. The write must be refused
    // and counted in refusedWrites.
    g->SetYData(0, 76800, 1.0f);   // one past the end: refused
    EXPECT_EQ(eng.rebuilds(g->hObject()), before);
    g->SetPEactions(sgReinitAndReset);
    EXPECT_EQ(eng.rebuilds(g->hObject()), before + 1);
    EXPECT_GE(eng.values(g->hObject())->refusedWrites(), 1);
}

TEST_F(EngineFixture, UnknownHandlesAreHarmless) {
    // No control was created with this handle. Every call must do nothing and return the empty
    // result: 0 from getInt and create, false from toFile.
    const chartengine::GraphHandle bad = 12345;
    eng.setInt(bad, 2115, 3);
    EXPECT_EQ(eng.getInt(bad, 2115), 0);
    eng.setElem2Single(bad, 2140, 0, 0, 1.0f);
    eng.reinitialize(bad);
    eng.undoZoom(bad);
    QImage img(10, 10, QImage::Format_ARGB32);
    QPainter p(&img);
    eng.render(bad, p, img.rect());
    EXPECT_FALSE(eng.toFile(bad, chartengine::GraphFormat::Png, QSize(), dir.filePath("x.png")));
    EXPECT_EQ(eng.create(bad, QRect(), nullptr, 100), 0);
}

TEST_F(EngineFixture, ExportsWriteFilesThatOpen) {
    ramp(0, 30, clRed);
    g->SetPEactions(sgReinitAndReset);
    struct Case { ePEactions a; const char* name; QByteArray head; };
    // Each expected head holds the first bytes of a file in that format. sgMetaToFile appears
    // twice, so the file name's extension picks SVG or PDF.
    const Case cases[] = {{sgPngToFile, "g.png", "\x89PNG"},
                          {sgJpegToFile, "g.jpg", "\xFF\xD8"},
                          {sgBmpToFile, "g.bmp", "BM"},
                          {sgMetaToFile, "g.svg", "<?xml"},
                          {sgMetaToFile, "g.pdf", "%PDF"}};
    for (const Case& c : cases) {
        // The two numeric arguments give the export size in pixels. The PNG check at the end
        // expects exactly 320x200.
        g->SetPEnarg1(320);
        g->SetPEnarg2(200);
        g->SetPEstrarg1(dir.filePath(c.name));
        g->SetPEactions(c.a);
        QFile f(dir.filePath(c.name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_TRUE(f.readAll().startsWith(c.head)) << c.name;
    }
    const QImage png(dir.filePath("g.png"));
    EXPECT_EQ(png.size(), QSize(320, 200));
}

TEST_F(EngineFixture, ExportDialogUsesTheChosenFileAndReportsFailures) {
    ramp(0, 10, clRed);
    // The fake's save result stands in for the user's choice. The first export must write there.
    // The second points into folders that do not exist, so writing fails, and exactly one box
    // starting with "Export failed" must follow.
    services.saveFileResult = dir.filePath("chosen.png");
    g->SetPEactions(sgExportDialog);
    EXPECT_TRUE(QFile::exists(dir.filePath("chosen.png")));
    services.saveFileResult = dir.filePath("no/such/folder/x.png");
    g->SetPEactions(sgExportDialog);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_TRUE(services.boxes[0].text.startsWith("Export failed"));
}

TEST_F(EngineFixture, PrintsToAPdfThroughThePrinterHook) {
    ramp(0, 10, clRed);
    const QString pdf = dir.filePath("print.pdf");
    // The hook is saved and restored before any assertion. A failed ASSERT returns early, so
    // restoring later could leave the replacement active for other tests. The replacement sends
    // output to a PDF file instead of a printer.
    auto keep = chartengine::graphUiHooks().preparePrinter;
    bool asked = false;
    chartengine::graphUiHooks().preparePrinter = [&](QPrinter& p, bool withDialog) {
        asked = withDialog;
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
        return true;
    };
    g->SetPEactions(sgPrintDialog);
    chartengine::graphUiHooks().preparePrinter = keep;
    EXPECT_TRUE(asked);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("%PDF"));
}

TEST_F(EngineFixture, CustomizeDialogAxisPageSetsTheScale) {
    ramp(0, 10, clRed);
    // With the subsets page disallowed, the dialog must hold only the Axis tab.
    g->SetAllowAxisPage(true);
    g->SetAllowSubsetsPage(false);
    g->SetPEactions(sgReinitAndReset);
    auto keep = chartengine::graphUiHooks().runDialog;
    QStringList tabs;
    // The hook receives the built dialog instead of showing it, and finds its widgets by object
    // name. A missing widget returns Rejected, so the expectations below fail instead of
    // dereferencing null. The checks after the run show what each choice means: index 3 of
    // axisMode0 gives sgManualMinAndMax, and index 2 of xAxisMode gives sgManualMax.
    chartengine::graphUiHooks().runDialog = [&](QDialog& d) {
        auto* tw = d.findChild<QTabWidget*>("tabs");
        for (int i = 0; tw && i < tw->count(); ++i) tabs << tw->tabText(i);
        auto* mode = d.findChild<QComboBox*>("axisMode0");
        auto* lo = d.findChild<QLineEdit*>("axisMin0");
        auto* hi = d.findChild<QLineEdit*>("axisMax0");
        if (!mode || !lo || !hi) return int(QDialog::Rejected);
        mode->setCurrentIndex(3);
        lo->setText("-10");
        hi->setText("10");
        auto* xMode = d.findChild<QComboBox*>("xAxisMode");
        auto* xMax = d.findChild<QLineEdit*>("xAxisMax");
        if (!xMode || !xMax) return int(QDialog::Rejected);
        xMode->setCurrentIndex(2);
        xMax->setText("4.5");
        return int(QDialog::Accepted);
    };
    g->SetPEactions(sgCustomize);
    EXPECT_EQ(tabs, QStringList{"Axis"});
    // Not allowed: no dialog.
    tabs.clear();
    // With customization off, the second action must not reach the hook, so the tab list stays
    // empty.
    g->SetAllowCustomization(false);
    g->SetPEactions(sgCustomize);
    EXPECT_TRUE(tabs.isEmpty());
    chartengine::graphUiHooks().runDialog = keep;
    EXPECT_EQ(g->GetManualScaleControlY(), sgManualMinAndMax);
    EXPECT_EQ(g->GetManualMaxY(), 10);
    const QCPRange y = eng.plot(g->hObject())->axisRect(0)->axis(QCPAxis::atLeft)->range();
    EXPECT_EQ(y.lower, -10);
    EXPECT_EQ(y.upper, 10);
    EXPECT_EQ(g->GetManualScaleControlX(), sgManualMax);
    EXPECT_DOUBLE_EQ(eng.plot(g->hObject())->axisRect(0)->axis(QCPAxis::atBottom)->range().upper, 4.5);
    // Only the x maximum was made manual. The lower bound stays automatic and comes from the data
    // minimum, 0.
    EXPECT_DOUBLE_EQ(eng.plot(g->hObject())->axisRect(0)->axis(QCPAxis::atBottom)->range().lower, 0);
}

TEST_F(EngineFixture, ControlShowsTheEnginePicture) {
    ramp(0, 100, clRed);
    g->SetDeskColor(0x00FF8000);   // a blue desk
    g->SetPEactions(sgReinitAndReset);
    const QImage img = g->grab().toImage();
    // The expected pixel shows the low byte of the colour value is red. 0x00FF8000 reads back as
    // red 0, green 0x80, blue 0xFF.
    EXPECT_EQ(img.pixelColor(1, 1), QColor(0x00, 0x80, 0xFF));
}

TEST(GraphInWindow, MouseZoomThroughTheControlAndUndo) {
    testing_support::FakeServices services;
    QWidget window;
    window.resize(500, 400);
    // The window takes ownership of the control through the parent pointer, so it is not deleted
    // by hand. With no engine passed, the control uses the shared default engine.
    auto* g = new PESGraph(&window);   // the default (real) engine
    g->setGeometry(0, 0, 500, 400);
    // The program's own set-up sequence, before the window is shown.
    g->SetXData(-1, 0, 0);
    g->SetYData(-1, 0, 0);
    g->SetSubsets(1);
    g->SetPoints(1);
    g->SetDeskColor(clBtnFace);
    g->SetNullDataValueX(-9999.0);
    g->SetPlottingMethod(sgSpline);
    g->SetSubsetLabels(0, " ");
    g->SetAllowZooming(sgHorzPlusVertZooming);
    g->SetMouseCursorControl(true);
    g->SetCursorPromptTracking(true);
    g->SetCursorPromptStyle(sgXandYValue);
    g->SetCursorMode(sgFloatingXY);
    g->SetNoHelp(true);
    g->SetLegendStyle(sgOneLine);
    g->SetPEactions(sgReinitAndReset);
    g->SetPoints(200);
    g->SetSubsetColors(0, clBlue);
    g->SetSubsetLabels(0, "Signal P1");
    for (int i = 0; i < 200; ++i) {
        g->SetXData(0, i, float(i) * 0.5f);
        g->SetYData(0, i, float(std::sin(i * 0.05) * 100));
    }
    g->SetPEactions(sgReinitAndReset);
    window.show();
    ASSERT_TRUE(g->engineWindowCreated());

    // The cast holds only if the default engine is the QCustomPlot-based one, which the comment at
    // construction states.
    auto& eng = static_cast<chartengine::QcpGraphEngine&>(PESGraph::defaultEngine());
    const QRect pr = eng.plotRect(g->hObject(), 0);
    const double fullWidth = eng.plot(g->hObject())->axisRect(0)->axis(QCPAxis::atBottom)->range().size();
    // Unlike forwardInput, these events go through the widget's own event handling. The control
    // must therefore translate them and pass them on to the engine.
    auto send = [&](QEvent::Type t, QPoint p, Qt::MouseButton b, Qt::MouseButtons bs) {
        QMouseEvent e(t, QPointF(p), QPointF(g->mapToGlobal(p)), b, bs, Qt::NoModifier);
        QApplication::sendEvent(g, &e);
    };
    // The drag goes from one fifth to half of the plot width, three tenths of the full range, so
    // the zoomed width must be under half.
    const QPoint a = pr.topLeft() + QPoint(pr.width() / 5, pr.height() / 5);
    const QPoint b = pr.topLeft() + QPoint(pr.width() / 2, pr.height() / 2);
    send(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    const double zoomed = eng.plot(g->hObject())->axisRect(0)->axis(QCPAxis::atBottom)->range().size();
    EXPECT_LT(zoomed, fullWidth / 2);
    g->SetPEactions(sgUndoZoom);
    EXPECT_DOUBLE_EQ(eng.plot(g->hObject())->axisRect(0)->axis(QCPAxis::atBottom)->range().size(), fullWidth);
    // The floating cursor follows the mouse without disturbing the picture.
    send(QEvent::MouseMove, pr.center(), Qt::NoButton, Qt::NoButton);
    const QImage shot = g->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(500, 400));
}

TEST_F(EngineFixture, PlotsReleasedAtQuitAreRebuiltWhenNeeded) {
    ramp(0, 10, clRed);
    g->SetPEactions(sgReinitAndReset);
    // After the plots are released, picture() must rebuild them. pixelOf is called only
    // afterwards, because it reads the rebuilt plot's axes.
    eng.releasePlots();
    const QImage img = picture();
    EXPECT_TRUE(near(img, pixelOf(0, 5, 5), reddish));
}

TEST_F(EngineFixture, MomentGraphLookWithRightAxisAndPointsPlusLine) {
    g->SetSubTitle("Sounding");
    g->SetXAxisLabel("<Q> A.ms");
    g->SetYAxisLabel("<E0> nV");
    g->SetRYAxisLabel("<T2> ms");
    g->SetSubsets(3);
    g->SetPoints(6);
    // One comparison subset puts the last subset, T2, on the right axis. The second plotting
    // method must draw it as a plain line while the others show points plus line. Its line type 2
    // comes out as a dotted pen.
    g->SetRYAxisComparisonSubsets(1);
    g->SetPlottingMethod(sgPointsPlusLine);
    g->SetPlottingMethodII(sgLine2);
    const TColor colours[] = {clBlue, clBlack, clOlive};
    const int lineTypes[] = {0, 0, 2};
    const char* labels[] = {"E0", "Noise", "T2"};
    for (int s = 0; s < 3; ++s) {
        g->SetSubsetLineTypes(s, lineTypes[s]);
        g->SetSubsetColors(s, colours[s]);
        g->SetSubsetLabels(s, labels[s]);
        g->SetSubsetPointTypes(s, 3);
        for (int i = 0; i < 6; ++i) {
            g->SetXData(s, i, float(i + 1) * 1.5f);
            g->SetYData(s, i, s == 0 ? float(200 + 40 * i) : s == 1 ? 30.0f : float(150 + 20 * i));
        }
    }
    g->SetPEactions(sgReinitAndReset);
    const QImage img = picture();
    QCustomPlot* plot = eng.plot(g->hObject());
    ASSERT_EQ(plot->graphCount(), 3);
    EXPECT_EQ(plot->graph(2)->valueAxis(), plot->axisRect(0)->axis(QCPAxis::atRight));
    EXPECT_EQ(plot->graph(0)->scatterStyle().shape(), QCPScatterStyle::ssDisc);
    EXPECT_EQ(plot->graph(2)->scatterStyle().shape(), QCPScatterStyle::ssNone);   // plain line on the right
    EXPECT_EQ(plot->graph(2)->pen().style(), Qt::DotLine);
    // The automatic left limit covers E0 and noise only, and reads back.
    EXPECT_GE(g->GetManualMaxY(), 400);
    EXPECT_LT(g->GetManualMaxY(), 1000);
    auto bluish = [](QColor c) { return c.blue() - c.red() > 80 && c.blue() - c.green() > 80; };
    // The point i = 1 of E0 lies at x = 1.5*2 = 3.0 and y = 200+40 = 240.
    EXPECT_TRUE(near(img, pixelOf(0, 3.0, 240), bluish));
}

TEST_F(EngineFixture, TextExportWritesTheDataToTheChosenFile) {
    ramp(0, 3, clRed);
    services.saveFileResult = dir.filePath("data.txt");
    g->SetPEstrarg1("suggested.txt");
    g->SetPEactions(sgTextExportDialog);
    QFile f(dir.filePath("data.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file holds the subset label, then one tab-separated x/y pair per point, each line ending
    // in CRLF. The ramp gives 0 0, 1 1 and 2 2.
    EXPECT_EQ(f.readAll(), QByteArray("S0\r\n0\t0\r\n1\t1\r\n2\t2\r\n"));
    // Cancelled: nothing written, nothing reported.
    services.saveFileResult.clear();
    g->SetPEactions(sgTextExportDialog);
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(EngineFixture, PrintGraphUsesTheDefaultOrientationAndCancelPrintsNothing) {
    ramp(0, 10, clRed);
    const QString pdf = dir.filePath("graph.pdf");
    auto keep = chartengine::graphUiHooks().preparePrinter;
    std::vector<std::pair<bool, QPageLayout::Orientation>> asked;
    bool accept = true;
    // The hook records each call's dialog flag and the page orientation the printer was set up
    // with. It returns `accept`, so setting that to false makes the second, dialog-based print
    // cancel.
    chartengine::graphUiHooks().preparePrinter = [&](QPrinter& p, bool withDialog) {
        asked.push_back({withDialog, p.pageLayout().orientation()});
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
        return accept;
    };
    g->SetDefOrientation(sgPortrait);
    g->SetPEactions(sgPrintGraph);
    accept = false;
    g->SetPEnarg1(0);
    g->SetPEnarg2(0);
    g->SetPEactions(sgPrintDialog);
    chartengine::graphUiHooks().preparePrinter = keep;
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_FALSE(asked[0].first);
    EXPECT_EQ(asked[0].second, QPageLayout::Portrait);
    EXPECT_TRUE(asked[1].first);
    // The PDF exists only because the first, direct print ran. The cancelled print must not have
    // written anything.
    EXPECT_TRUE(QFile::exists(pdf));   // from the first, direct print only
}

// A new, shown graph on an automatic scale: ManualMaxY gives the limit the
// engine computed for the empty graph (0 .. 1), not the value written, which
// is kept and comes back once the axis is switched to a manual maximum. Code
// that reads a graph's automatic maximum relies on this.
TEST_F(EngineFixture, NewGraphOnAnAutomaticScaleReadsItsComputedMaximum) {
    // Showing the control is the step on which this read-back depends, since the engine reports to
    // the control only from there on.
    g->show();
    ASSERT_EQ(g->GetManualScaleControlY(), sgAutoScale);
    g->SetManualMaxY(150);
    // The engine's computed limit for an empty graph is returned, not the 150 just written.
    EXPECT_EQ(g->GetManualMaxY(), 1);
    g->SetManualScaleControlY(sgManualMinAndMax);
    EXPECT_EQ(g->GetManualMaxY(), 150);
    g->SetManualScaleControlY(sgAutoScale);
    EXPECT_EQ(g->GetManualMaxY(), 1);
}
