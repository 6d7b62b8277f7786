#include "support/Screens.h"

#include "support/HangBound.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <iterator>

namespace screens {

namespace {

const char kScreenVar[] = "QUILLSTANE_TEST_SCREEN";

// Bounds the child, which opens a window and goes through one state: far
// more than it needs on a loaded machine (25.7 s seen in stress rounds), and
// less than the test's own time-out, so a child that hangs is reported with
// its output: five sixths of it, 100 s in the plain build.
int childLimitMs() { return testing_support::hangBoundSeconds() * 1000 / 6 * 5; }

// The offscreen platform's description of the screen: its size in device
// pixels less the desktop's panel and title bar, and the logical resolution
// that gives the scale.
QByteArray platformConfiguration(const Screen& s) {
    const int chrome = int(std::lround(kDesktopChromeHeight * s.scale));
    const QJsonObject screen{
        {QStringLiteral("name"), QLatin1String(s.name)},
        {QStringLiteral("x"), 0},
        {QStringLiteral("y"), 0},
        {QStringLiteral("width"), s.width},
        {QStringLiteral("height"), s.height - chrome},
        {QStringLiteral("logicalDpi"), int(std::lround(96 * s.scale))},
        {QStringLiteral("logicalBaseDpi"), 96},
    };
    return QJsonDocument(QJsonObject{{QStringLiteral("screens"), QJsonArray{screen}}}).toJson();
}

} // namespace

const Screen* current() {
    const QString name = qEnvironmentVariable(kScreenVar);
    for (const Screen& s : kScreens)
        if (name == QLatin1String(s.name)) return &s;
    return nullptr;
}

std::vector<Screen> screensToStart() {
    if (current()) return {};
    return std::vector<Screen>(std::begin(kScreens), std::end(kScreens));
}

std::vector<Screen> screenOfThisChild() {
    if (const Screen* s = current()) return {*s};
    return {};
}

void letWindowSettle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
}

ChildRun runOnScreen(const Screen& screen, const QString& gtestFilter) {
    ChildRun run;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        run.output = QStringLiteral("no temporary folder for the screen's description");
        return run;
    }
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly) || f.write(platformConfiguration(screen)) < 0) {
            run.output = QStringLiteral("cannot write %1").arg(config);
            return run;
        }
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    // Scaling comes from the screen's resolution alone.
    for (const char* var : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI", "QT_ENABLE_HIGHDPI_SCALING"})
        env.remove(QLatin1String(var));
    env.insert(QLatin1String(kScreenVar), QLatin1String(screen.name));

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + gtestFilter});
    const int childLimit = childLimitMs();
    if (!child.waitForStarted(childLimit)) {
        run.output = QStringLiteral("the test program did not start again: ") + child.errorString();
        return run;
    }
    const bool ended = child.waitForFinished(childLimit);
    if (!ended) {
        child.kill();
        child.waitForFinished(childLimit);
    }
    run.output = QString::fromLocal8Bit(child.readAll());
    if (!ended) {
        run.output += QStringLiteral("\n(the child did not end within %1 s)").arg(childLimit / 1000);
        return run;
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    const QRegularExpressionMatch passed =
        QRegularExpression(QStringLiteral("\\[  PASSED  \\] (\\d+) test")).match(run.output);
    if (passed.hasMatch()) run.testsPassed = passed.captured(1).toInt();
    return run;
}

} // namespace screens
