// The moment spectrum through the library's transform against the sum over
// the record evaluated directly in double precision, for short records, a
// record whose frequencies need more than one pass of the transform, and
// the edge cases of the scan.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "engine/MomentFrequencyScan.h"

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// A decaying tone, a weaker one and a constant offset.
std::unique_ptr<TComplexBlock> Record(int n, double dts) {
    auto b = std::make_unique<TComplexBlock>();
    b->count = n;
    for (int i = 0; i < n; ++i) {
        const double t = i * dts;
        const std::complex<double> z = 300.0 * std::exp(-t / 0.2) * std::polar(1.0, kTwoPi * 3.7 * t + 0.4) +
                                       40.0 * std::polar(1.0, -kTwoPi * 61.3 * t) + std::complex<double>(5.0, -2.0);
        b->re[i] = float(z.real());
        b->im[i] = float(z.imag());
    }
    return b;
}

std::complex<double> Direct(const TComplexBlock& b, double f, double dts) {
    std::complex<double> sum = 0.0;
    for (int i = 0; i < b.count; ++i)
        sum += std::complex<double>(b.re[i], b.im[i]) * std::polar(1.0, std::fmod(kTwoPi * f * dts * i, kTwoPi));
    return sum;
}

// The scan as the moment spectrum asks for it: one value per hertz over as
// many frequencies as the record has points (an odd count) around 0.
void ExpectMatchesDirectSum(int count, float dts, int every) {
    auto b = Record(count, dts);
    const int n = 2 * (count / 2) + 1, h = (n - 1) / 2;
    std::vector<float> amp, phase;
    ScanSpectrumFft(-float(h), float(h), 1.0f, dts, *b, &amp, &phase);
    ASSERT_EQ(int(amp.size()), n);
    ASSERT_EQ(int(phase.size()), n);
    double peak = 0;
    for (float a : amp) peak = std::max(peak, double(a));
    ASSERT_GT(peak, 1.0);
    for (int k = 0; k < n; k += every) {
        const double f = -h + k;
        const std::complex<double> x = Direct(*b, f, dts);
        const double a = std::abs(x) / count;
        EXPECT_NEAR(amp[size_t(k)], a, 1e-5 * peak) << "f = " << f;
        if (a > 0.01 * peak) {
            const double d = std::remainder(double(phase[size_t(k)]) - std::arg(x), kTwoPi);
            EXPECT_NEAR(d, 0.0, 1e-4) << "f = " << f;
        }
    }
}

TEST(ScanSpectrumFft, ShortRecordsMatchTheSumAtEveryFrequency) {
    ExpectMatchesDirectSum(1000, 0.002f, 1);
    ExpectMatchesDirectSum(777, 0.0025f, 1);
}

TEST(ScanSpectrumFft, LongestRecordMatchesTheSumAcrossPasses) {
    // 76,800 points and as many frequencies: more than one transform's worth.
    ExpectMatchesDirectSum(76800, 0.002f, 613);
}

// A pure tone e^(-j 2 pi 5 t): the scan multiplies by e^(+j 2 pi f t), so
// it peaks at 5 Hz with the tone's amplitude, one value per frequency.
TEST(ScanSpectrumFft, OneValuePerFrequencyAndTheToneAtItsPeak) {
    const double dts = 0.002;
    auto b = std::make_unique<TComplexBlock>();
    b->count = 1000;
    for (int i = 0; i < b->count; ++i) {
        const std::complex<double> z = std::polar(1.0, -kTwoPi * 5.0 * i * dts);
        b->re[i] = float(z.real());
        b->im[i] = float(z.imag());
    }
    std::vector<float> amp, phase;
    ScanSpectrumFft(0.0f, 10.0f, 1.0f, float(dts), *b, &amp, &phase);
    ASSERT_EQ(amp.size(), 11u);
    ASSERT_EQ(phase.size(), 11u);
    EXPECT_NEAR(amp[5], 1.0f, 1e-4);
    for (int i = 0; i < 11; ++i)
        if (i != 5) {
            EXPECT_LT(amp[i], 0.05f) << i;
        }
}

TEST(ScanSpectrumFft, EdgeCases) {
    auto b = Record(100, 0.002);
    std::vector<float> amp, phase;
    ScanSpectrumFft(0.0f, 10.0f, 0.0f, 0.002f, *b, &amp, &phase);   // no step
    EXPECT_TRUE(amp.empty());
    ScanSpectrumFft(3.0f, 1.0f, 1.0f, 0.002f, *b, &amp, &phase);    // at least once
    ASSERT_EQ(amp.size(), 1u);
    EXPECT_NEAR(amp[0], std::abs(Direct(*b, 3.0, 0.002)) / 100, 1e-3);
    auto empty = std::make_unique<TComplexBlock>();
    empty->count = 0;
    std::vector<float> zeros;
    ScanSpectrumFft(-2.0f, 2.0f, 1.0f, 0.002f, *empty, &zeros, nullptr);
    EXPECT_EQ(zeros, std::vector<float>(5, 0.0f));
}

} // namespace
