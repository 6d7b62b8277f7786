// The second half of the QCustomPlot engine's plot build: what buildPlot
// (GraphEngineQcp.cpp) leaves as plain curves, axes and titles is turned here
// into the plotting methods, the top X axis, axis colours and number formats,
// manual tick spacing, annotations, boundary lines, separators of stacked
// axes, extra title lines, the legend's place, quick styles and the border.
// See GraphEngine.h for what the values mean.
#pragma once

#include <map>
#include <vector>

class QCustomPlot;
class QCPAxisRect;
class QCPGraph;

namespace plat {

class GraphValues;

// Runs at the end of every plot build. rects are the stacked axis rects from
// top to bottom; subsetOf maps the graphs that carry a subset's points to it.
void decoratePlot(QCustomPlot& plot, GraphValues& v, const std::vector<QCPAxisRect*>& rects,
                  const std::map<QCPGraph*, int>& subsetOf);

// Decimals of data-value labels (DataPrecision, 0..3).
int dataPrecision(const GraphValues& v);

} // namespace plat
