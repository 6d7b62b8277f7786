// The main window's own pieces put together: the service menu and the
// diagnostic sweeps behind the Checking and File items, the starting look of
// the three graphs, and the port menu while the link is busy.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

#include "app/Label.h"
#include "app/Main.h"
#include "app/Maintools.h"
#include "chart/Pesgvcl.h"
#include "engine/Mailbox.h"
#include "platform/Settings.h"
#include "port/Portcom.h"
#include "port/Portusb.h"
#include "sim/FakeLink.h"
#include "support/FakeServices.h"
#include "test_power_rig.h"

using testing_support::FakeServices;

namespace {

struct MainWindowWiring : ::testing::Test {
    FakeServices services;
    QTemporaryDir tmp;
    TMainFrm* main = nullptr;

    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        plat::setSettingsPath(tmp.filePath(QStringLiteral("settings.ini")));
        const QString program = tmp.filePath(QStringLiteral("program"));
        QDir().mkpath(program);
        TMainFrm::SetProgramFolder(program);
        TMainFrm::SetUsbDeviceCounter([] { return 0; });
        main = new TMainFrm;
        new TLabelFrm(main);
        main->FormCreate();
    }
    void TearDown() override {
        delete main;
        plat::setSettingsPath(QString());
        TMainFrm::SetProgramFolder(QString());
        TMainFrm::SetUsbDeviceCounter(nullptr);
    }
    int boxesWith(const QString& text) const {
        int n = 0;
        for (const auto& b : services.boxes) n += b.text == text ? 1 : 0;
        return n;
    }
};

} // namespace

TEST_F(MainWindowWiring, HardTestMenuIsFilledWithItsItems) {
    const QList<QAction*> items = main->HardTest1->actions();
    EXPECT_GT(items.size(), 20);
    for (const char* name : {"GeneratorRelay1", "PreampliGain1", "CheckInput1", "MeasureUBat1", "GetAdc1",
                             "VerifyAddressDcDc21", "Bandpass1", "CheckGain1"})
        EXPECT_NE(main->HardTest1->findChild<QObject*>(QLatin1String(name)), nullptr) << name;
}

// Each Checking and File item reaches its handler exactly once: a second
// connection would start the sweep again after the first one returned.
TEST_F(MainWindowWiring, RxGainSweepItemAsksOnce) {
    const QString ask = QStringLiteral("Check and save Rx gain factor <Kampl> for a range of frequencies");
    services.answers = {plat::mrCancel, plat::mrCancel};
    main->Freqcheck1->trigger();
    EXPECT_EQ(boxesWith(ask), 1);
    EXPECT_TRUE(main->Mailbox->Idle);
}

TEST_F(MainWindowWiring, NoiseMonitorItemAsksOnceAndReturnsTheWindowToIdle) {
    main->Noisecheck1->trigger();  // the count query is cancelled
    EXPECT_EQ(services.queries.size(), 1) << services.queries.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_FALSE(main->StopBtn->isEnabled());
    EXPECT_EQ(tagOf(main->RunBtn), 0);
}

TEST_F(MainWindowWiring, MeasureUBatIsTheStatusRequest) {
    // A command holds the mailbox: the status request is left posted for it.
    MailboxClaim running(*main->Mailbox, request::Service);
    ASSERT_TRUE(running);
    QAction* measure = main->HardTest1->findChild<QAction*>(QStringLiteral("MeasureUBat1"));
    ASSERT_NE(measure, nullptr);
    measure->trigger();
    EXPECT_EQ(main->Mailbox->Request, request::Status);
}

TEST_F(MainWindowWiring, GraphsStartWithTheirOwnLook) {
    EXPECT_EQ(main->MainGraph->GetRYAxisLabel(), QStringLiteral("Right Y Axis #1"));
    EXPECT_EQ(main->MomentGraph->GetXAxisLabel(), QStringLiteral("<Q> A.ms"));
    EXPECT_EQ(main->MomentGraph->GetYAxisLabel(), QStringLiteral("<E0> nV"));
    EXPECT_EQ(main->SystemGraph->GetDataPrecision(), sgOneDecimal);
    EXPECT_EQ(main->SystemGraph->GetRYAxisLabel(), QStringLiteral("Right Y Axis #1"));
}

// ---- port menu while the link is in use

TEST_F(MainWindowWiring, PortChoiceIsRefusedWhileACommandOrAnOpeningHoldsTheLink) {
    TPortVirt* port = main->Port;
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(main->PortNum, 1);
    const struct {
        const char* what;
        std::function<void()> enter, leave;
    } cases[] = {
        {"command holds the mailbox", [&] { main->Mailbox->Post(request::Service); },
         [&] { main->Mailbox->Reset(); }},
        {"instrument call running", [&] { main->beginInstrumentCall(); }, [&] { main->endInstrumentCall(); }},
        {"link being opened", [&] { port->SetState(psOpening); }, [&] { port->SetState(psClosed); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.enter();
        main->ComCheck(main->USBLink1);
        EXPECT_EQ(main->Port, port);
        EXPECT_EQ(main->PortNum, 1);
        EXPECT_TRUE(main->Com11->isChecked());
        EXPECT_FALSE(main->USBLink1->isChecked());
        EXPECT_TRUE(services.boxes.empty());
        c.leave();
    }
    // Idle again and never opened: the choice goes through.
    main->ComCheck(main->USBLink1);
    EXPECT_EQ(main->PortNum, 5);
    EXPECT_NE(dynamic_cast<TPortUSB*>(main->Port), nullptr);
}

// The realistic case: the operator picks another port from the menu while
// the first power-on is inside the link's Open, its waits letting window
// messages run.
struct PortChoiceDuringPowerOn : power_rig::WindowRig {};

TEST_F(PortChoiceDuringPowerOn, LinkObjectSurvivesAChoiceMadeInsideItsOpen) {
    TPortVirt* port = main->Port;
    int tries = 0;
    auto choose = [&] {
        if (main->Port != port) return;  // already replaced: stop trying
        ++tries;
        main->ComCheck(main->USBLink1);
    };
    services.onProcessEvents = choose;
    services.onSleep = [&](uint32_t) { choose(); };
    main->Connect1Click();
    services.onProcessEvents = nullptr;
    services.onSleep = nullptr;
    EXPECT_GT(tries, 0);
    EXPECT_EQ(main->Port, port);
    EXPECT_EQ(main->PortNum, 1);
    EXPECT_NE(port->OpenedOnce, 0);  // the Open went through on the link object it started on
    EXPECT_TRUE(main->Com11->isChecked());
}

// ---- the window's end releases the link

namespace {
// A serial control that notes when it is released.
struct NotingControl : sim::FakeSerialControl {
    NotingControl(sim::FakeLine& line, bool& released) : FakeSerialControl(line), released_(released) {}
    ~NotingControl() override { released_ = true; }
    bool& released_;
};
} // namespace

TEST_F(MainWindowWiring, DeletingTheWindowReleasesTheLinkDevice) {
    sim::FakeLine line;
    bool released = false;
    delete main->Port;
    main->Port = new TPortCOM(main, std::make_unique<NotingControl>(line, released));
    main->Port->SetState(1);
    delete main;
    main = nullptr;
    EXPECT_TRUE(released);
}
