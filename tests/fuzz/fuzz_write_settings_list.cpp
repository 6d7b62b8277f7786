// The configuration list read into the settings record, then saved and
// loaded again and again: a saved settings file keeps its values through
// any number of loads and saves once the saving rules have been applied.
// Saving writes the loop size in whole metres and a zero as an empty value,
// and the transmitter voltage it writes follows the loop size as read, so
// the first save's voltage may still change with the rounded size. An
// empty value reads back as the loop shape's default size, which may itself
// have a fraction (the "Eight square" loop's 37.5 m), rounded by the next
// save. So the list holds from the second save when the first wrote a loop
// size, and from the third when it wrote an empty one.
#include <cstdio>

#include "FuzzSupport.h"
#include "engine/Config.h"
#include "platform/StringList.h"

namespace {

plat::StringList loadAndSave(const plat::StringList& list) {
    TUserConfig config;
    config.FromStrings(list);
    return config.ToStrings();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Services();   // message boxes answered at once
    plat::StringList input;
    input.setText(fuzzing::Bytes(data, size));
    const plat::StringList first = loadAndSave(input);
    plat::StringList saved = loadAndSave(first);
    if (first.value(u"LoopSize").isEmpty()) saved = loadAndSave(saved);
    const plat::StringList savedAgain = loadAndSave(saved);
    for (int i = 0; i < saved.count() || i < savedAgain.count(); ++i) {
        const QString before = i < saved.count() ? saved[i] : QString();
        const QString after = i < savedAgain.count() ? savedAgain[i] : QString();
        if (before == after) continue;
        std::fprintf(stderr, "line %d saved as \"%s\", after a load and a save \"%s\"\n", i + 1,
                     qPrintable(before.left(200)), qPrintable(after.left(200)));
        fuzzing::Fail("settings saved, loaded and saved again change");
    }
    return 0;
}
