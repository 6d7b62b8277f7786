// Whole simulated instruments for instrument-sim and the end-to-end tests:
// the power-on handshake, then the model's own protocol, answering every
// command the drivers send and recording each stack with the signals of an
// NmrSite.
//
//     sim::Instrument basic(sim::Model::Basic);    // declared before the pty
//     sim::PtyInstrument pty;
//     pty.with([&](sim::SimInstrument& m) { basic.install(m); });
//     pty.onHangup = [&] { basic.hangup(); };      // the link was closed
//
// Model 9 is the basic instrument, model 7 its light variant (the basic
// model's handshake with the light board type), model 64 the
// multi-receiver instrument with four receivers, two converters and a
// transmitter.
#pragma once

#include "sim/BasicModelSim.h"
#include "sim/HandshakeResponder.h"
#include "sim/NmrSignal.h"
#include "sim/ProtonBoardsSim.h"

#include <memory>
#include <vector>

namespace sim {

enum class Model { Basic = 9, Light = 7, MultiReceiver = 64 };

// Parses "9", "7" or "64"; false for anything else.
bool modelFromNumber(int number, Model& model);

class Instrument {
public:
    explicit Instrument(Model model, const NmrSite& site = NmrSite());
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    Model model() const { return model_; }
    void install(SimInstrument& instrument);
    // The program closed the line: the next bytes start with the handshake.
    void hangup();

    HandshakeResponder handshake;
    BasicModelSim basic;          // models 9 and 7
    ProtonBoardsSim boards;       // model 64
    NmrGenerator signal;
    // The loop's impedance in ohms; a badly tuned loop is outside 3 to 60.
    double loopImpedance = 10.0;

    // One entry per stack recorded: the charge and the signal amplitude.
    struct Stack {
        double volts = 0.0;
        double amplitude = 0.0;   // counts
        int sign = 1;             // phase of the pulse
        std::vector<int> counts;  // basic model: samples of the six records
        std::vector<int> rxCounts, txCounts;   // multi-receiver: per signal, per channel
    };
    std::vector<Stack> stacks;
    bool handshakeDone() const { return driverMode_; }

private:
    void onData(uint8_t b, SimInstrument& instrument, Bytes& out);
    void recordBasicStack();
    void recordMultiReceiverStack();
    // Multi-receiver: a pulse drains the converters' capacitors.
    void firePulse();
    double basicVolts() const;

    Model model_;
    struct Scales {
        double udc, current, uant;
    } scales_{1.0, 1.0, 1.0};
    SimInstrument* instrument_ = nullptr;
    bool driverMode_ = false;
    int completedSeen_ = 0;
    std::function<void(uint8_t, SimInstrument&, Bytes&)> driverData_;
    bool driverEchoSync_ = false;
};

} // namespace sim
