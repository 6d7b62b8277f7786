#include <gtest/gtest.h>

#include <cmath>

#include "engine/LoopInductance.h"

namespace {

struct InductanceCase {
    int type;
    float size;
    int turns;
    double microHenry;
};

// Reference values worked out separately from the loop formulas.
const InductanceCase kCases[] = {
    {1, 100.0f, 1, 636.0169},    // circle, one turn
    {1, 50.0f, 2, 1006.9958},    // circle, several turns
    {3, 100.0f, 1, 1272.0338},   // eight circular: twice the circle
    {5, 100.0f, 1, 1272.0338},
    {8, 30.0f, 2, 1145.0350},
    {10, 40.0f, 4, 6297.1600},
    {2, 100.0f, 1, 796.7437},    // square, one turn
    {2, 50.0f, 2, 1261.4721},    // square, several turns (scaled from the circle)
    {4, 75.0f, 1, 1160.5937},
    {6, 50.0f, 1, 741.2919},
    {7, 25.0f, 3, 2633.2534},
    {9, 60.0f, 2, 3085.0696},
    {0, 100.0f, 1, 2.0},         // no shape
    {11, 100.0f, 1, 2.0},
    {-3, 10.0f, 5, 2.0},
    // No loop to speak of (a size of 0 or less, too small for the wire, no
    // turns): the same figure as no shape, never a value that is not a number.
    {1, 0.0f, 1, 2.0},
    {2, 0.0f, 3, 2.0},
    {1, -50.0f, 1, 2.0},
    {4, -10.0f, 2, 2.0},
    {2, 0.001f, 1, 2.0},
    {1, 100.0f, 0, 2.0},
    {3, 100.0f, -2, 2.0},
};

} // namespace

TEST(LoopInductance, TableOfShapesSizesAndTurns) {
    for (const InductanceCase& c : kCases) {
        EXPECT_NEAR(LoopInductanceOf(c.type, c.size, c.turns), c.microHenry, 0.01 + c.microHenry * 1e-6)
            << "type " << c.type << " size " << c.size << " turns " << c.turns;
    }
}

TEST(LoopInductance, SizeThatIsNotANumberGivesTheFallback) {
    EXPECT_EQ(LoopInductanceOf(1, std::nanf(""), 1), 2.0f);
    EXPECT_EQ(LoopInductanceOf(2, INFINITY, 2), 2.0f);
}

TEST(LoopInductance, EightShapesCountTwiceTheirSingleLoop) {
    EXPECT_FLOAT_EQ(LoopInductanceOf(3, 80.0f, 1), 2.0f * LoopInductanceOf(1, 80.0f, 1));
    EXPECT_FLOAT_EQ(LoopInductanceOf(4, 80.0f, 1), 2.0f * LoopInductanceOf(2, 80.0f, 1));
}
