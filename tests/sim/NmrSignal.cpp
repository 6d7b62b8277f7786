/*
 * Produces deterministic test samples of a simulated sounding site: a decaying resonance signal,
 * white noise, mains hum and, for four receivers, one shared noise seen through a fixed gain and
 * delay per receiver. Every random draw goes through the single seeded rng_, so the same sequence
 * of calls gives the same samples. humAt sums the mains harmonics near the carrier, and baseband
 * and receivers each move humPhase_ on after a record. Basic-model outputs are signed 16-bit
 * pairs, while multi-receiver outputs are unsigned words centred on 32768.
 */
#include "sim/NmrSignal.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Rounds to the nearest integer and clamps to ±32767, so -32768 never appears; 40000.4 gives
// 32767.
int16_t clip16(double v) { return int16_t(std::clamp(std::lround(v), -32767L, 32767L)); }
// Adds the mid-scale offset before rounding: -100.3 gives 32667.7, then 32668. Anything below
// -32768 gives 0.
uint16_t clipRaw(double v) { return uint16_t(std::clamp(std::lround(32768.0 + v), 0L, 65535L)); }

} // namespace

double NmrSite::amplitudeForVolts(double volts) const {
    // The negated test also returns 0 for NaN, not only for zero and negative volts.
    if (!(volts > 0.0)) return 0.0;
    // This is a saturating exponential. With the defaults, 150 V gives 3000 × (1 − e^-1), about
    // 1896 counts.
    return e0Max * (1.0 - std::exp(-volts / voltsScale));
}

NoiseTransfer commonNoiseTransfer(int receiver) {
    // No delay exceeds 3 samples, which is why receivers pads the common noise by 4 samples.
    static const NoiseTransfer table[4] = {{1.0, 0}, {0.8, 1}, {-1.3, 2}, {0.6, 3}};
    // Out-of-range receivers are clamped: -1 uses entry 0 and 7 uses entry 3.
    return table[std::clamp(receiver, 0, 3)];
}

double NmrGenerator::gauss(double rms) {
    // Returns before drawing, so a zero rms leaves the generator's state untouched.
    if (rms <= 0.0) return 0.0;
    std::normal_distribution<double> d(0.0, rms);
    return d(rng_);
}

// Harmonics of the mains within 250 Hz of the carrier, each at its own
// phase. In baseband the harmonic appears at its distance from the carrier.
double NmrGenerator::humAt(double tSec, double hz, bool baseband, double& quadrature) const {
    double re = 0.0, im = 0.0;
    if (site_.hum > 0.0 && site_.mainsHz > 0.0) {
        // For hz 2000 and 50 Hz mains, first is ceil(1750/50) = 35 and last is floor(2250/50) =
        // 45, giving 11 harmonics. The max keeps k at 1 or above when hz is below 250.
        const int first = std::max(1, int(std::ceil((hz - 250.0) / site_.mainsHz)));
        const int last = int(std::floor((hz + 250.0) / site_.mainsHz));
        for (int k = first; k <= last; ++k) {
            const double f = k * site_.mainsHz;
            const double phase = humPhase_ + 0.7 * k;
            // In baseband the 2050 Hz harmonic of a 2000 Hz carrier turns at 50 Hz.
            const double w = kTwoPi * (baseband ? f - hz : f) * tSec + phase;
            re += site_.hum * std::cos(w);
            im += site_.hum * std::sin(w);
        }
    }
    quadrature = im;
    return re;
}

std::vector<std::pair<int16_t, int16_t>> NmrGenerator::baseband(int n, double dtMs, double hz, double signal, int sign) {
    std::vector<std::pair<int16_t, int16_t>> out;
    out.reserve(size_t(std::max(n, 0)));
    const double phase = site_.phaseDeg * kTwoPi / 360.0;
    for (int i = 0; i < n; ++i) {
        const double t = i * dtMs;
        const double a = sign * signal * std::exp(-t / site_.t2StarMs);
        double humQ = 0.0;
        // t is in milliseconds, while humAt takes seconds.
        const double humI = humAt(t * 0.001, hz, true, humQ);
        out.emplace_back(clip16(a * std::cos(phase) + humI + gauss(site_.noise)),
                         clip16(a * std::sin(phase) + humQ + gauss(site_.noise)));
    }
    humPhase_ += 1.3;
    return out;
}

std::vector<std::pair<int16_t, int16_t>> NmrGenerator::current(int n, double counts) {
    std::vector<std::pair<int16_t, int16_t>> out;
    for (int i = 0; i < n; ++i) out.emplace_back(clip16(counts + gauss(1.0)), clip16(gauss(1.0)));
    return out;
}

std::array<std::vector<uint16_t>, 4> NmrGenerator::receivers(int n, double dtSec, double hz, double signal) {
    // A negative n is treated as 0 so that the sizes below cannot wrap.
    n = std::max(n, 0);
    // The shared noise, with room for the longest delay.
    // The shared noise (the power line included), with room for the longest
    // delay.
    std::vector<double> common(size_t(n) + 4);
    for (size_t i = 0; i < common.size(); ++i) {
        double q = 0.0;
        // common[i] holds time (i − 4)·dtSec. Index i + 4 − delay below is therefore the noise at
        // sample i − delay; with delay 2, sample 0 reads common[2].
        common[i] = gauss(site_.commonNoise) + humAt((double(i) - 4.0) * dtSec, hz, false, q);
    }
    std::array<std::vector<uint16_t>, 4> out;
    const double phase = site_.phaseDeg * kTwoPi / 360.0;
    for (int r = 0; r < 4; ++r) {
        const NoiseTransfer tr = commonNoiseTransfer(r);
        auto& rec = out[size_t(r)];
        rec.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            const double t = i * dtSec;
            // Each receiver also gets its own small independent noise at a fifth of the site's
            // rms.
            double v = tr.gain * common[size_t(i + 4 - tr.delay)] + gauss(site_.noise * 0.2);
            if (r == 0) {
                v += gauss(site_.noise);
                // t is in seconds here, so it is multiplied by 1000 to match t2StarMs.
                v += signal * std::exp(-t * 1000.0 / site_.t2StarMs) * std::cos(kTwoPi * hz * t + phase);
            }
            rec[size_t(i)] = clipRaw(v);
        }
    }
    humPhase_ += 1.3;
    return out;
}

std::vector<uint16_t> NmrGenerator::transmitter(int n, double dtSec, double hz, double counts) {
    std::vector<uint16_t> out(size_t(std::max(n, 0)));
    // The carrier starts at phase 0 and carries 1 count rms of noise.
    for (int i = 0; i < n; ++i) out[size_t(i)] = clipRaw(counts * std::cos(kTwoPi * hz * i * dtSec) + gauss(1.0));
    return out;
}

} // namespace sim
