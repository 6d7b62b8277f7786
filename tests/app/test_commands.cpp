// The sounding commands of the main window on a scripted instrument: a whole
// run and its window states, stop and pause through the mailbox, resume,
// the scheduled start ended by Stop, the restart choice for a folder that
// already holds a sounding, power-off inside a running sounding, engine
// errors, busy-mailbox commands, calibration and the bus addresses.
#include "test_power_rig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <qcustomplot.h>

#include "app/Restart.h"
#include "engine/Brovatools.h"
#include "engine/Signal.h"

using power_rig::Driver;
using power_rig::WindowRig;

namespace {

// Drives the main window's sounding commands against a scripted instrument, then checks the engine
// operations it reached, the files written and the state of the window's controls. The Commands
// fixture powers a window, creates a sounding folder and configures a 5-moment, 2-stack sounding,
// so a full run makes 10 Acquire calls. It also sets the scheduled start to the rig's current time
// so a run begins without waiting. Tests step in through the driver's onCall hook, which fires on
// each named engine operation, and through services fields: queued message-box answers, the folder
// chooser's result and a hook run on each event pump. Most tests end with expectEnded, the idle
// face every finished command must restore; kNotAvailable is the tooltip expected on locked group
// boxes.
constexpr const char* kNotAvailable = "Not available during acquisition";

// Records every receiver and DcDc address it is given, in call order, before passing it on to
// Driver, so BusAddresses can compare what each dialog sent with what was typed.
struct AddressDriver : Driver {
    explicit AddressDriver(TMainFrm* w) : Driver(w) {}
    std::vector<int> rx, dcdc;
    void SetRxAddress(int r) override {
        rx.push_back(r);
        Driver::SetRxAddress(r);
    }
    void SetDcDcAddress(int c) override {
        dcdc.push_back(c);
        Driver::SetDcDcAddress(c);
    }
};

// Shared fixture: d is the driver of the powered window, folder is the sounding folder set as
// LastDirectory, and preparedMoments collects PulseNumber at each PrepareMoment call seen through
// at().
struct Commands : WindowRig {
    Driver* d = nullptr;
    QString folder;
    std::vector<int> preparedMoments;

    void SetUp() override {
        WindowRig::SetUp();
        // The window must be powered before configure writes to d, since configure reaches the
        // instrument through this pointer.
        d = powered();
        folder = plat::joinPath(data, QStringLiteral("Sounding0001"));
        QDir().mkpath(folder);
        main->LastDirectory = folder;
        // 5 moments of 2 stacks: the Acquire count of 10 checked by several tests comes from 5 x
        // 2.
        configure(5, 2);
        // A start time equal to the rig's clock means RunBtnClick goes straight into the sounding
        // instead of the scheduled wait.
        main->ScheduledStart = services.nowValue;
    }
    // A small sounding: moments x stacks, into the window's controls, from
    // which the engine reads its settings.
    void configure(int moments, int stacks) {
        d->PulseMoment = moments;
        d->SetStackMax(stacks);
        d->FlagStackMax = 0;
        d->PowerPercent = 0;
        d->SetPower(430);
        d->UGenMax = 400;
        d->SequenceWords[SequenceWordOfBlock[BlockSignal1]] = 8;
        // ShowUserConfig must follow the field writes above: the engine reads its settings back
        // from the controls, so values set after it would not be used.
        d->ShowUserConfig();
        // With FirstRun false, Run alone reaches CalibrateReceivers once, as the busy-mailbox and
        // second-click tests count; the calibration-error test sets it back to true.
        d->FirstRun = false;
    }
    // Runs f at the n-th call of the named operation (and notes the moments
    // prepared).
    void at(const std::string& op, int n, std::function<void()> f) {
        // Replaces any earlier hook, so only one at() trigger is live at a time. The count check
        // relies on the current call already being counted: with n = 1, f runs during the first
        // call.
        d->onCall = [this, op, n, f](const std::string& name) {
            // PulseNumber is recorded as it stands at the call, so the restart test can read which
            // moments were prepared; a restart of moment 3 shows up as 2.
            if (name == "PrepareMoment") preparedMoments.push_back(d->PulseNumber);
            if (name == op && d->count(op) == n) f();
        };
    }
    bool exists(const QString& name) const { return QFileInfo::exists(plat::joinPath(folder, name)); }
    void touch(const QString& name) {
        // Opening for writing creates an empty file; the ASSERT stops the calling test if the
        // folder cannot be written.
        QFile f(plat::joinPath(folder, name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The idle face of a powered window after an acquisition.
    void expectEnded() {
        // Tag 0 on RunBtn marks no command running. Stop is left checked but disabled, so both
        // checks are needed.
        EXPECT_EQ(tagOf(main->RunBtn), 0);
        EXPECT_FALSE(main->RunBtn->isChecked());
        EXPECT_TRUE(main->StopBtn->isChecked());
        EXPECT_FALSE(main->StopBtn->isEnabled());
        EXPECT_FALSE(main->PauseBtn->isEnabled());
        EXPECT_FALSE(main->Stop1->isEnabled());
        EXPECT_TRUE(main->LoopShapeList->isEnabled());
        EXPECT_TRUE(main->SetUpConfigGb->toolTip().isEmpty());
        EXPECT_TRUE(main->BrowseFilenameBtn->isEnabled());
        EXPECT_TRUE(main->LoadConfigurationBtn->isEnabled());
        EXPECT_TRUE(main->NewNoiseMeasureBtn->isEnabled());
        EXPECT_TRUE(checkingMenuShown());
        EXPECT_TRUE(main->Mailbox->Idle);
        EXPECT_EQ(main->Mailbox->Request, request::None);
        EXPECT_FALSE(LabelFrm->isVisible());
        // A busyDepth of 0 means each busy state entered during the command was left again, even
        // on early exits.
        EXPECT_EQ(services.busyDepth, 0);
    }
};

} // namespace

TEST_F(Commands, RunToTheEndShowsTheAcquisitionStateThenEnds) {
    bool checked = false;
    // Checks the locked window from inside the first Acquire, the only point at which the
    // acquisition state can be seen; checked proves the hook ran.
    at("Acquire", 1, [&] {
        checked = true;
        EXPECT_EQ(tagOf(main->RunBtn), 1);
        EXPECT_TRUE(main->RunBtn->isChecked());
        EXPECT_TRUE(main->StopBtn->isEnabled());
        EXPECT_TRUE(main->PauseBtn->isEnabled());
        EXPECT_TRUE(main->Pause1->isEnabled());
        EXPECT_FALSE(main->LoopShapeList->isEnabled());
        EXPECT_FALSE(main->RxLoopShapeList2->isEnabled());
        EXPECT_FALSE(main->UsedForFilteringCb3->isEnabled());
        EXPECT_EQ(main->SetupTimeConfigGB->toolTip(), QLatin1String(kNotAvailable));
        EXPECT_EQ(main->DataStorageGb->toolTip(), QLatin1String(kNotAvailable));
        EXPECT_FALSE(main->BrowseFilenameBtn->isEnabled());
        EXPECT_TRUE(main->DirectoryNameLbl->isEnabled());
        EXPECT_FALSE(main->ApplyConfigurationBtn->isEnabled());
        EXPECT_FALSE(main->LoadConfigurationBtn->isEnabled());
        EXPECT_FALSE(main->NewNoiseMeasureBtn->isEnabled());
        EXPECT_FALSE(checkingMenuShown());
        EXPECT_FALSE(main->Mailbox->Idle);
        EXPECT_EQ(main->Mailbox->ActiveCommand, request::Run);
    });
    main->RunBtn->click();
    EXPECT_TRUE(checked);
    // A full run: 5 moments x 2 stacks.
    EXPECT_EQ(d->count("Acquire"), 10);
    EXPECT_TRUE(exists(QStringLiteral("BrovaBin.Mrs")));
    // The configuration is saved next to the program, not in the sounding folder.
    EXPECT_TRUE(QFileInfo::exists(plat::joinPath(program, QStringLiteral("LastConfig.bin"))));
    expectEnded();
    EXPECT_TRUE(main->ApplyConfigurationBtn->isEnabled());
    EXPECT_TRUE(main->Powered);
}

// A sounding folder left from an earlier session whose path the settings
// cannot hold whole is not used: the run asks for another folder and the
// sounding goes there, nothing into the long folder or its cut path.
TEST_F(Commands, ARunRefusesAFolderWithAPathTooLongToStore) {
    const QString base = data + QStringLiteral("/");
    // Pads the local 8-bit path to exactly 260 bytes, above the 255-byte limit the message names;
    // a multi-byte data path still ends at 260 bytes.
    const QString longFolder = base + QString(260 - base.toLocal8Bit().size(), QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(longFolder));
    main->LastDirectory = longFolder;
    const QString chosen = plat::joinPath(data, QStringLiteral("Sounding0002"));
    // The folder chooser will return this folder once the long path is refused.
    services.directoryResult = chosen;
    main->RunBtnClick();
    ASSERT_FALSE(services.boxes.empty());
    EXPECT_EQ(services.boxes[0].text,
              QStringLiteral("The path of this folder is too long to be stored with the sounding "
                             "(at most 255 bytes). Please choose a folder with a shorter path."));
    EXPECT_EQ(main->LastDirectory, chosen);
    // The full 10 stacks still run, now in the chosen folder.
    EXPECT_EQ(d->count("Acquire"), 10);
    EXPECT_TRUE(QFileInfo::exists(plat::joinPath(chosen, QStringLiteral("BrovaBin.Mrs"))));
    // Neither the long folder nor the data folder that holds it may get the sounding file.
    EXPECT_TRUE(QDir(longFolder).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(plat::joinPath(data, QStringLiteral("BrovaBin.Mrs"))));
}

TEST_F(Commands, SecondRunClickWhileRunningOnlyKeepsTheButtonDown) {
    at("Acquire", 2, [&] {
        // Unchecking the button first makes a real second click: the handler has to push the
        // button back down and must not start another run.
        main->RunBtn->setChecked(false);
        main->RunBtnClick();
        EXPECT_TRUE(main->RunBtn->isChecked());
    });
    main->RunBtnClick();
    EXPECT_EQ(d->count("Acquire"), 10);
    // A single calibration shows that the second click started nothing.
    EXPECT_EQ(d->count("CalibrateReceivers"), 1);
    expectEnded();
}

TEST_F(Commands, StopDuringARunningSoundingEndsItAfterTheStack) {
    // Stop is posted during the third Acquire; that stack completes and the loop takes no further
    // one.
    at("Acquire", 3, [&] {
        main->StopBtnClick();
        // Stop is only posted to the mailbox here; the running loop acts on it later.
        EXPECT_EQ(main->Mailbox->Request, request::Stop);
        EXPECT_EQ(LabelFrm->LabelLbl->text(), QStringLiteral("Data acquisition shut down\r\nPlease wait..."));
    });
    main->RunBtnClick();
    EXPECT_EQ(d->count("Acquire"), 3);
    expectEnded();
    // At least one discharge shows the engine's stop path ran rather than the loop simply
    // returning.
    EXPECT_GE(d->count("DischargeDcDc"), 1);  // the engine's stop ran
}

TEST_F(Commands, PauseThenNoStaysPausedAndStopEndsAtOnce) {
    // Pause at the second Acquire leaves the loop after two stacks with the window in its paused
    // state.
    at("Acquire", 2, [&] { main->PauseBtnClick(); });
    main->RunBtnClick();
    EXPECT_EQ(d->count("Acquire"), 2);
    // Paused: the mailbox is free, the run button still down, stacking
    // settings editable.
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_EQ(tagOf(main->PauseBtn), 1);
    EXPECT_TRUE(main->PauseBtn->isChecked());
    EXPECT_EQ(tagOf(main->RunBtn), 1);
    EXPECT_EQ(d->State, StatePaused);
    EXPECT_TRUE(main->StackUnderNoiseLevelCb->isEnabled());
    EXPECT_TRUE(main->RunSetUpConfigGb->toolTip().isEmpty());
    EXPECT_FALSE(main->LoopShapeList->isEnabled());
    EXPECT_TRUE(main->WindBtn->isEnabled());

    // Answering No to the resume question must keep the paused state as it is.
    services.answers = {plat::mrNo};
    main->PauseBtnClick();
    ASSERT_FALSE(services.boxes.empty());
    EXPECT_EQ(services.boxes.back().caption, QStringLiteral("Pause"));
    EXPECT_EQ(services.boxes.back().text.toStdString(),
              "Restart sounding from moment <Q> : " + std::to_string(d->PulseNumber + 1));
    EXPECT_TRUE(main->StackUnderNoiseLevelCb->isEnabled());  // still paused
    EXPECT_EQ(tagOf(main->PauseBtn), 1);
    EXPECT_TRUE(main->PauseBtn->isChecked());
    EXPECT_EQ(d->count("Acquire"), 2);
    EXPECT_TRUE(main->Mailbox->Idle);

    // Stop while paused ends at once without any further stack.
    main->StopBtnClick();
    EXPECT_EQ(d->count("Acquire"), 2);
    expectEnded();
}

TEST_F(Commands, ResumeAfterPauseFinishesTheSounding) {
    // Pausing at the fourth Acquire and resuming with Yes takes the remaining six stacks, for 10
    // in all.
    at("Acquire", 4, [&] { main->PauseBtnClick(); });
    main->RunBtnClick();
    ASSERT_EQ(d->State, StatePaused);
    services.answers = {plat::mrYes};
    main->PauseBtnClick();
    EXPECT_EQ(d->count("Acquire"), 10);
    expectEnded();
}

TEST_F(Commands, ResumeWhoseCalibrationIsRefusedStaysPaused) {
    at("Acquire", 2, [&] { main->PauseBtnClick(); });
    main->RunBtnClick();
    ASSERT_EQ(d->State, StatePaused);
    // The receivers need calibrating again, and the antenna check is
    // cancelled by the operator.
    d->State = StateStopped;
    // Replaces the pause hook; KAmpl 0 after calibration makes the result look failed, which
    // brings up the antenna question.
    d->onCall = [&](const std::string& name) {
        if (name == "CalibrateReceivers") d->KAmpl = 0.0f;
    };
    // Yes answers the resume question and Cancel the antenna question, giving the two boxes
    // checked below.
    services.answers = {plat::mrYes, plat::mrCancel};
    main->PauseBtnClick();
    EXPECT_EQ(services.boxes.size(), 2u);
    EXPECT_EQ(d->count("Acquire"), 2);
    EXPECT_EQ(tagOf(main->PauseBtn), 1);
    EXPECT_TRUE(main->PauseBtn->isChecked());
    EXPECT_EQ(tagOf(main->RunBtn), 1);
    EXPECT_TRUE(main->Mailbox->Idle);
    main->StopBtnClick();
    expectEnded();
}

TEST_F(Commands, PauseAndResumeBeforeTheLoopLooksGoOnWithTheSounding) {
    bool lockedAfterResume = false;
    services.answers = {plat::mrYes};
    // Pause and resume within the same Acquire call, before the loop looks at the mailbox again;
    // tag 0 shows the pause was undone.
    d->onCall = [&](const std::string& name) {
        if (name != "Acquire") return;
        if (d->count("Acquire") == 2) {
            main->PauseBtnClick();
            main->PauseBtnClick();
            EXPECT_EQ(tagOf(main->PauseBtn), 0);
        } else if (d->count("Acquire") == 3) {
            // At the next stack the window must be locked for the run again, not left in the
            // paused layout.
            lockedAfterResume = !main->NewNoiseMeasureBtn->isEnabled() && !checkingMenuShown() &&
                                !main->Mailbox->Idle && main->Mailbox->ActiveCommand == request::Run;
        }
    };
    main->RunBtnClick();
    // Only one box appeared, so the pause never reached the loop's own pause handling.
    EXPECT_EQ(services.boxes.size(), 1u);  // the resume question
    EXPECT_TRUE(lockedAfterResume);
    EXPECT_EQ(d->count("Acquire"), 10);
    expectEnded();
}

TEST_F(Commands, ScheduledStartEndedByStopStillCallsTheStartWhichStopsAtOnce) {
    // An hour ahead, so the run waits in the scheduled-start loop and pumps events.
    main->ScheduledStart = services.nowValue.addSecs(3600);
    QString banner;
    int pumps = 0;
    services.onProcessEvents = [&] {
        // On the fifth pump the banner is read, since the wait shows it, and Stop is pressed.
        if (++pumps == 5) {
            banner = LabelFrm->LabelLbl->text();
            main->StopBtnClick();
        }
    };
    const uint32_t before = services.clockMs;
    main->RunBtnClick();
    services.onProcessEvents = nullptr;
    EXPECT_TRUE(banner.startsWith(QStringLiteral("Data acquisition start at\r\n"))) << banner.toStdString();
    // The rig clock advanced by less than a minute, so the wait ended on Stop rather than running
    // out the hour.
    EXPECT_LT(services.clockMs - before, 60u * 1000u);  // not the hour
    EXPECT_EQ(d->count("Acquire"), 0);
    // The start is still called but stops before preparing any moment.
    EXPECT_EQ(d->count("PrepareMoment"), 0);
    expectEnded();
}

TEST_F(Commands, RestartChoiceForAFolderThatHoldsASounding) {
    // The folder now holds a sounding, so each later Run opens the restart dialog.
    main->RunBtnClick();  // a first sounding fills the folder
    ASSERT_TRUE(exists(QStringLiteral("BrovaBin.Mrs")));

    struct Seen { int min, max, value; QString label; };
    std::vector<Seen> seen;
    int choice = -1;
    int momentValue = 0;
    // Stands in for the dialog's modal run: other dialogs are rejected. A negative choice records
    // the dialog's ranges and rejects it; otherwise the option and moment are set and the dialog
    // accepted.
    TMainFrm::SetDialogRunner([&](QDialog& dialog) {
        auto* r = qobject_cast<TReStartFrm*>(&dialog);
        if (!r) return int(QDialog::Rejected);
        seen.push_back({r->SpecificPulseMomentEdt->minimum(), r->SpecificPulseMomentEdt->maximum(),
                        r->PulseMomentEdt->value(), r->DirectoryNameLbl->text()});
        if (choice < 0) return int(QDialog::Rejected);
        r->RadioGroup1->setItemIndex(choice);
        r->SpecificPulseMomentEdt->setValue(momentValue);
        r->PulseMomentEdt->setValue(momentValue);
        return int(QDialog::Accepted);
    });

    // Cancel: nothing deleted or started.
    const int acquired = d->count("Acquire");
    main->RunBtnClick();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].min, 1);
    EXPECT_EQ(seen[0].max, 5);
    // Worked value: the last stored moment is 4; 4 + 2 = 6 is capped at the 5 moments configured.
    EXPECT_EQ(seen[0].value, 5);  // min(5, last stored moment 4 + 2)
    EXPECT_EQ(seen[0].label, main->DirectoryNameLbl->text());
    EXPECT_EQ(d->count("Acquire"), acquired);
    EXPECT_TRUE(exists(QStringLiteral("BrovaBin.Mrs")));
    // A cancelled restart must hand back the noise button and leave the mailbox free.
    EXPECT_TRUE(main->NewNoiseMeasureBtn->isEnabled());
    EXPECT_EQ(tagOf(main->RunBtn), 0);
    EXPECT_TRUE(main->Mailbox->Idle);

    // One moment again: moment 3 only.
    choice = TReStartFrm::RestartMoment;
    momentValue = 3;
    preparedMoments.clear();
    // Drops the earlier hook, keeping only the moment recording; op "none" never matches a real
    // operation, so the empty f is never called.
    at("none", 0, {});
    main->RunBtnClick();
    EXPECT_EQ(d->count("LoadSounding") >= 1, true);
    // Moment 3 is PulseNumber 2: one moment, prepared once.
    EXPECT_EQ(preparedMoments, std::vector<int>{2});
    expectEnded();

    // From moment 4 to the end.
    choice = TReStartFrm::RestartFromMoment;
    momentValue = 4;
    preparedMoments.clear();
    main->RunBtnClick();
    // From moment 4 to the end of 5 gives PulseNumbers 3 and 4.
    EXPECT_EQ(preparedMoments, (std::vector<int>{3, 4}));
    expectEnded();

    // Another folder: the sounding goes there, the first one is left alone.
    choice = TReStartFrm::NewDirectory;
    const QString other = plat::joinPath(data, QStringLiteral("Other"));
    services.directoryResult = other;
    preparedMoments.clear();
    // A new folder starts a full sounding there: all 5 moments are prepared, and the first folder
    // keeps its file.
    main->RunBtnClick();
    EXPECT_EQ(main->LastDirectory, other);
    EXPECT_EQ(main->DirectoryNameLbl->text(), QStringLiteral("Other"));
    EXPECT_TRUE(QFileInfo::exists(plat::joinPath(other, QStringLiteral("BrovaBin.Mrs"))));
    EXPECT_TRUE(exists(QStringLiteral("BrovaBin.Mrs")));
    EXPECT_EQ(preparedMoments.size(), 5u);
    expectEnded();
}

TEST_F(Commands, OverwriteDeletesTheResultAndSoundingFilesOnly) {
    const QStringList doomed = {QStringLiteral("BrovaBin.Mrs"), QStringLiteral("BrovaData.inp"),
                                QStringLiteral("BrovaData.in2"), QStringLiteral("BrovaData.01"),
                                QStringLiteral("BrovaData.09"), QStringLiteral("BrovaData.010"),
                                QStringLiteral("BrovaData.040")};
    const QStringList kept = {QStringLiteral("BrovaData.041"), QStringLiteral("BrovaData.001"),
                              QStringLiteral("notes.txt")};
    // Each name becomes an empty file in the sounding folder.
    for (const QString& n : doomed + kept) touch(n);
    TMainFrm::SetDialogRunner([](QDialog& dialog) {
        auto* r = qobject_cast<TReStartFrm*>(&dialog);
        // Every dialog here is taken as the restart dialog and answered with Overwrite.
        r->RadioGroup1->setItemIndex(TReStartFrm::Overwrite);
        return int(QDialog::Accepted);
    });
    // The start is stopped while it waits, so the run writes nothing new.
    main->ScheduledStart = services.nowValue.addSecs(600);
    int pumps = 0;
    services.onProcessEvents = [&] {
        // Stop on the third pump of the scheduled wait, after the overwrite has deleted files but
        // before the sounding writes new ones.
        if (++pumps == 3) main->StopBtnClick();
    };
    main->RunBtnClick();
    services.onProcessEvents = nullptr;
    // The lists mark the edge: .040 is deleted while .041 and .001 stay, as does an unrelated
    // file.
    for (const QString& n : doomed) EXPECT_FALSE(exists(n)) << n.toStdString();
    for (const QString& n : kept) EXPECT_TRUE(exists(n)) << n.toStdString();
    expectEnded();
}

TEST_F(Commands, CancelledFolderChoiceStartsNothingAndFreesTheNoiseButton) {
    // Points the run at a folder that was never created, so it asks for another one, and the
    // chooser is cancelled.
    main->LastDirectory = plat::joinPath(data, QStringLiteral("gone"));
    services.directoryResult.clear();  // the chooser is cancelled
    main->RunBtnClick();
    EXPECT_EQ(d->count("Acquire"), 0);
    EXPECT_EQ(tagOf(main->RunBtn), 0);
    EXPECT_FALSE(main->RunBtn->isChecked());
    EXPECT_TRUE(main->NewNoiseMeasureBtn->isEnabled());
    // Nothing started: Run released, the noise button back and the mailbox free.
    EXPECT_TRUE(main->Mailbox->Idle);
}

TEST_F(Commands, PowerOffInsideARunningSoundingKeepsTheInstrumentUntilTheLoopReturns) {
    TBrova* instrument = main->Instrument;
    at("Acquire", 2, [&] {
        // Yes confirms the power-off question.
        services.answers = {plat::mrYes};
        // The power-off runs inside the engine's loop, which is still on the stack.
        main->Connect1Click();
        // Unpowered, but the loop below still runs: the mailbox stays busy
        // with a stop request, so nothing starts on top of it...
        EXPECT_FALSE(main->Powered);
        EXPECT_FALSE(main->Mailbox->Idle);
        EXPECT_EQ(main->Mailbox->Request, request::Stop);
        // ...a power-on is refused without touching the instrument...
        main->Connect1Click();
        EXPECT_EQ(main->Instrument, instrument);
        EXPECT_FALSE(main->Powered);
        // ...and a run cannot start.
        main->RunBtnClick();
    });
    main->RunBtnClick();
    // No wake was sent, so the refused power-on never reached the link.
    EXPECT_EQ(handshake.wakes, 0);
    EXPECT_EQ(main->Instrument, instrument);
    EXPECT_EQ(d->count("Acquire"), 2);
    EXPECT_FALSE(main->Powered);
    EXPECT_EQ(main->Port->IsOpen(), 0);
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_EQ(main->Mailbox->Request, request::None);
    // The powered-only controls stay as the power-off left them.
    EXPECT_FALSE(main->NewNoiseMeasureBtn->isEnabled());
    EXPECT_FALSE(checkingMenuShown());
    EXPECT_FALSE(main->ApplyConfigurationBtn->isEnabled());
    EXPECT_FALSE(main->RunBtn->isEnabled());
    EXPECT_TRUE(main->LoadConfigurationBtn->isEnabled());
    // The link was closed by the power-off, so the stop path must skip the discharge.
    EXPECT_EQ(d->count("DischargeDcDc"), 0);  // no discharge over the closed link
    EXPECT_EQ(services.busyDepth, 0);

    // Once the loop has returned, power-on works again.
    handshake.modelCode = 7;  // the plain answer: connects nothing
    // Only after the loop has returned may power-on run; it wakes the link and makes a new
    // instrument.
    main->Connect1Click();
    EXPECT_GT(handshake.wakes, 0);
    EXPECT_EQ(typeid(*main->Instrument), typeid(TBrova));
}

TEST_F(Commands, PowerOffDuringTheScheduledWaitEndsTheRunWithoutTouchingTheLink) {
    main->ScheduledStart = services.nowValue.addSecs(3600);
    int pumps = 0;
    services.answers = {plat::mrYes};
    services.onProcessEvents = [&] {
        // Power-off on the fourth pump of the hour's wait; Yes answers its question.
        if (++pumps == 4) main->Connect1Click();
    };
    main->RunBtnClick();
    services.onProcessEvents = nullptr;
    EXPECT_FALSE(main->Powered);
    EXPECT_EQ(d->count("Acquire"), 0);
    EXPECT_EQ(d->count("CalibrateReceivers"), 0);
    EXPECT_EQ(d->count("DischargeDcDc"), 0);
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_EQ(tagOf(main->RunBtn), 0);
    // Unpowered, so the noise button stays disabled even though the run ended.
    EXPECT_FALSE(main->NewNoiseMeasureBtn->isEnabled());
}

TEST_F(Commands, ClosingTheWindowDuringASoundingWaitsForTheLoop) {
    at("Acquire", 2, [&] {
        // Closing is refused while the loop runs, and the instrument is not deleted under it.
        EXPECT_FALSE(main->close());
        EXPECT_EQ(main->Instrument, d);
    });
    main->RunBtnClick();
    EXPECT_EQ(d->count("Acquire"), 2);
    EXPECT_EQ(main->Instrument, d);
    expectEnded();
}

TEST_F(Commands, EngineErrorInsideTheSoundingEndsUnpoweredWithTheFolderControlsBack) {
    // An engine error in mid-sounding; the window must report it once and power off.
    at("Acquire", 2, [] { throw plat::Exception("CRC Data error"); });
    main->RunBtnClick();
    // Exactly one error reaches the error display.
    EXPECT_EQ(services.exceptions, QStringList{QStringLiteral("CRC Data error")});
    EXPECT_FALSE(main->Powered);
    EXPECT_EQ(main->Port->IsOpen(), 0);
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_TRUE(main->LoadConfigurationBtn->isEnabled());
    EXPECT_TRUE(main->BrowseFilenameBtn->isEnabled());
    EXPECT_TRUE(main->DataStorageGb->toolTip().isEmpty());
    EXPECT_TRUE(main->LoopShapeList->isEnabled());
    // Disabled because the window is now unpowered, not because a command is running.
    EXPECT_FALSE(main->NewNoiseMeasureBtn->isEnabled());
}

// An error out of the calibration, reached by Run, by the resume after a
// pause or by the Calibration button, is shown once and leaves no command
// looking as if it still ran: Run released, Stop and Pause disabled, the
// settings editable, the window off (as after every engine error).
enum class CalibrationWay { Run, Resume, CalibrationButton };

// Runs the same checks once for each way of reaching the calibration.
struct CalibrationError : Commands, ::testing::WithParamInterface<CalibrationWay> {};

TEST_P(CalibrationError, IsShownOnceAndLeavesTheControlsIdle) {
    const QString text = QStringLiteral("Calibration error: the receiver calibration values came cut short.");
    // Installs a hook that throws on every CalibrateReceivers call. In the Resume case it is set
    // only after the pause, so the run's own calibration succeeds.
    auto failCalibration = [&] {
        d->onCall = [&](const std::string& name) {
            if (name == "CalibrateReceivers") throw plat::Exception(text);
        };
    };
    switch (GetParam()) {
    case CalibrationWay::Run:
        d->FirstRun = true;
        failCalibration();
        main->RunBtnClick();
        break;
    case CalibrationWay::Resume:
        // A pause at the second Acquire, then a resume that calibrates again and fails.
        at("Acquire", 2, [&] { main->PauseBtnClick(); });
        main->RunBtnClick();
        ASSERT_EQ(d->State, StatePaused);
        d->State = StateStopped;   // the receivers are measured again
        failCalibration();
        // Yes answers the resume question so the calibration is reached.
        services.answers = {plat::mrYes};
        main->PauseBtnClick();
        break;
    case CalibrationWay::CalibrationButton:
        failCalibration();
        main->ApplyConfigurationBtnClick();
        break;
    }
    // The error is shown once, however many layers it passes through on each way.
    EXPECT_EQ(services.exceptions, QStringList{text});
    EXPECT_FALSE(main->Powered);
    EXPECT_FALSE(main->RunBtn->isChecked());
    EXPECT_EQ(tagOf(main->RunBtn), 0);
    EXPECT_FALSE(main->StopBtn->isEnabled());
    EXPECT_FALSE(main->Stop1->isEnabled());
    EXPECT_FALSE(main->PauseBtn->isEnabled());
    EXPECT_TRUE(main->LoopShapeList->isEnabled());
    EXPECT_TRUE(main->BrowseFilenameBtn->isEnabled());
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_FALSE(LabelFrm->isVisible());
    EXPECT_EQ(main->Port->IsOpen(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, CalibrationError,
                         ::testing::Values(CalibrationWay::Run, CalibrationWay::Resume,
                                           CalibrationWay::CalibrationButton));

TEST_F(Commands, BusyMailboxCommandsLeaveTheRunningSoundingAlone) {
    at("Acquire", 2, [&] {
        // Each of the four commands below finds the mailbox held by the run and must not reach the
        // instrument.
        const size_t before = d->calls.size();
        main->Status1Click();
        main->ApplyConfigurationBtnClick();
        main->NewNoiseMeasureBtnClick();
        main->Rxaddress1Click();
        EXPECT_EQ(d->calls.size(), before);  // none of them reached the instrument
        EXPECT_FALSE(main->Mailbox->Idle);
        EXPECT_EQ(main->Mailbox->ActiveCommand, request::Run);
    });
    main->RunBtnClick();
    EXPECT_EQ(d->count("CalibrateReceivers"), 1);
    EXPECT_EQ(d->count("Acquire"), 10);
    // The refusals are silent: no box during or after the run.
    EXPECT_TRUE(services.boxes.empty());
    expectEnded();
}

TEST_F(Commands, StopWhileIdleAndDisabledButtons) {
    // Stop and Pause are disabled while nothing runs: their entries do nothing.
    main->StopBtnClick();
    // Both are disabled while idle, so calling their handlers changes nothing; no SetPaused call
    // proves the pause did not reach the instrument.
    main->PauseBtnClick();
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_EQ(tagOf(main->PauseBtn), 0);
    EXPECT_EQ(d->count("SetPaused"), 0);
}

TEST_F(Commands, CalibrationButton) {
    main->ApplyConfigurationBtnClick();
    EXPECT_EQ(d->count("CalibrateReceivers"), 1);
    // A good calibration enables the Q label and keeps the window powered.
    EXPECT_TRUE(main->QLbl->isEnabled());
    EXPECT_TRUE(main->Powered);
    EXPECT_TRUE(main->Mailbox->Idle);

    // A failed calibration (the antenna question cancelled) powers off.
    struct Weak : Driver {
        explicit Weak(TMainFrm* w) : Driver(w) {}
        // Runs the scripted calibration, then zeroes KAmpl so the result looks failed and the
        // antenna question follows.
        void CalibrateReceivers(bool full) override {
            ScriptedBrova::CalibrateReceivers(full);
            KAmpl = 0.0f;
        }
    };
    auto* weak = new Weak(main);
    // The window owns its instrument: the old one is deleted and the window now holds weak.
    delete main->Instrument;
    main->Instrument = weak;
    // Cancel answers the antenna question, which powers the window off.
    services.answers = {plat::mrCancel};
    main->ApplyConfigurationBtnClick();
    EXPECT_EQ(weak->count("PowerDown"), 1);
    EXPECT_FALSE(main->Powered);
    EXPECT_TRUE(main->Mailbox->Idle);
}

TEST_F(Commands, NoiseAndStatusRunWhenIdle) {
    // A noise value for the measurement to report.
    d->noise = 123.0f;
    main->NewNoiseMeasureBtnClick();
    main->Status1Click();
    // Both commands reach the instrument once when the mailbox is free.
    EXPECT_EQ(d->count("MeasureNoise"), 1);
    EXPECT_EQ(d->count("RefreshStatus"), 1);
    EXPECT_TRUE(main->Mailbox->Idle);
}

TEST_F(Commands, BusAddresses) {
    auto* a = new AddressDriver(main);
    delete main->Instrument;
    main->Instrument = a;
    // Keeps the fixture's d on the new driver so count and calls read the right object.
    d = a;
    const struct {
        bool receiver;
        int warningAnswer;
        std::deque<QString> typed;   // empty: the input is cancelled
        std::vector<int> expected;
        int connects;
    } cases[] = {
        {true, plat::mrOk, {QStringLiteral("3")}, {2}, 1},
        {true, plat::mrOk, {QStringLiteral("abc")}, {0}, 1},
        {true, plat::mrOk, {}, {}, 1},
        {true, plat::mrCancel, {QStringLiteral("3")}, {}, 0},
        {false, plat::mrOk, {QStringLiteral("2")}, {1}, 1},
        {false, plat::mrCancel, {}, {}, 0},
    };
    for (const auto& c : cases) {
        // Cleared for each case so counts and boxes belong to that case alone.
        a->rx.clear();
        a->dcdc.clear();
        a->calls.clear();
        services.boxes.clear();
        services.queries.clear();
        // The first answer goes to the warning box; the typed texts answer the input query.
        services.answers = {c.warningAnswer};
        services.queryAnswers = c.typed;
        if (c.receiver)
            main->Rxaddress1Click();
        else
            main->DcDcAddress1Click();
        EXPECT_EQ(c.receiver ? a->rx : a->dcdc, c.expected);
        EXPECT_EQ(a->count("Connect"), c.connects);
        // One box per case: the warning, with OK and Cancel.
        ASSERT_EQ(services.boxes.size(), 1u);
        EXPECT_EQ(services.boxes[0].caption,
                  c.receiver ? QStringLiteral("Set Receiver Address") : QStringLiteral("Set DcDc Address"));
        EXPECT_EQ(services.boxes[0].buttons, plat::Buttons::OkCancel);
        EXPECT_TRUE(main->Mailbox->Idle);
    }
}

TEST_F(Commands, ReplayOfStoredStacksHoldsTheMailboxSoStopWaitsForIt) {
    // Replay runs only on the multi-receiver model, so the model is set before the first sounding.
    d->ModelCode = ModelMultiReceiver;
    main->RunBtnClick();  // a first sounding writes its stacks
    ASSERT_EQ(d->writtenRawFiles.size(), 10u);
    // Reopening for writing truncates each stored stack file to empty.
    for (const QString& path : d->writtenRawFiles) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    }
    d->openRawDefault = true;
    int loadsDuringReplay = -1;
    d->onCall = [&](const std::string& name) {
        // On the first stack file opened, the replay must hold the mailbox with Run down.
        if (name == "OpenRawDataFile" && d->count(name) == 1) {
            EXPECT_FALSE(main->Mailbox->Idle);
            EXPECT_EQ(tagOf(main->RunBtn), 1);
            const int loads = d->count("LoadSounding");
            // A Stop during the replay must not load the sounding while the replay is still
            // reading.
            main->StopBtnClick();  // only posted: the replay's records stay
            loadsDuringReplay = d->count("LoadSounding") - loads;
        }
    };
    // Removed so the check below shows the replay wrote the results anew.
    QFile::remove(plat::joinPath(folder, QStringLiteral("BrovaData.inp")));
    main->ReplayBtnClick();
    EXPECT_EQ(loadsDuringReplay, 0);
    // Two files opened: the Stop ends the replay after the first moment's two stacks.
    EXPECT_EQ(d->count("OpenRawDataFile"), 2);  // the first moment's two stacks
    EXPECT_TRUE(exists(QStringLiteral("BrovaData.inp")));  // results written after the replay
    expectEnded();
}

TEST_F(Commands, BrowsingClearsTheReceiverChartsAndMovesOneMoment) {
    main->RunBtnClick();
    main->RxGraph1->addGraph();
    main->RxGraph1->graph(0)->addData(1.0, 2.0);
    // Rewind from 2 goes back one moment to 1 and clears the chart data added above.
    d->PulseNumber = 2;
    main->RewindBtnClick();
    EXPECT_EQ(d->PulseNumber, 1);
    EXPECT_EQ(main->RxGraph1->graph(0)->dataCount(), 0);
    main->WindBtnClick();
    // Two winds from 1 reach 3, one moment each.
    main->WindBtnClick();
    EXPECT_EQ(d->PulseNumber, 3);
}

TEST_F(Commands, ReplayIsOnlyForTheMultiReceiverModel) {
    // The default model is not the multi-receiver one, so replay does nothing and the window stays
    // idle.
    main->ReplayBtnClick();
    EXPECT_TRUE(main->NewNoiseMeasureBtn->isEnabled());
    EXPECT_EQ(tagOf(main->RunBtn), 0);
    EXPECT_TRUE(main->Mailbox->Idle);
}

// Stop pressed while the converter charges: the charge's wait raises, yet the
// sounding ends as after any Stop: no error box, the stacks taken are in the
// file, and the discharge that follows still talks to the instrument although
// the Stop is still posted (the link's waits end on Stop only until then).
TEST_F(Commands, StopDuringTheChargeEndsTheSoundingAndTheDischargeStillRuns) {
    control->open();
    // Joins the link's waits to the window, so Stop can end a wait on the port.
    main->attachLinkHooks();
    at("PrepareMoment", 2, [&] {
        main->StopBtnClick();
        // Stop is pressed during the second moment's charge, and the wait raises as the link
        // would.
        throw plat::Exception("Stopped");
    });
    int dischargeByte = -1;
    // Chains to the at() hook so the Stop and throw above still happen and prepared moments are
    // still recorded.
    d->onCall = [&, previous = d->onCall](const std::string& name) {
        if (previous) previous(name);
        if (name != "DischargeDcDc") return;
        // The instrument answers the discharge a little later.
        int pumps = 0;
        services.onProcessEvents = [&] {
            // The byte is fed on the third pump, so Getcom must still be waiting although the Stop
            // remains posted.
            if (++pumps == 3) line.feed({0x5A});
        };
        try {
            dischargeByte = main->Port->Getcom();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the discharge's wait ended on the Stop: " << e.what();
        }
        services.onProcessEvents = nullptr;
    };
    main->RunBtnClick();
    EXPECT_TRUE(services.exceptions.isEmpty()) << services.exceptions.join("|").toStdString();
    EXPECT_TRUE(services.boxes.empty()) << services.boxTexts().join("|").toStdString();
    // The discharge ran once and read the byte that was fed.
    EXPECT_EQ(d->count("DischargeDcDc"), 1);
    EXPECT_EQ(dischargeByte, 0x5A);
    EXPECT_TRUE(main->Powered);
    expectEnded();
    // The first moment's stacks are in the sounding file.
    EXPECT_TRUE(exists(QStringLiteral("BrovaBin.Mrs")));
    // The first moment's two stacks were taken before the Stop.
    EXPECT_EQ(d->count("Acquire"), 2);
}

// A service command whose link wait ends on the operator's Stop (Esc) raises
// from the link: that is the Stop, not a failure to show; a failure without a
// Stop is still shown.
TEST_F(Commands, StopEndingAServiceCommandsLinkWaitShowsNoError) {
    // The same port error, once after a Stop is posted and once without.
    for (bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "failed");
        // Cleared on each pass so the check sees only that pass's errors.
        services.exceptions.clear();
        d->onCall = [&](const std::string& name) {
            if (name != "MeasureNoise") return;
            // A Stop posted to the mailbox before the port error makes the error count as the
            // operator's Stop.
            if (stop) main->Mailbox->Post(request::Stop);
            throw plat::Exception("Port err. Getcom");
        };
        main->NewNoiseMeasureBtnClick();
        // Hidden when stopped, shown when not; either way the mailbox is freed.
        EXPECT_EQ(services.exceptions.isEmpty(), stop) << services.exceptions.join("|").toStdString();
        EXPECT_TRUE(main->Mailbox->Idle);
    }
}
