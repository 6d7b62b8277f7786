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
// Its last step lays the axis numbers out for the picture (layOutNumbers).
BuiltPlot buildPlot(QCustomPlot& plot, GraphValues& v, QSize size, double pixelDpi = 0);

// Lays the plot out for a picture of `size` and fixes where every axis's
// numbers go, from a start that depends on nothing drawn before: the
// numbers of each axis are spaced for its length in that layout, the x
// numbers move away from the axis where they would reach under the y
// numbers in a corner, and the layout is redone until it keeps the lengths
// and the numbers it was spaced for. Every later layout of the plot at that
// size and with those ranges, in any output, is the same. Run it again
// after the size or a range changes.
void layOutNumbers(QCustomPlot& plot, const std::vector<QCPAxisRect*>& rects, QSize size);

// Lays the plot out at size without drawing it, its numbers where
// layOutNumbers put them.
void layOutPlot(QCustomPlot& plot, QSize size);

} // namespace chartengine
