// Graph presets: the few states the program puts a graph control into again
// and again. Each one only sets properties of the control (one engine call
// each) and ends with sgReinitAndReset. The sounding engine and the main
// window's diagnostics set up their graphs through them. A null graph (no
// window) is ignored.
#pragma once

#include <QString>

#include "chart/Pesgvcl.h"

// A fresh graph with the program's look: no zoom, one empty subset of one
// point, no main title, the given subtitle and x-axis label.
void InitGraph(PESGraph* graph, QString subTitle, QString xLabel);

// Defines curve `subset` with `points` points at x = xFirst + i * xStep
// (single precision) and y = 0, with its label, colour and the y-axis label.
// Subsets and Points grow to fit and never shrink here; every curve goes back
// to the left axis. A negative subset index is ignored (it would write every
// curve at once).
void AddGraphSubset(PESGraph* graph, int subset, int points, float xStep, QString label,
                    QString yLabel, TColor colour, float xFirst);

// Horizontal annotation line `index` at y, its text right-justified at the
// line's right end.
void AddGraphHorzLine(PESGraph* graph, int index, int y, QString text, TColor colour);

// Manual y limits from one value: max = value raised to at least 150,
// min = -max / 10 (integer division). The caller switches the axis to
// manual limits. A failure of the control is dropped and the graph keeps its
// previous limits.
void SetGraphYRange(PESGraph* graph, int max);
