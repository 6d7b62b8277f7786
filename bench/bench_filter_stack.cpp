// One stack's processing: FilterBlocks then Fit, at record lengths from a
// few hundred to a few thousand points, for every filter type.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "engine/StackProcessing.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// Noise, signal 1 and signal 2 of n points, currents of n / 4: decays with
// a 50 Hz harmonic and white noise, sampled every 2 ms (2000 Hz).
std::unique_ptr<TSignal> MakeStack(int n, int filterType) {
    auto s = std::make_unique<TSignal>();
    TConfig c = s->Config();
    // The six block lengths in block order; n = 2000 gives 2000, 500, 2000, 500, 2000 and 0, each
    // stored in the configuration word that SequenceWordOfBlock names for its block.
    int words[6] = {n, n / 4, n, n / 4, n, 0};
    for (int k = 0; k < 6; ++k) c.SequenceWords[SequenceWordOfBlock[k]] = words[k];
    c.FilterType = filterType;
    c.PowerLineFreq = 50;
    c.FilterOrder = 3;
    TParameter p;
    p.SampleInterval = 2.0f;
    s->TakeConfig(c, p);
    std::mt19937 rng(3);
    std::normal_distribution<double> g(0.0, 5.0);
    for (int k = 0; k < 6; ++k) {
        TComplexBlock& b = s->Blocks[k];
        // The signal blocks get a decay of 100, the noise block none (hum and white noise only),
        // the others 2.
        double amp = (k == BlockSignal1 || k == BlockSignal2) ? 100.0 : (k == BlockNoise ? 0.0 : 2.0);
        for (int i = 0; i < b.count; ++i) {
            // Points are 0.002 s apart, matching the 2 ms SampleInterval given to TakeConfig.
            double t = i * 0.002;
            double e = amp * std::exp(-t / 0.2);
            double hum = 40.0;
            // A decay turning at 3 Hz, plus a hum of 40 turning at 0.2 Hz, plus noise with a
            // standard deviation of 5 on each part.
            b.re[i] = static_cast<float>(e * std::cos(2 * Pi * 3 * t + 0.7) + hum * std::cos(2 * Pi * 0.2 * t) + g(rng));
            b.im[i] = static_cast<float>(e * std::sin(2 * Pi * 3 * t + 0.7) + hum * std::sin(2 * Pi * 0.2 * t) + g(rng));
        }
    }
    return s;
}

void RestorePoints(TSignal& dst, const TSignal& src) {
    for (int k = 0; k < SignalBlockCount; ++k) {
        // Only BoundedCount of the source's count is copied, and that bounded count becomes the
        // block's count.
        int n = BoundedCount(src.Blocks[k].count);
        dst.Blocks[k].count = n;
        std::memcpy(dst.Blocks[k].re, src.Blocks[k].re, sizeof(float) * n);
        std::memcpy(dst.Blocks[k].im, src.Blocks[k].im, sizeof(float) * n);
    }
}

void BM_FilterAndFitStack(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    int filterType = static_cast<int>(state.range(1));
    auto original = MakeStack(n, filterType);
    auto work = std::make_unique<TSignal>();
    // Everything but the points is copied once, outside the timed loop.
    work->Assign(*original);
    for (auto _ : state) {
        // Each pass starts again from the raw points and counts, whatever the last pass left in
        // the blocks.
        RestorePoints(*work, *original);
        work->FilterBlocks();
        work->Fit();
        benchmark::DoNotOptimize(work->Results);
    }
}
// Sixteen runs: four record lengths for each filter type from 0 to 3.
BENCHMARK(BM_FilterAndFitStack)
    ->ArgsProduct({{250, 500, 2000, 5000}, {0, 1, 2, 3}})
    ->ArgNames({"points", "filter"})
    ->Unit(benchmark::kMillisecond);

void BM_FilterOnly(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    auto original = MakeStack(n, static_cast<int>(state.range(1)));
    auto work = std::make_unique<TSignal>();
    work->Assign(*original);
    for (auto _ : state) {
        RestorePoints(*work, *original);
        work->FilterBlocks();
        benchmark::DoNotOptimize(work->Blocks[2].re[0]);
    }
}
BENCHMARK(BM_FilterOnly)->ArgsProduct({{500, 2000}, {1, 2}})->ArgNames({"points", "filter"})->Unit(benchmark::kMillisecond);

} // namespace
