// Power on and off: the driver chosen from the handshake answer, the
// re-creation of a driver whose board stayed unknown, failures that leave the
// window unpowered, the refused and confirmed power-off during a command, and
// the link object that stays once it has been opened.
#include "test_power_rig.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSerialPort>
#include <QTabWidget>
#include <QTemporaryDir>

#include "app/Maintools.h"
#include "engine/proton/ProtonHardView.h"
#include "engine/Brovav1.h"
#include "port/PortRigs.h"
#include "support/BasicModelBehindHandshake.h"
#include "support/PtyPair.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using power_rig::Driver;
using power_rig::WindowRig;
using Kind = TMainFrm::DriverKind;

namespace {

bool tabShown(TMainFrm* w, QWidget* page) { return w->PageControl1->isTabVisible(w->PageControl1->indexOf(page)); }

// Drivers made by the window, recorded by kind; each a scripted driver.
struct Maker {
    std::vector<Kind> kinds;
    std::vector<Driver*> made;
    // Board type each new driver reports after Connect (per creation).
    std::vector<int> boardTypes;
    bool connectResult = true;

    void install() {
        TMainFrm::SetDriverMaker([this](Kind k, TMainFrm* w, TPortVirt*) -> TBrova* {
            kinds.push_back(k);
            auto* d = new Driver(w);
            const size_t n = made.size();
            const int board = n < boardTypes.size() ? boardTypes[n] : 3;
            d->connectResult = connectResult;
            d->onCall = [d, board](const std::string& name) {
                if (name == "Connect") d->BoardType = board;
            };
            made.push_back(d);
            return d;
        });
    }
};

} // namespace

TEST(DriverChoice, ModelCodeAndBoardType) {
    const struct { int model, board; Kind kind; } cases[] = {
        {9, 7, Kind::Tavi},          {9, 3, Kind::Basic}, {9, 0, Kind::Basic},
        {9, -1, Kind::Basic},        {64, -1, Kind::MultiReceiver}, {64, 7, Kind::MultiReceiver},
        {7, 7, Kind::Plain},         {0, -1, Kind::Plain}, {255, 7, Kind::Plain},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TMainFrm::DriverForModel(c.model, c.board), c.kind) << c.model << " " << c.board;
}

TEST_F(WindowRig, PowerOnMultiReceiverShowsItsPageAndReconnect) {
    Maker maker;
    maker.install();
    handshake.modelCode = 64;
    main->Connect1Click();
    ASSERT_EQ(maker.kinds, std::vector<Kind>{Kind::MultiReceiver});
    EXPECT_EQ(main->Instrument, maker.made[0]);
    EXPECT_EQ(maker.made[0]->count("Connect"), 1);
    EXPECT_TRUE(maker.made[0]->FirstRun);
    EXPECT_TRUE(main->Powered);
    EXPECT_TRUE(main->ReplayBtn->isHidden());
    EXPECT_FALSE(main->Refresh1->isHidden());
    EXPECT_TRUE(tabShown(main, main->ProtonTbs));
    EXPECT_TRUE(tabShown(main, main->HardwareTbs));
    EXPECT_TRUE(main->RunBtn->isEnabled());
    EXPECT_TRUE(main->NewNoiseMeasureBtn->isEnabled());
    EXPECT_TRUE(main->ApplyConfigurationBtn->isEnabled());
    EXPECT_TRUE(processingMenuShown());
    EXPECT_TRUE(checkingMenuShown());
    EXPECT_TRUE(main->PowerOnOffBtn->isChecked());
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_EQ(main->Port->IsOpen() > 0, true);
    EXPECT_EQ(services.busyDepth, 0);
}

TEST_F(WindowRig, PowerOnBasicModelReplacesADriverWhoseBoardStayedUnknown) {
    Maker maker;
    maker.boardTypes = {-1, 3};
    maker.install();
    handshake.modelCode = 9;
    main->Connect1Click();
    // No coded-word answer to the board query: the basic driver, which
    // leaves the board unknown, so a second basic driver is made and connected.
    ASSERT_EQ(maker.kinds, (std::vector<Kind>{Kind::Basic, Kind::Basic}));
    EXPECT_EQ(main->Instrument, maker.made[1]);
    EXPECT_EQ(maker.made[1]->count("Connect"), 1);
    EXPECT_TRUE(main->Powered);
    EXPECT_FALSE(tabShown(main, main->ProtonTbs));
}

TEST_F(WindowRig, PowerOnSettingsOfTheControlsReachTheNewDriver) {
    Maker maker;
    maker.install();
    handshake.modelCode = 64;
    main->LarmorFrequencyEdt->setText(QStringLiteral("2150"));
    main->Connect1Click();
    ASSERT_TRUE(main->Powered);
    EXPECT_FLOAT_EQ(main->Instrument->LarmorFreq, 2150.0f);
    EXPECT_EQ(main->LarmorFrequencyEdt->text(), QStringLiteral("2150"));
}

TEST_F(WindowRig, UnknownModelGivesThePlainInstrumentAndEndsUnpowered) {
    handshake.modelCode = 7;
    main->Connect1Click();
    ASSERT_NE(main->Instrument, nullptr);
    EXPECT_EQ(typeid(*main->Instrument), typeid(TBrova));
    EXPECT_FALSE(main->Powered);
    EXPECT_FALSE(main->PowerOnOffBtn->isChecked());
    EXPECT_EQ(main->Port->IsOpen(), 0);  // closed again by the reset
    EXPECT_TRUE(main->RsOffImg->isVisibleTo(main));
    EXPECT_TRUE(services.exceptions.isEmpty());  // a refused connection is no error box
    EXPECT_EQ(services.busyDepth, 0);
}

TEST_F(WindowRig, SilentInstrumentLeavesTheWindowUnpoweredAndTheInstrumentInPlace) {
    handshake.silentQueries = -1;
    services.defaultAnswer = plat::mrCancel;  // the reconnect question
    TBrova* before = main->Instrument;
    main->Connect1Click();
    EXPECT_FALSE(main->Powered);
    EXPECT_EQ(main->Instrument, before);
    EXPECT_FALSE(main->PowerOnOffBtn->isChecked());
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_TRUE(services.boxTexts().join("").contains(QStringLiteral("reconnect USB cable")));
    EXPECT_EQ(services.busyDepth, 0);
}

TEST_F(WindowRig, LinkThatDoesNotOpenEndsBeforeTheHandshake) {
    control->openResult = 0;
    TBrova* before = main->Instrument;
    main->Connect1Click();
    EXPECT_FALSE(main->Powered);
    EXPECT_EQ(main->Instrument, before);
    EXPECT_EQ(handshake.wakes, 0);
    EXPECT_EQ(services.busyDepth, 0);
}

TEST_F(WindowRig, AlreadyOpenLinkIsNotOpenedAgain) {
    Maker maker;
    maker.install();
    handshake.modelCode = 64;
    main->Port->Open(1, 38400, QString(), false, QString(), 0);
    control->calls.clear();
    main->Connect1Click();
    EXPECT_TRUE(main->Powered);
    EXPECT_FALSE(control->calls.contains(QStringLiteral("open")));
}

TEST_F(WindowRig, OpenedLinkStaysWhenAnotherPortIsChosen) {
    control->openResult = 0;
    // Never opened: another port entry replaces the link object.
    main->ComCheck(main->Com21);
    EXPECT_EQ(main->PortNum, 2);
    TPortVirt* fresh = main->Port;
    EXPECT_NE(fresh, nullptr);

    // Once a power-on has opened it, the link stays and the port with it.
    delete main->Port;
    auto c = std::make_unique<sim::FakeSerialControl>(line);
    main->Port = new TPortCOM(main, std::move(c));
    main->Connect1Click();  // the plain answer: opened, then closed again
    ASSERT_NE(main->Port->OpenedOnce, 0);
    TPortVirt* opened = main->Port;
    main->ComCheck(main->Com41);
    EXPECT_EQ(main->Port, opened);
    EXPECT_EQ(main->PortNum, 2);
    ASSERT_FALSE(services.boxes.empty());
    EXPECT_EQ(services.boxes.back().text, QStringLiteral("Please restart program to used that port"));
}

// The basic instrument on the coded-word simulator after the handshake:
// its board type picks the driver class.
TEST_F(WindowRig, BasicModelBoardTypeSevenGivesTheLightModelDriver) {
    for (int board : {7, 3}) {
        SCOPED_TRACE(board);
        if (main->Powered) main->Connect1Click();
        testing_support::BasicModelBehindHandshake basic(board);
        line.instrument = &basic.instrument;
        main->Connect1Click();
        ASSERT_TRUE(main->Powered);
        if (board == 7) {
            EXPECT_NE(dynamic_cast<TBrovaV1Tavi*>(main->Instrument), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<TBrovaV1*>(main->Instrument), nullptr);
            EXPECT_EQ(dynamic_cast<TBrovaV1Tavi*>(main->Instrument), nullptr);
        }
        EXPECT_EQ(main->Instrument->BoardType, board);
        main->Connect1Click();  // off, before the simulator goes away
        EXPECT_FALSE(main->Powered);
        line.instrument = &instrument;
    }
}

TEST_F(WindowRig, PowerOffWhileIdleResetsTheControls) {
    Driver* d = powered();
    main->EnableChildControls(main->SetUpConfigGb, false);
    main->SetUpConfigGb->setToolTip(QStringLiteral("Not available during acquisition"));
    main->Refresh1->show();
    main->Connect1Click();
    EXPECT_EQ(d->count("PowerDown"), 1);
    EXPECT_EQ(main->Instrument, d);  // power-off keeps the instrument object
    EXPECT_FALSE(main->Powered);
    EXPECT_EQ(main->Port->IsOpen(), 0);
    EXPECT_TRUE(main->RsOffImg->isVisibleTo(main));
    EXPECT_FALSE(main->RsOnImg->isVisibleTo(main));
    EXPECT_FALSE(main->RunBtn->isEnabled());
    EXPECT_FALSE(main->StopBtn->isEnabled());
    EXPECT_FALSE(main->PauseBtn->isEnabled());
    EXPECT_FALSE(main->NewNoiseMeasureBtn->isEnabled());
    EXPECT_FALSE(main->ApplyConfigurationBtn->isEnabled());
    EXPECT_FALSE(processingMenuShown());
    EXPECT_FALSE(checkingMenuShown());
    EXPECT_TRUE(main->Refresh1->isHidden());
    EXPECT_TRUE(main->LoopShapeList->isEnabled());
    EXPECT_TRUE(main->SetUpConfigGb->toolTip().isEmpty());
    EXPECT_TRUE(tabShown(main, main->SignalTbs));
    EXPECT_TRUE(tabShown(main, main->HardwareTbs));
    EXPECT_FALSE(main->PowerOnOffBtn->isChecked());
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_TRUE(services.boxes.empty());
}

namespace {

// Readings and lamps as a connection leaves them on the status row and the
// four receiver panels.
void fillStatusViews() {
    TMainDcDcView dcdc;
    dcdc.SetVisible(1);
    dcdc.SetMaxLabel(430);
    dcdc.SetVoltage(360);
    dcdc.SetFlag(0);
    TMainBatView bat;
    bat.SetVisible(1);
    bat.SetVoltage(12.6f);
    bat.SetFlag(0);
    for (int r = 0; r < 4; ++r) {
        protonHost().SetRxPanelEnabled(r, true);
        protonHost().SetRxBatteryGauge(r, 100, QStringLiteral("12.6 Volt"));
        protonHost().SetRxBatteryFlag(r, 0);
    }
}

} // namespace

TEST_F(WindowRig, PowerOffEmptiesTheGaugesAndPutsOutTheLamps) {
    main->show();
    powered();
    fillStatusViews();
    const power_rig::StatusFace face(main);
    ASSERT_EQ(face.gaugesWithReading(), 6);
    ASSERT_EQ(face.greenLamps(), 6);
    main->Connect1Click();
    ASSERT_FALSE(main->Powered);
    EXPECT_EQ(face.gaugesWithReading(), 0);
    EXPECT_EQ(face.greenLamps(), 0);
    // The lamps are there, grey: out, not gone.
    for (QWidget* lamp : face.lamps)
        EXPECT_GT(testing_support::colourPixels(lamp->grab().toImage(), QColor(190, 190, 190), lamp->rect(), QRect(), 8),
                  20);
    EXPECT_TRUE(main->DcDcGauge->toolTip().isEmpty());
    EXPECT_TRUE(main->BatterieGauge->toolTip().isEmpty());
    EXPECT_TRUE(main->DcDcMaxVLbl->text().isEmpty());
    // Powered again: every gauge reads, at its minimum until the instrument
    // reports; then the next connection's readings show.
    powered();
    EXPECT_EQ(face.gaugesWithReading(), 6);
    fillStatusViews();
    EXPECT_EQ(face.gaugesWithReading(), 6);
    EXPECT_EQ(face.greenLamps(), 6);
}

TEST_F(WindowRig, ReadingsWrittenByACommandThatPowerOffEndedAreClearedWhenItReturns) {
    main->show();
    Driver* d = powered();
    services.answers = {plat::mrYes};
    d->onCall = [this](const std::string& name) {
        if (name != "MeasureNoise") return;
        main->Connect1Click();
        ASSERT_FALSE(main->Powered);
        // The measurement unwinds and reports its last values.
        fillStatusViews();
    };
    main->NewNoiseMeasureBtnClick();
    ASSERT_FALSE(main->Powered);
    const power_rig::StatusFace face(main);
    EXPECT_EQ(face.gaugesWithReading(), 0);
    EXPECT_EQ(face.greenLamps(), 0);
}

TEST_F(WindowRig, DoubleClickOnPowerIsOnePowerOn) {
    Maker maker;
    maker.install();
    handshake.modelCode = 64;
    QPushButton* b = main->PowerOnOffBtn;
    const QPointF at(b->width() / 2.0, b->height() / 2.0);
    auto send = [&](QEvent::Type type) {
        QMouseEvent e(type, at, b->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(b, &e);
    };
    // A connection over before the second press of the double click.
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    ASSERT_TRUE(main->Powered);
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
    EXPECT_TRUE(main->Powered);
    EXPECT_TRUE(b->isChecked());
    ASSERT_EQ(maker.made.size(), 1u);
    EXPECT_EQ(maker.made[0]->count("PowerDown"), 0);
    // A click of its own still powers off.
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    EXPECT_FALSE(main->Powered);
    EXPECT_EQ(maker.made[0]->count("PowerDown"), 1);
}

// A second press that lands while the power-off ends (the window already
// off, the messages still pumped) leaves the window off with the button up:
// the button never shows a state the window is not in.
TEST_F(WindowRig, PressDuringTheEndOfAPowerOffLeavesTheButtonUp) {
    Driver* d = powered();
    bool pressed = false;
    services.onProcessEvents = [&] {
        if (main->Powered || pressed) return;
        pressed = true;
        main->PowerOnOffBtn->click();
    };
    control->calls.clear();
    main->PowerOnOffBtn->click();
    services.onProcessEvents = nullptr;
    ASSERT_TRUE(pressed);
    EXPECT_FALSE(main->Powered);
    EXPECT_FALSE(main->PowerOnOffBtn->isChecked());
    EXPECT_EQ(d->count("PowerDown"), 1);
    EXPECT_EQ(control->calls.count(QStringLiteral("open")), 0);
}

TEST_F(WindowRig, PowerOffDuringAStatusPollIsRefusedSilently) {
    Driver* d = powered();
    d->onCall = [this](const std::string& name) {
        if (name == "RefreshStatus") main->Connect1Click();
    };
    main->Status1Click();
    EXPECT_EQ(d->count("PowerDown"), 0);
    EXPECT_TRUE(main->Powered);
    EXPECT_TRUE(main->PowerOnOffBtn->isChecked());
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_TRUE(main->Mailbox->Idle);
}

TEST_F(WindowRig, PowerOffDuringACommandAsksFirst) {
    for (int answer : {plat::mrNo, plat::mrYes}) {
        SCOPED_TRACE(answer);
        Driver* d = main->Powered ? static_cast<Driver*>(main->Instrument) : powered();
        services.answers = {answer};
        d->onCall = [this](const std::string& name) {
            if (name == "MeasureNoise") main->Connect1Click();
        };
        main->NewNoiseMeasureBtnClick();
        d->onCall = nullptr;
        ASSERT_FALSE(services.boxes.empty());
        EXPECT_EQ(services.boxes.back().caption, QStringLiteral("Power off BROVA"));
        EXPECT_EQ(services.boxes.back().buttons, plat::Buttons::YesNo);
        EXPECT_EQ(main->Powered, answer == plat::mrNo);
        EXPECT_EQ(main->PowerOnOffBtn->isChecked(), answer == plat::mrNo);
        // Yes closes the link first, so no power-down order can be sent.
        EXPECT_EQ(d->count("PowerDown"), 0);
        EXPECT_EQ(main->Port->IsOpen() > 0, answer == plat::mrNo);
        // The command has returned: the mailbox is free again.
        EXPECT_TRUE(main->Mailbox->Idle);
        EXPECT_EQ(main->Mailbox->Request, request::None);
    }
}

TEST_F(WindowRig, EngineErrorPathReturnsTheWindowToUnpowered) {
    // The engine reaches the window through the installed services.
    QCoreApplication::processEvents();
    powered();
    windowServices().PowerOffReset();
    EXPECT_FALSE(main->Powered);
    EXPECT_EQ(main->Port->IsOpen(), 0);
    EXPECT_TRUE(main->Mailbox->Idle);
}

TEST_F(WindowRig, PowerButtonAndMenuEntryAreWired) {
    QCoreApplication::processEvents();
    Driver* d = powered();
    main->PowerOnOffBtn->click();
    EXPECT_EQ(d->count("PowerDown"), 1);
    EXPECT_FALSE(main->Powered);
    control->openResult = 0;
    control->calls.clear();
    main->PowerOnOff1->trigger();
    EXPECT_TRUE(control->calls.contains(QStringLiteral("open")));
    EXPECT_FALSE(main->Powered);
}

TEST_F(WindowRig, ReconnectRunsConnectAndHoldsTheMailbox) {
    Driver* d = powered();
    bool heldDuring = false;
    d->onCall = [&](const std::string& name) {
        if (name == "Connect") heldDuring = !main->Mailbox->Idle;
    };
    main->Refresh1Click();
    EXPECT_EQ(d->count("Connect"), 1);
    EXPECT_TRUE(heldDuring);
    EXPECT_TRUE(main->Mailbox->Idle);
}

// ---------------------------------------------------------------- the link in the field

namespace {

// A serial control whose device can be pulled out, or whose open is refused
// with a reason.
struct FieldControl : sim::FakeSerialControl {
    using sim::FakeSerialControl::FakeSerialControl;
    bool lost = false;
    QString reason;
    bool deviceLost() override { return lost; }
    QString errorText() const override { return reason; }
};

} // namespace

TEST_F(WindowRig, PortThatCannotOpenSaysWhichDeviceAndWhy) {
    // A device node the user may not use, in a group that may: the refusal
    // comes from the control, with the explanation the layer gives for that
    // node (tests may run as root, whom the system refuses nothing).
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString locked = dir.filePath(QStringLiteral("ttyUSB7"));
    {
        QFile f(locked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    gid_t gid = ::getegid();
    if (::geteuid() == 0)
        if (const struct group* g = ::getgrnam("dialout")) gid = g->gr_gid;
    ASSERT_EQ(::chown(QFile::encodeName(locked).constData(), ::geteuid(), gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0660), 0);
    const struct group* owning = ::getgrgid(gid);
    ASSERT_TRUE(owning && gid != 0);
    // A port that another program holds.
    testing_support::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const QString held = pty.slavePath;
    QSerialPort other;
    other.setPortName(held);
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));

    struct Case {
        const char* name;
        QString path;
        QString expected;   // a part of the message shown
    };
    const QString missing = QStringLiteral("/dev/ttyQuillstaneGone3");
    const Case cases[] = {
        {"missing device", missing, missing + QStringLiteral(" could not be opened: ") +
                                        QString::fromLocal8Bit(strerror(ENOENT))},
        {"no permission", locked,
         QStringLiteral("member of the group \"%1\"").arg(QString::fromLocal8Bit(owning->gr_name))},
        {"port in use", held, held + QStringLiteral(" could not be opened: ") +
                                  QString::fromLocal8Bit(strerror(EBUSY)) +
                                  QStringLiteral(". Another program is using the port")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.boxes.clear();
        delete main->Port;
        if (c.path == locked) {
            auto control = std::make_unique<FieldControl>(line);
            control->openResult = 0;
            control->reason = plat::describeOpenFailure(locked, EACCES);
            main->Port = new TPortCOM(main, std::move(control));
        } else {
            // The real serial layer on that path.
            plat::SerialControl::setPortPath(1, c.path);
            main->Port = new TPortCOM(main);
        }
        main->Connect1Click();
        EXPECT_FALSE(main->Powered);
        EXPECT_FALSE(main->PowerOnOffBtn->isChecked());
        ASSERT_EQ(services.boxes.size(), 1u);
        EXPECT_TRUE(services.boxes[0].text.contains(c.expected)) << services.boxes[0].text.toStdString();
        EXPECT_EQ(services.boxes[0].caption, QStringLiteral("Problem occured"));
    }
    plat::SerialControl::resetPortPaths();
    other.close();
}

TEST_F(WindowRig, LostLinkTurnsTheWindowOffAndSaysSo) {
    delete main->Port;
    auto owned = std::make_unique<FieldControl>(line);
    FieldControl* control = owned.get();
    main->Port = new TPortCOM(main, std::move(owned));
    Driver* d = installDriver();
    (void)d;
    main->Port->Open(1, 38400, QString(), false, QString(), 0);
    main->attachLinkHooks();
    main->SetPoweredState(true);
    ASSERT_TRUE(main->Powered);

    control->reason = QStringLiteral("The instrument link on /dev/ttyUSB0 was lost: the device was removed.");
    control->lost = true;
    // The next wait on the link meets the loss.
    EXPECT_EQ(raisedText([&] { main->Port->Getcom(); }), "Port err. Getcom");
    EXPECT_EQ(main->Port->IsOpen(), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(main->Powered);
    EXPECT_TRUE(main->RsOffImg->isVisibleTo(main));
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].caption, QStringLiteral("Instrument link lost"));
    EXPECT_TRUE(services.boxes[0].text.startsWith(control->reason)) << services.boxes[0].text.toStdString();
}

TEST_F(WindowRig, StopEndsALinkWaitAtOnce) {
    main->Port->Open(1, 38400, QString(), false, QString(), 0);
    main->attachLinkHooks();
    instrument.silence = -1;
    ASSERT_TRUE(main->Mailbox->Post(request::Run));
    const uint32_t t0 = services.clockMs;
    services.onProcessEvents = [&] {
        if (services.clockMs - t0 > 500) main->Mailbox->Post(request::Stop);
    };
    EXPECT_EQ(raisedText([&] { main->Port->Getcom(); }), "Port err. Getcom");
    EXPECT_LT(services.clockMs - t0, 5000u);
    services.onProcessEvents = nullptr;
    main->Mailbox->Reset();
}
