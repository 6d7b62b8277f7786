// The pieces of the sounding sequence that are plain computations: the
// generator voltage of each pulse moment, the remaining-time estimate and
// the names of the per-stack raw-data files. The sequence itself is made of
// TBrova members (engine/Sequence.cpp).
#pragma once

#include <QString>
#include <cstdint>

class TSignal;

// Relative tolerance of the moment voltage's truncation: a voltage that is
// a whole number exactly may come out of the power function a few units of
// the last place below it.
constexpr double MomentVoltageTolerance = 1e-12;

// Generator voltage of moment index (0-based) of pulseMoment moments,
// log-spaced so that the last moment gets maxVolts and the first
// udcMin x maxVolts / (maxVolts - 1); truncated toward zero and kept within
// udcMin .. maxVolts. 0 for what it cannot compute: fewer than two moments,
// an index outside the moments, maxVolts of 1 or less, udcMin of 0 or less.
int MomentVoltage(int index, int pulseMoment, int udcMin, float maxVolts);

// Remaining time of a sounding in days, standing at moment m after
// stackCorrect good stacks: every stack still to come costs stackMs (the
// last stack's time) and every moment still to come momentDays more (the
// time its preparation took).
double RemainingDays(int stackMax, int pulseMoment, int moment, int stackCorrect, uint32_t stackMs,
                     double momentDays);

// Folder of the raw-data files of a sounding folder.
QString RawDataFolder(const QString& directory);
// "<directory>/RawData/Q<moment+1>#<stack><extension>", numbers in decimal;
// moment counts from 0, stack from 1. extension is ".Pro" or ".raw".
QString RawDataFileName(const QString& directory, int moment, int stack, const QString& extension);

constexpr const char* RawDataFolderName = "\\RawData";
constexpr const char* ProFileExtension = ".Pro";
constexpr const char* RawFileExtension = ".raw";

// True when one command-line word is "raw" (any case): the basic models then
// keep a ".raw" file of every stack.
bool RawFilesRequested();

// The processing chain on a record alone, as at the start of a sounding:
// filter, scale, normalise, fit, polar form, results shown.
void ProcessRecordOnce(TSignal& record);
// One accepted stack in current: filter, scale, weighted stacking into the
// moment's accumulator (current then holds the accumulated sums), normalise,
// fit, polar form, results shown.
void ProcessStack(TSignal& current, TSignal& accumulator);
