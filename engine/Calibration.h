// The receiver calibration that runs before every sounding, on resume and
// from the Calibration button: the driver measures the receiver gain factor
// (TParameter::KAmpl) until it reaches the threshold, and the operator is
// asked what to do when it does not. The members are TBrova::Calibrate and
// TBrova::CheckGenerator (engine/Calibration.cpp).
#pragma once

#include <cmath>

// Gain factor a calibration must reach; the operator may lower the
// threshold to the antenna limit with Ignore.
constexpr float GainThreshold = 2000.0f;
// Below this the loop antenna counts as disconnected.
constexpr float AntennaGainMin = 700.0f;
// A Larmor frequency change above this (Hz) calibrates fully.
constexpr float LarmorChangeForFullCalibration = 4.0f;

// Background of the banner's routine messages: the light tool-tip colour,
// as a library colour value (0x00BBGGRR).
constexpr int BannerInfoColour = 0xE1FFFF;

// Pulse moments covered by the generator check, two stacks each.
constexpr int GeneratorCheckMoments = 4;
constexpr int GeneratorCheckStacks = 2;

extern const char* const CalibrationBanner;
extern const char* const AntennaDisconnectedText;
extern const char* const BadValueCaption;

// True when the receivers must be calibrated in full after the Larmor
// frequency moved from previousHz to currentHz.
inline bool FullCalibrationNeeded(float previousHz, float currentHz) {
    return std::fabs(previousHz - currentHz) > LarmorChangeForFullCalibration;
}
