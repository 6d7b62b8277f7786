// The diagnostic sweeps on a scripted instrument inside a real main window:
// the CSV files (exact header and rows), the graph points, Stop ending a sweep
// after its point, cancelled queries, a busy mailbox, and the mailbox and the
// idle face restored after errors.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "app/Diagnostics.h"
#include "app/Label.h"
#include "app/Main.h"
#include "app/Widgets.h"
#include "chart/Pesgvcl.h"
#include "engine/Brova.h"
#include "engine/Mailbox.h"
#include "chart/engine/GraphEngineRecorder.h"
#include "platform/Settings.h"
#include "port/Portvirt.h"
#include "support/FakeServices.h"
#include "support/ScriptedBrova.h"

using testing_support::FakeServices;
using testing_support::ScriptedBrova;

namespace {

// Element codes passed to getElem2Single to read the X and the Y value of a curve's point.
constexpr int kXData = 2135;
constexpr int kYData = 2140;

struct Diagnostics : ::testing::Test {
    FakeServices services;
    QTemporaryDir tmp;
    chartengine::RecordingGraphEngine eng;
    TMainFrm* main = nullptr;
    ScriptedBrova* brova = nullptr;
    std::unique_ptr<TDiagnostics> diag;
    QString csvPath;
    int measured = 0;

    void SetUp() override {
        // Qt's test mode moves standard paths away from the user's own folders.
        QStandardPaths::setTestModeEnabled(true);
        plat::setSettingsPath(tmp.filePath(QStringLiteral("settings.ini")));
        const QString program = tmp.filePath(QStringLiteral("program"));
        QDir().mkpath(program);
        TMainFrm::SetProgramFolder(program);
        // No USB devices are reported to the window.
        TMainFrm::SetUsbDeviceCounter([] { return 0; });
        // Set before the window is built, so its graphs draw into the recording engine that
        // graph() reads back.
        PESGraph::setDefaultEngine(&eng);
        main = new TMainFrm;
        new TLabelFrm(main);
        main->FormCreate();
        // The window's own instrument is deleted and replaced by the scripted one before any
        // diagnostic runs.
        delete main->Instrument;
        brova = new ScriptedBrova(main);
        main->Instrument = brova;
        diag = std::make_unique<TDiagnostics>(main);
        csvPath = tmp.filePath(QStringLiteral("tunings.csv"));
        // Every save dialog answers tunings.csv unless a test changes it.
        services.saveFileResult = csvPath;
        // A calibrated receiver: the gain factor follows the frequency, the
        // noise counts the measurements.
        brova->onCall = [this](const std::string& name) {
            // Example: tuned to 800.3 Hz, KAmpl is 5800.3, written rounded as 5800; the third
            // measurement sets the noise to 13.
            if (name == "CalibrateReceivers") brova->KAmpl = 5000.0f + brova->LarmorFreq;
            if (name == "MeasureNoise") brova->noise = 10.0f + float(++measured);
        };
    }
    void TearDown() override {
        // The diagnostics object goes before the window it was built on; the overrides are then
        // cleared.
        diag.reset();
        delete main;
        PESGraph::setDefaultEngine(nullptr);
        plat::setSettingsPath(QString());
        TMainFrm::SetProgramFolder(QString());
        TMainFrm::SetUsbDeviceCounter(nullptr);
    }
    void answers(std::initializer_list<const char*> texts) {
        for (const char* t : texts) services.queryAnswers.push_back(QString::fromLatin1(t));
    }
    QByteArray csvFile() const {
        QFile f(csvPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The file is split on LF only, so each row keeps its trailing CR; the empty piece after the
    // final newline is dropped.
    QList<QByteArray> rows() const {
        QList<QByteArray> r = csvFile().split('\n');
        if (!r.isEmpty() && r.last().isEmpty()) r.removeLast();
        return r;
    }
    chartengine::GraphValues& graph() { return *eng.values(main->SystemGraph->hObject()); }
    // The state every command must leave behind: mailbox idle with no request and no active
    // command, Run unchecked with tag 0, and both stop controls disabled.
    void expectIdleAfterwards() {
        EXPECT_TRUE(main->Mailbox->Idle);
        EXPECT_EQ(main->Mailbox->Request, request::None);
        EXPECT_EQ(main->Mailbox->ActiveCommand, request::None);
        EXPECT_EQ(tagOf(main->RunBtn), 0);
        EXPECT_FALSE(main->RunBtn->isChecked());
        EXPECT_FALSE(main->StopBtn->isEnabled());
        EXPECT_FALSE(main->Stop1->isEnabled());
    }
};

// The step appears limited to a quarter of the range, as here and in later tests: 10 over 1 Hz
// becomes 0.25, giving five points.
TEST_F(Diagnostics, KAmplSweepForcesTheRangeAndWritesEveryTunedPoint) {
    // 700 and 500 give 800 and 801; the step of 10 becomes a quarter of 1 Hz.
    answers({"700", "500", "10"});
    diag->frequencyrangetunings1Click();
    ASSERT_EQ(services.queries.size(), 3);
    const QList<QByteArray> r = rows();
    ASSERT_EQ(r.size(), 6);
    EXPECT_EQ(r[0], "Freq.,Tuned Freq.,KAmpl,Noise\r");
    // The tuned column is the frequency the instrument took, in 0.1 Hz steps (800.25 becomes
    // 800.30), and KAmpl follows that tuned value.
    EXPECT_EQ(r[1], "  800.00,  800.00,      5800,   11.00\r");
    EXPECT_EQ(r[2], "  800.25,  800.30,      5800,   12.00\r");
    EXPECT_EQ(r[3], "  800.50,  800.50,      5801,   13.00\r");
    EXPECT_EQ(r[4], "  800.75,  800.80,      5801,   14.00\r");
    EXPECT_EQ(r[5], "  801.00,  801.00,      5801,   15.00\r");
    // The file holds exactly the text the sweep kept as LastCsv.
    EXPECT_EQ(csvFile(), diag->LastCsv());
    EXPECT_EQ(brova->count("CalibrateReceivers"), 5);
    EXPECT_FLOAT_EQ(brova->LarmorFreq, 801.0f);
    EXPECT_EQ(main->LarmorFrequencyLbl->text(), "801");
    // Point k of both curves at the swept frequency.
    EXPECT_FLOAT_EQ(graph().getElem2Single(kXData, 0, 1), 800.25f);
    // Point 1 of curve 0 has the unrounded KAmpl, 5000 + 800.3; point 4 of curve 1 is the fifth
    // noise, 15.
    EXPECT_FLOAT_EQ(graph().getElem2Single(kYData, 0, 1), 5800.3f);
    EXPECT_FLOAT_EQ(graph().getElem2Single(kYData, 1, 4), 15.0f);
    EXPECT_EQ(main->PageControl1->currentWidget(), main->HardwareTbs);
    expectIdleAfterwards();
}

TEST_F(Diagnostics, KAmplSweepSkipsStepsWithTheSameTunedFrequency) {
    answers({"800", "801", "0.05"});
    diag->frequencyrangetunings1Click();
    const QList<QByteArray> r = rows();
    // 0.05 Hz steps over 1 Hz: only the eleven 0.1 Hz settings are measured.
    ASSERT_EQ(r.size(), 12);
    double previous = 0;
    for (int i = 1; i < r.size(); ++i) {
        const double tuned = r[i].split(',')[1].trimmed().toDouble();
        // Each tuned value is more than 0.05 above the previous one, so no tuned frequency is
        // measured twice.
        EXPECT_GT(tuned, previous + 0.05);
        previous = tuned;
    }
    EXPECT_EQ(brova->count("MeasureNoise"), 11);
}

// 3500 is clamped to 3000, leaving a 10 Hz range, so the step of 5 becomes 2.5. The last point
// lands exactly on 3000, and no box warns about the clamp.
TEST_F(Diagnostics, KAmplSweepIncludesTheLastFrequencyLimitedTo3000) {
    answers({"2990", "3500", "5"});
    diag->frequencyrangetunings1Click();
    const QList<QByteArray> r = rows();
    ASSERT_EQ(r.size(), 6);   // 2990, 2992.5, 2995, 2997.5, 3000
    EXPECT_TRUE(r.last().startsWith(" 3000.00, 3000.00,"));
    EXPECT_TRUE(services.boxes.empty());
}

// Stop is posted during the third measurement. The sweep finishes that point, writes its row at
// 1020 and ends: a header and three rows.
TEST_F(Diagnostics, StopEndsTheSweepAfterThePointWithItsRowWritten) {
    brova->onCall = [this](const std::string& name) {
        if (name == "CalibrateReceivers") brova->KAmpl = 5000.0f;
        if (name == "MeasureNoise" && ++measured == 3) main->Mailbox->Post(request::Stop);
    };
    answers({"1000", "1100", "10"});
    diag->frequencyrangetunings1Click();
    const QList<QByteArray> r = rows();
    ASSERT_EQ(r.size(), 4);
    EXPECT_TRUE(r.last().startsWith(" 1020.00, 1020.00,"));
    expectIdleAfterwards();
}

// A Stop posted at the second pump leaves a header and two rows.
TEST_F(Diagnostics, StopFromTheWindowWhileMessagesRun) {
    int pumps = 0;
    services.onProcessEvents = [&] {
        if (++pumps == 2) main->Mailbox->Post(request::Stop);
    };
    answers({"1000", "1100", "10"});
    diag->frequencyrangetunings1Click();
    EXPECT_EQ(rows().size(), 3);
    expectIdleAfterwards();
}

// An exception thrown during the third measurement is caught and shown once; the two earlier rows
// stay in the file and the mailbox is released.
TEST_F(Diagnostics, InstrumentErrorKeepsTheRowsAndReleasesTheMailbox) {
    brova->onCall = [this](const std::string& name) {
        if (name == "CalibrateReceivers") brova->KAmpl = 5000.0f;
        if (name == "MeasureNoise" && ++measured == 3) throw plat::Exception("Port err. Getcom");
    };
    answers({"1000", "1100", "10"});
    EXPECT_NO_THROW(diag->frequencyrangetunings1Click());
    EXPECT_EQ(rows().size(), 3);
    EXPECT_EQ(services.exceptions, QStringList{"Port err. Getcom"});
    expectIdleAfterwards();
}

TEST_F(Diagnostics, InstrumentFallenSilentIsLeftToTheWindowsLostLinkNotice) {
    const QString silent = QStringLiteral("The instrument stopped answering: the command \"`\" (ADC reading) got no echo.");
    brova->onCall = [&](const std::string& name) {
        if (name == "CalibrateReceivers") brova->KAmpl = 5000.0f;
        if (name == "MeasureNoise" && ++measured == 3) {
            // The port gives up as silent during the third measurement; the two rows written
            // before it remain.
            main->Port->GiveUpSilent(QStringLiteral("the command \"`\" (ADC reading) got no echo"));
        }
    };
    answers({"1000", "1100", "10"});
    EXPECT_NO_THROW(diag->frequencyrangetunings1Click());
    EXPECT_EQ(rows().size(), 3);
    // Not shown twice: the sweep shows no box of its own for it.
    EXPECT_TRUE(services.exceptions.isEmpty()) << services.exceptions.join(" | ").toStdString();
    EXPECT_TRUE(main->Mailbox->Idle);
}

// The folder does not exist, so after a single measurement the failure is reported as "Cannot
// create file" and the sweep ends.
TEST_F(Diagnostics, UnwritableFileIsReportedAndEndsTheSweep) {
    services.saveFileResult = tmp.filePath(QStringLiteral("missing/folder/tunings.csv"));
    answers({"1000", "1100", "10"});
    diag->frequencyrangetunings1Click();
    ASSERT_EQ(services.exceptions.size(), 1);
    EXPECT_TRUE(services.exceptions[0].startsWith("Cannot create file"));
    EXPECT_EQ(brova->count("MeasureNoise"), 1);
    expectIdleAfterwards();
}

// Every case ends before calibration. Text that is not a number, including a list, reports one
// parse error. A cancelled query or save dialog, a step of zero or below, or an empty range ends
// silently. No x.csv file is ever created.
TEST_F(Diagnostics, BadInputEndsTheSweepWithoutMeasuring) {
    struct Case {
        std::vector<const char*> typed;
        QString saveResult;
        bool error;
    };
    const std::vector<Case> cases = {
        {{"abc"}, "x.csv", true},               // not a number
        {{"1000", "1100", "1,2,3"}, "x.csv", true},
        {{}, "x.csv", false},                    // first query cancelled
        {{"1000"}, "x.csv", false},              // last query cancelled
        {{"1000", "1100", "10"}, "", false},     // save dialog cancelled
        {{"1000", "1100", "0"}, "x.csv", false}, // no step
        {{"1000", "1100", "-5"}, "x.csv", false},
        {{"3000", "3000", "10"}, "x.csv", false},// nothing to sweep
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.empty() ? "cancel" : c.typed[0]);
        services.queryAnswers.clear();
        services.exceptions.clear();
        for (const char* t : c.typed) services.queryAnswers.push_back(QString::fromLatin1(t));
        // An empty saveResult makes the save dialog return empty, that is, cancel.
        services.saveFileResult = c.saveResult.isEmpty() ? QString() : tmp.filePath(c.saveResult);
        brova->calls.clear();
        diag->frequencyrangetunings1Click();
        EXPECT_EQ(brova->count("CalibrateReceivers"), 0);
        EXPECT_EQ(services.exceptions.size(), c.error ? 1 : 0);
        if (c.error) {
            EXPECT_TRUE(services.exceptions[0].contains("is not a valid floating point value"));
        }
        expectIdleAfterwards();
    }
    EXPECT_FALSE(QFile::exists(tmp.filePath("x.csv")));
}

// A file name without an extension gets .csv appended.
TEST_F(Diagnostics, FileNameWithoutExtensionGetsCsv) {
    services.saveFileResult = tmp.filePath(QStringLiteral("plain"));
    answers({"1000", "1010", "10"});
    diag->frequencyrangetunings1Click();
    EXPECT_TRUE(QFile::exists(tmp.filePath(QStringLiteral("plain.csv"))));
}

// With a Run posted, every entry returns without a query, box or instrument call; Run stays active
// and the request is left at Service.
TEST_F(Diagnostics, BusyMailboxKeepsTheCodeAndDoesNothing) {
    main->Mailbox->Post(request::Run);
    diag->frequencyrangetunings1Click();
    diag->Bandpass1Click();
    diag->Noisecheck1Click();
    diag->Checkfilter1Click();
    diag->CheckGain1Click();
    diag->FFTMagnitude1Click(0);
    diag->Freqcheck1Click();
    EXPECT_TRUE(services.queries.isEmpty());
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_TRUE(brova->calls.empty());
    EXPECT_FALSE(main->Mailbox->Idle);
    EXPECT_EQ(main->Mailbox->Request, request::Service);
    EXPECT_EQ(main->Mailbox->ActiveCommand, request::Run);
}

// On Cancel only the explanation box is shown. On Ok the sweep runs over 10 Hz in 2.5 Hz steps,
// giving a header and five rows.
TEST_F(Diagnostics, CheckingEntryAsksFirstAndRunsOnlyOnOk) {
    services.answers = {plat::mrCancel};
    diag->Freqcheck1Click();
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, "Check and save Rx gain factor <Kampl> for a range of frequencies");
    EXPECT_EQ(services.boxes[0].caption, "Frequency range tunings");
    EXPECT_TRUE(services.queries.isEmpty());
    EXPECT_TRUE(main->Mailbox->Idle);

    services.answers = {plat::mrOk};
    answers({"1000", "1010", "10"});
    diag->Freqcheck1Click();
    EXPECT_EQ(rows().size(), 6);   // steps of 2.5 Hz
    expectIdleAfterwards();
}

// The lower bound of the second prompt is the first answer, 1500.
TEST_F(Diagnostics, SweepQueriesShowTheirPrompts) {
    answers({"1500", "1510", "10"});
    diag->frequencyrangetunings1Click();
    EXPECT_EQ(services.queries, (QStringList{"clock frequency (Hz) (800.0-3000.0) ",
                                             "clock frequency (Hz) (1500-3000.0) ", "frequency (Hz) (0.1-100.0) "}));
}

TEST_F(Diagnostics, BandPassMeasuresEveryStepAndNamesThePhaseColumn) {
    brova->onCall = [this](const std::string& name) {
        if (name == "CalibrateReceivers") brova->KAmpl = 4000.0f;
        if (name == "MeasureNoise") {
            brova->noise = 2.5f;
            brova->PhSignal = 45;
        }
    };
    // Larmor frequency 1234.5, then 800 .. 801 in steps of 0.05.
    services.queryAnswers = {"1234.5", "800", "801", "0.05"};
    diag->Bandpass1Click();
    EXPECT_EQ(services.queries.size(), 4);
    EXPECT_EQ(services.queries[1], "clock frequency (Hz) (800.0-3000.0) ");
    EXPECT_EQ(main->LarmorFrequencyLbl->text(), "801");
    const QList<QByteArray> r = rows();
    // 800 + i * 0.05 up to 801.01: 21 steps, each written.
    ASSERT_EQ(r.size(), 22);
    // The band-pass file adds a Phase column, written with one decimal.
    EXPECT_EQ(r[0], "Freq.,Tuned Freq.,KAmpl,Phase,Noise\r");
    EXPECT_EQ(r[1], "  800.00,  800.00,      4000, 45.0,    2.50\r");
    EXPECT_EQ(brova->count("MeasureNoise"), 21);
    // The Larmor query's frequency was sent and stored before the sweep.
    ASSERT_GE(brova->calls.size(), 2u);
    EXPECT_EQ(brova->calls[0], "SetFrequency");
    EXPECT_EQ(brova->calls[1], "CalibrateReceivers");
    // Curve 1 of the Y data holds the phase, 45 at point 0.
    EXPECT_FLOAT_EQ(graph().getElem2Single(kYData, 1, 0), 45.0f);
    expectIdleAfterwards();
}

// Fifty-seven gains that never decrease, going from 1 to 127.
TEST_F(Diagnostics, GainLadderSteps) {
    const std::vector<int> expected = {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4,
                                       5, 5, 6, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 19, 20, 22, 24,
                                       26, 29, 31, 34, 38, 41, 45, 49, 53, 58, 63, 69, 76, 82, 90, 98, 107, 117, 127};
    EXPECT_EQ(GainLadderSteps(), expected);
}

TEST_F(Diagnostics, GainLadderRunsEveryGainAndPlotsEachMeasurement) {
    std::vector<int> gains;
    // Records each gain it is given, then passes it on to the scripted instrument.
    struct Gains : ScriptedBrova {
        std::vector<int>* out;
        explicit Gains(TMainFrm* m, std::vector<int>* o) : ScriptedBrova(m), out(o) {}
        int SetGain(int g) override {
            out->push_back(g);
            return ScriptedBrova::SetGain(g);
        }
    };
    delete main->Instrument;
    auto* b = new Gains(main, &gains);
    main->Instrument = b;
    int raw = 0;
    b->onCall = [&](const std::string& name) {
        // Each raw measurement returns the next count, so point k plots the value k + 1.
        if (name == "MeasureNoiseRaw") b->Noise = float(++raw);
    };
    diag->CheckGain1Click();
    // 1 before the ladder, 57 steps, 0 at the end.
    ASSERT_EQ(gains.size(), 59u);
    EXPECT_EQ(gains.front(), 1);
    EXPECT_EQ(gains.back(), 0);
    EXPECT_EQ(b->count("MeasureNoiseRaw"), 57);
    EXPECT_EQ(main->LarmorFrequencyEdt->text(), "960");
    EXPECT_FLOAT_EQ(b->LarmorFreq, 960.0f);
    // Every measurement has its point, the 57th included.
    EXPECT_EQ(graph().points(), 57);
    // The last point: X is its index, 56, and Y is the 57th measurement.
    EXPECT_FLOAT_EQ(graph().getElem2Single(kXData, 0, 56), 56.0f);
    EXPECT_FLOAT_EQ(graph().getElem2Single(kYData, 0, 56), 57.0f);
    // The calibration signal off and the gain 0 end the ladder; the idle
    // face then stops the instrument (discharge).
    const auto& c = b->calls;
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(c[c.size() - 3], "SetCalibrationVoltage");
    EXPECT_EQ(c[c.size() - 2], "SetGain");
    EXPECT_EQ(c.back(), "DischargeDcDc");
    expectIdleAfterwards();
}

// Stop arrives at the fourth raw measurement. Pause is enabled at some pump while the ladder runs
// and disabled afterwards, and the calibration voltage and gain are still sent at the end.
TEST_F(Diagnostics, GainLadderStopsAndStillSwitchesTheCalibrationOff) {
    int raw = 0;
    brova->onCall = [&](const std::string& name) {
        if (name == "MeasureNoiseRaw" && ++raw == 4) main->Mailbox->Post(request::Stop);
    };
    bool pauseShown = false;
    services.onProcessEvents = [&] { pauseShown = pauseShown || main->PauseBtn->isEnabled(); };
    diag->CheckGain1Click();
    EXPECT_EQ(raw, 4);
    EXPECT_TRUE(pauseShown);
    const auto& c = brova->calls;
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(c[c.size() - 3], "SetCalibrationVoltage");
    EXPECT_EQ(c[c.size() - 2], "SetGain");
    expectIdleAfterwards();
    EXPECT_FALSE(main->PauseBtn->isEnabled());
}

TEST_F(Diagnostics, NoiseMonitorCounts) {
    struct Case {
        const char* typed;
        int measurements;
    };
    // The typed count decides the measurements: "5" gives five, text that cannot be read gives 32,
    // and zero or below gives none; calibration runs in every case.
    for (Case c : {Case{"5", 5}, Case{"abc", 32}, Case{"0", 0}, Case{"-3", 0}}) {
        SCOPED_TRACE(c.typed);
        services.queryAnswers = {QString::fromLatin1(c.typed)};
        // Calibration may measure the noise too: count the monitor's own.
        size_t mark = 0;
        brova->onCall = [&](const std::string& name) {
            if (name == "CalibrateReceivers") brova->KAmpl = 5000.0f;
            // Counting starts at AutoSetup, so noise measured during calibration is left out.
            if (name == "AutoSetup") mark = brova->calls.size();
        };
        brova->calls.clear();
        diag->Noisecheck1Click();
        int own = 0;
        for (size_t i = mark; i < brova->calls.size(); ++i) own += brova->calls[i] == "MeasureNoise";
        EXPECT_EQ(own, c.measurements);
        EXPECT_GT(brova->count("CalibrateReceivers"), 0);
        expectIdleAfterwards();
    }
}

// After calibration the noise reads 101, 102, 103, and Stop in the third measurement ends the
// monitor. Its third point is therefore X 3, Y 103.
TEST_F(Diagnostics, NoiseMonitorPlotsAndStops) {
    int n = 0;
    bool calibrated = false;
    brova->onCall = [&](const std::string& name) {
        if (name == "CalibrateReceivers") brova->KAmpl = 5000.0f;
        if (name == "AutoSetup") calibrated = true;
        if (name == "MeasureNoise" && calibrated) {
            brova->noise = float(100 + ++n);
            if (n == 3) main->Mailbox->Post(request::Stop);
        }
    };
    services.queryAnswers = {"10"};
    diag->Noisecheck1Click();
    EXPECT_EQ(n, 3);
    EXPECT_FLOAT_EQ(graph().getElem2Single(kXData, 0, 2), 3.0f);
    EXPECT_FLOAT_EQ(graph().getElem2Single(kYData, 0, 2), 103.0f);
    expectIdleAfterwards();
}

// No answer is queued, so the count query is cancelled; nothing is calibrated, and the window
// still returns to idle.
TEST_F(Diagnostics, NoiseMonitorCancelledStillResetsTheWindow) {
    diag->Noisecheck1Click();
    EXPECT_EQ(brova->count("CalibrateReceivers"), 0);
    expectIdleAfterwards();
}

// Unlike the sweep, the noise monitor lets the instrument error escape, but only after it has
// restored the idle state.
TEST_F(Diagnostics, InstrumentErrorInTheNoiseMonitorLeavesTheHandlerAfterCleanUp) {
    bool calibrated = false;
    brova->onCall = [&](const std::string& name) {
        if (name == "CalibrateReceivers") brova->KAmpl = 5000.0f;
        if (name == "AutoSetup") calibrated = true;
        if (name == "MeasureNoise" && calibrated) throw plat::Exception("CRC Data error");
    };
    services.queryAnswers = {"10"};
    EXPECT_THROW(diag->Noisecheck1Click(), plat::Exception);
    expectIdleAfterwards();
}

// A query of 32 scans the Larmor frequency ± 32 Hz in 1 Hz steps, 1968 to 2032, which is 65
// frequencies. Curve 0 shows ten times the raw noise and curve 1 the noise.
TEST_F(Diagnostics, FilterRejectionScansBothSidesOfTheLarmorFrequency) {
    std::vector<float> frequencies;
    struct Freqs : ScriptedBrova {
        std::vector<float>* out;
        Freqs(TMainFrm* m, std::vector<float>* o) : ScriptedBrova(m), out(o) {}
        void SetFrequency(float& hz) override {
            out->push_back(hz);
            ScriptedBrova::SetFrequency(hz);
        }
    };
    delete main->Instrument;
    auto* b = new Freqs(main, &frequencies);
    main->Instrument = b;
    main->LarmorFrequencyEdt->setText(QStringLiteral("2000"));
    b->onCall = [&](const std::string& name) {
        if (name == "CalibrateReceivers") b->KAmpl = 5000.0f;
        if (name == "MeasureNoiseRaw") b->Noise = 7.0f;
        if (name == "MeasureNoise") b->noise = 3.0f;
    };
    services.queryAnswers = {"32"};
    diag->Checkfilter1Click();
    // The instrument is back at the Larmor frequency, 2000, after the scan.
    ASSERT_EQ(b->LarmorFreq, 2000.0f);
    ASSERT_EQ(frequencies.size(), 65u);
    EXPECT_FLOAT_EQ(frequencies.front(), 1968.0f);
    EXPECT_FLOAT_EQ(frequencies.back(), 2032.0f);
    EXPECT_FLOAT_EQ(graph().getElem2Single(kYData, 0, 10), 70.0f);   // ten times the raw noise
    EXPECT_FLOAT_EQ(graph().getElem2Single(kYData, 1, 10), 3.0f);
    EXPECT_FLOAT_EQ(graph().getElem2Single(kXData, 1, 64), 2032.0f);
    expectIdleAfterwards();
}

// store fills each moment with a 10 Hz tone and zero noise, with samples taken every 0.25 ms,
// written as 0.00025 s in the tone. Weight 0 stores amplitude 1, and a nonzero weight scales the
// samples by it.
struct Spectrum : Diagnostics {
    void store(int moments, int samples, float weight) {
        brova->AppendSignals(moments);
        brova->LastMoment = moments - 1;
        brova->PulseNumber = 0;
        for (int m = 0; m < moments; ++m) {
            TSignal* s = brova->SignalAt(m);
            s->SampleInterval = 0.25f;
            s->Weight[BlockSignal1] = weight;
            s->Blocks[BlockSignal1].count = samples;
            s->Blocks[BlockNoise].count = samples;
            for (int i = 0; i < samples; ++i) {
                // A tone of 10 Hz.
                s->Blocks[BlockSignal1].re[i] = std::cos(2 * M_PI * 10.0 * i * 0.00025) * (weight ? weight : 1.0f);
                s->Blocks[BlockSignal1].im[i] = -std::sin(2 * M_PI * 10.0 * i * 0.00025) * (weight ? weight : 1.0f);
                s->Blocks[BlockNoise].re[i] = 0.0f;
                s->Blocks[BlockNoise].im[i] = 0.0f;
            }
        }
    }
};

// With nothing stored, the command ends before asking. With three moments stored, the answers 0, 4
// and -1 draw nothing.
TEST_F(Spectrum, EarlyEndsLeaveTheMailboxIdle) {
    diag->FFTMagnitude1Click(0);   // no stored moment
    EXPECT_TRUE(services.queries.isEmpty());
    EXPECT_TRUE(main->Mailbox->Idle);
    store(3, 8, 0.0f);
    for (const char* typed : {"0", "4", "-1"}) {
        services.queryAnswers = {QString::fromLatin1(typed)};
        const size_t before = eng.calls.size();
        diag->FFTMagnitude1Click(0);
        EXPECT_TRUE(main->Mailbox->Idle);
        EXPECT_EQ(eng.calls.size(), before) << typed;
    }
}

TEST_F(Spectrum, MagnitudeOfAToneAndItsAxis) {
    store(2, 400, 0.0f);
    services.queryAnswers = {"2"};
    diag->FFTMagnitude1Click(0);
    EXPECT_EQ(services.queries, QStringList{"Enter moments <Q> :"});
    // 400 samples: N = 401, h = 200, x from 4000 / 0.25 - 200.
    EXPECT_EQ(graph().points(), 401);
    EXPECT_FLOAT_EQ(graph().getElem2Single(kXData, 0, 0), 15800.0f);
    // The tone at 10 Hz: index h + 10.
    int peak = 0;
    for (int i = 0; i < 401; ++i)
        if (graph().getElem2Single(kYData, 0, i) > graph().getElem2Single(kYData, 0, peak)) peak = i;
    EXPECT_EQ(peak, 210);
    EXPECT_NEAR(graph().getElem2Single(kYData, 0, peak), 1.0f, 1e-3);
    EXPECT_NEAR(graph().getElem2Single(kYData, 1, peak), 0.0f, 1e-6);
    // The command switches to the hardware tab to show the spectrum.
    EXPECT_EQ(main->PageControl1->currentWidget(), main->HardwareTbs);
    EXPECT_TRUE(main->Mailbox->Idle);
}

// The stored weight of 4 is divided out first: the weight becomes 0 and the first sample 1. With
// mode 1, every Y value is a phase in degrees within ±180.
TEST_F(Spectrum, UnnormalisedRecordIsNormalisedFirstAndPhaseInDegrees) {
    store(1, 400, 4.0f);
    services.queryAnswers = {"1"};
    diag->FFTMagnitude1Click(1);
    TSignal* s = brova->SignalAt(0);
    EXPECT_EQ(s->Weight[BlockSignal1], 0.0f);
    EXPECT_NEAR(s->Blocks[BlockSignal1].re[0], 1.0f, 1e-5);
    for (int i = 0; i < 401; ++i) {
        const float v = graph().getElem2Single(kYData, 0, i);
        EXPECT_LE(std::fabs(v), 180.0f + 1e-3);
    }
}

// 6000 samples give 6001 points, and the tone peak sits at index 3000 + 10 = 3010.
TEST_F(Spectrum, LongRecordsGetAllTheirPoints) {
    store(1, 6000, 0.0f);
    services.queryAnswers = {"1"};
    diag->FFTMagnitude1Click(0);
    EXPECT_EQ(graph().points(), 6001);
    EXPECT_GT(graph().getElem2Single(kYData, 0, 3010), 0.9f);
}

} // namespace

namespace {

// The hooks track nesting. Each diagnostic opens and closes one instrument-call bracket, then
// calls EndAcquisitionHook while the mailbox is still busy. Two commands therefore give two ends.
TEST_F(Diagnostics, WindowHooksBracketTheWorkAndEndIt) {
    int depth = 0, maxDepth = 0, ends = 0;
    diag->BeginInstrumentCall = [&] { maxDepth = std::max(maxDepth, ++depth); };
    diag->EndInstrumentCall = [&] { --depth; };
    diag->EndAcquisitionHook = [&] {
        ++ends;
        EXPECT_EQ(depth, 0);   // the bracket is closed before the window ends the acquisition
        EXPECT_FALSE(main->Mailbox->Idle);
    };
    answers({"1000", "1010", "10"});
    diag->frequencyrangetunings1Click();
    services.queryAnswers = {"2"};
    diag->Noisecheck1Click();
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(depth, 0);
    EXPECT_TRUE(main->Mailbox->Idle);
    // The window's own end was used: the built-in face left the buttons alone.
    EXPECT_EQ(tagOf(main->RunBtn), 1);
}

TEST_F(Diagnostics, InstrumentReplacedMeanwhileEndsTheSweep) {
    // Power-off during the messages of a point deletes the instrument object.
    int pumps = 0;
    services.onProcessEvents = [&] {
        if (++pumps == 2) {
            delete main->Instrument;
            main->Instrument = nullptr;
        }
    };
    answers({"1000", "1100", "10"});
    // The instrument is deleted after the second pump, and the sweep stops with two rows instead
    // of using the deleted object.
    diag->frequencyrangetunings1Click();
    EXPECT_EQ(rows().size(), 3);
    expectIdleAfterwards();
}

} // namespace
