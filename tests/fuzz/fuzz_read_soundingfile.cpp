// The sounding file "BrovaBin.Mrs" at the reader's own level: the header is
// read and checked as opening a sounding does, then every moment record it
// announces. Each record read whole must come back the same through the
// writer: written, read again and written once more, the two images agree.
#include <memory>

#include "FuzzSupport.h"
#include "engine/SoundingFile.h"

namespace {

// Moment records are 3.7 MB each: two are made once and read into again and
// again, as opening soundings one after another does.
TSignal& record(int which) {
    static const std::unique_ptr<TSignal> records[2] = {std::make_unique<TSignal>(), std::make_unique<TSignal>()};
    return *records[which];
}

QByteArray imageOf(const TSignal& r) {
    QByteArray out;
    plat::ByteWriter w(out);
    WriteSoundingRecord(w, r);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Services();
    plat::ByteReader reader(reinterpret_cast<const char*>(data), size);
    SoundingHeader header;
    try {
        ReadSoundingHeader(reader, header);
    } catch (const plat::Exception&) {
        return 0;   // a damaged file: nothing is taken over
    }
    const int last = LastStoredMoment(header);
    for (int k = 0; k <= last; ++k) {
        if (!ReadSoundingRecord(reader, record(0))) break;
        const QByteArray written = imageOf(record(0));
        plat::ByteReader again(written);
        if (!ReadSoundingRecord(again, record(1)) || again.remaining() != 0 || imageOf(record(1)) != written)
            fuzzing::Fail("a moment record does not come back the same through the writer");
    }
    return 0;
}
