/*
 * Finds system programs on PATH and runs them to completion for tests, turning each kind of
 * failure into a gtest AssertionResult with a readable message. findProgram leaves path empty when
 * the program is missing and names the package in its message. runProgram starts the process,
 * waits for its start and then for its end, kills one that hangs, and treats a crash or a nonzero
 * exit code as failure.
 */
#include "support/OutsidePrograms.h"

#include <QProcess>
#include <QStandardPaths>

namespace testing_support {

::testing::AssertionResult findProgram(const char* name, const char* package, QString& path) {
    // findExecutable answers with an empty string when the name is not on PATH, and that empty
    // string is the only sign of a miss.
    path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (!path.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program \"" << name << "\" that this test starts is not installed: "
                                         << "it comes with the Debian package " << package
                                         << ", which bash scripts/deps.sh installs";
}

::testing::AssertionResult runProgram(const QString& program, const QStringList& args, QByteArray& out,
                                      int waitMs) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(waitMs))
        return ::testing::AssertionFailure() << program.toStdString() << " did not start: " << p.errorString().toStdString();
    // This wait gets the full waitMs again, so start plus run may take up to twice waitMs.
    if (!p.waitForFinished(waitMs)) {
        p.kill();
        // Waiting after the kill reaps the process before p is destroyed.
        p.waitForFinished();
        // Integer division truncates: 120000 ms prints 120 s, 1500 ms prints 1 s.
        return ::testing::AssertionFailure() << program.toStdString() << " did not end within " << waitMs / 1000
                                             << " s";
    }
    // out is filled before the exit check, so it holds what was printed even when the call then
    // fails.
    out = p.readAllStandardOutput();
    // A crash fails even if exitCode happens to read 0.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return ::testing::AssertionFailure() << program.toStdString() << " " << args.join(' ').toStdString()
                                             << " failed (exit " << p.exitCode() << "): "
                                             << p.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace testing_support
