// The pulse sequence of the multi-receiver instrument as timing words. Every
// board runs the sequence from a 76,800 Hz sample clock: noise window, first
// pulse, dead time, first record and, with two pulses, the second pulse, its
// dead time and record and a third record. These pure functions turn the
// acquisition settings and the working frequency into the quantised transmit
// frequency, the sample interval of the demodulated records, the eleven
// sequence words of TConfig and the eighteen segment words of each receiver's
// configuration block, each segment padded to whole carrier periods so that
// every segment starts at the same carrier phase.
#pragma once

#include <QStringList>
#include <cstdint>

#include "engine/Config.h"
#include "engine/proton/ProtonBus.h"

constexpr double ProtonSampleClockHz = 76800.0;
constexpr double ProtonFrequencyClockHz = 39321600.0;   // frequency-word clock, 28-bit word
constexpr int ProtonDecimation = 8;                     // carrier periods per output sample
constexpr int ProtonDividerMin = 1;
constexpr int ProtonDividerMax = 8;

// Command-line switches of the sequence.
struct TProtonTimingOptions {
    // "pulsex10": a pulse of 101 ms or more is timed as 100 ms.
    bool PulseX10 = false;
    // "phase-cycling": the second pulse alternates between half a period
    // (sign +1, even stack counts) and a whole period (sign -1, odd ones).
    bool PhaseCycling = false;
};
// The switches named by the command-line words (any case).
TProtonTimingOptions ProtonTimingOptionsFromArgs(const QStringList& args);

struct TProtonTiming {
    int32_t FrequencyWord = 0;
    float TxTrueFrequency = 0.0f;      // Hz, after quantising the frequency word
    float SampleInterval = 0.0f;       // ms between demodulated points
    int32_t Decimation = ProtonDecimation;
    int32_t Segments[ProtonSegmentCount] = {};
    int32_t SampleRateDivider = 0;
    float SecondPulsePhase = 0.0f;     // q, fraction of a period
    bool Pulse1X10 = false;            // word 2 timed from 100 ms
    bool Pulse2X10 = false;            // word 6 timed from 100 ms
};

// Frequency word of f (Hz) and the frequency it actually produces.
int32_t ProtonFrequencyWord(float hz);
float ProtonTrueFrequency(int32_t word);
// Milliseconds to samples of the 76,800 Hz clock, rounded.
int32_t ProtonMsToSamples(double ms);
// Samples that take n samples on to the next carrier-period boundary at fT
// (a whole period when n already ends on one).
int32_t ProtonPadSamples(int64_t n, float fT);

// How long the boards take to run the sequence of one receiver's segment
// words, in ms rounded up: segments 0 to 16 (segment 17 is the second
// pulse's phase sign); a negative word counts as 0 and the whole is held to
// ProtonSequenceMsMax, so words from a damaged set-up file cannot make an
// endless wait.
constexpr int ProtonSequenceMsMax = 30 * 60 * 1000;
int ProtonSequenceMs(const int32_t (&segments)[ProtonSegmentCount]);

// Computes the sequence of cfg for the divider setting (the spin edit's
// value) and the good stacks so far. cfg is updated as the instrument is:
// record times longer than the demodulated record can hold are cut, the
// eleven SequenceWords are set, PhaseSecondPulse becomes 50 with phase
// cycling, and ProtonSampleRateDivider takes the divider used.
// previousPhaseSign is kept in segment 17 with one pulse.
// Throws plat::Exception for a frequency that cannot be timed.
TProtonTiming ComputeProtonTiming(TConfig& cfg, int dividerSetting, int stackCorrect, int previousPhaseSign,
                                  const TProtonTimingOptions& options);
