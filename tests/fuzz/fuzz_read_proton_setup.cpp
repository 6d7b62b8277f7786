// The receiver set-up file "Proton.Mrp" at the reader's own level: the
// receiver and transmitter records are read as opening a stored sounding of
// the multi-receiver instrument reads them. Records read whole must come
// back byte for byte through the writer.
#include "FuzzSupport.h"
#include "engine/proton/ProtonRawFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Services();
    const QByteArray image = fuzzing::Bytes(data, size);
    TProtonRxRecord rx[ProtonRxCount];
    TProtonTxRecord tx;
    const int read = ParseProtonSetupImage(image, rx, tx);
    if (read < 0 || read > ProtonRxCount + 1) fuzzing::Fail("more records read than the file holds");
    if (read == ProtonRxCount + 1 && BuildProtonSetupImage(rx, tx) != image.left(ProtonSetupFileSize))
        fuzzing::Fail("the set-up records do not come back byte for byte through the writer");
    return 0;
}
