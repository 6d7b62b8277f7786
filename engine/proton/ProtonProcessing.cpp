#include "engine/proton/ProtonProcessing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <mutex>

#include "engine/ThreadScratch.h"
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
struct SpectrumWork {
    std::vector<TSpectrumBin> bins = std::vector<TSpectrumBin>(FftMaxLength);
};

TSpectrumBin* WorkSpectrum() { return TThreadScratch<SpectrumWork>::Get().bins.data(); }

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
    // Only the samples of the inverse are wanted.
    ComplexFFTInverseSamples(work, series, unsigned(n));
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
    // own (a receiver's series, spectrum and record, the cancelled record's
    // series), and every job does exactly the operations of the serial order,
    // so the results are the same whichever thread runs it. Charts and
    // transfer estimates stay on this thread.
    //
    // Samples of receiver j; one that holds fewer samples than receiver 1 is
    // padded with zeros. Done once, by the first job that needs them.
    std::unique_ptr<std::once_flag[]> converted(new std::once_flag[size_t(count)]);
    auto convert = [&](int j) {
        std::call_once(converted[size_t(j)], [&] {
            const int r = receivers[j];
            const TProtonRawValue& raw = records.RawRx[s][r];
            const int have = std::min(n, raw.Count());
            float* x = x_[r].data();
            for (int i = 0; i < have; ++i) x[i] = float(double(int(raw.value[i]) - kMidScale) * double(gain));
            std::fill(x + have, x + n, 0.0f);
        });
    };
    const int N = FftLength(unsigned(n));
    Band band;
    if (m > 0 || (frequencyView && s == 1)) {
        RunJobs(count, [&](int j) {
            convert(j);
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
        transferN_ = N;
        transferLo_ = band.lo;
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
            std::complex<double> p = 0.0;
            for (int r = 1; r < ProtonRxCount; ++r) {
                if (!isRef[r]) continue;
                p += TransferAt(r, k, N) * Bin(spectrum_[r][size_t(k)]);
            }
            p /= double(m);
            const std::complex<double> y = Bin(X1[k]) - p;
            Y[k] = {float(y.real()), float(y.imag())};
        }
        TrapezoidWindow(Y, N, band.w, 2, band.c);
        ComplexFFTInverseSamples(Y, e_.data(), unsigned(n));
        std::fill(eI_.begin() + n, eI_.end(), 0.0f);
        std::fill(eQ_.begin() + n, eQ_.end(), 0.0f);
        Mix(e_.data(), eI_.data(), eQ_.data(), n, omega, theta);
    };

    // Demodulation, low-pass and decimation. With cancellation, jobs 0 and 1
    // low-pass eI and eQ, after the cancelled record was made and mixed (once,
    // by the first of them; the other waits for it), so that they run beside
    // the receivers' jobs. Then job 2j low-passes the I series of receiver j
    // and job 2j + 1 its Q series; the mixing comes first in whichever of
    // the two starts first, the decimation into the record last in whichever
    // ends last.
    const int first = cancel ? 2 : 0;
    std::once_flag cancelled;
    std::unique_ptr<std::once_flag[]> mixed(new std::once_flag[size_t(count)]);
    std::unique_ptr<std::atomic<int>[]> halvesDone(new std::atomic<int>[size_t(count)]);
    for (int j = 0; j < count; ++j) halvesDone[size_t(j)].store(0);
    RunJobs(first + 2 * count, [&](int job) {
        if (job < first) {
            std::call_once(cancelled, cancelNoise);
            LowPass(job == 0 ? eI_.data() : eQ_.data(), n, ts);
            return;
        }
        const int j = (job - first) / 2;
        const int r = receivers[j];
        convert(j);
        std::call_once(mixed[size_t(j)], [&] {
            // Mix writes the first n; the rest is cleared.
            std::fill(i_[r].begin() + n, i_[r].end(), 0.0f);
            std::fill(q_[r].begin() + n, q_[r].end(), 0.0f);
            Mix(x_[r].data(), i_[r].data(), q_[r].data(), n, omega, theta);
        });
        LowPass((job - first) % 2 == 0 ? i_[r].data() : q_[r].data(), n, ts);
        if (halvesDone[size_t(j)].fetch_add(1, std::memory_order_acq_rel) == 1)
            BoxcarDecimate(i_[r].data(), q_[r].data(), Demod(s, r), n, D);
    });

    if (s == 1 && !frequencyView)
        for (int j = 0; j < count; ++j) {
            const int r = receivers[j];
            const TComplexBlock& out = Demod(s, r);
            const int points = BoundedCount(out.count);
            for (int k = 0; k < points; ++k)
                charts.AppendReceiverChartPoint(
                    r, float(std::sqrt(double(out.re[k]) * out.re[k] + double(out.im[k]) * out.im[k])));
        }
    // Receiver 1's record replaced by the noise-cancelled one (its chart
    // shows the record before).
    if (cancel) BoxcarDecimate(eI_.data(), eQ_.data(), Demod(s, 0), n, D);
    return true;
}

std::complex<double> TProtonProcessor::TransferAt(int r, int k, int N) const {
    const std::vector<TSpectrumBin>& H = transfer_[size_t(r)];
    if (H.empty() || transferN_ <= 0 || N <= 0) return 0.0;
    const int last = int(H.size()) - 1;
    if (N == transferN_) {
        // Same transform size: the bins are the same frequencies.
        const int j = k - transferLo_;
        return j >= 0 && j <= last ? Bin(H[size_t(j)]) : std::complex<double>(0.0);
    }
    // Both bands span the same frequencies, so a bin past the ends of the
    // estimates lies within one bin of them and takes the nearest one.
    const double pos = std::clamp(double(k) * double(transferN_) / double(N) - double(transferLo_), 0.0, double(last));
    const int j = std::min(int(pos), last);
    const double f = pos - double(j);
    if (j == last || f == 0.0) return Bin(H[size_t(j)]);
    return Bin(H[size_t(j)]) * (1.0 - f) + Bin(H[size_t(j + 1)]) * f;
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
    // The I and Q low-passes side by side.
    RunJobs(2, [&](int job) { LowPass(job == 0 ? i_[0].data() : q_[0].data(), n, ts); });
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
