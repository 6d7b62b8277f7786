// Calibration, automatic gain and noise of the multi-receiver instrument.
// Each receiver calibrates itself against its internal reference and reports
// two gain factors and two phases; from them come the input range, an
// amplifier gain that lets the noise peak fill a quarter of the converter's
// range, the noise in nV and the stack count. Results go to the measured
// parameters, the configuration and the receiver panels.
#pragma once

#include <functional>

#include "engine/proton/ProtonDetect.h"

class TProtonStackProcessing;

// ---- pure helpers -------------------------------------------------------------

// Input range R = 2.5e9 / (g1 g2 + 0.001), nV.
float ProtonInputRange(float g1, float g2);
// Noise of a mean raw amplitude, nV.
float ProtonNoiseNv(float meanAmplitude, float g1, float g2);
// Gain from the automatic-gain peak: 32768 / (4 peak), 1..128 (1 for 0).
float ProtonGainFromPeak(int32_t peak);
// Stacks from receiver 1's noise: noise / 10, even, 16..256.
int ProtonStacksFromNoise(float noiseNv);
// Receiver r's gain factor, phases and range on its panel (-1: every
// present receiver).
void ProtonShowReceiverCalibration(const TProtonContext& c, int r);

// What the calibration needs from the rest of the driver (virtual operations
// of TBrovaProton). Empty hooks do nothing.
struct TProtonCalibrationHooks {
    std::function<void()> SetupTiming;
    std::function<void()> MeasureNoise;   // the virtual MeasureNoise
};

class TProtonCalibration {
public:
    // processing: where the noise records are downloaded (Demod[0][r]).
    TProtonCalibration(const TProtonContext& context, TProtonDetect& detect, TProtonStackProcessing& processing,
                       TProtonCalibrationHooks hooks = {})
        : c_(context), detect_(detect), processing_(processing), hooks_(std::move(hooks)) {}

    void SetHooks(TProtonCalibrationHooks hooks) { hooks_ = std::move(hooks); }

    void CalibrateReceivers(bool full);
    void AutoSetup();
    void AutoGain();
    void ApplyRangeGain();
    void MeasureNoise() { Noise(true); }
    void MeasureNoiseRaw() { Noise(false); }
    void ShowReceiverCalibration(int r) { ProtonShowReceiverCalibration(c_, r); }
    // The selected receiver: command 12 with the gain, then its calibration
    // block read back.
    bool SetReceiverGain(float gain);
    // The receiver panels after "Proton.Mrp" was read with a sounding.
    void ShowLoadedReceivers();

    // Longest wait for a receiver's end-of-calibration byte, ms.
    static constexpr uint32_t kCalibrationLimitMs = 300000;

private:
    void Noise(bool inNanovolts);
    // Waits for the end-of-calibration byte; false after the time limit or
    // on Stop.
    bool WaitCalibrationEnd();

    TProtonContext c_;
    TProtonDetect& detect_;
    TProtonStackProcessing& processing_;
    TProtonCalibrationHooks hooks_;
};
