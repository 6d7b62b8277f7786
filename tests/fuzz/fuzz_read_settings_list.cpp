// The configuration list as the settings record reads it: the text split
// into lines, every key parsed, defaulted and clamped into the record. The
// record written back and read again is fuzz_write_settings_list's, so that
// this target keeps the reader's own speed.
#include "FuzzSupport.h"
#include "engine/Config.h"
#include "platform/StringList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Services();   // message boxes answered at once
    plat::StringList list;
    list.setText(fuzzing::Bytes(data, size));
    TUserConfig config;
    config.FromStrings(list);
    return 0;
}
