/*
 * Drives the viewer's main window, TMainFrm, the way a user would. The fixture writes two small
 * .pro files into a temporary folder, and the fake services hand the chosen path to the Open
 * button's dialog and collect every message shown. Each test then compares the text pane's lines,
 * the .txt files left in the folder and the points of the first plot series. The layout tests
 * check captions and controls at two fonts. The screen tests start one child process per screen of
 * the table, and each child checks the window against its own screen.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QGuiApplication>
#include <QScreen>
#include <QPushButton>
#include <QTemporaryDir>
#include <qcustomplot.h>

#include "ProFixture.h"
#include "support/FakeServices.h"
#include "support/LayoutChecks.h"
#include "support/Screens.h"
#include "viewer/Main.h"

using namespace pro_fixture;

namespace {

// The thirteen header lines that open the text of the standard file; the period 52.1 is receiver
// 1's divider 4 over 76800, that is 52.083 µs, rounded to one decimal.
const QStringList kHeader = {
    "Moment <Q> : 3",
    "Stack : 7",
    "Larmor frequency (Hz) : 2345.6",
    "Tx true Freq : 2346.3",
    "Raw Sample Period (Us): 52.1 ",
    "Rx gain factor  : .5",
    "Loop impedance  : 3.3",
    "Noise  (nV) : 123.4",
    "Batteries  (V) : 12.0",
    "Tx Loop voltage (V) : 0.0",
    "Nb pulse : 2",
    "1920    5 4608    0   -3 12345 ",
    "-------------------",
};

// Compared with exact ==, not a tolerance: the window builds keys as i * step in double, so the
// expected keys are built the same way, and float samples widen to double unchanged.
struct Point {
    double x, y;
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

// Reads every key and value the graph holds, in its data container's order, so two loads of one
// file show up as duplicate points.
std::vector<Point> points(QCPGraph* g) {
    std::vector<Point> out;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) out.push_back({it->key, it->value});
    return out;
}

// Each test gets a fresh folder holding Q3#12.pro, the standard file, and Q3#13.Pro, which differs
// in its pulse number and in receiver 1's signal 1 holding the single sample -2. Members are built
// in declaration order, so the fake services exist before the window and outlive it.
class ViewerWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        fileA = dir.filePath(QStringLiteral("Q3#12.pro"));
        fileB = dir.filePath(QStringLiteral("Q3#13.Pro"));
        ASSERT_TRUE(writeFile(fileA, standardFile().build()));
        ProFile b = standardFile();
        // Pulse number 4 prints as "Moment <Q> : 5" in the test that opens this file.
        b.pulseNumber = 4;
        b.rx[0]->signal[1] = channel({-2.0f});
        ASSERT_TRUE(writeFile(fileB, b.build()));
    }
    // Stands in for the user: the fake dialog returns path, and an empty path acts as a cancelled
    // dialog.
    void open(const QString& path) {
        services.openFileResult = path;
        frm.OpenBtn->click();
    }
    // appendPlainText puts each header line or file name on its own line, so splitting on newlines
    // gives a list that can be compared whole.
    QStringList lines() const { return frm.Edit->toPlainText().split(QLatin1Char('\n')); }
    // Only .txt names are listed, so the .pro inputs never count as exports.
    QStringList textFiles() const { return QDir(dir.path()).entryList({"*.txt"}, QDir::Files, QDir::Name); }

    QTemporaryDir dir;
    QString fileA, fileB;
    testing_support::FakeServices services;
    TMainFrm frm;
    // Receiver 1's step in the standard file: divider 4 over 76800, about 52.083 µs between
    // points.
    const float step = 4.0f / 76800.0f;
};

} // namespace

TEST_F(ViewerWindow, StartsWithItsControls) {
    EXPECT_EQ(frm.windowTitle(), QStringLiteral("Tidewell"));
    EXPECT_EQ(frm.OpenBtn->text(), QStringLiteral("Open"));
    EXPECT_EQ(frm.SignalGb->title(), QStringLiteral("Signal"));
    EXPECT_EQ(frm.SignalGb->itemIndex(), 1);
    EXPECT_EQ(frm.Button1->text(), QStringLiteral("Clear"));
    EXPECT_TRUE(frm.CreateTextCb->isChecked());
    EXPECT_EQ(frm.CreateTextCb->text(), QStringLiteral("Create texte file"));
    EXPECT_EQ(frm.Chart1->graphCount(), 4);
}

// The button panel holds the whole caption of every signal choice with the
// font in use (the layout's font may not be installed), and keeps at least
// its 138 pixels. With QUILLSTANE_LAYOUT_SHOTS set, the window is saved there.
TEST_F(ViewerWindow, LayoutShowsEveryCaptionWhole) {
    // A small and a larger point size; the captions and the panel's width must hold at both.
    for (double points : {9.0, 11.0}) {
        SCOPED_TRACE(points);
        const QFont saved = QApplication::font();
        QFont f = saved;
        f.setPointSizeF(points);
        QApplication::setFont(f);
        {
            // Built after setFont, so its widgets take the font under test, and destroyed at the
            // scope's end, before the saved font comes back.
            TMainFrm window;
            window.show();
            // A few rounds of event processing let the shown window finish its layout before
            // anything is measured.
            for (int i = 0; i < 5; ++i) QApplication::processEvents();
            // 138 is the panel's least width; a larger font may only widen it.
            EXPECT_GE(window.Panel1->width(), 138);
            const QStringList clipped = layout_checks::clippedTexts(&window);
            EXPECT_TRUE(clipped.isEmpty()) << clipped.join("\n").toStdString();
            const QStringList hidden = layout_checks::controlsOutOfSight(&window);
            EXPECT_TRUE(hidden.isEmpty()) << hidden.join("\n").toStdString();
            layout_checks::saveShot(window.grab().toImage(), QStringLiteral("Tidewell-%1pt.png").arg(points));
        }
        QApplication::setFont(saved);
    }
}

namespace {

// Tidewell opened as its program opens it, in a child process on one screen
// of the table: the window lies within the screen's available area, and
// every caption is whole and every control in sight.
struct ViewerOnItsScreen : ::testing::TestWithParam<screens::Screen> {};

// Starts the child for each screen of the table.
struct ViewerOnScreen : ::testing::TestWithParam<screens::Screen> {};

// Gives each instance its screen's name, so the output names the screen that failed.
std::string screenName(const ::testing::TestParamInfo<screens::Screen>& info) { return info.param.name; }

} // namespace

TEST_P(ViewerOnItsScreen, OpensWithinTheScreen) {
    const screens::Screen& screen = GetParam();
    testing_support::FakeServices services;
    const QFont saved = QApplication::font();
    // A screen with no point size keeps the application's own font.
    if (screen.points > 0) {
        QFont f = saved;
        f.setPointSizeF(screen.points);
        QApplication::setFont(f);
    }
    {
        TMainFrm window;
        window.show();
        screens::letWindowSettle();
        const int rounding = screens::roundingOf(screen);
        // The available area is widened on the right and bottom by the screen's rounding
        // allowance, and the whole frame, title bar included, must lie inside it.
        const QRect available = window.screen()->availableGeometry().adjusted(0, 0, rounding, rounding);
        const QRect frame = window.frameGeometry();
        EXPECT_TRUE(available.contains(frame))
            << "the window " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
            << " does not fit the screen's " << available.width() << "x" << available.height();
        const QStringList clipped = layout_checks::clippedTexts(&window);
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join("\n").toStdString();
        const QStringList hidden = layout_checks::controlsOutOfSight(&window);
        EXPECT_TRUE(hidden.isEmpty()) << hidden.join("\n").toStdString();
        const QString folder = qEnvironmentVariable("QUILLSTANE_LAYOUT_SHOTS");
        if (!folder.isEmpty()) {
            // On a real X server the screen itself, frame and all.
            QDir().mkpath(folder);
            QPixmap shot;
            // On X11, window id 0 grabs the whole screen; elsewhere, or when that yields nothing,
            // the window's own rendering is saved.
            if (QGuiApplication::platformName() == QLatin1String("xcb")) shot = window.screen()->grabWindow(0);
            if (shot.isNull()) shot = window.grab();
            shot.save(QDir(folder).filePath(QStringLiteral("Tidewell-%1.png").arg(screen.name)));
        }
    }
    QApplication::setFont(saved);
}

// When this child's screen list is empty the suite has no instances, and this macro keeps gtest
// from counting that as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ViewerOnItsScreen);
INSTANTIATE_TEST_SUITE_P(Child, ViewerOnItsScreen, ::testing::ValuesIn(screens::screenOfThisChild()), screenName);

TEST_P(ViewerOnScreen, OpensWithinTheScreen) {
    // Runs this test program again on the given screen, limited to the child suite. Exactly one
    // test must pass there, so a child that ran nothing still fails here.
    const screens::ChildRun run = screens::runOnScreen(GetParam(), QStringLiteral("Child/ViewerOnItsScreen.*"));
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(run.testsPassed, 1) << run.output.toStdString();
}

// Likewise when there are no screens to start.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ViewerOnScreen);
INSTANTIATE_TEST_SUITE_P(Screens, ViewerOnScreen, ::testing::ValuesIn(screens::screensToStart()), screenName);

TEST_F(ViewerWindow, OpenPrintsHeaderExportsAndPlots) {
    // Open prints the header, then the path of each exported file in the order written. Receiver
    // 1's signal 2 is missing from the list because that channel is empty; receivers 2 and 4 are
    // absent from the file.
    open(fileA);
    EXPECT_TRUE(services.exceptions.isEmpty());
    QStringList expected = kHeader;
    for (const char* end : {"-Rx1-Sig0.txt", "-Rx1-Sig1.txt", "-Rx1-Sig3.txt", "-Rx3-Sig1.txt", "-Rx3-Sig2.txt",
                            "-Tx-Pulse1.txt", "-Tx-Pulse2.txt"})
        expected << dir.filePath(QStringLiteral("Q3#12") + QLatin1String(end));
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(textFiles().size(), 7);
    // Fid1 of receiver 1, one point per sample, 4/76800 s apart.
    const std::vector<Point> want = {{0.0, 1.5}, {double(step), -0.03125}, {2.0 * double(step), 12345.678f}, {3.0 * double(step), 0.0}};
    EXPECT_EQ(points(frm.Series1), want);
    EXPECT_TRUE(frm.Series2->data()->isEmpty());
    // The raw Reader pointer is set only while a command runs.
    EXPECT_EQ(frm.Reader, nullptr);
}

TEST_F(ViewerWindow, SameFileTwiceAppendsDifferentFileClearsFirst) {
    open(fileA);
    // Opening the same path again skips the clear. The text holds two copies of the header plus
    // seven names, and the plot holds eight points, two at each key.
    open(fileA);
    QStringList l = lines();
    EXPECT_EQ(l.count(kHeader.first()), 2);
    EXPECT_EQ(l.size(), 2 * (13 + 7));
    EXPECT_EQ(frm.Series1->data()->size(), 8);

    // A different path clears the text and the plot before loading, leaving one header and one
    // point.
    open(fileB);
    l = lines();
    EXPECT_EQ(l.first(), QStringLiteral("Moment <Q> : 5"));
    EXPECT_EQ(l.count(QStringLiteral("-------------------")), 1);
    EXPECT_EQ(points(frm.Series1), (std::vector<Point>{{0.0, -2.0}}));

    frm.Button1->click();
    EXPECT_TRUE(frm.Edit->toPlainText().isEmpty());
    EXPECT_TRUE(frm.Series1->data()->isEmpty());
}

TEST_F(ViewerWindow, CheckBoxOffWritesNothingButShowsHeaderAndPlot) {
    // Unchecked, the export is skipped entirely; the header and the plot are unaffected.
    frm.CreateTextCb->setChecked(false);
    open(fileA);
    EXPECT_EQ(lines(), kHeader);
    EXPECT_TRUE(textFiles().isEmpty());
    EXPECT_EQ(frm.Series1->data()->size(), 4);
}

TEST_F(ViewerWindow, SpinChoicePlotsTransmitterPulseOne) {
    // Choice 3 plots receiver 1's signal 3, which the reader fills with transmitter pulse 1.
    frm.SignalGb->setItemIndex(3);
    open(fileA);
    EXPECT_EQ(points(frm.Series1), (std::vector<Point>{{0.0, 100.0}, {double(step), -100.5}}));
}

TEST_F(ViewerWindow, ReceiverOneAbsentPlotsNothingWithConfigurationPeriod) {
    ProFile p = standardFile();
    p.rx[0].reset();
    // Divider 2 gives 2/76800 s = 26.04 µs, shown as 26.0 in the fifth header line.
    p.configDivider = 2;
    const QString path = dir.filePath(QStringLiteral("Q1#1.pro"));
    ASSERT_TRUE(writeFile(path, p.build()));
    open(path);
    EXPECT_EQ(lines()[4], QStringLiteral("Raw Sample Period (Us): 26.0 "));
    // Signal 1 of receiver 1 is absent: nothing plotted; the spin choice shows
    // the transmitter pulse at the configuration's step.
    EXPECT_TRUE(frm.Series1->data()->isEmpty());
    frm.SignalGb->setItemIndex(3);
    // Reopening the same path appends without clearing. Series1 was empty, so it now holds only
    // the pulse's two points, spaced by the configuration's step.
    open(path);
    EXPECT_EQ(points(frm.Series1), (std::vector<Point>{{0.0, 100.0}, {double(2.0f / 76800.0f), -100.5}}));
}

TEST_F(ViewerWindow, WrongBlockSizesShowTheirMessages) {
    ProFile p = standardFile();
    // 1040 instead of the 1044-byte configuration block that the standard file holds.
    p.headerSize = 1040;
    const QString bad = dir.filePath(QStringLiteral("Q1#1.pro"));
    ASSERT_TRUE(writeFile(bad, p.build()));
    open(bad);
    EXPECT_EQ(services.exceptions, QStringList{"Error On BlocSize Config or Parameter"});
    const QStringList l = lines();
    ASSERT_EQ(l.size(), 13); // the header of an unread file, nothing exported
    EXPECT_EQ(l[0], QStringLiteral("Moment <Q> : 1"));
    // The Larmor frequency stays zero because the configuration was refused.
    EXPECT_EQ(l[2], QStringLiteral("Larmor frequency (Hz) : 0.0"));
    EXPECT_TRUE(textFiles().isEmpty());
    EXPECT_TRUE(frm.Series1->data()->isEmpty());

    ProFile q = standardFile();
    Receiver wrong;
    // The standard file's receiver record is 176 bytes; 175 is refused.
    wrong.blockSize = 175;
    q.rx[1] = wrong;
    const QString bad2 = dir.filePath(QStringLiteral("Q1#2.pro"));
    ASSERT_TRUE(writeFile(bad2, q.build()));
    open(bad2);
    // The list still holds the first file's message, hence last().
    EXPECT_EQ(services.exceptions.last(), QStringLiteral("Error On BlocSize Rx"));
    // Receiver 1 was read before the bad block: it is exported and plotted.
    EXPECT_EQ(frm.Series1->data()->size(), 4);
    EXPECT_TRUE(QFile::exists(dir.filePath("Q1#2-Rx1-Sig1.txt")));
    EXPECT_FALSE(QFile::exists(dir.filePath("Q1#2-Rx3-Sig1.txt")));
}

TEST_F(ViewerWindow, CancelledDialogChangesNothing) {
    open(fileA);
    const QString before = frm.Edit->toPlainText();
    open(QString());
    EXPECT_EQ(frm.Edit->toPlainText(), before);
    EXPECT_EQ(frm.Series1->data()->size(), 4);
}

TEST_F(ViewerWindow, ChannelFileThatCannotBeWrittenEndsTheCommand) {
    // A folder with the export file's name makes creating that file fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Q3#12-Rx1-Sig1.txt")));
    open(fileA);
    ASSERT_EQ(services.exceptions.size(), 1);
    // The failure is thrown, caught by the Open command and shown once. Names exported before it
    // stay, while later names and the plot never come.
    EXPECT_TRUE(services.exceptions[0].startsWith(QStringLiteral("Cannot create file")));
    EXPECT_TRUE(lines().contains(dir.filePath("Q3#12-Rx1-Sig0.txt")));
    EXPECT_FALSE(lines().contains(dir.filePath("Q3#12-Tx-Pulse1.txt")));
    EXPECT_TRUE(frm.Series1->data()->isEmpty());
    EXPECT_EQ(frm.Reader, nullptr);
}

TEST(ViewerOpenFilter, MatchesProFilesInAnyCase) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* n : {"Q1#1.pro", "Q1#2.PRO", "q2#1.Pro", "Q3.pRo", "P1#1.pro", "Q1#1.proc", "Q1#1.txt"})
        ASSERT_TRUE(writeFile(dir.filePath(QString::fromLatin1(n)), QByteArray("x")));
    const QString filter = TMainFrm::OpenFilter();
    // The pattern lies between the '(' and the closing ')' at the end: mid skips the '(' and drops
    // the last character.
    const qsizetype open = filter.indexOf(QLatin1Char('('));
    const QString pattern = filter.mid(open + 1, filter.size() - open - 2);
    // QDir::IgnoreCase is a sort flag here, so the expected order ignores case.
    QStringList found = QDir(dir.path()).entryList({pattern}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    // Only names that begin with Q or q and end in .pro, in any case, match; P1#1.pro, the .proc
    // name and the .txt name do not.
    EXPECT_EQ(found, (QStringList{"Q1#1.pro", "Q1#2.PRO", "q2#1.Pro", "Q3.pRo"}));
}
