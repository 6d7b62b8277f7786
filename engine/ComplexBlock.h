// One complex sample record of a pulse moment and the routines that work on
// a single block: demodulation, rotation, polar form, mean amplitude and
// phase, power, weighted addition, scaling and graph output.
//
// Numerical conventions: samples are float32; sums of samples accumulate in
// float32; products and functions (sqrt, atan2, cos, sin) are evaluated in
// double and stored back to float32. The demodulation phase of sample i is
// i x w with the increment w first rounded to float32 (never accumulated).
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/ResultSink.h"

// Points of every block: the longest record the instruments deliver.
constexpr int BlockCapacity = 76800;

struct TComplexBlock {
    int32_t count = BlockCapacity;   // valid points, 0 to 76,800
    float re[BlockCapacity];
    float im[BlockCapacity];
};

// The count a routine may use: negative counts give 0, counts above the
// capacity give the capacity.
inline int BoundedCount(int n) { return n < 0 ? 0 : (n > BlockCapacity ? BlockCapacity : n); }

// Limits the block's own count to 0..76,800 and returns it.
int LimitCount(TComplexBlock& block);

// destination = source x e^(-j i w), w = (float)(2 pi f dt); dt in s, f in Hz.
void ComplexDemodulate(TComplexBlock& destination, float f, float dt, const TComplexBlock& source);
void ComplexDemodulateInPlace(TComplexBlock& block, float dt, float f);
// Every point x e^(-j phi).
void ComplexRotate(TComplexBlock& block, float phi);
// re' = |z|, im' = atan2(im, re) in radians (0.001 stands for re when re is 0).
void ComplexToPolar(TComplexBlock& block);
// amplitude = |sum| / n, phase = atan2(sum im, sum re) (0.001 for a zero real
// sum); an empty block gives 0 and 0.
void ComplexMeanAmplitudePhase(TComplexBlock& block, float& amplitude, float& phase);
// As above with amplitude = |sum| x k.
void ComplexMeanAmplitudePhaseScaled(TComplexBlock& block, float& amplitude, float& phase, float k);
// |sum|^2 / n; 0 for an empty block.
float ComplexPower(TComplexBlock& block);
// block += w x other over the block's count.
void ComplexAddScaled(TComplexBlock& block, const TComplexBlock& other, float w);
// Multiplies the block's first n points by k in place.
void ComplexScaleInPlace(TComplexBlock& block, float k);
// The block is scaled in place by k, then copied whole into out.
void ComplexScaleCopy(TComplexBlock& out, TComplexBlock& block, float k);
// When |d| > 0.0001 the block is divided by d in place; then copied whole
// into out.
void ComplexDivideCopy(TComplexBlock& out, TComplexBlock& block, float d);
// The real parts of points 0 .. n-2-skip as YData of the subset.
void ComplexBlockToGraph(const TComplexBlock& block, GraphSink& graph, int subset, int skip);

// The step tables of the phase scheme below: e^(j k w) for k = 0 .. 63 and
// the anchor step e^(j 64 w), built by complex multiplication from the exact
// cos w and sin w.
struct PhaseSteps {
    static constexpr int chunk = 64;   // points per anchor
    static constexpr int exact = 1024; // points between exact anchors
    double tc[chunk], ts[chunk];
    double ac, as;
    explicit PhaseSteps(double w) {
        const double c1 = std::cos(w), s1 = std::sin(w);
        tc[0] = 1.0;
        ts[0] = 0.0;
        for (int k = 1; k < chunk; ++k) {
            tc[k] = tc[k - 1] * c1 - ts[k - 1] * s1;
            ts[k] = ts[k - 1] * c1 + tc[k - 1] * s1;
        }
        ac = tc[chunk - 1] * c1 - ts[chunk - 1] * s1;
        as = ts[chunk - 1] * c1 + tc[chunk - 1] * s1;
    }
};

// cos and sin of i x w for i = 0 .. n-1, in double. Exact cos/sin give the
// value every 1024 points and the step e^(j w); the points between follow by
// complex multiplication (64 steps from a 64-entry table, then the next
// 64-point anchor), which keeps them within about 1e-13 of cos(i x w) and
// sin(i x w), far below float32 resolution, without a call per point.
template <typename Fn>
inline void ForEachPhase(double w, int n, Fn&& fn) {
    constexpr int chunk = PhaseSteps::chunk, exact = PhaseSteps::exact;
    const PhaseSteps steps(w);
    const double *tc = steps.tc, *ts = steps.ts;
    const double ac = steps.ac, as = steps.as;
    double bc = 1.0, bs = 0.0;
    for (int i0 = 0; i0 < n; i0 += chunk) {
        if (i0 % exact == 0 && i0 != 0) {
            bc = std::cos(static_cast<double>(i0) * w);
            bs = std::sin(static_cast<double>(i0) * w);
        }
        int m = n - i0 < chunk ? n - i0 : chunk;
        for (int k = 0; k < m; ++k) fn(i0 + k, bc * tc[k] - bs * ts[k], bs * tc[k] + bc * ts[k]);
        double nc = bc * ac - bs * as;
        bs = bs * ac + bc * as;
        bc = nc;
    }
}
