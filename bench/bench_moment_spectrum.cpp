// The spectrum of a moment as the diagnostics draw it: the signal and the
// noise record, one value per hertz over as many frequencies as the record
// has points, through the library's transform, beside the sum over the
// record evaluated at each frequency.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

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

// The sum over the record evaluated at each frequency, the way the scan was
// computed before the transform replaced it: the phase of each point by a
// rotation per sample, the sums in double.
void DirectSums(float f1, float f2, float step, float dts, const TComplexBlock& block, std::vector<float>* amp,
                std::vector<float>* phase) {
    const int n = block.count;
    for (float f = f1; f <= f2; f += step) {
        const std::complex<double> turn = std::polar(1.0, 6.283185307179586 * double(f) * double(dts));
        std::complex<double> at = 1.0, sum = 0.0;
        for (int i = 0; i < n; ++i) {
            sum += std::complex<double>(block.re[i], block.im[i]) * at;
            at *= turn;
        }
        amp->push_back(float(std::abs(sum) / n));
        phase->push_back(float(std::arg(sum)));
    }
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

void BM_MomentSpectrum_DirectSums(benchmark::State& state) { MomentSpectrum<DirectSums>(state); }
BENCHMARK(BM_MomentSpectrum_DirectSums)->Arg(1000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MomentSpectrum_DirectSums)->Arg(76800)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
