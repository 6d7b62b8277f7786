#include "engine/MomentFrequencyScan.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "engine/Filter.h"

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
// Steps of a phase recurrence between two exact values.
constexpr int kExactEvery = 32;

using cd = std::complex<double>;

// e^(j angle) for an angle that may be large: reduced first so that cos and
// sin work on a small argument.
cd Turn(double angle) {
    const double a = std::remainder(angle, kTwoPi);
    return {std::cos(a), std::sin(a)};
}

// The library's transform in its second direction takes the conjugate of the
// bins it is given and transforms them with the kernel e^(+j 2 pi k m / L),
// unscaled, in place: given conj(x) it leaves sum_m x_m e^(+j 2 pi k m / L),
// the transform of a complex series in one pass.
void Transform(std::vector<TSpectrumBin>& bins, std::vector<float>& scratch, int L) {
    ComplexFFT(bins.data(), scratch.data(), unsigned(L), -1);
}

TSpectrumBin Conjugated(const cd& z) { return {float(z.real()), float(-z.imag())}; }

// The chirp e^(j beta m^2 / 2) for m = 0 .. count - 1 and the transform of
// the convolution kernel b_m = e^(-j beta m^2 / 2), m = -(n - 1) .. K - 1,
// laid out circularly over L. Kept for the next call: the signal and the
// noise record of a moment share them.
struct Chirp {
    double beta = 0.0;
    int n = 0, K = 0, L = 0;
    std::vector<cd> c;
    std::vector<TSpectrumBin> kernel;

    void Prepare(double b, int records, int k, int l, std::vector<float>& scratch) {
        if (beta == b && n == records && K == k && L == l && !kernel.empty()) return;
        beta = b;
        n = records;
        K = k;
        L = l;
        c.resize(size_t(std::max(n, K)));
        for (size_t m = 0; m < c.size(); ++m) c[m] = Turn(beta * 0.5 * double(static_cast<long long>(m) * m));
        kernel.assign(size_t(L), TSpectrumBin());
        // Given conjugated: conj(b_m) = c_|m|.
        for (int m = 0; m < K; ++m) kernel[size_t(m)] = {float(c[size_t(m)].real()), float(c[size_t(m)].imag())};
        for (int m = 1; m < n; ++m)
            kernel[size_t(L - m)] = {float(c[size_t(m)].real()), float(c[size_t(m)].imag())};
        Transform(kernel, scratch, L);
    }
};

} // namespace

void ScanSpectrumFft(float f1, float f2, float step, float dts, const TComplexBlock& block,
                     std::vector<float>* amp, std::vector<float>* phase) {
    if (!(step > 0.0f) || !std::isfinite(dts)) return;
    // The frequencies, counted as a scan adding step to f1 would count them.
    int M = 0;
    for (float f = f1;;) {
        ++M;
        const float next = f + step;
        if (next == f || !(next <= f2)) break;
        f = next;
    }
    const int n = BoundedCount(block.count);
    const size_t at = amp ? amp->size() : 0, atPhase = phase ? phase->size() : 0;
    if (amp) amp->resize(at + size_t(M), 0.0f);
    if (phase) phase->resize(atPhase + size_t(M), 0.0f);
    if (n == 0 || (!amp && !phase)) return;

    // X(f1 + k step) = sum_i z_i e^(j alpha i) e^(j beta i k), alpha = 2 pi f1 dts
    // and beta = 2 pi step dts. With i k = (i^2 + k^2 - (k - i)^2) / 2 it is
    // c_k times the convolution of a_i = z_i e^(j alpha i) c_i with
    // b_m = conj(c_m), c_m = e^(j beta m^2 / 2), for K frequencies at a time:
    // a circular convolution over L >= n + K - 1 points.
    const int L = FftLength(unsigned(std::min(n + M - 1, FftMaxLength)));
    const int K = std::min(M, L - n + 1);
    const double beta = kTwoPi * double(step) * double(dts);

    static thread_local Chirp chirp;
    static thread_local std::vector<float> scratch;
    static thread_local std::vector<TSpectrumBin> bins;
    scratch.resize(size_t(L));
    chirp.Prepare(beta, n, K, L, scratch);
    const std::vector<cd>& c = chirp.c;

    for (int k0 = 0; k0 < M; k0 += K) {
        const double alpha = kTwoPi * (double(f1) + double(k0) * double(step)) * double(dts);
        const cd rotate = Turn(alpha);
        bins.assign(size_t(L), TSpectrumBin());
        cd turn;
        for (int i = 0; i < n; ++i) {
            turn = i % kExactEvery == 0 ? Turn(alpha * double(i)) : turn * rotate;
            bins[size_t(i)] = Conjugated(cd(double(block.re[i]), double(block.im[i])) * turn * c[size_t(i)]);
        }
        Transform(bins, scratch, L);
        // The product of the two transforms, transformed back: given the
        // product as it stands, the transform returns the conjugate of the
        // convolution times L.
        for (int k = 0; k < L; ++k) {
            TSpectrumBin& b = bins[size_t(k)];
            const TSpectrumBin& h = chirp.kernel[size_t(k)];
            const cd p = cd(b.re, b.im) * cd(h.re, h.im);
            b = {float(p.real()), float(p.imag())};
        }
        Transform(bins, scratch, L);
        const int count = std::min(K, M - k0);
        const double scale = 1.0 / double(L);
        for (int k = 0; k < count; ++k) {
            const TSpectrumBin& y = bins[size_t(k)];
            const cd x = cd(double(y.re) * scale, -double(y.im) * scale) * c[size_t(k)];
            const double s = x.real(), t = x.imag();
            if (amp) (*amp)[at + size_t(k0 + k)] = float(std::sqrt(s * s + t * t) / n);
            if (phase) (*phase)[atPhase + size_t(k0 + k)] = float(std::atan2(t, s == 0.0 ? 0.001 : s));
        }
    }
}
