// A scripted instrument that reacts to the bytes the program sends. It knows
// the link-level protocols: the 0x40 synchronisation and command echo, the
// identification lines, checksummed blocks both ways, the bulk download keyed
// on the sequence number, the escape framing of the USB link and the
// instrument-initiated command. Faults can be injected. It has no clock and no
// thread: the in-memory link calls it directly, PtyInstrument from its thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

// The 16-bit byte sum of the instrument's blocks.
uint16_t byteSum(const uint8_t* p, size_t n);
inline uint16_t byteSum(const Bytes& b) { return byteSum(b.data(), b.size()); }

class SimInstrument {
public:
    // One byte from the program; the replies go to out.
    void receive(uint8_t b, Bytes& out);
    // Output the instrument produced on its own (queued blocks, Getcmd).
    void takeOutput(Bytes& out);
    // Called while the line is quiet: an instrument command that was not
    // answered is offered again, then the output is taken.
    void idle(Bytes& out);
    // The command is offered again at every reofferEvery-th quiet turn.
    int reofferEvery = 1;

    // --- behaviour ---
    bool echoSync = true;            // answers 0x40 with 0x40
    // Lines sent once after the next 0x40 echo (each ends with CR LF).
    std::string identLine1, identLine2;
    bool identPending = false;
    void armIdentify(const std::string& l1, const std::string& l2);
    // Called with every command that was echoed; may arm further behaviour.
    std::function<void(uint8_t cmd, SimInstrument&)> onCommand;
    // Called with every data byte taken in while no exchange is running.
    std::function<void(uint8_t b, SimInstrument&, Bytes& out)> onData;
    // Called after every byte from the program has been taken in (escapes
    // and ignored bytes included), before the replies are handed out: the
    // board bus follows escapes and finished blocks here.
    std::function<void(uint8_t b)> afterByte;
    // Plain bytes queued for the program (no sum).
    void sendRaw(const Bytes& b) { pending_.insert(pending_.end(), b.begin(), b.end()); }

    // --- faults ---
    int silence = 0;        // received bytes to ignore; negative: silent for good
    int ffAnswers = 0;      // commands answered with 0xFF instead of the echo
    int ffReplies = 0;      // received bytes answered with 0xFF only; negative: for good
    int badChecksums = 0;   // next blocks sent with a wrong checksum
    int shortBlocks = 0;    // next download blocks sent one byte short
    int oversizeLengths = 0;// next download length words above the largest block
    int badGetcmdPairs = 0; // next instrument commands sent with a wrong complement

    // Ends every transfer under way or armed (a download, blocks waiting for
    // their acknowledgement, a block being received), as a bus reset does.
    void endTransfers();

    // --- bulk download ---
    // Arms a download of data in blocks of blockSize; total is the length
    // announced (-1: the data size).
    void armDownload(const Bytes& data, int blockSize = 528, int64_t total = -1);
    int downloadBlocksSent = 0;
    int downloadResends = 0;
    bool downloadFinished = false;
    std::vector<int> sequencesSeen;

    // --- checksummed blocks ---
    // Sends data and its sum now; with awaitAck it waits for 0x55, or resends
    // after a second 0xBB.
    void sendBlock(const Bytes& data, bool awaitAck);
    // A series of blocks sent as a board that waits for each block's
    // acknowledgement does: the first now, each next one after the 0x55 of
    // the one before, the same one again after a second 0xBB and then the
    // next one without waiting (a block read again gets no answer). A block marked
    // badSum goes out with a wrong sum the first time. Any other byte from
    // the program while a block waits for its answer drops the rest.
    void sendAckedBlocks(const std::vector<Bytes>& blocks, const std::vector<bool>& badSum = {});
    // Takes the next len bytes plus a sum as a block from the program.
    void expectBlock(int len);
    std::vector<Bytes> blocksReceived;
    std::vector<bool> blocksReceivedGood;
    int acks = 0, naks = 0, blockResends = 0;

    // --- escape framing (USB escape mode) ---
    bool escapeMode = false;
    Bytes escapes;          // bytes that followed a single 0xFF
    Bytes dataBytes;        // payload bytes after the escape framing was undone

    // --- instrument-initiated command ---
    // Sends 0x40 and, once echoed, the command and its complement.
    void startCommand(uint8_t cmd);
    std::vector<int> commandsConfirmed;  // commands the program echoed back

    // --- records ---
    Bytes received;                 // every byte the program sent
    std::vector<uint8_t> commands;  // commands echoed back
    int syncs = 0;                  // 0x40 bytes answered

private:
    enum class Mode { Idle, Synced, GotCmd, DownloadSeq, ExpectBlock, AwaitAck, GetcmdEcho, GetcmdAnswer };
    void handle(uint8_t b, Bytes& out);
    void take(uint8_t b, Bytes& out);
    void sendDownloadBlock(Bytes& out, bool resend);
    void appendBlock(const Bytes& data, Bytes& out);
    void sendNextAcked(Bytes& out);
    void sendDownloadStart(Bytes& out);
    void sendPair(Bytes& out);

    Mode mode_ = Mode::Idle;
    uint8_t cmd_ = 0;
    bool pendingEscape_ = false;
    Bytes pending_;
    // download
    bool downloadArmed_ = false;
    Bytes downloadData_;
    int downloadBlock_ = 528;
    int64_t downloadTotal_ = 0;
    size_t downloadOffset_ = 0;   // start of the block last sent
    int lastLength_ = 0;
    int currentSeq_ = 0;          // sequence number of the block last sent (0: none yet)
    Bytes seqBytes_;
    // checksummed blocks
    Bytes lastBlock_;
    int nakCount_ = 0;
    struct QueuedBlock {
        Bytes data;
        bool badSum = false;
    };
    std::deque<QueuedBlock> ackQueue_;   // blocks still to send, each after the last one's 0x55
    int expectLen_ = 0;
    Bytes expectBuf_;
    // Getcmd
    uint8_t getcmd_ = 0;
    int quietTurns_ = 0;   // quiet turns since the command was last offered
};

} // namespace sim
