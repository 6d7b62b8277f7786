// The receiver calibration with scripted gain factors and message-box
// answers, the generator check on the scripted driver, and the handshake
// member on an in-memory link.
#include "engine/Brova.h"
#include "engine/Calibration.h"
#include "engine/Handshake.h"
#include "engine/Mailbox.h"
#include "engine/WindowServices.h"
#include "port/Portcom.h"
#include "sim/FakeLink.h"
#include "sim/HandshakeResponder.h"
#include "support/FakeServices.h"
#include "support/ScriptedBrova.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

// One Show call as the banner saw it: the visibility flag and the text.
struct BannerCall {
    int visible;
    QString text;
};

// Views that record what the engine shows on the banner.
struct RecordingViews : ViewFactory {
    std::vector<BannerCall> banner;
    struct Banner : BannerView {
        RecordingViews* owner;
        explicit Banner(RecordingViews* o) : owner(o) {}
        // Records the visibility and the text in call order and ignores the third argument.
        void Show(int visible, const QString& text, int) override { owner->banner.push_back({visible, text}); }
    };
    // Registers itself as the view factory for its lifetime. The destructor clears the
    // registration so nothing keeps pointing at a destroyed rig.
    RecordingViews() { setViewFactory(this); }
    ~RecordingViews() override { setViewFactory(nullptr); }
    std::unique_ptr<BannerView> makeBannerView() override { return std::make_unique<Banner>(this); }
};

// Window services for the tests: the mailbox is where they post Stop requests, and PowerOffReset
// calls are counted.
struct Window : WindowServices {
    TButtonMessage box;
    int powerOffResets = 0;
    Window() { setWindowServices(this); }
    ~Window() override { setWindowServices(nullptr); }
    TButtonMessage& Mailbox() override { return box; }
    void PowerOffReset() override { ++powerOffResets; }
};

// The scripted driver with gain factors measured from a queue and the
// full-calibration flag of each measurement recorded.
struct GainBrova : testing_support::ScriptedBrova {
    // Each CalibrateReceivers call takes the front gain; once the queue is empty, every call gets
    // gainDefault.
    std::deque<float> gains;
    float gainDefault = 2500.0f;
    std::vector<bool> fullFlags;
    // Records whether the measurement was full and sets KAmpl before handing the call on to the
    // scripted driver.
    void CalibrateReceivers(bool full) override {
        fullFlags.push_back(full);
        KAmpl = gains.empty() ? gainDefault : gains.front();
        if (!gains.empty()) gains.pop_front();
        ScriptedBrova::CalibrateReceivers(full);
    }
};

struct Rig {
    testing_support::FakeServices services;
    RecordingViews views;
    Window window;
    testing_support::RecordingEngineHost host;
    GainBrova brova;

    // Every test starts stopped and past the first run, with the user configuration stored so
    // Calibrate has a previous Larmor frequency to compare against.
    Rig() {
        brova.PulseMoment = 5;
        brova.ShowUserConfig();
        brova.FirstRun = false;
        brova.State = StateStopped;
    }
    int measured() const { return brova.count("CalibrateReceivers"); }
    // False when the banner was never shown; true only if the last Show call hid it.
    bool bannerHidden() const { return !views.banner.empty() && views.banner.back().visible == 0; }
};

const QString kAntenna = QString::fromLatin1(AntennaDisconnectedText);

} // namespace

// With FirstRun set, the single measurement is full, the default gain of 2500 passes, and
// AutoSetup follows with no message box.
TEST(Calibrate, GoodGainAtOnceThenAutoSetup) {
    Rig rig;
    rig.brova.FirstRun = true;
    rig.brova.LarmorFreq = 2100.0f;
    rig.brova.ShowUserConfig();
    EXPECT_TRUE(rig.brova.Calibrate(false));
    EXPECT_FALSE(rig.brova.FirstRun);
    // The first run calibrates in full.
    EXPECT_EQ(rig.brova.fullFlags, std::vector<bool>{true});
    EXPECT_EQ(rig.brova.count("AutoSetup"), 1);
    EXPECT_TRUE(rig.services.boxes.empty());
    ASSERT_GE(rig.views.banner.size(), 2u);
    // The calibration banner is shown first and hidden at the end.
    EXPECT_EQ(rig.views.banner.front().text, QString::fromLatin1(CalibrationBanner));
    EXPECT_TRUE(rig.bannerHidden());
    // The configuration went to the current record.
    EXPECT_FLOAT_EQ(rig.brova.CurrentSignal->LarmorFreq, 2100.0f);
}

TEST(Calibrate, LowGainIsMeasuredAgainInFull) {
    Rig rig;
    // 1900 is below the minimum of 2000 named in the Bad Value text, so a full measurement
    // follows, and 2100 then passes without a box.
    rig.brova.gains = {1900.0f, 2100.0f};
    EXPECT_TRUE(rig.brova.Calibrate(false));
    EXPECT_EQ(rig.brova.fullFlags, (std::vector<bool>{false, true}));
    EXPECT_TRUE(rig.services.boxes.empty());
}

TEST(Calibrate, DisconnectedAntennaAsksAndOkMeasuresAgain) {
    Rig rig;
    // 650 fails both the quick and the full measurement, which raises the antenna box. Ok gives a
    // third measurement, and that one gets 2500.
    rig.brova.gains = {650.0f, 650.0f, 2500.0f};
    rig.services.answers = {plat::mrOk};
    EXPECT_TRUE(rig.brova.Calibrate(false));
    ASSERT_EQ(rig.services.boxes.size(), 1u);
    EXPECT_EQ(rig.services.boxes[0].text, kAntenna);
    EXPECT_EQ(rig.services.boxes[0].caption, "Problem occured");
    EXPECT_EQ(rig.services.boxes[0].buttons, plat::Buttons::OkCancel);
    EXPECT_EQ(rig.measured(), 3);
}

TEST(Calibrate, DisconnectedAntennaCancelEndsTheCalibration) {
    Rig rig;
    // Every measurement reads 650, and Cancel on the antenna box ends Calibrate with false before
    // AutoSetup runs.
    rig.brova.gainDefault = 650.0f;
    rig.services.answers = {plat::mrCancel};
    EXPECT_FALSE(rig.brova.Calibrate(false));
    EXPECT_EQ(rig.services.boxes.size(), 1u);
    EXPECT_EQ(rig.brova.count("AutoSetup"), 0);
    EXPECT_TRUE(rig.bannerHidden());
}

TEST(Calibrate, BadValueAnswers) {
    struct Case {
        int answer;
        bool result;
        int measurements;
    };
    // 1500 twice per pass (the second in full); Retry measures a third time
    // and gets the default 2500.
    for (const Case& c : {Case{plat::mrIgnore, true, 2}, Case{plat::mrRetry, true, 3}, Case{plat::mrAbort, false, 2}}) {
        Rig rig;
        rig.brova.gains = {1500.0f, 1500.0f};
        rig.services.answers = {c.answer};
        EXPECT_EQ(rig.brova.Calibrate(false), c.result) << c.answer;
        ASSERT_EQ(rig.services.boxes.size(), 1u) << c.answer;
        // The box names the measured gain and the minimum it fell below.
        EXPECT_EQ(rig.services.boxes[0].text, "Rx gain factor = 1500 < Min value = 2000");
        EXPECT_EQ(rig.services.boxes[0].caption, "Bad Value");
        EXPECT_EQ(rig.services.boxes[0].buttons, plat::Buttons::AbortRetryIgnore);
        EXPECT_EQ(rig.measured(), c.measurements) << c.answer;
        EXPECT_TRUE(rig.bannerHidden());
    }
}

TEST(Calibrate, LarmorChangeAboveFourHertzCalibratesInFull) {
    // ShowUserConfig stores next as the configured frequency, and then the driver's value becomes
    // 2000. A difference of exactly 4 Hz keeps the quick measurement, while 4.1 Hz in either
    // direction forces a full one.
    for (const auto& [next, full] : {std::pair{2004.0f, false}, std::pair{2004.1f, true}, std::pair{1995.9f, true}}) {
        Rig rig;
        rig.brova.LarmorFreq = next;
        rig.brova.ShowUserConfig();
        rig.brova.LarmorFreq = 2000.0f;
        EXPECT_TRUE(rig.brova.Calibrate(false));
        ASSERT_FALSE(rig.brova.fullFlags.empty());
        EXPECT_EQ(rig.brova.fullFlags.front(), full) << next;
    }
}

TEST(Calibrate, ForcedCalibrationIsFullAndStartsStopped) {
    Rig rig;
    rig.brova.State = StateRunning;
    // Forcing calibrates in full even from Running and leaves the state Stopped.
    EXPECT_TRUE(rig.brova.Calibrate(true));
    EXPECT_EQ(rig.brova.fullFlags, std::vector<bool>{true});
    EXPECT_EQ(rig.brova.State, StateStopped);
}

TEST(Calibrate, RunningStateMeasuresNothingAndPassesNoStopTest) {
    Rig rig;
    rig.brova.State = StateRunning;
    // The posted Stop changes nothing here: a running driver is neither measured nor set up, and
    // Calibrate still returns true.
    rig.window.box.Post(request::Stop);
    EXPECT_TRUE(rig.brova.Calibrate(false));
    EXPECT_EQ(rig.measured(), 0);
    EXPECT_EQ(rig.brova.count("AutoSetup"), 0);
    EXPECT_EQ(rig.brova.State, StateRunning);
}

TEST(Calibrate, PausedStateRepeatsAutoSetupAndRunsAgain) {
    Rig rig;
    rig.brova.State = StatePaused;
    // A paused driver skips the measurement, repeats AutoSetup and is set running. With a Stop
    // posted, it returns false and stays paused.
    EXPECT_TRUE(rig.brova.Calibrate(false));
    EXPECT_EQ(rig.measured(), 0);
    EXPECT_EQ(rig.brova.count("AutoSetup"), 1);
    EXPECT_EQ(rig.brova.State, StateRunning);

    Rig stopped;
    stopped.brova.State = StatePaused;
    stopped.window.box.Post(request::Stop);
    EXPECT_FALSE(stopped.brova.Calibrate(false));
    EXPECT_EQ(stopped.brova.count("AutoSetup"), 0);
    EXPECT_EQ(stopped.brova.State, StatePaused);
}

TEST(Calibrate, StopBeforeTheMeasurement) {
    Rig rig;
    // A Stop posted before the start means nothing is measured, false comes back and the banner
    // still ends hidden.
    rig.window.box.Post(request::Stop);
    EXPECT_FALSE(rig.brova.Calibrate(false));
    EXPECT_EQ(rig.measured(), 0);
    EXPECT_TRUE(rig.bannerHidden());
}

TEST(Calibrate, StopDuringTheMeasurement) {
    Rig rig;
    rig.brova.gainDefault = 650.0f;   // would ask about the antenna
    // The Stop arrives while the first measurement is running, so the low gain never gets to raise
    // the antenna box.
    rig.brova.onCall = [&](const std::string& name) {
        if (name == "CalibrateReceivers") rig.window.box.Post(request::Stop);
    };
    EXPECT_FALSE(rig.brova.Calibrate(false));
    EXPECT_TRUE(rig.services.boxes.empty());
    EXPECT_EQ(rig.brova.count("AutoSetup"), 0);
    EXPECT_TRUE(rig.bannerHidden());
}

// ---------------------------------------------------------------- generator check

namespace {

// Stack limits of 16 and 24 and a flag of 1 that the check must restore, plus a temporary
// directory so any file the check writes would show up.
struct CheckRig : Rig {
    QTemporaryDir dir;
    CheckRig() {
        brova.SetStackMax(16);
        brova.SetAutoStackMax(24);
        brova.FlagStackMax = 1;
        brova.SetDirectoryName(dir.path());
        brova.ShowUserConfig();
    }
    // True when the temporary directory holds no entries.
    bool folderEmpty() const { return QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty(); }
};

} // namespace

TEST(CheckGenerator, LastFourMomentsTwoStacksEachAndNoFile) {
    for (const int model : {ModelBasic, ModelMultiReceiver}) {
        CheckRig rig;
        rig.brova.ModelCode = model;
        // Raw saving is asked for on the command line, yet the check must still write nothing.
        rig.services.setArgs({"raw"});
        std::vector<int> moments;
        rig.brova.onCall = [&](const std::string& name) {
            // With PulseMoment 5 from Rig, the expected 2 to 5 are the last four moments, and four
            // moments of two stacks each make the 8 acquisitions.
            if (name == "PrepareMoment") moments.push_back(rig.brova.PulseNumber + 1);
        };
        rig.brova.CheckGenerator();
        EXPECT_EQ(moments, (std::vector<int>{2, 3, 4, 5})) << model;
        EXPECT_EQ(rig.brova.count("Acquire"), 8) << model;
        EXPECT_TRUE(rig.brova.writtenRawFiles.empty()) << model;
        EXPECT_TRUE(rig.brova.receiverFileFolders.empty()) << model;
        EXPECT_TRUE(rig.folderEmpty()) << model;
        EXPECT_EQ(rig.brova.State, StateRunning);
        // The stack settings are back.
        EXPECT_EQ(rig.brova.StackMax, 16);
        EXPECT_EQ(rig.brova.AutoStackMax, 24);
        EXPECT_EQ(rig.brova.FlagStackMax, 1);
    }
}

TEST(CheckGenerator, FailedCalibrationOrLoopTuningEndsTheCheck) {
    CheckRig rig;
    // A gain of 100 answered with Cancel fails the calibration, so the check acquires nothing.
    rig.brova.gainDefault = 100.0f;
    rig.services.answers = {plat::mrCancel};
    rig.brova.CheckGenerator();
    EXPECT_EQ(rig.brova.count("Acquire"), 0);

    CheckRig untuned;
    // A failed loop tuning also ends the check before any acquisition and leaves the stack
    // settings as they were.
    untuned.brova.checkLoopTuningResult = false;
    untuned.brova.CheckGenerator();
    EXPECT_EQ(untuned.brova.count("Acquire"), 0);
    EXPECT_EQ(untuned.brova.StackMax, 16);
    EXPECT_EQ(untuned.brova.FlagStackMax, 1);
}

TEST(CheckGenerator, ExceptionIsShownAndSettingsRestored) {
    CheckRig rig;
    rig.brova.onCall = [](const std::string& name) {
        // A throw from RefreshStatus must reach the shown-exception list, cause one power-off
        // reset and still leave the stack settings restored.
        if (name == "RefreshStatus") throw plat::Exception("DCDC ERROR");
    };
    rig.brova.CheckGenerator();
    EXPECT_EQ(rig.services.exceptions, QStringList{"DCDC ERROR"});
    EXPECT_EQ(rig.window.powerOffResets, 1);
    EXPECT_EQ(rig.brova.StackMax, 16);
    EXPECT_EQ(rig.brova.AutoStackMax, 24);
    EXPECT_EQ(rig.brova.FlagStackMax, 1);
}

// ---------------------------------------------------------------- handshake

TEST(HandshakeMember, SetsModelCodeAndHonoursStop) {
    testing_support::FakeServices services;
    Window window;
    sim::FakeLine line;
    sim::SimInstrument instrument;
    sim::HandshakeResponder responder;
    // The fake line is joined to the simulated instrument, which the handshake responder scripts.
    line.instrument = &instrument;
    responder.install(instrument);
    TPortCOM port(nullptr, std::make_unique<sim::FakeSerialControl>(line));
    ASSERT_EQ(port.Open(1, HandshakeBaud, QString(), false, QString(), 0), 1);

    // The model code the responder reports becomes the driver's ModelCode.
    responder.modelCode = 64;
    TBrova brova(nullptr);
    EXPECT_TRUE(brova.Handshake(&port));
    EXPECT_EQ(brova.ModelCode, 64);

    // With the responder's missingConfirmations at -1 and a Stop posted, Handshake gives up with
    // false and shows no box; a null port is refused outright.
    responder.missingConfirmations = -1;
    window.box.Post(request::Stop);
    EXPECT_FALSE(brova.Handshake(&port));
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_FALSE(brova.Handshake(nullptr));
}
