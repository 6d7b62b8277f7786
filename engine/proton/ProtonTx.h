// DC/DC charging, loop tuning and pulse firing of the multi-receiver
// instrument. The transmitter fires its pulses from capacitors charged by one
// or two DC/DC converters. Before each pulse moment the converters are
// charged to the moment's voltage, the loop is checked, a test pulse fired,
// the loop voltage and impedance measured, and the converters' maximum
// lowered so that neither the loop voltage nor the loop current can pass
// their limits. After a sounding the capacitors are discharged by firing
// pulses.
//
// Every wait on the converters is bounded: the charge poll gives up after a
// fixed time, and the operator's Stop or a closed link ends it; the
// discharge ends on Stop, when pulses stop firing, or after a bounded number
// of pulses.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/proton/ProtonDetect.h"

// What the charging needs from the rest of the driver (the virtual
// operations of TBrovaProton, so that the calls dispatch as the sequence's
// do). Empty hooks do nothing; an empty Acquire fails.
struct TProtonTxHooks {
    std::function<void()> SetupTiming;            // sequence timing of every board
    std::function<bool(int, bool)> Acquire;       // one stack (volts, notLastStack)
    std::function<void()> MeasureNoise;           // noise of every receiver, nV
    std::function<void()> ComputePeakAmplitude;   // IAnt from the first transmitter channel
    std::function<bool()> StackLostToLink;        // the last Acquire failed for the link
};

// Answers of a converter's charge poll.
constexpr float ProtonChargeDoneLow = -1000.0f;   // completion: -1000 < v < -998
constexpr float ProtonChargeDoneHigh = -998.0f;
// Read-back within this fraction of the target: no charge is needed.
constexpr float ProtonChargeTolerance = 0.005f;
// Bad or unexpected poll answers in a row that end or flag the charge.
constexpr int ProtonChargeErrorCount = 7;
// Longest charge wait on the simulated or real clock, ms.
constexpr uint32_t ProtonChargeLimitMs = 120000;
// Most pulses a discharge fires, and failed pulses in a row that end it.
constexpr int ProtonDischargePulsesMax = 1000;
constexpr int ProtonDischargeMisfiresMax = 3;

class TProtonTx {
public:
    TProtonTx(const TProtonContext& context, TProtonDetect& detect, TProtonTxHooks hooks = {})
        : c_(context), detect_(detect), hooks_(std::move(hooks)) {}

    void SetHooks(TProtonTxHooks hooks) { hooks_ = std::move(hooks); }

    // DC/DC 1's output voltage; 0 when it is absent or did not answer.
    float ReadUdc();
    // Charges to volts (bounded by UdcMin and the running maximum); returns
    // the voltage actually reached. Charge failures are shown and the
    // voltage present is measured and returned; only "DCDC ERROR 2,
    // continue" (numeric answers) leaves this operation.
    float SetUdc(int volts, int maxLabel, bool keepMaximum);
    // Timing, loop check and charge; any failure becomes
    // "DCDC ERROR ,Please disconnect USB cable and restart Quillstane".
    float PrepareTransmit(int volts, int maxLabel);
    void DischargeDcDc();
    bool FirePulse();
    bool CheckBoom(float volts);
    bool AdjustDcDcVoltage(int volts);
    int PrepareMoment(int volts);
    bool TuneLoop(int volts);
    bool CheckLoopTuning();
    void SetUdcAndMeasure(int volts, float& udc, float& uant);
    float ReadUant();

    // Upper voltage of the loop-current limiting, set by the loop test.
    int32_t LoopTestUdc = 0;
    // The last TuneLoop failed because its stacks were lost to the link.
    bool LostToLink = false;

private:
    bool AnyChargeFault() const;
    bool SelectWithRetries(int address, int firstPauseMs);
    void ChargeConverters(float target, bool keepMaximum);
    void PollCharge(int volts);
    // The maximum sent to one converter (selected when not selected).
    void SendMaximumTo(int address, float volts);
    float MeasureAfterCharge();

    TProtonContext c_;
    TProtonDetect& detect_;
    TProtonTxHooks hooks_;
};
