#include "sim/PtyInstrument.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

PtyInstrument::PtyInstrument() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) return;
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        ::close(master_);
        master_ = -1;
        return;
    }
    // Writes never block: a program that stops reading must not hold the
    // thread in write() past the destructor's stop request.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    slavePath_ = QString::fromLocal8Bit(ptsname(master_));
    slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ >= 0) {
        termios t{};
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
    }
    thread_ = std::thread([this] { run(); });
}

PtyInstrument::~PtyInstrument() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> order(writeMutex_);
    closeEnds();
}

void PtyInstrument::closeEnds() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = master_ = -1;
}

void PtyInstrument::hangUp() {
    std::lock_guard<std::mutex> order(writeMutex_);
    if (hungUp_) return;
    closeEnds();
    hungUpAt_ = std::chrono::steady_clock::now();
    hungUp_ = true;
}

void PtyInstrument::hangUpWhen(std::function<bool(SimInstrument&)> pred) {
    std::lock_guard<std::mutex> lock(mutex_);
    hangUpWhen_ = std::move(pred);
}

void PtyInstrument::writeAll(const Bytes& out) {
    size_t done = 0;
    while (done < out.size() && !stop_ && !hungUp_) {
        const ssize_t n = ::write(master_, out.data() + done, out.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The line is full: wait briefly for room, looking at stop_ between.
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 5);
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

void PtyInstrument::flush() {
    std::lock_guard<std::mutex> order(writeMutex_);
    Bytes out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        model_.takeOutput(out);
    }
    writeAll(out);
}

bool PtyInstrument::waitUntil(const std::function<bool(SimInstrument&)>& pred, int realMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pred(model_)) return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PtyInstrument::run() {
    uint8_t buf[4096];
    auto lastIdle = std::chrono::steady_clock::now();
    while (!stop_) {
        if (hungUp_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        pollfd p{master_, POLLIN, 0};
        const int r = ::poll(&p, 1, 5);
        // Output is taken and written under one lock, so a flush() from the
        // test thread cannot overtake bytes this thread already took.
        std::lock_guard<std::mutex> order(writeMutex_);
        if (hungUp_) continue;
        Bytes out;
        if (r > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                for (ssize_t i = 0; i < n; ++i) model_.receive(buf[i], out);
            }
        } else if (std::chrono::steady_clock::now() - lastIdle > std::chrono::milliseconds(50)) {
            lastIdle = std::chrono::steady_clock::now();
            std::lock_guard<std::mutex> lock(mutex_);
            model_.idle(out);
        } else {
            std::lock_guard<std::mutex> lock(mutex_);
            model_.takeOutput(out);
        }
        if (!out.empty()) writeAll(out);
        bool goAway = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            goAway = hangUpWhen_ && hangUpWhen_(model_);
        }
        if (goAway) {
            closeEnds();
            hungUpAt_ = std::chrono::steady_clock::now();
            hungUp_ = true;
        }
    }
}

} // namespace sim
