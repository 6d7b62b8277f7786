// The board side of the multi-receiver instrument's bus, for the simulator.
// It follows the escape framing of the USB link (escapes are seen through the
// instrument's after-byte hook), answers a board selection with the board's echo when
// the board is on the bus, and lets only a selected board answer command
// echoes. Commands run handlers keyed by (address, command): a handler may
// take a checksummed payload and answer with a checksummed block.
//
//     sim::ProtonBusResponder bus;
//     bus.install(rig.instrument, rig.line);
//     bus.useStandardBoards();            // receivers, generator, converters
//     bus.present = {0, 2, 128, 129};     // who answers its address
//
// Faults: selections left unanswered or answered with another byte, bad
// checksums (SimInstrument::badChecksums), boards absent.
#pragma once

#include "sim/SimInstrument.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace sim {

class FakeLine;

class ProtonBusResponder {
public:
    using Action = std::function<void(ProtonBusResponder&, const Bytes& payload)>;
    struct Handler {
        int payloadBytes = 0;   // checksummed bytes the program sends after the echo
        Action action;          // may be empty: the command is only echoed
    };

    // Boards that answer their address: 0..3, 128, 129, 130, and the common
    // addresses 29, 85 and 169 (answered with 1).
    std::set<int> present = {0, 1, 2, 3, 128, 129, 130, 29, 85, 169};
    // Selection answers replaced by another byte, per address.
    std::map<int, int> wrongEcho;
    int silentSelections = 0;   // next selections left unanswered

    // Runs with the payload of a broadcast (address 163) that every board took.
    Action onBroadcast;
    void on(int address, int cmd, int payloadBytes, Action action) {
        handlers[{address, cmd}] = Handler{payloadBytes, std::move(action)};
    }
    std::map<std::pair<int, int>, Handler> handlers;

    // Answers, for handlers.
    void reply(const Bytes& block);          // the block and its byte sum
    void replyInt32(int32_t v);
    void replyFloat(float v);
    void replyFloats(const std::vector<float>& v);
    void replyRaw(const Bytes& b);            // plain bytes, no sum
    // The answer to the escape 'V' (86); -1 for none.
    int versionEscapeAnswer = 1;

    // --- a standard set of boards with state ---
    struct RxBoard {
        uint32_t version = 0x01000003;          // shown as 1.3
        Bytes phaseTable = Bytes(52, 0);
        int32_t phaseIndex = 0;
        Bytes config = Bytes(100, 0);           // as written with command 7
        std::array<float, 5> status{12.5f, -12.25f, 5.0f, -5.0f, 24.5f};
        std::array<float, 10> calibration{1.5f, 0.25f, 0, 0.5f, 0, 0, 2.0f, 0, 0.75f, 0};
        float gain = 1.0f, frequency = 0.0f;
        int16_t calibrationSwitch = 0, htRelay = 0;
        int32_t newAddress = -1;
    };
    struct Generator {
        Bytes info = Bytes(16, 0);
        std::array<float, 5> status{24.0f, -24.0f, 5.0f, -5.0f, 31.0f};
        Bytes transmit = Bytes(16, 0);
        float loopCheck = 10.0f;
        int32_t flags = 0;
        int32_t fireAnswer = 1;
        Bytes config;                           // last command 131 block
        float dcdcTarget = 0.0f;
    };
    struct DcDc {
        int32_t id = 7;
        Bytes status = Bytes(12, 0);
        float udc = 80.0f;
        float maximum = 0.0f;
        float charging = 0.0f;
    };
    std::map<int, RxBoard> rx;                  // by address 0..3
    Generator generator;
    std::map<int, DcDc> dcdc;                   // by address 129, 130
    // Handlers for every command of the boards above.
    void useStandardBoards();

    // --- records ---
    int selected = -1;                          // address holding the bus, -1 none
    std::vector<int> selections;                // address of every selection heard
    std::vector<std::pair<int, int>> log;       // (selected address, command) echoed
    struct Payload { int address; int cmd; Bytes data; bool good; };
    std::vector<Payload> payloads;              // checksummed blocks from the program
    Bytes stray;                                // data bytes outside any exchange

    void install(SimInstrument& instrument);
    // The in-memory line needs nothing more: kept for the tests' rigs.
    void install(SimInstrument& instrument, FakeLine&) { install(instrument); }
    // Commands heard by one address, in order.
    std::vector<int> commandsTo(int address) const;

private:
    enum class State { Idle, ExpectSelect, ExpectAddress, ExpectRepeat };
    void onData(uint8_t b, Bytes& out);
    void onCommand(uint8_t cmd);
    void afterWrite();
    void setSelected(int address);
    int echoFor(int address) const;

    SimInstrument* instrument_ = nullptr;
    State state_ = State::Idle;
    int address_ = -1;
    size_t escapesSeen_ = 0;
    size_t blocksSeen_ = 0;
    int pendingAddress_ = -1;
    int pendingCmd_ = -1;
    Action pendingAction_;
};

} // namespace sim
