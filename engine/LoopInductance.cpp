#include "engine/LoopInductance.h"

#include <cmath>

namespace {

// The figure given for a loop the formulas cannot describe, µH.
constexpr float kNoLoop = 2.0f;

// Single turn circle of diameter d m: L = 0.01257 a (ln(8 d / 0.56) - 1.75), a the radius in cm.
double singleTurnCircle(double diameterCm) {
    const double a = diameterCm / 2.0;
    return 0.01257 * a * (std::log(8.0 * diameterCm / 0.56) - 1.75);
}

// Multi-turn circular coil of radius a cm.
double multiTurnCircle(double a, int turns) {
    return (0.0238 * std::log10(a / 1.12) + 0.021) * a * static_cast<double>(turns) * turns;
}

} // namespace

float LoopInductanceOf(int loopType, float loopSize, int turns) {
    if (loopType < 1 || loopType > 10 || turns < 1) return kNoLoop;
    const double d = loopSize;
    const double k = (loopType == 1 || loopType == 2) ? 1.0 : 2.0;
    const double a = d * 100.0 / 2.0;
    const bool circle = loopType == 1 || loopType == 3 || loopType == 5 || loopType == 8 || loopType == 10;
    double l;
    if (circle) {
        l = turns == 1 ? k * singleTurnCircle(d * 100.0) : k * multiTurnCircle(a, turns);
    } else if (turns == 1) {
        l = k * 0.8 * d * (std::log(d / 0.0028) - 0.52401);
    } else {
        // A multi-turn square scaled from the circle: the single-turn square of
        // side 2d over the single-turn circle of diameter 2d, times the
        // multi-turn circle of diameter d.
        const double square = k * 1.6 * d * (std::log(2.0 * d / 0.0028) - 0.52401);
        const double coil = multiTurnCircle(a, turns);
        const double circle2d = 0.01257 * d * 100.0 * (std::log(16.0 * d * 100.0 / 0.56) - 1.75);
        l = square * coil / circle2d;
    }
    // A size of 0 or less (or too small for the wire) or no turns makes no
    // loop: the formulas give a value that is not a number, infinite or not
    // positive, which would reach the tuning-capacitor dialogs as such.
    if (!std::isfinite(l) || !(l > 0.0)) return kNoLoop;
    return static_cast<float>(l);
}
