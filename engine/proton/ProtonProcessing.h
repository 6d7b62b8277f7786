// Signal processing of the multi-receiver instrument. The boards return raw
// samples of the loop signals at the carrier; this turns them into complex
// envelopes (in-phase and quadrature) band-limited to about 150 Hz around the
// carrier and decimated to four carrier periods per point. Receivers 2 to 4
// can serve as noise references: the transfer from each reference to
// receiver 1 is estimated in the frequency domain during the stack's noise
// window and used to subtract the predicted noise from receiver 1's records.
// The same chain demodulates the two transmitter pulse channels.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/ComplexBlock.h"
#include "engine/ForkJoinPool.h"
#include "engine/Filter.h"
#include "engine/proton/ProtonBus.h"

// The four receiver charts of the main window, each drawn through its first
// series, and the choice between the time and the frequency view.
class ProtonChartSink {
public:
    virtual ~ProtonChartSink() = default;
    // True while "Freq. Graph" is chosen (else "Time Graph").
    virtual bool FrequencyViewShown() { return false; }
    virtual void ClearReceiverChart(int r) {}
    // One point appended in blue.
    virtual void AppendReceiverChartPoint(int r, float y) {}
    // The main window is disabled while the envelopes are redrawn.
    virtual void SetWindowEnabled(bool enabled) {}
};

// Half-width of the pass band, Hz.
constexpr double ProtonBandHz = 150.0;

// Samples per output point: four carrier periods at fT (Hz) for the sample
// step ts (s), with the decimation in carrier periods per point pair; never
// below one sample.
float ProtonDecimationWidth(int decimation, float fT, float ts);
// Sample step of a sample-rate divider (bounded to 1..8), s.
float ProtonSampleStep(int divider);

class TProtonProcessor {
public:
    TProtonProcessor();
    TProtonProcessor(const TProtonProcessor&) = delete;
    TProtonProcessor& operator=(const TProtonProcessor&) = delete;

    TComplexBlock& Demod(int signal, int receiver);
    TComplexBlock& DemodTx(int channel);
    // Every demodulated record back to zero (counts and arrays).
    void ClearDemodulated();

    // One signal of a stack (0 noise window, 1..3 records) of every present
    // receiver into Demod. referenceFlags: TConfig::Flags (noise-reference
    // bits of receivers 2..4). The noise window sets the transfer estimates
    // that the records of the same stack use. Always true.
    bool ProcessSignal(int signal, const bool (&present)[ProtonRxCount], float fT, float gain, float phase,
                       const TProtonStackRecords& records, uint32_t referenceFlags, int decimation,
                       ProtonChartSink& charts);
    // One transmitter channel into DemodTx; scale multiplies the raw samples
    // (less mid-scale), phase is a fraction of a period.
    void DemodulateTxPulse(int channel, float fT, float scale, float phase, const TProtonStackRecords& records,
                           int decimation);
    // Clears the four charts and draws |z|^2 of each present receiver's
    // first record.
    void PlotFidEnvelopes(const bool (&present)[ProtonRxCount], ProtonChartSink& charts);

    // Transfer estimate of receiver r (index: bin - lowest bin of the band of
    // the noise window's transform).
    const std::vector<TSpectrumBin>& Transfer(int r) const { return transfer_[size_t(r)]; }

    // Threads that share the receivers' work inside ProcessSignal (the
    // calling one included; 1 runs everything on the caller). The results do
    // not depend on it. Default: the processors available, at most 8.
    void SetThreadCount(int threads);
    int ThreadCount() const { return threads_; }

private:
    // Low-pass of a series: forward transform, taper of the band, inverse
    // samples (in a spectrum of the running thread).
    static void LowPass(float* series, int n, float ts);
    // Runs job(0 .. count - 1) on the pool, made at first use.
    void RunJobs(int count, const std::function<void(int)>& job);
    // series x e^(j(theta + i w)) split into I and Q.
    static void Mix(const float* x, float* i, float* q, int n, double w, double theta);

    std::unique_ptr<TComplexBlock[]> demod_;   // [signal][receiver] then two channels
    // Transfer estimate at receiver 1 of the signal record at bin k of an
    // N-bin transform: the estimates belong to the bins of the noise window's
    // transform, so bin k is taken at its frequency there, k x transferN_ / N,
    // interpolated between the two nearest estimates.
    std::complex<double> TransferAt(int r, int k, int N) const;

    std::vector<TSpectrumBin> transfer_[ProtonRxCount];
    int transferN_ = 0;    // transform size of the noise window that set them
    int transferLo_ = 0;   // its lowest bin of the band
    std::vector<float> x_[ProtonRxCount], i_[ProtonRxCount], q_[ProtonRxCount];
    std::vector<float> e_, eI_, eQ_;
    std::vector<TSpectrumBin> spectrum_[ProtonRxCount];
    int threads_ = 1;
    std::unique_ptr<TForkJoinPool> pool_;
};
