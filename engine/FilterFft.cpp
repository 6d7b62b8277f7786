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

// The butterfly stages over split arrays already in bit-reversed order.
__attribute__((target_clones("avx2", "default")))
void Butterflies(float* xr, float* xi, int N, const float* twr, const float* twi) {
    // Half-spans 1 and 2 together: radix-4 blocks with the twiddles 1 and +j.
    for (int k = 0; k < N; k += 4) {
        float a0r = xr[k] + xr[k + 1], a0i = xi[k] + xi[k + 1];
        float a1r = xr[k] - xr[k + 1], a1i = xi[k] - xi[k + 1];
        float b0r = xr[k + 2] + xr[k + 3], b0i = xi[k + 2] + xi[k + 3];
        float b1r = xr[k + 2] - xr[k + 3], b1i = xi[k + 2] - xi[k + 3];
        // (b1) x (+j) = (-b1i, b1r)
        xr[k] = a0r + b0r;      xi[k] = a0i + b0i;
        xr[k + 2] = a0r - b0r;  xi[k + 2] = a0i - b0i;
        xr[k + 1] = a1r - b1i;  xi[k + 1] = a1i + b1r;
        xr[k + 3] = a1r + b1i;  xi[k + 3] = a1i - b1r;
    }
    // Half-span 4.
    for (int k = 0; k < N; k += 8) {
        for (int j = 0; j < 4; ++j) {
            float wr = twr[4 + j], wi = twi[4 + j];
            float br = xr[k + 4 + j], bi = xi[k + 4 + j];
            float tr = wr * br - wi * bi;
            float ti = wr * bi + wi * br;
            float ar = xr[k + j], ai = xi[k + j];
            xr[k + j] = ar + tr;      xi[k + j] = ai + ti;
            xr[k + 4 + j] = ar - tr;  xi[k + 4 + j] = ai - ti;
        }
    }
    // Half-spans 8 and more: eight butterflies per step.
    for (int h = 8; h < N; h <<= 1) {
        const float* wr = twr + h;
        const float* wi = twi + h;
        for (int k = 0; k < N; k += 2 * h) {
            float* ar = xr + k;
            float* ai = xi + k;
            float* br = xr + k + h;
            float* bi = xi + k + h;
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

    if (direction == 1) {
        for (int k = 0; k < used; ++k) {
            xr[rev[k]] = samples[k];
            xi[rev[k]] = 0.0f;
        }
        for (int k = used; k < N; ++k) {
            xr[rev[k]] = 0.0f;
            xi[rev[k]] = 0.0f;
        }
    } else {
        for (int k = 0; k < N; ++k) {
            xr[rev[k]] = spectrum[k].re;
            xi[rev[k]] = -spectrum[k].im;
        }
    }

    Butterflies(xr, xi, N, plan.twr.get(), plan.twi.get());

    if (direction == 1) {
        // Divided by N (an exact power of two), in floating point.
        float scale = static_cast<float>(1.0 / static_cast<double>(N));
        for (int k = 0; k < N; ++k) {
            spectrum[k].re = xr[k] * scale;
            spectrum[k].im = xi[k] * scale;
        }
    } else {
        for (int k = 0; k < N; ++k) {
            spectrum[k].re = xr[k];
            spectrum[k].im = xi[k];
        }
        for (int k = 0; k < used; ++k) samples[k] = 2.0f * xr[k];
    }
    return N;
}
