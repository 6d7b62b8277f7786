// Writing a test's points into a graph control, as the program's graph
// set-up does: subsets and points grown as needed, the subset's colour, then
// each point's x and y.
#pragma once

#include <utility>
#include <vector>

#include "chart/Pesgvcl.h"

namespace testing_support {

inline void setSeries(PESGraph& g, int subset, const std::vector<std::pair<float, float>>& xy, TColor colour) {
    if (g.GetSubsets() <= subset) g.SetSubsets(subset + 1);
    if (g.GetPoints() < int(xy.size())) g.SetPoints(int(xy.size()));
    g.SetSubsetColors(subset, colour);
    for (size_t i = 0; i < xy.size(); ++i) {
        g.SetXData(subset, int(i), xy[i].first);
        g.SetYData(subset, int(i), xy[i].second);
    }
}

} // namespace testing_support
