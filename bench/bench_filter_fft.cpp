// The program's transform at every length it has, beside FFTW (single
// precision, same length, out of place) when it is installed.
//
// The forward transform takes real samples, so its peer is FFTW's
// real-to-complex plan (FFTW_MEASURE, bare: no copy in, no scaling); the
// complex plan of the same length is timed as well. On a shared machine the
// load changes from one second to the next, so besides the plain timings
// (registered length by length: ours, r2c, c2c one after the other) the
// ForwardAgainstFftw benchmarks time short bursts of each in turn, round after
// round, and report the median of the per-round ratios, which the load moves
// far less than any best or mean time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/Filter.h"

#ifdef HAVE_FFTW3F
#include <fftw3.h>
#endif

namespace {

constexpr int Lengths[] = {1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072};

std::vector<float> Noise(int n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) v = u(rng);
    return x;
}

// The program's forward transform of n real samples into n bins.
struct OwnForward {
    int n;
    std::vector<float> x;
    std::vector<TSpectrumBin> bins;
    explicit OwnForward(int n) : n(n), x(Noise(n)), bins(FftLength(n)) {}
    void operator()() {
        ComplexFFT(bins.data(), x.data(), n, 1);
        benchmark::DoNotOptimize(bins.data());
        benchmark::ClobberMemory();
    }
};

void BM_ComplexFFT_Forward(benchmark::State& state) {
    OwnForward own(static_cast<int>(state.range(0)));
    for (auto _ : state) own();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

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
// An FFTW plan with its two buffers, run bare (no copy in, no scaling).
struct FftwJob {
    void* in;
    void* out;
    fftwf_plan plan = nullptr;
    FftwJob(size_t inBytes, size_t outBytes) : in(fftwf_malloc(inBytes)), out(fftwf_malloc(outBytes)) {}
    ~FftwJob() {
        if (plan) fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
    }
    FftwJob(const FftwJob&) = delete;
    FftwJob& operator=(const FftwJob&) = delete;
    void operator()() {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
};

// FFTW's real-to-complex plan of n samples into n / 2 + 1 bins. Planning by
// measurement overwrites the buffers, so the samples go in after it.
struct FftwR2C : FftwJob {
    explicit FftwR2C(int n) : FftwJob(sizeof(float) * n, sizeof(fftwf_complex) * (n / 2 + 1)) {
        float* x = static_cast<float*>(in);
        plan = fftwf_plan_dft_r2c_1d(n, x, static_cast<fftwf_complex*>(out), FFTW_MEASURE);
        const std::vector<float> samples = Noise(n);
        std::copy(samples.begin(), samples.end(), x);
    }
};

// FFTW's complex plan of n points, the samples as real parts.
struct FftwC2C : FftwJob {
    explicit FftwC2C(int n) : FftwJob(sizeof(fftwf_complex) * n, sizeof(fftwf_complex) * n) {
        fftwf_complex* x = static_cast<fftwf_complex*>(in);
        plan = fftwf_plan_dft_1d(n, x, static_cast<fftwf_complex*>(out), FFTW_BACKWARD, FFTW_MEASURE);
        const std::vector<float> samples = Noise(n);
        for (int i = 0; i < n; ++i) {
            x[i][0] = samples[i];
            x[i][1] = 0.0f;
        }
    }
};

template <class Job>
void BM_Job(benchmark::State& state) {
    Job job(static_cast<int>(state.range(0)));
    for (auto _ : state) job();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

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

// One round: a burst of each job in turn (the order turning from round to
// round), each burst at least sixteen calls and half a millisecond or so, so
// that the first call after another job's (its caches cold) weighs little.
// Counters: the median over the rounds of own / r2c and own / c2c, and the
// median time of one call of each, in microseconds.
void BM_ForwardAgainstFftw(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    OwnForward own(n);
    FftwR2C r2c(n);
    FftwC2C c2c(n);
    const int calls = std::max(16, (1 << 19) / n);
    using Clock = std::chrono::steady_clock;
    auto burst = [&](auto& job) {
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i) job();
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
    };
    std::vector<double> tOwn, tR2c, tC2c, toR2c, toC2c;
    int round = 0;
    for (auto _ : state) {
        double a = 0, b = 0, c = 0;
        switch (round++ % 3) {
        case 0: a = burst(own), b = burst(r2c), c = burst(c2c); break;
        case 1: b = burst(r2c), c = burst(c2c), a = burst(own); break;
        default: c = burst(c2c), a = burst(own), b = burst(r2c); break;
        }
        tOwn.push_back(a);
        tR2c.push_back(b);
        tC2c.push_back(c);
        toR2c.push_back(a / b);
        toC2c.push_back(a / c);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t m = v.size() / 2;
        return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
    };
    state.counters["own_us"] = median(tOwn);
    state.counters["r2c_us"] = median(tR2c);
    state.counters["c2c_us"] = median(tC2c);
    state.counters["own/r2c"] = median(toR2c);
    state.counters["own/c2c"] = median(toC2c);
}
#endif

// Length by length, so that the jobs of one length run side by side in time.
const bool Registered = [] {
    for (int n : Lengths) {
        benchmark::RegisterBenchmark("BM_ComplexFFT_Forward", BM_ComplexFFT_Forward)
            ->Arg(n)
            ->Unit(benchmark::kMicrosecond);
#ifdef HAVE_FFTW3F
        benchmark::RegisterBenchmark("BM_Fftw_R2C", BM_Job<FftwR2C>)->Arg(n)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_Fftw_C2C", BM_Job<FftwC2C>)->Arg(n)->Unit(benchmark::kMicrosecond);
#endif
    }
#ifdef HAVE_FFTW3F
    for (int n : Lengths)
        benchmark::RegisterBenchmark("BM_ForwardAgainstFftw", BM_ForwardAgainstFftw)
            ->Arg(n)
            ->Iterations(101)
            ->Unit(benchmark::kMillisecond);
#endif
    return true;
}();

} // namespace
