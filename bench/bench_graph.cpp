// The graph control with the real engine: data series arrive one element per
// call, so element writes must be cheap; the plot is rebuilt once per batch;
// redrawing a 76,800-point curve must stay well under a frame (16 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>
#include <vector>

#include "chart/Pesgvcl.h"
#include "chart/engine/GraphEngineQcp.h"

#include <qcustomplot.h>

namespace {

constexpr int kPoints = 76800;

void ensureApp() {
    static std::unique_ptr<QApplication> app;
    if (app) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "benchmarks";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
}

const std::vector<float>& signal() {
    static const std::vector<float> y = [] {
        std::vector<float> v(kPoints);
        for (int i = 0; i < kPoints; ++i) v[size_t(i)] = 1000.0f * std::exp(-float(i) / 20000.0f) * std::sin(float(i) * 0.01f);
        return v;
    }();
    return y;
}

void writeSeries(PESGraph& g, int subsets) {
    const std::vector<float>& y = signal();
    g.SetSubsets(subsets);
    g.SetPoints(kPoints);
    for (int s = 0; s < subsets; ++s)
        for (int i = 0; i < kPoints; ++i) {
            g.SetXData(s, i, float(i) * 0.025f);
            g.SetYData(s, i, y[size_t(i)] + float(s));
        }
}

void BM_Graph_ElementWrites(benchmark::State& state) {
    ensureApp();
    chartengine::QcpGraphEngine engine;
    PESGraph g(nullptr, &engine);
    for (auto _ : state) writeSeries(g, 1);
    state.SetItemsProcessed(state.iterations() * kPoints * 2);
}
BENCHMARK(BM_Graph_ElementWrites)->Unit(benchmark::kMillisecond);

void BM_Graph_WriteSeriesThenReinit(benchmark::State& state) {
    ensureApp();
    chartengine::QcpGraphEngine engine;
    PESGraph g(nullptr, &engine);
    g.resize(800, 400);
    engine.resize(g.hObject(), 800, 400);
    for (auto _ : state) {
        writeSeries(g, 2);
        g.SetPEactions(sgReinitAndReset);
    }
}
BENCHMARK(BM_Graph_WriteSeriesThenReinit)->Unit(benchmark::kMillisecond);

// One interactive redraw: the picture drawn again from the built plot (as
// after a zoom or a size change) and shown.
void BM_Graph_Redraw76800(benchmark::State& state) {
    ensureApp();
    chartengine::QcpGraphEngine engine;
    PESGraph g(nullptr, &engine);
    g.resize(800, 400);
    engine.resize(g.hObject(), 800, 400);
    writeSeries(g, static_cast<int>(state.range(0)));
    g.SetPEactions(sgReinitAndReset);
    QImage target(800, 400, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        engine.resetImage(g.hObject(), 0, 0);
        QPainter p(&target);
        engine.render(g.hObject(), p, target.rect());
    }
}
BENCHMARK(BM_Graph_Redraw76800)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// The yardstick of the redraw above: the same curves drawn by a bare
// QCustomPlot at the same size. The control should stay within twice this.
void BM_Graph_BareQcpRedraw76800(benchmark::State& state) {
    ensureApp();
    QCustomPlot plot;
    plot.setAttribute(Qt::WA_DontShowOnScreen);
    const std::vector<float>& y = signal();
    for (int s = 0; s < state.range(0); ++s) {
        QVector<double> xs(kPoints), ys(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            xs[i] = double(float(i) * 0.025f);
            ys[i] = double(y[size_t(i)] + float(s));
        }
        QCPGraph* g = plot.addGraph();
        g->setData(xs, ys, true);
        g->setAdaptiveSampling(true);
    }
    plot.rescaleAxes();
    QImage target(800, 400, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::white);
        QCPPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing, true);
        plot.toPainter(&p, 800, 400);
    }
}
BENCHMARK(BM_Graph_BareQcpRedraw76800)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// A diagnostic sweep adds one point and redraws after each: a small batch
// with its paint.
void BM_Graph_SmallBatchAndPaint(benchmark::State& state) {
    ensureApp();
    chartengine::QcpGraphEngine engine;
    PESGraph g(nullptr, &engine);
    g.resize(800, 400);
    engine.resize(g.hObject(), 800, 400);
    g.SetSubsets(2);
    g.SetPoints(100);
    g.SetSubsetLabels(0, "Gain");
    g.SetSubsetLabels(1, "Noise");
    QImage target(800, 400, QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        g.SetXData(0, i % 100, float(i % 100));
        g.SetYData(0, i % 100, float(i % 7));
        g.SetXData(1, i % 100, float(i % 100));
        g.SetYData(1, i % 100, float(i % 5));
        ++i;
        g.SetPEactions(sgReinitAndReset);
        QPainter p(&target);
        engine.render(g.hObject(), p, target.rect());
    }
}
BENCHMARK(BM_Graph_SmallBatchAndPaint)->Unit(benchmark::kMillisecond);

} // namespace
