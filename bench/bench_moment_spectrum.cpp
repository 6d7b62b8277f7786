// The spectrum of a moment as the diagnostics draw it: the signal and the
// noise record, one value per hertz over as many frequencies as the record
// has points, through the library's transform, beside the sum over the
// record evaluated at each frequency.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/Filter.h"
#include "engine/MomentFrequencyScan.h"

namespace {

constexpr float kDts = 0.002f;   // 2 ms between points

std::unique_ptr<TComplexBlock> Record(int n, unsigned seed) {
    auto b = std::make_unique<TComplexBlock>();
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 10.0f);
    b->count = n;
    for (int i = 0; i < n; ++i) {
        const double t = i * double(kDts);
        b->re[i] = float(200.0 * std::exp(-t / 0.2) * std::cos(6.283185307179586 * 3.0 * t)) + noise(rng);
        b->im[i] = noise(rng);
    }
    return b;
}

template <void (*Scan)(float, float, float, float, const TComplexBlock&, std::vector<float>*, std::vector<float>*)>
void MomentSpectrum(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto signal = Record(count, 1), noise = Record(count, 2);
    const int n = 2 * (count / 2) + 1, h = (n - 1) / 2;
    std::vector<float> sa, sp, na, np;
    for (auto _ : state) {
        for (auto* v : {&sa, &sp, &na, &np}) v->clear();
        Scan(-float(h), float(h), 1.0f, kDts, *signal, &sa, &sp);
        Scan(-float(h), float(h), 1.0f, kDts, *noise, &na, &np);
        benchmark::DoNotOptimize(sa.data());
        benchmark::DoNotOptimize(na.data());
    }
}

void BM_MomentSpectrum_Fft(benchmark::State& state) { MomentSpectrum<ScanSpectrumFft>(state); }
BENCHMARK(BM_MomentSpectrum_Fft)->Arg(1000)->Arg(16000)->Arg(76800)->Unit(benchmark::kMillisecond);

void BM_MomentSpectrum_DirectSums(benchmark::State& state) { MomentSpectrum<ScanSpectrum>(state); }
BENCHMARK(BM_MomentSpectrum_DirectSums)->Arg(1000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MomentSpectrum_DirectSums)->Arg(76800)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
