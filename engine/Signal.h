// The record of one pulse moment: the configuration and parameters in force,
// six complex sample blocks, the stacking weight of each block and the fitted
// results of both pulses. The instrument keeps one record per pulse moment
// (the moment's stack accumulator) and one current record into which each
// stack is acquired and processed.
//
// A record holds six blocks of 76,800 complex points (about 3.7 MB): always
// create it on the heap (std::make_unique<TSignal>()).
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "engine/ComplexBlock.h"
#include "engine/Config.h"
#include "engine/HardConfig.h"
#include "engine/ResultSink.h"

// Fitted results of one pulse.
struct TSignalResult {
    float Q = 0.0f;             // pulse moment, integral of the current, A.ms
    float CurrentPhase = 0.0f;  // degrees
    float Frequency = 0.0f;     // Hz
    float Phase = 0.0f;         // degrees, 0 to 360
    float E0 = 0.0f;            // initial amplitude, nV
    float T2Star = 0.0f;        // decay time, ms, 10 to 1000
    float Noise = 0.0f;         // nV
};

// Block indices.
enum SignalBlock : int {
    BlockNoise = 0, BlockCurrent1 = 1, BlockSignal1 = 2, BlockCurrent2 = 3, BlockSignal2 = 4, BlockSignal3 = 5,
};
constexpr int SignalBlockCount = 6;

// The sample count of each block among the sequence words.
constexpr int SequenceWordOfBlock[SignalBlockCount] = {0, 2, 4, 6, 8, 10};

class TSignal : public TXConfig, public TParameter {
public:
    float Weight[SignalBlockCount];
    TComplexBlock Blocks[SignalBlockCount];
    TSignalResult Results[2];

    TSignal();
    TSignal(const TSignal&) = delete;
    TSignal& operator=(const TSignal&) = delete;

    TConfig& Config() { return *this; }
    const TConfig& Config() const { return *this; }
    TParameter& Parameters() { return *this; }
    const TParameter& Parameters() const { return *this; }

    // Results, all points of every block and the weights zeroed (counts
    // kept); StackCount = 0.
    void Clear();
    // Copies the configuration and the parameters, then sets the block counts
    // from the sequence words (limited to 0..76,800; the second and third
    // signals count 0 when their word is 4 or less).
    void TakeConfig(const TConfig& config, const TParameter& parameters);
    // A whole copy of another record: configuration, parameters, weights,
    // blocks with their counts and results.
    void Assign(const TSignal& other);
    // Weighted stacking: called on the moment's accumulator with the current
    // record, accumulator.StackInto(current). The accumulator adds the stack
    // and its weights; the current record then holds a copy of the sums and
    // weights (normalise it to get the weighted mean).
    void StackInto(TSignal& stack);
    // Each block whose weight is at least 0.001 divided by it, weight 0.
    void NormalizeStack();
    // StackCount = 1; currents x CurrentScale, other blocks x RangeReel x AdcScale.
    void ScaleBlocks();
    // Every block to amplitude and phase.
    void ToPolar();

    // Stack processing (the sounding sequence runs, per accepted stack:
    // SaveRaw when asked, FilterBlocks, ScaleBlocks, StackInto,
    // NormalizeStack, Fit, ToPolar, ShowResults).

    // The ".raw" image of this record: configuration, parameters, then each
    // block's count and its scaled real and imaginary parts. The record keeps
    // its unscaled samples.
    QByteArray RawImage() const;
    // Writes RawImage to fileName in one step; throws plat::Exception
    // "Cannot create file <name>" when it cannot be written.
    void SaveRaw(const QString& fileName) const;
    // Smoothing and power-line harmonic removal on the noise and signal blocks.
    void FilterBlocks();
    // Fills both result records.
    void Fit();
    // Draws the blocks and writes the result labels.
    void ShowResults(ResultSink& sink) const;
};

// The weight a stack of power pm gets against an accumulator of power ps
// and accumulated weight acc (weighted stacking).
float StackWeight(float accumulatedPower, float accumulatedWeight, float stackPower);
