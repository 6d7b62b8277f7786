// The pseudo-terminal instrument itself: its thread must end even when the
// program under test stopped reading with output still queued.
#include "sim/PtyInstrument.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

TEST(PtyInstrument, EndsWhileItsOutputIsNotRead) {
    auto pty = std::make_unique<sim::PtyInstrument>();
    ASSERT_TRUE(pty->ok());
    // Far more than the line holds; nobody reads the slave side.
    pty->with([](sim::SimInstrument& m) { m.sendBlock(sim::Bytes(1 << 20, 0x11), false); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A thread stuck in write() would keep the destructor's join waiting.
    pty.reset();
    SUCCEED();
}

// ---- the simulator program's line: handshake per power-on, spoilt bytes ----

#include "sim/Instruments.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The program's side of the line, opened raw on the slave path.
struct Line {
    int fd = -1;
    explicit Line(const QString& path) {
        fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        if (fd >= 0) {
            termios t{};
            tcgetattr(fd, &t);
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
        }
    }
    ~Line() {
        if (fd >= 0) ::close(fd);
    }
    void send(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) ASSERT_EQ(::write(fd, &b, 1), 1);
    }
    // One byte, or -1 after two seconds.
    int read() {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return -1;
        uint8_t b = 0;
        return ::read(fd, &b, 1) == 1 ? b : -1;
    }
    // The power-on handshake; the model code and the confirmation.
    std::pair<int, int> handshake() {
        send({0x00, 0x00, 0x09, 0x55});
        const int model = read();
        send({0x09});
        const int confirmation = read();
        send({0x09});
        return {model, confirmation};
    }
};

} // namespace

TEST(SimulatorLine, EveryPowerOnFindsTheHandshakeAgain) {
    sim::Instrument instrument(sim::Model::Basic);
    sim::PtyOptions options;
    options.holdSlave = false;   // as instrument-sim serves it
    sim::PtyInstrument pty(options);
    ASSERT_TRUE(pty.ok());
    pty.with([&](sim::SimInstrument& m) {
        instrument.install(m);
        pty.onHangup = [&] { instrument.hangup(); };
        return 0;
    });
    {
        Line line(pty.slavePath());
        ASSERT_GE(line.fd, 0);
        EXPECT_EQ(line.handshake(), std::make_pair(9, 0x55));
        ASSERT_TRUE(pty.waitUntil([&](sim::SimInstrument&) { return instrument.handshakeDone(); }));
    }
    // Power off closed the line: the instrument waits for the handshake again.
    ASSERT_TRUE(pty.waitUntil([&](sim::SimInstrument&) { return !instrument.handshakeDone(); }));
    Line again(pty.slavePath());
    ASSERT_GE(again.fd, 0);
    EXPECT_EQ(again.handshake(), std::make_pair(9, 0x55));
}

TEST(SimulatorLine, CorruptEverySpoilsOneByteInN) {
    sim::Instrument instrument(sim::Model::MultiReceiver);
    sim::PtyOptions options;
    options.corruptEvery = 2;
    sim::PtyInstrument pty(options);
    ASSERT_TRUE(pty.ok());
    pty.with([&](sim::SimInstrument& m) {
        instrument.install(m);
        return 0;
    });
    Line line(pty.slavePath());
    ASSERT_GE(line.fd, 0);
    // The model code goes through; the confirmation, the second byte, is spoilt.
    EXPECT_EQ(line.handshake(), std::make_pair(64, 0x55 ^ 0x5A));
}
