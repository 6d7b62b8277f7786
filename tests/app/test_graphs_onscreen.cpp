// The main window's three graphs as the program sets them up and fills them
// during a sounding, drawn offscreen: the operator must be able to read the
// axis numbers, and a right click on the Signal tab's graph must open its
// menu, whose "Undo zoom" brings back the full range.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <qcustomplot.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "app/Label.h"
#include "app/Main.h"
#include "chart/Pesgvcl.h"
#include "engine/Brova.h"
#include "engine/EngineHost.h"
#include "engine/Signal.h"
#include "chart/engine/GraphEngineQcp.h"
#include "platform/Settings.h"
#include "support/FakeServices.h"
#include "support/GraphPixels.h"
#include "support/LayoutChecks.h"

using testing_support::FakeServices;
using testing_support::textGroups;

namespace {

struct GraphsOnScreen : ::testing::Test {
    FakeServices services;
    QTemporaryDir tmp;
    TMainFrm* main = nullptr;
    std::unique_ptr<TBrova> brova;

    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        plat::setSettingsPath(tmp.filePath(QStringLiteral("settings.ini")));
        const QString program = tmp.filePath(QStringLiteral("program"));
        QDir().mkpath(program);
        TMainFrm::SetProgramFolder(program);
        TMainFrm::SetUsbDeviceCounter([] { return 0; });
        main = new TMainFrm;
        new TLabelFrm(main);
        main->FormCreate();
        // A field laptop's window, whatever the test screen.
        main->setWindowState(Qt::WindowNoState);
        main->resize(1366, 768);
        main->show();
        // The engine's graph set-up of a single-pulse sounding of five moments.
        brova = std::make_unique<TBrova>(nullptr);
        const int32_t words[11] = {200, 0, 120, 0, 200, 0, 120, 0, 0, 0, 0};
        std::memcpy(brova->SequenceWords, words, sizeof words);
        brova->SampleInterval = 0.5f;
        brova->PulseMoment = 5;
        brova->NbPulse = 0;
        brova->SetupMomentGraph();
        brova->SetupSignalGraphs();
        brova->FlagNoiseLevel = 0;
        brova->FlagAutoRangeValue = 0;
        brova->RangeValue = 20000.0f;
        brova->SetupRangeScale(false);
    }
    void TearDown() override {
        brova.reset();
        delete main;
        plat::setSettingsPath(QString());
        TMainFrm::SetProgramFolder(QString());
        TMainFrm::SetUsbDeviceCounter(nullptr);
    }
    // Envelopes and currents as a sounding writes them.
    void fillSignals() {
        PESGraph* m = main->MainGraph;
        for (int p = 0; p < m->GetPoints(); ++p) {
            m->SetYData(0, p, 40.0f + 10.0f * std::sin(p * 0.3f));
            m->SetYData(1, p, 3000.0f * std::exp(-p * 0.02f));
        }
        m->SetPEactions(sgReinitAndReset);
        PESGraph* s = main->SystemGraph;
        for (int p = 0; p < s->GetPoints(); ++p) s->SetYData(0, p, p < 100 ? 150.0f : 0.0f);
        s->SetPEactions(sgReinitAndReset);
        for (int k = 0; k < 3; ++k) {
            TSignal r;
            r.Results[0].Q = 2.0f + 3.0f * k;
            r.Results[0].E0 = 400.0f - 80.0f * k;
            r.Results[0].Noise = 30.0f;
            r.Results[0].T2Star = 150.0f + 20.0f * k;
            brova->PlotMoment(k, r);
        }
    }
    // The tab as a sounding shows it.
    void showTab(QWidget* tab) {
        main->PageControl1->setTabVisible(main->PageControl1->indexOf(tab), true);
        main->PageControl1->setCurrentWidget(tab);
        QApplication::processEvents();
    }
};

// Below the plot area, the x numbers; left of it, the y numbers: several
// separate groups of text each (one group would be the axis label alone).
void expectAxisNumbers(PESGraph* g, const char* name) {
    SCOPED_TRACE(name);
    const QImage img = g->grab().toImage();
    const QRect plot = dynamic_cast<chartengine::QcpGraphEngine&>(g->engine()).plotRect(g->hObject(), 0);
    layout_checks::saveShot(img, QStringLiteral("Graph-%1.png").arg(QLatin1String(name)));
    ASSERT_GE(plot.width(), 100);
    ASSERT_GE(plot.height(), 60);
    const int h = QFontMetrics(QApplication::font()).height();
    const QRect xBand(plot.left() - 4, plot.bottom() + 2, plot.width() + 8, h + 2);
    const QRect yBand(std::max(0, plot.left() - 6 * h), plot.top() - h / 2, 6 * h - 2, plot.height() + h);
    EXPECT_GE(textGroups(img, xBand, true), 3) << "x axis numbers";
    EXPECT_GE(textGroups(img, yBand, false), 3) << "y axis numbers";
}

} // namespace

TEST_F(GraphsOnScreen, AxisNumbersOfTheThreeGraphsCanBeRead) {
    fillSignals();
    showTab(main->SignalTbs);
    layout_checks::saveShot(main->grab().toImage(), QStringLiteral("Graphs-SignalPage.png"));
    expectAxisNumbers(main->MainGraph, "MainGraph");
    expectAxisNumbers(main->MomentGraph, "MomentGraph");
    showTab(main->HardwareTbs);
    expectAxisNumbers(main->SystemGraph, "SystemGraph");
}

// Moments not yet measured hold (0, 0): they are gaps, not the start of the
// curve. With the origin in view, nothing of E0's colour lies left of the
// first measured moment (Q = 2).
TEST_F(GraphsOnScreen, UnmeasuredMomentsDrawNoSegmentToTheOrigin) {
    fillSignals();   // moments 0..2 measured, 3..5 still (0, 0)
    PESGraph* g = main->MomentGraph;
    g->SetManualScaleControlX(sgManualMinAndMax);
    g->SetManualMinX(0);
    g->SetManualMaxX(10);
    g->SetManualScaleControlY(sgManualMinAndMax);
    g->SetManualMinY(0);
    g->SetManualMaxY(500);
    g->SetPEactions(sgReinitAndReset);
    showTab(main->SignalTbs);
    const QImage img = g->grab().toImage();
    const QRect plot = dynamic_cast<chartengine::QcpGraphEngine&>(g->engine()).plotRect(g->hObject(), 0);
    ASSERT_GT(plot.width(), 50);
    const int firstMoment = plot.left() + int(plot.width() * 2.0 / 10.0);
    const QRect leftOfFirst(plot.left(), plot.top(), firstMoment - plot.left() - 6, plot.height());
    EXPECT_EQ(testing_support::colourPixels(img, QColor(0, 0, 255), leftOfFirst), 0);
    // The measured part is drawn.
    EXPECT_GT(testing_support::colourPixels(img, QColor(0, 0, 255), plot), 20);
}

namespace {

// A mouse event as the window system delivers it to the main window.
void mouseOnWindow(QWidget* window, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QWindow* w = window->windowHandle();
    ASSERT_NE(w, nullptr);
    QMouseEvent e(type, QPointF(at), QPointF(at), QPointF(window->mapToGlobal(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
    QApplication::processEvents();
}

} // namespace

// A right click on the Signal tab's graph opens PopupMenu1; after a drag
// zoom, its "Undo zoom" brings back the full range (read from the pixels of
// the plot area's corners). A right click on the System graph opens
// PopupMenu2.
TEST_F(GraphsOnScreen, RightClickOpensTheGraphMenuAndUndoZoomRestoresTheFullRange) {
    fillSignals();
    showTab(main->SignalTbs);
    PESGraph* g = main->MainGraph;
    g->grab();
    auto& eng = dynamic_cast<chartengine::QcpGraphEngine&>(g->engine());
    const QRect plot = eng.plotRect(g->hObject(), 0);
    ASSERT_GT(plot.width(), 50);
    auto corners = [&] {
        return std::make_pair(eng.pixelToData(g->hObject(), 0, plot.bottomLeft(), false, false),
                              eng.pixelToData(g->hObject(), 0, plot.topRight(), false, false));
    };
    const auto full = corners();

    // Drag a zoom rectangle over the middle of the plot.
    const QPoint from = g->mapTo(main, plot.center() - QPoint(plot.width() / 4, plot.height() / 4));
    const QPoint to = g->mapTo(main, plot.center() + QPoint(plot.width() / 4, plot.height() / 4));
    mouseOnWindow(main, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouseOnWindow(main, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    mouseOnWindow(main, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouseOnWindow(main, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    g->grab();
    const auto zoomed = corners();
    ASSERT_GT(zoomed.first.x(), full.first.x() + 1e-6) << "the drag zoomed";
    // The program reads the zoom back as it is shown.
    EXPECT_TRUE(g->GetZoomMode());
    // (the corner pixels lie within a pixel of the limits)
    const double dx = (zoomed.second.x() - zoomed.first.x()) / 50, dy = (zoomed.second.y() - zoomed.first.y()) / 50;
    EXPECT_NEAR(g->GetZoomMinX(), zoomed.first.x(), dx);
    EXPECT_NEAR(g->GetZoomMaxX(), zoomed.second.x(), dx);
    EXPECT_NEAR(g->GetZoomMinY(), zoomed.first.y(), dy);
    EXPECT_NEAR(g->GetZoomMaxY(), zoomed.second.y(), dy);

    ASSERT_NE(main->PopupMenu1, nullptr);
    EXPECT_FALSE(main->PopupMenu1->isVisible());
    const QPoint inside = g->mapTo(main, plot.center());
    mouseOnWindow(main, QEvent::MouseButtonPress, inside, Qt::RightButton, Qt::RightButton);
    mouseOnWindow(main, QEvent::MouseButtonRelease, inside, Qt::RightButton, Qt::NoButton);
    ASSERT_TRUE(main->PopupMenu1->isVisible());
    QAction* undo = nullptr;
    for (QAction* a : main->PopupMenu1->actions())
        if (a->text() == QStringLiteral("Undo zoom")) undo = a;
    ASSERT_NE(undo, nullptr);
    main->PopupMenu1->hide();
    undo->trigger();
    g->grab();
    const auto back = corners();
    EXPECT_DOUBLE_EQ(back.first.x(), full.first.x());
    EXPECT_DOUBLE_EQ(back.first.y(), full.first.y());
    EXPECT_DOUBLE_EQ(back.second.x(), full.second.x());
    EXPECT_DOUBLE_EQ(back.second.y(), full.second.y());
    EXPECT_FALSE(g->GetZoomMode());

    showTab(main->HardwareTbs);
    PESGraph* s = main->SystemGraph;
    const QPoint onSystem = s->mapTo(main, s->rect().center());
    mouseOnWindow(main, QEvent::MouseButtonPress, onSystem, Qt::RightButton, Qt::RightButton);
    mouseOnWindow(main, QEvent::MouseButtonRelease, onSystem, Qt::RightButton, Qt::NoButton);
    ASSERT_NE(main->PopupMenu2, nullptr);
    EXPECT_TRUE(main->PopupMenu2->isVisible());
    main->PopupMenu2->hide();
}

namespace {

// The floating cursor's prompt box (light yellow), wherever it is drawn.
int promptPixels(const QImage& img) {
    return testing_support::colourPixels(img, QColor(255, 255, 225), img.rect(), QRect(), 8);
}

// A pixel of the colour c in the lower half of the plot area, or (-1, -1).
QPoint pixelOf(const QImage& img, QColor c, const QRect& plot) {
    for (int y = plot.center().y(); y < plot.bottom() - 1; ++y)
        for (int x = plot.left() + 2; x < plot.right() - 1; ++x) {
            const QColor p = img.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) < 40 && std::abs(p.green() - c.green()) < 40 &&
                std::abs(p.blue() - c.blue()) < 40)
                return {x, y};
        }
    return {-1, -1};
}

} // namespace

// The next sounding's graph set-up shows its data whole: a zoom into the
// last sounding's curves ends, and the floating cursor's ring and prompt,
// which stood on the old data, are gone with it.
TEST_F(GraphsOnScreen, NextSoundingShowsItsCurvesUnzoomedWithoutTheOldCursor) {
    fillSignals();
    showTab(main->SignalTbs);
    PESGraph* g = main->MainGraph;
    auto& eng = dynamic_cast<chartengine::QcpGraphEngine&>(g->engine());
    QImage img = g->grab().toImage();
    const QRect plot = eng.plotRect(g->hObject(), 0);
    ASSERT_GT(plot.width(), 50);

    // The cursor on the signal curve (blue) shows its prompt.
    const QPoint onCurve = pixelOf(img, QColor(0, 0, 255), plot);
    ASSERT_GE(onCurve.x(), 0);
    mouseOnWindow(main, QEvent::MouseMove, g->mapTo(main, onCurve), Qt::NoButton, Qt::NoButton);
    ASSERT_GT(promptPixels(g->grab().toImage()), 20);

    // A zoom into the upper right of the plot, where none of the curves lie.
    const QPoint from = g->mapTo(main, plot.topLeft() + QPoint(plot.width() / 2, 4));
    const QPoint to = g->mapTo(main, plot.topLeft() + QPoint(plot.width() - 4, plot.height() / 3));
    mouseOnWindow(main, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouseOnWindow(main, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouseOnWindow(main, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(g->GetZoomMode());
    ASSERT_EQ(testing_support::colourPixels(g->grab().toImage(), QColor(0, 0, 255), plot), 0);

    // Run again: the engine sets its graphs up and the first stack arrives,
    // a signal of the same size as before. (The mouse is still over the
    // graph, where the drag ended.)
    brova->SetupSignalGraphs();
    brova->SetupRangeScale(false);
    for (int p = 0; p < g->GetPoints(); ++p) {
        g->SetYData(0, p, 40.0f);
        g->SetYData(1, p, 2500.0f * std::exp(-p * 0.02f));
    }
    g->SetPEactions(sgReinitAndReset);
    img = g->grab().toImage();
    EXPECT_FALSE(g->GetZoomMode());
    // The new signal runs across the plot: its blue shows, at whatever
    // anti-aliased share of a pixel, in most of the plot's columns.
    int blueColumns = 0;
    for (int x = plot.left(); x <= plot.right(); ++x)
        for (int y = plot.top(); y <= plot.bottom(); ++y) {
            const QRgb p = img.pixel(x, y);
            if (qBlue(p) - std::max(qRed(p), qGreen(p)) > 60) {
                ++blueColumns;
                break;
            }
        }
    EXPECT_GT(blueColumns, plot.width() / 2);
    EXPECT_EQ(promptPixels(img), 0);
}

// The Signal graph after a stack: each envelope runs to its last computed
// point and ends there. It never drops to zero over the points its record
// leaves out (the envelopes' last 16, or a record shorter than the graph's
// longest). The signal (blue) is flat at 8000 nV, far from the zero line.
TEST_F(GraphsOnScreen, SignalCurvesEndAtTheirLastComputedPoint) {
    struct Case {
        const char* name;
        int signalSamples;   // the noise record has 200, as the graph
    };
    for (const Case c : {Case{"as long as the noise", 200}, Case{"shorter than the noise", 150}}) {
        SCOPED_TRACE(c.name);
        brova->SetupSignalGraphs();
        brova->SetupRangeScale(false);
        TSignal stack;
        stack.NbPulse = 0;
        auto fill = [](TComplexBlock& b, int n, float v) {
            b.count = n;
            for (int i = 0; i < n; ++i) b.re[i] = v;
        };
        fill(stack.Blocks[BlockNoise], 200, 40.0f);
        fill(stack.Blocks[BlockCurrent1], 120, 150.0f);
        fill(stack.Blocks[BlockSignal1], c.signalSamples, 8000.0f);
        stack.ShowResults(engineHost().Results());
        showTab(main->SignalTbs);
        PESGraph* g = main->MainGraph;
        const QImage img = g->grab().toImage();
        auto& eng = dynamic_cast<chartengine::QcpGraphEngine&>(g->engine());
        const QRect plot = eng.plotRect(g->hObject(), 0);
        ASSERT_GT(plot.height(), 100);
        QCPAxisRect* r = eng.plot(g->hObject())->axisRect(0);
        const int zeroY = int(r->axis(QCPAxis::atLeft)->coordToPixel(0.0));
        const int flatY = int(r->axis(QCPAxis::atLeft)->coordToPixel(8000.0));
        ASSERT_GT(zeroY - flatY, 60);
        // The curve's fine line, anti-aliased: clearly more blue than red or green.
        auto blue = [&img](QRect area) {
            int n = 0;
            area = area.intersected(img.rect());
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QRgb p = img.pixel(x, y);
                    n += qBlue(p) - qRed(p) > 60 && qBlue(p) - qGreen(p) > 60 ? 1 : 0;
                }
            return n;
        };
        // The flat part is drawn, and nothing of it below half its height.
        EXPECT_GT(blue(QRect(plot.left(), flatY - 3, plot.width(), 7)), 30);
        const int half = (flatY + zeroY) / 2;
        EXPECT_EQ(blue(QRect(plot.left(), half, plot.width(), plot.bottom() - half)), 0);
        // It ends at its last computed point: sample n - 1 - 16 at 0.5 ms each.
        const double lastMs = (c.signalSamples - 1 - 16 - 1) * 0.5;
        const int lastX = int(r->axis(QCPAxis::atBottom)->coordToPixel(lastMs));
        EXPECT_GT(blue(QRect(lastX - 4, flatY - 3, 5, 7)), 0);
        if (lastX + 6 < plot.right()) EXPECT_EQ(blue(QRect(lastX + 4, flatY - 3, plot.right() - lastX - 4, 7)), 0);
    }
}

// Before the first moment the range line runs along the top of the Signal
// graph's scale: its "Max range" text is drawn under it, inside the plot;
// the grid shows on the white plot area.
TEST_F(GraphsOnScreen, RangeLineTextAndGridShowOnTheSignalGraph) {
    showTab(main->SignalTbs);
    PESGraph* g = main->MainGraph;
    const QImage img = g->grab().toImage();
    const QRect plot = dynamic_cast<chartengine::QcpGraphEngine&>(g->engine()).plotRect(g->hObject(), 0);
    ASSERT_GT(plot.width(), 50);
    layout_checks::saveShot(img, QStringLiteral("Graph-MainGraph-RangeLine.png"));
    ASSERT_DOUBLE_EQ(g->GetManualMaxY(), 20000.0);   // the line is at the top
    const QRect underLine(plot.left(), plot.top() + 3, plot.width(), 30);
    EXPECT_GT(testing_support::colourPixels(img, QColor(0, 128, 0), underLine, QRect(), 50), 15);
    int grid = 0;
    for (int y = plot.top() + 2; y < plot.bottom() - 1; ++y)
        for (int x = plot.left() + 2; x < plot.right() - 1; ++x) {
            const QRgb p = img.pixel(x, y);
            if (std::abs(qRed(p) - qGreen(p)) < 10 && std::abs(qGreen(p) - qBlue(p)) < 10 && qGreen(p) >= 80 &&
                qGreen(p) <= 215)
                ++grid;
        }
    EXPECT_GT(grid, 100);
}

// The sounding curve at the window's smallest size: numbers still readable
// and the plot area keeps the larger part of the control.
TEST_F(GraphsOnScreen, SoundingCurveIsReadableAtTheSmallestWindowSize) {
    fillSignals();
    showTab(main->SignalTbs);
    main->resize(main->minimumSizeHint().expandedTo(main->minimumSize()));
    QApplication::processEvents();
    PESGraph* g = main->MomentGraph;
    expectAxisNumbers(g, "MomentGraph, smallest window");
    const QRect plot = dynamic_cast<chartengine::QcpGraphEngine&>(g->engine()).plotRect(g->hObject(), 0);
    EXPECT_GE(plot.width(), g->width() / 2) << g->size().width();
    EXPECT_GE(plot.height(), g->height() / 2) << g->size().height();
}
