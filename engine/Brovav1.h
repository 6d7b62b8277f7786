// Driver of the basic instrument model (model code 9) and of its light
// variant (model code 7): connection and board identification, status and
// battery, the DC/DC high-voltage converter, the transmit loop check and
// tuning, receiver calibration and automatic gain, sequence timing, pulse
// firing, and the acquisition and download of one stack's six records.
//
// The words on the link are TComBrovaV1's (engine/basic/Combrovav1.h); this file
// says what they mean. The computations that need no instrument (timing
// words, board variants, gains, stack counts) are free functions below.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Brova.h"
#include "engine/basic/Combrovav1.h"

class TPortVirt;

// ---- model data ----------------------------------------------------------

// Hardware settings of one board variant; a negative value (or 0 for the
// scales) keeps what the record holds.
struct BoardVariant {
    int boardType;
    int boardGroup;
    int udcMin;
    float downloadCurrentScale;
    float udcScale;
    int udcMax;                 // fixed maximum, V
    bool udcMax430WithCurrent;  // 430 V when the converter current reads above 500
    int uAntMax1, iAntMax1;     // loop limits with one converter
    int uAntMax2, iAntMax2;     // and with two
    float uantScale;
    int udcTest;
};

// The variant of a board type (-1 for a board whose type strobe did not
// change; unknown types take that row too).
const BoardVariant& BoardVariantFor(int boardType);
// Applies the variant of hw.BoardType; q is the converter current read at
// connection.
void ApplyBoardVariant(StHardConfig& hw, int q);

// Receiver amplifier gains the automatic range chooses from.
constexpr int AmplifierGains[] = {1, 2, 5, 10, 20, 50, 100, 200};
// The gain nearest to target (the first one on a tie).
int NearestGain(double target);
// Input range of the receiver, nV, for a gain and gain factor.
float RangeForGain(int gain, float kAmpl);
// Stack count for a noise level (nV): a tenth of it, even, 16 to 256.
int AutoStacksForNoise(float noise);
// Automatic input range for a noise level (nV), 4,000 to 200,000.
float AutoRangeForNoise(float noise);
// Battery volts from the raw reading of a board type.
float BatteryVolts(int raw, int boardType);
// Tolerance of the DC/DC regulation around a target voltage.
float UdcTolerance(int target);
// Loop voltage from its raw reading.
float LoopVoltage(int raw, float uantScale);

// The sequence timing of a configuration: the eleven words, the sample
// interval, the recording times limited to what a record holds, and the
// three words that follow the eleven in the upload.
struct TimingPlan {
    int32_t words[TConfig::SequenceWordCount] = {};
    float sampleInterval = 0.0f;   // ms
    int32_t signalRecTime = 0;
    int32_t signalRecTime2 = 0;
    int32_t noiseRecTime = 0;
    int32_t tail[3] = {};
};
TimingPlan PlanTiming(const TConfig& config, int volts, int stackCorrect);

// Texts of the driver.
extern const char* const LoopDisconnectedText;
extern const char* const BadLoopImpedanceText;
extern const char* const LoopNotAccordedText;
extern const char* const DischargeButtonText;

// ---- the drivers -----------------------------------------------------------

class TBrovaV1 : public TComBrovaV1, public TBrova {
public:
    TBrovaV1(TMainFrm* mainForm, TPortVirt* port);

    void MeasureNoise() override;
    void MeasureNoiseRaw() override;
    ~TBrovaV1() override;
    void ShowConfigDialog(int kind, float larmorHz, float inductanceUh) override;
    void PowerDown(bool discharge) override;
    int ResetSequencer() override;
    bool Connect() override;
    bool RefreshStatus() override;
    void CalibrateReceivers(bool full) override;
    void AutoSetup() override;
    bool CheckLoopTuning() override;
    int PrepareMoment(int volts) override;
    bool Acquire(int volts, bool notLastStack) override;
    void DischargeDcDc() override;
    void SetGeneratorRelay(int relay) override;
    void SetPreampRelay(int relay) override;
    void SetPreampGain(int gain) override;
    float ReadUdc() override;
    int ReadIdc() override;
    float ReadUant() override;
    void SetFrequency(float& hz) override;
    bool FirePulse() override;
    void SetupTiming(int volts) override;
    bool TuneLoop(int volts) override;
    void SetPreampFrequency(bool low) override;
    int SetGain(int gain) override;
    float ReadInput4() override;
    int ReadInput2() override;
    int ReadInput1() override;
    void SetUdcAndMeasure(int volts, float& udc, float& uant) override;
    float PrepareTransmit(int volts, int maxLabel) override;
    int SetCalibrationVoltage(bool on) override;
    float SetUdc(int volts, int maxLabel, bool keepMaximum) override;
    int ReadAdc() override;
    bool IsConnected() override;

    // ---- pieces the service menus and tests reach ------------------------
    // Status word: over-heat, battery fault, door open.
    void ReadStatus();
    // Battery volts; store keeps them in Batterie.
    float ReadBattery(bool store);
    // The fault flags shown again; false when one refuses the action.
    bool FaultCheck();
    // Mean of n raw ADC readings, nV.
    float NoiseReading(int n);
    // Gain for the input range (max: the largest range).
    void AutoRange(bool max);
    // Gain, noise, stack count and range from the noise.
    void AutoGainAndStacks();
    // DC/DC maximum, V (at most UdcMax).
    void SetUdcMax(int volts);
    // Waits, with the banner, until the converter is below limit (measure)
    // or a minute passed.
    void WaitDcDcDischarge(int limit, bool measure);
    // Loop presence (only checked once calibrated and quiet).
    bool CheckLoop();
    // True when the converter collapsed after a pulse (boom fault).
    bool BoomCheck(float volts);
    // The moment preparation: charge, fire, measure the loop, limit the voltage.
    bool AdjustForMoment(int volts);
    // One stack: charge, start, download, noise check.
    bool AcquireRecords(int volts);
    // The six records into the download blocks.
    void DownloadRecords();
    // The noise-level check of the downloaded signal records.
    bool RecordsBelowNoiseLevel();
    // Largest loop current of pulse 1 in the download, A.
    float PeakLoopCurrent() const;

    // ---- fields ----------------------------------------------------------
    float CalibrationSignal[4] = {};     // z1 re, im; z2 re, im
    std::vector<float> WorkBuffer;       // smoothing scratch, 2 x 76,800
    std::unique_ptr<TComplexBlock[]> DownloadBlocks;   // noise, current 1, signal 1, current 2, signal 2, signal 3
    TSignalResult Result;
    int32_t TuneVoltageLimit = 0;
    double ConnectTime = 0.0;            // s, on the services clock

protected:
    // Longest wait for the calibration answer, ms.
    static constexpr uint32_t CalibrationLimitMs = 300000;
    void StepProgress();
    // Both noise measurements: two readings when the range allows.
    void MeasureNoiseOnce();
    double NowSeconds() const;
    uint32_t connectTick_ = 0;           // services clock at the last Connect
};

class TBrovaV1Tavi : public TBrovaV1 {
public:
    TBrovaV1Tavi(TMainFrm* mainForm, TPortVirt* port);
    ~TBrovaV1Tavi() override;
    void ShowConfigDialog(int kind, float larmorHz, float inductanceUh) override;
};
