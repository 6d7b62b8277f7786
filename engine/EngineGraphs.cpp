// The engine's graphs: the transmitted currents (SystemGraph), the noise and
// signal envelopes of the current moment with the range line (MainGraph) and
// the sounding curve, one point per pulse moment (MomentGraph). Without a
// main window the graphs are absent and nothing is drawn.
#include "engine/Brova.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "chart/Graph.h"
#include "chart/Pesgvcl.h"
#include "engine/EngineHost.h"
#include "engine/LoopInductance.h"
#include "engine/ResultSink.h"

namespace {

// A value truncated toward zero into the int range (the graph presets take
// integer limits; a huge range must not overflow).
int truncToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Points of a curve from a sample count: one less than the count, within the
// block capacity.
int curvePoints(int samples) { return samples <= 0 ? 0 : std::min(samples - 1, BlockCapacity); }

// A subset set up for a record that has not come yet draws nothing, not a
// line at zero.
void hideSubset(PESGraph* g, int subset, int points) {
    if (!g) return;
    for (int i = 0; i < points; ++i) g->SetYData(subset, i, std::numeric_limits<float>::quiet_NaN());
}

} // namespace

float TBrova::LoopInductance() const { return LoopInductanceOf(LoopType, LoopSize, TurnNumber); }

void TBrova::InitEngineGraphs() {
    // The y axes name the unit of the curves they will carry (the window's
    // own label is a placeholder), and the result labels are emptied with
    // the curves they belong to.
    if (PESGraph* g = engineHost().SystemGraph()) {
        InitGraph(g, QStringLiteral("Pulse"), QStringLiteral("ms"));
        g->SetYAxisLabel(QStringLiteral("A"));
        g->SetPEactions(sgReinitAndReset);
    }
    if (PESGraph* g = engineHost().MainGraph()) {
        InitGraph(g, QStringLiteral("Positive Signal Envelope"), QStringLiteral("ms"));
        g->SetYAxisLabel(QStringLiteral("nV"));
        g->SetPEactions(sgReinitAndReset);
    }
    ClearResultLabels(engineHost().Results());
}

void TBrova::SetupSignalGraphs() {
    InitEngineGraphs();
    const int32_t* w = SequenceWords;
    const bool doublePulse = NbPulse != 0;
    const int nc = std::max(curvePoints(w[2]), curvePoints(w[6]));
    int ns = std::max(curvePoints(w[0]), curvePoints(w[4]));
    if (doublePulse) {
        ns = std::max(ns, curvePoints(w[8]));
        if (w[10] > 4) ns = std::max(ns, curvePoints(w[10]));
    }
    const float step = SampleInterval;
    PESGraph* sys = engineHost().SystemGraph();
    PESGraph* main = engineHost().MainGraph();
    if (sys) AddGraphSubset(sys, 0, nc, step, QStringLiteral("Curent 1"), QStringLiteral("A"), clBlue, 0.0f);
    if (main) {
        AddGraphSubset(main, 0, ns, step, QStringLiteral("Noise"), QStringLiteral("nV"), clBlack, 0.0f);
        AddGraphSubset(main, 1, ns, step, QStringLiteral("Signal P1"), QStringLiteral("nV"), clBlue, 0.0f);
    }
    if (doublePulse) {
        if (sys) AddGraphSubset(sys, 1, nc, step, QStringLiteral("Current 2"), QStringLiteral("A"), clFuchsia, 0.0f);
        if (main) {
            AddGraphSubset(main, 2, ns, step, QStringLiteral("Signal P2"), QStringLiteral("nV"), clFuchsia, 0.0f);
            if (w[10] > 4)
                AddGraphSubset(main, 3, ns, step, QStringLiteral("Signal 3"), QStringLiteral("nV"), clPurple, 0.0f);
        }
    }
    // Until a record is shown the curves are empty.
    hideSubset(sys, 0, nc);
    hideSubset(main, 0, ns);
    hideSubset(main, 1, ns);
    if (doublePulse) {
        hideSubset(sys, 1, nc);
        hideSubset(main, 2, ns);
        if (w[10] > 4) hideSubset(main, 3, ns);
    }
    if (sys) sys->SetPEactions(sgReinitAndReset);
    if (main) main->SetPEactions(sgReinitAndReset);
    engineHost().SetSignal2Visible(doublePulse);
}

void TBrova::SetupRangeScale(bool fromMomentGraph) {
    PESGraph* main = engineHost().MainGraph();
    if (!main) return;
    QString label;
    float value;
    if (FlagNoiseLevel == 1) {
        label = QStringLiteral("Max noise level");
        value = NoiseLevel;
    } else {
        label = QStringLiteral("Max range");
        value = FlagAutoRangeValue == 1 ? AutoRangeValue : RangeValue;
    }
    AddGraphHorzLine(main, 0, truncToInt(value), label, clGreen);
    main->SetManualScaleControlY(sgManualMinAndMax);
    double y;
    PESGraph* moment = engineHost().MomentGraph();
    if (fromMomentGraph)
        y = (moment ? moment->GetManualMaxY() : 0.0) * 1.4;
    else if (FlagAutoRangeValue == 1)
        y = std::max(static_cast<double>(AutoRangeValue) * 0.25, 4000.0);
    else
        y = RangeValue;
    SetGraphYRange(main, truncToInt(y));
}

void TBrova::ClearRangeScale() {
    PESGraph* main = engineHost().MainGraph();
    if (!main) return;
    main->SetHorzLineAnnotation(-1, 0.0);
    main->SetWorkingAxis(0);
    main->SetManualScaleControlY(sgAutoScale);
    main->SetPEactions(sgReinitAndReset);
}

void TBrova::PlotMoment(int index, const TSignal& record) {
    PESGraph* g = engineHost().MomentGraph();
    if (!g || index < 0) return;
    if (g->GetPoints() < index + 1) g->SetPoints(index + 1);
    const TSignalResult& r = record.Results[0];
    for (int s = 0; s < 3; ++s) g->SetXData(s, index, r.Q);
    g->SetYData(0, index, r.E0);
    g->SetYData(1, index, r.Noise);
    g->SetYData(2, index, r.T2Star);
    g->SetPEactions(sgReinitAndReset);
    if (PESGraph* main = engineHost().MainGraph()) SetGraphYRange(main, truncToInt(g->GetManualMaxY() * 2.0));
}

void TBrova::SetupMomentGraph() {
    PESGraph* g = engineHost().MomentGraph();
    if (!g) return;
    g->SetRYAxisComparisonSubsets(0);
    g->SetSubsets(3);
    g->SetYData(-1, 0, 0.0f);
    g->SetXData(-1, 0, 0.0f);
    const int points = g->GetPoints();
    for (int i = 0; i <= points; ++i) {
        for (int s = 0; s < 3; ++s) {
            g->SetYData(s, i, 0.0f);
            g->SetXData(s, i, 0.0f);
        }
    }
    g->SetPoints(PulseMoment + 1);
    // The last subset (T2) on the right axis.
    g->SetRYAxisComparisonSubsets(1);
    g->SetPlottingMethod(sgPointsPlusLine);
    g->SetPlottingMethodII(sgLine2);
    g->SetSubsetLineTypes(0, 0);
    g->SetSubsetColors(0, clBlue);
    g->SetSubsetLabels(0, QStringLiteral("E0"));
    g->SetSubsetLineTypes(2, 2);
    g->SetSubsetColors(2, clOlive);
    g->SetSubsetLabels(2, QStringLiteral("T2"));
    g->SetSubsetLineTypes(1, 0);
    g->SetSubsetColors(1, clBlack);
    g->SetSubsetLabels(1, QStringLiteral("Noise"));
    g->SetDeskColor(clBtnFace);
    g->SetPEactions(sgReinitAndReset);
    g->SetNoHelp(true);
}
