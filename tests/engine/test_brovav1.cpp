// The basic-model driver against the scripted basic instrument on the
// in-memory serial link.
#include "engine/Brovav1.h"

#include "engine/Mailbox.h"
#include "engine/WindowServices.h"
#include "port/PortRigs.h"
#include "sim/BasicModelSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

struct ViewLog {
    std::vector<int> dcdcFlags;
    std::vector<int> dcdcVoltages;
    std::vector<int> batteryFlags;
    std::vector<float> batteryVoltages;
};
struct RecDcDc : DcDcView {
    ViewLog* log;
    explicit RecDcDc(ViewLog* l) : log(l) {}
    void SetFlag(int i) override { log->dcdcFlags.push_back(i); }
    void SetVoltage(int v) override { log->dcdcVoltages.push_back(v); }
};
struct RecBat : BatView {
    ViewLog* log;
    explicit RecBat(ViewLog* l) : log(l) {}
    void SetFlag(int i) override { log->batteryFlags.push_back(i); }
    void SetVoltage(float v) override { log->batteryVoltages.push_back(v); }
};
struct RecFactory : ViewFactory {
    ViewLog log;
    RecFactory() { setViewFactory(this); }
    ~RecFactory() override { setViewFactory(nullptr); }
    std::unique_ptr<DcDcView> makeDcDcView() override { return std::make_unique<RecDcDc>(&log); }
    std::unique_ptr<BatView> makeBatView() override { return std::make_unique<RecBat>(&log); }
};

struct Window : WindowServices {
    TButtonMessage box;
    std::vector<int> dialogs;
    Window() { setWindowServices(this); }
    ~Window() override { setWindowServices(nullptr); }
    TButtonMessage& Mailbox() override { return box; }
    void ShowTuningCapacitorDialog(int kind, double, double) override { dialogs.push_back(kind); }
};

struct DriverRig {
    RecFactory views;
    Window window;
    ComRig com;
    sim::BasicModelSim model;
    std::unique_ptr<TBrovaV1> brova;

    DriverRig() {
        // The rig plays the window: the operator's Stop is the mailbox's.
        com.port->StopAsked = [] { return StopRequested(); };
        model.install(com.instrument);
        brova = std::make_unique<TBrovaV1>(nullptr, com.port.get());
        // Board type 0: DC/DC scale 1, so a set-point code is 80 per volt.
        brova->BoardType = 0;
        brova->UdcScale = 1.0f;
        brova->UdcMax = 380;
        brova->UdcMin = 8;
        brova->UdcSetpoint = 200;
        brova->DownloadCurrentScale = 2.0f;
        brova->WindowsCompatible = 512;
    }
    // Fills record i with n pairs (base + k, -k).
    void fill(int i, int n, int base) {
        model.records[size_t(i)].clear();
        for (int k = 0; k < n; ++k) model.records[size_t(i)].push_back({int16_t(base + k), int16_t(-k)});
    }
};

} // namespace

// A reading whose answer did not come right (garbled echoes, or an answer
// cut short) gives no value: it raises, naming the command, and no display,
// flag or measured value is made of it.
TEST(BasicReadings, NoValueIsMadeOfAFailedAnswer) {
    struct Case {
        int cmd;
        int valueWords;
        std::function<void(TBrovaV1&)> read;
    };
    const Case cases[] = {
        {cwcmd::Battery, 0, [](TBrovaV1& b) { b.ReadBattery(true); }},
        {cwcmd::Status, 0, [](TBrovaV1& b) { b.ReadStatus(); }},
        {cwcmd::DcDcVoltage, 0, [](TBrovaV1& b) { b.ReadUdc(); }},
        {cwcmd::RawAdc, 0, [](TBrovaV1& b) { b.MeasureNoise(); }},
        {cwcmd::LoopPresence, 1, [](TBrovaV1& b) { b.CheckLoop(); }},
        {cwcmd::LoopVoltage, 0, [](TBrovaV1& b) { b.Uant = b.ReadUant(); }},
    };
    for (bool cut : {false, true}) {
        for (const Case& c : cases) {
            DriverRig rig;
            TBrovaV1& b = *rig.brova;
            b.Calibrated = true;   // the loop is checked
            b.RangeReel = 5000.0f;
            b.Noise = 100.0f;
            b.Batterie = 24.0f;
            b.Uant = 300.0f;
            if (cut) {
                rig.model.cw.on(c.cmd, c.valueWords,
                                [](sim::CodedWordResponder& r, const auto&) { r.sendRaw(sim::Bytes{0x12}); });
            } else {
                // Every attempt of the command is echoed wrong; the others answer.
                rig.model.cw.refused = {c.cmd};
            }
            const std::string raised = raisedText([&] { c.read(b); });
            const std::string name = CwCommandName(c.cmd).toStdString();
            EXPECT_EQ(raised, "No value from the instrument: " +
                                  (cut ? "the answer to " + name + " came cut short." :
                                         name + " got no right echo in 12 attempts."))
                << name;
            // What the gauges show is what the instrument measured (the noise
            // reading reads the battery first), nothing else.
            for (float v : rig.views.log.batteryVoltages) EXPECT_FLOAT_EQ(v, BatteryVolts(6500, 0)) << name;
            for (int f : rig.views.log.batteryFlags) EXPECT_EQ(f, FlagImageNormal) << name;
            EXPECT_TRUE(rig.views.log.dcdcVoltages.empty()) << name;
            EXPECT_FLOAT_EQ(b.Batterie, 24.0f) << name;
            EXPECT_FLOAT_EQ(b.Uant, 300.0f) << name;
            EXPECT_EQ(b.FlagError->MissingLoop, 0) << name;
            EXPECT_EQ(b.FlagError->DoorOpen, 0) << name;
            EXPECT_EQ(b.FlagError->OverHeat, 0) << name;
            EXPECT_EQ(b.FlagError->BatteryLow, 0) << name;
            // A noise that could not be read is none, not one made of -1.
            EXPECT_GE(b.Noise, 0.0f) << name;
            EXPECT_FALSE(rig.com.port->LinkLost) << name;
        }
    }
}

// ------------------------------------------------------------ model data

TEST(BasicModelData, TimingWords) {
    struct Case {
        float f;
        int nbPulse;
        int volts;
        int stackCorrect;
        int32_t words[11];
        int32_t tail[3];
        float sampleInterval;
    };
    const Case cases[] = {
        // Single pulse at low voltage: the second pulse mirrors the first.
        {2000.0f, 0, 0, 0, {51, 160, 21, 320, 251, 160, 21, 320, 1, 0, 0}, {298, 98, 1}, 2.0f},
        // Single pulse above 14 V: no second pulse.
        {2000.0f, 0, 100, 0, {51, 160, 21, 320, 251, 0, 0, 0, 0, 0, 0}, {298, 98, 1}, 2.0f},
        // Double pulse, odd stack: the sign turns.
        {1000.0f, 1, 100, 3, {26, 80, 11, 160, 126, 880, 6, 160, 76, 0, 0}, {136, 48, -1}, 4.0f},
    };
    for (const Case& c : cases) {
        TConfig cfg;
        cfg.LarmorFreq = c.f;
        cfg.NbPulse = c.nbPulse;
        cfg.NoiseRecTime = 100;
        cfg.PulseDuration = 40;
        cfg.SignalRecTime = 500;
        cfg.DelayTime = 200;
        cfg.PulseDuration2 = 20;
        cfg.SignalRecTime2 = 300;
        const TimingPlan p = PlanTiming(cfg, c.volts, c.stackCorrect);
        for (int i = 0; i < 11; ++i) EXPECT_EQ(p.words[i], c.words[i]) << c.f << " word " << i;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(p.tail[i], c.tail[i]) << c.f << " tail " << i;
        EXPECT_FLOAT_EQ(p.sampleInterval, c.sampleInterval);
        EXPECT_EQ(p.signalRecTime, 500);
    }
}

TEST(BasicModelData, RecordingLongerThanARecordIsCutToFit) {
    TConfig cfg;
    cfg.LarmorFreq = 800.0f;            // 5 ms a sample
    cfg.SignalRecTime = 400000;
    cfg.NoiseRecTime = 100;
    const TimingPlan p = PlanTiming(cfg, 0, 0);
    EXPECT_EQ(p.signalRecTime, 5 * 76798);
    EXPECT_LE(p.words[4], BlockCapacity);
    EXPECT_EQ(p.noiseRecTime, 100);
}

TEST(BasicModelData, GainsStacksAndRanges) {
    // KAmpl 4000, range 200000: target 3.75 -> gain 5, range 150000 nV.
    EXPECT_EQ(NearestGain(3.75), 5);
    EXPECT_FLOAT_EQ(RangeForGain(5, 4000.0f), 150000.0f);
    EXPECT_EQ(NearestGain(1.5), 1);       // a tie keeps the first
    EXPECT_EQ(NearestGain(1000.0), 200);
    EXPECT_EQ(NearestGain(0.0), 1);
    EXPECT_EQ(AutoStacksForNoise(80.0f), 16);
    EXPECT_EQ(AutoStacksForNoise(3000.0f), 256);
    EXPECT_EQ(AutoStacksForNoise(1010.0f), 100);
    EXPECT_EQ(AutoStacksForNoise(2575.0f), 256);
    EXPECT_FLOAT_EQ(AutoRangeForNoise(80.0f), 4000.0f);
    EXPECT_FLOAT_EQ(AutoRangeForNoise(1000.0f), 8000.0f);
    EXPECT_FLOAT_EQ(AutoRangeForNoise(1e7f), 200000.0f);
    // An uncalibrated gain factor gives a finite range.
    EXPECT_TRUE(std::isfinite(RangeForGain(1, 0.0f)));
    EXPECT_FLOAT_EQ(UdcTolerance(20), 1.0f);
    EXPECT_FLOAT_EQ(UdcTolerance(100), 1.5f);
    EXPECT_FLOAT_EQ(UdcTolerance(101), 2.0f);
    EXPECT_NEAR(BatteryVolts(6000, 0), 6000 * 2.9702e-3 + 4.1464, 1e-4);
    EXPECT_NEAR(BatteryVolts(6000, 4), 6000 * 1.09091e-3 + 0.5, 1e-4);
}

TEST(BasicModelData, BoardVariants) {
    struct Case { int type; int nbDcDc; int q; int udcMax; int udcMin; int iAnt; int uAnt; float uantScale; int group; int udcTest; };
    const Case cases[] = {
        {0, 1, 600, 380, 8, 250, 2600, 1321.0f, 3, 80},
        {1, 1, 600, 430, 8, 250, 4000, 2000.0f, 3, 80},
        {1, 1, 400, 999, 8, 250, 4000, 2000.0f, 3, 80},   // maximum unchanged
        {2, 1, 600, 430, 6, 250, 2600, 1321.0f, 2, 80},
        {3, 1, 600, 430, 8, 450, 3000, 2600.0f, 3, 80},
        {6, 2, 600, 430, 8, 600, 4000, 2600.0f, 3, 80},
        {7, 1, 600, 110, 5, 150, 1250, 600.0f, 1, 50},
        {-1, 1, 600, 380, 6, 250, 2600, 1321.0f, 3, 80},
    };
    for (const Case& c : cases) {
        StHardConfig hw;
        hw.UdcMax = 999;
        hw.BoardType = c.type;
        hw.NbDcDc = c.nbDcDc;
        ApplyBoardVariant(hw, c.q);
        EXPECT_EQ(hw.UdcMax, c.udcMax) << c.type;
        EXPECT_EQ(hw.UdcMin, c.udcMin) << c.type;
        EXPECT_EQ(hw.IAntMax, c.iAnt) << c.type;
        EXPECT_EQ(hw.UAntMax, c.uAnt) << c.type;
        EXPECT_FLOAT_EQ(hw.UantScale, c.uantScale) << c.type;
        EXPECT_EQ(hw.BoardGroup, c.group) << c.type;
        EXPECT_EQ(hw.UdcTest, c.udcTest) << c.type;
    }
}

// ------------------------------------------------------------ connection

TEST(BasicDriver, ConnectReadsTheBoard) {
    DriverRig rig;
    rig.model.converterCurrent = 600;
    rig.brova = std::make_unique<TBrovaV1>(nullptr, rig.com.port.get());
    ASSERT_TRUE(rig.brova->Connect());
    TBrovaV1& b = *rig.brova;
    EXPECT_EQ(b.BoardType, 3);
    EXPECT_EQ(b.NbDcDc, 1);
    EXPECT_EQ(b.UdcMax, 430);
    EXPECT_EQ(b.IAntMax, 450);
    EXPECT_FLOAT_EQ(b.UdcScale, 1.115f);
    EXPECT_EQ(b.VersionMinor, 2);
    EXPECT_EQ(b.VersionMajor, 1);
    EXPECT_EQ(b.WindowsCompatible, 512);
    EXPECT_EQ(rig.model.blockSize, 512);
    // The maximum set to the test voltage: trunc(80 x 80 / 1.115 + 0.5).
    EXPECT_EQ(rig.model.udcMaxCode, 5740);
    EXPECT_EQ(b.UdcSetpoint, 80);
    EXPECT_EQ(rig.model.stops, 1);
    EXPECT_EQ(b.LastWord, 0);
    EXPECT_EQ(rig.model.cw.missedAcks, 0);
}

TEST(BasicDriver, ConnectVariants) {
    {
        // The strobe bit did not change: an unidentified board.
        DriverRig rig;
        rig.model.strobeToggles = false;
        rig.brova = std::make_unique<TBrovaV1>(nullptr, rig.com.port.get());
        ASSERT_TRUE(rig.brova->Connect());
        EXPECT_EQ(rig.brova->BoardType, -1);
        EXPECT_EQ(rig.brova->UdcMax, 380);
        EXPECT_EQ(rig.brova->UdcMin, 6);
    }
    for (auto [word, expected] : {std::pair{"200", 200}, std::pair{"500", 430}}) {
        DriverRig rig;
        rig.com.services.setArgs({"TEST", word});
        rig.model.converterCurrent = 600;
        rig.brova = std::make_unique<TBrovaV1>(nullptr, rig.com.port.get());
        ASSERT_TRUE(rig.brova->Connect());
        EXPECT_EQ(rig.brova->UdcMax, expected);
    }
    {
        // Old firmware refuses the identification: word transfer.
        DriverRig rig;
        rig.model.cw.refused = {'0'};
        rig.brova = std::make_unique<TBrovaV1>(nullptr, rig.com.port.get());
        ASSERT_TRUE(rig.brova->Connect());
        EXPECT_EQ(rig.brova->WindowsCompatible, 0);
    }
    {
        DriverRig rig;
        rig.model.memoryError = 1;
        rig.brova = std::make_unique<TBrovaV1>(nullptr, rig.com.port.get());
        EXPECT_FALSE(rig.brova->Connect());
        ASSERT_EQ(rig.com.services.boxes.size(), 1u);
        EXPECT_EQ(rig.com.services.boxes[0].text, "Memory error 258");
    }
}

TEST(BasicDriver, DcDcMaximumRepeatsUntilEchoedAndGivesUp) {
    DriverRig rig;
    rig.model.udcMaxMismatches = 2;
    rig.brova->SetUdcMax(500);            // limited to UdcMax 380
    EXPECT_EQ(rig.model.udcMaxCode, 380 * 80);
    EXPECT_EQ(rig.brova->UdcSetpoint, 380);
    rig.model.udcMaxMismatches = 1000;
    EXPECT_EQ(raisedText([&] { rig.brova->SetUdcMax(100); }), "DCDC ERROR");
}

// ------------------------------------------------------------ timing

TEST(BasicDriver, SetupTimingWritesAndUploadsTheWords) {
    DriverRig rig;
    TBrovaV1& b = *rig.brova;
    b.LarmorFreq = 2000.0f;
    b.NbPulse = 0;
    b.NoiseRecTime = 100;
    b.PulseDuration = 40;
    b.SignalRecTime = 500;
    b.StackCorrect = 1;
    b.SetupTiming(0);
    const std::vector<int> words = {51, 160, 21, 320, 251, 160, 21, 320, 1, 0, 0};
    EXPECT_EQ(std::vector<int>(b.SequenceWords, b.SequenceWords + 11), words);
    EXPECT_FLOAT_EQ(b.TParameter::SampleInterval, 2.0f);
    EXPECT_EQ(b.DeadTime, 40);
    EXPECT_EQ(b.PhaseSecondPulse, 50);
    ASSERT_EQ(rig.model.sequenceUploads.size(), 1u);
    std::vector<int> uploaded = words;
    for (int t : {-1 + 320 - 23, -1 + 96 + 1, -1}) uploaded.push_back(t);
    EXPECT_EQ(rig.model.sequenceUploads[0], uploaded);
    EXPECT_EQ(rig.model.cw.executed.back(), 'W');

    // A refused upload sends no timing words that could pass for commands.
    rig.model.cw.refused = {'c'};
    const size_t heard = rig.model.cw.heard.size();
    EXPECT_EQ(raisedText([&] { b.SetupTiming(0); }),
              "Timeout: the sequence timing was not sent: the command \"c\" (sequence timing) got no right echo "
              "in 12 attempts.");
    EXPECT_EQ(rig.model.cw.heard.size() - heard, 12u);
    EXPECT_EQ(rig.model.sequenceUploads.size(), 1u);
}

// ------------------------------------------------------------ DC/DC regulation

TEST(BasicDriver, DcDcRegulationSteps) {
    DriverRig rig;
    // 100 V, tolerance 1.5 V. Aiming 1 V low reaches 96.5 V (too low: aim
    // at the target), then 103 V (too high: aim 1 V low again), then 100 V.
    rig.model.udcOffsets = {-200, 240, 80};
    const float u = rig.brova->SetUdc(100, 150, true);
    EXPECT_FLOAT_EQ(u, 100.0f);
    EXPECT_EQ(rig.model.dcdcSteps, (std::vector<int>{7920, 8000, 7920}));
    // Progress words on the gauge, the target at the end, lamp back to normal.
    EXPECT_NE(std::find(rig.views.log.dcdcFlags.begin(), rig.views.log.dcdcFlags.end(), int(FlagImageWarning)),
              rig.views.log.dcdcFlags.end());
    EXPECT_EQ(rig.views.log.dcdcFlags.back(), FlagImageNormal);
    EXPECT_EQ(rig.views.log.dcdcVoltages.back(), 100);
    EXPECT_EQ(rig.model.cw.missedAcks, 0);
}

TEST(BasicDriver, DcDcRegulationLimits) {
    {
        // Without keeping the maximum: one step whatever comes.
        DriverRig rig;
        rig.model.udcOffsets = {-400};
        const float u = rig.brova->SetUdc(100, 0, false);
        EXPECT_FLOAT_EQ(u, 94.0f);
        EXPECT_EQ(rig.model.dcdcSteps.size(), 1u);
        EXPECT_EQ(rig.model.udcMaxCode, 380 * 80);
    }
    {
        // A target above the set point or below the minimum is limited.
        DriverRig rig;
        rig.brova->UdcSetpoint = 60;
        rig.brova->SetUdc(100, 0, true);
        EXPECT_EQ(rig.model.dcdcSteps.front(), 80 * 59);
        rig.brova->SetUdc(2, 0, true);
        EXPECT_EQ(rig.model.dcdcSteps.back(), 80 * 7);
    }
    {
        // A converter that never settles ends after a bounded number of rounds.
        DriverRig rig;
        rig.model.udcOffsets = std::deque<int>(50, 400);
        rig.brova->SetUdc(100, 0, true);
        EXPECT_LE(rig.model.dcdcSteps.size(), 10u);
    }
    {
        // A fault flag refuses charging.
        DriverRig rig;
        rig.brova->FlagError->SetOverHeat(1);
        EXPECT_FLOAT_EQ(rig.brova->SetUdc(100, 0, true), 0.0f);
        EXPECT_TRUE(rig.model.dcdcSteps.empty());
    }
}

TEST(BasicDriver, DcDcProgressSilenceBreaksTheStepOff) {
    DriverRig rig;
    rig.model.dcdcStalls = true;
    const uint32_t t0 = rig.com.services.clockMs;
    EXPECT_EQ(raisedText([&] { rig.brova->SetUdc(100, 0, true); }), "DCDC ERROR");
    EXPECT_EQ(rig.com.line.written.back(), CwDcDcAbort);
    EXPECT_EQ(rig.views.log.dcdcFlags.back(), FlagImageFault);
    // 12 reads of 2 s after the first word.
    EXPECT_LT(rig.com.services.clockMs - t0, 60000u);
    EXPECT_FALSE(rig.com.port->LinkLost);
}

TEST(BasicDriver, DcDcStepWithNoProgressAtAllIsSilence) {
    DriverRig rig;
    // The step is echoed and its value taken, then nothing comes.
    rig.model.cw.on('Y', 1, {});
    const uint32_t t0 = rig.com.services.clockMs;
    EXPECT_EQ(raisedText([&] { rig.brova->SetUdc(100, 0, true); }),
              "The instrument stopped answering: the command \"Y\" (DC/DC step) sent no progress.");
    EXPECT_TRUE(rig.com.port->LinkLost);
    // No converter fault is shown for a cause that was not measured.
    EXPECT_NE(rig.views.log.dcdcFlags.back(), FlagImageFault);
    // The first progress word's wait (100 V at 500 ms a volt, and 5 s), then
    // 12 reads of 2 s.
    EXPECT_LT(rig.com.services.clockMs - t0, 60000u + 21000u + 26000u);
}

TEST(BasicDriver, StopBreaksTheDcDcStepOff) {
    DriverRig rig;
    rig.model.dcdcStalls = true;
    rig.com.services.onProcessEvents = [&] {
        if (!rig.model.dcdcSteps.empty()) rig.window.box.Request = request::Stop;
    };
    EXPECT_EQ(raisedText([&] { rig.brova->SetUdc(100, 0, true); }), "Stopped");
    EXPECT_EQ(rig.com.line.written.back(), CwDcDcAbort);
    EXPECT_EQ(rig.views.log.dcdcFlags.back(), FlagImageNormal);
    // Through the transmit preparation the stop keeps its own text.
    rig.window.box.Request = request::None;
    rig.com.services.onProcessEvents = [&] {
        if (rig.model.dcdcSteps.size() > 1) rig.window.box.Request = request::Stop;
    };
    EXPECT_EQ(raisedText([&] { rig.brova->PrepareTransmit(100, 100); }), "Stopped");
}

TEST(BasicDriver, DcDcOldFirmwareCodedProgress) {
    DriverRig rig;
    rig.model.oldFirmware = true;
    rig.brova->WindowsCompatible = 0;
    // 50 V: aiming 1 V low reaches 49 V, within the second limit of 1.4 V.
    const float u = rig.brova->SetUdc(50, 0, true);
    EXPECT_FLOAT_EQ(u, 49.0f);
    EXPECT_EQ(rig.model.dcdcSteps, std::vector<int>{3920});
    rig.brova->ReadUdc();
    EXPECT_EQ(rig.model.cw.missedAcks, 0);
    EXPECT_TRUE(rig.model.cw.stray.empty());
}

TEST(BasicDriver, StopEndsTheDischargeWait) {
    DriverRig rig;
    const uint32_t t0 = rig.com.services.clockMs;
    rig.com.services.onProcessEvents = [&] {
        if (rig.com.services.clockMs - t0 > 3000) rig.window.box.Request = request::Stop;
    };
    rig.brova->WaitDcDcDischarge(8, false);
    EXPECT_LT(rig.com.services.clockMs - t0, 10000u);
}

// ------------------------------------------------------------ download

TEST(BasicDownload, ChecksumErrorIsResent) {
    DriverRig rig;
    const int sizes[6] = {10, 600, 20, 5, 0, 3};
    for (int i = 0; i < 6; ++i) rig.fill(i, sizes[i], 100 * i);
    rig.model.badChecksums[2] = 2;
    rig.model.startDownload();
        rig.com.line.feed(rig.model.cw.takeOutput());
    rig.brova->DownloadRecords();
    EXPECT_EQ(rig.model.resendRequests, 2);
    EXPECT_EQ(rig.model.recordSends, (std::vector<int>{0, 1, 2, 2, 2, 3, 4, 5}));
    EXPECT_TRUE(rig.model.downloadDone);
    for (int i = 0; i < 6; ++i) {
        const TComplexBlock& b = rig.brova->DownloadBlocks[i];
        ASSERT_EQ(b.count, sizes[i]) << i;
        const float scale = (i == 1 || i == 3) ? 2.0f : 1.0f;
        for (int k = 0; k < sizes[i]; ++k) {
            ASSERT_FLOAT_EQ(b.re[k], float(100 * i + k) * scale) << i << " " << k;
            ASSERT_FLOAT_EQ(b.im[k], float(-k) * scale) << i << " " << k;
        }
        EXPECT_FLOAT_EQ(b.re[sizes[i]], 0.0f);
    }
    // The last checksum is the line-code key.
    EXPECT_EQ(rig.brova->LastWord, int16_t(rig.model.checksums.back()));
    EXPECT_EQ(rig.model.cw.missedAcks, 0);
}

TEST(BasicDownload, FourBadChecksumsRaise) {
    DriverRig rig;
    for (int i = 0; i < 6; ++i) rig.fill(i, 4, i);
    rig.model.badChecksums[1] = 4;
    rig.model.startDownload();
        rig.com.line.feed(rig.model.cw.takeOutput());
    EXPECT_EQ(raisedText([&] { rig.brova->DownloadRecords(); }), "CRC Data error");
    EXPECT_EQ(rig.model.resendRequests, 3);
    EXPECT_TRUE(rig.model.downloadAborted);
}

TEST(BasicDownload, OddStackNegatesAndBlockSizes) {
    // The count travels as a signed word: 32,000 pairs is near the longest.
    for (int blockSize : {512, 8}) {
        DriverRig rig;
        rig.brova->WindowsCompatible = blockSize;
        rig.model.blockSize = blockSize;
        rig.brova->StackCorrect = 3;
        rig.fill(0, 32000, -1000);
        for (int i = 1; i < 6; ++i) rig.fill(i, 2, 7);
        rig.model.startDownload();
        rig.com.line.feed(rig.model.cw.takeOutput());
        const int acksBefore = rig.model.cw.acks;
        rig.brova->DownloadRecords();
        EXPECT_EQ(rig.brova->DownloadBlocks[0].count, 32000);
        EXPECT_FLOAT_EQ(rig.brova->DownloadBlocks[0].re[0], 1000.0f);
        EXPECT_FLOAT_EQ(rig.brova->DownloadBlocks[0].im[31999], 31999.0f);
        EXPECT_FLOAT_EQ(rig.brova->DownloadBlocks[1].re[1], -16.0f);
        // One acknowledgement before each chunk: 63 of up to 512 pairs, 4000 of 8.
        const int chunks = (32000 + blockSize - 1) / blockSize;
        EXPECT_EQ(rig.model.cw.acks - acksBefore, 6 * 4 + chunks + 5);
        EXPECT_EQ(rig.model.cw.missedAcks, 0);
    }
}

TEST(BasicDownload, WordTransfer) {
    DriverRig rig;
    rig.brova->WindowsCompatible = 0;
    rig.model.oldFirmware = true;
    for (int i = 0; i < 6; ++i) rig.fill(i, 3 + i, 50 * i - 100);
    rig.model.badChecksums[4] = 1;
    rig.model.startDownload();
        rig.com.line.feed(rig.model.cw.takeOutput());
    rig.brova->DownloadRecords();
    EXPECT_EQ(rig.model.resendRequests, 1);
    EXPECT_EQ(rig.brova->DownloadBlocks[5].count, 8);
    EXPECT_FLOAT_EQ(rig.brova->DownloadBlocks[5].re[2], 152.0f);
    EXPECT_FLOAT_EQ(rig.brova->DownloadBlocks[3].re[0], 100.0f);   // current record x 2
    EXPECT_EQ(rig.model.cw.missedAcks, 0);
}

TEST(BasicDownload, BadCountsAndSilence) {
    {
        // A negative count reads no samples and gives an empty record.
        DriverRig rig;
        for (int i = 0; i < 6; ++i) rig.fill(i, 2, i);
        rig.model.countOverride[2] = -5;
        rig.model.startDownload();
        rig.com.line.feed(rig.model.cw.takeOutput());
        rig.brova->DownloadRecords();
        EXPECT_EQ(rig.brova->DownloadBlocks[2].count, 0);
        EXPECT_EQ(rig.brova->DownloadBlocks[3].count, 2);
    }
    {
        // A silent instrument is not a record: four tries, then the error, in
        // bounded time, naming the silence rather than a checksum.
        DriverRig rig;
        rig.model.cw.silentCommands = 1 << 30;   // not even the resend requests are echoed
        const uint32_t t0 = rig.com.services.clockMs;
        EXPECT_EQ(raisedText([&] { rig.brova->DownloadRecords(); }),
                  "The instrument stopped answering: record 1 of the data download never came in 4 attempts.");
        EXPECT_LT(rig.com.services.clockMs - t0, 60000u);
    }
}

// A record that keeps arriving cut short from an instrument that still
// answers is a data fault; a record of which nothing at all comes is
// silence. Both after the first send and three resends.
TEST(BasicDownload, CutRecordsAreADataFaultAndNothingAtAllIsSilence) {
    struct Case {
        int cutSends;        // sends of record 2 cut short
        bool silentAfterRecord1;
        const char* raised;  // "" : the download succeeds
        int resends;
    };
    const Case cases[] = {
        {2, false, "", 2},
        {4, false, "CRC Data error", 3},
        {0, true, "The instrument stopped answering: record 2 of the data download never came in 4 attempts.", 0},
    };
    for (const Case& c : cases) {
        DriverRig rig;
        for (int i = 0; i < 6; ++i) rig.fill(i, 600, i);
        rig.model.cutSends[1] = c.cutSends;
        rig.model.startDownload();
        rig.com.line.feed(rig.model.cw.takeOutput());
        if (c.silentAfterRecord1) {
            // The instrument dies once record 1 is through: nothing more
            // comes, not even the echoes of the resend requests.
            rig.com.line.onWrite = [&](uint8_t) {
                if (!rig.model.checksums.empty() && rig.com.line.instrument) {
                    rig.com.line.instrument = nullptr;
                    rig.com.line.purgeRx();
                }
            };
        }
        const uint32_t t0 = rig.com.services.clockMs;
        EXPECT_EQ(raisedText([&] { rig.brova->DownloadRecords(); }), c.raised) << c.cutSends;
        EXPECT_EQ(rig.model.resendRequests, c.resends) << c.raised;
        EXPECT_EQ(rig.com.port->LinkLost, c.silentAfterRecord1) << c.raised;
        // Four sends of at most 5.25 s for the count, 2.1 s for the checksum
        // and a pause of 1 s each.
        EXPECT_LT(rig.com.services.clockMs - t0, 4u * 8800u) << c.raised;
        if (*c.raised == '\0') EXPECT_EQ(rig.brova->DownloadBlocks[1].count, 600);
    }
}

// ------------------------------------------------------------ acquisition

TEST(BasicAcquisition, OneStackEndToEnd) {
    DriverRig rig;
    TBrovaV1& b = *rig.brova;
    b.LarmorFreq = 2000.0f;
    for (int i = 0; i < 6; ++i) rig.fill(i, 30, 10 * i);
    rig.model.udcOffsets = {80};
    ASSERT_TRUE(b.Acquire(50, true));
    EXPECT_EQ(rig.model.starts, 1);
    EXPECT_EQ(b.CurrentSignal->Blocks[2].count, 30);
    EXPECT_FLOAT_EQ(b.CurrentSignal->Blocks[2].re[5], 25.0f);
    EXPECT_FLOAT_EQ(b.UGen, 50.0f);
    // Peak loop current of pulse 1 over its 21 samples: (10 + 20, -20) x 2.
    const double peak = std::hypot(60.0, 40.0) * 0.034336466853863996;
    EXPECT_NEAR(b.IAnt, peak, 1e-4);
    EXPECT_EQ(rig.model.cw.missedAcks, 0);
}

TEST(BasicAcquisition, RefusalsAndNoise) {
    {
        DriverRig rig;
        rig.model.startAnswer = -1;
        for (int i = 0; i < 6; ++i) rig.fill(i, 3, 0);
        EXPECT_FALSE(rig.brova->Acquire(50, true));
        EXPECT_TRUE(rig.model.recordSends.empty());
    }
    {
        // A signal above the noise level refuses the stack.
        DriverRig rig;
        rig.brova->NoiseLevel = 1000.0f;
        for (int i = 0; i < 6; ++i) rig.fill(i, 600, 0);
        rig.model.records[2][50].first = 30000;
        EXPECT_FALSE(rig.brova->Acquire(50, true));
        EXPECT_TRUE(rig.model.downloadDone);
    }
    {
        // An over-heated converter fires nothing.
        DriverRig rig;
        rig.model.overHeat = true;
        EXPECT_FALSE(rig.brova->Acquire(50, true));
        EXPECT_EQ(rig.model.starts, 0);
    }
}

// ------------------------------------------------------------ calibration

TEST(BasicCalibration, GainFactorAndPhases) {
    DriverRig rig;
    TBrovaV1& b = *rig.brova;
    b.LarmorFreq = 2000.0f;
    b.CalibrateReceivers(false);
    const double k = 1000.0 / (std::hypot(500.0, 500.0) + 0.01) * 21340.0;
    EXPECT_NEAR(b.KAmpl, k, k * 1e-6);
    EXPECT_EQ(b.PhSignal, 0);
    EXPECT_EQ(b.PhCalib, 45);
    EXPECT_TRUE(b.Calibrated);
    EXPECT_EQ(rig.model.frequencies, std::vector<int>{20000});
    EXPECT_EQ(rig.model.gains.back(), 1);
    EXPECT_NEAR(b.RangeReel, 3e9 / k, 1.0);
    EXPECT_FLOAT_EQ(b.CalibrationSignal[3], 500.0f);
}

TEST(BasicCalibration, FullCalibrationWaitsAfterConnect) {
    DriverRig rig;
    rig.brova->Connect();
    const uint32_t connected = rig.com.services.clockMs;
    rig.brova->CalibrateReceivers(true);
    EXPECT_GE(rig.com.services.clockMs - connected, 15000u);
    EXPECT_NE(std::find(rig.model.cw.executed.begin(), rig.model.cw.executed.end(), 'g'), rig.model.cw.executed.end());
    EXPECT_TRUE(rig.brova->Calibrated);
}

TEST(BasicCalibration, LoopCheckOnceCalibrated) {
    DriverRig rig;
    rig.model.loopReading = 5000;
    EXPECT_TRUE(rig.brova->CheckLoop());      // not calibrated: not asked
    rig.brova->Calibrated = true;
    rig.brova->Noise = 100.0f;
    EXPECT_FALSE(rig.brova->CheckLoop());
    EXPECT_EQ(rig.brova->FlagError->MissingLoop, 1);
    EXPECT_EQ(rig.brova->LastWord, 5000);
    rig.model.loopReading = 6000;
    EXPECT_TRUE(rig.brova->CheckLoop());
    EXPECT_EQ(rig.model.cw.missedAcks, 0);
}

TEST(BasicStatus, BatteryAndFaults) {
    DriverRig rig;
    // 22.60 V on a board below type 4: the low-battery image.
    rig.model.batteryRaw = int((22.60 - 4.1464) / 2.9702e-3 + 0.5);
    rig.brova->ReadBattery(true);
    EXPECT_EQ(rig.views.log.batteryFlags.back(), FlagImageWarning);
    rig.model.batteryRaw = 7000;
    rig.brova->ReadBattery(true);
    EXPECT_EQ(rig.views.log.batteryFlags.back(), FlagImageNormal);
    rig.model.doorOpen = true;
    rig.brova->ReadStatus();
    EXPECT_EQ(rig.brova->FlagError->DoorOpen, 1);
    EXPECT_TRUE(rig.brova->FaultCheck());     // the door alone does not refuse
    // A status query that fails raises and leaves the flags as they were.
    rig.model.cw.wrongEchoes = 100;
    EXPECT_EQ(raisedText([&] { rig.brova->ReadStatus(); }),
              "No value from the instrument: the command \"v\" (status) got no right echo in 12 attempts.");
    EXPECT_EQ(rig.brova->FlagError->OverHeat, 0);
    EXPECT_EQ(rig.brova->FlagError->DoorOpen, 1);
}

TEST(BasicModels, TaviNameAndDialogs) {
    DriverRig rig;
    TBrovaV1Tavi tavi(nullptr, rig.com.port.get());
    EXPECT_EQ(tavi.ModelCode, ModelTavi);
    EXPECT_EQ(tavi.NameText(), "BROVA Tavi");
    EXPECT_EQ(rig.brova->ModelCode, ModelBasic);
    EXPECT_EQ(rig.brova->NameText(), "Brova");
    tavi.ShowConfigDialog(0, 2000.0f, 100.0f);
    rig.brova->ShowConfigDialog(0, 2000.0f, 100.0f);
    rig.brova->ShowConfigDialog(9, 2000.0f, 100.0f);
    EXPECT_EQ(rig.window.dialogs, (std::vector<int>{TuningDialogTavi, TuningDialogBasic, TuningDialogOrin}));
    EXPECT_TRUE(rig.brova->IsConnected());
}

// ------------------------------------------------------------ loop tuning

namespace {
// A loop of 500 V (raw 5000 at scale 1321) whose pulse-1 current reads
// (current, 0) counts before the download scale of 2.
void tuningStack(DriverRig& rig, int current) {
    for (int i = 0; i < 6; ++i) rig.fill(i, 30, 0);
    for (auto& pair : rig.model.records[1]) pair = {int16_t(current), 0};
    rig.brova->LarmorFreq = 2000.0f;
}
} // namespace

TEST(BasicTuning, AccordedLoopSetsTheLimits) {
    DriverRig rig;
    tuningStack(rig, 1000);
    ASSERT_TRUE(rig.brova->CheckLoopTuning());
    TBrovaV1& b = *rig.brova;
    // 80 V asked, 79 V reached (the step aims 1 V low, within 1.5 V).
    EXPECT_FLOAT_EQ(b.UGen, 79.0f);
    EXPECT_NEAR(b.Uant, 500.0f, 0.01f);
    const double iAnt = 2000 * 0.034336466853863996;
    EXPECT_NEAR(b.IAnt, iAnt, 1e-3);
    EXPECT_NEAR(b.ZAnt, 500.0 / iAnt, 1e-3);
    // s = trunc(2600 x 79 / 500) = 410; the current limit 250 x 79 / IAnt
    // = 287.6 is lower: 288.
    EXPECT_EQ(b.TuneVoltageLimit, 256);
    EXPECT_EQ(b.UGenMax, 288);
    EXPECT_EQ(b.UdcSetpoint, 288);
    EXPECT_EQ(rig.model.udcMaxCode, 288 * 80);
    EXPECT_EQ(b.FlagError->BoomError, 0);
    EXPECT_TRUE(rig.com.services.boxes.empty());
    EXPECT_EQ(rig.model.cw.missedAcks, 0);
}

TEST(BasicTuning, BadImpedanceShowsTheCapacitorDialog) {
    for (int current : {100, 0}) {
        // 72.8 ohm, and no current at all (no impedance either).
        DriverRig rig;
        tuningStack(rig, current);
        EXPECT_FALSE(rig.brova->CheckLoopTuning());
        ASSERT_EQ(rig.com.services.boxes.size(), 1u) << current;
        EXPECT_EQ(rig.com.services.boxes[0].text, QString::fromLatin1(BadLoopImpedanceText));
        EXPECT_EQ(rig.com.services.boxes[0].caption, "Problem occured");
        EXPECT_EQ(rig.window.dialogs, std::vector<int>{TuningDialogOrin});
        EXPECT_EQ(rig.com.services.exceptions, QStringList{"Loop not accorded"});
        EXPECT_EQ(rig.brova->FlagError->BoomError, 1);
        EXPECT_EQ(rig.brova->UdcSetpoint, 81);
    }
}

TEST(BasicTuning, ThreeRefusedStacks) {
    DriverRig rig;
    tuningStack(rig, 1000);
    rig.brova->NoiseLevel = 1000.0f;
    rig.model.records[2][3].first = 30000;
    EXPECT_FALSE(rig.brova->TuneLoop(80));
    EXPECT_EQ(rig.model.starts, 3);
    ASSERT_EQ(rig.com.services.boxes.size(), 1u);
    EXPECT_EQ(rig.com.services.boxes[0].text, QString::fromLatin1(LoopNotAccordedText));
}

TEST(BasicTuning, MissingLoopCancelled) {
    DriverRig rig;
    rig.brova->Calibrated = true;
    rig.brova->Noise = 100.0f;
    rig.model.loopReading = 100;
    rig.com.services.answers = {plat::mrOk, plat::mrCancel};
    EXPECT_EQ(raisedText([&] { rig.brova->PrepareTransmit(50, 50); }),
              "UDcDc Measure error: Loop antenna is disconnected");
    ASSERT_EQ(rig.com.services.boxes.size(), 2u);
    EXPECT_EQ(rig.com.services.boxes[1].text, QString::fromLatin1(LoopDisconnectedText));
    EXPECT_TRUE(rig.model.dcdcSteps.empty());
}

// The charge step says what went wrong: the cause follows the step's own
// text, and an instrument that fell silent is told as such.
TEST(BasicTuning, ChargeStepSaysWhatHappened) {
    enum class Fault { LoopCancelled, ConverterStalls, SilentAfterTiming };
    struct Case {
        Fault fault;
        const char* raised;
    };
    const Case cases[] = {
        {Fault::LoopCancelled, "UDcDc Measure error: Loop antenna is disconnected"},
        {Fault::ConverterStalls, "UDcDc Measure error: DCDC ERROR"},
        {Fault::SilentAfterTiming,
         "The instrument stopped answering: the command \"s\" (battery) got no echo in 12 attempts."},
    };
    for (const Case& c : cases) {
        DriverRig rig;
        TBrovaV1& b = *rig.brova;
        b.LarmorFreq = 2000.0f;
        switch (c.fault) {
        case Fault::LoopCancelled:
            b.Calibrated = true;
            b.Noise = 100.0f;
            rig.model.loopReading = 100;
            rig.com.services.answers = {plat::mrCancel};
            break;
        case Fault::ConverterStalls:
            rig.model.dcdcStalls = true;
            break;
        case Fault::SilentAfterTiming:
            rig.model.cw.on('W', 0, [&](sim::CodedWordResponder& r, const auto&) {
                r.sendWord(-1);
                rig.model.cw.silentCommands = 1 << 30;
            });
            break;
        }
        EXPECT_EQ(raisedText([&] { b.PrepareTransmit(50, 50); }), c.raised);
        EXPECT_EQ(rig.com.port->LinkLost, c.fault == Fault::SilentAfterTiming) << c.raised;
    }
}

// ------------------------------------------------------------ sequencer, power, gain

TEST(BasicDriver, ResetSequencerAndCalibrationVoltage) {
    DriverRig rig;
    TBrovaV1& b = *rig.brova;
    b.VersionMinor = 2;
    b.NbPulse = 1;
    b.LastWord = 0x1235;
    rig.model.cw.key = 0x1235;
    rig.model.calibrationState = 1;
    EXPECT_EQ(b.ResetSequencer(), 'V');
    EXPECT_EQ(rig.model.calibrationState, -1);
    EXPECT_EQ(b.LastWord, 0);
    EXPECT_EQ(rig.model.cw.executed.front(), '@');
    EXPECT_EQ(b.ResetSequencer(), -2);
    // On: already on gives 2; off toggles. Off: on toggles; off gives -2.
    EXPECT_EQ(b.SetCalibrationVoltage(true), 'V');
    EXPECT_EQ(rig.model.calibrationState, 1);
    EXPECT_EQ(b.SetCalibrationVoltage(true), 2);
    EXPECT_EQ(b.SetCalibrationVoltage(false), 'V');
    EXPECT_EQ(b.SetCalibrationVoltage(false), -2);
    EXPECT_EQ(rig.model.cw.missedAcks, 0);
}

TEST(BasicDriver, PowerDown) {
    {
        DriverRig rig;
        rig.brova->VersionMinor = 2;
        rig.brova->PowerDown(false);
        EXPECT_TRUE(rig.model.cw.heard.empty());
        rig.brova->PowerDown(true);
        EXPECT_EQ(rig.model.stops, 1);
    }
    {
        // No valid version answer: the one-minute banner, no stop command.
        DriverRig rig;
        rig.brova->VersionMinor = 2;
        rig.model.version = 0x0103;
        const uint32_t t0 = rig.com.services.clockMs;
        rig.brova->PowerDown(true);
        EXPECT_EQ(rig.model.stops, 0);
        EXPECT_GE(rig.com.services.clockMs - t0, 60000u);
        EXPECT_LT(rig.com.services.clockMs - t0, 70000u);
    }
}

TEST(BasicDriver, AutoSetupFromTheNoise) {
    DriverRig rig;
    TBrovaV1& b = *rig.brova;
    b.KAmpl = 4000.0f;
    b.LarmorFreq = 2000.0f;
    b.FlagAutoRangeValue = 0;
    b.RangeValue = 200000.0f;
    b.AutoSetup();
    // Gain 5 at the largest range: 150,000 nV; 100 counts are 1831 nV.
    EXPECT_FLOAT_EQ(b.RangeReel, 150000.0f);
    EXPECT_NEAR(b.Noise, 100 * 150000.0 / 8191, 0.1);
    EXPECT_EQ(b.AutoStackMax, 182);
    EXPECT_FLOAT_EQ(b.AutoRangeValue, 14600.0f);
    EXPECT_EQ(rig.model.gains, (std::vector<int>{5, 5}));
    EXPECT_EQ(rig.model.sequenceUploads.size(), 1u);
    EXPECT_FLOAT_EQ(b.TParameter::AdcScale, 0.00012208521366f);
    // SetGain sets the range from the gain factor and reads the ADC.
    EXPECT_EQ(b.SetGain(20), 100);
    EXPECT_FLOAT_EQ(b.RangeReel, 37500.0f);
    EXPECT_EQ(b.LastWord, 100);
}

TEST(BasicCalibration, BoundedWaitForTheAnswer) {
    {
        // Stop ends the wait; the receivers stay uncalibrated.
        DriverRig rig;
        rig.model.cw.on('w', 0, {});
        const uint32_t t0 = rig.com.services.clockMs;
        rig.com.services.onProcessEvents = [&] {
            if (rig.com.services.clockMs - t0 > 3000) rig.window.box.Request = request::Stop;
        };
        rig.brova->CalibrateReceivers(false);
        EXPECT_FALSE(rig.brova->Calibrated);
        EXPECT_LT(rig.com.services.clockMs - t0, 10000u);
    }
    {
        // An instrument that never answers: the silence is told after five
        // minutes, and the link dropped.
        DriverRig rig;
        rig.model.cw.on('w', 0, {});
        const uint32_t t0 = rig.com.services.clockMs;
        EXPECT_EQ(raisedText([&] { rig.brova->CalibrateReceivers(false); }),
                  "The instrument stopped answering: no receiver calibration values came within 5 minutes of the "
                  "command \"w\" (quick receiver calibration).");
        EXPECT_EQ(rig.com.port->IsOpen(), 0);
        EXPECT_GE(rig.com.services.clockMs - t0, 300000u);
        EXPECT_LT(rig.com.services.clockMs - t0, 320000u);
        EXPECT_EQ(rig.com.services.busyDepth, 0);
    }
    {
        // A refused calibration command is not waited for.
        DriverRig rig;
        rig.model.cw.refused = {'w'};
        EXPECT_EQ(raisedText([&] { rig.brova->CalibrateReceivers(false); }),
                  "Calibration error: the command \"w\" (quick receiver calibration) got no right echo in 12 "
                  "attempts.");
    }
}

TEST(BasicDriver, PowerOffEndsTheWaits) {
    {
        DriverRig rig;
        const uint32_t t0 = rig.com.services.clockMs;
        rig.com.services.onProcessEvents = [&] {
            if (rig.com.services.clockMs - t0 > 2000 && rig.com.port->IsOpen() > 0) rig.com.port->Close();
        };
        rig.brova->WaitDcDcDischarge(8, false);
        EXPECT_LT(rig.com.services.clockMs - t0, 10000u);
    }
    {
        // Power-off while a full calibration waits for the board to settle.
        DriverRig rig;
        rig.brova->Connect();
        const uint32_t t0 = rig.com.services.clockMs;
        rig.com.services.onProcessEvents = [&] {
            if (rig.com.services.clockMs - t0 > 2000 && rig.com.port->IsOpen() > 0) rig.com.port->Close();
        };
        try {
            rig.brova->CalibrateReceivers(true);
        } catch (const std::exception&) {
            // An error for the closed link is fine; a wait to the end is not.
        }
        EXPECT_LT(rig.com.services.clockMs - t0, 5000u);
        EXPECT_FALSE(rig.brova->Calibrated);
    }
    {
        // The link closed in the middle of a download.
        DriverRig rig;
        for (int i = 0; i < 6; ++i) rig.fill(i, 3000, i);
        rig.com.services.onProcessEvents = [&] {
            if (rig.model.recordSends.size() >= 2 && rig.com.port->IsOpen() > 0) rig.com.port->Close();
        };
        const uint32_t t0 = rig.com.services.clockMs;
        rig.model.startDownload();
        rig.com.line.feed(rig.model.cw.takeOutput());
        EXPECT_NE(raisedText([&] { rig.brova->DownloadRecords(); }), "");
        EXPECT_LT(rig.com.services.clockMs - t0, 20000u);
    }
}

// ------------------------------------------------------------ faults in the field

TEST(BasicDriver, SilentInstrumentEndsConnectAfterOneCommandsRetries) {
    DriverRig rig;
    rig.model.cw.silentCommands = 1 << 30;
    const uint32_t t0 = rig.com.services.clockMs;
    const std::string silent =
        "The instrument stopped answering: the command \"q\" (input 2) got no echo in 12 attempts.";
    EXPECT_EQ(raisedText([&] { rig.brova->Connect(); }), silent);
    // One command's twelve attempts of about 2 s each, not minutes of them.
    EXPECT_LT(rig.com.services.clockMs - t0, 40000u);
    // The link is dropped as a lost one, with the reason for the window.
    EXPECT_EQ(rig.com.port->IsOpen(), 0);
    EXPECT_TRUE(rig.com.port->LinkLost);
    EXPECT_EQ(rig.com.port->LinkError.toStdString(), silent);
}

TEST(BasicDriver, StopWithASilentInstrumentEndsAtTheFirstUnansweredCommand) {
    DriverRig rig;
    rig.model.cw.silentCommands = 1 << 30;
    const uint32_t t0 = rig.com.services.clockMs;
    rig.brova->Stop();
    // The operator is told why, after one command's retries, not minutes of them.
    EXPECT_EQ(rig.com.services.exceptions.join(" | ").toStdString(),
              "The instrument stopped answering: the command \"v\" (status) got no echo in 12 attempts.");
    EXPECT_LT(rig.com.services.clockMs - t0, 30000u);
    EXPECT_EQ(rig.com.port->IsOpen(), 0);
}

TEST(BasicTuning, FailedTuningDoesNotBlockTheNext) {
    DriverRig rig;
    tuningStack(rig, 100);   // a bad impedance: the tuning fails
    EXPECT_FALSE(rig.brova->CheckLoopTuning());
    EXPECT_EQ(rig.brova->FlagError->BoomError, 1);
    // The loop mended: the next tuning charges and succeeds.
    tuningStack(rig, 1000);
    const size_t stepsBefore = rig.model.dcdcSteps.size();
    EXPECT_TRUE(rig.brova->CheckLoopTuning());
    EXPECT_GT(rig.model.dcdcSteps.size(), stepsBefore);
    EXPECT_EQ(rig.brova->FlagError->BoomError, 0);
}

TEST(BasicTuning, StopDuringTheTuningChargeIsNoFault) {
    DriverRig rig;
    tuningStack(rig, 1000);
    rig.model.dcdcStalls = true;
    rig.com.services.onProcessEvents = [&] {
        if (!rig.model.dcdcSteps.empty()) rig.window.box.Request = request::Stop;
    };
    EXPECT_FALSE(rig.brova->CheckLoopTuning());
    EXPECT_TRUE(rig.com.services.exceptions.isEmpty()) << rig.com.services.exceptions.join("|").toStdString();
    EXPECT_TRUE(rig.com.services.boxes.empty());
    EXPECT_EQ(rig.brova->FlagError->BoomError, 0);
}
