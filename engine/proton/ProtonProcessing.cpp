#include "engine/proton/ProtonProcessing.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <mutex>

#include "engine/proton/ProtonTiming.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
// The transfer bins limit: a bin above 10 times the threshold is dropped,
// one between the threshold and that is replaced by the scaled mean.
constexpr double kTransferLimit = 40.0;
constexpr double kTransferDrop = 10.0;
constexpr int kMidScale = 32768;
constexpr int kDemodBlocks = ProtonSignalCount * ProtonRxCount + ProtonTxChannelCount;

// Noise-reference bit of receiver r (1..3).
uint32_t ReferenceBit(int r) { return uint32_t(1) << r; }

// Bin band of a transform of N bins: half-width w and carrier bin c.
struct Band {
    int w = 0, c = 0, lo = 0, hi = 0;
};
Band BandOf(int N, float ts, float fT) {
    Band b;
    b.w = int(double(N) * double(ts) * ProtonBandHz);
    b.c = int(double(fT) * double(N) * double(ts));
    b.lo = std::max(0, b.c - 2 * b.w);
    b.hi = std::min(N - 1, b.c + 2 * b.w);
    return b;
}

std::complex<double> Bin(const TSpectrumBin& b) { return {double(b.re), double(b.im)}; }

// Spectrum work storage of the running thread (each transform fills all the
// bins it uses, so nothing carries over from one use to the next).
TSpectrumBin* WorkSpectrum() {
    static thread_local std::vector<TSpectrumBin> work(FftMaxLength);
    return work.data();
}

constexpr int kMaxThreads = 8;

} // namespace

float ProtonSampleStep(int divider) {
    divider = std::clamp(divider, ProtonDividerMin, ProtonDividerMax);
    return float(double(divider) / ProtonSampleClockHz);
}

float ProtonDecimationWidth(int decimation, float fT, float ts) {
    const double width = double(decimation) * 0.5 / (double(fT) * double(ts));
    // A frequency far above the sample rate (a damaged stored transmitter
    // frequency) would give boxes narrower than one sample, each repeating a
    // sample: up to a whole block of points from a few samples. One sample is
    // the narrowest box.
    if (width > 0.0 && width < 1.0) return 1.0f;
    return float(width);
}

TProtonProcessor::TProtonProcessor() : demod_(new TComplexBlock[kDemodBlocks]) {
    for (int r = 0; r < ProtonRxCount; ++r) {
        x_[r].assign(ProtonRawCapacity, 0.0f);
        i_[r].assign(ProtonRawCapacity, 0.0f);
        q_[r].assign(ProtonRawCapacity, 0.0f);
        spectrum_[r].assign(FftMaxLength, TSpectrumBin());
    }
    e_.assign(ProtonRawCapacity, 0.0f);
    eI_.assign(ProtonRawCapacity, 0.0f);
    eQ_.assign(ProtonRawCapacity, 0.0f);
    ClearDemodulated();
    threads_ = std::min(TForkJoinPool::AvailableThreads(), kMaxThreads);
}

void TProtonProcessor::SetThreadCount(int threads) {
    threads = std::clamp(threads, 1, kMaxThreads);
    if (threads == threads_) return;
    threads_ = threads;
    pool_.reset();
}

void TProtonProcessor::RunJobs(int count, const std::function<void(int)>& job) {
    if (threads_ <= 1) {
        for (int i = 0; i < count; ++i) job(i);
        return;
    }
    if (!pool_) pool_ = std::make_unique<TForkJoinPool>(threads_);
    pool_->Run(count, job);
}

TComplexBlock& TProtonProcessor::Demod(int signal, int receiver) {
    signal = std::clamp(signal, 0, ProtonSignalCount - 1);
    receiver = std::clamp(receiver, 0, ProtonRxCount - 1);
    return demod_[signal * ProtonRxCount + receiver];
}

TComplexBlock& TProtonProcessor::DemodTx(int channel) {
    channel = std::clamp(channel, 0, ProtonTxChannelCount - 1);
    return demod_[ProtonSignalCount * ProtonRxCount + channel];
}

void TProtonProcessor::ClearDemodulated() {
    for (int k = 0; k < kDemodBlocks; ++k) {
        TComplexBlock& b = demod_[k];
        b.count = 0;
        std::memset(b.re, 0, sizeof b.re);
        std::memset(b.im, 0, sizeof b.im);
    }
}

void TProtonProcessor::Mix(const float* x, float* i, float* q, int n, double w, double theta) {
    const double ct = std::cos(theta), st = std::sin(theta);
    ForEachPhase(w, n, [&](int k, double c, double s) {
        // cos and sin of theta + k w.
        const double cc = c * ct - s * st;
        const double ss = s * ct + c * st;
        i[k] = float(cc * double(x[k]));
        q[k] = float(ss * double(x[k]));
    });
}

void TProtonProcessor::LowPass(float* series, int n, float ts) {
    TSpectrumBin* work = WorkSpectrum();
    const int N = ComplexFFT(work, series, unsigned(n), 1);
    const int w = int(double(N) * double(ts) * ProtonBandHz);
    TaperSpectrum(work, N, w, 2);
    ComplexFFT(work, series, unsigned(n), -1);
}

bool TProtonProcessor::ProcessSignal(int s, const bool (&present)[ProtonRxCount], float fT, float gain, float phase,
                                     const TProtonStackRecords& records, uint32_t referenceFlags, int decimation,
                                     ProtonChartSink& charts) {
    if (s < 0 || s >= ProtonSignalCount) return true;
    const int n = present[0] ? records.RawRx[s][0].Count() : 0;
    if (n == 0) return true;

    const float ts = ProtonSampleStep(records.Rx[0].Config.SampleRateDivider);
    const double omega = kTwoPi * double(fT) * double(ts);
    const double theta = kTwoPi * double(phase);
    const float D = ProtonDecimationWidth(decimation, fT, ts);
    const bool frequencyView = charts.FrequencyViewShown();

    if (s == 1)
        for (int r = 0; r < ProtonRxCount; ++r) charts.ClearReceiverChart(r);

    // Samples of every present receiver; a receiver that holds fewer samples
    // than receiver 1 is padded with zeros.
    for (int r = 0; r < ProtonRxCount; ++r) {
        if (!present[r]) continue;
        const TProtonRawValue& raw = records.RawRx[s][r];
        const int have = std::min(n, raw.Count());
        float* x = x_[r].data();
        for (int i = 0; i < have; ++i) x[i] = float(double(int(raw.value[i]) - kMidScale) * double(gain));
        std::fill(x + have, x + n, 0.0f);
    }

    int m = 0;
    bool isRef[ProtonRxCount] = {};
    int receivers[ProtonRxCount];   // the present ones, in order
    int count = 0;
    for (int r = 0; r < ProtonRxCount; ++r) {
        if (!present[r]) continue;
        receivers[count++] = r;
        if (r > 0 && (referenceFlags & ReferenceBit(r)) != 0) {
            isRef[r] = true;
            ++m;
        }
    }

    // The receivers' work runs as jobs on the pool, each on storage of its
    // own (a receiver's series and spectrum, the cancelled record's series),
    // and every job does exactly the operations of the serial order, so the
    // results are the same whichever thread runs it. Charts, transfer
    // estimates and decimation into the records stay on this thread.
    const int N = FftLength(unsigned(n));
    Band band;
    if (m > 0 || (frequencyView && s == 1)) {
        RunJobs(count, [&](int j) {
            const int r = receivers[j];
            ComplexFFT(spectrum_[r].data(), x_[r].data(), unsigned(n), 1);
        });
        band = BandOf(N, ts, fT);
        if (frequencyView && s == 1)
            for (int r = 0; r < ProtonRxCount; ++r) {
                if (!present[r]) continue;
                for (int k = band.lo; k < band.hi; ++k)
                    charts.AppendReceiverChartPoint(r, float(std::abs(Bin(spectrum_[r][size_t(k)]))));
            }
    }

    if (m > 0 && s == 0) {
        // Transfer from each receiver to receiver 1 over the band.
        const int bins = band.hi - band.lo + 1;
        const TSpectrumBin* X1 = spectrum_[0].data();
        for (int r = 0; r < ProtonRxCount; ++r) {
            if (!present[r]) continue;
            std::vector<TSpectrumBin>& H = transfer_[r];
            H.assign(size_t(bins), TSpectrumBin());
            std::complex<double> sum = 0.0;
            for (int k = band.lo; k <= band.hi; ++k) {
                const std::complex<double> xr = Bin(spectrum_[r][size_t(k)]);
                std::complex<double> h = 0.0;
                if (std::abs(xr) != 0.0) h = Bin(X1[k]) / xr;
                H[size_t(k - band.lo)] = {float(h.real()), float(h.imag())};
                sum += std::complex<double>(double(float(h.real())), double(float(h.imag())));
            }
            const std::complex<double> mu = sum / double(bins);
            const double limit = kTransferLimit * std::abs(mu);
            for (TSpectrumBin& b : H) {
                const double a = std::abs(Bin(b));
                if (a <= limit) continue;
                if (a <= kTransferDrop * limit) b = {float(kTransferLimit * mu.real()), float(kTransferLimit * mu.imag())};
                else b = TSpectrumBin();
            }
        }
    }
    const bool cancel = m > 0 && s > 0;

    // Receiver 1 less the noise predicted from the references, back in the
    // time domain and mixed down into eI, eQ.
    auto cancelNoise = [&] {
        TSpectrumBin* Y = WorkSpectrum();
        const TSpectrumBin* X1 = spectrum_[0].data();
        std::fill_n(Y, N, TSpectrumBin());
        for (int k = band.lo; k <= band.hi; ++k) {
            const size_t j = size_t(k - band.lo);
            std::complex<double> p = 0.0;
            for (int r = 1; r < ProtonRxCount; ++r) {
                if (!isRef[r] || j >= transfer_[r].size()) continue;
                p += Bin(transfer_[r][j]) * Bin(spectrum_[r][size_t(k)]);
            }
            p /= double(m);
            const std::complex<double> y = Bin(X1[k]) - p;
            Y[k] = {float(y.real()), float(y.imag())};
        }
        TrapezoidWindow(Y, N, band.w, 2, band.c);
        ComplexFFT(Y, e_.data(), unsigned(n), -1);
        std::fill(eI_.begin(), eI_.end(), 0.0f);
        std::fill(eQ_.begin(), eQ_.end(), 0.0f);
        Mix(e_.data(), eI_.data(), eQ_.data(), n, omega, theta);
    };

    // Demodulation and low-pass: job 2j mixes receiver j and low-passes its I
    // series, job 2j + 1 low-passes its Q series once the mixing is done; the
    // mixing of receiver j comes first in whichever of its jobs starts first.
    // With cancellation, the last job makes eI and eQ.
    std::unique_ptr<std::once_flag[]> mixed(new std::once_flag[size_t(count)]);
    auto mix = [&](int j) {
        std::call_once(mixed[size_t(j)], [&] {
            const int r = receivers[j];
            std::fill_n(i_[r].begin(), ProtonRawCapacity, 0.0f);
            std::fill_n(q_[r].begin(), ProtonRawCapacity, 0.0f);
            Mix(x_[r].data(), i_[r].data(), q_[r].data(), n, omega, theta);
        });
    };
    RunJobs(2 * count + (cancel ? 1 : 0), [&](int job) {
        if (job == 2 * count) {
            cancelNoise();
            return;
        }
        const int j = job / 2;
        mix(j);
        const int r = receivers[j];
        LowPass(job % 2 == 0 ? i_[r].data() : q_[r].data(), n, ts);
    });
    if (cancel)
        RunJobs(2, [&](int job) { LowPass(job == 0 ? eI_.data() : eQ_.data(), n, ts); });

    for (int j = 0; j < count; ++j) {
        const int r = receivers[j];
        TComplexBlock& out = Demod(s, r);
        BoxcarDecimate(i_[r].data(), q_[r].data(), out, n, D);
        if (s == 1 && !frequencyView) {
            const int points = BoundedCount(out.count);
            for (int k = 0; k < points; ++k)
                charts.AppendReceiverChartPoint(
                    r, float(std::sqrt(double(out.re[k]) * out.re[k] + double(out.im[k]) * out.im[k])));
        }
    }
    if (cancel) BoxcarDecimate(eI_.data(), eQ_.data(), Demod(s, 0), n, D);
    return true;
}

void TProtonProcessor::DemodulateTxPulse(int k, float fT, float scale, float phase,
                                         const TProtonStackRecords& records, int decimation) {
    if (k < 0 || k >= ProtonTxChannelCount) return;
    const TProtonRawValue& raw = records.RawTx[k];
    const int n = raw.Count();
    if (n == 0) return;
    const float ts = ProtonSampleStep(records.Rx[0].Config.SampleRateDivider);
    const double omega = kTwoPi * double(fT) * double(ts);
    const double theta = kTwoPi * double(phase);
    float* v = x_[0].data();
    for (int i = 0; i < n; ++i) v[i] = float(double(int(raw.value[i]) - kMidScale) * double(scale));
    Mix(v, i_[0].data(), q_[0].data(), n, omega, theta);
    LowPass(i_[0].data(), n, ts);
    LowPass(q_[0].data(), n, ts);
    BoxcarDecimate(i_[0].data(), q_[0].data(), DemodTx(k), n, ProtonDecimationWidth(decimation, fT, ts));
}

void TProtonProcessor::PlotFidEnvelopes(const bool (&present)[ProtonRxCount], ProtonChartSink& charts) {
    charts.SetWindowEnabled(false);
    for (int r = 0; r < ProtonRxCount; ++r) {
        charts.ClearReceiverChart(r);
        if (!present[r]) continue;
        const TComplexBlock& b = Demod(1, r);
        const int points = BoundedCount(b.count);
        for (int k = 0; k < points; ++k)
            charts.AppendReceiverChartPoint(r, float(double(b.re[k]) * b.re[k] + double(b.im[k]) * b.im[k]));
    }
    charts.SetWindowEnabled(true);
}
