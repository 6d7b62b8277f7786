// A scripted basic-model instrument on the coded-word responder: status,
// version, battery, converter, loop and ADC readings answered from fields;
// the DC/DC maximum and set-point steps, the receiver calibration, the
// sequence upload, pulse firing and the download of the six records of a
// stack (block or word transfer, with checksum faults and resends). It keeps
// its line-code key in step with the program's: the loop reading, the raw
// ADC word and each accepted record's checksum become the key, and the
// sequencer stop resets it.
//
//     ComRig com;
//     sim::BasicModelSim model;
//     model.install(com.instrument);
#pragma once

#include "sim/CodedWordResponder.h"

#include <array>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace sim {

class BasicModelSim {
public:
    BasicModelSim();

    CodedWordResponder cw;
    void install(SimInstrument& instrument) { cw.install(instrument); }

    // --- status and readings ---
    int boardType = 3;
    bool strobeToggles = true;    // bit 3 changes at every status read
    bool overHeat = false, batteryFault = false, doorOpen = false;
    int version = 0x0102;         // major 1, minor 2
    int memoryError = 0;
    int converterCurrent = 100;   // 't'
    int input1 = 0, input2 = 0, input4 = 0;
    int batteryRaw = 6500;        // 's'
    int udcCount = 0;             // 'a': DC/DC voltage in 1/80 V at scale 1
    int loopVoltageRaw = 5000;    // 'r'
    int loopReading = 8000;       // 'x'
    int adcWord = 100;            // raw ADC word
    int calibrationState = -1;    // 'W'; 'V' toggles it
    int calibration[4] = {1000, 0, 500, 500};   // z1 re, im, z2 re, im
    int fireAnswer = -2;
    int startAnswer = 0;
    // Called at the acquisition start ('d'), before the records are sent:
    // the place to record the stack.
    std::function<void()> onStart;

    // --- firmware ---
    bool oldFirmware = false;     // refuses the identification; word transfer, coded DC/DC progress
    int identWord = 0x0100;
    int blockSize = 512;          // block size the program sent back (0: word transfer)

    // --- DC/DC ---
    std::deque<int> udcOffsets;   // added to each set-point step's code (then 0)
    int udcMaxCode = 0;
    int udcMaxMismatches = 0;     // 'u' answers off by one before the right one
    bool dcdcStalls = false;      // after the first progress word, silence
    std::vector<int> dcdcSteps;   // codes of the set-point steps
    int discharges = 0;

    // --- records of a stack ---
    std::array<std::vector<std::pair<int16_t, int16_t>>, 6> records;
    std::array<int, 6> badChecksums{};   // first sends of a record with a wrong checksum
    std::array<int, 6> countOverride{};  // non-zero: the count word sent instead of the size
    std::array<int, 6> cutSends{};       // next block-transfer sends of a record cut short (last pair missing)
    // Queues the first record as if the acquisition had been started; the
    // test feeds cw.takeOutput() to the line.
    void startDownload() { sendRecord(0); }
    std::vector<int> recordSends;        // record index of every send
    int resendRequests = 0;
    bool downloadAborted = false;
    bool downloadDone = false;
    std::vector<uint16_t> checksums;     // accepted checksums, in order

    // --- records of the program's settings ---
    std::vector<std::vector<int>> sequenceUploads;
    std::vector<int> gains, preampRelays, preampGains, generatorRelays, frequencies;
    int starts = 0, fires = 0, stops = 0;

private:
    void sendRecord(int i);
    int statusWord();
    bool strobe_ = false;
};

} // namespace sim
