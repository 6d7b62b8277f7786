// The basic model's coded-word simulator behind the power-on handshake, on
// one simulated instrument: the handshake first, then the coded-word link,
// as the window's own drivers meet it when they power on. Its board type
// picks the driver class.
//
//     testing_support::BasicModelBehindHandshake basic(7);
//     line.instrument = &basic.instrument;
#pragma once

#include <cstdint>

#include "sim/BasicModelSim.h"
#include "sim/HandshakeResponder.h"
#include "sim/SimInstrument.h"

namespace testing_support {

struct BasicModelBehindHandshake {
    explicit BasicModelBehindHandshake(int boardType) {
        model.boardType = boardType;
        model.install(instrument);
        auto codedWords = instrument.onData;
        instrument.onData = [this, codedWords](uint8_t b, sim::SimInstrument& s, sim::Bytes& out) {
            if (handshake.completed == 0)
                handshake.receive(b, out);
            else
                codedWords(b, s, out);
        };
    }
    // The simulators answer through pointers to one another.
    BasicModelBehindHandshake(const BasicModelBehindHandshake&) = delete;
    BasicModelBehindHandshake& operator=(const BasicModelBehindHandshake&) = delete;

    sim::HandshakeResponder handshake;
    sim::BasicModelSim model;
    sim::SimInstrument instrument;
};

} // namespace testing_support
