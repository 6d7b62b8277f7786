// The hardware test menu on a scripted instrument inside a real main window:
// the menu's items and their order, each item calling the right instrument
// operations with the right values, the converter sweeps, the pulse series,
// the address check and the DC/DC converter self-test over a fake link.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <memory>

#include "app/Capform.h"
#include "app/Diagnostics.h"
#include "app/Framedcdc.h"
#include "app/HardTest.h"
#include "app/Label.h"
#include "app/Main.h"
#include "app/Widgets.h"
#include "chart/Pesgvcl.h"
#include "engine/Brova.h"
#include "engine/Brovaproton.h"
#include "engine/Mailbox.h"
#include "platform/ByteImage.h"
#include "chart/engine/GraphEngineRecorder.h"
#include "platform/Settings.h"
#include "port/PortRigs.h"
#include "port/Portcom.h"
#include "sim/FakeLink.h"
#include "sim/ProtonBusResponder.h"
#include "support/FakeServices.h"
#include "support/ScriptedBrova.h"

using testing_support::FakeServices;
using testing_support::ScriptedBrova;

namespace {

// Keys under which the recorded graph keeps the plotted x and y series; the tests read single
// points back with getElem2Single(key, 0, index).
constexpr int kXData = 2135;
constexpr int kYData = 2140;

// The scripted instrument with the arguments of the calls the items make.
struct NotingBrova : ScriptedBrova {
    using ScriptedBrova::ScriptedBrova;
    // Every noted call in order, as its name and argument; bools land as 0 or 1 and floats widen
    // to double, so values() compares every kind against doubles.
    std::vector<std::pair<std::string, double>> args;
    int gainAnswer = -1;   // SetGain's answer; -1 echoes the gain
    std::deque<float> udcAnswers;
    // Counter behind ReadAdc; it is pre-incremented, so successive reads return 1, 2, 3 and the
    // 32nd read of GetAdc returns 32.
    int adc = 0;
    // Each override notes its argument and then forwards to ScriptedBrova, so the base class still
    // sees the call and the tests can count it there.
    void SetGeneratorRelay(int v) override { args.emplace_back("SetGeneratorRelay", v); ScriptedBrova::SetGeneratorRelay(v); }
    void SetPreampRelay(int v) override { args.emplace_back("SetPreampRelay", v); ScriptedBrova::SetPreampRelay(v); }
    void SetPreampGain(int v) override { args.emplace_back("SetPreampGain", v); ScriptedBrova::SetPreampGain(v); }
    void SetPreampFrequency(bool v) override { args.emplace_back("SetPreampFrequency", v); ScriptedBrova::SetPreampFrequency(v); }
    void SetRxHtRelay(bool v) override { args.emplace_back("SetRxHtRelay", v); ScriptedBrova::SetRxHtRelay(v); }
    int SetGain(int v) override {
        args.emplace_back("SetGain", v);
        ScriptedBrova::SetGain(v);
        // With gainAnswer left at -1 the instrument echoes the requested gain; any value of 0 or
        // more replaces the answer, as GainShowsWhatTheInstrumentAnswers does with 0.
        return gainAnswer < 0 ? v : gainAnswer;
    }
    // hz is noted before the base call sees it, so the recorded value is what the menu item asked
    // for.
    void SetFrequency(float& hz) override { args.emplace_back("SetFrequency", hz); ScriptedBrova::SetFrequency(hz); }
    bool TuneLoop(int v) override { args.emplace_back("TuneLoop", v); return ScriptedBrova::TuneLoop(v); }
    float SetUdc(int v, int m, bool k) override {
        args.emplace_back("SetUdc", v);
        ScriptedBrova::SetUdc(v, m, k);
        // Answers the target plus 0.25 so a label showing the answer can be told from one showing
        // the target: the last target 387 of SetAndMeasureUdc comes back as 387.25 and is expected
        // as "387.3".
        return static_cast<float>(v) + 0.25f;
    }
    void SetUdcAndMeasure(int v, float& u, float& a) override {
        args.emplace_back("SetUdcAndMeasure", v);
        ScriptedBrova::SetUdcAndMeasure(v, u, a);
    }
    float PrepareTransmit(int v, int m) override { args.emplace_back("PrepareTransmit", v); return ScriptedBrova::PrepareTransmit(v, m); }
    int SetCalibrationVoltage(bool on) override { args.emplace_back("SetCalibrationVoltage", on); return ScriptedBrova::SetCalibrationVoltage(on); }
    int ReadAdc() override { ScriptedBrova::ReadAdc(); return ++adc; }
    // Fixed readings: input 4 reads 1.25, expected as "1.3" in InputChecks, and the current reads
    // 345, expected as "345 mV".
    float ReadInput4() override { ScriptedBrova::ReadInput4(); return 1.25f; }
    int ReadIdc() override { ScriptedBrova::ReadIdc(); return 345; }
    // Arguments of one operation in call order; an operation never called gives an empty vector.
    std::vector<double> values(const std::string& op) const {
        std::vector<double> v;
        for (const auto& a : args)
            if (a.first == op) v.push_back(a.second);
        return v;
    }
};

// Builds a real main window whose instrument is swapped for NotingBrova, then a TDiagnostics and a
// THardTest on that window, with the hardware menu built into a fresh QMenu.
struct HardTest : ::testing::Test {
    FakeServices services;
    QTemporaryDir tmp;
    chartengine::RecordingGraphEngine eng;
    TMainFrm* main = nullptr;
    NotingBrova* brova = nullptr;
    std::unique_ptr<TDiagnostics> diag;
    std::unique_ptr<THardTest> hard;
    QMenu* menu = nullptr;

    void SetUp() override {
        // Test mode plus a settings file inside the temporary directory keep the run away from the
        // user's own settings and standard locations.
        QStandardPaths::setTestModeEnabled(true);
        plat::setSettingsPath(tmp.filePath(QStringLiteral("settings.ini")));
        const QString program = tmp.filePath(QStringLiteral("program"));
        QDir().mkpath(program);
        TMainFrm::SetProgramFolder(program);
        // The USB device counter reports no devices.
        TMainFrm::SetUsbDeviceCounter([] { return 0; });
        // Set before the window is built so its graphs draw into the recording engine that graph()
        // reads.
        PESGraph::setDefaultEngine(&eng);
        main = new TMainFrm;
        new TLabelFrm(main);
        main->FormCreate();
        // brova is a raw pointer to the object now held in main->Instrument; a test that swaps the
        // instrument again must clear it, as AddressCheckOnTheDriverWithOneConverter does.
        delete main->Instrument;
        brova = new NotingBrova(main);
        main->Instrument = brova;
        // The window connects these items to its own service items; the
        // tests drive a THardTest of their own instead.
        for (QAction* a : {main->Checkgenerator1, main->Freqcheck1, main->Noisecheck1, main->Capacitorformation1,
                           main->Checkfilter1, main->CheckProtonDCDC1, main->FFTMagnitude1, main->FFTPhase1})
            QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
        diag = std::make_unique<TDiagnostics>(main);
        hard = std::make_unique<THardTest>(main, diag.get());
        menu = new QMenu(main);
        hard->BuildMenu(menu);
    }
    void TearDown() override {
        // hard and diag go before the window they were built on, and every static hook is reset
        // afterwards so no later test inherits this test's paths, engine, counter or dialog
        // runner.
        hard.reset();
        diag.reset();
        delete main;
        PESGraph::setDefaultEngine(nullptr);
        plat::setSettingsPath(QString());
        TMainFrm::SetProgramFolder(QString());
        TMainFrm::SetUsbDeviceCounter(nullptr);
        THardTest::SetDialogRunner(nullptr);
    }
    // Dereferences the values recorded for the window's system graph, found by its handle; call it
    // only after an item has plotted.
    chartengine::GraphValues& graph() { return *eng.values(main->SystemGraph->hObject()); }
    // First action whose text matches exactly, so the double spaces and spellings of the menu
    // texts must be copied as they are; nullptr when none matches.
    static QAction* byText(QMenu* m, const QString& text) {
        for (QAction* a : m->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
};

TEST_F(HardTest, MenuHoldsItsItemsInOrder) {
    QStringList top;
    // Separators are written as "|" so the expected list shows where the menu is divided.
    for (QAction* a : menu->actions()) top << (a->isSeparator() ? QStringLiteral("|") : a->text());
    EXPECT_EQ(top, (QStringList{"Generator relay", "|", "Preampli relay", "Preampli gain",
                                "Top or Bottom preampli frequency", "Check input", "|", "Relay HT Proton Rx On",
                                "Amplifier coefficients", "Frequency", "|", "Tuning", "Frequency range tunings",
                                "Rx mesk: Band-pass (Mid Freq , FreqMin,FreqMax)",
                                "Rx mesk: Check all gain (input disconnected calib:2954 Hz then  960Hz)",
                                "Rx mesk: Set Calibration voltage On with selected Gain ", "|", "Get Adc",
                                "Measure UBat", "Measure In dcdc", "Measure UAnt", "Set Udc and Measure UAnt",
                                "Set and Measure Udc", "Set Udc and Measure ZAnt", "|", "Verify Address DcDc1",
                                "Verify Address DcDc2"}));
    QStringList inputs;
    for (QAction* a : hard->CheckInput1->actions()) inputs << a->text();
    EXPECT_EQ(inputs, (QStringList{"Input 1", "Input 2", "Input 3", "New pulse", "Input 4"}));
    EXPECT_EQ(hard->Newpulse1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_EQ(hard->GeneratorRelay1->actions().size(), 10);
    EXPECT_EQ(hard->GeneratorRelay1->actions().last()->text(), "All relay  On");
    EXPECT_EQ(hard->PreampliRelay1->actions().size(), 9);
}

TEST_F(HardTest, RadioItemsSendTheirTagAndKeepOneCheckMark) {
    struct Case {
        QMenu* sub;
        const char* text;
        const char* op;
        double value;
    };
    // Each case pairs an item with the one call it must make; the value sent is the item's tag,
    // not the number in its text, so "Gain 4" sends 1, "Gain 40" sends 0 and the generator's
    // all-on item sends 9.
    const std::vector<Case> cases = {
        {hard->GeneratorRelay1, "All Relay Off", "SetGeneratorRelay", 0},
        {hard->GeneratorRelay1, "Relay 3 On", "SetGeneratorRelay", 3},
        {hard->GeneratorRelay1, "All relay  On", "SetGeneratorRelay", 9},
        {hard->PreampliRelay1, "Relay 7 On", "SetPreampRelay", 7},
        {hard->PreampliRelay1, "All relay On", "SetPreampRelay", 8},
        {hard->PreampliGain1, "Gain 4", "SetPreampGain", 1},
        {hard->PreampliGain1, "Gain 40", "SetPreampGain", 0},
        {hard->PreampliFrequency1, "Top frequency", "SetPreampFrequency", 0},
        {hard->PreampliFrequency1, "Bottom frequency", "SetPreampFrequency", 1},
        {hard->AmplifierCoefficients1, "Gain 50", "SetGain", 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QAction* a = byText(c.sub, QString::fromLatin1(c.text));
        ASSERT_NE(a, nullptr);
        // Clearing before each trigger lets the size check prove the item made exactly one call.
        brova->args.clear();
        a->trigger();
        ASSERT_EQ(brova->args.size(), 1u);
        EXPECT_EQ(brova->args[0].first, c.op);
        EXPECT_EQ(brova->args[0].second, c.value);
        int checked = 0;
        // Counting check marks over the whole submenu proves the items are exclusive: only the
        // item just triggered is checked.
        for (QAction* x : c.sub->actions()) checked += x->isChecked();
        EXPECT_EQ(checked, 1);
        EXPECT_TRUE(a->isChecked());
    }
    // None of the radio items leaves the mailbox claimed.
    EXPECT_TRUE(main->Mailbox->Idle);
}

TEST_F(HardTest, GainShowsWhatTheInstrumentAnswers) {
    // gainAnswer 0 makes the instrument answer something other than the requested 200, and the
    // label is expected to show that answer.
    brova->gainAnswer = 0;
    byText(hard->AmplifierCoefficients1, "Gain 200")->trigger();
    EXPECT_EQ(brova->values("SetGain"), std::vector<double>{200});
    EXPECT_EQ(main->TxLoopVoltageLbl->text(), "0");
}

TEST_F(HardTest, RelayHtTogglesOnThenOff) {
    hard->RelayHTProtonRxOnOff1->trigger();
    EXPECT_TRUE(hard->RelayHTProtonRxOnOff1->isChecked());
    hard->RelayHTProtonRxOnOff1->trigger();
    EXPECT_FALSE(hard->RelayHTProtonRxOnOff1->isChecked());
    // Calling the handler directly flips the check mark as a trigger does, so the third call sends
    // 1 and leaves the item checked.
    hard->RelayHTProtonRxOnOff1Click();
    EXPECT_EQ(brova->values("SetRxHtRelay"), (std::vector<double>{1, 0, 1}));
    EXPECT_TRUE(hard->RelayHTProtonRxOnOff1->isChecked());
}

TEST_F(HardTest, FrequencyIsSentButNotStored) {
    brova->LarmorFreq = 2000.0f;
    // 3500 lies above the range in the prompt and is sent as 3000; the label shows 3000 while
    // LarmorFreq keeps 2000.
    services.queryAnswers = {"3500"};
    hard->Frequency1->trigger();
    EXPECT_EQ(brova->values("SetFrequency"), std::vector<double>{3000});
    EXPECT_EQ(main->LarmorFrequencyLbl->text(), "3000");
    EXPECT_FLOAT_EQ(brova->LarmorFreq, 2000.0f);
    EXPECT_EQ(services.queries, QStringList{"clock frequency (Hz) (800.0-3000.0) "});

    services.queryAnswers = {"12a"};
    // An answer that is not a number throws plat::Exception out of the handler.
    EXPECT_THROW(hard->Frequency1Click(), plat::Exception);
}

TEST_F(HardTest, TuningStoresTheFrequencyAndPlotsTheGainFactor) {
    int cal = 0;
    // Each CalibrateReceivers call raises KAmpl by one from 1000, so calls can be told apart: call
    // 1 is the full calibration and calls 2 to 4 the three readings.
    brova->onCall = [&](const std::string& name) {
        if (name == "CalibrateReceivers") brova->KAmpl = 1000.0f + float(++cal);
    };
    // "1500.04" is stored as 1500.0, and "3" asks for three readings.
    services.queryAnswers = {"1500.04", "3"};
    hard->Tuning1->trigger();
    EXPECT_FLOAT_EQ(brova->LarmorFreq, 1500.0f);
    EXPECT_EQ(brova->count("CalibrateReceivers"), 4);   // one full, three readings
    EXPECT_EQ(graph().points(), 3);
    // Third point: x is its reading number 3 and y the KAmpl set by call 4, 1004.
    EXPECT_FLOAT_EQ(graph().getElem2Single(kXData, 0, 2), 3.0f);
    EXPECT_FLOAT_EQ(graph().getElem2Single(kYData, 0, 2), 1004.0f);
    // Not a number: 32 readings.
    services.queryAnswers = {"1500", "many"};
    brova->calls.clear();
    hard->Tuning1Click();
    // 32 readings plus the full calibration make 33 calls.
    EXPECT_EQ(brova->count("CalibrateReceivers"), 33);
}

TEST_F(HardTest, CalibrationVoltageWithTheChosenGain) {
    brova->LarmorFreq = 1800.0f;
    services.queryAnswers = {"17"};
    hard->SetCalibrationvoltageOn1->trigger();
    // The item first sets gain 1 and then the typed gain 17, sends the current LarmorFreq 1800,
    // and turns the calibration voltage and the HT relay on.
    EXPECT_EQ(brova->values("SetGain"), (std::vector<double>{1, 17}));
    EXPECT_EQ(brova->values("SetFrequency"), std::vector<double>{1800});
    EXPECT_EQ(brova->values("SetCalibrationVoltage"), std::vector<double>{1});
    EXPECT_EQ(brova->values("SetRxHtRelay"), std::vector<double>{1});
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_EQ(tagOf(main->RunBtn), 0);
    // Cancel keeps the default gain 1; a busy mailbox does nothing.
    brova->args.clear();
    // No answer is queued, so the query is cancelled and the default gain 1 is sent again.
    hard->SetCalibrationvoltageOn1Click();
    EXPECT_EQ(brova->values("SetGain"), (std::vector<double>{1, 1}));
    // A posted Run leaves the mailbox busy; the item then makes no instrument call and the request
    // reads Service afterwards.
    main->Mailbox->Post(request::Run);
    brova->args.clear();
    hard->SetCalibrationvoltageOn1Click();
    EXPECT_TRUE(brova->args.empty());
    EXPECT_EQ(main->Mailbox->Request, request::Service);
}

TEST_F(HardTest, GetAdcReadsThirtyTwoTimes) {
    // A stack count of 8 does not change the count: GetAdc reads 32 times, one plotted point per
    // read.
    main->StackingNumberEdt->setValue(8);
    hard->GetAdc1->trigger();
    EXPECT_EQ(brova->count("ReadAdc"), 32);
    EXPECT_EQ(graph().points(), 32);
    EXPECT_FLOAT_EQ(graph().getElem2Single(kYData, 0, 31), 32.0f);
    EXPECT_EQ(main->TxLoopVoltageLbl->text(), "32");
    // After the readings the progress bar is back at 0 and the hardware tab is in front.
    EXPECT_EQ(main->ProgressBar->value(), 0);
    EXPECT_EQ(main->PageControl1->currentWidget(), main->HardwareTbs);
}

TEST_F(HardTest, SingleReadingsInTheirLabels) {
    brova->uant = 12.34f;
    hard->MeasureIdc1->trigger();
    hard->MeasureUant1->trigger();
    EXPECT_EQ(main->BatterieSystemLbl->text(), "345 mV");
    EXPECT_EQ(main->TxLoopVoltageLbl->text(), "12.3");
    int status = 0;
    // UBat goes through the StatusRequest hook rather than an instrument read; the hook here only
    // counts calls.
    hard->StatusRequest = [&] { ++status; };
    hard->MeasureUBat1->trigger();
    EXPECT_EQ(status, 1);
}

TEST_F(HardTest, SetUdcAndMeasureUAntMakesStackCountLessOnePoints) {
    brova->UdcMin = 8;
    brova->UdcMax = 430;
    brova->udc = 100.0f;
    brova->uant = 55.5f;
    brova->UGenMax = 120;
    // Two stack counts show the number of measurements is the stack count less one: 1 at 2 stacks
    // and 5 at 6, each followed by 400 ms, so 400 and 2000 ms of sleep.
    for (int stacks : {2, 6}) {
        SCOPED_TRACE(stacks);
        main->StackingNumberEdt->setValue(stacks);
        brova->args.clear();
        services.queryAnswers = {"100"};
        const uint64_t slept = services.sleptMs;
        hard->SetUdcandMeasureUAnt1->trigger();
        // The prompt shows UdcMin and UdcMax.
        EXPECT_EQ(services.queries.last(), "Udc value (8 - 430 )");
        EXPECT_EQ(brova->values("SetUdcAndMeasure"), std::vector<double>(size_t(stacks - 1), 100));
        // After the measurements the transmitter is prepared once at UdcMin 8.
        EXPECT_EQ(brova->values("PrepareTransmit"), std::vector<double>{8});
        EXPECT_EQ(services.sleptMs - slept, uint64_t(400 * (stacks - 1)));
        EXPECT_EQ(main->TxLoopVoltageLbl->text(), "55.5");
        EXPECT_EQ(main->UGeneratorLbl->text(), "100");
        EXPECT_EQ(main->UDcDcMaxLbl->text(), "120");
    }
    // Cancel: nothing set.
    brova->args.clear();
    // No answer is queued here, which cancels the query.
    hard->SetUdcandMeasureUAnt1Click();
    EXPECT_TRUE(brova->args.empty());
}

TEST_F(HardTest, SetAndMeasureUdcStepsThirtyTwoTargets) {
    brova->UdcMin = 8;
    brova->UdcMax = 430;
    // From 8 to 400 in 32 targets the step is (400 - 8) / 32 = 12.25 and each target is truncated:
    // 8, 20.25 to 20, 32.5 to 32.
    services.queryAnswers = {"8", "400"};
    hard->MeasureUdcDc1->trigger();
    const std::vector<double> targets = brova->values("SetUdc");
    ASSERT_EQ(targets.size(), 32u);
    EXPECT_EQ(targets[0], 8);
    EXPECT_EQ(targets[1], 20);
    EXPECT_EQ(targets[2], 32);
    EXPECT_EQ(targets[31], 387);   // 31 x 12.25 + 8
    // 500 ms of sleep per target plus 3000 ms more.
    EXPECT_EQ(services.sleptMs, 32u * 500u + 3000u);
    EXPECT_EQ(main->UGeneratorLbl->text(), "387.3");
    EXPECT_EQ(brova->values("PrepareTransmit"), std::vector<double>{8});

    // Downward, and the second query cancelled still prepares the transmitter.
    brova->args.clear();
    services.queryAnswers = {"400", "8"};
    hard->MeasureUdcDc1Click();
    // Downward the step is -12.25, so the second target is 400 - 12.25 = 387.75, truncated to 387.
    EXPECT_EQ(brova->values("SetUdc")[1], 387);
    brova->args.clear();
    services.queryAnswers = {"400"};
    // Only the first query is answered; no target is set, yet the transmitter is still prepared at
    // 8.
    hard->MeasureUdcDc1Click();
    EXPECT_TRUE(brova->values("SetUdc").empty());
    EXPECT_EQ(brova->values("PrepareTransmit"), std::vector<double>{8});
}

TEST_F(HardTest, ConverterVoltagesStayWithinTheConverterLimits) {
    brova->UdcMin = 8;
    brova->UdcMax = 430;
    // 100000 is held at UdcMax 430 and the unreadable "abc" sends UdcMin 8, while "-50" arrives as
    // 0.
    services.queryAnswers = {"100000"};
    hard->Pulse1->trigger();
    services.queryAnswers = {"abc"};
    hard->Pulse1Click();
    services.queryAnswers = {"-50"};
    hard->Pulse1Click();
    EXPECT_EQ(brova->values("TuneLoop"), (std::vector<double>{430, 8, 0}));
}

TEST_F(HardTest, InputChecks) {
    // No scripted answers are queued for the message boxes; each input item shows one box naming
    // its input.
    services.answers = {};
    hard->Input11->trigger();
    hard->Input21->trigger();
    hard->Input41->trigger();
    EXPECT_EQ(services.boxTexts(), (QStringList{"calibration signal 'L' is connected to ADC through input 1 ",
                                                "amplifier is connected to ADC through input 2 ",
                                                "calibration signal 'M' is connected to ADC through input 4 "}));
    // Each of the three items sets the frequency to 2000 before reading its input.
    EXPECT_EQ(brova->values("SetFrequency"), (std::vector<double>{2000, 2000, 2000}));
    EXPECT_EQ(brova->count("ReadInput1"), 1);
    EXPECT_EQ(brova->count("ReadInput2"), 1);
    // The last item read input 4, whose 1.25 is shown with one decimal.
    EXPECT_EQ(main->LarmorFrequencyLbl->text(), "1.3");
}

TEST_F(HardTest, PulseSeriesFiresTheStackCount) {
    main->StackingNumberEdt->setValue(4);
    // Input 3 shows its box, sets up the timing once and fires one pulse per stack: 4 pulses and
    // 200 ms of sleep each, 800 ms in all.
    hard->Input31->trigger();
    EXPECT_EQ(services.boxTexts(), QStringList{"during a pulse the shunt is connected to ADC through input 3 "});
    EXPECT_EQ(brova->count("SetupTiming"), 1);
    EXPECT_EQ(brova->count("FirePulse"), 4);
    EXPECT_EQ(services.sleptMs, 800u);
    // New pulse fires a further series of four without showing the box again.
    hard->Newpulse1->trigger();
    EXPECT_EQ(brova->count("FirePulse"), 8);
    EXPECT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(main->LarmorFrequencyLbl->text(), "2000.0");
    EXPECT_EQ(main->ProgressBar->value(), 0);
}

TEST_F(HardTest, AddressCheckOnlyOnTheMultiReceiverModel) {
    std::vector<int> asked;
    // The hook stands in for the bus, noting each address asked and answering true only for 129.
    hard->CheckAddress = [&](TBrova*, int address) {
        asked.push_back(address);
        return address == 129;   // a single converter at 129
    };
    // On the default model the item neither asks an address nor shows a box.
    hard->VerifyAddressDcDc11->trigger();
    EXPECT_TRUE(services.boxes.empty());
    brova->ModelCode = ModelMultiReceiver;
    hard->VerifyAddressDcDc11->trigger();
    hard->VerifyAddressDcDc21->trigger();
    // DcDc1 asks 129 and DcDc2 asks 130; true shows "OK" and false "COM Error", each box captioned
    // with its item.
    EXPECT_EQ(asked, (std::vector<int>{129, 130}));
    ASSERT_EQ(services.boxes.size(), 2u);
    EXPECT_EQ(services.boxes[0].text, "OK");
    EXPECT_EQ(services.boxes[0].caption, "Send Address DcDc1");
    EXPECT_EQ(services.boxes[1].text, "COM Error");
    EXPECT_EQ(services.boxes[1].caption, "Send Address DcDc2");
}

TEST_F(HardTest, GeneratorCheckClaimsTheMailboxAndSavesTheSettings) {
    // CheckGenerator runs the engine's calibration: a good receiver.
    brova->onCall = [&](const std::string& name) {
        if (name == "CalibrateReceivers") brova->KAmpl = 5000.0f;
        // Checking inside AutoSetup proves the mailbox is claimed while the setup runs, not only
        // before or after it.
        if (name == "AutoSetup") {
            EXPECT_FALSE(main->Mailbox->Idle);
        }
    };
    // Reconnects the window items SetUp disconnected, now to this THardTest, so the window's own
    // item starts the check.
    hard->ConnectWindowItems();
    main->Checkgenerator1->trigger();
    // The check ends by writing the settings file at LastConfigReadPath.
    EXPECT_TRUE(QFile::exists(TMainFrm::LastConfigReadPath()));
    EXPECT_GT(brova->count("AutoSetup"), 0);
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_EQ(tagOf(main->RunBtn), 0);
}

TEST_F(HardTest, CapacitorFormationDialogOnTheInstrument) {
    brova->UdcMax = 430;
    int shown = 0;
    // The runner takes the place of showing the dialog: it checks the dialog is a TCapFormFrm
    // whose first step is 100 V and returns 0 without showing it; TearDown resets it.
    THardTest::SetDialogRunner([&](QDialog& d) {
        auto* f = dynamic_cast<TCapFormFrm*>(&d);
        EXPECT_NE(f, nullptr);
        if (f) {
            EXPECT_EQ(f->Programme().steps[0].volts, 100);
        }
        ++shown;
        return 0;
    });
    hard->ConnectWindowItems();
    main->Capacitorformation1->trigger();
    EXPECT_EQ(shown, 1);
}

// The converter self-test over a fake serial link.
struct SelfTest : HardTest {
    sim::FakeLine line;
    void SetUp() override {
        HardTest::SetUp();
        brova->ModelCode = ModelMultiReceiver;
        // The window's port becomes a TPortCOM on a fake serial control bound to line, so every
        // byte the self-test reads comes from what the test feeds with block().
        delete main->Port;
        auto control = std::make_unique<sim::FakeSerialControl>(line);
        control->opened = true;   // as a device the port opened
        main->Port = new TPortCOM(main, std::move(control));
        main->Port->SetState(1);
    }
    // Feeds one block: the payload followed by its 16-bit TPortVirt::Checksum, low byte first.
    void block(const QByteArray& data) {
        sim::Bytes b(data.begin(), data.end());
        const uint16_t sum = TPortVirt::Checksum(data.constData(), int(data.size()));
        b.push_back(uint8_t(sum & 0xFF));
        b.push_back(uint8_t(sum >> 8));
        line.feed(b);
    }
    // A block holding one 32-bit status; status(1) passes a step, and any other value, such as 2,
    // fails it.
    void status(int32_t s) {
        QByteArray d;
        plat::ByteWriter w(d);
        w.i32(s);
        block(d);
    }
    // The two result records: the first holds C test, Stop, STime, V bat, Rate and Slope, the
    // second four PHvG then four MHvG values, each closed by a zero 32-bit value; the memo shows
    // floats with one decimal and STime as an integer.
    void records() {
        QByteArray da, db;
        plat::ByteWriter a(da);
        a.f32(1.25f);
        a.f32(2.0f);
        a.i32(77);
        a.f32(12.04f);
        a.f32(0.5f);
        a.f32(-3.25f);
        a.i32(0);
        block(da);
        plat::ByteWriter b(db);
        for (int i = 1; i <= 4; ++i) b.f32(100.0f * i);
        for (int i = 1; i <= 4; ++i) b.f32(-10.0f * i);
        b.i32(0);
        block(db);
    }
    // True when the lamp's pixmap equals ButtonImgList entry index pixel for pixel; the tests
    // expect image 0 for a passed step, 2 for the failed one and 1 for the steps after it.
    bool samePicture(QLabel* l, int index) { return l->pixmap().toImage() == main->ButtonImgList.value(index).toImage(); }
};

TEST_F(SelfTest, OnlyForTheMultiReceiverModelAndAfterOk) {
    // The basic model only gets the refusal box; the test never starts.
    brova->ModelCode = ModelBasic;
    hard->CheckProtonDCDC1Click();
    EXPECT_EQ(services.boxTexts(), QStringList{"Proton DcDc system only"});
    brova->ModelCode = ModelMultiReceiver;
    // Cancel on the warning to connect one converter stops before StartDcDcTest.
    services.answers = {plat::mrCancel};
    hard->CheckProtonDCDC1Click();
    EXPECT_EQ(services.boxes.back().text, "Connect only one DcDc converter");
    EXPECT_EQ(services.boxes.back().caption, "Check DcDc converter");
    EXPECT_EQ(brova->count("StartDcDcTest"), 0);
}

TEST_F(SelfTest, FailedStepShowsItsLampTheRecordsAndTheProblemLine) {
    // Step 1 gets status 1 and step 2 status 2, so the test stops at step 2 with lamps 3 and 4
    // untouched, and the records are still read.
    status(1);
    status(2);
    records();
    services.answers = {plat::mrOk};
    hard->CheckProtonDCDC1Click();
    TFrameDcDcFrm1* f = FrameDcDcFrm1;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(brova->count("StartDcDcTest"), 1);
    EXPECT_TRUE(samePicture(f->Lamp(1), 0));
    EXPECT_TRUE(samePicture(f->Lamp(2), 2));
    EXPECT_TRUE(samePicture(f->Lamp(3), 1));
    EXPECT_TRUE(samePicture(f->Lamp(4), 1));
    EXPECT_EQ(f->Button1->text(), "Cancel");
    // Fourteen record lines, a blank line and the problem line.
    const QStringList memo = f->Memo1->toPlainText().split('\n');
    EXPECT_EQ(memo, (QStringList{"C test = 1.3", "Stop   = 2.0", "STime  = 77", "V bat  = 12.0", "Rate   = 0.5",
                                 "Slope  = -3.3", "PHvG1  = 100.0", "PHvG2  = 200.0", "PHvG3  = 300.0",
                                 "PHvG4  = 400.0", "MHvG1  = -10.0", "MHvG2  = -20.0", "MHvG3  = -30.0",
                                 "MHvG4  = -40.0", " ",
                                 "Problem occur during test, contact CORVANE Rurerovuvar for further informations"}));
    // The frame and its button are hidden again at the end.
    EXPECT_TRUE(f->isHidden());
    EXPECT_TRUE(f->Button1->isHidden());
}

TEST_F(SelfTest, AllFourStepsPass) {
    for (int i = 0; i < 4; ++i) status(1);
    records();
    services.answers = {plat::mrOk};
    hard->CheckProtonDCDC1Click();
    TFrameDcDcFrm1* f = FrameDcDcFrm1;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Button1->text(), "ok");
    for (int s = 1; s <= 4; ++s) EXPECT_TRUE(samePicture(f->Lamp(s), 0));
    // When every step passes the memo holds the fourteen record lines alone, with no problem line.
    EXPECT_EQ(f->Memo1->toPlainText().split('\n').size(), 14);
}

TEST_F(SelfTest, SilentConverterTimesOutAtStepOneAndTheResultsAreStillRead) {
    // Nothing is fed to the line, so step 1 waits out its time-out and both records read as zeros.
    services.answers = {plat::mrOk};
    hard->CheckProtonDCDC1Click();
    TFrameDcDcFrm1* f = FrameDcDcFrm1;
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(samePicture(f->Lamp(1), 2));
    EXPECT_TRUE(samePicture(f->Lamp(2), 1));
    EXPECT_EQ(f->Memo1->toPlainText().split('\n').first(), "C test = 0.0");
    EXPECT_EQ(f->Button1->text(), "Cancel");
    // Each step's time-out and the two records' were spent on the link.
    EXPECT_GE(services.clockMs, 1000u + 25000u + 2000u);
}

TEST_F(SelfTest, RefusedCommandFailsStepOneWithoutItsWait) {
    // The instrument refuses the start command.
    brova->dcDcTestAccepted = false;
    status(1);   // a stale answer on the link must not pass the step
    services.answers = {plat::mrOk};
    const uint32_t t0 = services.clockMs;
    hard->CheckProtonDCDC1Click();
    TFrameDcDcFrm1* f = FrameDcDcFrm1;
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(samePicture(f->Lamp(1), 2));
    for (int s = 2; s <= 4; ++s) EXPECT_TRUE(samePicture(f->Lamp(s), 1));
    EXPECT_EQ(f->Button1->text(), "Cancel");
    EXPECT_TRUE(f->Memo1->toPlainText().endsWith("for further informations"));
    // The step fails at once instead of waiting its time-out, measured on the fake clock.
    EXPECT_LT(services.clockMs - t0, uint32_t(kDcDcTestStepTimeoutMs[0]));
}

TEST_F(SelfTest, PowerOffDuringAStepEndsTheWait) {
    // Step 1 passes; step 2 (minutes long) is cut short by the link closing.
    status(1);
    services.answers = {plat::mrOk};
    const uint32_t t0 = services.clockMs;
    // Runs on each event pump; once more than 3000 ms have passed on the fake clock it closes the
    // open port, which ends the wait of step 2.
    services.onProcessEvents = [&] {
        if (services.clockMs - t0 > 3000 && main->Port->IsOpen() > 0) main->Port->Close();
    };
    hard->CheckProtonDCDC1Click();
    TFrameDcDcFrm1* f = FrameDcDcFrm1;
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(samePicture(f->Lamp(1), 0));
    EXPECT_TRUE(samePicture(f->Lamp(2), 2));
    EXPECT_EQ(f->Button1->text(), "Cancel");
    EXPECT_LT(services.clockMs - t0, 10000u);
}

TEST_F(SelfTest, WaitsForTheOkButtonWhileTheWindowIsShown) {
    for (int i = 0; i < 4; ++i) status(1);
    records();
    // With the window shown the self-test waits for the frame's button before it ends.
    main->show();
    services.answers = {plat::mrOk};
    int pumps = 0;
    bool okSeen = false;
    // Pumps are only counted while the frame and its button are visible; the button is pressed on
    // the fifth, and pumps staying at 5 proves the wait ended with that press.
    services.onProcessEvents = [&] {
        TFrameDcDcFrm1* f = FrameDcDcFrm1;
        if (!f || f->isHidden() || f->Button1->isHidden()) return;
        if (++pumps == 5) {
            okSeen = true;
            f->Button1Click();
        }
    };
    hard->CheckProtonDCDC1Click();
    EXPECT_TRUE(okSeen);
    EXPECT_EQ(pumps, 5);
    EXPECT_TRUE(FrameDcDcFrm1->isHidden());
}

TEST(HardTestRecords, ShortRecordsReadAsZeros) {
    // A first record of three bytes and an empty second still give all fourteen lines, every field
    // read as zero.
    const QStringList lines = DcDcTestResultLines(QByteArray(3, '\x01'), QByteArray());
    EXPECT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[2], "STime  = 0");
    EXPECT_EQ(lines[13], "MHvG4  = 0.0");
}

} // namespace

namespace {

// The address check through the multi-receiver driver on the bus simulator:
// a single converter at address 129.
TEST_F(HardTest, AddressCheckOnTheDriverWithOneConverter) {
    // The bus responder answers for the standard boards with only 0, 128 and 129 present, so of
    // the two converter addresses only 129 answers.
    UsbRig usb;
    usb.escapeMode();
    sim::ProtonBusResponder boards;
    boards.install(usb.instrument, usb.line);
    boards.useStandardBoards();
    boards.present = {0, 128, 129};
    delete main->Instrument;
    // A real TBrovaProton on the rig's port replaces NotingBrova; brova is cleared so the test
    // keeps no pointer to the deleted object.
    auto* proton = new TBrovaProton(main, usb.port.get());
    proton->ModelCode = ModelMultiReceiver;
    main->Instrument = proton;
    brova = nullptr;
    hard->VerifyAddressDcDc11Click();
    hard->VerifyAddressDcDc21Click();
    // The rig's services are the installed ones now.
    ASSERT_EQ(usb.services.boxes.size(), 2u);
    EXPECT_EQ(usb.services.boxes[0].text, "OK");
    EXPECT_EQ(usb.services.boxes[1].text, "COM Error");
    // The instrument object goes before the link it uses.
    delete main->Instrument;
    main->Instrument = nullptr;
}

} // namespace
