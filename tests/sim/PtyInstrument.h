// Serves a SimInstrument on a pseudo-terminal from its own thread. The
// program under test opens slavePath() as its serial or USB device. The
// slave side is kept open here in raw mode so that the line stays up while
// the program closes and re-opens it.
#pragma once

#include "sim/SimInstrument.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace sim {

class PtyInstrument {
public:
    PtyInstrument();
    ~PtyInstrument();
    PtyInstrument(const PtyInstrument&) = delete;
    PtyInstrument& operator=(const PtyInstrument&) = delete;

    bool ok() const { return master_ >= 0; }
    QString slavePath() const { return slavePath_; }

    // Runs f on the instrument while its thread is held off.
    template <class F>
    auto with(F f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(model_);
    }
    // Sends what the instrument queued on its own (sendBlock, startCommand).
    void flush();
    // Waits in real time until pred holds; false after realMs.
    bool waitUntil(const std::function<bool(SimInstrument&)>& pred, int realMs = 2000);

    // The instrument goes away as an unplugged converter does: both ends of
    // the pseudo-terminal are closed and its device node vanishes. hangUp
    // does it now; hangUpWhen has the instrument's thread do it as soon as
    // pred holds (looked at after every byte and every idle turn).
    void hangUp();
    void hangUpWhen(std::function<bool(SimInstrument&)> pred);
    bool hungUp() const { return hungUp_; }
    // When the hang-up happened (steady clock).
    std::chrono::steady_clock::time_point hungUpAt() const { return hungUpAt_; }

private:
    void run();
    void writeAll(const Bytes& out);
    // Closes both ends; writeMutex_ must be held.
    void closeEnds();

    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
    SimInstrument model_;
    std::mutex mutex_;
    std::mutex writeMutex_;   // taken before mutex_: keeps the bytes in order
    std::atomic<bool> stop_{false};
    std::atomic<bool> hungUp_{false};
    std::chrono::steady_clock::time_point hungUpAt_{};
    std::function<bool(SimInstrument&)> hangUpWhen_;   // under mutex_
    std::thread thread_;
};

} // namespace sim
