// The radix-2 transform of the signal-processing library.
//
// The bins are reordered by bit reversal into two split arrays (real parts,
// imaginary parts) so that each butterfly stage runs over contiguous memory
// in vector registers; twiddle factors are computed once per length in double
// precision (direct cos/sin, more exact than a recurrence) and held as float32
// beside the float32 data. Results do not depend on the vector width: every
// lane does the same operations in the same order, and operations are never
// fused (-ffp-contract=off).
#include "engine/Filter.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr double TwoPi = 6.283185307179586476925286766559;
constexpr int FftMinLength = 1024;
constexpr int MaxLog = 17;   // 131072

// Eight floats at any float-aligned address (vector types may alias their
// element type).
typedef float v8f __attribute__((vector_size(32), aligned(4)));
#define load8(p) (*reinterpret_cast<const v8f*>(p))
#define store8(p, v) (*reinterpret_cast<v8f*>(p) = (v))

// Tables of one transform length.
struct FftPlan {
    int N = 0;
    std::unique_ptr<uint32_t[]> rev;    // bit-reversed index of each bin
    // Twiddles of the stage of half-span h (h = 1, 2, 4, ..., N/2) at h + j,
    // j < h: e^(+j pi j / h).
    std::unique_ptr<float[]> twr, twi;
};

const FftPlan& planFor(int logN) {
    static std::unique_ptr<FftPlan> plans[MaxLog + 1];
    std::unique_ptr<FftPlan>& p = plans[logN];
    if (!p) {
        auto plan = std::make_unique<FftPlan>();
        int N = 1 << logN;
        plan->N = N;
        plan->rev.reset(new uint32_t[N]);
        for (int i = 0; i < N; ++i) {
            uint32_t r = 0;
            for (int b = 0; b < logN; ++b) r |= ((static_cast<uint32_t>(i) >> b) & 1u) << (logN - 1 - b);
            plan->rev[i] = r;
        }
        plan->twr.reset(new float[N]);
        plan->twi.reset(new float[N]);
        plan->twr[0] = 1.0f;
        plan->twi[0] = 0.0f;
        for (int h = 1; h < N; h <<= 1) {
            for (int j = 0; j < h; ++j) {
                double a = TwoPi * j / (2.0 * h);
                plan->twr[h + j] = static_cast<float>(std::cos(a));
                plan->twi[h + j] = static_cast<float>(std::sin(a));
            }
        }
        p = std::move(plan);
    }
    return *p;
}

// 8 x 8 transpose: col[j][i] = rows[i][j].
inline __attribute__((always_inline)) void Transpose8(const v8f* r, v8f* col) {
    v8f t[8], u[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = __builtin_shufflevector(r[2 * i], r[2 * i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[2 * i + 1] = __builtin_shufflevector(r[2 * i], r[2 * i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int i = 0; i < 2; ++i) {
        u[4 * i + 0] = __builtin_shufflevector(t[4 * i], t[4 * i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * i + 1] = __builtin_shufflevector(t[4 * i], t[4 * i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[4 * i + 2] = __builtin_shufflevector(t[4 * i + 1], t[4 * i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * i + 3] = __builtin_shufflevector(t[4 * i + 1], t[4 * i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int j = 0; j < 4; ++j) {
        col[j] = __builtin_shufflevector(u[j], u[4 + j], 0, 1, 2, 3, 8, 9, 10, 11);
        col[4 + j] = __builtin_shufflevector(u[j], u[4 + j], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// The butterfly stages over split arrays already in bit-reversed order.
inline __attribute__((always_inline))
void Butterflies(float* xr, float* xi, int N, const float* twr, const float* twi) {
    // Half-spans 1, 2 and 4 in one pass, one block of eight bins per
    // vector; shuffles bring the pairs together, a sign vector turns the
    // sums into differences (a - b and a + (-b) are the same float).
    const v8f alt = {1, -1, 1, -1, 1, -1, 1, -1};
    const v8f signR = {1, -1, -1, 1, 1, -1, -1, 1};
    const v8f signI = {1, 1, -1, -1, 1, 1, -1, -1};
    const v8f half = {1, 1, 1, 1, -1, -1, -1, -1};
    const v8f w4r = {twr[4], twr[5], twr[6], twr[7], twr[4], twr[5], twr[6], twr[7]};
    const v8f w4i = {twi[4], twi[5], twi[6], twi[7], twi[4], twi[5], twi[6], twi[7]};
    for (int k = 0; k < N; k += 8) {
        v8f vr = load8(xr + k), vi = load8(xi + k);
        // Half-span 1: (a0, a1) = (x0 + x1, x0 - x1) in every pair.
        v8f sr = __builtin_shufflevector(vr, vr, 0, 0, 2, 2, 4, 4, 6, 6) + alt * __builtin_shufflevector(vr, vr, 1, 1, 3, 3, 5, 5, 7, 7);
        v8f si = __builtin_shufflevector(vi, vi, 0, 0, 2, 2, 4, 4, 6, 6) + alt * __builtin_shufflevector(vi, vi, 1, 1, 3, 3, 5, 5, 7, 7);
        // Half-span 2 with the twiddles 1 and +j: b1 x (+j) = (-b1i, b1r).
        v8f ar = __builtin_shufflevector(sr, sr, 0, 1, 0, 1, 4, 5, 4, 5), ai = __builtin_shufflevector(si, si, 0, 1, 0, 1, 4, 5, 4, 5);
        v8f br = __builtin_shufflevector(sr, si, 2, 11, 2, 11, 6, 15, 6, 15), bi = __builtin_shufflevector(si, sr, 2, 11, 2, 11, 6, 15, 6, 15);
        vr = ar + signR * br;
        vi = ai + signI * bi;
        // Half-span 4.
        v8f lr = __builtin_shufflevector(vr, vr, 0, 1, 2, 3, 0, 1, 2, 3), li = __builtin_shufflevector(vi, vi, 0, 1, 2, 3, 0, 1, 2, 3);
        v8f hr = __builtin_shufflevector(vr, vr, 4, 5, 6, 7, 4, 5, 6, 7), hi = __builtin_shufflevector(vi, vi, 4, 5, 6, 7, 4, 5, 6, 7);
        v8f tr = w4r * hr - w4i * hi;
        v8f ti = w4r * hi + w4i * hr;
        store8(xr + k, lr + half * tr);
        store8(xi + k, li + half * ti);
    }
    // Half-spans 8 and more, two stages per pass over the data (h and 2h):
    // the same butterflies in the same order as two radix-2 stages, with
    // half the memory traffic.
    int h = 8;
    for (; 2 * h < N; h <<= 2) {
        const float* w1r = twr + h;
        const float* w1i = twi + h;
        const float* w2r = twr + 2 * h;
        const float* w2i = twi + 2 * h;
        for (int k = 0; k < N; k += 4 * h) {
            float* __restrict r0 = xr + k;
            float* __restrict i0 = xi + k;
            for (int j = 0; j < h; j += 8) {
                v8f ar = load8(r0 + j), ai = load8(i0 + j);
                v8f br = load8(r0 + j + h), bi = load8(i0 + j + h);
                v8f cr = load8(r0 + j + 2 * h), ci = load8(i0 + j + 2 * h);
                v8f dr = load8(r0 + j + 3 * h), di = load8(i0 + j + 3 * h);
                v8f ur = load8(w1r + j), ui = load8(w1i + j);
                // Stage h: (a, b) and (c, d) with the same twiddle.
                v8f tr = ur * br - ui * bi, ti = ur * bi + ui * br;
                v8f a1r = ar + tr, a1i = ai + ti, b1r = ar - tr, b1i = ai - ti;
                tr = ur * dr - ui * di;
                ti = ur * di + ui * dr;
                v8f c1r = cr + tr, c1i = ci + ti, d1r = cr - tr, d1i = ci - ti;
                // Stage 2h: (a1, c1) with twiddle j, (b1, d1) with twiddle j + h.
                v8f vr = load8(w2r + j), vi = load8(w2i + j);
                tr = vr * c1r - vi * c1i;
                ti = vr * c1i + vi * c1r;
                store8(r0 + j, a1r + tr);
                store8(i0 + j, a1i + ti);
                store8(r0 + j + 2 * h, a1r - tr);
                store8(i0 + j + 2 * h, a1i - ti);
                vr = load8(w2r + j + h);
                vi = load8(w2i + j + h);
                tr = vr * d1r - vi * d1i;
                ti = vr * d1i + vi * d1r;
                store8(r0 + j + h, b1r + tr);
                store8(i0 + j + h, b1i + ti);
                store8(r0 + j + 3 * h, b1r - tr);
                store8(i0 + j + 3 * h, b1i - ti);
            }
        }
    }
    // A last single stage when the count of stages is odd.
    for (; h < N; h <<= 1) {
        const float* wr = twr + h;
        const float* wi = twi + h;
        for (int k = 0; k < N; k += 2 * h) {
            float* __restrict ar = xr + k;
            float* __restrict ai = xi + k;
            float* __restrict br = xr + k + h;
            float* __restrict bi = xi + k + h;
            for (int j = 0; j < h; j += 8) {
                v8f vwr = load8(wr + j), vwi = load8(wi + j);
                v8f vbr = load8(br + j), vbi = load8(bi + j);
                v8f tr = vwr * vbr - vwi * vbi;
                v8f ti = vwr * vbi + vwi * vbr;
                v8f var = load8(ar + j), vai = load8(ai + j);
                store8(ar + j, var + tr);
                store8(ai + j, vai + ti);
                store8(br + j, var - tr);
                store8(bi + j, vai - ti);
            }
        }
    }
}

struct SplitBuffers {
    std::unique_ptr<float[]> re, im;
    SplitBuffers() : re(new float[FftMaxLength]), im(new float[FftMaxLength]) {}
};

SplitBuffers& splitBuffers() {
    static thread_local SplitBuffers b;
    return b;
}

} // namespace

int FftLength(unsigned n) {
    unsigned N = FftMinLength;
    while (N < n && N < static_cast<unsigned>(FftMaxLength)) N <<= 1;
    return static_cast<int>(N);
}

namespace {

// The transform proper, compiled for each vector width; the widest the
// processor has is chosen at load time.
__attribute__((target_clones("avx512f", "avx2", "default")))
void RunTransform(TSpectrumBin* spectrum, float* samples, int used, int N, int direction,
                  const uint32_t* rev, const float* twr, const float* twi, float* xr, float* xi) {
    // Bit-reversed reordering in tiles of 8 x 8: with the index split into
    // three bits a, the middle bits m and three bits c, bin (a, m, c) takes
    // sample (rev c, rev m, rev a); for one m the tile reads and writes eight
    // short runs that stay in the first-level cache, where a plain gather
    // would stride over the whole array for every bin.
    int L = 0;
    while ((1 << L) < N) ++L;
    const int M = L - 6;
    const int hiShift = M + 3;
    static const int rev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // For one m: row c of the tile is the eight source values
    // (rev c, rev m, 0..7); output row a is column rev a of the tile.
    auto storeTile = [&](float* x, int m, const v8f* rows) {
        v8f col[8];
        Transpose8(rows, col);
        for (int a = 0; a < 8; ++a) store8(x + ((a << hiShift) | (m << 3)), col[rev3[a]]);
    };
    if (direction == 1) {
        // Fewer samples than bins: zero-padded first (in the imaginary
        // buffer, cleared afterwards), so the reordering reads without a test.
        const float* src = samples;
        if (used < N) {
            std::memcpy(xi, samples, sizeof(float) * static_cast<size_t>(used));
            std::memset(xi + used, 0, sizeof(float) * static_cast<size_t>(N - used));
            src = xi;
        }
        for (int m = 0; m < (1 << M); ++m) {
            int rowBase = static_cast<int>(rev[m] >> (L - M)) << 3;
            v8f rows[8];
            for (int c = 0; c < 8; ++c) rows[c] = load8(src + ((rev3[c] << hiShift) | rowBase));
            storeTile(xr, m, rows);
        }
        std::memset(xi, 0, sizeof(float) * static_cast<size_t>(N));
    } else {
        // Bins are (re, im) pairs: eight bins are two vectors, split apart.
        const float* bins = reinterpret_cast<const float*>(spectrum);
        for (int m = 0; m < (1 << M); ++m) {
            int rowBase = static_cast<int>(rev[m] >> (L - M)) << 3;
            v8f rowsR[8], rowsI[8];
            for (int c = 0; c < 8; ++c) {
                const float* p = bins + 2 * ((rev3[c] << hiShift) | rowBase);
                v8f lo = load8(p), hi = load8(p + 8);
                rowsR[c] = __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14);
                rowsI[c] = -__builtin_shufflevector(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15);
            }
            storeTile(xr, m, rowsR);
            storeTile(xi, m, rowsI);
        }
    }

    Butterflies(xr, xi, N, twr, twi);

    // Back to interleaved bins, eight at a time (N is a multiple of eight).
    float* out = reinterpret_cast<float*>(spectrum);
    // Forward: divided by N (an exact power of two), in floating point.
    float f = direction == 1 ? static_cast<float>(1.0 / static_cast<double>(N)) : 1.0f;
    const v8f scale = {f, f, f, f, f, f, f, f};
    for (int k = 0; k < N; k += 8) {
        v8f r = load8(xr + k) * scale, i = load8(xi + k) * scale;
        store8(out + 2 * k, __builtin_shufflevector(r, i, 0, 8, 1, 9, 2, 10, 3, 11));
        store8(out + 2 * k + 8, __builtin_shufflevector(r, i, 4, 12, 5, 13, 6, 14, 7, 15));
    }
    if (direction != 1)
        for (int k = 0; k < used; ++k) samples[k] = 2.0f * xr[k];
}

} // namespace

int ComplexFFT(TSpectrumBin* spectrum, float* samples, unsigned n, int direction) {
    int N = FftLength(n);
    int logN = 0;
    while ((1 << logN) < N) ++logN;
    const FftPlan& plan = planFor(logN);
    SplitBuffers& buf = splitBuffers();
    float* xr = buf.re.get();
    float* xi = buf.im.get();
    const uint32_t* rev = plan.rev.get();
    // Only the first N samples fit the transform.
    int used = n < static_cast<unsigned>(N) ? static_cast<int>(n) : N;

    RunTransform(spectrum, samples, used, N, direction, rev, plan.twr.get(), plan.twi.get(), xr, xi);
    return N;
}
