// Whole soundings on the scripted driver: moments and stacks counted, failed
// stacks, stop and pause between stacks, resume, restart of one moment and
// from a moment, replay of stored stacks, and the remaining time shown.
#include "engine/Brova.h"
#include "engine/Brovatools.h"
#include "engine/Mailbox.h"
#include "engine/Sequence.h"
#include "engine/SoundingFile.h"
#include "engine/WindowServices.h"
#include "platform/FileIo.h"
#include "support/FakeServices.h"
#include "support/ScriptedBrova.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct Window : WindowServices {
    TButtonMessage box;
    int powerOffResets = 0;
    int pauses = 0;
    std::function<void()> onPause;
    Window() { setWindowServices(this); }
    ~Window() override { setWindowServices(nullptr); }
    TButtonMessage& Mailbox() override { return box; }
    void PowerOffReset() override { ++powerOffResets; }
    void PauseOrResume() override {
        ++pauses;
        if (onPause) onPause();
    }
};

// The "RemainingTime" value of every parameter display ("" when absent).
struct RemainingViews : ViewFactory {
    QStringList remaining;
    struct Parameters : ParameterView {
        RemainingViews* owner;
        explicit Parameters(RemainingViews* o) : owner(o) {}
        void Show(const plat::StringList& list) override { owner->remaining << list.value("RemainingTime"); }
    };
    RemainingViews() { setViewFactory(this); }
    ~RemainingViews() override { setViewFactory(nullptr); }
    std::unique_ptr<ParameterView> makeParameterView() override { return std::make_unique<Parameters>(this); }
};

// The scripted driver with a good receiver gain and a range of 1 nV, whose
// n-th stack holds the value n in its first signal block, so a moment's
// mean tells which stacks it was made of.
struct Driver : testing_support::ScriptedBrova {
    Driver() {
        fillStack = [this](TSignal& s, int) {
            TComplexBlock& b = s.Blocks[BlockSignal1];
            for (int i = 0; i < b.count; ++i) {
                b.re[i] = static_cast<float>(count("Acquire"));
                b.im[i] = 0.0f;
            }
        };
    }
    void AutoSetup() override {
        RangeReel = 1.0f;
        ScriptedBrova::AutoSetup();
    }
    // Mean of the stacks in moment m's record (its sums while the moment
    // runs, its mean once saving normalised it).
    float MeanOf(int m) const {
        const TSignal& r = *SignalAt(m);
        const float w = r.Weight[BlockSignal1];
        return w > 0.0f ? r.Blocks[BlockSignal1].re[0] / w : r.Blocks[BlockSignal1].re[0];
    }
    std::vector<int> preparedMoments;
    void CalibrateReceivers(bool full) override {
        KAmpl = 2500.0f;
        ScriptedBrova::CalibrateReceivers(full);
    }
    int PrepareMoment(int volts) override {
        preparedMoments.push_back(PulseNumber);
        return ScriptedBrova::PrepareMoment(volts);
    }
};

// The settings of a small sounding in a fresh folder.
void Configure(TBrova& b, const QString& folder, int moments, int stacks) {
    b.PulseMoment = moments;
    b.SetStackMax(stacks);
    b.FlagStackMax = 0;
    b.PowerPercent = 0;
    b.SetPower(430);
    b.UGenMax = 400;
    b.SequenceWords[SequenceWordOfBlock[BlockSignal1]] = 8;
    b.SetDirectoryName(folder);
    b.ShowUserConfig();
    b.FirstRun = false;
}

struct Rig {
    testing_support::FakeServices services;
    RemainingViews views;
    Window window;
    testing_support::RecordingEngineHost host;
    QTemporaryDir dir;
    Driver brova;

    explicit Rig(int moments = 5, int stacks = 2) {
        Configure(brova, dir.path(), moments, stacks);
        // The Run handler holds the mailbox while the sounding runs.
        window.box.Post(request::Run);
    }
    QString path(const QString& name) const { return plat::joinPath(dir.path(), name); }
    bool exists(const QString& name) const { return QFileInfo::exists(path(name)); }
    // Runs f at the n-th call of the named operation.
    void at(const std::string& op, int n, std::function<void()> f) {
        brova.onCall = [this, op, n, f](const std::string& name) {
            if (name == op && brova.count(op) == n) f();
        };
    }
};

} // namespace

TEST(SoundingRun, EveryMomentGetsItsStacksAndTheFilesFollow) {
    Rig rig;
    EXPECT_TRUE(rig.brova.StartSounding());
    EXPECT_EQ(rig.brova.preparedMoments, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(rig.brova.count("Acquire"), 10);
    for (int m = 0; m < 5; ++m) {
        EXPECT_EQ(rig.brova.SignalAt(m)->StackCorrect, 2) << m;
        EXPECT_EQ(rig.brova.SignalAt(m)->StackError, 0) << m;
        // Stacks 2m+1 and 2m+2.
        EXPECT_FLOAT_EQ(rig.brova.MeanOf(m), 2.0f * m + 1.5f) << m;
    }
    // The moment still running when the sounding ended keeps its sums.
    EXPECT_FLOAT_EQ(rig.brova.SignalAt(4)->Weight[BlockSignal1], 2.0f);
    EXPECT_EQ(rig.brova.LastMoment, 4);
    EXPECT_EQ(rig.brova.State, StateRunning);
    EXPECT_TRUE(rig.exists(BinConfigFileName));
    EXPECT_TRUE(rig.exists("BrovaData.inp"));
    // Rewritten after every stack.
    EXPECT_EQ(rig.brova.count("SaveReceiverConfigFile"), 10);
    EXPECT_EQ(rig.window.powerOffResets, 0);
    // No raw files without the multi-receiver model or the "raw" word.
    EXPECT_FALSE(rig.exists("RawData"));
    EXPECT_TRUE(rig.brova.writtenRawFiles.empty());
}

TEST(SoundingRun, MultiReceiverModelWritesOneProFilePerStack) {
    Rig rig(5, 2);
    rig.brova.ModelCode = ModelMultiReceiver;
    EXPECT_TRUE(rig.brova.StartSounding());
    std::vector<QString> expected;
    for (int m = 1; m <= 5; ++m)
        for (int k = 1; k <= 2; ++k) expected.push_back(rig.path(QStringLiteral("RawData/Q%1#%2.Pro").arg(m).arg(k)));
    EXPECT_EQ(rig.brova.writtenRawFiles, expected);
    EXPECT_TRUE(rig.exists("RawData"));
}

TEST(SoundingRun, RawWordKeepsARawFileOfEveryStack) {
    Rig rig(5, 2);
    rig.services.setArgs({"RAW"});
    EXPECT_TRUE(rig.brova.StartSounding());
    for (int m = 1; m <= 5; ++m)
        for (int k = 1; k <= 2; ++k) EXPECT_TRUE(rig.exists(QStringLiteral("RawData/Q%1#%2.raw").arg(m).arg(k)));
}

TEST(SoundingRun, FailedStacksCountButDoNotEndTheMoment) {
    Rig rig(5, 2);
    for (int i = 0; i < 10; ++i) {
        rig.brova.acquireResults.push_back(false);
        rig.brova.acquireResults.push_back(true);
    }
    EXPECT_TRUE(rig.brova.StartSounding());
    EXPECT_EQ(rig.brova.count("Acquire"), 20);
    for (int m = 0; m < 5; ++m) {
        EXPECT_EQ(rig.brova.SignalAt(m)->StackCorrect, 2) << m;
        EXPECT_EQ(rig.brova.SignalAt(m)->StackError, 2) << m;
    }
    EXPECT_TRUE(rig.host.tabEnabled[EngineTab::Signal]);
}

TEST(SoundingRun, StopReachesALoopWhoseDriverNeverPumps) {
    Rig rig(5, 2);
    rig.brova.acquireDefault = false;
    // Stop is clicked while window messages run; the driver itself never
    // lets them run.
    rig.services.onProcessEvents = [&] { rig.window.box.Post(request::Stop); };
    rig.brova.onCall = [&](const std::string& name) {
        if (name == "Acquire" && rig.brova.count("Acquire") > 1000) throw plat::Exception("loop never ends");
    };
    EXPECT_TRUE(rig.brova.StartSounding());
    EXPECT_EQ(rig.brova.count("Acquire"), 1);
    EXPECT_TRUE(rig.services.exceptions.isEmpty());
}

TEST(SoundingRun, StopDuringAStackFinishesAndSavesIt) {
    Rig rig(5, 2);
    rig.at("Acquire", 3, [&] { rig.window.box.Post(request::Stop); });
    EXPECT_TRUE(rig.brova.StartSounding());
    EXPECT_EQ(rig.brova.count("Acquire"), 3);
    EXPECT_EQ(rig.brova.count("SaveReceiverConfigFile"), 3);
    EXPECT_EQ(rig.brova.LastMoment, 1);
    EXPECT_EQ(rig.brova.SignalAt(1)->StackCorrect, 1);

    // The file holds the stack taken when Stop came.
    Driver reread;
    reread.LoadSounding(rig.dir.path());
    EXPECT_EQ(reread.LastMoment, 1);
    EXPECT_EQ(reread.SignalAt(1)->StackCorrect, 1);
}

// A sounding folder whose path does not fit the settings' 255-byte folder
// field is never written through the cut path: with a data folder of exactly
// 255 bytes the cut path is the data folder itself, where two soundings would
// overwrite each other. The run is refused before its first stack.
TEST(SoundingRun, AFolderPathTooLongForTheSettingsIsNeverWrittenThroughItsCutPath) {
    Rig rig(5, 2);
    const QString base = rig.dir.path() + QStringLiteral("/");
    const QString data = base + QString(255 - base.toLocal8Bit().size(), QLatin1Char('d'));
    ASSERT_EQ(data.toLocal8Bit().size(), 255);
    const QString folder = data + QStringLiteral("/Sounding0001");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The window hands its folder over in the settings list.
    plat::StringList list;
    rig.brova.ConfigView()->SaveToStrings(list);
    list.setValue(QStringLiteral("DirectoryName"), folder);
    rig.brova.ConfigView()->LoadFromStrings(list);
    rig.brova.ModelCode = ModelMultiReceiver;

    // Twice: the engine's settings went through the list in between (the
    // drivers' automatic set-up shows them, the calibration reads them
    // back), and the folder must still be refused on the engine's own,
    // without the main window's check.
    for (int run = 1; run <= 2; ++run) {
        if (run > 1) rig.brova.ShowUserConfig();
        EXPECT_FALSE(rig.brova.StartSounding()) << run;
        EXPECT_EQ(rig.brova.count("Acquire"), 0) << run;
        EXPECT_EQ(rig.window.powerOffResets, run);
        ASSERT_EQ(rig.services.exceptions.size(), run);
        EXPECT_TRUE(rig.services.exceptions.back().contains(QStringLiteral("too long")))
            << rig.services.exceptions.back().toStdString();
        EXPECT_EQ(QDir(data).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Sounding0001"});
        EXPECT_TRUE(QDir(folder).isEmpty());
    }
    // The list shown hands the folder on whole.
    plat::StringList shown;
    rig.brova.ConfigView()->SaveToStrings(shown);
    EXPECT_EQ(shown.value(QStringLiteral("DirectoryName")), folder);
}

// A driver whose stacks deliver fewer points than its timing words said
// before the first stack (the multi-receiver model sizes its records from
// the stack and then updates the words): every moment, the first included,
// is stored with the points the stacks delivered, no stale zero point.
TEST(SoundingRun, RecordsTakeTheirSizeFromTheStacksDelivered) {
    Rig rig(5, 2);
    const int word = SequenceWordOfBlock[BlockSignal1];
    ASSERT_EQ(rig.brova.SequenceWords[word], 8);
    rig.brova.fillStack = [&](TSignal& s, int) {
        TComplexBlock& b = s.Blocks[BlockSignal1];
        b.count = 7;
        for (int i = 0; i < BlockCapacity; ++i) b.re[i] = b.im[i] = i < 7 ? 1.0f : 0.0f;
        rig.brova.SequenceWords[word] = 7;
    };
    ASSERT_TRUE(rig.brova.StartSounding());
    Driver reread;
    reread.LoadSounding(rig.dir.path());
    ASSERT_EQ(reread.LastMoment, 4);
    for (int m = 0; m < 5; ++m) {
        EXPECT_EQ(reread.SignalAt(m)->Blocks[BlockSignal1].count, 7) << m;
        EXPECT_EQ(reread.SignalAt(m)->SequenceWords[word], 7) << m;
    }
    // The moment file of the first moment: two heading lines, seven rows.
    rig.brova.WriteResultFiles(rig.dir.path(), true);
    QByteArray first;
    ASSERT_TRUE(plat::readWholeFile(rig.path("BrovaData.01"), first));
    EXPECT_EQ(first.count("\n"), 2 + 7);
}

TEST(SoundingRun, StopAfterThePreparationOfAMoment) {
    Rig rig(5, 2);
    rig.at("PrepareMoment", 2, [&] { rig.window.box.Post(request::Stop); });
    EXPECT_TRUE(rig.brova.StartSounding());
    EXPECT_EQ(rig.brova.count("Acquire"), 2);
}

// A preparation that Stop broke off (its charge ended by the Stop) gives no
// voltage: the run is over as after any Stop, so that the window ends the
// acquisition, rather than interrupted with the acquisition controls left on.
TEST(SoundingRun, PreparationBrokenOffByStopEndsTheRun) {
    Rig rig(5, 2);
    rig.at("PrepareMoment", 2, [&] {
        rig.window.box.Post(request::Stop);
        rig.brova.prepareVolts = 0;
    });
    EXPECT_TRUE(rig.brova.StartSounding());
    EXPECT_EQ(rig.brova.count("Acquire"), 2);
    EXPECT_EQ(rig.window.powerOffResets, 0);
    EXPECT_TRUE(rig.services.exceptions.isEmpty());
}

TEST(SoundingRun, PauseThenResumeContinuesTheSameMoment) {
    Rig rig(5, 2);
    rig.window.onPause = [&] { rig.brova.SetPaused(); };
    rig.at("Acquire", 3, [&] { rig.window.box.Post(request::Pause); });
    EXPECT_FALSE(rig.brova.StartSounding());
    EXPECT_EQ(rig.window.pauses, 1);
    EXPECT_EQ(rig.brova.State, StatePaused);
    EXPECT_EQ(rig.brova.PulseNumber, 1);
    EXPECT_EQ(rig.brova.StackCorrect, 1);

    // The main window's resume: calibrate, hold the mailbox, loop again.
    rig.window.box.Reset();
    ASSERT_TRUE(rig.brova.Calibrate(false));
    EXPECT_EQ(rig.brova.State, StateRunning);
    rig.window.box.Post(request::Run);
    EXPECT_TRUE(rig.brova.SoundingLoop(rig.brova.StackCorrect, rig.brova.StackError, true, 0));
    EXPECT_EQ(rig.brova.count("Acquire"), 10);
    EXPECT_EQ(rig.brova.preparedMoments, (std::vector<int>{0, 1, 1, 2, 3, 4}));
    // Moment 2 kept its stack from before the pause: stacks 3 and 4.
    EXPECT_FLOAT_EQ(rig.brova.MeanOf(1), 3.5f);
    EXPECT_EQ(rig.brova.SignalAt(1)->StackCorrect, 2);
}

TEST(SoundingRun, ResumeFromInsideTheLoopGoesOnWithoutNesting) {
    Rig rig(5, 2);
    bool nested = true;
    // Pause clicked twice before the loop looked: the main window's handler
    // resumes at once, from inside the running loop.
    rig.window.onPause = [&] {
        rig.window.box.Reset();
        ASSERT_TRUE(rig.brova.Calibrate(false));
        rig.window.box.Post(request::Run);
        nested = rig.brova.SoundingLoop(rig.brova.StackCorrect, rig.brova.StackError, true, 0);
        rig.window.box.Reset();
    };
    rig.at("Acquire", 3, [&] { rig.window.box.Post(request::Pause); });
    EXPECT_TRUE(rig.brova.StartSounding());
    EXPECT_FALSE(nested);
    EXPECT_EQ(rig.window.pauses, 1);
    EXPECT_EQ(rig.brova.count("Acquire"), 10);
    EXPECT_EQ(rig.brova.preparedMoments, (std::vector<int>{0, 1, 2, 3, 4}));
    // The loop went on holding the mailbox.
    EXPECT_FALSE(rig.window.box.Idle);
    EXPECT_EQ(rig.window.box.ActiveCommand, request::Run);
}

TEST(SoundingRun, RestartOneMomentOnly) {
    Rig rig(5, 2);
    ASSERT_TRUE(rig.brova.StartSounding());
    rig.brova.preparedMoments.clear();
    rig.brova.PulseNumber = 2;
    EXPECT_TRUE(rig.brova.RestartSounding(1));
    EXPECT_EQ(rig.brova.preparedMoments, std::vector<int>{2});
    EXPECT_EQ(rig.brova.count("Acquire"), 12);
    // The other moments kept their data; moment 3 has stacks 11 and 12.
    EXPECT_FLOAT_EQ(rig.brova.MeanOf(0), 1.5f);
    EXPECT_FLOAT_EQ(rig.brova.MeanOf(2), 11.5f);
    EXPECT_FLOAT_EQ(rig.brova.MeanOf(4), 9.5f);
    EXPECT_EQ(rig.brova.LastMoment, 4);
}

TEST(SoundingRun, RestartFromAMomentOfALoadedSounding) {
    Rig rig(5, 2);
    rig.at("Acquire", 6, [&] { rig.window.box.Post(request::Stop); });
    ASSERT_TRUE(rig.brova.StartSounding());

    // A later run reloads the folder and restarts from moment 3 (index 2).
    rig.window.box.Reset();
    rig.window.box.Post(request::Run);
    Driver again;
    again.LoadSounding(rig.dir.path());
    ASSERT_EQ(again.LastMoment, 2);
    again.PulseNumber = 2;
    EXPECT_TRUE(again.RestartSounding(2));
    EXPECT_EQ(again.preparedMoments, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(again.count("Acquire"), 6);
    EXPECT_EQ(again.LastMoment, 4);
    EXPECT_EQ(again.SignalAt(4)->StackCorrect, 2);
}

TEST(SoundingRun, CheckLoopTuningFailureEndsTheRun) {
    Rig rig;
    rig.brova.checkLoopTuningResult = false;
    EXPECT_TRUE(rig.brova.StartSounding());
    EXPECT_EQ(rig.brova.count("Acquire"), 0);
}

TEST(SoundingRun, FailedPreparationInterruptsTheLoop) {
    Rig rig;
    rig.brova.prepareVolts = 0;
    EXPECT_FALSE(rig.brova.StartSounding());
    EXPECT_EQ(rig.brova.count("Acquire"), 0);
    EXPECT_EQ(rig.window.powerOffResets, 0);
}

TEST(SoundingRun, ExceptionIsShownAndPowersOff) {
    Rig rig;
    rig.at("Acquire", 2, [] { throw plat::Exception("Wait error"); });
    EXPECT_FALSE(rig.brova.StartSounding());
    EXPECT_EQ(rig.services.exceptions, QStringList{"Wait error"});
    EXPECT_EQ(rig.window.powerOffResets, 1);
}

TEST(SoundingRun, RefusedCalibrationEndsTheRun) {
    Rig rig;
    rig.window.box.Post(request::Stop);
    EXPECT_TRUE(rig.brova.StartSounding());
    EXPECT_EQ(rig.brova.count("Acquire"), 0);
    EXPECT_EQ(rig.brova.count("CheckLoopTuning"), 0);
}

TEST(SoundingRun, RemainingTimeCountsDown) {
    Rig rig(5, 2);
    // Every stack takes a minute.
    rig.brova.onCall = [&](const std::string& name) {
        if (name == "Acquire") rig.services.clockMs += 60000;
    };
    ASSERT_TRUE(rig.brova.StartSounding());
    QStringList shown;
    for (const QString& r : rig.views.remaining)
        if (!r.isEmpty()) shown << r;
    EXPECT_EQ(shown, (QStringList{"00:09", "00:08", "00:07", "00:06", "00:05", "00:04", "00:03", "00:02", "00:01"}));
}

// ---------------------------------------------------------------- replay

namespace {

struct ReplayRig : Rig {
    explicit ReplayRig(int model) : Rig(5, 4) {
        brova.ModelCode = model;
        QDir().mkpath(path("RawData"));
        for (const char* name : {"Q1#1.Pro", "Q1#3.Pro", "Q2#1.Pro", "Q2#2.Pro", "Q2#3.Pro", "Q2#4.Pro"})
            plat::writeFileAtomic(path(QStringLiteral("RawData/") + QLatin1String(name)), QByteArray("x"));
        brova.openRawDefault = true;
        brova.PulseNumber = 0;
    }
    QStringList opened() const {
        QStringList out;
        for (const QString& p : brova.openedRawFiles) out << QFileInfo(p).fileName();
        return out;
    }
};

} // namespace

TEST(Replay, StoredStacksWithMissingOnes) {
    ReplayRig rig(ModelMultiReceiver);
    // The second stack of moment 2 cannot be read.
    rig.brova.openRawResults = {true, true, true, false};
    EXPECT_TRUE(rig.brova.ReplaySounding(2));
    EXPECT_EQ(rig.opened(), (QStringList{"Q1#1.Pro", "Q1#3.Pro", "Q2#1.Pro", "Q2#2.Pro", "Q2#3.Pro", "Q2#4.Pro"}));
    // The record's counters are those of the last file found (Q1#3).
    EXPECT_EQ(rig.brova.SignalAt(0)->StackCorrect, 2);
    EXPECT_EQ(rig.brova.SignalAt(0)->StackError, 1);
    EXPECT_EQ(rig.brova.SignalAt(1)->StackCorrect, 3);
    EXPECT_EQ(rig.brova.SignalAt(1)->StackError, 1);
    EXPECT_EQ(rig.brova.SignalAt(2)->StackCorrect, 0);
    EXPECT_EQ(rig.brova.SignalAt(2)->StackError, 0);
    // Every file tried rewrote the receiver file.
    EXPECT_EQ(rig.brova.count("SaveReceiverConfigFile"), 6);
    EXPECT_TRUE(rig.host.tabEnabled[EngineTab::Signal]);
    EXPECT_EQ(rig.brova.PulseNumber, 0);
    // Moments 3 to 5 had no raw file: the last moment is the second.
    EXPECT_EQ(rig.brova.LastMoment, 1);
    EXPECT_EQ(rig.brova.count("Acquire"), 0);
}

// A replay stores only the moments it actually replayed: a sounding stopped
// after moment 2 (raw files for moments 1 and 2) stays a two-moment sounding
// in the sounding file and in ".inp", whatever the replay mode, and moments
// that had no raw file keep what the sounding file held for them.
TEST(Replay, LastMomentRisesOnlyByMomentsReplayed) {
    struct Case {
        int storedLast, from, mode, expectedLast;
    };
    const Case cases[] = {
        {1, 1, 1, 1},    // the main window's replay of the moment shown
        {1, 0, 2, 1},    // every moment from the first
        {-1, 0, 2, 1},   // nothing stored before: the two replayed moments
        {-1, 0, 1, 0},
        {3, 0, 2, 3},    // moments 3 and 4 stored without raw files
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.storedLast << " from " << c.from << " mode " << c.mode);
        ReplayRig rig(ModelMultiReceiver);
        rig.brova.AppendSignals(5);
        for (int m = 0; m <= c.storedLast; ++m) {
            rig.brova.SignalAt(m)->StackCorrect = 2;
            rig.brova.SignalAt(m)->Blocks[BlockSignal1].re[0] = float(100 + m);
        }
        rig.brova.LastMoment = c.storedLast;
        rig.brova.PulseNumber = c.from;
        ASSERT_TRUE(rig.brova.ReplaySounding(c.mode));
        EXPECT_EQ(rig.brova.LastMoment, c.expectedLast);
        for (int m = 2; m <= c.storedLast; ++m)
            EXPECT_EQ(rig.brova.SignalAt(m)->Blocks[BlockSignal1].re[0], float(100 + m)) << m;

        // What the main window then writes.
        rig.brova.SaveSounding(rig.dir.path());
        rig.brova.WriteResultFiles(rig.dir.path(), true);
        Driver reread;
        reread.LoadSounding(rig.dir.path());
        EXPECT_EQ(reread.LastMoment, c.expectedLast);
        QByteArray inp;
        ASSERT_TRUE(plat::readWholeFile(rig.path("BrovaData.inp"), inp));
        // Two heading lines, the counts, the zero row, then one row a moment.
        EXPECT_EQ(inp.count("\r\n"), 5 + c.expectedLast + 1);
    }
}

TEST(Replay, ModeOneReplaysTheCurrentMomentOnly) {
    ReplayRig rig(ModelMultiReceiver);
    rig.brova.PulseNumber = 1;
    EXPECT_TRUE(rig.brova.ReplaySounding(1));
    EXPECT_EQ(rig.opened(), (QStringList{"Q2#1.Pro", "Q2#2.Pro", "Q2#3.Pro", "Q2#4.Pro"}));
    EXPECT_EQ(rig.brova.PulseNumber, 1);
}

TEST(Replay, ModeZeroDoesNothing) {
    ReplayRig rig(ModelMultiReceiver);
    EXPECT_FALSE(rig.brova.ReplaySounding(0));
    EXPECT_TRUE(rig.brova.openedRawFiles.empty());
}

TEST(Replay, OtherModelsStopAtTheFirstGoodFile) {
    ReplayRig rig(ModelBasic);
    EXPECT_TRUE(rig.brova.ReplaySounding(2));
    EXPECT_EQ(rig.opened(), (QStringList{"Q1#1.Pro", "Q2#1.Pro"}));
    EXPECT_EQ(rig.brova.count("SaveReceiverConfigFile"), 0);
}

TEST(Replay, NoPowerNoReplay) {
    ReplayRig rig(ModelMultiReceiver);
    rig.brova.UGenMax = 0;
    EXPECT_FALSE(rig.brova.ReplaySounding(2));
    EXPECT_TRUE(rig.brova.openedRawFiles.empty());
}

TEST(Stop, StopsAndDischarges) {
    Rig rig;
    rig.brova.State = StateRunning;
    rig.brova.onCall = [](const std::string& name) {
        if (name == "DischargeDcDc") throw plat::Exception("DCDC ERROR");
    };
    rig.brova.Stop();
    EXPECT_EQ(rig.brova.State, StateStopped);
    EXPECT_EQ(rig.brova.count("DischargeDcDc"), 1);
    EXPECT_EQ(rig.services.exceptions, QStringList{"DCDC ERROR"});
}

TEST(MomentForIndex, UsesThePowerAndTheConverterLimit) {
    testing_support::FakeServices services;
    TBrova b(nullptr);
    b.PulseMoment = 5;
    b.UdcMin = 8;
    b.FlagPowerAuto = 430;
    b.UGenMax = 400;
    std::vector<int> v;
    for (int i = 0; i < 5; ++i) {
        b.PulseNumber = i;
        v.push_back(b.MomentForIndex());
    }
    EXPECT_EQ(v, (std::vector<int>{8, 21, 56, 150, 400}));
    b.PulseNumber = -1;
    EXPECT_EQ(b.MomentForIndex(), 0);
}

// Stop honoured inside a wait that ends with an exception (the converter's
// charge raising "Stopped", a link wait ended by the cancel hook): the
// sounding ends as a Stop between stacks does, for every model.
TEST(SoundingRun, StopInsideAnyWaitEndsTheSoundingNormally) {
    struct Point {
        const char* op;   // the driver operation whose wait honours the Stop
        int call;         // at its n-th call
        const char* text; // what the wait raises
        int stacksKept;   // stacks in the sounding file afterwards
    };
    const Point points[] = {
        {"CalibrateReceivers", 1, "Port err. Getcom", 0},
        {"CheckLoopTuning", 1, "Stopped", 0},
        {"PrepareMoment", 2, "Stopped", 2},
        {"Acquire", 3, "Port err. xbtCload", 2},
    };
    for (int model : {int(ModelBasic), int(ModelMultiReceiver)}) {
        for (const Point& p : points) {
            SCOPED_TRACE(std::string(p.op) + " model " + std::to_string(model));
            Rig rig(5, 2);
            rig.brova.ModelCode = model;
            rig.brova.FirstRun = true;
            rig.at(p.op, p.call, [&] {
                rig.window.box.Post(request::Stop);
                throw plat::Exception(p.text);
            });
            EXPECT_TRUE(rig.brova.StartSounding());
            EXPECT_TRUE(rig.services.exceptions.isEmpty()) << rig.services.exceptions.join("|").toStdString();
            EXPECT_TRUE(rig.services.boxes.empty());
            EXPECT_EQ(rig.window.powerOffResets, 0);
            // The main window ends the acquisition: the converter discharges.
            rig.brova.Stop();
            EXPECT_EQ(rig.brova.count("DischargeDcDc"), 1);
            EXPECT_TRUE(rig.services.exceptions.isEmpty());
            if (p.stacksKept > 0) {
                Driver reread;
                reread.LoadSounding(rig.dir.path());
                EXPECT_EQ(reread.LastMoment, 0);
                EXPECT_EQ(reread.SignalAt(0)->StackCorrect, p.stacksKept);
            }
        }
    }
}
