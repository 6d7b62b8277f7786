// The signal-processing library: exponential smoothing, removal of
// power-line harmonics near the Larmor frequency, the fit of an exponential
// decay, the search of the frequency of largest demodulated amplitude, a
// frequency scan and the pieces of the spectral band-limiting chain (
// FFT, taper, trapezoid window, box-car decimation). Free functions without
// state; float32 data, intermediate products in double.
//
// The arithmetic faults the instrument software used to catch as processor
// traps are checked explicitly here: each function states what it gives for
// them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ComplexBlock.h"

// One bin of a spectrum: float32 real part, then float32 imaginary part.
struct TSpectrumBin {
    float re = 0.0f;
    float im = 0.0f;
};
static_assert(sizeof(TSpectrumBin) == 8);

// The longest transform.
constexpr int FftMaxLength = 131072;

// Exponential smoothing with alpha = 1 - exp(-dt / tau): a forward pass, and
// with backward = 1 a second pass from the end over the input that starts
// from the forward result at the last point. count <= 0 writes nothing;
// tau <= 0 (no smoothing time) copies the input.
void SmoothExponential(float tau, float dt, const float* src, float* dst, int count, uint8_t backward);
// The same, the result replacing data.
void SmoothExponentialInPlace(float tau, float dt, float* data, int count, uint8_t backward);

// 1 when no value is above limit, else 0.
int AllBelow(const float* values, int count, float limit);

// Subtracts m e^(j(theta + i s)), where m and theta are the modulus and angle
// of (c, d) and the step s = 2 pi b (4 / a): b is the sinusoid's frequency
// and 4 / a the sample step in s. Returns the energy left, sum(re^2 + im^2).
float RemoveSinusoid(float* re, float* im, int count, float a, float b, float c, float d);

// Finds up to nine harmonics of fp nearest f0 (the frequency offsets of the
// demodulated block, each searched +-2 Hz in 0.1 Hz steps) and subtracts
// them from the block. dts: sample step, s.
void RemovePowerLineHarmonics(float dts, float f0, float fp, int order, TComplexBlock& block);

// Normalised correlation of y with exp(-i dt / T); 1e-7 for an arithmetic
// fault (T of 0, an overflowing exponential, values that are not finite).
float CorrelateExpDecay(float dt, float T, const float* y, int n);
// Least-squares amplitude of A exp(-i dt / T); 1e-7 for an arithmetic fault.
float FitExpAmplitude(float dt, float T, const float* y, int n);
// Decay time maximising CorrelateExpDecay, at least 10; 1.0 for n <= 0.
float FitDecayTime(float dt, const float* y, int n);

// Frequency offset (Hz) in fmin..fmax of the largest mean demodulated
// amplitude, scanned by step and refined down to tol; -1.0 when no offset
// gives a positive amplitude or the step is not positive.
float FindPeakFrequency(float fmin, float fmax, float step, float tol, float dts, const TComplexBlock& block);

// Bin 0 kept, bins 1..a-1 doubled, bins a..a*b-1 tapered from 2 to 0, the rest
// zeroed; only bins below N are touched.
void TaperSpectrum(TSpectrumBin* spectrum, int N, int a, int b);
// Zero, rising edge, flat top c-a..c+a-1, falling edge, zero; only bins below
// count are touched.
void TrapezoidWindow(TSpectrumBin* spectrum, int count, int a, int b, int centre);
// Averages of consecutive runs of width samples into out (at most 76,800);
// a width that is not positive gives an empty out.
void BoxcarDecimate(const float* re, const float* im, TComplexBlock& out, int count, float width);

// The transform length for n samples: the smallest power of two from 1024 to
// 131072 that holds n (131072 for longer inputs).
int FftLength(unsigned n);
// Transform of N = FftLength(n) bins with the kernel e^(+j 2 pi k m / N).
// direction 1: spectrum = transform of samples[0..n-1] (zero-padded), divided
// by N. Other directions: the conjugated spectrum is transformed in place and
// samples[k] = 2 Re(bin k) for k < n. The spectrum must hold N bins; inputs
// longer than 131,072 use their first 131,072 samples. Returns N.
int ComplexFFT(TSpectrumBin* spectrum, float* samples, unsigned n, int direction);
// The samples of the inverse ComplexFFT alone (samples[k] = 2 Re of bin k of
// the transform of the conjugated spectrum, k < n), in about half its time:
// the spectrum serves as work storage and holds no bins afterwards. Returns N.
int ComplexFFTInverseSamples(TSpectrumBin* spectrum, float* samples, unsigned n);
// out = (re, -im) of in.
void Conjugate(TSpectrumBin& out, const TSpectrumBin& in);
