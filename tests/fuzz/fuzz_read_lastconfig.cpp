// "LastConfig.bin" at the reader's own level: the file's bytes are taken as
// lines as the main window's start reads them; a file that names no setting
// is put aside under a new name (so that the next start writes a fresh one),
// any other is taken into the settings record with its defaults and limits.
// The window-level target fuzz_lastconfig runs the whole start.
//
// Every input is decided and read from memory. The put-aside never reads the
// file (it renames it under the first free "LastConfig.bin.damaged*" name),
// so it is checked on real files once a run, with the first input that names
// no setting, instead of writing, renaming and removing a file per input,
// which cost a tenth of the target's time.
#include <QFile>

#include "FuzzSupport.h"
#include "app/Main.h"
#include "engine/Config.h"
#include "platform/StringList.h"

namespace {

QByteArray contentsOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The damaged file goes aside whole under a free name, also when an earlier
// one already took the first name, and nothing is left under its own name.
void checkPutAside(const QByteArray& bytes) {
    const QString path = fuzzing::WriteScratchFile(QStringLiteral("LastConfig.bin"), bytes);
    const QString first = TMainFrm::KeepDamagedFile(path);
    if (first.isEmpty() || QFile::exists(path)) fuzzing::Fail("a damaged settings file is not put aside");
    if (contentsOf(first) != bytes) fuzzing::Fail("a damaged settings file put aside lost bytes");
    fuzzing::WriteScratchFile(QStringLiteral("LastConfig.bin"), bytes);
    const QString second = TMainFrm::KeepDamagedFile(path);
    if (second.isEmpty() || second == first || QFile::exists(path) || contentsOf(first) != bytes ||
        contentsOf(second) != bytes)
        fuzzing::Fail("a second damaged settings file does not go aside beside the first");
    QFile::remove(first);
    QFile::remove(second);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Services();
    const QByteArray bytes = fuzzing::Bytes(data, size);
    plat::StringList list;
    list.setText(bytes);   // what loadFromFile makes of the file
    if (TMainFrm::LooksLikeSettings(list)) {
        TUserConfig config;
        config.FromStrings(list);
        return 0;
    }
    static bool putAsideChecked = false;
    if (!putAsideChecked) {
        putAsideChecked = true;
        checkPutAside(bytes);
    }
    return 0;
}
