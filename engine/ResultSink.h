// Where the stack processing draws its blocks and writes its result labels.
// The main window installs sinks that write into its graph controls and
// labels; the default sinks do nothing, so the engine runs the same without
// a window.
#pragma once

#include <QString>

// One graph control, seen through the few properties the engine writes.
class GraphSink {
public:
    virtual ~GraphSink() = default;
    // YData of (subset, point).
    virtual void SetYData(int subset, int point, double value) {}
    // The subset's points from `first` on hold no computed value (its record
    // is shorter than the graph): they are drawn as nothing, not as zeros.
    virtual void HideFrom(int subset, int first) {}
    virtual double ManualMaxY() { return 0.0; }
    virtual void SetManualMaxY(double value) {}
    virtual double ManualMinY() { return 0.0; }
    virtual void SetManualMinY(double value) {}
    // PEactions 0: redraw with the new data.
    virtual void Redraw() {}
};

// The result labels of the main window.
enum class ResultLabel {
    Pulse1Lbl, Amplitude1Lbl, Decay1Lbl, Freq1Lbl, Phase1Lbl,
    Pulse2Lbl, Amplitude2Lbl, Decay2Lbl, Freq2Lbl, Phase2Lbl,
    NoiseLbl,
};
const char* ResultLabelName(ResultLabel label);
constexpr int ResultLabelCount = 11;

// The main window as the stack processing sees it.
class ResultSink {
public:
    virtual ~ResultSink() = default;
    // The main window is disabled while its graphs change.
    virtual void SetWindowEnabled(bool enabled) {}
    virtual GraphSink& MainGraph() { return none_; }
    virtual GraphSink& SystemGraph() { return none_; }
    virtual void SetLabel(ResultLabel label, const QString& text) {}
private:
    GraphSink none_;
};

// Every result label empty: shown while no record of the sounding on display
// has been computed (a fresh graph set-up, a moment not measured yet).
void ClearResultLabels(ResultSink& sink);
