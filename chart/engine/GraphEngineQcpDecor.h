// The second half of the QCustomPlot engine's plot build: what buildPlot
// (GraphEngineQcp.cpp) leaves as plain curves, axes and titles is turned here
// into the plotting methods, the top X axis, axis colours and number formats,
// manual tick spacing, annotations, boundary lines, separators of stacked
// axes, extra title lines, the legend's place, quick styles and the border.
// See GraphEngine.h for what the values mean.
#pragma once

#include <map>
#include <vector>

class QColor;
class QCustomPlot;
class QPen;
class QCPAxisRect;
class QCPScatterStyle;
class QCPGraph;

namespace chartengine {

class GraphValues;

// Runs at the end of every plot build. rects are the stacked axis rects from
// top to bottom; subsetOf maps the graphs that carry a subset's points to it.
void decoratePlot(QCustomPlot& plot, GraphValues& v, const std::vector<QCPAxisRect*>& rects,
                  const std::map<QCPGraph*, int>& subsetOf);

// The pen of a line type (solid, dashed, dotted, dash-dot, dash-dot-dot,
// medium, thick) in colour c; shared by curves and annotation lines.
QPen linePen(int type, const QColor& c);

// The symbol of a point type (plus, cross, dot, disc, square, diamond,
// triangle, inverted triangle; open or solid) in colour c, size pixels wide.
QCPScatterStyle symbolOf(int type, const QColor& c, double size);

// Decimals of data-value labels (DataPrecision, 0..3).
int dataPrecision(const GraphValues& v);

} // namespace chartengine
