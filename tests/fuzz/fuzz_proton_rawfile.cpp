// The main program's reader of the raw-data file ".Pro": the replay of one
// stored stack by the multi-receiver driver of a stored sounding, which
// reads the file and reprocesses it as a fresh acquisition.
#include "FuzzSupport.h"
#include "app/Main.h"
#include "engine/Brovaproton.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMainFrm& main = fuzzing::MainWindow();
    fuzzing::Services();
    const QString path = fuzzing::WriteScratchFile(QStringLiteral("Q1#1.Pro"), fuzzing::Bytes(data, size));
    delete main.Instrument;
    auto* dev = new TBrovaProton(&main, nullptr);
    main.Instrument = dev;
    dev->SetupTiming(0);
    dev->OpenRawDataFile(path);
    return 0;
}
