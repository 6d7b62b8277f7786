/*
 * Maps each result label to its enumerator's name by position, and clears every label of a sink by
 * setting an empty text.
 */
#include "engine/ResultSink.h"

const char* ResultLabelName(ResultLabel label) {
    static const char* const names[] = {
        "Pulse1Lbl", "Amplitude1Lbl", "Decay1Lbl", "Freq1Lbl", "Phase1Lbl",
        "Pulse2Lbl", "Amplitude2Lbl", "Decay2Lbl", "Freq2Lbl", "Phase2Lbl", "NoiseLbl",
    };
    // This fails to compile if a label is added without a name.
    static_assert(sizeof names / sizeof names[0] == ResultLabelCount);
    return names[static_cast<int>(label)];
}

void ClearResultLabels(ResultSink& sink) {
    for (int i = 0; i < ResultLabelCount; ++i) sink.SetLabel(static_cast<ResultLabel>(i), QString());
}
