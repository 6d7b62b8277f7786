/*
 * Plays a basic-model instrument on top of the coded-word responder. The constructor binds each
 * command letter, with its count of value words, to a handler on cw. Handlers either answer with a
 * field, append value words to a record list, or run a longer exchange such as the DC/DC step or
 * the stack download. The download is driven by sendRecord, which chains itself record by record
 * through the program's confirm or refusal word. Several handlers also move the shared line-code
 * key, so later words are coded with the new value.
 */
#include "sim/BasicModelSim.h"

namespace sim {

namespace {
constexpr int kConfirm = 0x54;
constexpr int kRefusal = 0x555;
using R = CodedWordResponder;
using W = CodedWordResponder::Words;
} // namespace

// Board type sits in bits 5–7, bit 0 means no overheat, bit 2 no battery fault, bit 4 an open
// door, and bit 3 the strobe. For example, board 3 with no faults and the strobe off gives 96|1|4
// = 101. Because the strobe flips after the word is built, the next read gives 109.
int BasicModelSim::statusWord() {
    int w = (boardType & 7) << 5;
    if (!overHeat) w |= 1;
    if (!batteryFault) w |= 4;
    if (doorOpen) w |= 16;
    if (strobe_) w |= 8;
    if (strobeToggles) strobe_ = !strobe_;
    return w;
}

BasicModelSim::BasicModelSim() {
    // The field is captured by reference, so the reply carries its value when the command arrives.
    // Tests may therefore change fields after construction.
    auto answer = [](const int& field) { return [&field](R& r, const W&) { r.sendWord(field); }; };
    auto record = [](std::vector<int>& into) { return [&into](R&, const W& v) { into.push_back(v[0]); }; };

    cw.on('v', 0, [this](R& r, const W&) { r.sendWord(statusWord()); });
    cw.on('5', 0, answer(version));
    cw.on('4', 0, answer(memoryError));
    cw.on('t', 0, answer(converterCurrent));
    cw.on('i', 0, answer(input1));
    cw.on('q', 0, answer(input2));
    cw.on('p', 0, answer(input4));
    cw.on('s', 0, answer(batteryRaw));
    cw.on('a', 0, answer(udcCount));
    cw.on('r', 0, answer(loopVoltageRaw));
    cw.on('W', 0, answer(calibrationState));
    cw.on('V', 0, [this](R&, const W&) { calibrationState = -calibrationState; });
    // The reply is still coded with the old key. Only the words after it use the ADC word as key.
    cw.on(96, 0, [this](R& r, const W&) {
        r.sendWord(adcWord);
        r.key = adcWord;
    });
    cw.on('x', 1, [this](R& r, const W&) {
        r.sendWord(loopReading);
        r.key = loopReading;
    });
    // Counts sequencer stops and sets the key back to 0, which rotation maps to 6.
    cw.on('b', 0, [this](R& r, const W&) {
        ++stops;
        r.key = 0;
    });
    cw.on('h', 1, record(gains));
    cw.on('1', 1, record(generatorRelays));
    cw.on('2', 1, record(preampRelays));
    cw.on('3', 1, record(preampGains));
    // Registered with an empty action so the responder takes one value word and logs it under
    // values, with no reply.
    cw.on('@', 1, {});
    cw.on('X', 0, [this](R&, const W&) {
        ++discharges;
        udcCount = 0;
    });
    cw.on('f', 1, [this](R& r, const W& v) {
        frequencies.push_back(v[0]);
        r.sendWord(v[0]);
    });
    cw.on('u', 1, [this](R& r, const W& v) {
        udcMaxCode = v[0];
        // While udcMaxMismatches is above zero, each 'u' echoes the code plus one and uses up one
        // mismatch. After that it echoes the code as sent.
        if (udcMaxMismatches > 0) {
            --udcMaxMismatches;
            r.sendWord(v[0] + 1);
        } else {
            r.sendWord(v[0]);
        }
    });
    cw.on('c', 14, [this](R&, const W& v) { sequenceUploads.push_back(v); });
    cw.on('e', 0, [this](R& r, const W&) {
        ++fires;
        r.sendWord(fireAnswer);
    });
    auto calibrate = [this](R& r, const W&) {
        for (int v : calibration) r.sendWord(v);
    };
    cw.on('g', 0, calibrate);
    cw.on('w', 0, calibrate);
    // Sends the ident word, then takes the program's next word as blockSize. A value of 0 or less
    // makes sendRecord use word transfer.
    cw.on('0', 0, [this](R& r, const W&) {
        r.sendWord(identWord);
        r.expectWords(1, [this](R&, const W& v) { blockSize = v[0]; });
    });
    // A negative startAnswer sends only the answer: onStart is not called and no record follows.
    cw.on('d', 0, [this](R& r, const W&) {
        ++starts;
        if (startAnswer >= 0 && onStart) onStart();
        r.sendWord(startAnswer);
        if (startAnswer >= 0) sendRecord(0);
    });
    cw.on('Y', 1, [this](R& r, const W& v) {
        dcdcSteps.push_back(v[0]);
        int offset = 0;
        if (!udcOffsets.empty()) {
            offset = udcOffsets.front();
            udcOffsets.pop_front();
        }
        // Example: a step of 400 with no queued offset reaches 400. Old firmware sends coded 200
        // and 400. Newer firmware sends coded 100 and then raw 200, 400 and 0xFFFF. Under
        // dcdcStalls it returns after 100, leaving udcCount unchanged.
        const int reached = v[0] + offset;
        if (oldFirmware) {
            // Coded progress words, each acknowledged once more, then silence
            // (acknowledged once at the end).
            r.sendWord(reached / 2);
            r.sendWord(reached);
            r.expectAcks(3);
        } else {
            r.sendWord(reached / 4);
            if (dcdcStalls) return;
            r.sendRawWord(reached / 2);
            r.sendRawWord(reached);
            r.sendRawWord(0xFFFF);
        }
        udcCount = reached;
    });
}

// The checksum starts at the count and adds each value of each pair modulo 65536. For one pair
// (10, -3): 1+10-3 = 8. A count outside 1 to the record size sends no pairs, so the checksum then
// equals the count.
void BasicModelSim::sendRecord(int i) {
    recordSends.push_back(i);
    const auto& data = records[size_t(i)];
    const int n = countOverride[size_t(i)] != 0 ? countOverride[size_t(i)] : int(data.size());
    uint16_t sum = uint16_t(n);
    cw.sendWord(n);
    const bool words = oldFirmware || blockSize <= 0;
    if (words) cw.expectAcks(1);
    // A cut send of the block transfer leaves out its last pair; the
    // checksum still covers it.
    const bool cut = cutSends[size_t(i)] > 0;
    if (cut) --cutSends[size_t(i)];
    if (n >= 1 && n <= int(data.size())) {
        if (!words) {
            Bytes raw;
            for (int k = 0; k < n; ++k) {
                // One more expected acknowledgement is registered at the start of every blockSize
                // pairs. For example, 1000 pairs with blockSize 512 register two.
                if (k % blockSize == 0) cw.expectAcks(1);
                for (int v : {int(data[size_t(k)].first), int(data[size_t(k)].second)}) {
                    // Block transfer sends each value uncoded, low byte first.
                    raw.push_back(uint8_t(v & 0xFF));
                    raw.push_back(uint8_t((v >> 8) & 0xFF));
                    sum = uint16_t(sum + v);
                }
            }
            // The four bytes dropped here are the last pair's two values, which the checksum
            // already includes.
            if (cut) raw.resize(raw.size() - 4);
            cw.sendRaw(raw);
        } else {
            for (int k = 0; k < n; ++k) {
                for (int v : {int(data[size_t(k)].first), int(data[size_t(k)].second)}) {
                    cw.sendWord(v);
                    sum = uint16_t(sum + v);
                }
            }
        }
    }
    uint16_t sent = sum;
    // Each pending bad-checksum count spoils one send by adding 1. The resend that follows carries
    // the true sum.
    if (badChecksums[size_t(i)] > 0) {
        --badChecksums[size_t(i)];
        sent = uint16_t(sum + 1);
    }
    cw.sendWord(sent);
    // On the confirm word, the sent checksum becomes the key and the next record follows; after
    // record 5 the download is done. The refusal word resends the same record. Any other word
    // aborts the download.
    cw.expectWords(1, [this, i, sent](R& r, const W& v) {
        if (v[0] == kConfirm) {
            checksums.push_back(sent);
            r.key = int16_t(sent);
            if (i + 1 < 6) sendRecord(i + 1);
            else downloadDone = true;
        } else if (v[0] == kRefusal) {
            ++resendRequests;
            sendRecord(i);
        } else {
            downloadAborted = true;
        }
    });
}

} // namespace sim
