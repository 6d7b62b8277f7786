/*
 * Implements the filter library's stateless processing on float32 blocks, with intermediate
 * products in double. DemodulatedSums is the shared kernel of the harmonic removal and the
 * peak-frequency search: it demodulates a block at one frequency offset and returns float32 sums.
 * RemovePowerLineHarmonics turns those sums into a mean phasor per harmonic, and FindPeakFrequency
 * turns them into a mean amplitude. CorrelationSums likewise feeds the decay fits:
 * CorrelateExpDecay and FitExpAmplitude use one exponent, and FitDecayTime compares two nearby
 * decay times in one pass. The spectral helpers scale or zero bins in place; the only shared state
 * is the thread-local scratch used by the in-place smoothing.
 */
#include "engine/Filter.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr double Pi = 3.14159265358979323846264338327950288;
constexpr double TwoPi = 2.0 * Pi;

// Returned by the decay fits for an arithmetic fault.
constexpr float FitFault = 1e-7f;
// Exponentials are limited to this value.
constexpr double ExpLimit = 1e10;
// Largest exponent of the extended-precision exponential: beyond it the
// exponential overflows, which counts as an arithmetic fault.
constexpr double ExpOverflowArg = 11356.0;

// Per-thread buffers selected by which (0 to 2), grown to at least n and never shrunk. Contents
// are left from the previous use, and the size may exceed n, so callers use only the first n
// values.
std::vector<float>& floatScratch(int which, size_t n) {
    static thread_local std::vector<float> buffers[3];
    if (buffers[which].size() < n) buffers[which].resize(n);
    return buffers[which];
}


// The reduced alignments let the reinterpret_casts below load four values from any float or double
// array position, not only from 32- or 16-byte boundaries.
typedef double v4d __attribute__((vector_size(32), aligned(8)));
typedef float v4f __attribute__((vector_size(16), aligned(4)));

// Sums of the block demodulated by f: each demodulated value rounded to
// float32 as the demodulated block would hold it, the values summed in
// float32 over four interleaved partial sums (vector lanes), then the lanes.
// The phase of each point comes from the same table scheme as ForEachPhase.
__attribute__((target_clones("avx2", "default")))
void DemodulatedSums(const TComplexBlock& block, int n, float f, float dts, float& S, float& T) {
    // The phase step per sample is rounded to float32 before use, so every phase below derives
    // from that rounded step.
    double w = static_cast<float>(TwoPi * static_cast<double>(f) * static_cast<double>(dts));
    constexpr int chunk = PhaseSteps::chunk, exact = PhaseSteps::exact;
    const PhaseSteps steps(w);
    const double *tc = steps.tc, *ts = steps.ts;
    const double ac = steps.ac, as = steps.as;
    double bc = 1.0, bs = 0.0;
    v4f accR = {0, 0, 0, 0}, accI = {0, 0, 0, 0};
    float tailR = 0.0f, tailI = 0.0f;
    const float* re = block.re;
    const float* im = block.im;
    for (int i0 = 0; i0 < n; i0 += chunk) {
        // Every exact samples the chunk base is recomputed directly with cos and sin, so rounding
        // from the repeated chunk rotations cannot build up. At i0 = 0 the base is already (1, 0).
        if (i0 % exact == 0 && i0 != 0) {
            bc = std::cos(static_cast<double>(i0) * w);
            bs = std::sin(static_cast<double>(i0) * w);
        }
        // The last chunk may be shorter than chunk; its leftover points fall to the scalar loop.
        int m = n - i0 < chunk ? n - i0 : chunk;
        const v4d vbc = {bc, bc, bc, bc}, vbs = {bs, bs, bs, bs};
        int k = 0;
        // Angle addition rotates each table entry by the chunk base to give cos and sin of (i0 +
        // k) w. (x + jy)(c - js) is the demodulated value, and each product is rounded to float
        // before it enters the float lanes.
        for (; k + 4 <= m; k += 4) {
            v4d tck = *reinterpret_cast<const v4d*>(tc + k);
            v4d tsk = *reinterpret_cast<const v4d*>(ts + k);
            v4d c = vbc * tck - vbs * tsk;
            v4d s = vbs * tck + vbc * tsk;
            v4d x = __builtin_convertvector(*reinterpret_cast<const v4f*>(re + i0 + k), v4d);
            v4d y = __builtin_convertvector(*reinterpret_cast<const v4f*>(im + i0 + k), v4d);
            accR += __builtin_convertvector(x * c + y * s, v4f);
            accI += __builtin_convertvector(y * c - x * s, v4f);
        }
        // Points of the chunk beyond a multiple of four accumulate in separate scalar tails, which
        // are added after the lanes.
        for (; k < m; ++k) {
            double c = bc * tc[k] - bs * ts[k];
            double s = bs * tc[k] + bc * ts[k];
            double x = re[i0 + k], y = im[i0 + k];
            tailR += static_cast<float>(x * c + y * s);
            tailI += static_cast<float>(y * c - x * s);
        }
        // Rotates the base by (ac, as) to the start of the next chunk. The new cosine is held in
        // nc so the sine update still reads the old bc.
        double nc = bc * ac - bs * as;
        bs = bs * ac + bc * as;
        bc = nc;
    }
    // The lanes are combined in a fixed pairwise order, then the tail, so the same input always
    // gives the same sums.
    S = ((accR[0] + accR[1]) + (accR[2] + accR[3])) + tailR;
    T = ((accI[0] + accI[1]) + (accI[2] + accI[3])) + tailI;
}

// Mean amplitude of the block demodulated by f.
float DemodulatedMeanAmplitude(const TComplexBlock& block, int n, float f, float dts) {
    // An empty block gives 0 rather than dividing by zero.
    if (n == 0) return 0.0f;
    float S, T;
    DemodulatedSums(block, n, f, dts, S, T);
    double s = S, t = T;
    // The modulus of the summed values divided by n is the modulus of the mean demodulated value.
    return static_cast<float>(std::sqrt(s * s + t * t) / n);
}

} // namespace

// ---------------------------------------------------------------- smoothing

void SmoothExponential(float tau, float dt, const float* src, float* dst, int count, uint8_t backward) {
    // Nothing is written for an empty range. With tau <= 0, or a dt / tau that is not finite,
    // alpha is 1 and each output equals its input. Example: dt = 1 and tau = 1 give alpha = 1 -
    // e^-1, about 0.632.
    if (count <= 0) return;
    double alpha = 1.0;
    if (tau > 0.0f) {
        double x = static_cast<double>(dt) / tau;
        alpha = std::isfinite(x) ? 1.0 - std::exp(-x) : 1.0;
    }
    // The filter starts from the first input. The backward pass begins at count - 2 and leaves
    // dst[count - 1] as the forward result.
    dst[0] = src[0];
    for (int i = 1; i < count; ++i)
        dst[i] = static_cast<float>(dst[i - 1] + alpha * (static_cast<double>(src[i]) - dst[i - 1]));
    if (backward == 1) {
        for (int i = count - 2; i >= 0; --i)
            dst[i] = static_cast<float>(dst[i + 1] + alpha * (static_cast<double>(src[i]) - dst[i + 1]));
    }
}

// The result goes through scratch buffer 0 because the backward pass rereads src[i]. Done in
// place, it would read forward results instead of the original input.
void SmoothExponentialInPlace(float tau, float dt, float* data, int count, uint8_t backward) {
    if (count <= 0) return;
    std::vector<float>& tmp = floatScratch(0, static_cast<size_t>(count));
    SmoothExponential(tau, dt, data, tmp.data(), count, backward);
    std::memcpy(data, tmp.data(), sizeof(float) * static_cast<size_t>(count));
}

// A value equal to limit passes. NaN values compare false and pass too. An empty range gives 1.
int AllBelow(const float* values, int count, float limit) {
    for (int i = 0; i < count; ++i)
        if (values[i] > limit) return 0;
    return 1;
}

// ------------------------------------------------------ power-line harmonics

float RemoveSinusoid(float* re, float* im, int count, float a, float b, float c, float d) {
    // theta is the angle of (c, d) in [0, 2 pi), placed by quadrant. Example: c = -1, d = 1 gives
    // t = pi/4 and theta = 3 pi/4. With c = 0, theta is pi/2 for d >= 0 and 3 pi/2 for d < 0.
    double cc = c, dd = d;
    double m = std::sqrt(cc * cc + dd * dd);
    double t = (c == 0.0f) ? Pi / 2.0 : std::atan(std::fabs(dd) / std::fabs(cc));
    double theta;
    if (c >= 0.0f && d >= 0.0f) theta = t;
    else if (c < 0.0f && d >= 0.0f) theta = Pi - t;
    else if (c <= 0.0f && d < 0.0f) theta = (c == 0.0f) ? 3.0 * Pi / 2.0 : Pi + t;
    else theta = TwoPi - t;
    // The sinusoid turns the way it was detected: +2 pi b per second.
    double step = (a != 0.0f) ? TwoPi * static_cast<double>(b) * (4.0 / a) : 0.0;
    // The energy is accumulated in float, and 0 is returned for an empty block.
    float energy = 0.0f;
    if (count <= 0) return energy;
    double ct = std::cos(theta), st = std::sin(theta);
    ForEachPhase(step, count, [&](int i, double cs, double sn) {
        double co = ct * cs - st * sn;   // cos(theta + i s)
        double si = st * cs + ct * sn;   // sin(theta + i s)
        re[i] = static_cast<float>(re[i] - m * co);
        im[i] = static_cast<float>(im[i] - m * si);
        energy += static_cast<float>(static_cast<double>(re[i]) * re[i] + static_cast<double>(im[i]) * im[i]);
    });
    return energy;
}

void RemovePowerLineHarmonics(float dts, float f0, float fp, int order, TComplexBlock& block) {
    // An empty block, a non-positive order, or an fp or dts that is not positive, zero or NaN
    // leaves the block unchanged. order is capped at the nine-entry arrays.
    int n = BoundedCount(block.count);
    if (n == 0 || order <= 0 || !(fp > 0.0f) || !(dts > 0.0f)) return;
    if (order > 9) order = 9;
    // k is the harmonic of fp nearest f0, and o is the offset from f0 of harmonic k - h. Example:
    // f0 = 2080, fp = 50, order 3 give k = 42, h = 1 and o = -30, so the offsets -30, 20 and 70 Hz
    // are searched.
    int k = static_cast<int>(std::trunc(static_cast<double>(f0) / fp + 0.5));
    int h = (order - 1) / 2;
    float o = static_cast<float>(static_cast<double>(k) * fp - f0 - static_cast<double>(h) * fp);
    float found[9];
    float xr[9], xi[9];
    for (int j = 0; j < order; ++j) {
        float best = -1.0f;
        // Each offset is searched over 41 points from o - 2 to o + 2. If no power beats -1 (NaN
        // sums), found keeps o - 2 with a zero phasor, and the subtraction then removes nothing.
        float f = o - 2.0f;
        found[j] = f;
        xr[j] = xi[j] = 0.0f;
        for (int s = 0; s <= 40; ++s) {
            // X(f) = (1/n) sum z_i e^(-j i w), w = 2 pi dts f.
            float S, T;
            DemodulatedSums(block, n, f, dts, S, T);
            // The mean phasor X gives both the power compared here and the modulus and angle that
            // RemoveSinusoid subtracts.
            float Xr = static_cast<float>(static_cast<double>(S) / n);
            float Xi = static_cast<float>(static_cast<double>(T) / n);
            float p = static_cast<float>(static_cast<double>(Xr) * Xr + static_cast<double>(Xi) * Xi);
            if (p > best) {
                best = p;
                found[j] = f;
                xr[j] = Xr;
                xi[j] = Xi;
            }
            f += 0.1f;
        }
        o += fp;
    }
    // RemoveSinusoid steps by 4 / a seconds per sample.
    float a = 4.0f / dts;
    // All harmonics are located on the unmodified block before any is subtracted, so the later
    // estimates do not see earlier removals.
    for (int j = 0; j < order; ++j) RemoveSinusoid(block.re, block.im, n, a, found[j], xr[j], xi[j]);
}

// --------------------------------------------------------------- decay fits

namespace {

// Sums of the correlation of y with e_i = exp(-i dt / T) (each limited to
// 1e10). False on an arithmetic fault.
struct DecaySums {
    double sey = 0.0, see = 0.0;
};

// Exponentials are formed per chunk of this length as one exp of the chunk start times a table of
// exp(k x), k < 64.
constexpr int ExpChunk = 64;

// x is the exponent per sample. T of 0, or a dt, T or x that is not finite, gives false.
bool DecayExponents(float dt, float T, int n, double& x) {
    if (T == 0.0f || !std::isfinite(dt) || !std::isfinite(T)) return false;
    x = -static_cast<double>(dt) / static_cast<double>(T);
    if (!std::isfinite(x)) return false;
    // Only a positive x (negative T) can grow. Example: dt = 1, T = -0.01 give x = 100, and n =
    // 200 reaches 19,900 > 11,356, so the function returns false.
    if (n > 1 && x * (n - 1) > ExpOverflowArg) return false;
    return true;
}

// e_i for i in [i0, i0 + m): exp(i0 x) times a table of exp(k x).
inline void ExpChunkValues(double x, int i0, int m, const double* table, double* e) {
    double base = std::exp(static_cast<double>(i0) * x);
    for (int k = 0; k < m; ++k) {
        double v = base * table[k];
        // Large values are clamped to ExpLimit; a strongly negative exponent simply underflows
        // toward 0.
        e[k] = v > ExpLimit ? ExpLimit : v;
    }
}

// Sums for one or two decay times over the same data; Syy shared.
__attribute__((target_clones("avx2", "default")))
void CorrelationSums(const double* x, int count, const float* y, int n, DecaySums* out, double& syy) {
    double tables[2][ExpChunk];
    for (int c = 0; c < count; ++c) {
        for (int k = 0; k < ExpChunk; ++k) tables[c][k] = std::exp(static_cast<double>(k) * x[c]);
        out[c] = DecaySums{};
    }
    // Four partial sums per quantity (vector lanes), added at the end.
    v4d sey[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}}, see[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    v4d yy = {0, 0, 0, 0};
    double tail[5] = {0, 0, 0, 0, 0};
    // Aligned to 32 bytes because four-value groups of e are loaded as v4d.
    alignas(32) double e[2][ExpChunk];
    for (int i0 = 0; i0 < n; i0 += ExpChunk) {
        int m = n - i0 < ExpChunk ? n - i0 : ExpChunk;
        for (int c = 0; c < count; ++c) ExpChunkValues(x[c], i0, m, tables[c], e[c]);
        int k = 0;
        for (; k + 4 <= m; k += 4) {
            // Four float samples are widened to double before the products.
            v4d v = __builtin_convertvector(*reinterpret_cast<const v4f*>(y + i0 + k), v4d);
            yy += v * v;
            for (int c = 0; c < count; ++c) {
                v4d ek = *reinterpret_cast<const v4d*>(e[c] + k);
                sey[c] += ek * v;
                see[c] += ek * ek;
            }
        }
        // The scalar tail keeps Sey at tail[2c], See at tail[2c + 1] and Syy at tail[4].
        for (; k < m; ++k) {
            double v = y[i0 + k];
            tail[4] += v * v;
            for (int c = 0; c < count; ++c) {
                tail[2 * c] += e[c][k] * v;
                tail[2 * c + 1] += e[c][k] * e[c][k];
            }
        }
    }
    for (int c = 0; c < count; ++c) {
        out[c].sey = ((sey[c][0] + sey[c][1]) + (sey[c][2] + sey[c][3])) + tail[2 * c];
        out[c].see = ((see[c][0] + see[c][1]) + (see[c][2] + see[c][3])) + tail[2 * c + 1];
    }
    syy = ((yy[0] + yy[1]) + (yy[2] + yy[3])) + tail[4];
}

// r = Sey / sqrt(See Syy). The product is floored at 0.0001, so an all-zero y gives 0 instead of a
// division by zero; a result that is not finite gives FitFault.
float CorrelationOf(const DecaySums& s, double syy) {
    double p = s.see * syy;
    double r = s.sey / std::sqrt(p > 0.0001 ? p : 0.0001);
    if (!std::isfinite(r)) return FitFault;
    return static_cast<float>(r);
}

// Correlations for T1 and T2 in one pass over y.
void CorrelatePair(float dt, float T1, float T2, const float* y, int n, float& r1, float& r2) {
    double x[2];
    bool ok1 = DecayExponents(dt, T1, n, x[0]);
    bool ok2 = DecayExponents(dt, T2, n, x[1]);
    // A decay time whose exponent is rejected keeps FitFault while the other is still computed.
    r1 = r2 = FitFault;
    if (!ok1 && !ok2) return;
    if (n < 0) n = 0;
    DecaySums sums[2];
    double syy = 0.0;
    if (ok1 && ok2) {
        CorrelationSums(x, 2, y, n, sums, syy);
        r1 = CorrelationOf(sums[0], syy);
        r2 = CorrelationOf(sums[1], syy);
    } else if (ok1) {
        CorrelationSums(&x[0], 1, y, n, sums, syy);
        r1 = CorrelationOf(sums[0], syy);
    } else {
        CorrelationSums(&x[1], 1, y, n, sums, syy);
        // A single exponent's sums always land in sums[0], even when it belongs to T2.
        r2 = CorrelationOf(sums[0], syy);
    }
}

} // namespace

float CorrelateExpDecay(float dt, float T, const float* y, int n) {
    double x;
    if (!DecayExponents(dt, T, n, x)) return FitFault;
    DecaySums s;
    double syy = 0.0;
    CorrelationSums(&x, 1, y, n < 0 ? 0 : n, &s, syy);
    return CorrelationOf(s, syy);
}

float FitExpAmplitude(float dt, float T, const float* y, int n) {
    double x;
    if (!DecayExponents(dt, T, n, x)) return FitFault;
    DecaySums s;
    double syy = 0.0;
    CorrelationSums(&x, 1, y, n < 0 ? 0 : n, &s, syy);
    // A = Sey / See minimises sum (y - A e)^2. Example: y exactly 3 e_i gives Sey = 3 See and
    // returns 3. See is floored at 0.0001.
    double r = s.sey / (s.see > 0.0001 ? s.see : 0.0001);
    if (!std::isfinite(r)) return FitFault;
    return static_cast<float>(r);
}

float FitDecayTime(float dt, const float* y, int n) {
    // The search starts at 100 and climbs the correlation by a forward difference. The relative
    // offset f is 1.01 above 200 and 1.001 below.
    if (n <= 0) return 1.0f;
    float T = 100.0f;
    int passes = 0;
    for (;;) {
        float f = T > 200.0f ? 1.01f : 1.001f;
        float fT = static_cast<float>(static_cast<double>(f) * T);
        float cf, c0;
        CorrelatePair(dt, fT, T, y, n, cf, c0);
        double delta = static_cast<double>(cf) - c0;
        // The gain fT^2 + 100000 makes steps larger for long times. Example: T = 100 gives fT =
        // 100.1 and a gain of about 110,020, so a delta of 1e-5 moves T by about 1.1.
        double next = T + delta * (static_cast<double>(fT) * fT + 100000.0);
        // A step that leaves the float range ends the search at the last
        // usable decay time.
        if (!std::isfinite(next) || std::fabs(next) > 3.0e38) break;
        // A step across zero would turn the decay into a growing exponential
        // and the search would never come back: halve the time instead.
        if (next <= 0.0) next = 0.5 * T;
        T = static_cast<float>(next);
        // T takes the last step before this test, so the search ends on the updated value. At most
        // 501 passes run, and a delta of 0 from two FitFault results also stops it.
        if (std::fabs(delta) <= 1e-6) break;
        if (passes >= 500) break;
        ++passes;
    }
    // The result is never below 10.
    return T < 10.0f ? 10.0f : T;
}

// ------------------------------------------------------- frequency searches

float FindPeakFrequency(float fmin, float fmax, float step, float tol, float dts, const TComplexBlock& block) {
    // A step that is not positive or is NaN returns at once. Otherwise the scan keeps the first
    // offset with the largest amplitude, compared strictly.
    if (!(step > 0.0f)) return -1.0f;
    int n = BoundedCount(block.count);
    float A = 0.0f;
    float F = -1.0f;
    for (float f = fmin; f <= fmax;) {
        float a = DemodulatedMeanAmplitude(block, n, f, dts);
        if (a > A) {
            A = a;
            F = f;
        }
        float next = f + step;
        if (next == f) break;   // a step lost in the rounding of f
        f = next;
    }
    // A stays 0 unless some amplitude is positive, so F is still -1.
    if (F == -1.0f) return -1.0f;
    // The refinement starts at 0.55 step on each side and halves. Example: step = 1 probes at
    // 0.55, then 0.275, and so on, stopping below tol or after 200 passes.
    float h = 11.0f * step * 0.05f;
    // The halving ends once h is below tol; a tol of 0 or less stops when h
    // no longer changes the offset.
    for (int pass = 0; h >= tol && pass < 200; ++pass) {
        float am = DemodulatedMeanAmplitude(block, n, F - h, dts);
        float ap = DemodulatedMeanAmplitude(block, n, F + h, dts);
        // Move to the better neighbour when it beats the centre.
        if (am > A || ap > A) {
            if (ap > am) {
                A = ap;
                F += h;
            } else {
                A = am;
                F -= h;
            }
        }
        h *= 0.5f;
        // Stops once h is too small to change F in float.
        if (F + h == F) break;
    }
    return F;
}

// ------------------------------------------------------- band-limiting chain

namespace {
// The scaling is done in double and rounded back to float.
inline void ScaleBin(TSpectrumBin& b, double k) {
    b.re = static_cast<float>(b.re * k);
    b.im = static_cast<float>(b.im * k);
}
// Clamps a 64-bit value before narrowing, so products such as a * b beyond the int range cannot
// overflow.
inline int Clip(long long v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : static_cast<int>(v)); }
} // namespace

void TaperSpectrum(TSpectrumBin* spectrum, int N, int a, int b) {
    if (N <= 0) return;
    long long ab = static_cast<long long>(a) * b;
    int end1 = Clip(a, 1, N);
    for (int i = 1; i < end1; ++i) ScaleBin(spectrum[i], 2.0);
    int start2 = Clip(a, 0, N), end2 = Clip(ab, 0, N);
    // The taper runs over the ab - a bins from a. Example: a = 4, b = 3, N = 100 double bins 1 to
    // 3, scale bin 4 by 2 down to bin 11 by 0.25, and zero bins 12 to 99. With b = 1 the taper
    // range is empty, so span = 0 is never divided by.
    double span = static_cast<double>(b - 1) * a;
    for (int i = start2; i < end2; ++i) ScaleBin(spectrum[i], 2.0 * (1.0 - (i - a) / span));
    for (int i = Clip(ab, 0, N); i < N; ++i) spectrum[i] = TSpectrumBin{};
}

void TrapezoidWindow(TSpectrumBin* spectrum, int count, int a, int b, int centre) {
    if (count <= 0) return;
    long long ab = static_cast<long long>(a) * b;
    // d is the width of each edge. Example: a = 2, b = 3, centre = 20 give lo = 14, hi = 26, d =
    // 4. Bins 14 to 17 are scaled 0 to 0.75 and bins 22 to 25 are scaled 1 down to 0.25. Bins 18
    // to 21 keep their values.
    double d = static_cast<double>(b - 1) * a;
    long long lo = centre - ab;   // first bin of the rising edge
    long long hi = centre + ab;   // first bin after the falling edge
    for (int j = 0; j < Clip(lo, 0, count); ++j) spectrum[j] = TSpectrumBin{};
    for (int j = Clip(lo, 0, count); j < Clip(centre - a, 0, count); ++j)
        ScaleBin(spectrum[j], (j - lo) / d);
    for (int j = Clip(centre + a, 0, count); j < Clip(hi, 0, count); ++j)
        ScaleBin(spectrum[j], 1.0 - (j - (static_cast<long long>(centre) + a)) / d);
    for (int j = Clip(hi, 0, count); j < count; ++j) spectrum[j] = TSpectrumBin{};
}

void BoxcarDecimate(const float* re, const float* im, TComplexBlock& out, int count, float width) {
    out.count = 0;
    if (!(width > 0.0f) || count <= 0) return;
    float w = width;
    // The first advance puts the centre at w / 2. Example: w = 4 and count = 20 average [0,4),
    // [4,8), [8,12) and [12,16) and drop samples 16 to 19, because the loop tests the centre
    // before advancing.
    float centre = -w / 2.0f;
    // Output stops at BlockCapacity even if input remains.
    while (centre < count - 1.5f * w && out.count < BlockCapacity) {
        float next = centre + w;
        if (next == centre) break;
        centre = next;
        float sr = 0.0f, si = 0.0f;
        int taken = 0;
        int i = static_cast<int>(std::trunc(centre - w / 2.0f));
        if (i < 0) i = 0;
        for (; i < centre + w / 2.0f && i < count; ++i) {
            sr += re[i];
            si += im[i];
            ++taken;
        }
        // A window that takes no sample adds no output.
        if (taken == 0) continue;
        out.re[out.count] = static_cast<float>(static_cast<double>(sr) / taken);
        out.im[out.count] = static_cast<float>(static_cast<double>(si) / taken);
        ++out.count;
    }
}

void Conjugate(TSpectrumBin& out, const TSpectrumBin& in) {
    // out and in may be the same bin: the real part self-assigns and the imaginary part is read
    // before it is written.
    out.re = in.re;
    out.im = -in.im;
}
