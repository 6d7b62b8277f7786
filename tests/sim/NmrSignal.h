// The signals of a simulated sounding site: a decaying magnetic-resonance
// signal at the Larmor frequency whose initial amplitude grows with the
// pulse moment, white noise, power-line hum and, for the multi-receiver
// instrument, one common noise that every receiver picks up through its own
// fixed transfer (a gain and a delay), so that noise cancellation has
// something to remove. Amplitudes are in ADC counts at the receiver's output.
// Everything is drawn from a seeded generator: the same site and the same
// calls give the same samples.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace sim {

struct NmrSite {
    double e0Max = 3000.0;        // counts of a signal driven to saturation
    double voltsScale = 150.0;    // DC/DC volts at which the signal reaches 63 % of it
    double t2StarMs = 120.0;      // decay time
    double phaseDeg = 40.0;       // signal phase against the transmitter
    double noise = 25.0;          // white noise, rms counts per sample
    double hum = 40.0;            // amplitude of each power-line harmonic near the carrier, counts
    double mainsHz = 50.0;
    double commonNoise = 150.0;   // rms counts of the noise all receivers share (multi-receiver)
    uint32_t seed = 1;

    // Initial amplitude of the signal after a pulse charged to volts.
    double amplitudeForVolts(double volts) const;
};

// Fixed transfer of the common noise to receiver r (0..3): gain and delay in
// samples of the receiver's clock. Receiver 1 (r = 0) sees it unchanged.
struct NoiseTransfer {
    double gain;
    int delay;
};
NoiseTransfer commonNoiseTransfer(int receiver);

class NmrGenerator {
public:
    explicit NmrGenerator(const NmrSite& site) : site_(site), rng_(site.seed) {}
    const NmrSite& site() const { return site_; }

    // Basic model: in-phase/quadrature pairs of n points spaced dtMs apart,
    // demodulated at the configured frequency hz. signal: the signal's
    // initial amplitude (0 for a noise record), times sign (the phase of the
    // stack's pulse). Hum is not phase-cycled, so stacking removes it.
    std::vector<std::pair<int16_t, int16_t>> baseband(int n, double dtMs, double hz, double signal, int sign);
    // Basic model: a pulse-current record of n points of amplitude counts.
    std::vector<std::pair<int16_t, int16_t>> current(int n, double counts);

    // Multi-receiver: raw samples (mid-scale 0x7FFF) of the four receivers for
    // one window of n samples at dtSec, carrier hz; signal on receiver 1 only.
    std::array<std::vector<uint16_t>, 4> receivers(int n, double dtSec, double hz, double signal);
    // Multi-receiver: one transmitter channel, a carrier of amplitude counts.
    std::vector<uint16_t> transmitter(int n, double dtSec, double hz, double counts);

private:
    double gauss(double rms);
    double humAt(double tSec, double hz, bool baseband, double& quadrature) const;
    NmrSite site_;
    std::mt19937 rng_;
    double humPhase_ = 0.0;   // the mains runs on between records
};

} // namespace sim
