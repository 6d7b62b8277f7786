// The program's transform at the lengths the instruments use, beside
// FFTW (single precision, same length, out of place) when it is installed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/Filter.h"

#ifdef HAVE_FFTW3F
#include <fftw3.h>
#endif

namespace {

std::vector<float> Noise(int n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) v = u(rng);
    return x;
}

void BM_ComplexFFT_Forward(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    std::vector<float> x = Noise(n);
    std::vector<TSpectrumBin> bins(FftLength(n));
    for (auto _ : state) {
        ComplexFFT(bins.data(), x.data(), n, 1);
        benchmark::DoNotOptimize(bins.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ComplexFFT_Forward)->Arg(8192)->Arg(131072)->Unit(benchmark::kMicrosecond);

void BM_ComplexFFT_Inverse(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    std::vector<float> x = Noise(n);
    std::vector<TSpectrumBin> bins(FftLength(n));
    ComplexFFT(bins.data(), x.data(), n, 1);
    std::vector<TSpectrumBin> keep = bins;
    // The inverse transforms the bins in place: each pass starts again from
    // the same spectrum (the copy is part of the time).
    for (auto _ : state) {
        std::copy(keep.begin(), keep.end(), bins.begin());
        ComplexFFT(bins.data(), x.data(), n, -1);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ComplexFFT_Inverse)->Arg(8192)->Arg(131072)->Unit(benchmark::kMicrosecond);

// The inverse's samples alone, as the low-pass filters take them.
void BM_ComplexFFT_InverseSamples(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    std::vector<float> x = Noise(n);
    std::vector<TSpectrumBin> bins(FftLength(n));
    ComplexFFT(bins.data(), x.data(), n, 1);
    std::vector<TSpectrumBin> keep = bins;
    for (auto _ : state) {
        std::copy(keep.begin(), keep.end(), bins.begin());
        ComplexFFTInverseSamples(bins.data(), x.data(), n);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ComplexFFT_InverseSamples)->Arg(8192)->Arg(131072)->Unit(benchmark::kMicrosecond);

#ifdef HAVE_FFTW3F
// The same job as the forward transform: real samples in a complex buffer,
// complex transform of the same length, result divided by N.
void BM_Fftw_Forward(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    std::vector<float> x = Noise(n);
    fftwf_complex* in = fftwf_alloc_complex(n);
    fftwf_complex* out = fftwf_alloc_complex(n);
    fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_BACKWARD, FFTW_MEASURE);
    float scale = 1.0f / n;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            in[i][0] = x[i];
            in[i][1] = 0.0f;
        }
        fftwf_execute(plan);
        for (int i = 0; i < n; ++i) {
            out[i][0] *= scale;
            out[i][1] *= scale;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * n);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_Fftw_Forward)->Arg(8192)->Arg(131072)->Unit(benchmark::kMicrosecond);

// FFTW's bare transform, without the copy in and the scaling.
void BM_Fftw_TransformOnly(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    std::vector<float> x = Noise(n);
    fftwf_complex* in = fftwf_alloc_complex(n);
    fftwf_complex* out = fftwf_alloc_complex(n);
    fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_BACKWARD, FFTW_MEASURE);
    for (int i = 0; i < n; ++i) {
        in[i][0] = x[i];
        in[i][1] = 0.0f;
    }
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * n);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_Fftw_TransformOnly)->Arg(8192)->Arg(131072)->Unit(benchmark::kMicrosecond);
#endif

} // namespace
