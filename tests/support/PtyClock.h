// The simulated clock of a rig whose instrument runs on a pseudo-terminal,
// in a thread of its own: held at every look and every pause of the program
// until the instrument has taken in all the program sent and answered it. No
// wait of the program runs out, and no pause ends, before the answer is
// through the line, however busy the machine; pauses take no real time.
#pragma once

#include "sim/PtyInstrument.h"
#include "support/FakeServices.h"

namespace testing_support {

inline void holdClockForAnswers(FakeServices& services, sim::PtyInstrument& pty) {
    services.onTick = [&pty] { pty.settle(); };
    services.onSleep = [&pty](uint32_t) { pty.settle(); };
}

// Before the instrument goes: the clock runs freely again.
inline void releaseClock(FakeServices& services) {
    services.onTick = nullptr;
    services.onSleep = nullptr;
}

} // namespace testing_support
