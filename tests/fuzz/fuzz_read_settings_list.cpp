// The configuration list as the settings record reads it: the text split
// into lines, every key parsed, defaulted and clamped into the record; then
// the record written back as a list, with the numbers formatted as the
// settings files hold them, read again, written and read once more. The
// first write may still change a value (the loop size is written in whole
// metres and a zero as an empty value, which reads back as the shape's
// default size); from then on the list must stay as it is: a saved settings
// file keeps its values through any number of loads and saves.
#include <cstdio>

#include "FuzzSupport.h"
#include "engine/Config.h"
#include "platform/StringList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Services();   // message boxes answered at once
    plat::StringList list;
    list.setText(fuzzing::Bytes(data, size));
    TUserConfig config;
    config.FromStrings(list);
    TUserConfig back;
    back.FromStrings(config.ToStrings());
    const plat::StringList saved = back.ToStrings();
    TUserConfig again;
    again.FromStrings(saved);
    const plat::StringList savedAgain = again.ToStrings();
    for (int i = 0; i < saved.count() || i < savedAgain.count(); ++i) {
        const QString first = i < saved.count() ? saved[i] : QString();
        const QString second = i < savedAgain.count() ? savedAgain[i] : QString();
        if (first == second) continue;
        std::fprintf(stderr, "line %d saved as \"%s\", after a load and a save \"%s\"\n", i + 1,
                     qPrintable(first.left(200)), qPrintable(second.left(200)));
        fuzzing::Fail("settings saved, loaded and saved again change");
    }
    return 0;
}
