/*
 * Plays the instrument side of a coded-word link: every 16-bit word travels as two bytes, low
 * first, coded with a rotation taken from the shared key. receive is fed each byte by the
 * simulator. It counts acknowledgement bytes between words, pairs the other bytes into words, and
 * passes them to onWord. onWord's state machine echoes a command, waits for the confirm word,
 * collects the command's value words and then runs the registered handler. Handlers queue replies
 * in out_, and receive hands that queue to the line after each byte.
 */
#include "sim/CodedWordResponder.h"

#include <algorithm>

namespace sim {

namespace {
constexpr uint8_t kAck = 0x09;
constexpr int kConfirm = 0x54;
constexpr int kRefusal = 0x555;

// Uses the key's low four bits, with 0 taken as 6. For example, key 0x23 gives 3 and key 16 gives
// 6.
int rotation(int key) { return (key & 15) == 0 ? 6 : (key & 15); }
} // namespace

// With n = 6, word 0 becomes 0xFFC0: its six zero top bits land in bits 0–5, and its ten zero low
// bits are complemented into bits 6–15.
uint16_t cwEncode(int word, int key) {
    // Bit by bit: the top n bits land unchanged at the bottom, the rest
    // complemented above them.
    const int n = rotation(key);
    const unsigned w = uint16_t(word);
    unsigned x = 0;
    for (int bit = 0; bit < 16; ++bit) {
        const unsigned v = (w >> bit) & 1u;
        if (bit >= 16 - n) x |= v << (bit - (16 - n));
        else x |= (v ^ 1u) << (bit + n);
    }
    return uint16_t(x);
}

// Reverses cwEncode for the same key, so 0xFFC0 with n = 6 decodes back to 0.
uint16_t cwDecode(int coded, int key) {
    const int n = rotation(key);
    const unsigned x = uint16_t(coded);
    unsigned w = 0;
    for (int bit = 0; bit < 16; ++bit) {
        const unsigned v = (x >> bit) & 1u;
        if (bit < n) w |= v << (bit + 16 - n);
        else w |= (v ^ 1u) << (bit - n);
    }
    return uint16_t(w);
}

void CodedWordResponder::install(SimInstrument& instrument) {
    // Coded bytes can be anything, 0x40 included: no link-level sync here.
    instrument.echoSync = false;
    instrument.onData = [this](uint8_t b, SimInstrument&, Bytes& out) { receive(b, out); };
}

// Codes the word with the key at the moment of the call. It then waits for two acknowledgement
// bytes, one per byte sent.
void CodedWordResponder::sendWord(int w) {
    const uint16_t x = cwEncode(w, key);
    out_.push_back(uint8_t(x & 0xFF));
    out_.push_back(uint8_t(x >> 8));
    pendingAcks_ += 2;
}

// Raw words bypass the coding and add no expected acknowledgements.
void CodedWordResponder::sendRawWord(int w) {
    out_.push_back(uint8_t(w & 0xFF));
    out_.push_back(uint8_t((w >> 8) & 0xFF));
}

void CodedWordResponder::sendRaw(const Bytes& b) { out_.insert(out_.end(), b.begin(), b.end()); }

// The next n words go to `then` instead of the command parser. Any earlier pending expectation is
// replaced.
void CodedWordResponder::expectWords(int n, Action then) {
    state_ = State::Expect;
    expectCount_ = n;
    collected_.clear();
    expectThen_ = std::move(then);
}

void CodedWordResponder::receive(uint8_t b, Bytes& out) {
    // An acknowledgement byte counts only between words; inside a word, 0x09 is data.
    if (partial_ < 0 && b == kAck && pendingAcks_ > 0) {
        --pendingAcks_;
        ++acks;
    } else if (partial_ < 0 && b == kAck && strayAcks_ > 0) {
        --strayAcks_;
        stray.push_back(b);
    } else {
        if (pendingAcks_ > 0) {
            // The program went on without acknowledging everything it read.
            missedAcks += pendingAcks_;
            pendingAcks_ = 0;
        }
        if (partial_ < 0) {
            partial_ = b;
        } else {
            const int x = partial_ | (b << 8);
            partial_ = -1;
            onWord(int16_t(cwDecode(x, key)));
        }
    }
    // Flushing after every byte lets a reply queued by a handler reach the line right after the
    // byte that caused it.
    out.insert(out.end(), out_.begin(), out_.end());
    out_.clear();
}

// Every command is logged with its values, even one with no handler or an empty action.
void CodedWordResponder::run(int cmd, const Words& v) {
    values.emplace_back(cmd, v);
    auto it = commands.find(cmd);
    if (it != commands.end() && it->second.action) it->second.action(*this, v);
}

void CodedWordResponder::onWord(int w) {
    switch (state_) {
    case State::Command:
        heard.push_back(w);
        if (silentCommands > 0) {
            --silentCommands;
            // The program acknowledges the missing echo once, then confirms.
            strayAcks_ = 1;
            state_ = State::DiscardConfirm;
            return;
        }
        if (refusals > 0 || std::find(refused.begin(), refused.end(), w) != refused.end()) {
            if (refusals > 0) --refusals;
            sendWord(kRefusal);
            state_ = State::DiscardConfirm;
            return;
        }
        if (wrongEchoes > 0) {
            --wrongEchoes;
            // Flipping bit 8 makes a wrong echo, so 0x21 is echoed as 0x121.
            sendWord(w ^ 0x100);
            state_ = State::DiscardConfirm;
            return;
        }
        sendWord(w);
        cmd_ = w;
        state_ = State::Confirm;
        return;
    case State::DiscardConfirm:
        state_ = State::Command;
        if (w == kConfirm) {
            ++swallowedConfirms;
            return;
        }
        // Any word other than the confirm word is handled afresh as a command.
        onWord(w);
        return;
    case State::Confirm: {
        if (w != kConfirm) {
            // Not confirmed: the word starts a new command.
            state_ = State::Command;
            onWord(w);
            return;
        }
        executed.push_back(cmd_);
        auto it = commands.find(cmd_);
        // An unregistered command takes no value words and is run at once with an empty list.
        const int n = it == commands.end() ? 0 : it->second.valueWords;
        state_ = State::Command;
        if (n > 0) {
            state_ = State::Values;
            expectCount_ = n;
            collected_.clear();
            return;
        }
        run(cmd_, {});
        return;
    }
    case State::Values:
        collected_.push_back(w);
        if (int(collected_.size()) == expectCount_) {
            state_ = State::Command;
            const Words v = collected_;
            run(cmd_, v);
        }
        return;
    case State::Expect:
        collected_.push_back(w);
        if (int(collected_.size()) == expectCount_) {
            state_ = State::Command;
            const Words v = collected_;
            // The state is reset and the action moved out before the call. This lets the action
            // call expectWords again without its new expectation being cleared.
            Action then = std::move(expectThen_);
            expectThen_ = nullptr;
            if (then) then(*this, v);
        }
        return;
    }
}

} // namespace sim
