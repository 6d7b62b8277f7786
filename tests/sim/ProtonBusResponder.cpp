/*
 * Simulates the boards on the instrument's bus: install takes over the instrument's data, command
 * and after-byte hooks, and every reply goes out through the instrument. Data bytes drive a state
 * machine: after a bus-start escape comes the select byte, an address, then the same address
 * repeated, and that decides which board holds the bus and what echo it returns. Commands are
 * logged and dispatched by (selected address, command). A handler that needs a payload is parked
 * in pendingAction_ and only runs from afterWrite once the instrument has received the checksummed
 * block and found it good. afterWrite also consumes new escapes, using counters so that each
 * escape and block is handled once.
 */
#include "sim/ProtonBusResponder.h"

#include <cstring>

namespace sim {

namespace {

constexpr uint8_t kEscReceivers = 82;
constexpr uint8_t kEscTransmitter = 84;
constexpr uint8_t kEscBusReset = 35;
constexpr uint8_t kEscBusStart = 64;
constexpr uint8_t kEscVersion = 86;
constexpr uint8_t kSelectByte = 90;
constexpr int kBroadcast = 163;
constexpr int kChargePoll = 170;

// Little-endian, low byte first.
void putU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void putF32(Bytes& b, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    putU32(b, u);
}
// Reads four little-endian bytes from at and reinterprets them as a float. The handlers only pass
// payloads declared as 4 bytes.
float f32At(const Bytes& b, size_t at) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(b[at + size_t(i)]) << (8 * i);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}
int32_t i32At(const Bytes& b, size_t at) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(b[at + size_t(i)]) << (8 * i);
    return int32_t(u);
}

} // namespace

void ProtonBusResponder::install(SimInstrument& instrument) {
    instrument_ = &instrument;
    instrument.escapeMode = true;
    // Command echoes stay off until a board is selected.
    instrument.echoSync = false;
    // Any earlier hooks are replaced, and ProtonBoardsSim wraps the after-byte hook installed
    // here.
    instrument.onData = [this](uint8_t b, SimInstrument&, Bytes& out) { onData(b, out); };
    instrument.onCommand = [this](uint8_t cmd, SimInstrument&) { onCommand(cmd); };
    instrument.afterByte = [this](uint8_t) { afterWrite(); };
    // Counting starts at the current sizes, so earlier escapes and blocks are ignored.
    escapesSeen_ = instrument.escapes.size();
    blocksSeen_ = instrument.blocksReceived.size();
}

std::vector<int> ProtonBusResponder::commandsTo(int address) const {
    std::vector<int> out;
    for (const auto& [a, c] : log)
        if (a == address) out.push_back(c);
    return out;
}

void ProtonBusResponder::reply(const Bytes& block) { instrument_->sendBlock(block, false); }

void ProtonBusResponder::replyInt32(int32_t v) {
    Bytes b;
    putU32(b, uint32_t(v));
    reply(b);
}

void ProtonBusResponder::replyFloat(float v) {
    Bytes b;
    putF32(b, v);
    reply(b);
}

void ProtonBusResponder::replyFloats(const std::vector<float>& v) {
    Bytes b;
    for (float f : v) putF32(b, f);
    reply(b);
}

void ProtonBusResponder::replyRaw(const Bytes& b) { instrument_->sendRaw(b); }

void ProtonBusResponder::setSelected(int address) {
    selected = address;
    // Only a board that holds the bus answers the command synchronisation.
    instrument_->echoSync = address >= 0;
}

// A per-address override wins. Otherwise the common addresses answer 1 and every other board
// answers its address plus one, so receiver 2 echoes 3 and the generator at 128 echoes 129.
int ProtonBusResponder::echoFor(int address) const {
    auto w = wrongEcho.find(address);
    if (w != wrongEcho.end()) return w->second;
    if (address == 29 || address == 85 || address == 169) return 1;
    return address + 1;
}

// Escapes arrive through the after-byte hook: the instrument keeps them apart
// from the data bytes.
void ProtonBusResponder::afterWrite() {
    while (escapesSeen_ < instrument_->escapes.size()) {
        const uint8_t e = instrument_->escapes[escapesSeen_++];
        switch (e) {
        case kEscBusReset:
            // Every board leaves the bus, a transfer under way included.
            setSelected(-1);
            state_ = State::Idle;
            // Ends any transfer the instrument has under way.
            instrument_->endTransfers();
            break;
        case kEscBusStart:
            state_ = State::ExpectSelect;
            break;
        case kEscVersion:
            // A negative answer leaves the escape unanswered.
            if (versionEscapeAnswer >= 0) instrument_->sendRaw(Bytes{uint8_t(versionEscapeAnswer)});
            break;
        case kEscReceivers:
        case kEscTransmitter:
        default:
            break;
        }
    }
    while (blocksSeen_ < instrument_->blocksReceived.size()) {
        const Bytes& data = instrument_->blocksReceived[blocksSeen_];
        const bool good = instrument_->blocksReceivedGood[blocksSeen_];
        ++blocksSeen_;
        // Every block is logged with the address and command that asked for it, including bad
        // ones.
        payloads.push_back(Payload{pendingAddress_, pendingCmd_, data, good});
        // The action is taken out before it runs, so it fires at most once. A bad block drops it,
        // and the action can arm a new pending payload.
        Action action = std::move(pendingAction_);
        pendingAction_ = nullptr;
        if (good && action) action(*this, data);
    }
}

void ProtonBusResponder::onData(uint8_t b, Bytes& out) {
    switch (state_) {
    case State::ExpectSelect:
        if (b == kSelectByte) {
            state_ = State::ExpectAddress;
            return;
        }
        // Any other byte cancels the selection, then goes on to the charge-poll and stray checks
        // below.
        state_ = State::Idle;
        break;
    case State::ExpectAddress:
        address_ = b;
        // Every address byte is recorded, including broadcasts and selections that fail later.
        selections.push_back(b);
        if (b == kBroadcast) {
            // Every board takes the broadcast payload; none answers.
            state_ = State::Idle;
            pendingAddress_ = kBroadcast;
            pendingCmd_ = -1;
            pendingAction_ = onBroadcast;
            // A broadcast carries a 4-byte payload, logged under address 163 with command -1.
            instrument_->expectBlock(4);
            return;
        }
        state_ = State::ExpectRepeat;
        return;
    case State::ExpectRepeat:
        state_ = State::Idle;
        // A repeat that does not match ends the selection silently and leaves the current holder
        // selected.
        if (b != address_) return;
        // Only a properly repeated selection uses up a silent one, and the bus holder stays as it
        // was.
        if (silentSelections > 0) {
            --silentSelections;
            return;
        }
        // An absent board gets no echo, and nobody holds the bus afterwards.
        if (present.count(address_) == 0) {
            setSelected(-1);
            return;
        }
        out.push_back(uint8_t(echoFor(address_)));
        setSelected(address_);
        return;
    case State::Idle:
        break;
    }
    // The charge-poll byte is sent as data. It counts only when the selected board has a handler
    // for it, as 129 and 130 do, and anything else ends up in stray.
    if (b == kChargePoll && selected >= 0) {
        auto it = handlers.find({selected, kChargePoll});
        if (it != handlers.end()) {
            log.emplace_back(selected, kChargePoll);
            if (it->second.action) it->second.action(*this, Bytes());
            return;
        }
    }
    stray.push_back(b);
}

void ProtonBusResponder::onCommand(uint8_t cmd) {
    // With no board selected the address is -1. The command is still logged, and no handler is
    // registered under -1, so nothing runs.
    const int address = selected;
    log.emplace_back(address, cmd);
    auto it = handlers.find({address, cmd});
    if (it != handlers.end()) {
        // The action waits for the payload block and runs from afterWrite.
        if (it->second.payloadBytes > 0) {
            pendingAddress_ = address;
            pendingCmd_ = cmd;
            pendingAction_ = it->second.action;
            instrument_->expectBlock(it->second.payloadBytes);
        } else if (it->second.action) {
            it->second.action(*this, Bytes());
        }
    }
    // The end of the dialogue frees the bus.
    if (address >= 0 && address <= 3 && cmd == 2) setSelected(-1);
}

void ProtonBusResponder::useStandardBoards() {
    for (int a = 0; a < 4; ++a) {
        // Creates the receiver's default state so that its handlers and the tests find it.
        rx[a];
        on(a, 0, 0, [a](ProtonBusResponder& r, const Bytes&) { r.replyInt32(int32_t(r.rx[a].version)); });
        on(a, 3, 0, [a](ProtonBusResponder& r, const Bytes&) { r.reply(r.rx[a].phaseTable); });
        // A little-endian 16-bit value taken from the 2-byte payload.
        on(a, 5, 2, [a](ProtonBusResponder& r, const Bytes& p) { r.rx[a].calibrationSwitch = int16_t(p[0] | (p[1] << 8)); });
        on(a, 6, 0, [a](ProtonBusResponder& r, const Bytes&) {
            r.replyFloats(std::vector<float>(r.rx[a].status.begin(), r.rx[a].status.end()));
        });
        on(a, 7, 100, [a](ProtonBusResponder& r, const Bytes& p) { r.rx[a].config = p; });
        on(a, 8, 0, [a](ProtonBusResponder& r, const Bytes&) { r.reply(r.rx[a].config); });
        on(a, 10, 0, [a](ProtonBusResponder& r, const Bytes&) {
            r.replyFloats(std::vector<float>(r.rx[a].calibration.begin(), r.rx[a].calibration.end()));
        });
        on(a, 12, 4, [a](ProtonBusResponder& r, const Bytes& p) { r.rx[a].gain = f32At(p, 0); });
        on(a, 16, 4, [a](ProtonBusResponder& r, const Bytes& p) { r.rx[a].frequency = f32At(p, 0); });
        // An empty action means the command is only echoed.
        on(a, 17, 0, {});
        on(a, 18, 0, [a](ProtonBusResponder& r, const Bytes&) { r.replyInt32(r.rx[a].phaseIndex); });
        on(a, 19, 2, [a](ProtonBusResponder& r, const Bytes& p) { r.rx[a].htRelay = int16_t(p[0] | (p[1] << 8)); });
    }
    // Address programming answers on 29 as receiver 1 would.
    on(29, 1, 4, [](ProtonBusResponder& r, const Bytes& p) { r.rx[0].newAddress = i32At(p, 0); });

    on(128, 128, 0, [](ProtonBusResponder& r, const Bytes&) { r.reply(r.generator.info); });
    on(128, 129, 0, {});
    on(128, 130, 0, [](ProtonBusResponder& r, const Bytes&) {
        r.replyFloats(std::vector<float>(r.generator.status.begin(), r.generator.status.end()));
    });
    on(128, 131, 100, [](ProtonBusResponder& r, const Bytes& p) { r.generator.config = p; });
    on(128, 134, 0, [](ProtonBusResponder& r, const Bytes&) { r.reply(r.generator.transmit); });
    on(128, 135, 0, [](ProtonBusResponder& r, const Bytes&) { r.replyFloat(r.generator.loopCheck); });
    on(128, 137, 0, {});
    on(128, 138, 0, [](ProtonBusResponder& r, const Bytes&) { r.replyInt32(r.generator.fireAnswer); });
    on(128, 139, 4, [](ProtonBusResponder& r, const Bytes& p) { r.generator.dcdcTarget = f32At(p, 0); });
    on(128, 140, 0, [](ProtonBusResponder& r, const Bytes&) { r.replyInt32(r.generator.flags); });

    for (int a : {129, 130}) {
        // The two converters report different ids, 7 and 9.
        dcdc[a].id = a == 129 ? 7 : 9;
        on(a, 2, 4, [a](ProtonBusResponder& r, const Bytes& p) { r.dcdc[a].charging = f32At(p, 0); });
        on(a, 3, 0, [a](ProtonBusResponder& r, const Bytes&) { r.reply(r.dcdc[a].status); });
        on(a, 4, 0, [a](ProtonBusResponder& r, const Bytes&) { r.replyInt32(r.dcdc[a].id); });
        on(a, 6, 0, [a](ProtonBusResponder& r, const Bytes&) { r.replyFloat(r.dcdc[a].udc); });
        on(a, 10, 4, [a](ProtonBusResponder& r, const Bytes& p) { r.dcdc[a].maximum = f32At(p, 0); });
        on(a, 13, 0, {});
        // ProtonBoardsSim replaces this handler for 129, because on() overwrites the handler with
        // the same key.
        on(a, kChargePoll, 0, [a](ProtonBusResponder& r, const Bytes&) { r.replyFloat(r.dcdc[a].udc); });
    }
    // The commands of address 169 are only echoed. Command 12's 4-byte payload is taken and then
    // dropped.
    on(169, 11, 0, {});
    on(169, 12, 4, {});
    on(169, 14, 0, {});
}

} // namespace sim
