/*
 * Holds the numeric routines for one TComplexBlock: frequency shift, rotation, polar form, mean
 * amplitude and phase, power, weighted addition, scaling and graph output. Each routine bounds its
 * point count in one of two ways. BoundedCount only reads the count, while LimitCount also writes
 * the bounded value back into the block. Per-point arithmetic runs in double and is stored as
 * float, but the block sums in BlockSums accumulate in float. The copy routines first change their
 * input block in place and then copy the whole struct into the output.
 */
#include "engine/ComplexBlock.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double TwoPi = 6.283185307179586476925286766559;
// atan2 with 0.001 in place of an exact zero real part.
inline double PhaseOf(double y, double x) { return std::atan2(y, x == 0.0 ? 0.001 : x); }

} // namespace

// Writes the bounded count back, so a count of -5 becomes 0 and 100000 becomes 76800.
int LimitCount(TComplexBlock& block) {
    block.count = BoundedCount(block.count);
    return block.count;
}

void ComplexDemodulate(TComplexBlock& destination, float f, float dt, const TComplexBlock& source) {
    int n = BoundedCount(source.count);
    // w is rounded to float first and then widened again, so every sample uses the same rounded
    // step. For example, f = 2000 Hz and dt = 0.0001 s give w ≈ 1.2566 rad.
    float w = static_cast<float>(TwoPi * static_cast<double>(f) * static_cast<double>(dt));
    // Reads both parts before writing so destination may be the source.
    ForEachPhase(w, n, [&](int i, double c, double s) {
        double re = source.re[i], im = source.im[i];
        destination.re[i] = static_cast<float>(re * c + im * s);
        destination.im[i] = static_cast<float>(im * c - re * s);
    });
    // destination takes the bounded count even when its own count was different.
    destination.count = n;
}

// This takes dt before f, but ComplexDemodulate takes f before dt, so the arguments are swapped
// when forwarding.
void ComplexDemodulateInPlace(TComplexBlock& block, float dt, float f) {
    ComplexDemodulate(block, f, dt, block);
}

void ComplexRotate(TComplexBlock& block, float phi) {
    int n = BoundedCount(block.count);
    double c = std::cos(static_cast<double>(phi)), s = std::sin(static_cast<double>(phi));
    for (int i = 0; i < n; ++i) {
        // Both parts are read before either is written, so the new imaginary part still uses the
        // old real part.
        double re = block.re[i], im = block.im[i];
        block.re[i] = static_cast<float>(re * c + im * s);
        block.im[i] = static_cast<float>(im * c - re * s);
    }
}

void ComplexToPolar(TComplexBlock& block) {
    int n = LimitCount(block);
    for (int i = 0; i < n; ++i) {
        double re = block.re[i], im = block.im[i];
        // After this the block holds magnitude in re and phase in im, so any later complex routine
        // would misread it.
        block.re[i] = static_cast<float>(std::sqrt(re * re + im * im));
        block.im[i] = static_cast<float>(PhaseOf(im, re));
    }
}

namespace {
// Sums of the real and imaginary parts, accumulated in float32.
void BlockSums(const TComplexBlock& block, int n, float& S, float& T) {
    float s = 0.0f, t = 0.0f;
    for (int i = 0; i < n; ++i) {
        s += block.re[i];
        t += block.im[i];
    }
    S = s;
    T = t;
}
} // namespace

void ComplexMeanAmplitudePhase(TComplexBlock& block, float& amplitude, float& phase) {
    int n = LimitCount(block);
    // This guard keeps the division by n below from seeing zero.
    if (n == 0) {
        amplitude = 0.0f;
        phase = 0.0f;
        return;
    }
    float S, T;
    BlockSums(block, n, S, T);
    double s = S, t = T;
    // Example: the points (1,0) and (0,1) give S = 1, T = 1 and n = 2, so amplitude = √2/2 ≈ 0.707
    // and phase = π/4.
    amplitude = static_cast<float>(std::sqrt(s * s + t * t) / n);
    phase = static_cast<float>(PhaseOf(t, s));
}

void ComplexMeanAmplitudePhaseScaled(TComplexBlock& block, float& amplitude, float& phase, float k) {
    int n = LimitCount(block);
    if (n == 0) {
        amplitude = 0.0f;
        phase = 0.0f;
        return;
    }
    float S, T;
    BlockSums(block, n, S, T);
    double s = S, t = T;
    // Here k replaces the 1/n factor, yet an empty block still returns 0 and 0 through the guard
    // above.
    amplitude = static_cast<float>(std::sqrt(s * s + t * t) * k);
    phase = static_cast<float>(PhaseOf(t, s));
}

float ComplexPower(TComplexBlock& block) {
    int n = LimitCount(block);
    if (n == 0) return 0.0f;
    float S, T;
    BlockSums(block, n, S, T);
    double s = S, t = T;
    // This is the squared magnitude of the summed vector, not the mean of |z|². For example, (1,0)
    // and (-1,0) sum to zero, so the power is 0.
    return static_cast<float>((s * s + t * t) / n);
}

void ComplexAddScaled(TComplexBlock& block, const TComplexBlock& other, float w) {
    // other is read at the same n indices whatever its own count is.
    int n = LimitCount(block);
    double k = w;
    for (int i = 0; i < n; ++i) {
        block.re[i] = static_cast<float>(block.re[i] + k * other.re[i]);
        block.im[i] = static_cast<float>(block.im[i] + k * other.im[i]);
    }
}

void ComplexScaleInPlace(TComplexBlock& block, float k) {
    int n = LimitCount(block);
    double kk = k;
    for (int i = 0; i < n; ++i) {
        block.re[i] = static_cast<float>(block.re[i] * kk);
        block.im[i] = static_cast<float>(block.im[i] * kk);
    }
}

void ComplexScaleCopy(TComplexBlock& out, TComplexBlock& block, float k) {
    // The input block itself is scaled; out then receives the full struct, including the count and
    // all 76,800 points.
    ComplexScaleInPlace(block, k);
    // The copy is skipped when out and block are the same object, since memcpy onto itself is
    // undefined.
    if (&out != &block) std::memcpy(&out, &block, sizeof(TComplexBlock));
}

void ComplexDivideCopy(TComplexBlock& out, TComplexBlock& block, float d) {
    int n = LimitCount(block);
    // When |d| ≤ 0.0001 the block stays unchanged but is still copied into out.
    if (std::fabs(d) > 0.0001f) {
        double dd = d;
        for (int i = 0; i < n; ++i) {
            block.re[i] = static_cast<float>(block.re[i] / dd);
            block.im[i] = static_cast<float>(block.im[i] / dd);
        }
    }
    if (&out != &block) std::memcpy(&out, &block, sizeof(TComplexBlock));
}

void ComplexBlockToGraph(const TComplexBlock& block, GraphSink& graph, int subset, int skip) {
    int n = BoundedCount(block.count);
    // The bound is inclusive. For example, n = 10 and skip = 0 send points 0 to 8, which is nine
    // values. A bound below 0 sends nothing.
    for (int i = 0; i <= n - 2 - skip; ++i) graph.SetYData(subset, i, block.re[i]);
}
