// The signal-processing library on small synthetic inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "engine/Filter.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

std::unique_ptr<TComplexBlock> NewBlock(int n) {
    auto b = std::make_unique<TComplexBlock>();
    b->count = n;
    for (int i = 0; i < BlockCapacity; ++i) b->re[i] = b->im[i] = 0.0f;
    return b;
}

// A decaying complex tone: amp e^(-t/T2) e^(j(2 pi f t + phase)).
void FillDecay(TComplexBlock& b, double dts, double amp, double t2Seconds, double f, double phase) {
    for (int i = 0; i < b.count; ++i) {
        double t = i * dts;
        double e = amp * std::exp(-t / t2Seconds);
        b.re[i] = static_cast<float>(e * std::cos(2 * Pi * f * t + phase));
        b.im[i] = static_cast<float>(e * std::sin(2 * Pi * f * t + phase));
    }
}

// (1/N) sum x_m e^(+j 2 pi k m / N), the transform's forward convention.
std::complex<double> Dft(const std::vector<float>& x, int N, int k) {
    std::complex<double> s = 0.0;
    for (size_t m = 0; m < x.size() && static_cast<int>(m) < N; ++m) {
        double a = 2 * Pi * static_cast<double>(k) * static_cast<double>(m) / N;
        s += static_cast<double>(x[m]) * std::complex<double>(std::cos(a), std::sin(a));
    }
    return s / static_cast<double>(N);
}

// Every bin of (1/N) sum x_m e^(+j 2 pi k m / N) in double precision: an
// iterative radix-2 transform with exact twiddles, for whole spectra of the
// longer lengths, where the direct sum would take too long.
std::vector<std::complex<double>> ReferenceSpectrum(const std::vector<double>& x, int N) {
    std::vector<std::complex<double>> a(static_cast<size_t>(N));
    for (size_t m = 0; m < x.size() && static_cast<int>(m) < N; ++m) a[m] = x[m];
    for (int i = 1, j = 0; i < N; ++i) {
        int bit = N >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]);
    }
    for (int len = 2; len <= N; len <<= 1)
        for (int k = 0; k < N; k += len)
            for (int j = 0; j < len / 2; ++j) {
                double t = 2 * Pi * j / len;
                std::complex<double> w(std::cos(t), std::sin(t));
                std::complex<double> u = a[static_cast<size_t>(k + j)];
                std::complex<double> v = w * a[static_cast<size_t>(k + j + len / 2)];
                a[static_cast<size_t>(k + j)] = u + v;
                a[static_cast<size_t>(k + j + len / 2)] = u - v;
            }
    for (auto& v : a) v /= N;
    return a;
}

// Largest |bin - reference| over all bins, relative to the largest reference
// modulus.
double ErrorRelativeToPeak(const std::vector<TSpectrumBin>& bins, const std::vector<std::complex<double>>& ref) {
    double worst = 0.0, peak = 0.0;
    for (size_t k = 0; k < ref.size(); ++k) {
        worst = std::max(worst, std::abs(std::complex<double>(bins[k].re, bins[k].im) - ref[k]));
        peak = std::max(peak, std::abs(ref[k]));
    }
    return worst / peak;
}

} // namespace

// ------------------------------------------------------------------ FFT

TEST(ComplexFFT, LengthIsTheSmallestTableEntryThatHoldsTheSamples) {
    struct Case { unsigned n; int N; } cases[] = {
        {0, 1024}, {1, 1024}, {1000, 1024}, {1024, 1024}, {1025, 2048},
        {65537, 131072}, {131072, 131072}, {200000, 131072},
    };
    for (const Case& c : cases) EXPECT_EQ(FftLength(c.n), c.N) << c.n;
}

TEST(ComplexFFT, ForwardMatchesADirectTransformDividedByN) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (unsigned n : {1000u, 1500u}) {
        std::vector<float> x(n);
        for (float& v : x) v = u(rng);
        int N = FftLength(n);
        std::vector<TSpectrumBin> bins(N);
        std::vector<float> samples = x;
        ASSERT_EQ(ComplexFFT(bins.data(), samples.data(), n, 1), N);
        double worst = 0.0;
        for (int k = 0; k < N; ++k) {
            std::complex<double> d = Dft(x, N, k);
            worst = std::max(worst, std::abs(d - std::complex<double>(bins[k].re, bins[k].im)));
        }
        EXPECT_LT(worst, 2e-6) << n;
    }
}

TEST(ComplexFFT, LongestTransformAgreesAtSampledBins) {
    const unsigned n = 131072;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) v = u(rng);
    std::vector<TSpectrumBin> bins(n);
    std::vector<float> samples = x;
    ASSERT_EQ(ComplexFFT(bins.data(), samples.data(), n, 1), 131072);
    for (int k : {0, 1, 777, 65536, 131071}) {
        std::complex<double> d = Dft(x, 131072, k);
        EXPECT_NEAR(bins[k].re, d.real(), 2e-6) << k;
        EXPECT_NEAR(bins[k].im, d.imag(), 2e-6) << k;
    }
}

TEST(ComplexFFT, PureToneShowsTheSignConventionAndScaling) {
    const int N = 1024, k0 = 37;
    std::vector<float> x(N);
    for (int m = 0; m < N; ++m) x[m] = static_cast<float>(std::sin(2 * Pi * k0 * m / N));
    std::vector<TSpectrumBin> bins(N);
    ComplexFFT(bins.data(), x.data(), N, 1);
    // sin = (e^(+j) - e^(-j)) / 2j; with the e^(+j) kernel bin k0 gets +j/2.
    EXPECT_NEAR(bins[k0].re, 0.0, 1e-6);
    EXPECT_NEAR(bins[k0].im, 0.5, 1e-6);
    EXPECT_NEAR(bins[N - k0].im, -0.5, 1e-6);
    EXPECT_NEAR(bins[k0 + 1].im, 0.0, 1e-6);
}

TEST(ComplexFFT, InverseOfForwardGivesTwiceTheSamples) {
    const unsigned n = 3000;
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) v = u(rng);
    int N = FftLength(n);
    std::vector<TSpectrumBin> bins(N);
    std::vector<float> samples = x;
    ComplexFFT(bins.data(), samples.data(), n, 1);
    std::vector<float> back(n, 0.0f);
    EXPECT_EQ(ComplexFFT(bins.data(), back.data(), n, -1), N);
    for (unsigned i = 0; i < n; ++i) ASSERT_NEAR(back[i], 2.0f * x[i], 2e-5) << i;
}

TEST(ComplexFFT, InputLongerThanTheLongestTransformWritesOnlyItsBins) {
    const unsigned n = 140000;
    std::vector<float> x(n, 1.0f);
    // One guard bin after the 131,072 the transform may use.
    std::vector<TSpectrumBin> bins(131073);
    bins[131072].re = 7.0f;
    EXPECT_EQ(ComplexFFT(bins.data(), x.data(), n, 1), 131072);
    EXPECT_NEAR(bins[0].re, 1.0f, 1e-6);
    EXPECT_EQ(bins[131072].re, 7.0f);
    std::vector<float> out(n, -3.0f);
    ComplexFFT(bins.data(), out.data(), n, 0);
    EXPECT_EQ(out[131072], -3.0f);   // beyond the transform: untouched
}

// Whole spectra at the lengths the instruments use, for noise and for a
// decaying tone on a large offset (the case of the receivers' records),
// against a double-precision transform of the same float samples; the
// inverse of the forward gives twice the samples back.
TEST(ComplexFFT, WholeSpectraStayWithinFloatAccuracyOfTheExactTransform) {
    for (unsigned n : {8192u, 76800u, 131072u}) {
        const int N = FftLength(n);
        std::mt19937 rng(n);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<float> noise(n), tone(n);
        for (unsigned m = 0; m < n; ++m) {
            noise[m] = static_cast<float>(u(rng));
            tone[m] = static_cast<float>(300.0 + 1000.0 * std::exp(-double(m) / 20000.0) * std::cos(0.6 * m) + u(rng));
        }
        for (const std::vector<float>* x : {&noise, &tone}) {
            std::vector<TSpectrumBin> bins(static_cast<size_t>(N));
            std::vector<float> samples = *x;
            ASSERT_EQ(ComplexFFT(bins.data(), samples.data(), n, 1), N);
            const double err = ErrorRelativeToPeak(bins, ReferenceSpectrum(std::vector<double>(x->begin(), x->end()), N));
            EXPECT_LT(err, 3e-7) << n;
            std::vector<float> back(n);
            ComplexFFT(bins.data(), back.data(), n, -1);
            double worst = 0.0, peak = 0.0;
            for (unsigned m = 0; m < n; ++m) {
                worst = std::max(worst, std::fabs(double(back[m]) - 2.0 * (*x)[m]));
                peak = std::max(peak, std::fabs(2.0 * (*x)[m]));
            }
            EXPECT_LT(worst / peak, 1e-6) << n;
        }
    }
}

// The same input gives the same bits whatever ran before (other lengths, a
// longer input) and on whichever thread it runs.
TEST(ComplexFFT, ResultsAreBitIdenticalAcrossRunsAndThreads) {
    for (unsigned n : {5000u, 8192u, 131072u}) {
        const int N = FftLength(n);
        std::mt19937 rng(n + 1);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::vector<float> x(n);
        for (float& v : x) v = u(rng);
        auto run = [&](std::vector<TSpectrumBin>& bins, std::vector<float>& back) {
            std::vector<float> samples = x;
            ComplexFFT(bins.data(), samples.data(), n, 1);
            std::vector<TSpectrumBin> spectrum = bins;
            ComplexFFT(spectrum.data(), back.data(), n, -1);
            spectrum = bins;
            back.resize(2 * n);
            ComplexFFTInverseSamples(spectrum.data(), back.data() + n, n);
        };
        std::vector<TSpectrumBin> first(static_cast<size_t>(N)), again(static_cast<size_t>(N)),
            threaded(static_cast<size_t>(N));
        std::vector<float> backFirst(n), backAgain(n), backThreaded(n);
        run(first, backFirst);
        std::vector<TSpectrumBin> other(131072);
        std::vector<float> junk(100000, 0.25f);
        ComplexFFT(other.data(), junk.data(), 100000, 1);
        ComplexFFT(other.data(), junk.data(), 1500, -1);
        run(again, backAgain);
        std::thread t([&] { run(threaded, backThreaded); });
        t.join();
        EXPECT_EQ(0, std::memcmp(first.data(), again.data(), sizeof(TSpectrumBin) * first.size())) << n;
        EXPECT_EQ(0, std::memcmp(first.data(), threaded.data(), sizeof(TSpectrumBin) * first.size())) << n;
        EXPECT_EQ(0, std::memcmp(backFirst.data(), backAgain.data(), sizeof(float) * 2 * n)) << n;
        EXPECT_EQ(0, std::memcmp(backFirst.data(), backThreaded.data(), sizeof(float) * 2 * n)) << n;
    }
}

// Fingerprints of the transform's bits at every length, for fixed inputs
// that every compiler and library builds alike (exact floats from an integer
// sequence): the forward of a whole and of a zero-padded input, the full
// inverse (bins and samples) and the samples alone. Faster code must give
// these same bits; a change of rounding anywhere changes a fingerprint. (The
// twiddle tables come from the C library's cos and sin: another C library
// may round a table entry otherwise and so change these bits too.)
TEST(ComplexFFT, ResultsKeepTheirBitsAtEveryLength) {
    struct Case {
        int N;
        uint64_t forward, padded, inverse, samplesAlone;
    } cases[] = {
        {1024, 0xf945776fe57a62f0u, 0xdcdec061292691e0u, 0x6777a47838ca63acu, 0x6cdfad64929c9c0du},
        {2048, 0x2a70e103ccc9daf2u, 0xd502a1fd09859914u, 0x2fd6ca4b7c8ae2f7u, 0x2c0c55db618548feu},
        {4096, 0x4aca5bf6a9cac1c0u, 0xa6b639bc27dc11cfu, 0xd641774d27095880u, 0xa42c213f00d9e976u},
        {8192, 0x47bb8f841cd254ceu, 0x43a855c54fc07faeu, 0x381257c515d19cc8u, 0x6ff1c85dbe39c489u},
        {16384, 0xaf8a95a800063298u, 0xb031cb73132a2149u, 0xdaacd548c76b99beu, 0x4bb9b77f532b7fbau},
        {32768, 0x4fd4c69ec65e2ee4u, 0xaa116c311699e141u, 0x1a6577785bda2058u, 0x78a89fdbbd247444u},
        {65536, 0x32a783023e59bf74u, 0x7729cd8fd3073bd6u, 0xaf3dbe3bfcc28207u, 0x55b015d18d3582afu},
        {131072, 0x1aa49c96d2d9b655u, 0x7da583f0f45da5d3u, 0x7b464e7088415922u, 0x0c54083bbc732b17u},
    };
    auto fnv = [](const void* data, size_t bytes) {
        uint64_t h = 14695981039346656037ull;
        for (size_t i = 0; i < bytes; ++i) h = (h ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
        return h;
    };
    for (const Case& c : cases) {
        uint32_t state = static_cast<uint32_t>(c.N);
        std::vector<float> x(static_cast<size_t>(c.N));
        for (float& v : x) {
            state = state * 1664525u + 1013904223u;
            v = static_cast<float>(static_cast<int32_t>(state) >> 8) * 0x1p-23f;   // in [-1, 1), exact
        }
        std::vector<TSpectrumBin> bins(static_cast<size_t>(c.N));
        std::vector<float> samples = x;
        ASSERT_EQ(ComplexFFT(bins.data(), samples.data(), static_cast<unsigned>(c.N), 1), c.N);
        const uint64_t forward = fnv(bins.data(), sizeof(TSpectrumBin) * bins.size());

        std::vector<TSpectrumBin> padded(static_cast<size_t>(c.N));
        const unsigned used = static_cast<unsigned>(c.N / 2 + c.N / 4 + 3);
        ASSERT_EQ(ComplexFFT(padded.data(), samples.data(), used, 1), c.N);

        std::vector<TSpectrumBin> spectrum = bins;
        std::vector<float> back(static_cast<size_t>(c.N));
        ASSERT_EQ(ComplexFFT(spectrum.data(), back.data(), static_cast<unsigned>(c.N), -1), c.N);
        const uint64_t inverse =
            fnv(spectrum.data(), sizeof(TSpectrumBin) * spectrum.size()) ^ fnv(back.data(), sizeof(float) * back.size());

        spectrum = bins;
        ASSERT_EQ(ComplexFFTInverseSamples(spectrum.data(), back.data(), static_cast<unsigned>(c.N)), c.N);

        EXPECT_EQ(forward, c.forward) << c.N;
        EXPECT_EQ(fnv(padded.data(), sizeof(TSpectrumBin) * padded.size()), c.padded) << c.N;
        EXPECT_EQ(inverse, c.inverse) << c.N;
        EXPECT_EQ(fnv(back.data(), sizeof(float) * back.size()), c.samplesAlone) << c.N;
    }
}

// The samples alone equal those of the full inverse, for spectra of real
// samples, for arbitrary complex bins (not Hermitian) and for a tapered
// band like the low-pass's, at odd, short and full sample counts.
TEST(ComplexFFT, InverseSamplesAloneMatchTheFullInverse) {
    struct Case { unsigned n; int kind; } cases[] = {
        {1000, 0}, {1000, 1}, {3001, 1}, {8192, 0}, {8192, 1}, {8192, 2}, {76800, 2}, {131072, 1}, {131072, 2},
    };
    for (const Case& c : cases) {
        const int N = FftLength(c.n);
        std::mt19937 rng(c.n + c.kind);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::vector<TSpectrumBin> bins(static_cast<size_t>(N));
        if (c.kind == 1) {
            for (TSpectrumBin& b : bins) b = {u(rng), u(rng)};
        } else {
            std::vector<float> x(c.n);
            for (float& v : x) v = u(rng);
            ComplexFFT(bins.data(), x.data(), c.n, 1);
            if (c.kind == 2) TaperSpectrum(bins.data(), N, N / 64, 2);
        }
        std::vector<TSpectrumBin> copy = bins;
        std::vector<float> full(c.n + 1, -9.0f), alone(c.n + 1, -9.0f);
        ASSERT_EQ(ComplexFFT(copy.data(), full.data(), c.n, -1), N);
        ASSERT_EQ(ComplexFFTInverseSamples(bins.data(), alone.data(), c.n), N);
        double worst = 0.0, peak = 0.0;
        for (unsigned t = 0; t < c.n; ++t) {
            worst = std::max(worst, std::fabs(double(alone[t]) - double(full[t])));
            peak = std::max(peak, std::fabs(double(full[t])));
        }
        EXPECT_LT(worst, 1e-6 * peak) << c.n << " " << c.kind;
        EXPECT_EQ(alone[c.n], -9.0f) << c.n;   // nothing past the samples asked for
    }
}

TEST(Conjugate, NegatesTheImaginaryPart) {
    TSpectrumBin in{1.5f, -2.0f}, out;
    Conjugate(out, in);
    EXPECT_EQ(out.re, 1.5f);
    EXPECT_EQ(out.im, 2.0f);
}

// ------------------------------------------------------------ smoothing

TEST(SmoothExponential, StepInputForwardAndBackward) {
    const float src[] = {0, 1, 1, 1};
    float dst[4];
    float dt = static_cast<float>(std::log(2.0));   // alpha = 1 - e^-ln2 = 0.5
    SmoothExponential(1.0f, dt, src, dst, 4, 0);
    EXPECT_NEAR(dst[0], 0.0f, 1e-6);
    EXPECT_NEAR(dst[1], 0.5f, 1e-6);
    EXPECT_NEAR(dst[2], 0.75f, 1e-6);
    EXPECT_NEAR(dst[3], 0.875f, 1e-6);
    SmoothExponential(1.0f, dt, src, dst, 4, 1);
    // Recomputed from the end over the input, starting from 0.875.
    EXPECT_NEAR(dst[3], 0.875f, 1e-6);
    EXPECT_NEAR(dst[2], 0.9375f, 1e-6);
    EXPECT_NEAR(dst[1], 0.96875f, 1e-6);
    EXPECT_NEAR(dst[0], 0.484375f, 1e-6);
}

TEST(SmoothExponential, CountOfZeroOrLessWritesNothingAndNoTimeConstantCopies) {
    float data[3] = {1, 2, 3};
    SmoothExponentialInPlace(10.0f, 1.0f, data, 0, 1);
    SmoothExponentialInPlace(10.0f, 1.0f, data, -5, 1);
    EXPECT_EQ(data[0], 1.0f);
    EXPECT_EQ(data[2], 3.0f);
    SmoothExponentialInPlace(0.0f, 0.0f, data, 3, 1);
    EXPECT_EQ(data[1], 2.0f);
    EXPECT_EQ(data[2], 3.0f);
}

TEST(AllBelow, ValueEqualToTheLimitCounts) {
    const float v[] = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(AllBelow(v, 3, 3.0f), 1);
    EXPECT_EQ(AllBelow(v, 3, 2.9f), 0);
    EXPECT_EQ(AllBelow(v, 0, -1.0f), 1);
}

// --------------------------------------------------- harmonic removal

TEST(RemoveSinusoid, PhaseQuadrants) {
    struct Case { float c, d; double theta; } cases[] = {
        {1, 0, 0.0}, {0, 1, Pi / 2}, {-1, 0, Pi}, {0, -1, 3 * Pi / 2},
        {1, 1, Pi / 4}, {-1, 1, 3 * Pi / 4}, {-1, -1, 5 * Pi / 4}, {1, -1, 7 * Pi / 4},
    };
    for (const Case& c : cases) {
        float re = 0.0f, im = 0.0f;
        float energy = RemoveSinusoid(&re, &im, 1, 2000.0f, 0.0f, c.c, c.d);
        double m = std::hypot(c.c, c.d);
        EXPECT_NEAR(re, -m * std::cos(c.theta), 1e-6) << c.c << "," << c.d;
        EXPECT_NEAR(im, -m * std::sin(c.theta), 1e-6) << c.c << "," << c.d;
        EXPECT_NEAR(energy, m * m, 1e-5);
    }
}

TEST(RemoveSinusoid, SubtractsATurningToneCompletely) {
    // A tone at +7 Hz sampled every 4 / 2000 s.
    const int n = 500;
    const float f0 = 2000.0f;
    double dts = 4.0 / f0;
    std::vector<float> re(n), im(n);
    for (int i = 0; i < n; ++i) {
        double a = 0.3 + 2 * Pi * 7.0 * i * dts;
        re[i] = static_cast<float>(2.0 * std::cos(a));
        im[i] = static_cast<float>(2.0 * std::sin(a));
    }
    float energy = RemoveSinusoid(re.data(), im.data(), n, f0, 7.0f,
                                  static_cast<float>(2 * std::cos(0.3)), static_cast<float>(2 * std::sin(0.3)));
    EXPECT_LT(energy, 1e-6);
}

namespace {
// Residual hum (relative amplitude) after harmonic removal on a decay plus a
// hum 0.3 Hz off the 2000 Hz harmonic, Larmor 2010 Hz (harmonics 1950, 2000,
// 2050 Hz at offsets -60, -10, +40 Hz), sampled every dts seconds.
double ResidualHum(float dts) {
    const float f0 = 2010.0f;
    auto b = NewBlock(2000);
    auto decay = NewBlock(2000);
    FillDecay(*decay, dts, 100.0, 0.2, 3.0, 0.5);
    for (int i = 0; i < b->count; ++i) {
        double t = i * static_cast<double>(dts);
        double a = 2 * Pi * (-9.7) * t + 1.1;
        b->re[i] = static_cast<float>(decay->re[i] + 500.0 * std::cos(a));
        b->im[i] = static_cast<float>(decay->im[i] + 500.0 * std::sin(a));
    }
    RemovePowerLineHarmonics(dts, f0, 50.0f, 3, *b);
    double hum = 0.0;
    for (int i = 0; i < b->count; ++i) {
        double dr = b->re[i] - decay->re[i], di = b->im[i] - decay->im[i];
        hum += dr * dr + di * di;
    }
    return std::sqrt(hum / b->count) / 500.0;
}
} // namespace

TEST(RemovePowerLineHarmonics, RemovesASyntheticHum) {
    // At the basic model's step (four Larmor periods) less than 1 % of the
    // hum's amplitude is left; at another sample step, less than 2 %.
    EXPECT_LT(ResidualHum(4.0f / 2010.0f), 0.01);
    EXPECT_LT(ResidualHum(0.0005f), 0.02);
}

TEST(RemovePowerLineHarmonics, EmptyBlockAndOversizedOrder) {
    auto b = NewBlock(0);
    b->re[0] = 5.0f;
    RemovePowerLineHarmonics(0.002f, 2000.0f, 50.0f, 3, *b);
    EXPECT_EQ(b->re[0], 5.0f);
    // Order 12 behaves as 9: nine harmonics removed, nothing beyond.
    auto c = NewBlock(400);
    auto d = NewBlock(400);
    for (int i = 0; i < 400; ++i) c->re[i] = d->re[i] = static_cast<float>(std::cos(i * 0.37));
    RemovePowerLineHarmonics(0.002f, 2000.0f, 50.0f, 12, *c);
    RemovePowerLineHarmonics(0.002f, 2000.0f, 50.0f, 9, *d);
    for (int i = 0; i < 400; ++i) ASSERT_EQ(c->re[i], d->re[i]);
    // No power-line frequency: nothing to remove, no division by zero.
    auto e = NewBlock(10);
    e->re[3] = 1.0f;
    RemovePowerLineHarmonics(0.002f, 2000.0f, 0.0f, 3, *e);
    EXPECT_EQ(e->re[3], 1.0f);
}

// ------------------------------------------------------------ decay fits

TEST(DecayFits, AmplitudeAndDecayTimeOfAnExactDecay) {
    const int n = 1000;
    const float dt = 2.0f;
    std::vector<float> y(n);
    for (int i = 0; i < n; ++i) y[i] = static_cast<float>(3.0 * std::exp(-i * dt / 250.0));
    EXPECT_NEAR(FitExpAmplitude(dt, 250.0f, y.data(), n), 3.0f, 1e-4);
    EXPECT_NEAR(CorrelateExpDecay(dt, 250.0f, y.data(), n), 1.0f, 1e-5);
    EXPECT_NEAR(FitDecayTime(dt, y.data(), n), 250.0f, 2.5f);
    EXPECT_EQ(FitDecayTime(dt, y.data(), 0), 1.0f);
}

TEST(DecayFits, ShortDecayIsFlooredAtTen) {
    std::vector<float> y(500);
    for (int i = 0; i < 500; ++i) y[i] = static_cast<float>(std::exp(-i * 1.0 / 3.0));
    EXPECT_EQ(FitDecayTime(1.0f, y.data(), 500), 10.0f);
}

TEST(DecayFits, ArithmeticFaultsGiveTheFallback) {
    std::vector<float> y(100, 1.0f);
    EXPECT_EQ(CorrelateExpDecay(1.0f, 0.0f, y.data(), 100), 1e-7f);   // division by zero
    EXPECT_EQ(FitExpAmplitude(1.0f, 0.0f, y.data(), 100), 1e-7f);
    // A growing exponential beyond the extended range overflows.
    EXPECT_EQ(CorrelateExpDecay(1000.0f, -1.0f, y.data(), 100), 1e-7f);
    EXPECT_EQ(FitExpAmplitude(1000.0f, -1.0f, y.data(), 100), 1e-7f);
    // Large but in range: limited to 1e10 and finite.
    float r = CorrelateExpDecay(1.0f, -1.0f, y.data(), 100);
    EXPECT_GT(r, 0.0f);
    EXPECT_LE(r, 1.0f);
    y[7] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(FitExpAmplitude(1.0f, 50.0f, y.data(), 100), 1e-7f);
    y[7] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(CorrelateExpDecay(1.0f, 50.0f, y.data(), 100), 1e-7f);
    // Nothing to correlate: the denominator floor keeps it finite.
    EXPECT_EQ(CorrelateExpDecay(1.0f, 50.0f, y.data(), 0), 0.0f);
    EXPECT_EQ(FitExpAmplitude(1.0f, 50.0f, y.data(), 0), 0.0f);
}

TEST(DecayFits, AnOvershootAcrossZeroDoesNotEndAtTheFloor) {
    // A slow decay over a long record: the search overshoots and a step
    // would cross zero; the decay time must stay a slow one.
    const int n = 1991;
    std::vector<float> y(n);
    for (int i = 0; i < n; ++i) y[i] = static_cast<float>(100.0 * std::exp(-i * 2.0 / 2000.0));
    EXPECT_GT(FitDecayTime(2.0f, y.data(), n), 1000.0f);
}

TEST(DecayFits, NoiseGivesAFiniteDecayTime) {
    std::mt19937 rng(4);
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::vector<float> y(800);
    for (float& v : y) v = g(rng);
    float T = FitDecayTime(1.0f, y.data(), 800);
    EXPECT_TRUE(std::isfinite(T));
    EXPECT_GE(T, 10.0f);
}

// --------------------------------------------------- frequency searches

TEST(FindPeakFrequency, FindsATurningTone) {
    const float dts = 0.002f;
    auto b = NewBlock(1000);
    FillDecay(*b, dts, 50.0, 0.3, 3.0, 0.2);
    float df = FindPeakFrequency(-16.0f, 16.0f, 4.0f, 0.01f, dts, *b);
    EXPECT_NEAR(df, 3.0f, 0.02f);
}

TEST(FindPeakFrequency, EmptyOrSilentBlockAndBadStep) {
    auto zero = NewBlock(500);
    EXPECT_EQ(FindPeakFrequency(-16.0f, 16.0f, 4.0f, 0.01f, 0.002f, *zero), -1.0f);
    auto none = NewBlock(0);
    EXPECT_EQ(FindPeakFrequency(-16.0f, 16.0f, 4.0f, 0.01f, 0.002f, *none), -1.0f);
    auto b = NewBlock(500);
    FillDecay(*b, 0.002, 10.0, 1.0, 2.0, 0.0);
    EXPECT_EQ(FindPeakFrequency(-16.0f, 16.0f, 0.0f, 0.01f, 0.002f, *b), -1.0f);
    EXPECT_EQ(FindPeakFrequency(-16.0f, 16.0f, -4.0f, 0.01f, 0.002f, *b), -1.0f);
    // A tolerance of zero still ends.
    float df = FindPeakFrequency(-16.0f, 16.0f, 4.0f, 0.0f, 0.002f, *b);
    EXPECT_NEAR(df, 2.0f, 0.01f);
}

TEST(FindPeakFrequency, MovesToTheBetterNeighbourWhenBothBeatTheCentre) {
    // Tones at +2.2 Hz (amplitude 1) and -2.2 Hz (0.9) over 0.6 s: the coarse
    // scan stops at 0, between them, where both first neighbours (+-2.2 Hz)
    // are stronger. The search must go to the stronger one and stay there,
    // not return to the dip at 0 holding the neighbour's amplitude.
    const float dts = 0.002f;
    auto b = NewBlock(300);
    for (int i = 0; i < 300; ++i) {
        double a = 2 * Pi * 2.2 * i * static_cast<double>(dts);
        b->re[i] = static_cast<float>(1.9 * std::cos(a));
        b->im[i] = static_cast<float>(0.1 * std::sin(a));
    }
    float df = FindPeakFrequency(-16.0f, 16.0f, 4.0f, 0.01f, dts, *b);
    EXPECT_NEAR(df, 2.2f, 0.05f);
}

// ----------------------------------------------------- band limiting

TEST(TaperSpectrum, WeightsOfATinySpectrum) {
    std::vector<TSpectrumBin> s(8, TSpectrumBin{1.0f, 1.0f});
    TaperSpectrum(s.data(), 8, 2, 3);
    const float expect[] = {1, 2, 2, 1.5f, 1, 0.5f, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(s[i].re, expect[i]) << i;
        EXPECT_FLOAT_EQ(s[i].im, expect[i]) << i;
    }
    // A taper reaching past the end touches only the bins that exist.
    std::vector<TSpectrumBin> t(9, TSpectrumBin{1.0f, 0.0f});
    TaperSpectrum(t.data(), 8, 4, 4);
    EXPECT_FLOAT_EQ(t[7].re, 2.0f * (1.0f - 3.0f / 12.0f));
    EXPECT_EQ(t[8].re, 1.0f);
}

TEST(TrapezoidWindow, WeightsOfATinySpectrum) {
    std::vector<TSpectrumBin> s(12, TSpectrumBin{1.0f, 2.0f});
    TrapezoidWindow(s.data(), 12, 1, 3, 6);
    const float expect[] = {0, 0, 0, 0, 0.5f, 1, 1, 1, 0.5f, 0, 0, 0};
    for (int i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(s[i].re, expect[i]) << i;
        EXPECT_FLOAT_EQ(s[i].im, 2.0f * expect[i]) << i;
    }
    // A window reaching past either end stays inside the spectrum.
    std::vector<TSpectrumBin> t(7, TSpectrumBin{1.0f, 0.0f});
    TrapezoidWindow(t.data(), 6, 2, 3, 1);
    EXPECT_EQ(t[6].re, 1.0f);
    EXPECT_FLOAT_EQ(t[0].re, 1.0f);    // flat top -1..2
    EXPECT_FLOAT_EQ(t[4].re, 0.75f);   // falling edge from bin 3
}

TEST(BoxcarDecimate, AveragesRunsOfTheWidth) {
    float re[10], im[10];
    for (int i = 0; i < 10; ++i) {
        re[i] = static_cast<float>(i);
        im[i] = static_cast<float>(-i);
    }
    auto out = NewBlock(99);
    BoxcarDecimate(re, im, *out, 10, 2.0f);
    ASSERT_EQ(out->count, 4);
    const float expect[] = {0.5f, 2.5f, 4.5f, 6.5f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(out->re[i], expect[i]);
        EXPECT_FLOAT_EQ(out->im[i], -expect[i]);
    }
    BoxcarDecimate(re, im, *out, 10, 0.0f);
    EXPECT_EQ(out->count, 0);
    BoxcarDecimate(re, im, *out, 10, -1.0f);
    EXPECT_EQ(out->count, 0);
}
