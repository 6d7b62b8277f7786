// TBrova's sounding sequence: start and restart, the moment and stack loop,
// the replay of stored raw-data files, stop, and the voltage of a moment.
#include "engine/Sequence.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "engine/Brova.h"
#include "engine/EngineHost.h"
#include "engine/Mailbox.h"
#include "engine/WindowServices.h"
#include "platform/Services.h"

// ------------------------------------------------------------ helpers

namespace {

int RequestCode() { return windowServices().Mailbox().Request; }

// A failure of a lost link is told by the window's lost-link notice alone.
void ShowError(const std::exception& e) {
    if (windowServices().LinkLost()) return;
    plat::services().showException(QString::fromStdString(e.what()));
}

// A wait that honours the operator's Stop (the converter's charge, a link
// wait ended by the cancel hook) ends with an exception. With the Stop
// pending that is no failure: the run ends as a Stop between stacks does,
// with no error box, and the main window then discharges the converter.
bool EndedByStop() { return StopRequested(); }

// Sounding loops running now, innermost last. The main window's resume runs
// the loop again; when that happens from inside a running loop (a pause
// request immediately followed by a resume), the inner call only marks the
// running loop, which then goes on instead of nesting a second one.
struct RunningLoop {
    const TBrova* brova;
    bool resumedInside;
};
std::vector<RunningLoop> g_runningLoops;

RunningLoop* RunningLoopOf(const TBrova* brova) {
    for (RunningLoop& l : g_runningLoops)
        if (l.brova == brova) return &l;
    return nullptr;
}

class RunningLoopMark {
public:
    explicit RunningLoopMark(const TBrova* brova) : brova_(brova) { g_runningLoops.push_back({brova, false}); }
    ~RunningLoopMark() {
        for (auto it = g_runningLoops.begin(); it != g_runningLoops.end(); ++it) {
            if (it->brova == brova_) {
                g_runningLoops.erase(it);
                break;
            }
        }
    }
    RunningLoopMark(const RunningLoopMark&) = delete;
    RunningLoopMark& operator=(const RunningLoopMark&) = delete;
    bool TakeResumed() {
        RunningLoop* l = RunningLoopOf(brova_);
        const bool r = l && l->resumedInside;
        if (l) l->resumedInside = false;
        return r;
    }

private:
    const TBrova* brova_;
};

// The sounding folder the engine writes into. A folder that did not fit the
// settings' folder field is held there cut, and the cut path is another
// folder (often the data folder itself): nothing is written through it.
QString SoundingFolder(const TBrova& b) {
    if (b.DirectoryNameCut)
        throw plat::Exception(QStringLiteral("Sounding folder path too long (at most %1 bytes)")
                                  .arg(TConfig::DirectoryNameSize - 1));
    return b.DirectoryNameText();
}

// The last moment whose record holds stacks. The measured parameters'
// count of stored moments is cleared by a calibration while the records stay,
// and a replay saves the sounding up to the moment it counts: the records
// decide, so that a replay never saves the sounding shorter than it is.
int LastMomentHeld(const TBrova& b) {
    int last = b.LastMoment;
    for (int i = 0; i < b.SignalCount(); ++i)
        if (b.SignalAt(i)->StackCorrect > 0) last = std::max(last, i);
    return last;
}

// The raw-data file of a stack just acquired: ".Pro" from the multi-receiver
// model, ".raw" from the others when asked on the command line.
void WriteStackFile(TBrova& b, int moment, int stack) {
    const bool multiReceiver = b.ModelCode == ModelMultiReceiver;
    if (!multiReceiver && !RawFilesRequested()) return;
    const QString directory = SoundingFolder(b);
    b.CurrentSignal->StackCorrect = stack;
    const QString folder = RawDataFolder(directory);
    if (!QFileInfo::exists(folder)) QDir().mkpath(folder);
    if (multiReceiver)
        b.WriteRawDataFile(RawDataFileName(directory, moment, stack, QString::fromLatin1(ProFileExtension)));
    else
        b.CurrentSignal->SaveRaw(RawDataFileName(directory, moment, stack, QString::fromLatin1(RawFileExtension)));
}

// The part a new sounding and a restart share once calibrated: records for
// every moment (a new sounding starts from empty ones, a restart keeps those
// it holds), counters cleared, status read and the loop tuning checked; then
// the added records take the configuration and CurrentSignal starts empty.
// The signal graphs and the result labels stay empty until the first stack
// is processed: a record of zeros is no result. False when the loop tuning
// failed.
bool PrepareRun(TBrova& b, bool fresh) {
    engineHost().ShowTab(EngineTab::System);
    if (fresh) b.ClearSignals();
    const int held = b.SignalCount();
    b.AppendSignals(b.PulseMoment);
    b.PulseNumber = -1;
    b.LastMoment = -1;
    b.RefreshStatus();
    b.StackCorrect = 0;
    b.StackError = 0;
    b.ShowParameters(0.0);
    b.CurrentSignal->Clear();
    if (!b.CheckLoopTuning()) return false;

    const int before = b.PulseNumber;
    for (int i = held; i < b.SignalCount() && i < b.PulseMoment; ++i) {
        b.PulseNumber = i;
        b.Signals[static_cast<size_t>(i)]->TakeConfig(b.Config(), b.Parameters());
    }
    b.PulseNumber = before;
    // The loop check's stack, taken at the test voltage, is no moment's
    // result: the first moment shows nothing until its own first stack.
    b.CurrentSignal->Clear();
    b.CurrentSignal->TakeConfig(b.Config(), b.Parameters());
    // The loop check may have drawn its stack: the graphs start afresh.
    b.SetupSignalGraphs();
    engineHost().SetTabVisible(EngineTab::Signal, true);
    return true;
}

} // namespace

// ------------------------------------------------------------ sounding

bool TBrova::StartSounding() {
    engineHost().SetTabVisible(EngineTab::Signal, false);
    KAmpl = 0.0f;
    State = StateStopped;
    if (!Calibrate(ModelCode == ModelMultiReceiver)) return true;
    if (StopRequested()) return true;
    SetupMomentGraph();
    SetupSignalGraphs();
    State = StateRunning;
    try {
        if (!PrepareRun(*this, true)) return true;
        PulseNumber = 0;
        RestartMoment = 0;
        engineHost().ShowTab(EngineTab::Signal);
        return SoundingLoop(StackCorrect, StackError, true, 0);
    } catch (const std::exception& e) {
        if (EndedByStop()) return true;
        ShowError(e);
        windowServices().PowerOffReset();
        return false;
    }
}

bool TBrova::RestartSounding(int mode) {
    engineHost().SetTabVisible(EngineTab::Signal, false);
    KAmpl = 0.0f;
    State = StateStopped;
    const int restartFrom = PulseNumber;
    const int lastStored = std::max(LastMoment, 0);
    SetupSignalGraphs();
    if (!Calibrate(false)) return true;
    if (StopRequested()) return true;
    State = StateRunning;
    try {
        // The stored records keep their data; only missing ones are added.
        const bool tuned = PrepareRun(*this, false);
        PulseNumber = restartFrom;
        LastMoment = lastStored;
        if (!tuned) return true;
        engineHost().ShowTab(EngineTab::Signal);
        return SoundingLoop(StackCorrect, StackError, true, mode);
    } catch (const std::exception& e) {
        if (EndedByStop()) return true;
        ShowError(e);
        windowServices().PowerOffReset();
        return false;
    }
}

bool TBrova::SoundingLoop(int stacksGood, int stacksBad, bool save, int mode) {
    if (RunningLoop* running = RunningLoopOf(this)) {
        // A resume from inside the running loop: that loop goes on.
        running->resumedInside = true;
        return false;
    }
    RunningLoopMark mark(this);
    try {
        // Refused before the first stack rather than after it.
        if (save) SoundingFolder(*this);
        SetupRangeScale(false);
        // One save buffer for the whole run (a record is several MB).
        auto saveBuffer = std::make_unique<TSignal>();
        uint32_t t0 = plat::tick();

        AppendSignals(PulseMoment);
        PulseNumber = std::clamp(PulseNumber, 0, std::max(SignalCount() - 1, 0));
        if (PulseNumber != RestartMoment || ConfigChanged == 1) stacksGood = stacksBad = 0;
        RestartMoment = PulseNumber;

        while (RestartMoment < PulseMoment && RestartMoment < SignalCount()) {
            const int m = RestartMoment;
            PulseNumber = m;
            if (StopRequested()) return true;
            StackCorrect = stacksGood;
            StackError = stacksBad;
            ShowParameters(-1.0);
            TSignal& record = *Signals[static_cast<size_t>(m)];
            if (StackCorrect == 0) record.Clear();

            const int volts = PrepareMoment(0);
            uint32_t now = plat::tick();
            const double momentDays = static_cast<double>(now - t0) * 0.001 / 86400.0;
            t0 = now;
            // A preparation that Stop broke off (its charge or test pulse)
            // ends the run as a Stop does.
            if (volts == 0) return EndedByStop();
            record.TakeConfig(Config(), Parameters());
            CurrentSignal->TakeConfig(Config(), Parameters());
            if (StopRequested()) return true;

            while (StackCorrect < GetStackMax()) {
                const bool ok = Acquire(volts, StackCorrect < GetStackMax() - 1);
                if (ok) {
                    const int k = ++StackCorrect;
                    // Raw files belong to the sounding being saved; a check
                    // run never overwrites a real sounding's stacks.
                    if (save) WriteStackFile(*this, m, k);
                    ProcessStack(*CurrentSignal, record);
                    PlotMoment(m, *CurrentSignal);
                } else {
                    engineHost().SetTabEnabled(EngineTab::Signal, true);
                    ++StackError;
                    // A driver that fails at once must not keep Stop from
                    // being delivered.
                    plat::processMessages();
                }
                record.Parameters() = Parameters();

                now = plat::tick();
                const double remaining =
                    RemainingDays(GetStackMax(), PulseMoment, m, StackCorrect, now - t0, momentDays);
                t0 = now;
                ShowParameters(remaining);
                if (LastMoment < m) LastMoment = m;

                saveBuffer->Assign(record);
                if (save && StackCorrect != 0) {
                    const QString directory = SoundingFolder(*this);
                    SaveSounding(directory);
                    WriteResultFiles(directory, false);
                    SaveReceiverConfigFile(directory);
                }
                // Saving normalises the records it writes; the moment keeps
                // its raw sums for the stacks still to come.
                record.Assign(*saveBuffer);

                const int code = RequestCode();
                if (code == request::Stop) return true;
                if (code == request::Pause) {
                    TButtonMessage& box = windowServices().Mailbox();
                    const int active = box.ActiveCommand;
                    windowServices().PauseOrResume();
                    if (!mark.TakeResumed() || State == StatePaused) return false;
                    // Resumed at once from inside: this loop goes on with the
                    // same moment and holds the mailbox again, which the
                    // resume released on its way out.
                    box.Idle = false;
                    box.ActiveCommand = active;
                }
            }
            if (mode == 1) return true;
            ++RestartMoment;
            stacksGood = stacksBad = 0;
        }
        return true;
    } catch (const std::exception& e) {
        if (EndedByStop()) return true;
        ShowError(e);
        windowServices().PowerOffReset();
        return false;
    }
}

// ------------------------------------------------------------ replay

bool TBrova::ReplaySounding(int mode) {
    if (mode == 0) return false;
    // The main window hands the sounding folder over in the settings
    // (DirectoryName, cut to the field's 255 characters).
    engineHost().SetTabVisible(EngineTab::Signal, false);
    const int restartFrom = std::max(PulseNumber, 0);
    const int lastStored = LastMomentHeld(*this);
    SetupSignalGraphs();
    if (StopRequested()) return true;
    State = StateRunning;
    try {
        AppendSignals(PulseMoment);
        RefreshStatus();
        StackCorrect = 0;
        StackError = 0;
        ShowParameters(0.0);
        CurrentSignal->Clear();
        PulseNumber = restartFrom;
        CurrentSignal->TakeConfig(Config(), Parameters());
        SetupSignalGraphs();
        engineHost().SetTabVisible(EngineTab::Signal, true);
        PulseNumber = restartFrom;
        LastMoment = lastStored;
        engineHost().ShowTab(EngineTab::Signal);
        // The loop leaves LastMoment at the last moment stored or replayed.
        const bool over = ReplayLoop(0, 0, true, mode);
        PulseNumber = restartFrom;
        return over;
    } catch (const std::exception& e) {
        ShowError(e);
        windowServices().PowerOffReset();
        return false;
    }
}

bool TBrova::ReplayLoop(int, int, bool saveReceiverFile, int mode) {
    try {
        auto saveBuffer = std::make_unique<TSignal>();
        // What a moment held before its replay: a moment none of whose raw
        // files could be read keeps it.
        auto stored = std::make_unique<TSignal>();
        SoundingFolder(*this);
        // Only moments actually replayed raise the last stored moment, so a
        // partial sounding is not saved as a complete one.
        int lastStored = std::max(LastMoment, -1);
        AppendSignals(PulseMoment);
        RestartMoment = std::clamp(PulseNumber, 0, std::max(SignalCount() - 1, 0));
        while (RestartMoment < PulseMoment && RestartMoment < SignalCount()) {
            const int m = RestartMoment;
            PulseNumber = m;
            StackCorrect = 0;
            StackError = 0;
            ShowParameters(-1.0);
            TSignal& record = *Signals[static_cast<size_t>(m)];
            stored->Assign(record);
            record.Clear();

            const int volts = MomentForIndex();
            if (volts == 0) {
                record.Assign(*stored);
                LastMoment = lastStored;
                return false;
            }
            record.TakeConfig(Config(), Parameters());
            CurrentSignal->TakeConfig(Config(), Parameters());
            const int lastBefore = lastStored;
            const QString directory = SoundingFolder(*this);

            int good = 0, missing = 0;
            while (good + missing < GetStackMax()) {
                const QString path =
                    RawDataFileName(directory, m, good + missing + 1, QString::fromLatin1(ProFileExtension));
                if (!QFileInfo::exists(path)) {
                    ++missing;
                    continue;
                }
                if (OpenRawDataFile(path)) {
                    ++good;
                    if (ModelCode != ModelMultiReceiver) {
                        saveReceiverFile = false;
                        break;
                    }
                    // The stack is processed with the measured parameters
                    // stored with it (input range, scales, sample interval),
                    // as it was when acquired, not with what the instrument
                    // holds now from a later calibration or the replay
                    // before.
                    CurrentSignal->Parameters() = Parameters();
                    CurrentSignal->StackCorrect = good;
                    CurrentSignal->StackError = missing;
                    lastStored = std::max(lastBefore, m);
                    LastMoment = lastStored;
                    ProcessStack(*CurrentSignal, record);
                    PlotMoment(m, *CurrentSignal);
                    plat::processMessages();
                } else {
                    engineHost().SetTabEnabled(EngineTab::Signal, true);
                    ++missing;
                }
                StackCorrect = good;
                StackError = missing;
                ShowParameters(0.0);
                record.Parameters() = Parameters();
                record.Config() = Config();
                LastMoment = lastStored;

                saveBuffer->Assign(record);
                if (saveReceiverFile) SaveReceiverConfigFile(directory);
                plat::processMessages();
                record.Assign(*saveBuffer);
            }
            if (good == 0) record.Assign(*stored);
            LastMoment = lastStored;
            if (mode == 1) break;
            ++RestartMoment;
        }
        LastMoment = lastStored;
        return true;
    } catch (const std::exception& e) {
        ShowError(e);
        return false;
    }
}

// ------------------------------------------------------------ stop, voltage

void TBrova::Stop() {
    State = StateStopped;
    try {
        DischargeDcDc();
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

int TBrova::MomentForIndex() {
    const float maxVolts = static_cast<float>(std::min<int32_t>(UGenMax, FlagPowerAuto));
    return MomentVoltage(PulseNumber, PulseMoment, UdcMin, maxVolts);
}
