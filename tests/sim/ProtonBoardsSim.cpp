/*
 * Adds the bus dialogues that span several exchanges to a ProtonBusResponder: the synchronisation
 * answers, record downloads, calibration, gain, noise records and charge polls. install installs
 * the bus first and then wraps the after-byte hook that the bus has just set, so the bus handles
 * escapes and blocks before afterWrite runs. Handlers registered here replace any standard handler
 * with the same key, because the bus keeps one handler per key. Record downloads are assembled as
 * Download objects, and send passes them either to the instrument's acknowledged path or as
 * consecutive replies. Noise records are split into two downloads, and afterWrite arms the second
 * one only once the first has finished.
 */
#include "sim/ProtonBoardsSim.h"

#include <cstring>

namespace sim {

namespace {

// Little-endian, low byte first.
Bytes wordBytes(uint16_t w) { return Bytes{uint8_t(w & 0xFF), uint8_t(w >> 8)}; }

Bytes int32Bytes(int32_t v) {
    Bytes b;
    // The cast makes negative values two's complement: -1 becomes FF FF FF FF.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return b;
}

Bytes sampleBytes(const std::vector<uint16_t>& s) {
    Bytes b;
    for (uint16_t v : s) {
        b.push_back(uint8_t(v & 0xFF));
        b.push_back(uint8_t(v >> 8));
    }
    return b;
}

Bytes floatBytes(const std::vector<float>& f) {
    Bytes b;
    for (float v : f) {
        uint32_t u;
        // The bits are copied through memcpy rather than cast, then written low byte first.
        std::memcpy(&u, &v, 4);
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(u >> (8 * i)));
    }
    return b;
}

int32_t int32At(const Bytes& b, size_t at) {
    // Too short a buffer reads as 0, so generator info without word 1 selects the unacknowledged
    // path.
    if (at + 4 > b.size()) return 0;
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(b[at + size_t(i)]) << (8 * i);
    return int32_t(u);
}

// Receivers from firmware 1.3 on, and a generator whose information word 1
// is 2 or more, wait for the acknowledgement of each block of a download.
constexpr uint32_t kAckedVersion = 0x01000003;
constexpr int32_t kAckedGeneratorWord = 2;

} // namespace

void ProtonBoardsSim::send(const Download& d, bool acked) {
    std::vector<bool> bad;
    // The comparison uses the block's number rather than its position, because an empty record's
    // skipped samples still use up a number.
    for (size_t i = 0; i < d.blocks.size(); ++i) bad.push_back(d.index[i] == d.badBlock);
    if (acked) {
        instrument_->sendAckedBlocks(d.blocks, bad);
        return;
    }
    // Older boards send the whole download at once.
    for (size_t i = 0; i < d.blocks.size(); ++i) {
        // The flag is set right before the reply so that it applies to that block.
        if (bad[i]) instrument_->badChecksums = 1;
        bus.reply(d.blocks[i]);
    }
}

void ProtonBoardsSim::install(SimInstrument& instrument) {
    instrument_ = &instrument;
    bus.install(instrument);
    bus.useStandardBoards();
    addHandlers();
    // Escapes logged before install are not replayed.
    escapesSeen_ = instrument.escapes.size();
    auto inner = instrument.afterByte;
    instrument.afterByte = [this, inner](uint8_t b) {
        if (inner) inner(b);
        afterWrite(b);
    };
}

void ProtonBoardsSim::afterWrite(uint8_t) {
    // The synchronisation board answers its selection with the ready word.
    if (bus.selected == 85 && bus.selections.size() != readyAnsweredAt_) {
        readyAnsweredAt_ = bus.selections.size();
        if (answerSync) bus.reply(wordBytes(syncReady));
    }
    while (escapesSeen_ < instrument_->escapes.size()) {
        const uint8_t e = instrument_->escapes[escapesSeen_++];
        // A bus reset ends the noise record's second download before it began.
        if (e == 35) downloads_.clear();
        // After the resynchronisation every board reports the sequence done.
        if (e == 64 && syncPending_) {
            syncPending_ = false;
            for (const Bytes& b : syncDone) bus.reply(b);
        }
    }
    // The noise record comes as two bulk downloads, one after the other.
    if (instrument_->downloadFinished && !downloads_.empty()) {
        // The queued download is armed only after the instrument reports the previous one
        // finished.
        instrument_->armDownload(downloads_.front(), 528, noiseTotal);
        downloads_.pop_front();
    }
}

void ProtonBoardsSim::addHandlers() {
    bus.on(85, 170, 0, [this](ProtonBusResponder&, const Bytes&) {
        if (onSequence) onSequence();
        // The done blocks are owed only when the synchronisation is being answered.
        syncPending_ = answerSync;
    });

    for (int a = 0; a < 4; ++a) {
        bus.on(a, 23, 0, [this, a](ProtonBusResponder& r, const Bytes&) {
            auto& records = rxRecords[a];
            auto bad = rxBadBlock.find(a);
            Download d;
            for (int s = 0; s < 4; ++s) {
                const auto& samples = records[size_t(s)];
                auto o = rxCountOverride.find({a, s});
                // An override changes only the announced count. A positive override still sends
                // the real samples, and zero or less sends none but still uses up a block number.
                const int32_t count = o != rxCountOverride.end() ? o->second : int32_t(samples.size());
                d.add(int32Bytes(count));
                if (count > 0) d.add(sampleBytes(samples));
                else d.skip();
            }
            d.badBlock = bad != rxBadBlock.end() ? bad->second : -1;
            // With the default board version, which equals kAckedVersion, the download is
            // acknowledged block by block.
            send(d, r.rx[a].version >= kAckedVersion);
        });
        auto calibrate = [this, a](ProtonBusResponder& r, const Bytes&) {
            auto& gains = gainAfterCalibration[a];
            // Each calibration consumes one queued gain. An empty queue leaves the calibration
            // block as it was.
            if (!gains.empty()) {
                r.rx[a].calibration[0] = gains.front();
                gains.pop_front();
            }
            // This is a raw byte with no sum.
            if (calibrationEnds) r.replyRaw(Bytes{0x01});
        };
        bus.on(a, 11, 0, calibrate);
        bus.on(a, 13, 0, calibrate);
        // A receiver missing from autoGainPeak answers 0, because the map inserts it.
        bus.on(a, 20, 4, [this, a](ProtonBusResponder& r, const Bytes&) { r.replyInt32(autoGainPeak[a]); });
        bus.on(a, 14, 4, [this, a](ProtonBusResponder& r, const Bytes&) {
            const auto& n = noise[a];
            r.replyInt32(int32_t(n.first.size()));
            // Drops a second download still pending from an earlier noise record.
            downloads_.clear();
            // No record, no download: an armed download would take the
            // program's next 0 byte as its start.
            if (n.first.empty()) return;
            instrument_->armDownload(floatBytes(n.first), 528, noiseTotal);
            downloads_.push_back(floatBytes(n.second));
        });
    }

    bus.on(128, 142, 0, [this](ProtonBusResponder& r, const Bytes&) {
        Download d;
        for (int ch = 0; ch < 2; ++ch) {
            d.add(int32Bytes(int32_t(txRecords[size_t(ch)].size())));
            if (!txRecords[size_t(ch)].empty()) d.add(sampleBytes(txRecords[size_t(ch)]));
            else d.skip();
        }
        d.badBlock = txBadBlock;
        // The generator's acknowledgement mode is read from information word 1, at bytes 4..7.
        send(d, int32At(r.generator.info, 4) >= kAckedGeneratorWord);
    });

    bus.on(129, 170, 0, [this](ProtonBusResponder& r, const Bytes&) {
        ++pollsHeard;
        Poll p = pollDefault;
        if (!chargePolls.empty()) {
            p = chargePolls.front();
            chargePolls.pop_front();
        }
        // Flags the poll answer that follows as bad.
        if (p.bad) instrument_->badChecksums = 1;
        r.replyFloat(p.value);
    });
}

} // namespace sim
