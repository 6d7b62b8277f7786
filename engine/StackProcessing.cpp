#include "engine/StackProcessing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/Filter.h"
#include "platform/ByteImage.h"
#include "platform/FileIo.h"
#include "platform/Format.h"
#include "platform/Services.h"

namespace {

// A work block kept between fits (a block is 600 kB: not on the stack, and
// not allocated for every stack).
TComplexBlock& WorkBlock() {
    static thread_local std::unique_ptr<TComplexBlock> block = std::make_unique<TComplexBlock>();
    return *block;
}

// Copies the count and the points in use.
void CopyPoints(TComplexBlock& dst, const TComplexBlock& src) {
    int n = BoundedCount(src.count);
    dst.count = n;
    std::memcpy(dst.re, src.re, sizeof(float) * static_cast<size_t>(n));
    std::memcpy(dst.im, src.im, sizeof(float) * static_cast<size_t>(n));
}

// Disables the main window for its lifetime; enabled again on every exit.
class WindowDisabled {
public:
    explicit WindowDisabled(ResultSink& sink) : sink_(sink) { sink_.SetWindowEnabled(false); }
    ~WindowDisabled() { sink_.SetWindowEnabled(true); }
    WindowDisabled(const WindowDisabled&) = delete;
    WindowDisabled& operator=(const WindowDisabled&) = delete;
private:
    ResultSink& sink_;
};

} // namespace

// --------------------------------------------------------------- raw file

QByteArray TSignal::RawImage() const {
    QByteArray out;
    size_t points = 0;
    for (const TComplexBlock& b : Blocks) points += static_cast<size_t>(BoundedCount(b.count));
    out.reserve(static_cast<qsizetype>(TConfig::ImageSize + TParameter::ImageSize + 4 * SignalBlockCount + 8 * points));
    plat::ByteWriter w(out);
    TConfig::WriteImage(w);
    TParameter::WriteImage(w);
    float signalScale = static_cast<float>(static_cast<double>(RangeReel) * AdcScale);
    for (int k = 0; k < SignalBlockCount; ++k) {
        const TComplexBlock& b = Blocks[k];
        int n = BoundedCount(b.count);
        double scale = (k == BlockCurrent1 || k == BlockCurrent2) ? CurrentScale : signalScale;
        w.i32(n);
        for (int i = 0; i < n; ++i) w.f32(static_cast<float>(b.re[i] * scale));
        for (int i = 0; i < n; ++i) w.f32(static_cast<float>(b.im[i] * scale));
    }
    return out;
}

void TSignal::SaveRaw(const QString& fileName) const {
    QString error;
    if (!plat::writeFileAtomic(fileName, RawImage(), &error))
        throw plat::Exception(QStringLiteral("Cannot create file %1").arg(fileName));
}

// -------------------------------------------------------------- filtering

void FilterBlock(TComplexBlock& block, int n, int filterType, float dt, float larmorFreq,
                 float powerLineFreq, int filterOrder) {
    if (filterType == 0) return;
    n = BoundedCount(n);
    auto smooth = [&] {
        SmoothExponentialInPlace(StackFilterTau, dt, block.re, n, 1);
        SmoothExponentialInPlace(StackFilterTau, dt, block.im, n, 1);
    };
    smooth();
    if (filterType == 2 || filterType == 3)
        RemovePowerLineHarmonics(dt * 0.001f, larmorFreq, powerLineFreq, filterOrder, block);
    smooth();
}

void TSignal::FilterBlocks() {
    if (FilterType == 0) return;
    for (int k : {BlockNoise, BlockSignal1, BlockSignal2, BlockSignal3}) {
        // The configured sample count, not the block's own.
        int n = SequenceWords[SequenceWordOfBlock[k]];
        FilterBlock(Blocks[k], n, FilterType, SampleInterval, LarmorFreq,
                    static_cast<float>(PowerLineFreq), FilterOrder);
    }
}

// -------------------------------------------------------------------- fit

PulseFit FitPulse(const TComplexBlock& block, float larmorFreq, float dt) {
    PulseFit fit;
    float dts = dt * 0.001f;
    float df = FindPeakFrequency(FitSearchMin, FitSearchMax, FitSearchStep, FitSearchTolerance, dts, block);
    fit.Frequency = larmorFreq - df;
    // Demodulated by the offset and turned onto the real axis.
    TComplexBlock& copy = WorkBlock();
    CopyPoints(copy, block);
    ComplexDemodulateInPlace(copy, dts, df);
    float amplitude, phi;
    ComplexMeanAmplitudePhase(copy, amplitude, phi);
    float phase = static_cast<float>(phi * DegreesPerRadian);
    if (phase < 0.0f) phase += 360.0f;
    fit.Phase = phase;
    ComplexRotate(copy, phi);
    // The last nine points are left out of the decay fit.
    int n = copy.count - 9;
    float T = FitDecayTime(dt, copy.re, n);
    fit.T2Star = T < 10.0f ? 10.0f : T;
    fit.E0 = FitExpAmplitude(dt, fit.T2Star, copy.re, n);
    // The amplitude belongs to the uncapped decay time.
    if (fit.T2Star > 1000.0f) fit.T2Star = 1000.0f;
    return fit;
}

void TSignal::Fit() {
    float dt = SampleInterval;
    const int currents[2] = {BlockCurrent1, BlockCurrent2};
    const int signalBlocks[2] = {BlockSignal1, BlockSignal2};
    for (int p = 0; p < 2; ++p) {
        float amplitude, phase;
        ComplexMeanAmplitudePhaseScaled(Blocks[currents[p]], amplitude, phase, dt);
        Results[p].Q = amplitude;
        Results[p].CurrentPhase = static_cast<float>(phase * DegreesPerRadian);
    }
    for (int p = 0; p < 2; ++p) {
        PulseFit fit = FitPulse(Blocks[signalBlocks[p]], LarmorFreq, dt);
        Results[p].Frequency = fit.Frequency;
        Results[p].Phase = fit.Phase;
        Results[p].T2Star = fit.T2Star;
        Results[p].E0 = fit.E0;
    }
    PulseFit noise = FitPulse(Blocks[BlockNoise], LarmorFreq, dt);
    Results[0].Noise = noise.E0;
    Results[1].Noise = noise.E0;
}

// ---------------------------------------------------------------- display

void TSignal::ShowResults(ResultSink& sink) const {
    {
        WindowDisabled disabled(sink);
        GraphSink& system = sink.SystemGraph();
        GraphSink& main = sink.MainGraph();
        // Each curve shows the points its record gives it; the graph holds
        // as many points as its longest record, and the envelopes leave out
        // their last points, so the rest of a curve is hidden, not zero.
        auto show = [](const TComplexBlock& block, GraphSink& graph, int subset, int skip) {
            ComplexBlockToGraph(block, graph, subset, skip);
            graph.HideFrom(subset, std::max(0, BoundedCount(block.count) - 1 - skip));
        };
        show(Blocks[BlockCurrent1], system, 0, 0);
        show(Blocks[BlockNoise], main, 0, 16);
        show(Blocks[BlockSignal1], main, 1, 16);
        if (NbPulse != 0) {
            show(Blocks[BlockCurrent2], system, 1, 0);
            show(Blocks[BlockSignal2], main, 2, 16);
            if (Blocks[BlockSignal3].count >= 1) show(Blocks[BlockSignal3], main, 3, 16);
        }
        if (main.ManualMaxY() < 150.0) main.SetManualMaxY(150.0);
        if (main.ManualMinY() > -10.0) main.SetManualMinY(-10.0);
        try {
            main.Redraw();
        } catch (...) {
            // A failed redraw of the main graph leaves the old picture.
        }
        system.Redraw();
    }
    auto label = [&](ResultLabel l, const char* pattern, float v) {
        sink.SetLabel(l, plat::formatFloat(QString::fromLatin1(pattern), v));
    };
    label(ResultLabel::Pulse1Lbl, "#.##", Results[0].Q);
    label(ResultLabel::Amplitude1Lbl, "#", Results[0].E0);
    label(ResultLabel::Decay1Lbl, "#", Results[0].T2Star);
    label(ResultLabel::Freq1Lbl, "#.#", Results[0].Frequency);
    label(ResultLabel::Phase1Lbl, "#", Results[0].Phase);
    if (NbPulse != 0) {
        label(ResultLabel::Pulse2Lbl, "#.##", Results[1].Q);
        label(ResultLabel::Amplitude2Lbl, "#", Results[1].E0);
        label(ResultLabel::Decay2Lbl, "#", Results[1].T2Star);
        label(ResultLabel::Freq2Lbl, "#.#", Results[1].Frequency);
        label(ResultLabel::Phase2Lbl, "#", Results[1].Phase);
    } else {
        // A single-pulse record has no second pulse: the fit of its empty
        // block (the decay time's floor, the Larmor frequency) is no result.
        for (ResultLabel l : {ResultLabel::Pulse2Lbl, ResultLabel::Amplitude2Lbl, ResultLabel::Decay2Lbl,
                              ResultLabel::Freq2Lbl, ResultLabel::Phase2Lbl})
            sink.SetLabel(l, QString());
    }
    label(ResultLabel::NoiseLbl, "#.#", Results[0].Noise);
}
