// The instrument's side of the power-on handshake, for the simulator: after
// the wake-up bytes 00 00 and the query 09 55 it answers its model code; the
// next 09 asks for the confirmation, answered with 55; a last 09 ends the
// exchange. Queries and confirmations can be withheld to script a silent
// instrument or one that never confirms. The give-up pair FF 5A is counted.
//
//     sim::HandshakeResponder hs;          // declared before the pty
//     hs.modelCode = 64;
//     pty.with([&](sim::SimInstrument& m) { hs.install(m); });
#pragma once

#include "sim/SimInstrument.h"

namespace sim {

class HandshakeResponder {
public:
    // Answer to the query.
    uint8_t modelCode = 9;
    // Queries left unanswered before the instrument answers (-1: never).
    int silentQueries = 0;
    // Confirmation requests left unanswered (-1: never confirms).
    int missingConfirmations = 0;

    // Records.
    int wakes = 0;          // 00 bytes
    int queries = 0;        // 09 55 pairs seen while waiting for a query
    int answers = 0;        // model codes sent
    int confirmations = 0;  // 55 sent
    int completed = 0;      // exchanges ended by the last 09 after a confirmation
    int giveUps = 0;        // FF 5A pairs

    // Takes over the instrument's data bytes (SimInstrument::onData).
    void install(SimInstrument& instrument);
    // One byte from the program; the replies go to out.
    void receive(uint8_t b, Bytes& out);

private:
    enum class Step { WaitQuery, GotQuery09, Answered, ConfirmAsked, Confirmed };
    Step step_ = Step::WaitQuery;
    bool lastWasFF_ = false;
};

} // namespace sim
