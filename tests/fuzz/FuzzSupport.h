// Shared set-up of the fuzz targets. Each target is a libFuzzer entry
// (LLVMFuzzerTestOneInput); built without libFuzzer, FuzzReplay.cpp gives it
// a main that runs every file of the seed corpus through it.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

class TMainFrm;

namespace testing_support {
class FakeServices;
}

namespace fuzzing {

// A check of the target failed: says what on stderr and aborts, which
// libFuzzer keeps as a crash input and the corpus replay reports.
[[noreturn]] void Fail(const char* what);

// The input as a byte array (copied: readers may keep it).
QByteArray Bytes(const uint8_t* data, size_t size);

// An offscreen application for the whole run, made on first use.
void EnsureApplication();

// A scratch folder for the whole run, removed at exit.
QString ScratchFolder();
// Writes data to ScratchFolder()/name (replacing it) and returns the path.
QString WriteScratchFile(const QString& name, const QByteArray& data);

// Scripted services that answer every box and dialog at once; boxes and
// exception texts shown are forgotten at every input.
testing_support::FakeServices& Services();

// The main window as the programs build it (offscreen, its program folder
// and settings in the scratch folder), made on first use and kept for the
// whole run.
TMainFrm& MainWindow();

} // namespace fuzzing
