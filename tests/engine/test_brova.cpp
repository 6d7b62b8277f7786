/*
 * Tests TBrova, the base instrument engine, with no device attached. They cover its stubbed
 * hardware calls, its state and graphs after construction, the binary sounding file's round trip
 * and damage handling, the text result files, and browsing between moments. Each fixture installs
 * fake services, a recording engine host and a dialog recorder. The helpers small and fillMoments
 * give an instrument fixed settings and known per-moment records before it saves, writes or
 * browses. Files go into a temporary folder that lasts as long as the fixture.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <memory>

#include "engine/Brova.h"
#include "engine/Brovatools.h"
#include "engine/WindowServices.h"
#include "platform/FileIo.h"
#include "support/FakeServices.h"
#include "support/ScriptedBrova.h"

using testing_support::FakeServices;
using testing_support::RecordingEngineHost;
using testing_support::ScriptedBrova;

namespace {

// Registers itself as the window services for its lifetime and records each tuning capacitor
// dialog request instead of showing it; the destructor unregisters, so later tests see no stale
// pointer.
struct DialogServices : WindowServices {
    struct Shown { int kind; double larmor; double inductance; };
    std::vector<Shown> shown;
    DialogServices() { setWindowServices(this); }
    ~DialogServices() override { setWindowServices(nullptr); }
    void ShowTuningCapacitorDialog(int kind, double larmorHz, double inductanceUh) override {
        shown.push_back({kind, larmorHz, inductanceUh});
    }
};

// Registers as the view factory; every status label it makes appends each SetText call, with its
// position, to titles, so a test can see which name the engine put up and where.
struct TitleFactory : ViewFactory {
    struct Title : StatusLblView {
        TitleFactory* f;
        explicit Title(TitleFactory* f) : f(f) {}
        void SetText(const QString& text, int where) override { f->titles.push_back({text, where}); }
    };
    std::vector<std::pair<QString, int>> titles;
    TitleFactory() { setViewFactory(this); }
    ~TitleFactory() override { setViewFactory(nullptr); }
    std::unique_ptr<StatusLblView> makeStatusLblView() override { return std::make_unique<Title>(this); }
};

// Reads the whole file so tests can compare saved bytes directly.
QByteArray fileBytes(const QString& path) {
    QByteArray a;
    plat::readWholeFile(path, a);
    return a;
}

// Fills moment records 0 .. n-1 with plain, already normalised data.
void fillMoments(TBrova& b, int n, int goodStacks) {
    // The records are created first so that SignalAt(m) below has a record for each m; the loop
    // assumes n is at most PulseMoment.
    b.AppendSignals(b.PulseMoment);
    for (int m = 0; m < n; ++m) {
        TSignal& r = *b.SignalAt(m);
        r.TakeConfig(b.Config(), b.Parameters());
        r.StackCorrect = goodStacks;
        // Every value depends on m so moments differ. Moment 1 gets Noise 11, UGen 200, Q 3 and E0
        // 199; the damaged-record test checks that E0 of 199 after loading.
        r.Noise = 10.0f + m;
        r.UGen = 100.0f * (m + 1);
        r.Results[0].Q = 1.5f * (m + 1);
        r.Results[0].E0 = 200.0f - m;
        r.Results[0].T2Star = 150.0f;
        // Second-pulse Q for moment 1 is 2.5 x 2 = 5, the value the double-pulse test finds in the
        // .in2 row of moment 2.
        r.Results[1].Q = 2.5f * (m + 1);
        for (int k = 0; k < SignalBlockCount; ++k)
            for (int i = 0; i < r.Blocks[k].count; ++i) {
                // Samples encode block, index and moment: block 2, sample 3 of moment 1 holds 2004
                // with imaginary -3, so a sample read back into the wrong place shows up.
                r.Blocks[k].re[i] = static_cast<float>(k * 1000 + i + m);
                r.Blocks[k].im[i] = -static_cast<float>(i);
            }
    }
    // Both point at the last filled record, n - 1; for n = 3 the load test expects 2 for each.
    b.LastMoment = n - 1;
    b.PulseNumber = n - 1;
}

// Members are built in declaration order, so the fake services, host and dialog recorder exist
// before any TBrova a test creates. The temporary folder and its files are removed at teardown.
struct BrovaTest : ::testing::Test {
    FakeServices services;
    RecordingEngineHost host;
    DialogServices dialogs;
    QTemporaryDir dir;

    void SetUp() override {
        // Stops the test early if no temporary folder could be made.
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const QString& name) const { return plat::joinPath(dir.path(), name); }
    // Gives the instrument the smallest accepted pulse moment count, 5, plus eleven fixed sequence
    // words and a 0.5 sample interval, so saved files are small and predictable.
    void small(TBrova& b) {
        b.PulseMoment = 5;
        const int32_t words[11] = {40, 0, 30, 0, 60, 0, 30, 0, 50, 0, 0};
        std::memcpy(b.SequenceWords, words, sizeof words);
        b.SampleInterval = 0.5f;
    }
};

} // namespace

// Without a port every hardware call is a stub. SetUdcAndMeasure overwrites the caller's 5 and 7
// with zero rather than leaving them as they were.
TEST_F(BrovaTest, PlainInstrumentAnswersWithHarmlessStubs) {
    TBrova b(nullptr);
    EXPECT_FALSE(b.Connect());
    EXPECT_EQ(b.PrepareMoment(0), 0);
    EXPECT_FALSE(b.Acquire(100, true));
    float udc = 5.0f, uant = 7.0f;
    b.SetUdcAndMeasure(100, udc, uant);
    EXPECT_EQ(udc, 0.0f);
    EXPECT_EQ(uant, 0.0f);
    EXPECT_FALSE(b.IsConnected());
}

// Kinds 3 and -1 show nothing. TuningDialogTavi reaches the window as kind 2, with the float
// frequency and inductance passed on unchanged as doubles.
TEST_F(BrovaTest, ConfigDialogOnlyForTheThreeBoardKinds) {
    TBrova b(nullptr);
    b.ShowConfigDialog(3, 2000.0f, 600.0f);
    b.ShowConfigDialog(-1, 2000.0f, 600.0f);
    EXPECT_TRUE(dialogs.shown.empty());
    b.ShowConfigDialog(TuningDialogTavi, 2100.0f, 636.0f);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, 2);
    EXPECT_DOUBLE_EQ(dialogs.shown[0].larmor, 2100.0);
    EXPECT_DOUBLE_EQ(dialogs.shown[0].inductance, 636.0);
}

TEST_F(BrovaTest, ConstructionShowsTheNameAndPreparesTheGraphs) {
    // The factory must exist before the TBrova so that the constructor's status label comes from
    // it; the name is set once, at position 1.
    TitleFactory titles;
    TBrova b(nullptr);
    EXPECT_STREQ(b.Name, "Brova");
    ASSERT_EQ(titles.titles.size(), 1u);
    EXPECT_EQ(titles.titles[0].first, "Brova");
    EXPECT_EQ(titles.titles[0].second, 1);
    EXPECT_EQ(b.State, StateStopped);
    EXPECT_TRUE(b.FirstRun);
    EXPECT_NE(b.ModelCode, ModelBasic);
    EXPECT_NE(b.ModelCode, ModelTavi);
    EXPECT_NE(b.ModelCode, ModelMultiReceiver);
    ASSERT_NE(b.CurrentSignal, nullptr);
    EXPECT_EQ(b.SignalCount(), 0);
    // Room for 40 records, the largest sounding; the moment graph gets PulseMoment + 1 points.
    EXPECT_GE(b.Signals.capacity(), 40u);
    EXPECT_EQ(b.ConfigChanged, 0);
    EXPECT_EQ(host.mainGraph->GetSubTitle(), "Positive Signal Envelope");
    EXPECT_EQ(host.systemGraph->GetSubTitle(), "Pulse");
    EXPECT_EQ(host.systemGraph->GetXAxisLabel(), "ms");
    EXPECT_EQ(host.momentGraph->GetSubsets(), 3);
    EXPECT_EQ(host.momentGraph->GetPoints(), b.PulseMoment + 1);
}

// ScriptedBrova logs its calls. The configuration and parameter images taken before SetPaused must
// be unchanged after it, and SetPaused is the only call made.
TEST_F(BrovaTest, PausingChangesOnlyTheState) {
    ScriptedBrova b;
    const QByteArray config = b.Config().ToImage(), params = b.Parameters().ToImage();
    b.SetPaused();
    EXPECT_EQ(b.State, StatePaused);
    EXPECT_EQ(b.Config().ToImage(), config);
    EXPECT_EQ(b.Parameters().ToImage(), params);
    EXPECT_EQ(b.calls, std::vector<std::string>{"SetPaused"});
}

TEST_F(BrovaTest, DestructionWithAndWithoutRecords) {
    auto empty = std::make_unique<TBrova>(nullptr);
    empty.reset();
    auto full = std::make_unique<TBrova>(nullptr);
    full->AppendSignals(40);
    EXPECT_EQ(full->SignalCount(), 40);
    // Appending more after 40 adds none, so the count stays 40.
    full->AppendSignals(45);   // never more than the largest sounding
    EXPECT_EQ(full->SignalCount(), 40);
    full.reset();
    // Neither destruction reports an exception to the services.
    EXPECT_TRUE(services.exceptions.isEmpty());
}

TEST_F(BrovaTest, LoopInductanceFromTheSettings) {
    TBrova b(nullptr);
    b.LoopType = 1;
    b.LoopSize = 100.0f;
    b.TurnNumber = 1;
    // Loop type 1 with size 100 and one turn gives about 636, the same inductance the dialog test
    // passes; type 0 gives exactly 2 here.
    EXPECT_NEAR(b.LoopInductance(), 636.0, 0.05);
    b.LoopType = 0;
    EXPECT_FLOAT_EQ(b.LoopInductance(), 2.0f);
}

// ---------------------------------------------------------------- sounding file

TEST_F(BrovaTest, SavedSoundingLoadsBackTheSame) {
    TBrova a(nullptr);
    small(a);
    a.ModelCode = ModelBasic;
    a.RestartMoment = 2;
    a.UdcMax = 380;
    a.SetComment(QStringLiteral("dune field"));
    fillMoments(a, 3, 4);
    a.SaveSounding(dir.path());
    const QByteArray first = fileBytes(path("BrovaBin.Mrs"));
    ASSERT_FALSE(first.isEmpty());

    // Saving again without new stacks writes the same bytes.
    a.SaveSounding(dir.path());
    EXPECT_EQ(fileBytes(path("BrovaBin.Mrs")), first);

    TBrova b(nullptr);
    b.PulseMoment = 16;   // the file's settings win
    b.LoadSounding(dir.path());
    EXPECT_EQ(b.PulseMoment, 5);
    // Five records, the file's PulseMoment, although only three were filled before saving.
    EXPECT_EQ(b.SignalCount(), 5);
    EXPECT_EQ(b.ModelCode, ModelBasic);
    EXPECT_EQ(b.LoadedModelCode, ModelBasic);
    EXPECT_EQ(b.UdcMax, 380);
    EXPECT_EQ(b.RestartMoment, 2);
    EXPECT_EQ(b.LastMoment, 2);
    EXPECT_EQ(b.PulseNumber, 2);   // the stored current moment is shown again
    EXPECT_EQ(b.CommentText(), "dune field");
    EXPECT_EQ(host.momentGraph->GetXData(0, 1), 3.0f);
    EXPECT_TRUE(host.tabVisible[EngineTab::Signal]);
    EXPECT_TRUE(host.tabVisible[EngineTab::System]);
    EXPECT_TRUE(services.boxes.empty());

    // Saving the loaded instrument elsewhere reproduces the first file byte for byte, so a load
    // followed by a save loses nothing.
    QTemporaryDir again;
    b.SaveSounding(again.path());
    EXPECT_EQ(fileBytes(plat::joinPath(again.path(), "BrovaBin.Mrs")), first);
}

// With no BrovaBin.Mrs in the folder the load neither throws nor changes the settings, and
// LoadedModelCode stays -1.
TEST_F(BrovaTest, LoadingAFolderWithoutSoundingChangesNothing) {
    TBrova b(nullptr);
    b.PulseMoment = 12;
    b.LoadSounding(dir.path());
    EXPECT_EQ(b.PulseMoment, 12);
    EXPECT_EQ(b.LoadedModelCode, -1);
}

TEST_F(BrovaTest, ConnectedInstrumentKeepsItsIdentityAndLimits) {
    TBrova a(nullptr);
    small(a);
    a.ModelCode = ModelMultiReceiver;
    a.SetName(QStringLiteral("Mesk"));
    a.UdcMax = 200;
    fillMoments(a, 1, 2);
    a.SaveSounding(dir.path());

    // A connected instrument keeps its own model code, name and UdcMax, yet still takes
    // PulseMoment from the file and records the file's model in LoadedModelCode.
    ScriptedBrova live;
    live.connected = true;
    live.ModelCode = ModelBasic;
    live.UdcMax = 430;
    live.LoadSounding(dir.path());
    EXPECT_EQ(live.ModelCode, ModelBasic);
    EXPECT_STREQ(live.Name, "Brova");
    EXPECT_EQ(live.UdcMax, 430);
    EXPECT_EQ(live.LoadedModelCode, ModelMultiReceiver);
    EXPECT_EQ(live.PulseMoment, 5);
}

// Extreme integers stored in a crafted sounding file reach the damage
// message, the parameter display and the settings list as numbers, not as
// overflowed ones: a stored last moment of INT_MAX is reported as such, a
// stored moment of INT_MAX is shown 1-based, and a loop type outside 1..10
// is shown as "Other" (list index 9).
TEST_F(BrovaTest, ExtremeStoredIntegersAreShownWithoutOverflow) {
    TBrova a(nullptr);
    small(a);
    fillMoments(a, 2, 2);
    a.SaveSounding(dir.path());
    QByteArray bad = fileBytes(path("BrovaBin.Mrs"));
    // Writes v little-endian at byte offset at: byte i gets bits 8i to 8i+7, so INT32_MAX becomes
    // three 0xFF bytes followed by 0x7F.
    auto put = [&bad](size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) bad[qsizetype(at) + i] = char(uint32_t(v) >> (8 * i));
    };
    // The absolute offset is the parameter block's offset in the header plus LastMoment's offset
    // inside that block.
    put(size_t(SoundingHeader::OffParameters) + TParameter::OffLastMoment, INT32_MAX);
    ASSERT_TRUE(plat::writeFileAtomic(path("BrovaBin.Mrs"), bad));
    TBrova b(nullptr);
    b.LoadSounding(dir.path());
    ASSERT_EQ(services.boxes.size(), 1u);
    // The count is LastMoment + 1 without wrapping: INT32_MAX + 1 = 2147483648, against the 2
    // records actually saved.
    EXPECT_TRUE(services.boxes[0].text.endsWith(QStringLiteral(": 2 of 2147483648 pulse moments could be read.")))
        << services.boxes[0].text.toStdString();

    struct Case { int32_t pulseNumber; const char* shown; };
    // PulseNumber is shown one-based in a wider type: -1 becomes 0 and INT32_MIN becomes
    // -2147483647.
    for (const Case& c : {Case{INT32_MAX, "2147483648"}, Case{-1, "0"}, Case{INT32_MIN, "-2147483647"}}) {
        b.PulseNumber = c.pulseNumber;
        EXPECT_EQ(b.ParameterList(0.0).value(QStringLiteral("PulseNumber")), QLatin1String(c.shown));
    }
    struct Loop { int32_t loopType; const char* index; };
    // Types 1 to 9 map to type minus one (1 gives 0, 4 gives 3); 10 and every value outside 1..10
    // give 9.
    for (const Loop& c : {Loop{INT32_MIN, "9"}, Loop{INT32_MAX, "9"}, Loop{0, "9"}, Loop{11, "9"}, Loop{1, "0"},
                          Loop{10, "9"}, Loop{4, "3"}}) {
        b.LoopType = c.loopType;
        EXPECT_EQ(b.ToStrings().value(QStringLiteral("LoopType")), QLatin1String(c.index)) << c.loopType;
    }
}

TEST_F(BrovaTest, DamagedHeaderIsRefusedWithoutChangingTheInstrument) {
    TBrova a(nullptr);
    small(a);
    fillMoments(a, 1, 2);
    a.SaveSounding(dir.path());
    const QByteArray good = fileBytes(path("BrovaBin.Mrs"));

    TBrova b(nullptr);
    b.PulseMoment = 12;
    // A file cut to 1000 bytes is refused with plat::Exception, and PulseMoment keeps its 12.
    ASSERT_TRUE(plat::writeFileAtomic(path("BrovaBin.Mrs"), good.left(1000)));
    EXPECT_THROW(b.LoadSounding(dir.path()), plat::Exception);
    EXPECT_EQ(b.PulseMoment, 12);

    // PulseMoment outside 5..40.
    QByteArray bad = good;
    // Writes 41 into the first byte of the stored pulse moment count, one past the largest
    // accepted value.
    bad[size_t(SoundingHeader::OffConfig) + size_t(TConfig::OffPulseMoment)] = 41;
    ASSERT_TRUE(plat::writeFileAtomic(path("BrovaBin.Mrs"), bad));
    EXPECT_THROW(b.LoadSounding(dir.path()), plat::Exception);
    EXPECT_EQ(b.PulseMoment, 12);
    // A refused header also creates no records.
    EXPECT_EQ(b.SignalCount(), 0);
}

TEST_F(BrovaTest, DamagedRecordKeepsTheMomentsBeforeIt) {
    TBrova a(nullptr);
    small(a);
    fillMoments(a, 3, 2);
    a.SaveSounding(dir.path());
    QByteArray data = fileBytes(path("BrovaBin.Mrs"));
    // Dropping the last 10 bytes damages only the third record. The first two are kept, so
    // LastMoment is 1 and one box reports 2 of 3.
    ASSERT_TRUE(plat::writeFileAtomic(path("BrovaBin.Mrs"), data.left(data.size() - 10)));

    TBrova b(nullptr);
    b.LoadSounding(dir.path());
    EXPECT_EQ(b.LastMoment, 1);
    EXPECT_EQ(b.SignalAt(1)->Results[0].E0, 199.0f);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_TRUE(services.boxes[0].text.contains("2 of 3"));
}

TEST_F(BrovaTest, LastMomentPastThePulseMomentsIsBounded) {
    TBrova a(nullptr);
    small(a);
    fillMoments(a, 5, 2);
    a.SaveSounding(dir.path());
    QByteArray data = fileBytes(path("BrovaBin.Mrs"));
    // A stored LastMoment of 30 with five records is bounded to 4, and one message box reports it.
    data[size_t(SoundingHeader::OffParameters) + size_t(TParameter::OffLastMoment)] = 30;   // past the five records
    ASSERT_TRUE(plat::writeFileAtomic(path("BrovaBin.Mrs"), data));
    TBrova b(nullptr);
    b.LoadSounding(dir.path());
    EXPECT_EQ(b.LastMoment, 4);
    EXPECT_EQ(services.boxes.size(), 1u);
}

TEST_F(BrovaTest, SavingIntoAMissingFolderThrows) {
    TBrova a(nullptr);
    // The folder under the temporary path does not exist, so the save throws plat::Exception.
    EXPECT_THROW(a.SaveSounding(path("missing/folder")), plat::Exception);
}

// ---------------------------------------------------------------- result files

TEST_F(BrovaTest, OneMomentSinglePulseWritesInpAndOneMomentFile) {
    TBrova a(nullptr);
    small(a);
    fillMoments(a, 1, 2);
    // With one moment and NbPulse left unset, the output is the .inp file and moment file .01, but
    // no .in2.
    a.WriteResultFiles(dir.path(), true);
    const QByteArray inp = fileBytes(path("BrovaData.inp"));
    EXPECT_EQ(inp.count("\r\n"), 6);   // site, loop, titles, count, zero row, one data row
    EXPECT_TRUE(inp.contains("    1   1 ")) << inp.constData();
    EXPECT_TRUE(QFile::exists(path("BrovaData.01")));
    EXPECT_FALSE(QFile::exists(path("BrovaData.02")));
    EXPECT_FALSE(QFile::exists(path("BrovaData.in2")));
}

TEST_F(BrovaTest, FewerThanTwoGoodStacksLeaveTheOlderMomentFile) {
    TBrova a(nullptr);
    small(a);
    // Both moments have StackCorrect 1, below two, so no moment file is written: the existing .02
    // keeps "older" and no .01 appears.
    fillMoments(a, 2, 1);
    ASSERT_TRUE(plat::writeFileAtomic(path("BrovaData.02"), "older"));
    a.WriteResultFiles(dir.path(), true);
    EXPECT_EQ(fileBytes(path("BrovaData.02")), "older");
    EXPECT_FALSE(QFile::exists(path("BrovaData.01")));
}

TEST_F(BrovaTest, TenthMomentGoesToSuffix010AndOnlyTheLastIsWritten) {
    TBrova a(nullptr);
    small(a);
    a.PulseMoment = 12;
    fillMoments(a, 10, 2);
    // With false only the last moment's file is written. Moment 10 gets suffix 010, neither 10 nor
    // 09.
    a.WriteResultFiles(dir.path(), false);
    EXPECT_TRUE(QFile::exists(path("BrovaData.010")));
    EXPECT_FALSE(QFile::exists(path("BrovaData.09")));
    EXPECT_FALSE(QFile::exists(path("BrovaData.10")));
}

TEST_F(BrovaTest, CommentLineBreaksAreWrittenAsBlanks) {
    TBrova a(nullptr);
    small(a);
    // CR and LF each become one blank, giving two blanks between the words both in CommentText and
    // on the Site line of the .inp file.
    a.SetComment(QStringLiteral("north\r\nshore"));
    fillMoments(a, 1, 2);
    a.WriteResultFiles(dir.path(), false);
    EXPECT_EQ(a.CommentText(), "north  shore");
    EXPECT_TRUE(fileBytes(path("BrovaData.inp")).startsWith("Site: north  shore\r\nLoop:"));
}

TEST_F(BrovaTest, RowsAreBoundedByTheRecordsHeld) {
    TBrova a(nullptr);
    small(a);
    fillMoments(a, 2, 2);
    a.NbPulse = 1;
    // LastMoment claims 4 while two records exist. Rows stop at moment 2 in both files, and moment
    // 3 is never written.
    a.Signals.resize(2);   // fewer records than LastMoment claims
    a.LastMoment = 4;
    a.WriteResultFiles(dir.path(), true);
    const QByteArray inp = fileBytes(path("BrovaData.inp"));
    EXPECT_TRUE(inp.contains("    1   2 ")) << inp.constData();
    EXPECT_TRUE(inp.contains("\r\n 2  "));
    EXPECT_FALSE(inp.contains("\r\n 3  "));
    const QByteArray in2 = fileBytes(path("BrovaData.in2"));
    EXPECT_TRUE(in2.contains("\r\n 2  "));
    EXPECT_FALSE(in2.contains("\r\n 3  "));
}

TEST_F(BrovaTest, DoublePulseAddsTheSecondPulseFile) {
    TBrova a(nullptr);
    small(a);
    a.NbPulse = 1;
    fillMoments(a, 2, 2);
    a.WriteResultFiles(dir.path(), true);
    const QByteArray in2 = fileBytes(path("BrovaData.in2"));
    // NbPulse 1 adds the .in2 file with the pulse-2 column header; the row of moment 2 holds
    // Results[1].Q = 2.5 x 2 = 5.
    EXPECT_TRUE(in2.contains(" N    q2     e2   t22"));
    EXPECT_TRUE(in2.contains("\r\n 2      5 "));   // q of pulse 2 of the second moment
}

// ---------------------------------------------------------------- browsing

TEST_F(BrovaTest, BrowsingStaysWithinThePulseMomentsAndLeavesTheRecordsAlone) {
    TBrova b(nullptr);
    small(b);
    fillMoments(b, 2, 2);
    // Moment 1's weight is set to 2; browsing onto it must leave both that weight and sample 3
    // exactly as they were.
    b.SignalAt(1)->Weight[BlockSignal1] = 2.0f;   // an accumulator still holding sums
    const float sum = b.SignalAt(1)->Blocks[BlockSignal1].re[3];
    b.PulseNumber = 0;
    b.ShowNextMoment();
    EXPECT_EQ(b.PulseNumber, 1);
    EXPECT_EQ(b.SignalAt(1)->Weight[BlockSignal1], 2.0f);
    EXPECT_EQ(b.SignalAt(1)->Blocks[BlockSignal1].re[3], sum);

    // With PulseMoment 5 the last index is 4, so ShowNextMoment stays there; from 0,
    // ShowPreviousMoment stays at 0.
    b.PulseNumber = 4;   // the last moment: no further
    b.ShowNextMoment();
    EXPECT_EQ(b.PulseNumber, 4);
    b.PulseNumber = 0;   // the first moment: no further back
    b.ShowPreviousMoment();
    EXPECT_EQ(b.PulseNumber, 0);
    EXPECT_TRUE(services.exceptions.isEmpty());
}

TEST_F(BrovaTest, BrowsingWithoutRecordsShowsNothing) {
    TBrova b(nullptr);
    b.PulseMoment = 5;
    b.PulseNumber = 1;
    // With no records, browsing still moves PulseNumber from 1 to 2 and back to 1, and raises
    // nothing.
    b.ShowNextMoment();   // no records were ever made
    EXPECT_EQ(b.PulseNumber, 2);
    b.ShowPreviousMoment();
    EXPECT_EQ(b.PulseNumber, 1);
    EXPECT_TRUE(services.exceptions.isEmpty());
}
