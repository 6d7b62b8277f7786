// Power on and off, the choice of the instrument driver from the handshake
// answer, the powered and unpowered faces of the window, the "Reconnect"
// button, and the window operations the engine calls back.
//
// Handlers here run inside the engine's waits (the engine lets window
// messages through), so a power-off can arrive while a sounding loop is on
// the stack. Nothing here deletes the instrument or the link below such a
// loop: the instrument operations are bracketed by beginInstrumentCall /
// endInstrumentCall, a power-on is refused while one runs, and the mailbox
// stays busy (with a stop request) until the last of them has returned.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "app/Capasbrova.h"
#include "app/Framedcdc.h"
#include "app/InstrumentCall.h"
#include "app/Main.h"
#include "app/Maintools.h"
#include "app/Widgets.h"
#include "engine/Brova.h"
#include "engine/Brovaproton.h"
#include "engine/Brovav1.h"
#include "engine/Calibration.h"
#include "engine/basic/Combrovav1.h"
#include "engine/Mailbox.h"
#include "engine/WindowServices.h"
#include "platform/Services.h"
#include "platform/StringList.h"
#include "port/Portvirt.h"

namespace {

constexpr int kPowerOnBaud = 38400;
constexpr uint32_t kLineSettleMs = 500;   // after DTR and RTS on an open link
constexpr int kStatusCommand = 128;

const char* const kConnectBanner = "Try to connect BROVA System\r\nplease wait...";
const char* const kPowerOffWaitBanner = "Please wait until this message disappears...";
const char* const kPowerOffQuestion =
    "Warning: POWER OFF not recomended\r\npress stop button before\r\ncontinue anyway...";
const char* const kPowerOffCaption = "Power off BROVA";

void showBanner(const QString& text) { TMainLabelFrm().Show(1, text, BannerInfoColour); }
void hideBanner() { TMainLabelFrm().Show(0, QString(), BannerInfoColour); }

void setTabShown(QTabWidget* tabs, QWidget* page, bool visible) {
    const int i = tabs->indexOf(page);
    if (i >= 0) tabs->setTabVisible(i, visible);
}

} // namespace

// ---------------------------------------------------------------- engine call-backs

// What the engine asks of the window: the mailbox, the unpowered state after
// an error, the pause handler, the receiver panels and the capacitor dialog.
// A child of the window, so it goes with it.
class TMainFrm::CommandServices : public QObject, public WindowServices {
public:
    explicit CommandServices(TMainFrm* w) : QObject(w), w_(w) {}
    ~CommandServices() override {
        if (&windowServices() == this) setWindowServices(nullptr);
    }
    TButtonMessage& Mailbox() override { return w_->Mailbox ? *w_->Mailbox : WindowServices::Mailbox(); }
    void PowerOffReset() override { w_->PowerOffReset(); }
    bool LinkLost() override { return w_->LinkKnownLost(); }
    void PauseOrResume() override { w_->PauseOrResume(); }
    void EnableChildControls(QWidget* container, bool enabled) override {
        w_->EnableChildControls(container, enabled);
    }
    void ShowTuningCapacitorDialog(int kind, double larmorHz, double inductanceUh) override {
        ::ShowTuningCapacitorDialog(w_, kind, larmorHz, inductanceUh);
    }

private:
    TMainFrm* w_;
};

bool TMainFrm::queueCommandWiring(TMainFrm* window) {
    // The controls are made in the constructor's body, after this runs.
    QMetaObject::invokeMethod(window, [window] { window->connectCommandHandlers(); }, Qt::QueuedConnection);
    return true;
}

void TMainFrm::connectCommandHandlers() {
    // The window operations for the engine, unless a caller (a test) has
    // installed services of its own meanwhile.
    if (MainFrm == this && !commandServices_) {
        TButtonMessage& current = windowServices().Mailbox();
        WindowServices plain;
        if (&current == &plain.Mailbox() || (Mailbox && &current == Mailbox)) {
            commandServices_ = new CommandServices(this);
            setWindowServices(commandServices_);
        }
    }
    if (commandsWired_ || !PowerOnOffBtn) return;
    commandsWired_ = true;

    connect(PowerOnOffBtn, &QPushButton::clicked, this, [this] { Connect1Click(); });
    connect(PowerOnOff1, &QAction::triggered, this, [this] { Connect1Click(); });
    connect(Refresh1, &QPushButton::clicked, this, [this] { Refresh1Click(); });

    connect(RunBtn, &QPushButton::clicked, this, [this] { RunBtnClick(); });
    connect(StartAcquisition1, &QAction::triggered, this, [this] { RunBtnClick(); });
    connect(StopBtn, &QPushButton::clicked, this, [this] { StopBtnClick(); });
    connect(Stop1, &QAction::triggered, this, [this] { StopBtnClick(); });
    connect(PauseBtn, &QPushButton::clicked, this, [this] { PauseBtnClick(); });
    connect(Pause1, &QAction::triggered, this, [this] { PauseBtnClick(); });
    connect(ReplayBtn, &QPushButton::clicked, this, [this] { ReplayBtnClick(); });
    connect(RewindBtn, &QPushButton::clicked, this, [this] { RewindBtnClick(); });
    connect(WindBtn, &QPushButton::clicked, this, [this] { WindBtnClick(); });
    connect(ApplyConfigurationBtn, &QPushButton::clicked, this, [this] { ApplyConfigurationBtnClick(); });
    connect(Calibration1, &QAction::triggered, this, [this] { ApplyConfigurationBtnClick(); });
    connect(NewNoiseMeasureBtn, &QPushButton::clicked, this, [this] { NewNoiseMeasureBtnClick(); });
    connect(Status1, &QAction::triggered, this, [this] { Status1Click(); });
    connect(Rxaddress1, &QAction::triggered, this, [this] { Rxaddress1Click(); });
    connect(DcDcAddress1, &QAction::triggered, this, [this] { DcDcAddress1Click(); });
}

// ---------------------------------------------------------------- link hooks

void TMainFrm::attachLinkHooks() {
    if (!Port) return;
    // The operator's Stop is the link's: it ends a link wait as promptly as
    // power-off does, except while the run it ended is being finished.
    Port->StopAsked = [] { return StopRequested(); };
    Port->OnLinkLost = [this] { linkLost(); };
}

void TMainFrm::linkLost() {
    if (linkLostPending_) return;
    linkLostPending_ = true;
    // Called from deep inside a link operation: the notice waits for the
    // operation to unwind.
    QMetaObject::invokeMethod(this, [this] { showLinkLost(); }, Qt::QueuedConnection);
}

bool TMainFrm::LinkKnownLost() const { return linkLostPending_ || (Port && Port->LinkLost); }

void TMainFrm::showLinkLost() {
    if (!linkLostPending_) return;
    if (instrumentCallRunning() || powerBusy_) {
        // The operation that met the loss is still ending (its own error
        // box, the engine's error path): look again shortly.
        QTimer::singleShot(50, this, [this] { showLinkLost(); });
        return;
    }
    linkLostPending_ = false;
    QString text = Port ? Port->LinkError : QString();
    if (text.isEmpty()) text = QStringLiteral("The instrument link was lost.");
    PowerOffReset();
    if (Powered) SetPoweredState(false);
    plat::messageBox(text + QStringLiteral("\r\nThe instrument is switched off in the program. Check the cable "
                                           "and the instrument, then press the Power button."),
                     QStringLiteral("Instrument link lost"), plat::Buttons::Ok, plat::Icon::Error);
}

// ---------------------------------------------------------------- instrument calls

void TMainFrm::beginInstrumentCall() { ++instrumentCalls_; }

void TMainFrm::endInstrumentCall() {
    if (instrumentCalls_ > 0) --instrumentCalls_;
    if (instrumentCalls_ == 0 && mailboxResetPending_) {
        mailboxResetPending_ = false;
        if (Mailbox) Mailbox->Reset();
        // The operation that the power-off ended may have written its last
        // readings on its way out: the window stays unpowered in face too.
        if (!Powered) ClearStatusFields(StatusMoment::PowerOff);
    }
}

// ---------------------------------------------------------------- driver choice

std::function<TBrova*(TMainFrm::DriverKind, TMainFrm*, TPortVirt*)> TMainFrm::driverMaker_;

TMainFrm::DriverKind TMainFrm::DriverForModel(int modelCode, int boardType) {
    if (modelCode == ModelBasic) return boardType == ModelTavi ? DriverKind::Tavi : DriverKind::Basic;
    if (modelCode == ModelMultiReceiver) return DriverKind::MultiReceiver;
    return DriverKind::Plain;
}

TBrova* TMainFrm::MakeDriver(DriverKind kind, TMainFrm* window, TPortVirt* port) {
    if (driverMaker_) return driverMaker_(kind, window, port);
    switch (kind) {
    case DriverKind::Tavi:
        return new TBrovaV1Tavi(window, port);
    case DriverKind::Basic:
        return new TBrovaV1(window, port);
    case DriverKind::MultiReceiver:
        return new TBrovaProton(window, port);
    case DriverKind::Plain:
        break;
    }
    // The bare instrument never connects.
    return new TBrova(window);
}

void TMainFrm::SetDriverMaker(std::function<TBrova*(DriverKind, TMainFrm*, TPortVirt*)> maker) {
    driverMaker_ = std::move(maker);
}

// ---------------------------------------------------------------- power button

void TMainFrm::Connect1Click() {
    connectCommandHandlers();
    if (!Mailbox) return;
    if (powerBusy_) {
        // A second click while power-on or power-off runs: the first one
        // finishes; the button shows the state it leads to.
        PowerOnOffBtn->setChecked(!Powered);
        return;
    }
    powerBusy_ = true;
    // At the end the button shows the state the window is in, whatever a
    // press during the operation made of it.
    struct Done {
        TMainFrm* frm;
        ~Done() {
            frm->powerBusy_ = false;
            frm->PowerOnOffBtn->setChecked(frm->Powered);
        }
    } done{this};
    if (Powered)
        powerOff();
    else
        powerOn();
}

void TMainFrm::powerOn() {
    if (instrumentCallRunning()) {
        // A command from before the last power-off is still unwinding (a
        // sounding loop that has not seen its stop yet): the instrument
        // below it must not be replaced. The click is ignored.
        PowerOnOffBtn->setChecked(false);
        return;
    }
    ErrorLbl->hide();
    SetPoweredState(false);
    PowerOnOffBtn->setChecked(true);
    showBanner(QString::fromLatin1(kConnectBanner));
    plat::processMessages();

    // The connection holds the mailbox, so that closing the window waits
    // for it and a stop reaches the handshake.
    MailboxClaim claim(*Mailbox, request::Service);
    if (!claim) {
        hideBanner();
        PowerOnOffBtn->setChecked(false);
        return;
    }
    plat::BusyCursor busy;
    try {
        if (!Port) ShowPortImage(true);
        attachLinkHooks();
        linkLostPending_ = false;
        if (!Instrument) createDefaultInstrument();

        plat::StringList saved;
        TMainUserConfig().SaveToStrings(saved);

        if (Port->IsOpen() > 0) {
            Port->SetDtr(1);
            Port->SetRts(1);
            plat::sleepMs(kLineSettleMs);
        } else {
            PowerOnOffBtn->setChecked(true);
            plat::processMessages();
            if (Port->Open(PortNum, kPowerOnBaud, QString(), false, QString(), 0) <= 0) {
                SetPoweredState(false);
                // Which device and why, in the operator's words.
                if (!Port->LinkError.isEmpty())
                    plat::messageBox(Port->LinkError, QStringLiteral("Problem occured"), plat::Buttons::Ok,
                                     plat::Icon::Error);
                return;
            }
        }
        bool answered = false;
        {
            InstrumentCall call(this);
            answered = Instrument->Handshake(Port);
        }
        if (!answered) {
            SetPoweredState(false);
            return;
        }
        hideBanner();

        const int model = Instrument->ModelCode;
        deleteInstrument();
        // What the window shows was read, measured and computed with the
        // instrument connected before, perhaps another one: this one shows
        // its own as it reads and measures them.
        ClearStatusFields(StatusMoment::PowerOn);
        int boardType = -1;
        if (model == ModelBasic) {
            setTabShown(PageControl1, ProtonTbs, false);
            InstrumentCall call(this);
            TComBrovaV1 link(Port);
            boardType = link.GetBoardType();
        }
        const DriverKind kind = DriverForModel(model, boardType);
        if (kind == DriverKind::MultiReceiver) {
            ReplayBtn->hide();
            Refresh1->show();
        }
        Instrument = MakeDriver(kind, this, Port);
        if (kind == DriverKind::MultiReceiver) setTabShown(PageControl1, ProtonTbs, true);

        auto connectWithSettings = [&] {
            TMainUserConfig().LoadFromStrings(saved);
            Instrument->UpdateUserConfig();
            InstrumentCall call(this);
            if (!Instrument->Connect()) throw plat::Exception(QString());
        };
        connectWithSettings();
        if (Instrument->BoardType == -1 && model != ModelMultiReceiver) {
            // The board did not say which variant it is: the basic driver.
            deleteInstrument();
            Instrument = MakeDriver(DriverKind::Basic, this, Port);
            connectWithSettings();
        }

        Instrument->FirstRun = true;
        NewNoiseMeasureBtn->setEnabled(true);
        ApplyConfigurationBtn->setEnabled(true);
        setTabShown(PageControl1, HardwareTbs, true);
        SetPoweredState(true);
    } catch (const std::exception& e) {
        // Connect said no (no text) or the link or the instrument failed. A
        // lost link (an unplugged device, a silent instrument) is told by
        // the window's lost-link notice alone.
        const QString text = QString::fromUtf8(e.what());
        if (!text.isEmpty() && !LinkKnownLost()) plat::services().showException(text);
        // The window always keeps an instrument object for its settings.
        if (!Instrument) createDefaultInstrument();
        PowerOffReset();
        // The reset acts on a powered window only, and this one was set
        // unpowered when the connection began: the link is closed and the
        // power button released here.
        if (Port && Port->IsOpen() > 0) Port->Close();
        SetPoweredState(false);
    }
}

void TMainFrm::powerOff() {
    ErrorLbl->hide();
    if (Mailbox->Idle) {
        Mailbox->ActiveCommand = request::None;
    } else {
        if (Mailbox->ActiveCommand == kStatusCommand) {
            // A status poll is running: refused without a word.
            PowerOnOffBtn->setChecked(true);
            return;
        }
        const int answer = plat::messageBox(QString::fromLatin1(kPowerOffQuestion),
                                            QString::fromLatin1(kPowerOffCaption), plat::Buttons::YesNo);
        if (answer != plat::mrYes) {
            PowerOnOffBtn->setChecked(true);
            return;
        }
        showBanner(QString::fromLatin1(kPowerOffWaitBanner));
        if (Port) {
            Port->SetDtr(0);
            Port->SetRts(0);
        }
        plat::processMessages();
        PowerOffReset();
    }
    // A DC/DC check waiting for its Ok button ends now.
    if (FrameDcDcFrm1) FrameDcDcFrm1->EndWait();
    try {
        // After a confirmed power-off inside a command the link is already
        // closed, so nothing could reach the instrument.
        if (Instrument && Port && Port->IsOpen() > 0) {
            plat::BusyCursor busy;
            InstrumentCall call(this);
            const TPortVirt::FinishingScope finishing(Port);
            Instrument->PowerDown(false);
        }
    } catch (const std::exception& e) {
        if (!LinkKnownLost()) plat::services().showException(QString::fromUtf8(e.what()));
    }
    PowerOffReset();
}

void TMainFrm::Refresh1Click() {
    connectCommandHandlers();
    if (!Instrument || !Mailbox) return;
    // Held like any command, so a second command or closing the window
    // cannot pull the instrument from under the connection.
    MailboxClaim claim(*Mailbox, request::Service);
    if (!claim) return;
    InstrumentCall call(this);
    plat::BusyCursor busy;
    try {
        Instrument->Connect();
    } catch (const std::exception& e) {
        if (!LinkKnownLost()) plat::services().showException(QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- states

void TMainFrm::PowerOffReset() {
    Refresh1->hide();
    if (!Powered) return;
    try {
        setSettingsGroupsEnabled(true);
        // An acquisition that ended in an error leaves no locked folder
        // controls behind.
        DataStorageGb->setToolTip(QString());
        EnableChildControls(DataStorageGb, true);
        LoadConfigurationBtn->setEnabled(true);
        NewNoiseMeasureBtn->setEnabled(false);
        plat::StringList list;
        if (Instrument) TMainUserConfig().SaveToStrings(list);
        ApplyConfigurationBtn->setEnabled(false);
        if (Instrument) {
            TMainUserConfig().LoadFromStrings(list);
            Instrument->UpdateUserConfig();
        }
        if (Port && Port->IsOpen() > 0) Port->Close();
        SetPoweredState(false);
        setTabShown(PageControl1, SignalTbs, true);
        setTabShown(PageControl1, HardwareTbs, true);
    } catch (const std::exception& e) {
        plat::services().showException(QString::fromUtf8(e.what()));
        // Whatever failed, the window does not stay in a half-powered face.
        if (Powered) SetPoweredState(false);
    }
}

void TMainFrm::SetPoweredState(bool on) {
    Powered = on;
    RsOnImg->setVisible(on);
    RsOffImg->setVisible(!on);
    RunBtn->setEnabled(on);
    RunBtn->setChecked(false);
    setTag(RunBtn, 0);
    StopBtn->setEnabled(false);
    Stop1->setEnabled(false);
    Pause1->setEnabled(false);
    PauseBtn->setEnabled(false);
    setTag(PauseBtn, 0);
    if (on) EnableReviewControls(false);
    Processing1->menuAction()->setVisible(on);
    Checking1->menuAction()->setVisible(on);
    PowerOnOffBtn->setChecked(on);
    hideBanner();
    if (Mailbox) {
        if (instrumentCallRunning()) {
            // An operation below still runs (a power-off inside a sounding,
            // or the engine's own error path): it is asked to stop, and the
            // mailbox stays busy until it has returned, so no second command
            // and no close can start on top of it.
            Mailbox->Request = request::Stop;
            Mailbox->Idle = false;
            mailboxResetPending_ = true;
        } else {
            Mailbox->Reset();
        }
    }
    if (on) {
        ShowStatusGauges();
    } else {
        EnableChildControls(SystemParametersGb, false);
        ClearStatusFields(StatusMoment::PowerOff);
    }
    plat::processMessages();
}

// The settings groups that an acquisition locks, with their hints.
void TMainFrm::setSettingsGroupsEnabled(bool enabled) {
    for (QGroupBox* g : {SetUpConfigGb, RunSetUpConfigGb, SetupTimeConfigGB})
        if (enabled) g->setToolTip(QString());
    for (QWidget* g : {static_cast<QWidget*>(SetUpConfigGb), static_cast<QWidget*>(LoopAntena1Gb),
                       static_cast<QWidget*>(LoopAntena2Gb), static_cast<QWidget*>(LoopAntena3Gb),
                       static_cast<QWidget*>(LoopAntena4Gb), static_cast<QWidget*>(RunSetUpConfigGb),
                       static_cast<QWidget*>(SetupTimeConfigGB)})
        EnableChildControls(g, enabled);
    for (QCheckBox* c : {UsedForFilteringCb2, UsedForFilteringCb3, UsedForFilteringCb4})
        c->setEnabled(enabled);
    if (!enabled) return;
    // A value its "Automatic" box sets stays greyed: the groups come back as
    // the boxes say, whichever way the acquisition ended.
    PercentPowerAutoCbClick();
    RangeValueAutoCbClick();
    StackingNumberAutoCbClick();
    StackUnderNoiseLevelCbClick();
}
