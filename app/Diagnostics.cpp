/*
 * Runs the service diagnostics from the main window's menu: frequency sweeps that write CSV rows,
 * a gain ladder, a noise monitor, a filter-rejection check, and an FFT of one recorded moment.
 * Results are plotted on the window's SystemGraph. Each handler first claims the mailbox with a
 * Service request and gives up if the claim fails. The measuring handlers then show the running
 * face, wrap the work in an InstrumentCall, and poll a StopWatch between points, so Stop or a
 * replaced instrument ends the loop. EndGuard's destructor restores the idle face through
 * EndAcquisition on every exit, including exceptions.
 */
#include "app/Diagnostics.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <cmath>

#include "app/InstrumentCall.h"
#include "app/Main.h"
#include "app/Maintools.h"
#include "app/Widgets.h"
#include "chart/Graph.h"
#include "engine/Brova.h"
#include "engine/Filter.h"
#include "engine/Mailbox.h"
#include "engine/MomentFrequencyScan.h"
#include "platform/FileIo.h"
#include "platform/Format.h"
#include "platform/Services.h"
#include "port/Portvirt.h"

namespace {

constexpr float kSweepFreqMin = 800.0f;
constexpr float kSweepFreqMax = 3000.0f;
constexpr int kDefaultCount = 32;
constexpr int kDefaultFftMoment = 8;
const char* const kFreqPrompt = "clock frequency (Hz) (800.0-3000.0) ";
const QString kCsvFilter = QStringLiteral("Freq. tunings (*.csv)");

// Ends a diagnostic early without an error (a cancelled query or dialog).
struct Cancelled {};

float forceFrequency(double f) {
    // The negated comparison also catches NaN, which fails every comparison. For example, 500
    // becomes 800, 3500 becomes 3000, and NaN becomes 800.
    if (!(f >= kSweepFreqMin)) return kSweepFreqMin;   // NaN too
    if (f > kSweepFreqMax) return kSweepFreqMax;
    return static_cast<float>(f);
}

// An input query whose cancel ends the diagnostic.
QString ask(const QString& caption, const QString& prompt, const QString& defaultText) {
    QString value = defaultText;
    // Throwing Cancelled unwinds the whole sweep body. runFrequencySweep catches it without any
    // message.
    if (!plat::services().inputQuery(caption, prompt, value)) throw Cancelled{};
    return value;
}

// A count typed into a query: not an integer gives the default; bounded to
// 0 .. kDiagnosticMaxCount.
int countOf(const QString& text, int def) {
    // Text that is not an integer gives def. For example, "-5" gives 0, and a value above
    // kDiagnosticMaxCount gives that maximum.
    return std::clamp(plat::strToIntDef(text, def), 0, kDiagnosticMaxCount);
}

void showSystemTab(TMainFrm* w) {
    if (w->PageControl1 && w->HardwareTbs) w->PageControl1->setCurrentWidget(w->HardwareTbs);
}

void setPoint(PESGraph* g, int subset, int point, float x, float y) {
    if (!g) return;
    g->SetXData(subset, point, x);
    g->SetYData(subset, point, y);
}

void redraw(PESGraph* g) {
    if (g) g->SetPEactions(sgReinitAndReset);
}

// Two curves, subset 1 on the right axis, points plus splines on both.
void twoCurveStyle(PESGraph* g, const QString& rightLabel) {
    if (!g) return;
    g->SetSubsets(2);
    g->SetRYAxisComparisonSubsets(1);
    g->SetPlottingMethod(sgPointsPlusSpline);
    g->SetPlottingMethodII(sgPointsPlusSpline2);
    g->SetRYAxisLabel(rightLabel);
}

// Lets pending window messages run; true when the diagnostic should end:
// Stop was posted, or the instrument object was replaced or deleted
// meanwhile (power-off).
class StopWatch {
public:
    StopWatch(TMainFrm* w, TBrova* instrument) : w_(w), instrument_(instrument) {}
    // The instrument is compared by pointer. If the window replaced or deleted the object it held
    // at the start, the captured pointer must no longer be used.
    bool instrumentGone() const { return w_->Instrument != instrument_; }
    bool stopRequested() const {
        return instrumentGone() || (w_->Mailbox && w_->Mailbox->Request == request::Stop);
    }
    // Pending messages run first so that a Stop click can be seen. Because of this, window state
    // may change across this call.
    bool pumpAndCheck() const {
        plat::processMessages();
        return stopRequested();
    }

private:
    TMainFrm* w_;
    TBrova* instrument_;
};

// The idle face is always restored, also when an instrument error leaves
// the handler.
class EndGuard {
public:
    explicit EndGuard(TDiagnostics& d) : d_(d) {}
    ~EndGuard() {
        // Exceptions are swallowed because a destructor that throws while another exception is
        // unwinding would terminate the program.
        try {
            d_.EndAcquisition();
        } catch (...) {
        }
    }

private:
    TDiagnostics& d_;
};

// The frame of every measuring diagnostic: the mailbox claimed for the
// service command, the System tab shown, the running face up; on every exit
// the idle face restored and the instrument call closed. body does the
// measuring with the window, the instrument and the stop watch.
template <class Body>
void runMeasuring(TMainFrm* w, TDiagnostics& d, bool withPause, Body&& body) {
    if (!w || !w->Mailbox) return;
    // A failed claim means another command holds the mailbox, so nothing is shown or measured.
    MailboxClaim claim(*w->Mailbox, request::Service);
    if (!claim) return;
    showSystemTab(w);
    TBrova* brova = w->Instrument;
    // Without an instrument, the function returns before the EndGuard exists, so the window's face
    // is left unchanged.
    if (!brova) return;
    // Locals are destroyed in reverse order: watch, then call, then end (the idle face and Stop),
    // then the claim. The instrument call is therefore closed before the idle face runs, and the
    // mailbox is released last.
    EndGuard end(d);
    InstrumentCall call(&d);
    StopWatch watch(w, brova);
    ShowDiagnosticRunningFace(w, withPause);
    body(w, brova, watch);
}

} // namespace

// ------------------------------------------------------------------ helpers

void ShowDiagnosticRunningFace(TMainFrm* w, bool withPause) {
    if (!w) return;
    setTag(w->RunBtn, 1);
    w->RunBtn->setChecked(true);
    w->StopBtn->setChecked(false);
    w->StopBtn->setEnabled(true);
    w->Stop1->setEnabled(true);
    w->EnableReviewControls(false);
    // The Pause controls are only enabled for diagnostics that pass withPause; the others leave
    // Pause as it was.
    if (withPause) {
        w->PauseBtn->setChecked(false);
        w->PauseBtn->setEnabled(true);
    }
}

double StrictFloat(const QString& text) {
    double v = 0;
    // Unlike the integer counts, a bad number is not replaced by a default. It throws, and the
    // sweep ends with the error shown.
    if (!plat::tryStrToFloat(text, v))
        throw plat::Exception(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

std::vector<int> GainLadderSteps() {
    std::vector<int> gains;
    float g = 1.0f;
    // Each step multiplies g and truncates it to int, so the first entries repeat (1, 1, 1, ...)
    // before the values climb. The last entry is the last value below 129.
    while (g < 129.0f) {
        gains.push_back(static_cast<int>(g));
        g = static_cast<float>(static_cast<double>(g) * 1.090507733);
    }
    return gains;
}

// ------------------------------------------------------------------ TDiagnostics

TDiagnostics::TDiagnostics(TMainFrm* window) : window_(window) {}

void TDiagnostics::EndAcquisition() {
    // A hook, when set, replaces the built-in idle face entirely.
    if (EndAcquisitionHook) EndAcquisitionHook();
    else builtInIdleFace();
}

void TDiagnostics::builtInIdleFace() {
    TMainFrm* w = window_;
    if (!w) return;
    w->StopBtn->setChecked(true);
    // Both buttons get tag 0, which undoes the tag 1 set by ShowDiagnosticRunningFace.
    for (QPushButton* b : {w->RunBtn, w->PauseBtn}) {
        b->setChecked(false);
        setTag(b, 0);
    }
    w->StopBtn->setEnabled(false);
    w->Stop1->setEnabled(false);
    w->PauseBtn->setEnabled(false);
    w->Pause1->setEnabled(false);
    w->EnableReviewControls(true);
    if (w->Instrument) {
        // The discharge finishes the sweep: a Stop still posted does not
        // end its link waits.
        const TPortVirt::FinishingScope finishing(w->Port);
        w->Instrument->Stop();
    }
}

// ---- frequency sweeps

void TDiagnostics::Freqcheck1Click() {
    if (!window_ || !window_->Mailbox) return;
    MailboxClaim claim(*window_->Mailbox, request::Service);
    if (!claim) return;
    // The claim is held across this message box and the whole sweep, so no other command can start
    // meanwhile.
    const int answer = plat::messageBox(QStringLiteral("Check and save Rx gain factor <Kampl> for a range of frequencies"),
                                        QStringLiteral("Frequency range tunings"), plat::Buttons::OkCancel,
                                        plat::Icon::Information);
    if (answer != plat::mrOk) return;
    runFrequencySweep(Sweep::KAmpl);
}

void TDiagnostics::frequencyrangetunings1Click() {
    if (!window_ || !window_->Mailbox) return;
    MailboxClaim claim(*window_->Mailbox, request::Service);
    if (!claim) return;
    runFrequencySweep(Sweep::KAmpl);
}

void TDiagnostics::Bandpass1Click() {
    if (!window_ || !window_->Mailbox) return;
    MailboxClaim claim(*window_->Mailbox, request::Service);
    if (!claim) return;
    runFrequencySweep(Sweep::BandPass);
}

void TDiagnostics::runFrequencySweep(Sweep kind) {
    // Callers have already checked window_. With no instrument, no guard exists and nothing
    // changes.
    if (!window_->Instrument) return;
    EndGuard end(*this);
    InstrumentCall call(this);
    // Every failure (bad number, instrument, file) ends the sweep; the file
    // keeps the rows written so far, and the operator is told why.
    try {
        // The EndGuard and InstrumentCall above outlive the try block, so they still close down
        // after an exception is handled here.
        frequencySweepBody(kind);
    } catch (const Cancelled&) {
    } catch (const std::exception& e) {
        // A link wait that ended on the operator's Stop is no failure; a lost
        // link (an unplugged device, a silent instrument) is told by the
        // window's own notice.
        if (!StopRequested() && !window_->LinkKnownLost())
            plat::services().showException(QString::fromLocal8Bit(e.what()));
    }
}

void TDiagnostics::frequencySweepBody(Sweep kind) {
    TMainFrm* w = window_;
    TBrova* brova = w->Instrument;
    const bool bandPass = kind == Sweep::BandPass;
    StopWatch watch(w, brova);
    PESGraph* graph = w->SystemGraph;

    ShowDiagnosticRunningFace(w, false);
    QString firstDefault = plat::floatToStr(brova->LarmorFreq);
    showSystemTab(w);

    if (bandPass) {
        QString value = firstDefault;
        if (plat::services().inputQuery(QStringLiteral("Larmor Frequency"), QLatin1String(kFreqPrompt), value)) {
            float larmor = forceFrequency(StrictFloat(value));
            brova->SetFrequency(larmor);
            brova->SetLarmorFreq(larmor);
            w->LarmorFrequencyLbl->setText(plat::formatFloat(QStringLiteral("#.#"), larmor));
            brova->CalibrateReceivers(true);
            brova->ShowParameters(0);
            // The instrument may vanish during calibration, which pumps messages. In that case,
            // stop before touching it again.
            if (watch.instrumentGone()) return;
        }
        // The raw typed text becomes the next default, not the clamped value. For example, typing
        // 500 tunes to 800 but offers "500", which the First query's clamp turns back into 800.
        firstDefault = value;
    }

    const QString firstText = ask(QStringLiteral("First frequency"), QLatin1String(kFreqPrompt), firstDefault);
    const float first = forceFrequency(StrictFloat(firstText));
    const QString lastText =
        ask(QStringLiteral("Last frequency"), QStringLiteral("clock frequency (Hz) (") + firstText + QStringLiteral("-3000.0) "),
            firstText);
    float last = static_cast<float>(StrictFloat(lastText));
    // This keeps the range at least 1 Hz wide, also for NaN. Only then is it capped at 3000, so
    // first = 3000 leaves last = 3000 and a zero range.
    if (!(last >= first + 1.0f)) last = first + 1.0f;
    if (last > kSweepFreqMax) last = kSweepFreqMax;
    const QString stepText = ask(QStringLiteral("Step frequency"), QStringLiteral("frequency (Hz) (0.1-100.0) "),
                                 QStringLiteral("10"));
    float step = static_cast<float>(StrictFloat(stepText));
    // The step is capped at a quarter of the range, so there are at least five points. For
    // example, from 1000 to 1100 with step 10, min(10, 25) = 10, and n = int(100/10 + 1) = 11.
    step = std::min(step, (last - first) / 4.0f);
    // A step of nothing (or less) would never reach the last frequency.
    if (!(step >= kSweepMinStepHz)) {
        plat::messageBox(QStringLiteral("Step frequency too small for this range"), QStringLiteral("Frequency range tunings"),
                         plat::Buttons::Ok, plat::Icon::Warning);
        return;
    }

    QString fileName = plat::services().saveFileName(QString(), TMainFrm::ProgramFolder(), kCsvFilter);
    // An empty name means the dialog was cancelled. The sweep ends before the graph is cleared.
    if (fileName.isEmpty()) return;
    if (QFileInfo(fileName).suffix().isEmpty()) fileName += QStringLiteral(".csv");

    InitGraph(graph, QStringLiteral("Freq. tunings"), QStringLiteral("Hz"));
    const int n = static_cast<int>((last - first) / step + 1.0f);
    if (bandPass) {
        AddGraphSubset(graph, 1, n, step, QStringLiteral("Phase/Freq."), QStringLiteral("KAmpl"), clGreen, first);
    } else {
        AddGraphSubset(graph, 1, n, step, QStringLiteral("Noise/Freq."), QStringLiteral("KAmpl"), clRed, first);
    }
    AddGraphSubset(graph, 0, n, step, QStringLiteral("KAmpl/Freq."), QStringLiteral("KAmpl"), clBlue, first);
    twoCurveStyle(graph, bandPass ? QStringLiteral("Degree") : QStringLiteral("nV"));

    csv_ = QByteArray(bandPass ? kBandPassSweepHeader : kKAmplSweepHeader);

    // The starting frequency counts as a change even when it equals the
    // present one.
    brova->SetLarmorFreq(kSweepFreqMax);
    int k = 0;
    // The 0.01 Hz tolerance lets a last frequency reached by accumulated float steps still be
    // measured.
    for (float f = first; f <= last + 0.01f; f += step) {
        const float previous = brova->LarmorFreq;
        // The last step may pass 3000 Hz by a rounding hair.
        brova->SetLarmorFreq(std::min(f, kSweepFreqMax));
        const float tuned = brova->LarmorFreq;
        // In the KAmpl sweep, a frequency that leaves LarmorFreq unchanged gets no row and no
        // point, and k does not advance. The band-pass sweep measures every frequency.
        if (!bandPass && tuned == previous) continue;

        w->LarmorFrequencyLbl->setText(plat::formatFloat(QStringLiteral("#.#"), tuned));
        brova->CalibrateReceivers(!bandPass);
        if (watch.instrumentGone()) return;
        brova->MeasureNoise();
        if (watch.instrumentGone()) return;
        brova->ShowParameters(0);
        EmptyProgressBar();

        QString row;
        if (bandPass) {
            row = plat::qformat("%8.2f,%8.2f,%10.0f,%5.1f,%8.2f\r\n", double(f), double(tuned), double(brova->KAmpl),
                                double(brova->PhSignal), double(brova->Noise));
            setPoint(graph, 1, k, f, static_cast<float>(brova->PhSignal));
        } else {
            row = plat::qformat("%8.2f,%8.2f,%10.0f,%8.2f\r\n", double(f), double(tuned), double(brova->KAmpl),
                                double(brova->Noise));
            setPoint(graph, 1, k, f, brova->Noise);
        }
        setPoint(graph, 0, k, f, brova->KAmpl);
        redraw(graph);
        ++k;

        csv_ += row.toLatin1();
        QString error;
        // The whole CSV, header plus all rows so far, is rewritten after each point. An error
        // therefore leaves a file that holds every completed row.
        if (!plat::writeFileAtomic(fileName, csv_, &error))
            throw plat::Exception(QStringLiteral("Cannot create file %1. %2").arg(fileName, error));

        // The stop check comes after the row is saved, so the point just measured is always kept.
        if (watch.pumpAndCheck()) break;
    }
}

// ---- gain ladder

void TDiagnostics::CheckGain1Click() {
    runMeasuring(window_, *this, true, [&](TMainFrm* w, TBrova* brova, const StopWatch& watch) {
        w->LarmorFrequencyEdt->setText(QStringLiteral("960"));
        brova->State = StateStopped;
        w->LarmorFrequencyLbl->setText(plat::formatFloat(QStringLiteral("#.#"), 2954.0));
        brova->SetLarmorFreq(2954.0f);
        brova->CalibrateReceivers(true);
        brova->ShowParameters(0);

        // Every measurement gets its point (57 of them).
        const int steps = static_cast<int>(GainLadderSteps().size());
        PESGraph* graph = w->SystemGraph;
        InitGraph(graph, QStringLiteral("Filter"), QStringLiteral(" "));
        AddGraphSubset(graph, 0, steps, 1.0f, QStringLiteral("Calibr/Freq"), QStringLiteral(" "), clBlue, 0.0f);
        if (graph) {
            graph->SetSubsets(1);
            graph->SetRYAxisComparisonSubsets(1);
            graph->SetPlottingMethod(sgPointsPlusSpline);
            graph->SetPlottingMethodII(sgPointsPlusSpline2);
            graph->SetRYAxisLabel(QStringLiteral("Px"));
        }

        brova->SetLarmorFreq(960.0f);
        brova->ShowParameters(0);
        brova->CalibrateReceivers(false);
        brova->ShowParameters(0);
        brova->SetLarmorFreq(960.0f);
        brova->SetGain(1);
        float f = 960.0f;
        brova->SetFrequency(f);

        int k = 0;
        for (int gain : GainLadderSteps()) {
            // The check comes before each gain is set, so a replaced instrument is never driven.
            if (watch.instrumentGone()) return;
            brova->SetGain(gain);
            brova->SetCalibrationVoltage(true);
            brova->SetRxHtRelay(true);
            brova->MeasureNoiseRaw();
            setPoint(graph, 0, k, static_cast<float>(k), brova->Noise);
            redraw(graph);
            ++k;
            if (watch.pumpAndCheck()) break;
        }
        // After a Stop, the calibration voltage is switched off and the gain reset. If the
        // instrument is gone, both are skipped.
        if (watch.instrumentGone()) return;
        brova->SetCalibrationVoltage(false);
        brova->SetGain(0);
    });
}

// ---- noise monitor

void TDiagnostics::Noisecheck1Click() {
    runMeasuring(window_, *this, false, [&](TMainFrm* w, TBrova* brova, const StopWatch& watch) {
        QString value = QStringLiteral("32");
        if (!plat::services().inputQuery(QStringLiteral("Check noise"), QStringLiteral("Enter number of measurement"), value))
            return;
        // A count of 0 clears the graph and measures nothing. A query cancelled above returns, and
        // EndGuard still restores the idle face.
        const int n = countOf(value, kDefaultCount);

        brova->State = StateStopped;
        brova->Calibrate(false);
        if (watch.instrumentGone()) return;
        PESGraph* graph = w->SystemGraph;
        InitGraph(graph, QStringLiteral("Noise"), QStringLiteral(" "));
        AddGraphSubset(graph, 0, n, 1.0f, QStringLiteral("Noise"), QStringLiteral("nV"), clBlue, 1.0f);
        if (graph) graph->SetPlottingMethod(sgPointsPlusSpline);

        for (int k = 0; k < n; ++k) {
            brova->MeasureNoise();
            if (watch.instrumentGone()) return;
            setPoint(graph, 0, k, static_cast<float>(k + 1), brova->Noise);
            redraw(graph);
            if (watch.pumpAndCheck()) break;
        }
    });
}

// ---- filter rejection

void TDiagnostics::Checkfilter1Click() {
    runMeasuring(window_, *this, false, [&](TMainFrm* w, TBrova* brova, const StopWatch& watch) {
        QString value = QStringLiteral("32");
        if (!plat::services().inputQuery(QStringLiteral("Check filter"),
                                         QStringLiteral("Enter number of measurement for each side of filter"), value))
            return;
        const int n = countOf(value, kDefaultCount);

        brova->State = StateStopped;
        brova->Calibrate(false);
        if (watch.instrumentGone()) return;
        // The configuration's frequency as the calibration left it.
        const float larmor = brova->LarmorFreq;
        PESGraph* graph = w->SystemGraph;
        // There are n points on each side of the Larmor frequency at 1 Hz spacing. For example, n
        // = 32 at 2000 Hz covers 1968 to 2032, which is 65 points.
        const int points = 2 * n + 1;
        const float from = larmor - static_cast<float>(n);
        InitGraph(graph, QStringLiteral("Filter"), QStringLiteral(" "));
        AddGraphSubset(graph, 0, points, 1.0f, QStringLiteral("Calibr/Freq"), QStringLiteral(" "), clBlue, from);
        AddGraphSubset(graph, 1, points, 1.0f, QStringLiteral("Noise/Freq."), QStringLiteral(" "), clRed, from);
        twoCurveStyle(graph, QStringLiteral("nV"));

        brova->SetGain(1);
        for (int i = 0; i < points; ++i) {
            float f = from + static_cast<float>(i);
            brova->SetFrequency(f);
            brova->SetPreampGain(1);
            // Each frequency is measured twice: first with the calibration voltage and preamp gain
            // on (plotted ten times larger), then plain noise for the second curve.
            brova->SetCalibrationVoltage(true);
            brova->MeasureNoiseRaw();
            brova->SetCalibrationVoltage(false);
            brova->SetPreampGain(0);
            if (watch.instrumentGone()) return;
            setPoint(graph, 0, i, f, brova->Noise * 10.0f);
            brova->MeasureNoise();
            if (watch.instrumentGone()) return;
            setPoint(graph, 1, i, f, brova->Noise);
            redraw(graph);
            if (watch.pumpAndCheck()) break;
        }
    });
}

// ---- spectrum of a moment

void TDiagnostics::FFTMagnitude1Click(int tag) {
    // This handler does not use runMeasuring. It shows no running face, and it has no EndGuard, so
    // the controls stay as they were.
    TMainFrm* w = window_;
    if (!w || !w->Mailbox) return;
    MailboxClaim claim(*w->Mailbox, request::Service);
    if (!claim) return;
    TBrova* brova = w->Instrument;
    if (!brova || brova->LastMoment < 0) return;
    InstrumentCall call(this);

    // The default offered is one-based, hence PulseNumber + 1. Text that is not an integer falls
    // back to moment 8, and anything outside 1 .. SignalCount() ends the handler.
    QString value = QString::number(brova->PulseNumber + 1);
    if (!plat::services().inputQuery(QStringLiteral("FFT Signal"), QStringLiteral("Enter moments <Q> :"), value)) return;
    const int q = plat::strToIntDef(value, kDefaultFftMoment);
    if (q < 1 || q > brova->SignalCount()) return;
    TSignal* record = brova->SignalAt(q - 1);
    if (!record) return;

    // A record whose BlockSignal1 weight is zero is used as it stands, without normalizing or
    // fitting.
    if (record->Weight[BlockSignal1] != 0.0f) {
        record->NormalizeStack();
        record->Fit();
    }

    const int c = BoundedCount(record->Blocks[BlockSignal1].count);
    // n is always odd, with h points on each side of the centre. For example, a count of 10 or 11
    // gives n = 11 and h = 5.
    const int n = 2 * (c / 2) + 1;
    const int h = (n - 1) / 2;
    const float dt = record->SampleInterval;
    // Without a sample interval there is no frequency axis.
    if (!(dt > 0.0f) || !std::isfinite(dt)) return;
    const bool phase = tag == 1;

    PESGraph* graph = w->SystemGraph;
    const QString yLabel = phase ? QStringLiteral("Degree") : QStringLiteral("nV");
    // The axis starts h points below 4000 / dt and runs in steps of 1.
    const float from = 4000.0f / dt - static_cast<float>(h);
    InitGraph(graph, QStringLiteral("FFT"), QStringLiteral("Hz"));
    AddGraphSubset(graph, 0, n, 1.0f, QStringLiteral("FFT signal"), yLabel, clBlue, from);
    AddGraphSubset(graph, 1, n, 1.0f, QStringLiteral("FFT noise"), yLabel, clBlack, from);

    // The series are sized to the record (N points each).
    std::vector<float> signalAmp, signalPhase, noiseAmp, noisePhase;
    signalAmp.reserve(size_t(n));
    signalPhase.reserve(size_t(n));
    noiseAmp.reserve(size_t(n));
    noisePhase.reserve(size_t(n));
    const float lo = -static_cast<float>(h), hi = static_cast<float>(h);
    plat::BusyCursor busy;
    ScanSpectrumFft(lo, hi, 1.0f, dt * 0.001f, record->Blocks[BlockSignal1], &signalAmp, &signalPhase);
    ScanSpectrumFft(lo, hi, 1.0f, dt * 0.001f, record->Blocks[BlockNoise], &noiseAmp, &noisePhase);
    // Each series is padded with zeros, or trimmed, to exactly n, so the plotting loop's indexing
    // stays in range.
    for (auto* v : {&signalAmp, &signalPhase, &noiseAmp, &noisePhase}) v->resize(size_t(n), 0.0f);

    // 0.3183098861837907 is 1/π, so this is 180/π, about 57.30 degrees per radian.
    constexpr double kDegreesPerRadian = 180.0 * 0.3183098861837907;
    for (int i = 0; i < n; ++i) {
        const size_t s = size_t(i);
        // Tag 1 plots phase in degrees. Any other tag plots amplitude.
        const float sv = phase ? static_cast<float>(signalPhase[s] * kDegreesPerRadian) : signalAmp[s];
        const float nv = phase ? static_cast<float>(noisePhase[s] * kDegreesPerRadian) : noiseAmp[s];
        if (graph) {
            graph->SetYData(0, i, sv);
            graph->SetYData(1, i, nv);
        }
    }
    redraw(graph);
    showSystemTab(w);
}
