// A settings file "*.cfg" at the reader's own level: the file's bytes are
// taken as lines as "Load..." reads them, refused unless they name a
// setting, then taken into the settings record with its defaults and
// limits. The window-level target fuzz_config_file goes on through the
// settings controls.
#include "FuzzSupport.h"
#include "app/Main.h"
#include "engine/Config.h"
#include "platform/StringList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Services();
    plat::StringList list;
    list.setText(fuzzing::Bytes(data, size));   // what loadFromFile makes of the file
    if (!TMainFrm::LooksLikeSettings(list)) return 0;
    TUserConfig config;
    config.FromStrings(list);
    return 0;
}
