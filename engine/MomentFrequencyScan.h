// The spectrum of a demodulated record at equally spaced frequencies, as the
// moment spectrum of the diagnostics shows it, computed through the
// signal-processing library's transform (chirp-z: two transforms forward, a
// product and one back) instead of one sum over the record per frequency.
#pragma once

#include <vector>

#include "engine/ComplexBlock.h"

// For f = f1, f1 + step, ... up to f2 (at least once): with z the block's
// samples and X(f) = sum_i z_i e^(+j 2 pi f dts i), appends |X(f)| / n to amp
// and the angle of X(f) (rad; a real part of exactly 0 counts as 0.001) to
// phase, when given. An empty block gives zeros; a step that is not positive
// or a sample step that is not finite writes nothing.
void ScanSpectrumFft(float f1, float f2, float step, float dts, const TComplexBlock& block,
                     std::vector<float>* amp, std::vector<float>* phase);
