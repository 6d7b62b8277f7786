#include "engine/Signal.h"

#include <cstring>

namespace {

// Copies the count and every point of a block.
void CopyBlock(TComplexBlock& dst, const TComplexBlock& src) {
    if (&dst != &src) std::memcpy(&dst, &src, sizeof(TComplexBlock));
}

} // namespace

TSignal::TSignal() {
    for (TComplexBlock& b : Blocks) b.count = BlockCapacity;
    for (TSignalResult& r : Results) r = TSignalResult{};
    Clear();
}

void TSignal::Clear() {
    for (TSignalResult& r : Results) r = TSignalResult{};
    for (TComplexBlock& b : Blocks) {
        std::memset(b.re, 0, sizeof b.re);
        std::memset(b.im, 0, sizeof b.im);
    }
    for (float& w : Weight) w = 0.0f;
    StackCount = 0;
}

void TSignal::TakeConfig(const TConfig& config, const TParameter& parameters) {
    static_cast<TConfig&>(*this) = config;
    static_cast<TParameter&>(*this) = parameters;
    for (int k = 0; k < SignalBlockCount; ++k) {
        int n = BoundedCount(SequenceWords[SequenceWordOfBlock[k]]);
        // The second and third signals are absent when their word is 4 or less.
        if ((k == BlockSignal2 || k == BlockSignal3) && n <= 4) n = 0;
        Blocks[k].count = n;
    }
}

void TSignal::Assign(const TSignal& other) {
    if (&other == this) return;
    static_cast<TConfig&>(*this) = other;
    static_cast<TParameter&>(*this) = other;
    std::memcpy(Weight, other.Weight, sizeof Weight);
    for (int k = 0; k < SignalBlockCount; ++k) CopyBlock(Blocks[k], other.Blocks[k]);
    Results[0] = other.Results[0];
    Results[1] = other.Results[1];
}

float StackWeight(float accumulatedPower, float accumulatedWeight, float stackPower) {
    float pm = stackPower < 0.01f ? 0.01f : stackPower;
    double ps;
    if (accumulatedWeight > 0.01f)
        ps = static_cast<double>(accumulatedPower) / (static_cast<double>(accumulatedWeight) * accumulatedWeight);
    else
        ps = pm;   // first stack of the moment
    float w = static_cast<float>(4.0 * ps / pm);
    return w > 32.0f ? 32.0f : w;
}

void TSignal::StackInto(TSignal& stack) {
    StackCount = 1;
    for (int k = 0; k < SignalBlockCount; ++k) {
        // The first stack of a moment sizes its record: the size taken from
        // the timing words at the moment's start may predate every stack (the
        // multi-receiver model learns its record sizes from the stack), and
        // stacking over it would keep points no stack delivered.
        if (Weight[k] == 0.0f) {
            const int delivered = BoundedCount(stack.Blocks[k].count);
            if (delivered != BoundedCount(Blocks[k].count)) {
                Blocks[k].count = delivered;
                SequenceWords[SequenceWordOfBlock[k]] = delivered;
            }
        }
        float w = 1.0f;
        if (StackOptimise != 0) w = StackWeight(ComplexPower(Blocks[k]), Weight[k], ComplexPower(stack.Blocks[k]));
        ComplexAddScaled(Blocks[k], stack.Blocks[k], w);
        Weight[k] += w;
        if (&stack != this) {
            CopyBlock(stack.Blocks[k], Blocks[k]);
            stack.Weight[k] = Weight[k];
        }
    }
}

void TSignal::NormalizeStack() {
    for (int k = 0; k < SignalBlockCount; ++k) {
        if (Weight[k] >= 0.001f) {
            ComplexDivideCopy(Blocks[k], Blocks[k], Weight[k]);
            Weight[k] = 0.0f;
        }
    }
}

void TSignal::ScaleBlocks() {
    StackCount = 1;
    float signalScale = static_cast<float>(static_cast<double>(RangeReel) * AdcScale);
    for (int k = 0; k < SignalBlockCount; ++k) {
        bool current = (k == BlockCurrent1 || k == BlockCurrent2);
        ComplexScaleInPlace(Blocks[k], current ? CurrentScale : signalScale);
    }
}

void TSignal::ToPolar() {
    for (TComplexBlock& b : Blocks) ComplexToPolar(b);
}
