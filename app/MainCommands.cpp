// The commands given to a powered instrument: run (with the sounding folder,
// the restart choice and the scheduled start), stop, pause and resume,
// replay, moment browsing, calibration, new noise measurement, status and
// the bus addresses. Every command posts its code to the request mailbox
// first; a command that finds the mailbox busy leaves its code for the
// running loop.
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <qcustomplot.h>

#include "app/Datetime.h"
#include "app/InstrumentCall.h"
#include "app/Main.h"
#include "app/MainProtonHost.h"
#include "app/Maintools.h"
#include "app/Restart.h"
#include "app/Widgets.h"
#include "engine/Brova.h"
#include "engine/Brovatools.h"
#include "engine/Calibration.h"
#include "engine/Mailbox.h"
#include "engine/ResultFiles.h"
#include "platform/FileIo.h"
#include "platform/Services.h"
#include "port/Portvirt.h"

namespace {

// The hint of the groups locked while an acquisition runs.
const char* const kNotAvailableDuringAcquisition = "Not available during acquisition";
const char* const kShutDownBanner = "Data acquisition shut down\r\nPlease wait...";
constexpr int kResultMoments = 40;

void hideBanner() { TMainLabelFrm().Show(0, QString(), BannerInfoColour); }

// An exception while the operator's Stop is posted is how a wait honoured
// that Stop (the link's waits end on it): no failure to report. A lost link
// is reported by the window's own notice alone.
void showError(const std::exception& e) {
    if (StopRequested()) return;
    if (MainFrm && MainFrm->LinkKnownLost()) return;
    plat::services().showException(QString::fromUtf8(e.what()));
}

// The end of an acquisition runs with its Stop still posted; its own
// failures (reading the sounding back) are reported all the same.
void showEndError(const std::exception& e) { plat::services().showException(QString::fromUtf8(e.what())); }

QString soundingFile(const QString& folder) { return plat::joinPath(folder, BinConfigFileName); }

// The result files and the sounding file of a folder; missing ones are
// skipped.
void deleteStoredSounding(const QString& folder) {
    const QString base = plat::joinPath(folder, DataDirName);
    QFile::remove(base + QLatin1String(InpSuffix));
    QFile::remove(base + QLatin1String(In2Suffix));
    for (int i = 0; i < kResultMoments; ++i) QFile::remove(base + MomentFileSuffix(i));
    QFile::remove(soundingFile(folder));
}

} // namespace

// ---------------------------------------------------------------- window states

void TMainFrm::showAcquisitionState() {
    EnableChildControls(SystemParametersGb, true);
    NewNoiseMeasureBtn->setEnabled(false);
    Checking1->menuAction()->setVisible(false);

    setTag(RunBtn, 1);
    RunBtn->setChecked(true);
    StopBtn->setChecked(false);
    PauseBtn->setChecked(false);
    for (QWidget* w : {static_cast<QWidget*>(StopBtn), static_cast<QWidget*>(PauseBtn)}) w->setEnabled(true);
    Stop1->setEnabled(true);
    Pause1->setEnabled(true);
    setTag(PauseBtn, 0);
    EnableReviewControls(false);

    setSettingsGroupsEnabled(false);
    for (QGroupBox* g : {SetUpConfigGb, RunSetUpConfigGb, SetupTimeConfigGB})
        g->setToolTip(QString::fromLatin1(kNotAvailableDuringAcquisition));

    ApplyConfigurationBtn->setEnabled(false);
    LoadConfigurationBtn->setEnabled(false);

    SaveConfigurationClick();

    for (QWidget* w : DataStorageGb->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != DirectoryNameLbl) w->setEnabled(false);
    DataStorageGb->setToolTip(QString::fromLatin1(kNotAvailableDuringAcquisition));
}

// The controls a finished command gives back. They belong to the powered
// state: after a power-off inside the command they stay as the power-off
// left them.
void TMainFrm::idleCommandControlsBack() {
    if (!Powered) return;
    NewNoiseMeasureBtn->setEnabled(true);
    Checking1->menuAction()->setVisible(true);
}

void TMainFrm::EndAcquisition(bool reload) {
    StopBtn->setChecked(true);
    for (QPushButton* b : {RunBtn, PauseBtn}) {
        b->setChecked(false);
        setTag(b, 0);
    }
    setSettingsGroupsEnabled(true);
    DataStorageGb->setToolTip(QString());
    EnableChildControls(DataStorageGb, true);
    StopBtn->setEnabled(false);
    Stop1->setEnabled(false);
    PauseBtn->setEnabled(false);
    Pause1->setEnabled(false);
    EnableReviewControls(true);
    ApplyConfigurationBtn->setEnabled(Powered);
    LoadConfigurationBtn->setEnabled(true);
    // The remaining time belongs to a running sounding or sweep only.
    RemaingTimeLbl->hide();
    RemaingTimeLblx->hide();
    if (Instrument) {
        if (Powered) {
            // The Stop that ended the acquisition is still posted; the
            // discharge finishes the run, and its link waits go on.
            const TPortVirt::FinishingScope finishing(Port);
            Instrument->Stop();
        } else {
            // Powered off during the acquisition: the link is closed, so the
            // converter discharge cannot be sent.
            Instrument->State = StateStopped;
        }
        if (reload) {
            try {
                Instrument->LoadSounding(LastDirectory);
            } catch (const std::exception& e) {
                showEndError(e);
            }
        }
        idleCommandControlsBack();
    }
    // The progress belongs to a running acquisition only (the discharge
    // above may have moved it too).
    EmptyProgressBar();
    if (Mailbox) Mailbox->Reset();
    hideBanner();
}

// ---------------------------------------------------------------- run

// Makes sure LastDirectory is an existing folder, asking for a new one while
// it is not. False when the operator cancelled.
bool TMainFrm::ensureSoundingFolder() {
    for (;;) {
        const bool exists = QFileInfo(LastDirectory).isDir();
        if (exists && TConfig::DirectoryNameFits(LastDirectory)) break;
        // A folder from an earlier session or an opened sounding whose path
        // the settings cannot hold is not written to.
        if (exists) showFolderPathTooLong();
        const QString answer = SelectNewSoundingDirectory();
        if (answer.isEmpty()) return false;
        // The chooser hands back a folder it made; one that still is not
        // there cannot be used and would only be asked for again.
        if (!QFileInfo(answer).isDir() && !QDir().mkpath(answer)) return false;
        LastDirectory = answer;
        DirectoryNameLbl->setText(relativePath(DataDirectory, LastDirectory));
    }
    return true;
}

void TMainFrm::RunBtnClick() {
    connectCommandHandlers();
    // Unpowered, the button is disabled; its key must not start a run either.
    if (!Mailbox || !RunBtn->isEnabled()) return;
    NewNoiseMeasureBtn->setEnabled(false);
    if (tagOf(RunBtn) == 1) {
        RunBtn->setChecked(true);
        return;
    }
    auto releaseRun = [this] {
        RunBtn->setChecked(false);
        setTag(RunBtn, 0);
    };
    if (!Instrument) {
        releaseRun();
        return;
    }

    int restartMode = 0;
    try {
        if (!ensureSoundingFolder()) {
            releaseRun();
            idleCommandControlsBack();
            return;
        }
        if (QFileInfo::exists(soundingFile(LastDirectory))) {
            const int moments = Instrument->PulseMoment;
            const int proposed = std::min(moments, Instrument->LastMoment + 2);
            TReStartFrm dialog(this);
            for (SpinEdit* e : {dialog.SpecificPulseMomentEdt, dialog.PulseMomentEdt}) {
                e->setLimits(1, std::max(moments, 1));
                e->setValue(proposed);
            }
            dialog.DirectoryNameLbl->setText(DirectoryNameLbl->text());
            if (runDialog(dialog) != QDialog::Accepted) {
                releaseRun();
                if (Mailbox->Idle) Mailbox->Reset();
                idleCommandControlsBack();
                return;
            }
            switch (dialog.RadioGroup1->itemIndex()) {
            case TReStartFrm::Overwrite:
                deleteStoredSounding(LastDirectory);
                break;
            case TReStartFrm::RestartMoment:
                Instrument->LoadSounding(LastDirectory);
                Instrument->PulseNumber = dialog.SpecificPulseMomentEdt->value() - 1;
                restartMode = 1;
                break;
            case TReStartFrm::RestartFromMoment:
                Instrument->LoadSounding(LastDirectory);
                Instrument->PulseNumber = dialog.PulseMomentEdt->value() - 1;
                restartMode = 2;
                break;
            case TReStartFrm::NewDirectory:
            default:
                LastDirectory.clear();
                if (!ensureSoundingFolder()) {
                    releaseRun();
                    idleCommandControlsBack();
                    return;
                }
                break;
            }
        }
    } catch (const std::exception& e) {
        showError(e);
        releaseRun();
        idleCommandControlsBack();
        return;
    }

    if (!Mailbox->Post(request::Run)) {
        releaseRun();
        return;
    }
    try {
        showAcquisitionState();
        // A new sounding shows nothing of the one before; a restart goes on
        // with the stored sounding's values.
        if (restartMode == 0) ClearStatusFields(StatusMoment::NewSounding);
        InstrumentCall call(this);
        AwaitScheduledStart(ScheduledStart, *Mailbox);
        const bool over = restartMode == 0 ? Instrument->StartSounding() : Instrument->RestartSounding(restartMode);
        if (over) EndAcquisition(true);
    } catch (const std::exception& e) {
        showError(e);
    }
    Mailbox->Reset();
    idleCommandControlsBack();
}

// ---------------------------------------------------------------- stop, pause

void TMainFrm::StopBtnClick() {
    connectCommandHandlers();
    if (!Mailbox) return;
    if (!StopBtn->isEnabled()) return;
    TMainLabelFrm().Show(1, QString::fromLatin1(kShutDownBanner), BannerInfoColour);
    plat::processMessages();
    if (!Mailbox->Post(request::Stop)) return;  // the running loop ends the acquisition
    // Nothing runs (paused, for example): the acquisition ends now.
    try {
        EndAcquisition(true);
    } catch (const std::exception& e) {
        showEndError(e);
    }
    Mailbox->Reset();
}

void TMainFrm::PauseBtnClick() {
    connectCommandHandlers();
    if (!Mailbox) return;
    if (!PauseBtn->isEnabled()) return;
    const int tag = tagOf(PauseBtn) == 0 ? 1 : 0;
    setTag(PauseBtn, tag);
    PauseBtn->setChecked(tag == 1);
    if (Mailbox->Post(request::Pause)) PauseOrResume();
}

void TMainFrm::pauseBranch() {
    EnableReviewControls(true);
    // Stacking, range and filter may be changed while paused.
    RunSetUpConfigGb->setToolTip(QString());
    EnableChildControls(RunSetUpConfigGb, true);
    for (QCheckBox* c : {UsedForFilteringCb2, UsedForFilteringCb3, UsedForFilteringCb4}) c->setEnabled(true);
    if (Instrument) Instrument->SetPaused();
}

void TMainFrm::PauseOrResume() {
    connectCommandHandlers();
    if (!Mailbox) return;
    try {
        if (tagOf(PauseBtn) == 1) {
            pauseBranch();
        } else {
            RunSetUpConfigGb->setToolTip(QString::fromLatin1(kNotAvailableDuringAcquisition));
            EnableChildControls(RunSetUpConfigGb, false);
            for (QCheckBox* c : {UsedForFilteringCb2, UsedForFilteringCb3, UsedForFilteringCb4})
                c->setEnabled(false);
            EnableReviewControls(false);
            if (Instrument) {
                const QString question = QStringLiteral("Restart sounding from moment <Q> : ") +
                                         QString::number(Instrument->PulseNumber + 1);
                if (plat::messageBox(question, QStringLiteral("Pause"), plat::Buttons::YesNo) != plat::mrYes) {
                    PauseBtn->setChecked(true);
                    setTag(PauseBtn, 1);
                    pauseBranch();
                } else {
                    InstrumentCall call(this);
                    if (!Instrument->Calibrate(false)) {
                        if (Mailbox->Request == request::Stop) {
                            // Stopped during the calibration: the acquisition ends.
                            EndAcquisition(true);
                        } else {
                            // The calibration was refused: the sounding stays
                            // paused, to be resumed or stopped.
                            PauseBtn->setChecked(true);
                            setTag(PauseBtn, 1);
                            pauseBranch();
                        }
                    } else {
                        Mailbox->Reset();
                        Mailbox->Post(request::Run);
                        NewNoiseMeasureBtn->setEnabled(false);
                        if (Instrument->SoundingLoop(Instrument->StackCorrect, Instrument->StackError, true, 0))
                            EndAcquisition(true);
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        showError(e);
    }
    // A resume asked from inside the running loop (pause and resume clicked
    // before the loop's next test): that loop goes on with the acquisition,
    // so its controls stay locked.
    const bool loopGoesOn = instrumentCallRunning() && Instrument && Instrument->State != StatePaused &&
                            tagOf(RunBtn) == 1;
    if (!loopGoesOn) idleCommandControlsBack();
    Mailbox->Reset();
}

// ---------------------------------------------------------------- replay

void TMainFrm::ReplayBtnClick() {
    connectCommandHandlers();
    if (!Mailbox) return;
    if (!Instrument || Instrument->ModelCode != ModelMultiReceiver) return;
    NewNoiseMeasureBtn->setEnabled(false);
    if (tagOf(RunBtn) == 1) {
        RunBtn->setChecked(true);
        return;
    }
    // The replay holds the mailbox: a stop then waits for the replay to end
    // instead of reloading the records the replay is working on.
    if (!Mailbox->Post(request::Run)) return;
    try {
        if (ensureSoundingFolder()) {
            const bool stored = QFileInfo::exists(soundingFile(LastDirectory));
            showAcquisitionState();
            Instrument->UpdateUserConfig();
            InstrumentCall call(this);
            if (Instrument->ReplaySounding(stored ? 1 : 0)) {
                Instrument->SaveSounding(LastDirectory);
                Instrument->WriteResultFiles(LastDirectory, true);
                EndAcquisition(true);
            }
        }
    } catch (const std::exception& e) {
        showError(e);
    }
    Mailbox->Reset();
    idleCommandControlsBack();
}

// ---------------------------------------------------------------- browsing

namespace {
void clearReceiverCharts(TMainFrm* w) {
    for (QCustomPlot* p : {w->RxGraph1, w->RxGraph2, w->RxGraph3, w->RxGraph4}) {
        if (p) {
            EmptyReceiverChart(p);
            p->replot();
        }
    }
}
} // namespace

void TMainFrm::RewindBtnClick() {
    if (!Instrument) return;
    clearReceiverCharts(this);
    Instrument->ShowPreviousMoment();
}

void TMainFrm::WindBtnClick() {
    if (!Instrument) return;
    clearReceiverCharts(this);
    Instrument->ShowNextMoment();
}

// ---------------------------------------------------------------- short commands

void TMainFrm::ApplyConfigurationBtnClick() {
    connectCommandHandlers();
    if (!Mailbox) return;
    // A busy mailbox keeps its command: only the code is left for it.
    MailboxClaim claim(*Mailbox, request::Service);
    if (!claim || !Instrument) return;
    bool failed = false;
    try {
        SaveConfigurationClick();
        InstrumentCall call(this);
        plat::BusyCursor busy;
        if (Instrument->Calibrate(true))
            EnableChildControls(SystemParametersGb, true);
        else
            failed = true;
    } catch (const std::exception& e) {
        showError(e);
    }
    if (failed) {
        claim.release();
        // A failed calibration powers the instrument off.
        if (Powered) Connect1Click();
    }
}

void TMainFrm::NewNoiseMeasureBtnClick() {
    connectCommandHandlers();
    if (!Mailbox) return;
    MailboxClaim claim(*Mailbox, request::Service);
    if (!claim || !Instrument) return;
    try {
        InstrumentCall call(this);
        plat::BusyCursor busy;
        Instrument->MeasureNoise();
        Instrument->ShowParameters(0.0);
    } catch (const std::exception& e) {
        showError(e);
    }
}

void TMainFrm::Status1Click() {
    connectCommandHandlers();
    if (!Mailbox) return;
    MailboxClaim claim(*Mailbox, request::Status);
    if (!claim || !Instrument) return;
    try {
        InstrumentCall call(this);
        plat::BusyCursor busy;
        Instrument->RefreshStatus();
    } catch (const std::exception& e) {
        showError(e);
    }
}

void TMainFrm::addressCommand(bool receiver) {
    connectCommandHandlers();
    if (!Mailbox) return;
    MailboxClaim claim(*Mailbox, request::Service);
    if (!claim || !Instrument) return;
    const QString caption = receiver ? QStringLiteral("Set Receiver Address") : QStringLiteral("Set DcDc Address");
    const QString warning =
        receiver ? QStringLiteral("Warning, change receiver address if only one receiver box is connected.")
                 : QStringLiteral("Warning, change DcDc address if only one DcDc box is connected.");
    const QString prompt = receiver ? QStringLiteral("Value 1..4 (1) ") : QStringLiteral("Value 1 or 2 (1) ");
    try {
        if (plat::messageBox(warning, caption, plat::Buttons::OkCancel, plat::Icon::Warning) != plat::mrOk) return;
        InstrumentCall call(this);
        QString value = QStringLiteral("1");
        if (plat::services().inputQuery(caption, prompt, value)) {
            bool ok = false;
            int n = value.trimmed().toInt(&ok);
            if (!ok) n = 1;
            if (receiver)
                Instrument->SetRxAddress(n - 1);
            else
                Instrument->SetDcDcAddress(n - 1);
        }
        plat::BusyCursor busy;
        Instrument->Connect();
    } catch (const std::exception& e) {
        showError(e);
    }
}

void TMainFrm::Rxaddress1Click() { addressCommand(true); }
void TMainFrm::DcDcAddress1Click() { addressCommand(false); }
