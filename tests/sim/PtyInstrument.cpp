#include "sim/PtyInstrument.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

PtyInstrument::PtyInstrument(const PtyOptions& options)
    : options_(options),
      silentAfter_(options.silentAfter),
      corruptEvery_(options.corruptEvery),
      vanishAfter_(options.vanishAfter) {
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
    devicePath_ = QString::fromLocal8Bit(ptsname(master_));
    // The program opens the line through a link of its own name. The system
    // hands out the lowest free pseudo-terminal number again at once, while
    // a serial port's lock file is named after the path it was opened by: a
    // program still holding a vanished line (or another test process doing
    // so) would otherwise keep the next instrument's line locked.
    char dir[] = "/tmp/instrument-pty-XXXXXX";
    if (::mkdtemp(dir)) {
        linkDir_ = QString::fromLocal8Bit(dir);
        const QString link = linkDir_ + QStringLiteral("/line");
        if (::symlink(ptsname(master_), link.toLocal8Bit().constData()) == 0) slavePath_ = link;
    }
    if (slavePath_.isEmpty()) slavePath_ = devicePath_;
    // The slave is opened once to put the line into raw mode; it stays open
    // only when asked.
    slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ >= 0) {
        termios t{};
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
        if (!options_.holdSlave) {
            ::close(slave_);
            slave_ = -1;
        }
    }
    // Quiet turns come every 50 ms of real time. A program that already
    // took the offer may be slow to echo it on a loaded machine; a second
    // offer sent meanwhile would be read as the first byte of the command
    // pair. Half a second apart, an offer the program flushed away is still
    // repeated soon enough.
    model_.reofferEvery = 10;
    thread_ = std::thread([this] { run(); });
}

PtyInstrument::~PtyInstrument() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> order(writeMutex_);
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = master_ = -1;
    removeLink();
    if (!linkDir_.isEmpty()) ::rmdir(linkDir_.toLocal8Bit().constData());
}

void PtyInstrument::removeLink() {
    if (slavePath_ != devicePath_) ::unlink(slavePath_.toLocal8Bit().constData());
}

void PtyInstrument::goAway() {
    if (hungUp_) return;
    // Noted before the line closes: the program may see the loss and its
    // test ask hungUp() before this thread runs again.
    hungUpAt_ = std::chrono::steady_clock::now();
    hungUp_ = true;
    // The line's path goes first, as an unplugged converter's node does: a
    // program that finds the line failing finds its path gone too, and never
    // reaches through it a pseudo-terminal whose number was handed out again.
    removeLink();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = master_ = -1;
}

void PtyInstrument::hangUp() {
    // A write that waits for the program to read (which may be the caller)
    // gives up the line first.
    leaving_ = true;
    std::lock_guard<std::mutex> order(writeMutex_);
    goAway();
}

void PtyInstrument::hangUpWhen(std::function<bool(SimInstrument&)> pred) {
    std::lock_guard<std::mutex> lock(mutex_);
    hangUpWhen_ = std::move(pred);
}

void PtyInstrument::writeAll(const Bytes& data) {
    if (master_ < 0 || hungUp_ || data.empty()) return;
    Bytes out = data;
    // Silent once it has sent its share: an answer under way breaks off.
    const int64_t silentAfterSent = silentAfterSent_;
    if (silentAfterSent >= 0) {
        const int64_t room = std::max<int64_t>(0, silentAfterSent - sentTotal_);
        if (int64_t(out.size()) > room) out.resize(size_t(room));
        if (out.empty()) return;
    }
    const int64_t corruptEvery = corruptEvery_;
    if (corruptEvery > 0) {
        for (uint8_t& b : out) {
            if (++sent_ % corruptEvery == 0) b ^= 0x5A;
        }
    }
    // Paced output: each chunk goes when the line would have carried the
    // bytes before it (ten bits a byte), in chunks of about a millisecond.
    const size_t chunk = options_.baud > 0 ? size_t(std::max(1, options_.baud / 10000)) : out.size();
    auto next = std::chrono::steady_clock::now();
    size_t done = 0;
    while (done < out.size() && !stop_ && !leaving_) {
        const size_t want = std::min(chunk, out.size() - done);
        if (options_.baud > 0) {
            std::this_thread::sleep_until(next);
            next += std::chrono::nanoseconds(int64_t(1e9 * 10.0 * double(want) / options_.baud));
        }
        size_t part = 0;
        while (part < want && !stop_ && !leaving_) {
            const ssize_t n = ::write(master_, out.data() + done + part, want - part);
            if (n > 0) {
                part += size_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The line is full: wait briefly for room, looking at stop_
                // between. The program has input to read meanwhile, so
                // settle() need not hold its clock (it would hold the reader
                // this waits for).
                lineFull_ = true;
                pollfd p{master_, POLLOUT, 0};
                ::poll(&p, 1, 5);
                lineFull_ = false;
            } else if (n < 0 && errno != EINTR) {
                return;
            }
        }
        done += part;
        sentTotal_ += int64_t(part);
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

bool PtyInstrument::settle(int realMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    for (;;) {
        int waiting = 0;
        {
            // The instrument's thread holds the lock while it writes, which
            // may wait for the program to read: never wait for the lock.
            std::unique_lock<std::mutex> order(writeMutex_, std::try_to_lock);
            if (order.owns_lock()) {
                if (hungUp_ || master_ < 0) return true;
                // The kernel hands bytes written on one side of a
                // pseudo-terminal to the other in deferred work, which a
                // busy machine may run late; polling the side waits for that
                // work, so bytes the program wrote are counted, not missed.
                pollfd p{master_, POLLIN, 0};
                ::poll(&p, 1, 0);
                if (::ioctl(master_, FIONREAD, &waiting) != 0) return true;
            } else if (lineFull_) {
                return true;
            } else {
                waiting = 1;   // the thread is at work: look again
            }
        }
        // The queue first, then the thread: bytes already taken from the
        // queue are still answered when busy_ reads false.
        if (waiting == 0 && !busy_) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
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
    bool hungUp = false;
    while (!stop_) {
        if (hungUp_ || master_ < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        pollfd p{master_, POLLIN, 0};
        const int r = ::poll(&p, 1, 5);
        // With nobody on the slave side the master reports a hang-up at
        // once: note it and wait for the program to open the line again.
        if (r > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) {
            if (!hungUp) {
                hungUp = true;
                std::lock_guard<std::mutex> lock(mutex_);
                if (onHangup) onHangup();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // Output is taken and written under one lock, so a flush() from the
        // test thread cannot overtake bytes this thread already took.
        std::lock_guard<std::mutex> order(writeMutex_);
        if (hungUp_) continue;
        Bytes out;
        bool vanish = false;
        if (r > 0 && (p.revents & POLLIN)) {
            // Set before the bytes leave the line's queue: settle() sees
            // either the bytes waiting or this thread at work.
            busy_ = true;
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                hungUp = false;
                std::lock_guard<std::mutex> lock(mutex_);
                for (ssize_t i = 0; i < n; ++i) {
                    const int64_t count = ++received_;
                    const int64_t vanishAfter = vanishAfter_, silentAfter = silentAfter_;
                    if (vanishAfter >= 0 && count > vanishAfter) {
                        // Unplugged: the line is gone for good.
                        vanish = true;
                        break;
                    }
                    if (silentAfter >= 0 && count > silentAfter) continue;
                    model_.receive(buf[i], out);
                }
            }
        } else if (std::chrono::steady_clock::now() - lastIdle > std::chrono::milliseconds(50)) {
            lastIdle = std::chrono::steady_clock::now();
            std::lock_guard<std::mutex> lock(mutex_);
            if (!silent()) model_.idle(out);
        } else {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!silent()) model_.takeOutput(out);
        }
        if (!out.empty()) writeAll(out);
        busy_ = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (hangUpWhen_ && hangUpWhen_(model_)) vanish = true;
        }
        if (vanish) goAway();
    }
}

} // namespace sim
