// The plot of one graph object, built with QCustomPlot from the object's
// values in one pass: fonts and colours first, then the titles, the stacked
// axis groups with their axes, each subset's curve drawn with its plotting
// method, the annotations, the legend and the decorations around the plot.
// See GraphEngine.h for what the values mean.
#pragma once

#include <QSize>
#include <map>
#include <vector>

class QCustomPlot;
class QCPAxisRect;
class QCPGraph;

namespace chartengine {

class GraphValues;

// What the engine keeps of a built plot for zooming and the cursor.
struct BuiltPlot {
    std::vector<QCPAxisRect*> rects;     // the stacked axis rects, top to bottom
    std::map<QCPGraph*, int> subsetOf;   // the graphs carrying a subset's points
};

// Builds the plot of v into plot, a new QCustomPlot, for a picture of size
// `size` (fonts that follow the picture take their size from it). The
// automatic limits and best-fit coefficients are written back into v.
// pixelDpi > 0 gives every text a pixel size (points at that resolution), so
// that the picture keeps its proportions on a device of any resolution: the
// painter's scale then sizes text, lines and areas alike.
BuiltPlot buildPlot(QCustomPlot& plot, GraphValues& v, QSize size, double pixelDpi = 0);

} // namespace chartengine
