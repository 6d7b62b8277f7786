/*
 * Tests the about box and the free functions behind it: the operating-system line built from an
 * OsInfo, the version text, the dialog's widgets and texts, the slow-computer notice, the links
 * opened through a replaceable URL opener, and the splash that closes itself on a timer. The
 * helpers are checked against tables of inputs, and the dialog against those same helpers, so the
 * box shows what they compute for the running system. The splash test runs a local event loop
 * bounded by a guard timer, so a splash that never closes fails the test instead of hanging it.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QPushButton>
#include <QTimer>

#include "app/About.h"

namespace {

// One row of the operating-system table: the inputs copied into an OsInfo, then the line and slow
// flag that operatingSystemText must give.
struct OsCase {
    bool windows;
    int major, minor, processors;
    const char* pretty;
    const char* expected;
    bool slow;
};

} // namespace

TEST(About, OperatingSystemLine) {
    // Windows rows choose the caption by major.minor; the processor count follows two spaces apart
    // only on the 6.1 to 6.3 rows and on rows with a pretty name, and only above one processor.
    // Older rows and 10.0 give the bare caption whatever the count, the 4.x rows alone set slow,
    // and a non-Windows row with an empty pretty name falls back to the caption passed in.
    const OsCase cases[] = {
        {true, 4, 10, 1, "", "Windows 98", true},
        {true, 4, 0, 8, "", "Windows 98", true},
        {true, 5, 1, 2, "", "Windows XP / Windows 2000", false},
        {true, 6, 0, 4, "", "Windows Vista", false},
        {true, 6, 1, 1, "", "Windows 7", false},
        {true, 6, 1, 2, "", "Windows 7  (Number of processors: 2)", false},
        {true, 6, 2, 8, "", "Windows 8  (Number of processors: 8)", false},
        // An unlisted 6.x keeps the layout caption, still with the count.
        {true, 6, 3, 4, "", "Windows  (Number of processors: 4)", false},
        {true, 6, 3, 1, "", "Windows", false},
        {true, 10, 0, 16, "", "Windows", false},
        {false, 6, 1, 4, "Debian GNU/Linux 12 (bookworm)",
         "Debian GNU/Linux 12 (bookworm)  (Number of processors: 4)", false},
        {false, 6, 1, 1, "Debian GNU/Linux 12 (bookworm)", "Debian GNU/Linux 12 (bookworm)", false},
        {false, 6, 1, 1, "", "Windows", false},
    };
    for (const OsCase& c : cases) {
        OsInfo os;
        os.windows = c.windows;
        os.major = c.major;
        os.minor = c.minor;
        os.processors = c.processors;
        os.prettyName = QString::fromLatin1(c.pretty);
        // Reset for each row, so each row shows whether the call itself sets the flag.
        bool slow = false;
        // The streamed version and name identify the failing row in the test output.
        EXPECT_EQ(operatingSystemText(os, QStringLiteral("Windows"), slow), QString::fromLatin1(c.expected))
            << c.major << "." << c.minor << " " << c.pretty;
        EXPECT_EQ(slow, c.slow) << c.major << "." << c.minor;
    }
}

TEST(About, VersionTextFromTheBuild) {
    // Each part is zero-padded to two digits: 1, 2, 3 gives V01.02.03.
    EXPECT_EQ(versionText(1, 2, 3), QStringLiteral("V01.02.03"));
    EXPECT_EQ(versionText(12, 0, 7), QStringLiteral("V12.00.07"));
    TAboutBoxFrm box;
    EXPECT_EQ(box.Version->text(), versionText(QUILLSTANE_VERSION_MAJOR, QUILLSTANE_VERSION_MINOR,
                                               QUILLSTANE_VERSION_PATCH));
    // Checks the V, two digits, dot shape on the live label whatever values the build's version
    // macros have.
    EXPECT_TRUE(box.Version->text().contains(QRegularExpression(QStringLiteral("^V\\d\\d\\.\\d\\d\\.\\d\\d$"))));
}

TEST(About, BoxShowsTheRunningSystemAndProductTexts) {
    TAboutBoxFrm box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
    bool slow = false;
    // The box must build its line with the caption "Windows" from currentOsInfo, and keep the slow
    // flag that call returns.
    EXPECT_EQ(box.WindowsLbl->text(), operatingSystemText(currentOsInfo(), QStringLiteral("Windows"), slow));
    EXPECT_FALSE(box.WindowsLbl->text().isEmpty());
    EXPECT_EQ(box.SlowComputer, slow);
    EXPECT_EQ(box.ProductName->text(), QStringLiteral("Quillstane"));
    EXPECT_FALSE(box.Copyright->text().isEmpty());
    EXPECT_FALSE(box.Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(box.Memo1->isReadOnly());
    // The 2000 ms interval is set when the box is made, but the timer only starts with
    // PrepareSplash.
    EXPECT_EQ(box.Timer1->interval(), 2000);
    EXPECT_FALSE(box.Timer1->isActive());
    // Every child must carry its object name, so code that looks widgets up by name finds them.
    for (const char* name : {"WindowsLbl", "Version", "ProductName", "Copyright", "Label3", "Label4", "Label5",
                             "Memo1", "ProgramIcon", "Image1", "BitBtn1", "Timer1"})
        EXPECT_NE(box.findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
}

TEST(About, SlowComputerNoticeFollowsTheFlag) {
    TAboutBoxFrm box;
    // FormActivate reads SlowComputer on each activation: Label5 shows when it is set and is
    // hidden again by a later activation with it cleared.
    box.SlowComputer = true;
    box.FormActivate();
    EXPECT_FALSE(box.Label5->isHidden());
    box.SlowComputer = false;
    box.FormActivate();
    EXPECT_TRUE(box.Label5->isHidden());
}

TEST(About, LinksOpenMailAndWebSite) {
    QList<QUrl> opened;
    // The opener records each URL and reports success, so nothing is launched; it is reset to null
    // at the end so later tests get the default opener.
    setUrlOpener([&](const QUrl& u) {
        opened << u;
        return true;
    });
    TAboutBoxFrm box;
    box.Label3Click();
    box.Label4Click();
    OpenHomePage();
    OpenProductSupport();
    setUrlOpener(nullptr);
    // Four opens in call order: Label3's text is the mail path, Label4's text and the home page
    // give the same web address, and the support page lies on that host.
    ASSERT_EQ(opened.size(), 4);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(opened[0].path(), box.Label3->text());
    EXPECT_EQ(opened[1], QUrl(box.Label4->text()));
    EXPECT_EQ(opened[2], QUrl(box.Label4->text()));
    EXPECT_EQ(opened[3].path(), QStringLiteral("/Support/support.html"));
    EXPECT_EQ(opened[3].host(), opened[2].host());
}

// The splash closes by itself after two seconds, with no input.
TEST(About, SplashClosesByItself) {
    TAboutBoxFrm box;
    // Measured from before the splash's timer starts, so that a slow or busy
    // machine can only lengthen what is measured.
    QElapsedTimer t;
    t.start();
    box.PrepareSplash();
    EXPECT_TRUE(box.BitBtn1->isHidden());
    EXPECT_TRUE(box.Timer1->isActive());
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Sixty seconds only bounds a splash that never closes; a closing splash ends the loop through
    // finished long before.
    guard.start(60000);   // only for a splash that never closes
    box.open();
    loop.exec();
    // Still running means the loop ended through finished, not through the guard.
    EXPECT_TRUE(guard.isActive()) << "the splash did not close by itself";
    EXPECT_FALSE(box.isVisible());
    // Two seconds, less the 5 % early that Qt may fire a coarse timer, less
    // a margin for rounding: the splash did not close long before its time.
    EXPECT_GE(t.elapsed(), 1800);
    // Closing the splash also stops its timer, so it cannot fire on a closed box.
    EXPECT_FALSE(box.Timer1->isActive());
}

TEST(About, TimerTickClosesTheBox) {
    TAboutBoxFrm box;
    box.PrepareSplash();
    box.show();
    // Calling the timer slot directly closes the box and stops the timer without waiting two
    // seconds.
    box.Timer1Timer();
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(box.Timer1->isActive());
}
