// The transform of the signal-processing library.
//
// The bins are reordered by bit reversal into two split arrays (real parts,
// imaginary parts) through 8 x 8 tiles, the first three stages running on
// each tile on the way; the rest are radix-4 passes (a last radix-2 stage for
// an odd count) whose plain loops over contiguous memory the compiler
// vectorises, the shorter ones block by block in the first-level cache, the
// longer ones all in one sweep over chunks of columns. Work arrays and
// tables sit on cache lines of their own, staggered across the cache sets. The
// forward transform takes real samples: it runs the complex transform of half
// the length on the sample pairs and splits the result into the N bins.
// Twiddle factors are computed once per length in double precision (direct
// cos/sin, more exact than a recurrence) and held as float32 beside the
// float32 data. Results do not depend on the vector width: every lane does
// the same operations in the same order, and operations are never fused
// (-ffp-contract=off).
#include "engine/Filter.h"
#include "engine/ThreadScratch.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace {

constexpr double TwoPi = 6.283185307179586476925286766559;
constexpr int FftMinLength = 1024;
constexpr int MaxLog = 17;   // 131072

// Eight floats at any float-aligned address (vector types may alias their
// element type).
typedef float v8f __attribute__((vector_size(32), aligned(4)));
#define load8(p) (*reinterpret_cast<const v8f*>(p))
#define store8(p, v) (*reinterpret_cast<v8f*>(p) = (v))

// Arrays of n floats (n a multiple of 16) in one allocation, each starting
// on a cache line; array i starts i lines further into the page than array
// 0, so the same index in different arrays falls in different sets of the
// first-level cache (equal offsets would share a set and, with the
// power-of-two strides of the butterflies, evict one another).
class FloatArrays {
public:
    FloatArrays(int count, int n) : stride_(static_cast<size_t>(n) + 16) {
        const size_t bytes = sizeof(float) * stride_ * static_cast<size_t>(count);
        data_.reset(static_cast<float*>(std::aligned_alloc(64, bytes)));
        if (!data_) throw std::bad_alloc();
    }
    float* operator[](int i) const { return data_.get() + stride_ * static_cast<size_t>(i); }

private:
    struct Free {
        void operator()(float* p) const { std::free(p); }
    };
    size_t stride_;
    std::unique_ptr<float[], Free> data_;
};

// Tables of one transform length.
struct FftPlan {
    int N = 0;
    std::unique_ptr<uint32_t[]> rev;    // bit-reversed index of each bin
    // Twiddles of the stage of half-span h (h = 1, 2, 4, ..., N/2) at h + j,
    // j < h: e^(+j pi j / h) (twr, twi); of the radix-4 pass of
    // quarter-length h at h + j, j < h: e^(+j 3 pi j / 2h) (tw3r, tw3i).
    FloatArrays tables;
    float *twr, *twi, *tw3r, *tw3i;
    explicit FftPlan(int N)
        : N(N), rev(new uint32_t[N]), tables(4, N), twr(tables[0]), twi(tables[1]), tw3r(tables[2]),
          tw3i(tables[3]) {}
};

// Built once per length on first use; threads that ask at the same time
// wait for the one that builds it.
const FftPlan& planFor(int logN) {
    static std::unique_ptr<FftPlan> plans[MaxLog + 1];
    static std::once_flag built[MaxLog + 1];
    std::unique_ptr<FftPlan>& p = plans[logN];
    std::call_once(built[logN], [&] {
        const int N = 1 << logN;
        auto plan = std::make_unique<FftPlan>(N);
        for (int i = 0; i < N; ++i) {
            uint32_t r = 0;
            for (int b = 0; b < logN; ++b) r |= ((static_cast<uint32_t>(i) >> b) & 1u) << (logN - 1 - b);
            plan->rev[i] = r;
        }
        plan->twr[0] = 1.0f;
        plan->twi[0] = 0.0f;
        for (int h = 1; h < N; h <<= 1) {
            for (int j = 0; j < h; ++j) {
                double a = TwoPi * j / (2.0 * h);
                plan->twr[h + j] = static_cast<float>(std::cos(a));
                plan->twi[h + j] = static_cast<float>(std::sin(a));
            }
        }
        plan->tw3r[0] = 1.0f;
        plan->tw3i[0] = 0.0f;
        for (int h = 1; h < N; h <<= 1) {
            for (int j = 0; j < h; ++j) {
                double a = TwoPi * 3.0 * j / (4.0 * h);
                plan->tw3r[h + j] = static_cast<float>(std::cos(a));
                plan->tw3i[h + j] = static_cast<float>(std::sin(a));
            }
        }
        p = std::move(plan);
    });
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

// One radix-4 butterfly set over four blocks of h (see Radix4Pass). The
// blocks and tables are distinct arrays (restrict), so the compiler
// vectorises the loop at the width of the clone it is inlined into.
inline __attribute__((always_inline))
void Radix4(float* __restrict ar, float* __restrict ai, float* __restrict br, float* __restrict bi,
            float* __restrict cr, float* __restrict ci, float* __restrict dr, float* __restrict di,
            const float* __restrict w1r, const float* __restrict w1i, const float* __restrict w2r,
            const float* __restrict w2i, const float* __restrict w3r, const float* __restrict w3i, int h) {
    for (int j = 0; j < h; ++j) {
        const float pr = ar[j], pi = ai[j];
        const float qr = w2r[j] * br[j] - w2i[j] * bi[j];
        const float qi = w2r[j] * bi[j] + w2i[j] * br[j];
        const float ur = w1r[j] * cr[j] - w1i[j] * ci[j];
        const float ui = w1r[j] * ci[j] + w1i[j] * cr[j];
        const float vr = w3r[j] * dr[j] - w3i[j] * di[j];
        const float vi = w3r[j] * di[j] + w3i[j] * dr[j];
        const float t0r = pr + qr, t0i = pi + qi, t1r = pr - qr, t1i = pi - qi;
        const float t2r = ur + vr, t2i = ui + vi, t3r = ur - vr, t3i = ui - vi;
        ar[j] = t0r + t2r;
        ai[j] = t0i + t2i;
        cr[j] = t0r - t2r;
        ci[j] = t0i - t2i;
        br[j] = t1r - t3i;
        bi[j] = t1i + t3r;
        dr[j] = t1r + t3i;
        di[j] = t1i - t3r;
    }
}

// One radix-2 stage over two blocks of h with the twiddles w.
inline __attribute__((always_inline))
void Radix2(float* __restrict ar, float* __restrict ai, float* __restrict br, float* __restrict bi,
            const float* __restrict wr, const float* __restrict wi, int h) {
    for (int j = 0; j < h; ++j) {
        const float tr = wr[j] * br[j] - wi[j] * bi[j];
        const float ti = wr[j] * bi[j] + wi[j] * br[j];
        const float pr = ar[j], pi = ai[j];
        ar[j] = pr + tr;
        ai[j] = pi + ti;
        br[j] = pr - tr;
        bi[j] = pi - ti;
    }
}

// The stages of half-spans 1, 2 and 4 on groups of eight bins in
// bit-reversed order, eight groups at a time: x[c] holds bin c of every group
// (one group per lane), so each butterfly is a plain vector operation.
struct FirstStages {
    float w4r[4], w4i[4];   // e^(+j pi q / 4)
    FirstStages(const float* twr, const float* twi) {
        for (int q = 0; q < 4; ++q) {
            w4r[q] = twr[4 + q];
            w4i[q] = twi[4 + q];
        }
    }

    inline __attribute__((always_inline)) void operator()(v8f* xr, v8f* xi) const {
        // Half-span 1.
        for (int p = 0; p < 8; p += 2) {
            const v8f ar = xr[p], ai = xi[p], br = xr[p + 1], bi = xi[p + 1];
            xr[p] = ar + br;
            xi[p] = ai + bi;
            xr[p + 1] = ar - br;
            xi[p + 1] = ai - bi;
        }
        // Half-span 2 with the twiddles 1 and +j: b x (+j) = (-bi, br).
        for (int b = 0; b < 8; b += 4) {
            const v8f s0r = xr[b], s0i = xi[b], s1r = xr[b + 1], s1i = xi[b + 1];
            const v8f s2r = xr[b + 2], s2i = xi[b + 2], s3r = xr[b + 3], s3i = xi[b + 3];
            xr[b] = s0r + s2r;
            xi[b] = s0i + s2i;
            xr[b + 2] = s0r - s2r;
            xi[b + 2] = s0i - s2i;
            xr[b + 1] = s1r - s3i;
            xi[b + 1] = s1i + s3r;
            xr[b + 3] = s1r + s3i;
            xi[b + 3] = s1i - s3r;
        }
        // Half-span 4.
        for (int q = 0; q < 4; ++q) {
            const v8f tr = w4r[q] * xr[q + 4] - w4i[q] * xi[q + 4];
            const v8f ti = w4r[q] * xi[q + 4] + w4i[q] * xr[q + 4];
            const v8f lr = xr[q], li = xi[q];
            xr[q] = lr + tr;
            xi[q] = li + ti;
            xr[q + 4] = lr - tr;
            xi[q + 4] = li - ti;
        }
    }
};

// One radix-4 pass of quarter-length H over N bins: it combines four
// transforms of length H into one of 4H. In bit-reversed order the four
// blocks of H are the transforms of the residues 0, 2, 1, 3 (mod 4); with
// W = e^(+j 2 pi / 4H), a = A[j], b = W^2j B[j], c = W^j C[j],
// d = W^3j D[j]: X[j] = (a + b) + (c + d), X[j + 2H] = (a + b) - (c + d),
// X[j + H] = (a - b) + j (c - d), X[j + 3H] = (a - b) - j (c - d). H is
// known to the compiler, which then runs each butterfly set in whole vectors
// without a tail.
template <int H>
inline __attribute__((always_inline))
void Radix4Pass(float* xr, float* xi, int N, const float* twr, const float* twi, const float* tw3r,
                const float* tw3i) {
    const float* w2r = twr + H;       // W^2j = e^(+j pi j / H)
    const float* w2i = twi + H;
    const float* w1r = twr + 2 * H;   // W^j
    const float* w1i = twi + 2 * H;
    const float* w3r = tw3r + H;      // W^3j
    const float* w3i = tw3i + H;
    for (int k = 0; k < N; k += 4 * H)
        Radix4(xr + k, xi + k, xr + k + H, xi + k + H, xr + k + 2 * H, xi + k + 2 * H, xr + k + 3 * H,
               xi + k + 3 * H, w1r, w1i, w2r, w2i, w3r, w3i, H);
}

// The stages whose transforms span more than the blocks, as columns: with
// the bins in rows of R (bin c + R t is column c of row t, T = N / R rows),
// every stage left combines rows of one column with twiddles that depend on
// the column and the row. Columns are taken Chunk at a time: the chunk of
// every row is copied into a small buffer (16 KiB, in the first-level cache),
// the stages left all run there and it is copied back, one pass over memory
// instead of one per stage, with no power-of-two strides in the first-level
// cache. The operations and their order for each bin are those of
// whole-array passes.
template <int T>
inline __attribute__((always_inline))
void ColumnStages(float* xr, float* xi, int R, const float* twr, const float* twi, const float* tw3r,
                  const float* tw3i) {
    constexpr int Chunk = 2048 / T;
    alignas(64) float br[T * Chunk], bi[T * Chunk];
    for (int c = 0; c < R; c += Chunk) {
        for (int t = 0; t < T; ++t) {
            std::memcpy(br + t * Chunk, xr + t * R + c, sizeof(float) * Chunk);
            std::memcpy(bi + t * Chunk, xi + t * R + c, sizeof(float) * Chunk);
        }
        // g: the quarter-length (half-span for radix 2) in rows; the
        // twiddle of row r < g of a group at column c is that of bin c + R r.
        int g = 1;
        for (; 4 * g <= T; g <<= 2) {
            const int h = g * R;
            for (int s = 0; s < T; s += 4 * g)
                for (int r = 0; r < g; ++r) {
                    const int t = s + r, j = c + R * r;
                    Radix4(br + t * Chunk, bi + t * Chunk, br + (t + g) * Chunk, bi + (t + g) * Chunk,
                           br + (t + 2 * g) * Chunk, bi + (t + 2 * g) * Chunk, br + (t + 3 * g) * Chunk,
                           bi + (t + 3 * g) * Chunk, twr + 2 * h + j, twi + 2 * h + j, twr + h + j, twi + h + j,
                           tw3r + h + j, tw3i + h + j, Chunk);
                }
        }
        for (; g < T; g <<= 1) {
            const int h = g * R;
            for (int s = 0; s < T; s += 2 * g)
                for (int r = 0; r < g; ++r) {
                    const int t = s + r, j = c + R * r;
                    Radix2(br + t * Chunk, bi + t * Chunk, br + (t + g) * Chunk, bi + (t + g) * Chunk, twr + h + j,
                           twi + h + j, Chunk);
                }
        }
        for (int t = 0; t < T; ++t) {
            std::memcpy(xr + t * R + c, br + t * Chunk, sizeof(float) * Chunk);
            std::memcpy(xi + t * R + c, bi + t * Chunk, sizeof(float) * Chunk);
        }
    }
}

// The butterfly stages after the first three (which the reordering ran) over
// split arrays in bit-reversed order: radix-4 passes (plain loops over j
// that the compiler vectorises at the clone's width) and a last radix-2
// stage when the count of stages left is odd. Stages whose transforms fit in
// a block of Block bins run block by block while the block stays in the
// first-level cache, the longer ones as columns.
inline __attribute__((always_inline))
void Butterflies(float* xr, float* xi, int N, const float* twr, const float* twi, const float* tw3r,
                 const float* tw3i) {
    constexpr int Block = 2048;
    static_assert(FftMaxLength / Block <= 64, "every count of rows has its column stages");
    const int B = N < Block ? N : Block;
    // Radix-4 passes of quarter-lengths 8, 32, 128 and 512 while they fit
    // the block; h is where they stop.
    int h = 8;
    for (int b = 0; b < N; b += B) {
        float* br = xr + b;
        float* bi = xi + b;
        h = 8;
        if (4 * h <= B) Radix4Pass<8>(br, bi, B, twr, twi, tw3r, tw3i), h = 32;
        if (4 * h <= B) Radix4Pass<32>(br, bi, B, twr, twi, tw3r, tw3i), h = 128;
        if (4 * h <= B) Radix4Pass<128>(br, bi, B, twr, twi, tw3r, tw3i), h = 512;
        if (4 * h <= B) Radix4Pass<512>(br, bi, B, twr, twi, tw3r, tw3i), h = 2048;
    }
    static_assert(Block < 4 * 2048, "the passes above fill a block");
    // A single stage left runs in place, with nothing to gather.
    switch (N / h) {
    case 1: break;
    case 2: Radix2(xr, xi, xr + h, xi + h, twr + h, twi + h, h); break;
    case 4:
        Radix4(xr, xi, xr + h, xi + h, xr + 2 * h, xi + 2 * h, xr + 3 * h, xi + 3 * h, twr + 2 * h, twi + 2 * h,
               twr + h, twi + h, tw3r + h, tw3i + h, h);
        break;
    case 8: ColumnStages<8>(xr, xi, h, twr, twi, tw3r, tw3i); break;
    case 16: ColumnStages<16>(xr, xi, h, twr, twi, tw3r, tw3i); break;
    case 32: ColumnStages<32>(xr, xi, h, twr, twi, tw3r, tw3i); break;
    default: ColumnStages<64>(xr, xi, h, twr, twi, tw3r, tw3i); break;
    }
}

struct SplitBuffers {
    FloatArrays arrays{2, FftMaxLength};
    float* re = arrays[0];
    float* im = arrays[1];
};

// The running thread's buffers (the fork-join pool's workers transform too).
SplitBuffers& splitBuffers() { return TThreadScratch<SplitBuffers>::Get(); }

} // namespace

int FftLength(unsigned n) {
    unsigned N = FftMinLength;
    while (N < n && N < static_cast<unsigned>(FftMaxLength)) N <<= 1;
    return static_cast<int>(N);
}

namespace {

// Bit-reversed reordering of N (re, im) pairs into the split arrays, in tiles
// of 8 x 8: with the index split into three bits a, the middle bits m and
// three bits c, bin (a, m, c) takes pair (rev c, rev m, rev a); for one m the
// tile reads and writes eight short runs that stay in the first-level cache,
// where a plain gather would stride over the whole array for every bin.
// Conjugate negates the imaginary parts on the way. Each group of eight bins
// goes through the first three stages before it is stored.
template <bool Conjugate>
inline __attribute__((always_inline))
void LoadPairsBitReversed(const float* pairs, int N, const uint32_t* rev, float* xr, float* xi,
                          const FirstStages& first) {
    int L = 0;
    while ((1 << L) < N) ++L;
    const int M = L - 6;
    const int hiShift = M + 3;
    static const int rev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // Lane p of a row holds pair pairLane[p] of its run: the real and the
    // imaginary parts are parted within each half of the vector (one
    // shuffle each), which leaves pairs 2, 3 and 4, 5 swapped.
    static const int pairLane[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    // For one m: row c of the tile is the eight source values
    // (rev c, rev m, 0..7); output row a is column rev a of the tile.
    // Row c holds bin c of the eight output groups, so the first stages run
    // on the rows before the transposition. The tiles go in the order m,
    // m + top, m + 1, m + 1 + top (top the highest bit of m): m and m + top
    // read adjacent runs, m and m + 1 write adjacent runs, so a cache line
    // that a run shares with its neighbour is still at hand when the
    // neighbour comes.
    for (int i = 0; i < (1 << M); ++i) {
        const int m = (i >> 1) | ((i & 1) << (M - 1));
        const float* base = pairs + 2 * (static_cast<int>(rev[m] >> (L - M)) << 3);
        v8f rowsR[8], rowsI[8];
        for (int c = 0; c < 8; ++c) {
            const float* p = base + 2 * (rev3[c] << hiShift);
            const v8f lo = load8(p), hi = load8(p + 8);
            rowsR[c] = __builtin_shufflevector(lo, hi, 0, 2, 8, 10, 4, 6, 12, 14);
            rowsI[c] = __builtin_shufflevector(lo, hi, 1, 3, 9, 11, 5, 7, 13, 15);
            if (Conjugate) rowsI[c] = -rowsI[c];
        }
        first(rowsR, rowsI);
        v8f colR[8], colI[8];
        Transpose8(rowsR, colR);
        Transpose8(rowsI, colI);
        for (int a = 0; a < 8; ++a) {
            const int at = (a << hiShift) | (m << 3);
            store8(xr + at, colR[pairLane[rev3[a]]]);
            store8(xi + at, colI[pairLane[rev3[a]]]);
        }
    }
}

// The split step of one bin (see RunForward) from a = Z[k], b = conj Z[M - k]
// and w = e^(+j 2 pi k / N), scaled by g; for a float or a vector of them.
#define QS_SPLIT_BIN(T)                                                                                     \
    inline __attribute__((always_inline)) void SplitBin(const T& ar, const T& ai, const T& br, const T& bi, \
                                                        const T& wr, const T& wi, const T& g, T& yr, T& yi) { \
        const T er = ar + br, ei = ai + bi;                                                                 \
        const T orr = ai - bi, oi = br - ar;                                                                \
        yr = (er + (wr * orr - wi * oi)) * g;                                                               \
        yi = (ei + (wr * oi + wi * orr)) * g;                                                               \
    }
QS_SPLIT_BIN(float)
QS_SPLIT_BIN(v8f)
#undef QS_SPLIT_BIN

#define reverse8(v) __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0)

// Forward transform of N real samples (used of them given, the rest zero) as
// a complex transform of the M = N / 2 pairs z[m] = x[2m] + j x[2m + 1],
// then the split step: with Z the transform of z, the even samples give
// E[k] = (Z[k] + conj Z[M - k]) / 2 and the odd ones
// O[k] = (Z[k] - conj Z[M - k]) / 2j, and X[k] = E[k] + e^(+j 2 pi k / N) O[k];
// the upper half is the mirror X[N - k] = conj X[k] of a real input.
// Compiled for each vector width; the widest the processor has is chosen at
// load time.
__attribute__((target_clones("avx512f", "avx2", "default")))
void RunForward(TSpectrumBin* spectrum, const float* samples, int used, int N, const uint32_t* rev,
                const float* twr, const float* twi, const float* tw3r, const float* tw3i, float* xr, float* xi) {
    const int M = N / 2;
    // Fewer samples than bins: zero-padded first in the spectrum (not yet
    // written), so the reordering reads without a test.
    const float* src = samples;
    if (used < N) {
        float* pad = reinterpret_cast<float*>(spectrum);
        std::memcpy(pad, samples, sizeof(float) * static_cast<size_t>(used));
        std::memset(pad + used, 0, sizeof(float) * static_cast<size_t>(N - used));
        src = pad;
    }
    LoadPairsBitReversed<false>(src, M, rev, xr, xi, FirstStages(twr, twi));
    Butterflies(xr, xi, M, twr, twi, tw3r, tw3i);

    // Split step, scaled by 1 / N; the halves of E and O are folded into the
    // scale (powers of two, exact).
    const float g = static_cast<float>(0.5 / static_cast<double>(N));
    const float f = static_cast<float>(1.0 / static_cast<double>(N));
    float* out = reinterpret_cast<float*>(spectrum);
    out[0] = (xr[0] + xi[0]) * f;
    out[1] = 0.0f;
    out[N] = (xr[0] - xi[0]) * f;
    out[N + 1] = 0.0f;
    const float* wr = twr + M;
    const float* wi = twi + M;
    // Bin k from a = Z[k], b = conj Z[M - k] and w = e^(+j 2 pi k / N),
    // written at k and mirrored at N - k.
    auto bin = [&](int k) {
        float yr, yi;
        SplitBin(xr[k], xi[k], xr[M - k], -xi[M - k], wr[k], wi[k], g, yr, yi);
        out[2 * k] = yr;
        out[2 * k + 1] = yi;
        out[2 * (N - k)] = yr;
        out[2 * (N - k) + 1] = -yi;
    };
    // Bins 1..7 and their partners M - 1 .. M - 7, and M / 2, one by one;
    // then eight bins k at a time with their eight partners M - k, from the
    // same two runs of Z: Z[M - k] is read backwards (a reversed vector),
    // and every run of bins that goes backwards is written reversed. Every
    // lane does the operations of the single bin in the same order.
    for (int k = 1; k < 8; ++k) {
        bin(k);
        bin(M - k);
    }
    bin(M / 2);
    const v8f vg = {g, g, g, g, g, g, g, g};
    for (int k = 8; k < M / 2; k += 8) {
        const v8f ar = load8(xr + k), ai = load8(xi + k);
        const v8f rr = load8(xr + M - k - 7), ri = load8(xi + M - k - 7);
        const v8f br = reverse8(rr), bri = reverse8(ri);   // Z[M - k - l] in lane l
        const v8f wk = load8(wr + k), wik = load8(wi + k);
        const v8f wm = reverse8(load8(wr + M - k - 7)), wim = reverse8(load8(wi + M - k - 7));
        v8f yr, yi, zr, zi;
        SplitBin(ar, ai, br, -bri, wk, wik, vg, yr, yi);   // bins k + l
        SplitBin(br, bri, ar, -ai, wm, wim, vg, zr, zi);   // bins M - k - l
        const v8f nyi = -yi, nzi = -zi;
        // Bins k .. k + 7 and, conjugated, N - k - 7 .. N - k.
        store8(out + 2 * k, __builtin_shufflevector(yr, yi, 0, 8, 1, 9, 2, 10, 3, 11));
        store8(out + 2 * k + 8, __builtin_shufflevector(yr, yi, 4, 12, 5, 13, 6, 14, 7, 15));
        store8(out + 2 * (N - k - 7), __builtin_shufflevector(yr, nyi, 7, 15, 6, 14, 5, 13, 4, 12));
        store8(out + 2 * (N - k - 7) + 8, __builtin_shufflevector(yr, nyi, 3, 11, 2, 10, 1, 9, 0, 8));
        // Bins M - k - 7 .. M - k and, conjugated, M + k .. M + k + 7.
        store8(out + 2 * (M - k - 7), __builtin_shufflevector(zr, zi, 7, 15, 6, 14, 5, 13, 4, 12));
        store8(out + 2 * (M - k - 7) + 8, __builtin_shufflevector(zr, zi, 3, 11, 2, 10, 1, 9, 0, 8));
        store8(out + 2 * (M + k), __builtin_shufflevector(zr, nzi, 0, 8, 1, 9, 2, 10, 3, 11));
        store8(out + 2 * (M + k) + 8, __builtin_shufflevector(zr, nzi, 4, 12, 5, 13, 6, 14, 7, 15));
    }
}

// Inverse: the conjugated bins are transformed in place, samples[k] = 2 Re
// of bin k for k < used.
__attribute__((target_clones("avx512f", "avx2", "default")))
void RunInverse(TSpectrumBin* spectrum, float* samples, int used, int N, const uint32_t* rev, const float* twr,
                const float* twi, const float* tw3r, const float* tw3i, float* xr, float* xi) {
    LoadPairsBitReversed<true>(reinterpret_cast<const float*>(spectrum), N, rev, xr, xi, FirstStages(twr, twi));
    Butterflies(xr, xi, N, twr, twi, tw3r, tw3i);
    // Back to interleaved bins, eight at a time (N is a multiple of eight),
    // and the samples from the same real parts while they are at hand.
    float* out = reinterpret_cast<float*>(spectrum);
    const v8f two = {2, 2, 2, 2, 2, 2, 2, 2};
    const int whole = used & ~7;
    for (int k = 0; k < N; k += 8) {
        v8f r = load8(xr + k), i = load8(xi + k);
        store8(out + 2 * k, __builtin_shufflevector(r, i, 0, 8, 1, 9, 2, 10, 3, 11));
        store8(out + 2 * k + 8, __builtin_shufflevector(r, i, 4, 12, 5, 13, 6, 14, 7, 15));
        if (k < whole) store8(samples + k, two * r);
    }
    for (int k = whole; k < used; ++k) samples[k] = 2.0f * xr[k];
}

// The samples of the inverse without its bins. With H_k = conj S_k + S_(N-k)
// (S_N = S_0) the samples are x[t] = sum_k H_k e^(+j 2 pi k t / N), which is
// twice the real part of the inverse's bin t; H is Hermitian, so x is real
// and comes from the transform of half the length of
// G_k = E_k + j O_k, E_k = H_k + H_(k+M), O_k = (H_k - H_(k+M)) e^(+j 2 pi k / N)
// as x[2m] = Re z[m], x[2m + 1] = Im z[m]. G_k and G_(M-k) read the same four
// bins S_k, S_(N-k), S_(M+k), S_(M-k), so each pair is written over the
// first half of the spectrum once both are computed.
// G of one bin from a = S_k, b = S_(N-k), c = S_(M+k), d = S_(M-k) and
// w = e^(+j 2 pi k / N); for k' = M - k the same with (d, c, b, a). The
// scalar and the vector form do the same operations.
#define QS_INVERSE_GATHER(T)                                                                    \
    inline __attribute__((always_inline)) void InverseGather(                                  \
        const T& ar, const T& ai, const T& br, const T& bi, const T& cr, const T& ci, const T& dr, \
        const T& di, const T& wr, const T& wi, T& gr, T& gi) {                                 \
        const T hr = ar + br, hi = bi - ai; /* H_k */                                           \
        const T qr = cr + dr, qi = di - ci; /* H_(k+M) */                                       \
        const T er = hr + qr, ei = hi + qi;                                                     \
        const T fr = hr - qr, fi = hi - qi;                                                     \
        const T orr = fr * wr - fi * wi, oi = fr * wi + fi * wr;                                \
        gr = er - oi;                                                                           \
        gi = ei + orr;                                                                          \
    }
QS_INVERSE_GATHER(float)
QS_INVERSE_GATHER(v8f)
#undef QS_INVERSE_GATHER

__attribute__((target_clones("avx512f", "avx2", "default")))
void RunInverseSamples(TSpectrumBin* spectrum, float* samples, int used, int N, const uint32_t* rev,
                       const float* twr, const float* twi, const float* tw3r, const float* tw3i, float* xr, float* xi) {
    const int M = N / 2;
    float* S = reinterpret_cast<float*>(spectrum);
    const float* wr = twr + M;   // e^(+j 2 pi k / N), k < M
    const float* wi = twi + M;
    auto pair = [&](int k) {
        // Bin k with its mirror M - k (bin 0 with M, M / 2 with itself).
        const int m = M - k, nk = k == 0 ? 0 : N - k;
        float gr, gi, hr, hi;
        InverseGather(S[2 * k], S[2 * k + 1], S[2 * nk], S[2 * nk + 1], S[2 * (M + k)], S[2 * (M + k) + 1],
                      S[2 * m], S[2 * m + 1], wr[k], wi[k], gr, gi);
        if (k != 0 && m != k)
            InverseGather(S[2 * m], S[2 * m + 1], S[2 * (M + k)], S[2 * (M + k) + 1], S[2 * nk], S[2 * nk + 1],
                          S[2 * k], S[2 * k + 1], wr[m], wi[m], hr, hi);
        S[2 * k] = gr;
        S[2 * k + 1] = gi;
        if (k != 0 && m != k) {
            S[2 * m] = hr;
            S[2 * m + 1] = hi;
        }
    };
    // Bins 0 and M / 2 alone, 1..7 with their mirrors, then blocks of eight
    // with theirs (read backwards).
    pair(0);
    pair(M / 2);
    for (int k = 1; k < 8; ++k) pair(k);
    for (int k = 8; k + 8 <= M / 2; k += 8) {
        // Lane l is bin k + l: S_(k+l), S_(N-k-l), S_(M+k+l), S_(M-k-l).
        v8f lo, hi, ar, ai, br, bi, cr, ci, dr, di;
        lo = load8(S + 2 * k), hi = load8(S + 2 * k + 8);
        ar = __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14);
        ai = __builtin_shufflevector(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15);
        lo = load8(S + 2 * (N - k - 7)), hi = load8(S + 2 * (N - k - 7) + 8);
        br = __builtin_shufflevector(lo, hi, 14, 12, 10, 8, 6, 4, 2, 0);
        bi = __builtin_shufflevector(lo, hi, 15, 13, 11, 9, 7, 5, 3, 1);
        lo = load8(S + 2 * (M + k)), hi = load8(S + 2 * (M + k) + 8);
        cr = __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14);
        ci = __builtin_shufflevector(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15);
        lo = load8(S + 2 * (M - k - 7)), hi = load8(S + 2 * (M - k - 7) + 8);
        dr = __builtin_shufflevector(lo, hi, 14, 12, 10, 8, 6, 4, 2, 0);
        di = __builtin_shufflevector(lo, hi, 15, 13, 11, 9, 7, 5, 3, 1);
        const v8f wk = load8(wr + k), wik = load8(wi + k);
        const v8f wm = load8(wr + M - k - 7), wim = load8(wi + M - k - 7);
        const v8f wmr = reverse8(wm), wmi = reverse8(wim);
        v8f gr, gi, hr, hi2;
        InverseGather(ar, ai, br, bi, cr, ci, dr, di, wk, wik, gr, gi);
        InverseGather(dr, di, cr, ci, br, bi, ar, ai, wmr, wmi, hr, hi2);
        store8(S + 2 * k, __builtin_shufflevector(gr, gi, 0, 8, 1, 9, 2, 10, 3, 11));
        store8(S + 2 * k + 8, __builtin_shufflevector(gr, gi, 4, 12, 5, 13, 6, 14, 7, 15));
        // The mirrors in ascending order: lanes reversed.
        store8(S + 2 * (M - k - 7), __builtin_shufflevector(hr, hi2, 7, 15, 6, 14, 5, 13, 4, 12));
        store8(S + 2 * (M - k - 7) + 8, __builtin_shufflevector(hr, hi2, 3, 11, 2, 10, 1, 9, 0, 8));
    }
    LoadPairsBitReversed<false>(S, M, rev, xr, xi, FirstStages(twr, twi));
    Butterflies(xr, xi, M, twr, twi, tw3r, tw3i);
    // x[2m] = Re z[m], x[2m + 1] = Im z[m], for the first used samples.
    const int whole = (used / 16) * 8;
    for (int m = 0; m < whole; m += 8) {
        const v8f r = load8(xr + m), i = load8(xi + m);
        store8(samples + 2 * m, __builtin_shufflevector(r, i, 0, 8, 1, 9, 2, 10, 3, 11));
        store8(samples + 2 * m + 8, __builtin_shufflevector(r, i, 4, 12, 5, 13, 6, 14, 7, 15));
    }
    for (int t = 2 * whole; t < used; ++t) samples[t] = (t & 1) ? xi[t / 2] : xr[t / 2];
}

} // namespace

int ComplexFFT(TSpectrumBin* spectrum, float* samples, unsigned n, int direction) {
    int N = FftLength(n);
    int logN = 0;
    while ((1 << logN) < N) ++logN;
    const FftPlan& plan = planFor(logN);
    SplitBuffers& buf = splitBuffers();
    float* xr = buf.re;
    float* xi = buf.im;
    const uint32_t* rev = plan.rev.get();
    // Only the first N samples fit the transform.
    int used = n < static_cast<unsigned>(N) ? static_cast<int>(n) : N;

    if (direction == 1) {
        // The half-length pair transform takes its reordering from the table
        // of N / 2 and its twiddles from that of N (which holds those of
        // every shorter stage and, at N / 2 .. N - 1, the split step's).
        RunForward(spectrum, samples, used, N, planFor(logN - 1).rev.get(), plan.twr, plan.twi, plan.tw3r,
                   plan.tw3i, xr, xi);
    } else {
        RunInverse(spectrum, samples, used, N, rev, plan.twr, plan.twi, plan.tw3r, plan.tw3i, xr, xi);
    }
    return N;
}

int ComplexFFTInverseSamples(TSpectrumBin* spectrum, float* samples, unsigned n) {
    const int N = FftLength(n);
    int logN = 0;
    while ((1 << logN) < N) ++logN;
    const FftPlan& plan = planFor(logN);
    SplitBuffers& buf = splitBuffers();
    const int used = n < static_cast<unsigned>(N) ? static_cast<int>(n) : N;
    RunInverseSamples(spectrum, samples, used, N, planFor(logN - 1).rev.get(), plan.twr, plan.twi, plan.tw3r,
                      plan.tw3i, buf.re, buf.im);
    return N;
}
