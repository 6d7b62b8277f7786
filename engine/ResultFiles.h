// The text result files of a sounding, built as whole texts from plain
// values: ".inp" (one row per pulse moment), ".in2" (second pulse of a
// double-pulse sounding) and one moment file per moment (".01" ... ".040")
// with the processed signals. Numbers are written with printf conventions,
// '.' as the decimal point and halves away from zero, whatever the locale.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ComplexBlock.h"
#include "engine/Config.h"
#include "engine/HardConfig.h"

// Result suffixes appended to the base name "\BrovaData".
extern const char* const InpSuffix;  // ".inp"
extern const char* const In2Suffix;  // ".in2"

// Suffix of the moment file of moment index i (from 0): ".0" + (i + 1), no
// leading zeros, so .01 to .09, then .010 to .040.
QString MomentFileSuffix(int index);

// The longest sample row of a moment file: the capacity of a block.
constexpr int MomentFileMaxRows = BlockCapacity;
// Factor applied to the current blocks in the moment files.
constexpr double MomentFileCurrentFactor = 29.123555555555556;

// The fitted values of one pulse of one moment, as a result row shows them.
struct PulseRow {
    float q = 0.0f;       // pulse moment, A·ms
    float e0 = 0.0f;      // initial amplitude, nV
    float t2 = 0.0f;      // decay time, ms
    float noise = 0.0f;   // the record's noise, nV
    float ugen = 0.0f;    // the record's generator voltage, V
    float freq = 0.0f;    // Hz
    float phase = 0.0f;   // degrees
};

// A second-pulse row: the pulse-2 values, the delay between the pulses (ms)
// and the root mean power of the pulse-2 signal block.
struct SecondPulseRow {
    PulseRow pulse;
    int delay = 0;
    float emean = 0.0f;
};

// Date and time as the heading line shows them (short date, long time).
QString ResultDateText(const QDateTime& when);
QString ResultTimeText(const QDateTime& when);

// Replaces every carriage return and line feed of the comment by a blank, in
// place, over at most its first CommentSize characters.
void BlankCommentLineBreaks(TConfig& config);

// "Site: ...\r\nLoop: ..." heading of ".inp" and ".in2".
std::string ResultHeading(const char* comment, int loopType, float loopSize,
                          const QString& date, const QString& time);

// ".inp": heading, column titles, the count line (loop type, number of rows,
// input range), the zero row, then one row per moment (numbered from 1).
std::string InpText(const std::string& heading, int loopType, float rangeReel,
                    const std::vector<PulseRow>& rows);

// ".in2": as ".inp" with the second-pulse columns; Enorm is each row's emean
// over the largest emean (0.0001 when all are 0).
std::string In2Text(const std::string& heading, int loopType, float rangeReel,
                    const std::vector<SecondPulseRow>& rows);

// Delay column of ".in2" from the timing words and the sample interval (ms):
// (w2/2 + w3/16 + w4 + w5/16 + w6/2) x interval + 0.5, truncated.
int SecondPulseDelay(const int32_t (&words)[TConfig::SequenceWordCount], float sampleInterval);

// Number of sample rows of a moment file: the larger of the two signal
// sample counts (words 4 and 8), within 0 .. MomentFileMaxRows.
int MomentFileRowCount(const TConfig& config);

// Appends v as printf's "%<width>.<prec>f" would, with the rules of
// plat::cformat ('.' as the decimal point, halves of the exact value away
// from zero, no sign on a value that rounds to zero). The moment files write
// up to a million numbers, so the common case goes straight to the C library
// and only exact halves and unusual values take the slower exact path.
void AppendFixed(std::string& out, double v, int width, int prec);

// One moment file: the head line (ending in a bare line feed), the eleven
// timing words, then one row per sample with the time and the six blocks
// (currents multiplied by MomentFileCurrentFactor).
std::string MomentFileText(const TConfig& config, const TParameter& parameters,
                           float currentPhase1, const TComplexBlock* const (&blocks)[6]);
