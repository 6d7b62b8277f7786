/*
 * Runs the handshake as a byte-driven state machine in step_, fed through receive, which install
 * wires to the instrument's onData. Any 00 restarts it, and a byte out of sequence falls back to
 * waiting for a query. Withheld answers return to waiting, so the program's retry is seen as a new
 * exchange.
 */
#include "sim/HandshakeResponder.h"

namespace sim {

void HandshakeResponder::install(SimInstrument& instrument) {
    instrument.onData = [this](uint8_t b, SimInstrument&, Bytes& out) { receive(b, out); };
}

void HandshakeResponder::receive(uint8_t b, Bytes& out) {
    if (lastWasFF_ && b == 0x5A) ++giveUps;
    lastWasFF_ = b == 0xFF;

    if (b == 0x00) {
        // The wake-up starts a new exchange whatever came before.
        ++wakes;
        step_ = Step::WaitQuery;
        return;
    }
    switch (step_) {
    case Step::WaitQuery:
        if (b == 0x09) step_ = Step::GotQuery09;
        return;
    case Step::GotQuery09:
        if (b != 0x55) {
            // A repeated 09 keeps the query half-seen, so 09 09 55 still counts as a query.
            step_ = b == 0x09 ? Step::GotQuery09 : Step::WaitQuery;
            return;
        }
        ++queries;
        if (silentQueries != 0) {
            if (silentQueries > 0) --silentQueries;
            step_ = Step::WaitQuery;
            return;
        }
        out.push_back(modelCode);
        ++answers;
        step_ = Step::Answered;
        return;
    case Step::Answered:
        if (b != 0x09) {
            step_ = Step::WaitQuery;
            return;
        }
        if (missingConfirmations != 0) {
            if (missingConfirmations > 0) --missingConfirmations;
            step_ = Step::ConfirmAsked;
            return;
        }
        out.push_back(0x55);
        ++confirmations;
        step_ = Step::Confirmed;
        return;
    case Step::ConfirmAsked:
    case Step::Confirmed:
        // Any byte here ends the exchange; only a 09 after a sent confirmation counts as
        // completed.
        if (b == 0x09 && step_ == Step::Confirmed) ++completed;
        step_ = Step::WaitQuery;
        return;
    }
}

} // namespace sim
