// Programs of the system that a test starts (pdftotext, localedef). Each is
// installed by scripts/deps.sh from a Debian package; a test that misses one
// fails with a message naming the program and that package, rather than with
// whatever its empty output would make of the assertions after it.
#pragma once

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace testing_support {

// Finds name on PATH and puts its full path into path; the failure names the
// program and the package that scripts/deps.sh installs it from.
::testing::AssertionResult findProgram(const char* name, const char* package, QString& path);

// Runs program with args, waiting at most waitMs of real time (a bound only
// for a program that hangs; it is generous for a loaded machine), and puts
// its standard output into out. Fails with the program's exit status and
// its error output.
::testing::AssertionResult runProgram(const QString& program, const QStringList& args, QByteArray& out,
                                      int waitMs = 120000);

} // namespace testing_support
