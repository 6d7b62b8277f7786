/*
 * Sets up PESGraph controls for the program in a few fixed ways. Each function returns at once on
 * a null graph, writes properties in a fixed order and asks for sgReinitAndReset so the control
 * rebuilds its image from the new values. InitGraph resets a graph to one empty curve.
 * AddGraphSubset, AddGraphHorzLine and SetGraphYRange then build on that state, and they can be
 * called in any order after it.
 */
#include "chart/Graph.h"

void InitGraph(PESGraph* graph, QString subTitle, QString xLabel) {
    if (!graph) return;
    PESGraph& g = *graph;
    // A graph set up afresh shows its new data whole: the operator's zoom
    // into the previous data ends here.
    g.SetPEactions(sgUndoZoom);
    // Per the header, subset -1 writes every curve at once, so these two calls zero all existing
    // data before the point count drops to one.
    g.SetXData(-1, 0, 0);
    g.SetYData(-1, 0, 0);
    g.SetSubsets(1);
    g.SetPoints(1);
    g.SetDeskColor(clBtnFace);
    g.SetNullDataValueX(-9999.0);
    g.SetNegativeFromXAxis(false);
    g.SetDataShadows(sgNo3D);
    g.SetBitmapGradientMode(false);
    g.SetQuickStyle(sgNoStyle);
    g.SetMainTitle(QString());
    g.SetSubTitle(subTitle);
    g.SetXAxisLabel(xLabel);
    g.SetFocalRect(false);
    g.SetPlottingMethod(sgSpline);
    g.SetSubsetLabels(0, QStringLiteral(" "));
    g.SetAllowZooming(sgHorzPlusVertZooming);
    g.SetMouseCursorControl(true);
    g.SetCursorPromptTracking(true);
    g.SetCursorPromptStyle(sgXandYValue);
    g.SetCursorMode(sgFloatingXY);
    g.SetXData(-1, 0, 0);
    g.SetYData(-1, 0, 0);
    g.SetNoHelp(true);
    g.SetLegendStyle(sgOneLine);
    g.SetPEactions(sgReinitAndReset);
    // Point 0 of subset 0 is written as (0, 0) after the reinit, so the lone point of the fresh
    // graph is defined.
    g.SetXData(0, 0, 0);
    g.SetYData(0, 0, 0);
}

void AddGraphSubset(PESGraph* graph, int subset, int points, float xStep, QString label,
                    QString yLabel, TColor colour, float xFirst) {
    if (!graph || subset < 0) return;
    PESGraph& g = *graph;
    if (subset >= g.GetSubsets()) g.SetSubsets(subset + 1);
    g.SetRYAxisComparisonSubsets(0);
    // Points only grows. If the graph already has 1000 points and this curve asks for 200, only
    // indices 0 to 199 of this subset are written here.
    if (g.GetPoints() < points) g.SetPoints(points);
    g.SetYAxisLabel(yLabel);
    g.SetSubsetLabels(subset, label);
    g.SetSubsetColors(subset, colour);
    g.SetSubsetLineTypes(subset, 0);
    g.SetSubsetPointTypes(subset, 3);
    for (int i = 0; i < points; ++i) {
        // With xFirst = 0.5 and xStep = 0.25, points 0, 1 and 2 land at x = 0.5, 0.75 and 1.0.
        const float x = xFirst + static_cast<float>(i) * xStep;
        g.SetXData(subset, i, x);
        g.SetYData(subset, i, 0.0f);
    }
    g.SetPEactions(sgReinitAndReset);
}

void AddGraphHorzLine(PESGraph* graph, int index, int y, QString text, TColor colour) {
    if (!graph) return;
    PESGraph& g = *graph;
    g.SetShowHorzLineAnnotations(true);
    g.SetHorzLineAnnotation(index, static_cast<double>(y));
    g.SetHorzLineAnnotationType(index, 0);
    g.SetHorzLineAnnotationText(index, QStringLiteral("|r") + text);
    g.SetHorzLineAnnotationColor(index, colour);
    g.SetPEactions(sgReinitAndReset);
}

void SetGraphYRange(PESGraph* graph, int max) {
    if (!graph) return;
    try {
        // With max = 100 the limits become 150 and -15. With max = 1005 they become 1005 and -100,
        // because integer division truncates toward zero.
        if (max < 150) max = 150;
        graph->SetManualMaxY(max);
        graph->SetManualMinY((-max) / 10);
        graph->SetPEactions(sgReinitAndReset);
    } catch (...) {
        // A failing graph keeps its previous limits; the sounding goes on.
    }
}
