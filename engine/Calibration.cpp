// TBrova's connection and calibration members: the power-on handshake, the
// receiver calibration with its operator dialogs, and the generator check.
#include "engine/Calibration.h"

#include <QString>
#include <algorithm>
#include <exception>

#include "engine/Brova.h"
#include "engine/EngineHost.h"
#include "engine/Handshake.h"
#include "engine/Mailbox.h"
#include "engine/Sequence.h"
#include "engine/WindowServices.h"
#include "platform/Format.h"
#include "platform/Services.h"

const char* const CalibrationBanner = "Calibration in progress\r\nplease wait...";
const char* const AntennaDisconnectedText =
    "Loop antenna is disconnected\r\nPlease verify all connections\r\nthen click <OK Button>";
const char* const BadValueCaption = "Bad Value";

bool TBrova::Handshake(TPortVirt* port) {
    if (!port) return false;
    return RunHandshake(*port, ModelCode, StopRequested);
}

bool TBrova::Calibrate(bool forceFull) {
    // An error of the measurement ends it as every engine error ends a
    // sounding: shown (a lost link is told by the window alone) and the
    // window powered off, so that no command is left looking as if it still
    // ran. A wait that honoured the operator's Stop ends with an exception
    // too: the calibration is then refused, not failed.
    try {
        return CalibrateOnce(forceFull);
    } catch (const std::exception& e) {
        LabelFrm->Show(0, QString(), BannerInfoColour);
        if (StopRequested()) return false;
        if (!windowServices().LinkLost()) plat::services().showException(QString::fromStdString(e.what()));
        windowServices().PowerOffReset();
        return false;
    }
}

bool TBrova::CalibrateOnce(bool forceFull) {
    float previousLarmor = LarmorFreq;
    ReadUserConfig();
    if (forceFull || FirstRun) {
        previousLarmor = 0.0f;
        FirstRun = false;
        State = StateStopped;
    }
    float threshold = GainThreshold;
    auto hideBanner = [this] { LabelFrm->Show(0, QString(), BannerInfoColour); };

    if (State == StateStopped) {
        for (;;) {
            LabelFrm->Show(1, QString::fromLatin1(CalibrationBanner), BannerInfoColour);
            TParameter::Clear();
            ShowParameters(0.0);
            if (StopRequested()) {
                hideBanner();
                return false;
            }
            CalibrateReceivers(FullCalibrationNeeded(previousLarmor, LarmorFreq));
            if (KAmpl < threshold) CalibrateReceivers(true);
            if (StopRequested()) {
                hideBanner();
                return false;
            }
            if (KAmpl < AntennaGainMin) {
                const int answer = plat::messageBox(QString::fromLatin1(AntennaDisconnectedText),
                                                    QString::fromLatin1(ProblemCaption), plat::Buttons::OkCancel,
                                                    plat::Icon::Error);
                if (answer != plat::mrOk) {
                    hideBanner();
                    return false;
                }
                continue;
            }
            if (KAmpl < threshold) {
                // The box always names the full threshold, also once lowered.
                const QString text = QStringLiteral("Rx gain factor = ") + plat::formatFloat(QStringLiteral("#"), KAmpl) +
                                     QStringLiteral(" < Min value = ") + QStringLiteral("2000");
                const int answer = plat::messageBox(text, QString::fromLatin1(BadValueCaption),
                                                    plat::Buttons::AbortRetryIgnore, plat::Icon::Error);
                if (answer == plat::mrAbort) {
                    hideBanner();
                    return false;
                }
                if (answer == plat::mrIgnore) threshold = AntennaGainMin;
            }
            if (KAmpl >= threshold) break;
        }
        hideBanner();
        if (StopRequested()) return false;
        AutoSetup();
        AutomaticValuesMeasured();
    } else if (State == StatePaused) {
        if (StopRequested()) return false;
        AutoSetup();
        AutomaticValuesMeasured();
        // The loop resumes after this: the instrument runs again.
        State = StateRunning;
    }
    CurrentSignal->Config() = Config();
    return true;
}

void TBrova::CheckGenerator() {
    engineHost().SetTabVisible(EngineTab::Signal, false);
    State = StateStopped;
    if (!Calibrate(false)) return;
    if (StopRequested()) return;
    SetupMomentGraph();
    SetupSignalGraphs();

    const int savedStackMax = StackMax;
    const int savedAutoStackMax = AutoStackMax;
    const int savedFlagStackMax = FlagStackMax;
    auto checkSettings = [this] {
        PulseNumber = -1;
        LastMoment = -1;
        StackCorrect = 0;
        StackError = 0;
        SetStackMax(GeneratorCheckStacks);
        SetAutoStackMax(GeneratorCheckStacks);
        FlagStackMax = 0;
    };
    try {
        engineHost().ShowTab(EngineTab::System);
        State = StateRunning;
        PulseNumber = -1;
        LastMoment = -1;
        RefreshStatus();
        checkSettings();
        ShowUserConfig();
        AppendSignals(PulseMoment);
        ShowParameters(0.0);
        CurrentSignal->Clear();
        if (CheckLoopTuning()) {
            checkSettings();
            // The loop check's stack is no moment's result.
            CurrentSignal->Clear();
            CurrentSignal->TakeConfig(Config(), Parameters());
            ProcessRecordOnce(*CurrentSignal);
            engineHost().SetTabVisible(EngineTab::Signal, true);
            PulseNumber = std::max(PulseMoment - GeneratorCheckMoments, 0);
            RestartMoment = GeneratorCheckMoments;
            // Nothing is saved: a check never touches the sounding folder.
            SoundingLoop(0, 0, false, 0);
        }
    } catch (const std::exception& e) {
        if (!windowServices().LinkLost()) plat::services().showException(QString::fromStdString(e.what()));
        windowServices().PowerOffReset();
    }
    SetStackMax(savedStackMax);
    SetAutoStackMax(savedAutoStackMax);
    FlagStackMax = savedFlagStackMax != 0 ? 1 : 0;
    ShowUserConfig();
}
