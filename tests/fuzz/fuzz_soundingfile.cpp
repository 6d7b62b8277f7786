// The sounding file "BrovaBin.Mrs", opened as the main window's "Open last
// data sounding files..." does: the instrument reads it and shows it, and a
// multi-receiver sounding is read again by its own driver.
#include <QDir>
#include <QFile>

#include "FuzzSupport.h"
#include "app/Main.h"
#include "engine/Brova.h"
#include "platform/FileIo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMainFrm& main = fuzzing::MainWindow();
    fuzzing::Services();
    const QString folder = plat::joinPath(fuzzing::ScratchFolder(), QStringLiteral("sounding"));
    QDir().mkpath(folder);
    QFile f(plat::joinPath(folder, QStringLiteral("BrovaBin.Mrs")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(fuzzing::Bytes(data, size));
    f.close();
    // Every input starts from the plain instrument the window makes at start.
    delete main.Instrument;
    main.Instrument = new TBrova(&main);
    main.Powered = false;
    main.LastDirectory = folder;
    main.OpenLastDataFileClick();
    return 0;
}
