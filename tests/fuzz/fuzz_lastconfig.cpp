// "LastConfig.bin" beside the program, read when the main window starts:
// the start-up steps run again with the file in the program's folder.
#include <QFile>

#include "FuzzSupport.h"
#include "app/Main.h"
#include "app/Maintools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMainFrm& main = fuzzing::MainWindow();
    fuzzing::Services();
    QFile f(TMainUserConfig::LastConfigPath());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(fuzzing::Bytes(data, size));
    f.close();
    main.FormCreate();
    return 0;
}
