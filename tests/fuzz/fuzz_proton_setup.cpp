// The receiver set-up file "Proton.Mrp", read when a stored sounding of the
// multi-receiver instrument is opened: beside a fixed, valid sounding file of
// that model, through the main window's "Open last data sounding files...".
#include <QDir>
#include <QFile>

#include "FuzzSupport.h"
#include "app/Main.h"
#include "engine/Brova.h"
#include "engine/SoundingFile.h"
#include "platform/FileIo.h"

namespace {

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(data);
}

// A multi-receiver sounding of five pulse moments with none stored yet.
QByteArray soundingOfTheModel() {
    SoundingHeader h;
    h.ModelCode = ModelMultiReceiver;
    h.Config.PulseMoment = 5;
    h.Parameters.LastMoment = -1;
    return SoundingImage(h, {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMainFrm& main = fuzzing::MainWindow();
    fuzzing::Services();
    const QString folder = plat::joinPath(fuzzing::ScratchFolder(), QStringLiteral("proton"));
    static const bool made = [&] {
        QDir().mkpath(folder);
        writeFile(plat::joinPath(folder, QStringLiteral("BrovaBin.Mrs")), soundingOfTheModel());
        return true;
    }();
    (void)made;
    writeFile(plat::joinPath(folder, QStringLiteral("Proton.Mrp")), fuzzing::Bytes(data, size));
    delete main.Instrument;
    main.Instrument = new TBrova(&main);
    main.Powered = false;
    main.LastDirectory = folder;
    main.OpenLastDataFileClick();
    return 0;
}
