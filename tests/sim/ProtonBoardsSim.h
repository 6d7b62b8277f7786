// The boards of the multi-receiver instrument beyond single command
// exchanges, on top of ProtonBusResponder's standard boards: the start-of-
// acquisition synchronisation (address 85), the record downloads of the
// receivers (command 23) and of the generator (command 142), the charge poll
// of DC/DC 1 (byte 170), the receivers' calibration (11 / 13), automatic gain
// (20) and noise record (14).
//
//     sim::ProtonBoardsSim boards;
//     boards.install(rig.instrument, rig.line);   // standard boards included
//     boards.rxRecords[0][1] = std::vector<uint16_t>(500, 0x7FFF);
//     boards.chargePolls = {{50}, {80}, {-999}};
#pragma once

#include "sim/ProtonBusResponder.h"

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace sim {

class ProtonBoardsSim {
public:
    ProtonBusResponder bus;

    // ---- synchronisation ----
    // Word answered to the selection of address 85.
    uint16_t syncReady = 0x5555;
    // Blocks answered after the sequence start and the resynchronisation
    // (each a checksummed block of its own: a 2-byte word, then optional
    // single bytes).
    std::vector<Bytes> syncDone = {Bytes{0x55, 0xAA}};
    bool answerSync = true;
    // Called when the sequence starts (the synchronisation command), before
    // the boards report it done: the place to record the stack.
    std::function<void()> onSequence;

    // ---- records ----
    // Samples per receiver (address 0..3) and signal 0..3.
    std::map<int, std::array<std::vector<uint16_t>, 4>> rxRecords;
    std::array<std::vector<uint16_t>, 2> txRecords;
    // A count announced in place of the real one (receiver, signal) -> count.
    std::map<std::pair<int, int>, int32_t> rxCountOverride;
    // Blocks of a receiver's download sent with a bad checksum: (receiver,
    // block index 0..7 counting counts and sample blocks). A board that
    // waits for acknowledgements (receiver firmware 1.3 on, generator
    // information word 1 of 2 or more) sends the block right when it is asked
    // for it again; the others send their whole download at once.
    std::map<int, int> rxBadBlock;
    int txBadBlock = -1;

    // ---- charge ----
    struct Poll {
        float value = 0.0f;
        bool bad = false;
    };
    // Answers to the charge polls in order; when empty, pollDefault.
    std::deque<Poll> chargePolls;
    Poll pollDefault{-999.0f, false};
    int pollsHeard = 0;

    // ---- receiver calibration, gain, noise ----
    // Whether the end-of-calibration byte is sent.
    bool calibrationEnds = true;
    // Gain factor 1 reported after each calibration, per receiver, in order
    // (the standard calibration block when empty).
    std::map<int, std::deque<float>> gainAfterCalibration;
    std::map<int, int32_t> autoGainPeak;
    // Noise record: re and im parts per receiver.
    std::map<int, std::pair<std::vector<float>, std::vector<float>>> noise;
    // Total announced at the start of each of its two downloads, -1: their
    // size (another value: a total spoilt on the line).
    int64_t noiseTotal = -1;

    void install(SimInstrument& instrument);
    void install(SimInstrument& instrument, FakeLine&) { install(instrument); }

private:
    // The blocks of one record download (counts and samples), each with its
    // place in the fault switches' numbering, where an empty record's
    // samples take a number too.
    struct Download {
        std::vector<Bytes> blocks;
        std::vector<int> index;
        int next = 0;
        int badBlock = -1;   // numbered block sent with a wrong sum
        void add(const Bytes& b) {
            blocks.push_back(b);
            index.push_back(next++);
        }
        void skip() { ++next; }
    };
    // Sends a download: block after acknowledged block, or all at once.
    void send(const Download& d, bool acked);
    void afterWrite(uint8_t b);
    void addHandlers();
    SimInstrument* instrument_ = nullptr;
    size_t escapesSeen_ = 0;
    size_t readyAnsweredAt_ = size_t(-1);
    bool syncPending_ = false;
    std::deque<Bytes> downloads_;
};

} // namespace sim
