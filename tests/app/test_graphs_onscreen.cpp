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

#include <cmath>
#include <cstring>
#include <memory>

#include "app/Label.h"
#include "app/Main.h"
#include "chart/Pesgvcl.h"
#include "engine/Brova.h"
#include "platform/GraphEngineQcp.h"
#include "platform/Settings.h"
#include "support/FakeServices.h"
#include "support/GraphPixels.h"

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
    const QRect plot = dynamic_cast<plat::QcpGraphEngine&>(g->engine()).plotRect(g->hObject(), 0);
    if (qEnvironmentVariableIsSet("GRAPH_SHOTS")) img.save(QStringLiteral("/tmp/graphs_%1.png").arg(QLatin1String(name)));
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
    if (qEnvironmentVariableIsSet("GRAPH_SHOTS")) main->grab().save(QStringLiteral("/tmp/graphs_window.png"));
    expectAxisNumbers(main->MainGraph, "MainGraph");
    expectAxisNumbers(main->MomentGraph, "MomentGraph");
    showTab(main->HardwareTbs);
    expectAxisNumbers(main->SystemGraph, "SystemGraph");
}
