// The diagnostic sweeps of the main window: measurement series that check the
// receiver chain of a connected instrument rather than sound the ground.
//
//   Freqcheck1Click / frequencyrangetunings1Click  gain factor (KAmpl) and noise
//                                                  over a frequency range, CSV file
//   Bandpass1Click                                 the same with the signal phase
//   CheckGain1Click                                gain ladder of the multi-receiver model
//   Noisecheck1Click                               noise monitor
//   Checkfilter1Click                              filter rejection around the Larmor frequency
//   FFTMagnitude1Click                             spectrum of a stored pulse moment
//
// Each claims the request mailbox with code 64 (a busy mailbox ends it at
// once and leaves the 64 posted), lets window messages run between its
// points so that Stop (code 4) ends it after the current point, draws into
// the System tab's graph and releases the mailbox on every exit.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

class PESGraph;
class TBrova;
class TButtonMessage;
class TMainFrm;

// Largest count a count query accepts (measurements, filter sides); larger
// answers are limited to it so that the graph and the loop stay bounded.
inline constexpr int kDiagnosticMaxCount = 10000;
// The smallest frequency step a sweep accepts, Hz: a smaller step (or none)
// would never get through the range.
inline constexpr float kSweepMinStepHz = 0.01f;

// CSV header lines of the two frequency sweeps.
inline constexpr const char* kKAmplSweepHeader = "Freq.,Tuned Freq.,KAmpl,Noise\r\n";
inline constexpr const char* kBandPassSweepHeader = "Freq.,Tuned Freq.,KAmpl,Phase,Noise\r\n";

// The window's face while a diagnostic runs: RunBtn down with tag 1, StopBtn
// up and enabled, the "Stop" entry enabled, the review controls disabled;
// withPause also puts PauseBtn up and enables it.
void ShowDiagnosticRunningFace(TMainFrm* window, bool withPause);

// A number typed into a frequency query, read strictly: text that is not a
// number throws plat::Exception "'<text>' is not a valid floating point value".
double StrictFloat(const QString& text);

// The gains the gain ladder sets, in order (57 steps from 1 to 127: the
// gain grows by the eighth root of two, kept in single precision).
std::vector<int> GainLadderSteps();

class TDiagnostics {
public:
    // The main window whose public members the sweeps use (not owned).
    explicit TDiagnostics(TMainFrm* window);

    // Returns the window to its idle face after a diagnostic, without
    // reloading the sounding folder (the window's EndAcquisition(false)).
    // When unset, a built-in idle face is used: buttons released with tags 0,
    // Stop and Pause disabled, review controls enabled, the instrument's
    // Stop.
    std::function<void()> EndAcquisitionHook;
    // Called around every diagnostic's and service item's work on the
    // instrument (the window's beginInstrumentCall / endInstrumentCall), so
    // that nothing deletes the instrument or the link below a running one
    // (InstrumentCall counts through them).
    std::function<void()> BeginInstrumentCall;
    std::function<void()> EndInstrumentCall;

    // ---- handlers (menu items)
    void Freqcheck1Click();
    void frequencyrangetunings1Click();
    void Bandpass1Click();
    void CheckGain1Click();
    void Noisecheck1Click();
    void Checkfilter1Click();
    // tag 0 magnitude, 1 phase (the sender's Tag).
    void FFTMagnitude1Click(int tag);

    // The end of every diagnostic: EndAcquisitionHook or the built-in face.
    void EndAcquisition();

    // The text of the last CSV file written (tests and the operator's copy).
    const QByteArray& LastCsv() const { return csv_; }

private:
    enum class Sweep { KAmpl, BandPass };
    // The frequency sweeps after the claim (and the confirmation).
    void runFrequencySweep(Sweep kind);
    void frequencySweepBody(Sweep kind);
    void builtInIdleFace();

    TMainFrm* window_;
    QByteArray csv_;
};
