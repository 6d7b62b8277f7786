// The main program's reader of the raw-data file ".Pro" at its own level:
// the image is read and checked whole, as the replay reads a stored stack
// before taking anything over. What it takes must come back the same
// through the writer: written, read again and written once more, the two
// images agree (stored samples become raw samples and back, which is exact
// while the receiver's gains give a usable scale).
#include <cmath>
#include <memory>

#include "FuzzSupport.h"
#include "engine/proton/ProtonRawFile.h"

namespace {

// A stack's contents are 2.8 MB: made once, read into again and again.
TProtonProContents& contents(int which) {
    static const std::unique_ptr<TProtonProContents> c[2] = {std::make_unique<TProtonProContents>(),
                                                             std::make_unique<TProtonProContents>()};
    return *c[which];
}

// A scale under which every raw sample survives its float image: finite and
// far inside the float range, so that the stored value holds the sample to
// much better than half a step. A damaged gain or channel scale (zero,
// infinite, tiny) leaves nothing to come back, which is not a fault.
bool exactScale(float scale) {
    const float a = std::fabs(scale);
    return std::isfinite(scale) && a >= 0x1p-100f && a <= 0x1p100f;
}

bool everyScaleExact(const TProtonProContents& c) {
    for (int r = 0; r < ProtonRxCount; ++r)
        if (c.RxPresent[r] && !exactScale(ProtonRxSampleScale(c.Records.Rx[r]))) return false;
    return !c.TxPresent || exactScale(c.Records.Tx.Generator.ChannelScale);
}

QByteArray imageOf(const TProtonProContents& c) {
    TProtonValideRx rx;
    for (int r = 0; r < ProtonRxCount; ++r) rx.Entry[r] = c.RxPresent[r] ? r : -1;
    TProtonValideTx tx;
    tx.Generator = c.TxPresent ? 0 : -1;
    return BuildProImage(c.Config, c.Parameters, rx, tx, c.Records);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Services();
    try {
        ParseProImage(fuzzing::Bytes(data, size), contents(0));
    } catch (const plat::Exception&) {
        return 0;   // refused whole: the replay takes nothing over
    }
    if (!everyScaleExact(contents(0))) return 0;
    const QByteArray written = imageOf(contents(0));
    try {
        ParseProImage(written, contents(1));
    } catch (const plat::Exception&) {
        fuzzing::Fail("the writer's image of a stack read whole is refused");
    }
    if (imageOf(contents(1)) != written) fuzzing::Fail("a stack does not come back the same through the writer");
    return 0;
}
