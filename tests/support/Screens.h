// The screens the windows are tried on, and a way to try them there: a test
// program runs itself again as a child process whose offscreen platform
// shows one of these screens, so each window opens exactly as the program
// opens it, on a screen of that size and scale (125 % reaches Qt as a
// logical resolution of 120 dpi, 150 % as 144 dpi, as a desktop's text
// scaling gives it).
//
// The offscreen platform draws no desktop panel and no title bar, so the
// child's screen is the part of the real screen that a desktop leaves to a
// window: the real height less a panel and a title bar (kDesktopChromeHeight
// logical pixels, scaled like everything else).
#pragma once

#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

namespace screens {

struct Screen {
    const char* name;
    int width, height;  // device pixels
    double scale;       // the desktop's scaling: 1.25 for 125 %
    double points;      // desktop font size in points; 0: the platform's own
    // Smaller than 1093 x 614 logical pixels (1366 x 768 at 125 %): a page
    // may scroll as a whole, as long as the power and sounding buttons stay
    // in sight.
    bool small;
};

// A desktop panel (28) and a window's title bar (32), in logical pixels.
constexpr int kDesktopChromeHeight = 60;

// Not in the table: a 1024 x 600 netbook at 150 % leaves 683 x 341 logical
// pixels under a panel and a title bar, less than the main window's least
// height (396) and the room of Qt's own folder dialog; fitting it would take
// another main window. At 125 % (819 x 420) the window and every dialog
// fit, except that the status row with all four warnings lit at once is
// about 105 pixels too wide.
inline const Screen kScreens[] = {
    {"1280x720", 1280, 720, 1.0, 0, false},
    {"1366x768", 1366, 768, 1.0, 0, false},
    {"1366x768_11pt", 1366, 768, 1.0, 11, false},
    {"1366x768_125pc", 1366, 768, 1.25, 0, false},
    {"1920x1080_125pc", 1920, 1080, 1.25, 0, false},
    {"1920x1080", 1920, 1080, 1.0, 0, false},
    {"1920x1080_150pc", 1920, 1080, 1.5, 0, false},
    {"1024x600", 1024, 600, 1.0, 0, true},
};

// The screen this process was started on by runOnScreen (or by the
// screenshot script, on an X server of that size), or null when it was
// started otherwise.
const Screen* current();

// The table, in the test program that starts children on it; empty in a
// child.
std::vector<Screen> screensToStart();

// In a child, the one screen it was started on; empty otherwise.
std::vector<Screen> screenOfThisChild();

// Pixels a window's edge may stray from the screen's area by rounding: a
// scaled screen rounds each device pixel edge to a logical one.
inline int roundingOf(const Screen& s) { return s.scale == int(s.scale) ? 0 : 1; }

// Lets a window just shown take its place: the offscreen platform places it
// at once; on a real X server (the screenshot script) the window manager
// answers in its own time, so the events run for a second.
void letWindowSettle();

struct ChildRun {
    int exitCode = -1;     // -1: did not start or did not end
    int testsPassed = 0;   // from the child's summary line
    QString output;        // everything the child printed
};

// Runs this test program again on the screen, with only the tests that
// gtestFilter selects. The child gets the environment of this process
// besides.
ChildRun runOnScreen(const Screen& screen, const QString& gtestFilter);

// A screen's name for a test's name.
inline QString screenName(const Screen& s) { return QLatin1String(s.name); }

// How the test lists print a screen.
inline void PrintTo(const Screen& s, std::ostream* os) { *os << s.name; }

} // namespace screens
