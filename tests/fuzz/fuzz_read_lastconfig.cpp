// "LastConfig.bin" at the reader's own level: the file's bytes are taken as
// lines as the main window's start reads them; a file that names no setting
// is put aside under a new name (so that the next start writes a fresh one),
// any other is taken into the settings record with its defaults and limits.
// The window-level target fuzz_lastconfig runs the whole start.
#include <QFile>

#include "FuzzSupport.h"
#include "app/Main.h"
#include "engine/Config.h"
#include "platform/StringList.h"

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
    const QString path = fuzzing::WriteScratchFile(QStringLiteral("LastConfig.bin"), bytes);
    const QString aside = TMainFrm::KeepDamagedFile(path);
    if (aside.isEmpty() || QFile::exists(path)) fuzzing::Fail("a damaged settings file is not put aside");
    QFile::remove(aside);
    return 0;
}
