// One stack of the multi-receiver instrument processed as an acquisition
// processes it (noise window, then the records; four receivers, receivers 2
// to 4 as noise references), drawing into the main window's receiver charts
// in the time view and in the frequency view, until the window has redrawn
// them; beside the same processing with no charts.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <random>

#include "app/Label.h"
#include "app/Main.h"
#include "engine/Brovaproton.h"
#include "engine/Config.h"
#include "engine/proton/ProtonProcessing.h"
#include "engine/proton/ProtonTiming.h"
#include "platform/Settings.h"

namespace {

// Records of 1000 ms after a noise window of 240 ms, at the sample-rate
// divider given as the benchmark's argument (4: 19,200 samples a second,
// 1: 76,800).
constexpr int kRecordMs = 1000;
constexpr int kNoiseMs = 240;

void ensureApp() {
    static std::unique_ptr<QApplication> app;
    if (app) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "benchmarks";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
}

// The main window, made once: it installs the chart view the driver draws into.
TMainFrm* mainWindow() {
    static QTemporaryDir dir;
    static TMainFrm* w = [] {
        ensureApp();
        plat::setSettingsPath(dir.filePath(QStringLiteral("settings.ini")));
        TMainFrm::SetProgramFolder(dir.path());
        auto* m = new TMainFrm;
        new TLabelFrm(m);
        m->FormCreate();
        // Shown, as during a sounding: the charts are really redrawn.
        m->show();
        const int i = m->PageControl1->indexOf(m->ProtonTbs);
        if (i >= 0) {
            m->PageControl1->setTabVisible(i, true);
            m->PageControl1->setCurrentIndex(i);
        }
        return m;
    }();
    return w;
}

// A signal at the carrier in receiver 1 and noise common to every receiver.
std::unique_ptr<TProtonStackRecords> stack(float fT, int divider) {
    auto rec = std::make_unique<TProtonStackRecords>();
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 300.0);
    const double ts = divider / 76800.0;
    for (auto& rx : rec->Rx) rx.Config.SampleRateDivider = divider;
    const int counts[ProtonSignalCount] = {kNoiseMs * 768 / 10 / divider, kRecordMs * 768 / 10 / divider, 0, 0};
    for (int s = 0; s < ProtonSignalCount; ++s) {
        for (int i = 0; i < counts[s]; ++i) {
            const double common = noise(rng);
            const double t = i * ts;
            for (int r = 0; r < ProtonRxCount; ++r) {
                double v = 32768.0 + common * (1.0 + 0.2 * r) + noise(rng) * 0.1;
                if (r == 0 && s > 0) v += 800.0 * std::exp(-t / 0.2) * std::cos(6.283185307179586 * fT * t);
                rec->RawRx[s][r].value[i] = uint16_t(std::lround(std::clamp(v, 0.0, 65535.0)));
            }
        }
        for (int r = 0; r < ProtonRxCount; ++r) rec->RawRx[s][r].count = counts[s];
    }
    return rec;
}

void ProcessStack(benchmark::State& state, bool withCharts, bool frequencyView) {
    TMainFrm* w = mainWindow();
    (frequencyView ? w->FftGraph : w->RawGraph)->setChecked(true);
    const float fT = ProtonTrueFrequency(ProtonFrequencyWord(2000.0f));
    auto rec = stack(fT, int(state.range(0)));
    const bool present[ProtonRxCount] = {true, true, true, true};
    TProtonProcessor processor;
    struct Frequency : ProtonChartSink {
        bool shown = false;
        bool FrequencyViewShown() override { return shown; }
    } none;
    none.shown = frequencyView;
    ProtonChartSink& charts = withCharts ? static_cast<ProtonChartSink&>(protonView()) : none;
    for (auto _ : state) {
        for (int s = 0; s < ProtonSignalCount; ++s)
            processor.ProcessSignal(s, present, fT, 1.0f, 0.0f, *rec, FlagNoiseRefMask, 8, charts);
        // The window redraws the charts.
        QCoreApplication::processEvents();
    }
}

void BM_ProtonStack_TimeViewCharts(benchmark::State& state) { ProcessStack(state, true, false); }
void BM_ProtonStack_FrequencyViewCharts(benchmark::State& state) { ProcessStack(state, true, true); }
void BM_ProtonStack_TimeViewNoCharts(benchmark::State& state) { ProcessStack(state, false, false); }
void BM_ProtonStack_FrequencyViewNoCharts(benchmark::State& state) { ProcessStack(state, false, true); }
BENCHMARK(BM_ProtonStack_TimeViewCharts)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtonStack_FrequencyViewCharts)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtonStack_TimeViewNoCharts)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtonStack_FrequencyViewNoCharts)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
