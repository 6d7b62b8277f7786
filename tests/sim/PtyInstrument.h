// Serves a SimInstrument on a pseudo-terminal from its own thread. The
// program under test opens slavePath() as its serial or USB device. By
// default the slave side is kept open here in raw mode so that the line
// stays up while the program closes and re-opens it; without it (the
// instrument-sim program) the program's close is seen as a hang-up, after
// which the instrument expects the power-on handshake again.
//
// Field faults, counted in bytes received from the program: silentAfter (the
// instrument stops answering), vanishAfter (the pseudo-terminal is closed, as
// an unplugged converter), corruptEvery (one byte in n sent is spoilt) and
// baud (the output is paced at that line rate, ten bits a byte).
#pragma once

#include "sim/SimInstrument.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace sim {

struct PtyOptions {
    bool holdSlave = true;
    int64_t silentAfter = -1;
    int64_t vanishAfter = -1;
    int64_t corruptEvery = 0;
    int baud = 0;
};

class PtyInstrument {
public:
    explicit PtyInstrument(const PtyOptions& options = PtyOptions());
    ~PtyInstrument();
    PtyInstrument(const PtyInstrument&) = delete;
    PtyInstrument& operator=(const PtyInstrument&) = delete;

    bool ok() const { return master_ >= 0; }
    // The line's path for the program: a link to the pseudo-terminal's
    // device, private to this instrument (see the constructor).
    QString slavePath() const { return slavePath_; }
    // The pseudo-terminal's own device node.
    QString devicePath() const { return devicePath_; }

    // Runs f on the instrument while its thread is held off.
    template <class F>
    auto with(F f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(model_);
    }
    // Sends what the instrument queued on its own (sendBlock, startCommand).
    void flush();
    // Waits in real time until the instrument has taken in every byte the
    // program wrote and sent what it answered; false after realMs. Rigs on
    // the simulated clock call it at every tick (FakeServices::onTick).
    // The bounds of these waits are only for an instrument's thread that
    // never gets there: a minute, which no busy machine running the
    // sanitizer-built tests comes near, so that no verdict depends on speed.
    static constexpr int kHangMs = 60000;
    bool settle(int realMs = kHangMs);
    // Waits in real time until pred holds; false after realMs.
    bool waitUntil(const std::function<bool(SimInstrument&)>& pred, int realMs = kHangMs);

    // Called on the instrument's thread, under the instrument's lock, when
    // the program closed its side of the line (only without holdSlave). Set
    // it inside with().
    std::function<void()> onHangup;

    int64_t bytesReceived() const { return received_; }
    int64_t bytesSent() const { return sentTotal_; }
    // The faults armed while the instrument runs: after n bytes received in
    // all (-1: never).
    void setSilentAfter(int64_t n) { silentAfter_ = n; }
    // Sends nothing more once it has sent n bytes in all (-1: never), even
    // in the middle of an answer.
    void setSilentAfterSent(int64_t n) { silentAfterSent_ = n; }
    // From now on one byte in n sent is spoilt (0: none).
    void setCorruptEvery(int64_t n) { corruptEvery_ = n; }
    void setVanishAfter(int64_t n) { vanishAfter_ = n; }
    bool vanished() const { return hungUp_; }

    // The instrument goes away as an unplugged converter does: both ends of
    // the pseudo-terminal are closed and its device node vanishes. hangUp
    // does it now, from any thread (also from inside the program's wait);
    // hangUpWhen has the instrument's thread do it as soon as pred holds
    // (looked at after every byte and every idle turn). The vanishAfter
    // fault is the same hang-up.
    void hangUp();
    void hangUpWhen(std::function<bool(SimInstrument&)> pred);
    bool hungUp() const { return hungUp_; }
    // When the hang-up happened (steady clock).
    std::chrono::steady_clock::time_point hungUpAt() const { return hungUpAt_; }

private:
    void run();
    bool silent() const { return silentAfter_ >= 0 && received_ > silentAfter_; }
    void writeAll(const Bytes& out);
    // Closes both ends and notes the hang-up; writeMutex_ must be held.
    void goAway();
    void removeLink();

    PtyOptions options_;
    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
    QString devicePath_;
    QString linkDir_;
    SimInstrument model_;
    std::mutex mutex_;
    std::mutex writeMutex_;   // taken before mutex_: keeps the bytes in order
    std::atomic<bool> stop_{false};
    std::atomic<bool> busy_{false};   // between taking bytes in and sending the answer
    std::atomic<bool> lineFull_{false};   // a write waits for the program to read
    std::atomic<int64_t> received_{0};
    std::atomic<int64_t> sentTotal_{0};
    std::atomic<int64_t> silentAfter_{-1};
    std::atomic<int64_t> silentAfterSent_{-1};
    std::atomic<int64_t> corruptEvery_{0};
    std::atomic<int64_t> vanishAfter_{-1};
    std::atomic<bool> hungUp_{false};
    std::atomic<bool> leaving_{false};   // hangUp() waits for the line: writes end
    std::chrono::steady_clock::time_point hungUpAt_{};
    std::function<bool(SimInstrument&)> hangUpWhen_;   // under mutex_
    int64_t sent_ = 0;
    std::thread thread_;
};

} // namespace sim
