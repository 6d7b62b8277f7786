// The instrument's side of the basic model's coded-word link, for the
// simulator. It decodes the program's words with its own copy of the line-code
// key, echoes commands, waits for the confirmation word 0x54, collects the
// value words a command takes and then runs the command's action, which
// answers with coded words (each acknowledged by the program with two 0x09
// bytes) or raw bytes. Acknowledgements are counted, not required in step, so
// an action may queue a whole answer at once.
//
//     sim::CodedWordResponder cw;
//     cw.install(rig.instrument);                       // takes over onData
//     cw.on('v', 0, [](auto& r, const auto&) { r.sendWord(0x1D); });
//     cw.on('h', 1, {});                                // SetParam, no answer
//
// Faults: commands left unheard, echoed wrong or refused; the program's
// confirmation after such a failed echo is swallowed, as the firmware does.
#pragma once

#include "sim/SimInstrument.h"

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace sim {

// The line code, written apart from the program's for an independent check.
uint16_t cwEncode(int word, int key);
uint16_t cwDecode(int coded, int key);

class CodedWordResponder {
public:
    using Words = std::vector<int>;
    using Action = std::function<void(CodedWordResponder&, const Words& values)>;

    struct Command {
        int valueWords = 0;   // words the program sends after the confirmation
        Action action;        // may be empty: the command is only echoed
    };

    // Command table; commands not in it are echoed and confirmed, with no action.
    std::map<int, Command> commands;
    void on(int cmd, int valueWords, Action action) { commands[cmd] = Command{valueWords, std::move(action)}; }

    int key = 0;                  // the instrument's copy of the line-code key

    // --- faults ---
    int silentCommands = 0;       // next command words not answered at all
    int wrongEchoes = 0;          // next commands echoed with another word
    int refusals = 0;             // next commands answered with 0x555
    std::vector<int> refused;     // commands always answered with 0x555

    // --- output, for actions ---
    void sendWord(int w);         // coded with key; two acknowledgements due
    void sendRawWord(int w);      // two plain bytes, low first, no acknowledgement
    void sendRaw(const Bytes& b);
    void expectAcks(int n) { pendingAcks_ += n; }
    // Output queued outside a reply (an action started by the test), for
    // the line: rig.line.feed(cw.takeOutput()).
    Bytes takeOutput() {
        Bytes b;
        b.swap(out_);
        return b;
    }
    // The next n words from the program go to then (not taken as commands).
    void expectWords(int n, Action then);

    // --- records ---
    Words heard;                  // command words received (words are sign-extended)
    Words executed;               // commands confirmed
    std::vector<std::pair<int, Words>> values;   // confirmed commands with their value words
    int acks = 0;                 // acknowledgements taken
    int missedAcks = 0;           // acknowledgements due but never sent
    int swallowedConfirms = 0;    // confirmations after a failed echo
    Bytes stray;                  // bytes outside any word (a stray acknowledgement)

    void install(SimInstrument& instrument);
    void receive(uint8_t b, Bytes& out);

private:
    enum class State { Command, Confirm, DiscardConfirm, Values, Expect };
    void onWord(int w);
    void run(int cmd, const Words& v);

    State state_ = State::Command;
    int cmd_ = 0;
    int partial_ = -1;
    int pendingAcks_ = 0;
    int strayAcks_ = 0;
    int expectCount_ = 0;
    Words collected_;
    Action expectThen_;
    Bytes out_;
};

} // namespace sim
