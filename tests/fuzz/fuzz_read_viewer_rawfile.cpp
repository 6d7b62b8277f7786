// Tidewell's reader of the raw-data file ".Pro": the file is read into a
// fresh reader, its header lines printed, its plot step taken and every
// channel formatted as the text export writes it.
#include <new>

#include "FuzzSupport.h"
#include "platform/Services.h"
#include "viewer/Signalproton.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::EnsureApplication();
    // A reader is 9 MB, as the viewer makes one per file opened; each input
    // gets a fresh one made in the same storage, which spares the fuzzer a
    // 9 MB allocation per input.
    alignas(TBrovaProton) static unsigned char storage[sizeof(TBrovaProton)];
    auto* pro = new (storage) TBrovaProton;
    try {
        pro->LoadFromImage(fuzzing::Bytes(data, size));
    } catch (const plat::Exception&) {
        // Reading stopped; the viewer goes on with what was read.
    }
    volatile qsizetype sink = pro->HeaderLines().join(QString()).size();
    sink = sink + qsizetype(pro->PlotStep());
    for (const auto& signal : pro->Rx)
        for (const TTabXY& channel : signal) sink = sink + TBrovaProton::ChannelText(channel).size();
    for (const TTabXY& channel : pro->Tx) sink = sink + TBrovaProton::ChannelText(channel).size();
    pro->~TBrovaProton();
    return 0;
}
