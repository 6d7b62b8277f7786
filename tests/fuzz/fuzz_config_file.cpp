// A settings file "*.cfg" loaded with the main window's "Load..." command:
// the file is read as lines, handed to the settings controls and the record
// is updated from the controls.
#include "FuzzSupport.h"
#include "app/Main.h"
#include "support/FakeServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMainFrm& main = fuzzing::MainWindow();
    testing_support::FakeServices& services = fuzzing::Services();
    services.openFileResult = fuzzing::WriteScratchFile(QStringLiteral("site.cfg"), fuzzing::Bytes(data, size));
    main.LoadConfigurationBtnClick();
    return 0;
}
