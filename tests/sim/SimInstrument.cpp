/*
 * Reacts to the program one byte at a time: receive() passes each byte through take(), which
 * undoes the escape framing and applies the silence and 0xFF faults, then to handle(), a state
 * machine on mode_ whose replies go straight to out. Output the instrument starts itself
 * (sendBlock, startCommand, sendRaw) waits in pending_ until takeOutput() or idle() hands it out.
 * Blocks carry a little-endian 16-bit byte sum, and the bulk download is driven by sequence
 * numbers from the program. Fault counters are used up one per block or byte they spoil.
 */
#include "sim/SimInstrument.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint8_t kSync = 0x40;
constexpr uint8_t kEscape = 0xFF;
constexpr uint8_t kGood = 0x55;
constexpr uint8_t kBad = 0xBB;

// Sequence numbers run 1 to 127 and wrap to 1; 0 means no block sent yet, so the first block asked
// for is 1 (126 gives 127, 127 gives 1).
int nextSequence(int s) { return s == 0 || s == 127 ? 1 : s + 1; }

// Low byte first: 0x1234 goes out as 0x34, 0x12.
void putWord(Bytes& out, uint16_t w) {
    out.push_back(uint8_t(w & 0xFF));
    out.push_back(uint8_t(w >> 8));
}

} // namespace

// Wraps modulo 65536: 300 bytes of 0xFF sum to 76500, sent as 10964.
uint16_t byteSum(const uint8_t* p, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return uint16_t(s);
}

void SimInstrument::armIdentify(const std::string& l1, const std::string& l2) {
    identLine1 = l1;
    identLine2 = l2;
    identPending = true;
}

// Only arms: the download starts when the program sends 0 while Idle or Synced. A block size of 0
// becomes 1, and anything above 528 becomes 528.
void SimInstrument::armDownload(const Bytes& data, int blockSize, int64_t total) {
    downloadArmed_ = true;
    downloadData_ = data;
    downloadBlock_ = std::clamp(blockSize, 1, 528);
    downloadTotal_ = total < 0 ? int64_t(data.size()) : total;
    downloadOffset_ = 0;
    lastLength_ = 0;
    currentSeq_ = 0;
    downloadFinished = false;
    downloadBlocksSent = 0;
    downloadResends = 0;
    sequencesSeen.clear();
    seqBytes_.clear();
}

void SimInstrument::sendBlock(const Bytes& data, bool awaitAck) {
    // Dropping any series leaves AwaitAck with only this block to repeat.
    ackQueue_.clear();
    lastBlock_ = data;
    nakCount_ = 0;
    appendBlock(data, pending_);
    if (awaitAck) mode_ = Mode::AwaitAck;
}

void SimInstrument::sendAckedBlocks(const std::vector<Bytes>& blocks, const std::vector<bool>& badSum) {
    ackQueue_.clear();
    for (size_t i = 0; i < blocks.size(); ++i) ackQueue_.push_back({blocks[i], i < badSum.size() && badSum[i]});
    sendNextAcked(pending_);
}

void SimInstrument::sendNextAcked(Bytes& out) {
    // An empty queue ends the exchange, so the 0x55 for a series' last block returns the
    // instrument to Idle.
    if (ackQueue_.empty()) {
        mode_ = Mode::Idle;
        return;
    }
    QueuedBlock next = std::move(ackQueue_.front());
    ackQueue_.pop_front();
    lastBlock_ = next.data;
    nakCount_ = 0;
    if (next.badSum) ++badChecksums;
    appendBlock(next.data, out);
    mode_ = Mode::AwaitAck;
}

void SimInstrument::expectBlock(int len) {
    expectLen_ = len;
    expectBuf_.clear();
    mode_ = Mode::ExpectBlock;
}

void SimInstrument::startCommand(uint8_t cmd) {
    getcmd_ = cmd;
    pending_.push_back(kSync);
    quietTurns_ = 0;
    mode_ = Mode::GetcmdEcho;
}

void SimInstrument::idle(Bytes& out) {
    // An instrument command not yet noticed is offered again.
    if (pending_.empty() && mode_ == Mode::GetcmdEcho && ++quietTurns_ >= reofferEvery) {
        quietTurns_ = 0;
        pending_.push_back(kSync);
    }
    takeOutput(out);
}

void SimInstrument::takeOutput(Bytes& out) {
    out.insert(out.end(), pending_.begin(), pending_.end());
    pending_.clear();
}

void SimInstrument::appendBlock(const Bytes& data, Bytes& out) {
    out.insert(out.end(), data.begin(), data.end());
    uint16_t sum = byteSum(data);
    // Each badChecksums credit spoils exactly one block, by adding one to its sum; download blocks
    // draw on the same count.
    if (badChecksums > 0) {
        --badChecksums;
        sum = uint16_t(sum + 1);
    }
    putWord(out, sum);
}

void SimInstrument::sendPair(Bytes& out) {
    out.push_back(getcmd_);
    // The fault repeats the command byte where its complement belongs.
    if (badGetcmdPairs > 0) {
        --badGetcmdPairs;
        out.push_back(getcmd_);
    } else {
        out.push_back(uint8_t(getcmd_ ^ 0xFF));
    }
}

void SimInstrument::receive(uint8_t b, Bytes& out) {
    take(b, out);
    // afterByte runs before takeOutput, so anything it queues leaves together with this byte's
    // replies.
    if (afterByte) afterByte(b);
    takeOutput(out);
}

void SimInstrument::take(uint8_t b, Bytes& out) {
    received.push_back(b);
    // A lone 0xFF followed by another byte records that byte as an escape and handles neither;
    // 0xFF 0xFF yields one data byte 0xFF. The raw bytes are in received either way.
    if (escapeMode) {
        if (pendingEscape_) {
            pendingEscape_ = false;
            if (b != kEscape) {
                escapes.push_back(b);
                return;
            }
        } else if (b == kEscape) {
            pendingEscape_ = true;
            return;
        }
        dataBytes.push_back(b);
    }
    // For silence and ffReplies a positive value is used up one per byte and a negative one never
    // runs out; silence is checked first.
    if (silence != 0) {
        if (silence > 0) --silence;
        return;
    }
    if (ffReplies != 0) {
        if (ffReplies > 0) --ffReplies;
        out.push_back(0xFF);
        return;
    }
    handle(b, out);
}

void SimInstrument::sendDownloadBlock(Bytes& out, bool resend) {
    putWord(out, uint16_t(currentSeq_));
    const int64_t remainingTotal = std::max<int64_t>(0, downloadTotal_ - int64_t(downloadOffset_));
    // The length is a full block or what is left of the data; the word holds it above the low six
    // bits, so 528 becomes 0x8400.
    int length = int(std::min<size_t>(size_t(downloadBlock_), downloadData_.size() - downloadOffset_));
    uint16_t word = uint16_t(length << 6);
    if (oversizeLengths > 0) {
        // A length word above the largest block: the program takes the rest
        // of the total, at most one full block.
        --oversizeLengths;
        // 0xFFC0 carries the length 1023; the bytes sent are the rest of the announced total, at
        // most 528, and never more than the data left.
        word = 0xFFC0;
        length = int(std::min<int64_t>(remainingTotal < 528 ? remainingTotal : 528,
                                       int64_t(downloadData_.size() - downloadOffset_)));
    }
    lastLength_ = length;
    putWord(out, word);
    const uint8_t* p = downloadData_.data() + downloadOffset_;
    // The sum covers both length bytes and then the data: length 528 adds 0x10 + 0x02. It is taken
    // over the full length, so a block cut short by shortBlocks no longer matches its sum.
    uint16_t sum = uint16_t((length & 0xFF) + ((length >> 8) & 0xFF) + byteSum(p, size_t(length)));
    int sent = length;
    if (shortBlocks > 0) {
        --shortBlocks;
        sent = std::max(0, length - 1);
    }
    out.insert(out.end(), p, p + sent);
    if (badChecksums > 0) {
        --badChecksums;
        sum = uint16_t(sum + 1);
    }
    putWord(out, sum);
    if (resend) ++downloadResends;
    else ++downloadBlocksSent;
}

// The start answer is 0 and then the announced total as four little-endian bytes.
void SimInstrument::sendDownloadStart(Bytes& out) {
    out.push_back(0);
    const uint32_t t = uint32_t(int32_t(downloadTotal_));
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t >> (8 * i)));
    mode_ = Mode::DownloadSeq;
    currentSeq_ = 0;
    downloadOffset_ = 0;
    lastLength_ = 0;
    seqBytes_.clear();
}

void SimInstrument::endTransfers() {
    // Synced, GotCmd and the Getcmd modes are left as they are.
    if (mode_ == Mode::DownloadSeq || mode_ == Mode::AwaitAck || mode_ == Mode::ExpectBlock) mode_ = Mode::Idle;
    downloadArmed_ = false;
    ackQueue_.clear();
    seqBytes_.clear();
}

void SimInstrument::handle(uint8_t b, Bytes& out) {
    switch (mode_) {
    case Mode::DownloadSeq: {
        // The start byte again before any block was asked for: its answer
        // was lost on the way, and it is given again.
        if (seqBytes_.empty() && currentSeq_ == 0 && b == 0) {
            sendDownloadStart(out);
            return;
        }
        seqBytes_.push_back(b);
        if (seqBytes_.size() < 2) return;
        const int s = seqBytes_[0] | (seqBytes_[1] << 8);
        seqBytes_.clear();
        sequencesSeen.push_back(s);
        // A repeated number resends the same block without moving on; any other number is recorded
        // but gets no answer.
        if (currentSeq_ != 0 && s == currentSeq_) {
            sendDownloadBlock(out, true);
        } else if (s == nextSequence(currentSeq_)) {
            // The offset moves past the last block only when a block was actually sent before.
            if (currentSeq_ != 0) downloadOffset_ += size_t(lastLength_);
            currentSeq_ = s;
            if (downloadOffset_ < downloadData_.size()) {
                sendDownloadBlock(out, false);
            } else {
                // With no data left, the number alone is echoed and the download ends.
                putWord(out, uint16_t(s));
                downloadFinished = true;
                downloadArmed_ = false;
                mode_ = Mode::Idle;
            }
        }
        return;
    }
    case Mode::ExpectBlock:
        expectBuf_.push_back(b);
        // len data bytes plus two sum bytes: expectBlock(4) completes on the sixth byte.
        if (int(expectBuf_.size()) == expectLen_ + 2) {
            Bytes data(expectBuf_.begin(), expectBuf_.begin() + expectLen_);
            const uint16_t sum = uint16_t(expectBuf_[size_t(expectLen_)] | (expectBuf_[size_t(expectLen_) + 1] << 8));
            blocksReceived.push_back(data);
            blocksReceivedGood.push_back(sum == byteSum(data));
            mode_ = Mode::Idle;
        }
        return;
    case Mode::AwaitAck:
        if (b == kGood) {
            ++acks;
            sendNextAcked(out);
            return;
        }
        if (b == kBad) {
            // naks counts every 0xBB, while nakCount_ only pairs them.
            ++naks;
            // The block goes again only after the second 0xBB.
            if (++nakCount_ == 2) {
                nakCount_ = 0;
                ++blockResends;
                appendBlock(lastBlock_, out);
                // A block asked for again is read without an answer: a
                // series goes on with its next block at once.
                if (!ackQueue_.empty()) sendNextAcked(out);
            }
            return;
        }
        // Any other byte drops the series and falls through to the handling below, so it may still
        // be a sync or a command.
        ackQueue_.clear();
        mode_ = Mode::Idle;
        break;
    case Mode::GetcmdEcho:
        if (b == kSync) {
            sendPair(out);
            mode_ = Mode::GetcmdAnswer;
        }
        return;
    case Mode::GetcmdAnswer:
        // The program confirms by echoing the command; 0xFF asks for the pair again, and other
        // bytes are ignored.
        if (b == getcmd_) {
            commandsConfirmed.push_back(b);
            mode_ = Mode::Idle;
        } else if (b == kEscape) {
            sendPair(out);
        }
        return;
    case Mode::GotCmd:
        if (b == uint8_t(cmd_ ^ 0xFF)) {
            // With the ffAnswers fault the command is refused with 0xFF and the line stays Synced.
            if (ffAnswers > 0) {
                --ffAnswers;
                out.push_back(0xFF);
                mode_ = Mode::Synced;
                return;
            }
            out.push_back(cmd_);
            commands.push_back(cmd_);
            mode_ = Mode::Idle;
            if (onCommand) onCommand(cmd_, *this);
            return;
        }
        // A wrong complement is refused; a sync byte in its place falls through and is echoed
        // below.
        out.push_back(0xFF);
        mode_ = Mode::Synced;
        if (b != kSync) return;
        break;
    default:
        break;
    }

    // Idle or synchronised.
    if (b == kSync && echoSync) {
        ++syncs;
        out.push_back(kSync);
        if (identPending) {
            identPending = false;
            for (const std::string* l : {&identLine1, &identLine2}) {
                out.insert(out.end(), l->begin(), l->end());
                out.push_back('\r');
                out.push_back('\n');
            }
        }
        mode_ = Mode::Synced;
        return;
    }
    // A 0 while a download is armed asks for its start instead of being taken as a command.
    if ((mode_ == Mode::Idle || mode_ == Mode::Synced) && downloadArmed_ && b == 0) {
        sendDownloadStart(out);
        return;
    }
    if (mode_ == Mode::Synced) {
        // In Synced any other byte is a command waiting for its complement.
        cmd_ = b;
        mode_ = Mode::GotCmd;
        return;
    }
    // onData only sees bytes that arrive while Idle and start no exchange.
    if (onData) onData(b, *this, out);
}

} // namespace sim
