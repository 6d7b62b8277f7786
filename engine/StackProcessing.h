// The steps that turn one acquired stack into results: the ".raw" file,
// filtering, the fit of both pulses and the noise, and the result display.
// They are members of TSignal (engine/Signal.h); this header adds the pieces
// the fit is made of, for the drivers and the tests.
#pragma once

#include "engine/Signal.h"

// Degrees per radian.
constexpr double DegreesPerRadian = 57.29577951308232;

// Frequency search of the stack fit: -16 .. +16 Hz in steps of 4 Hz, refined
// to 0.01 Hz.
constexpr float FitSearchMin = -16.0f;
constexpr float FitSearchMax = 16.0f;
constexpr float FitSearchStep = 4.0f;
constexpr float FitSearchTolerance = 0.01f;

// Fit of one signal block: frequency offset, phase, decay time and initial
// amplitude. larmorFreq in Hz, dt in ms. The block itself is not changed.
struct PulseFit {
    float Frequency = 0.0f;   // larmorFreq - offset, Hz
    float Phase = 0.0f;       // degrees, 0 to 360
    float T2Star = 0.0f;      // ms, 10 to 1000
    float E0 = 0.0f;          // nV
};
PulseFit FitPulse(const TComplexBlock& block, float larmorFreq, float dt);

// The smoothing time constant of the stack filter, ms.
constexpr float StackFilterTau = 10.0f;
// One block through the stack filter with n samples (filter type 1: smoothed
// twice; 2 and 3: smoothed, power-line harmonics removed, smoothed again).
void FilterBlock(TComplexBlock& block, int n, int filterType, float dt, float larmorFreq,
                 float powerLineFreq, int filterOrder);
