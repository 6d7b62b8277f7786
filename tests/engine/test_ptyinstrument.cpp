// The pseudo-terminal instrument itself: its thread must end even when the
// program under test stopped reading with output still queued; the line of
// the simulator program, with the handshake at every power-on and spoilt
// bytes; and the simulator program itself with its --link path.
#include "sim/Instruments.h"
#include "sim/PtyInstrument.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// Nobody reads the line while the instrument sends far more than it holds:
// the instrument's thread waits in its write with the line full, and its
// end (the destructor) still comes.
TEST(PtyInstrument, EndsWhileItsOutputIsNotRead) {
    auto pty = std::make_unique<sim::PtyInstrument>();
    ASSERT_TRUE(pty->ok());
    const int reader = ::open(pty->slavePath().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    pty->with([](sim::SimInstrument& m) { m.sendBlock(sim::Bytes(1 << 20, 0x11), false); });
    // The output reaches the line (the bound is only for a thread that never
    // writes), and the line cannot take all of it.
    int waiting = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((::ioctl(reader, FIONREAD, &waiting) != 0 || waiting == 0) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::close(reader);
    ASSERT_GT(waiting, 0) << "the instrument sent nothing";
    EXPECT_LT(pty->bytesSent(), int64_t(1) << 20);

    // A thread stuck in its write would keep the destructor waiting: it runs
    // on a thread of its own, so that this test fails rather than hangs.
    std::promise<void> ended;
    std::future<void> end = ended.get_future();
    std::thread closer([p = std::move(pty), e = std::move(ended)]() mutable {
        p.reset();
        e.set_value();
    });
    const bool ends = end.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (ends) closer.join();
    else closer.detach();
    EXPECT_TRUE(ends) << "the instrument's thread did not end";
}

// ---- the simulator program's line: handshake per power-on, spoilt bytes ----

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
    // One byte, or -1 after waitMs (a bound only for a simulator that never
    // answers, generous for a busy machine).
    int read(int waitMs = 30000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return -1;
        uint8_t b = 0;
        return ::read(fd, &b, 1) == 1 ? b : -1;
    }
    // The power-on handshake; the model code and the confirmation.
    std::pair<int, int> handshake(int waitMs = 30000) {
        send({0x00, 0x00, 0x09, 0x55});
        const int model = read(waitMs);
        send({0x09});
        const int confirmation = read(waitMs);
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

// ---- the simulator program: --link PATH, the same line at every start ----

namespace {

// instrument-sim runs as its own process: its answers wait on the scheduler
// of a busy machine, not on its own clock.
constexpr int kProgramWaitMs = 30000;

struct SimProgram {
    QProcess process;
    QString firstLine;
    explicit SimProgram(const QStringList& args) {
        process.setProgram(QStringLiteral(INSTRUMENT_SIM_PROGRAM));
        process.setArguments(args);
        process.start();
    }
    bool started() {
        if (!process.waitForStarted(kProgramWaitMs)) return false;
        while (!process.canReadLine())
            if (!process.waitForReadyRead(kProgramWaitMs)) return false;
        firstLine = QString::fromLocal8Bit(process.readLine()).trimmed();
        return true;
    }
    // Ended as Ctrl+C ends it.
    bool stop() {
        process.terminate();
        return process.waitForFinished(kProgramWaitMs);
    }
    ~SimProgram() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kProgramWaitMs);
        }
    }
};

} // namespace

TEST(SimulatorProgram, LinkServesTheLineAtEveryStartAndGoesAtTheEnd) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("brova"));
    for (int start = 0; start < 2; ++start) {
        SimProgram sim({QStringLiteral("--model"), QStringLiteral("64"), QStringLiteral("--link"), link});
        ASSERT_TRUE(sim.started()) << sim.process.readAllStandardError().toStdString();
        EXPECT_EQ(sim.firstLine, link);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        {
            Line line(link);
            ASSERT_GE(line.fd, 0);
            EXPECT_TRUE(::isatty(line.fd));
            EXPECT_EQ(line.handshake(kProgramWaitMs), std::make_pair(64, 0x55));
        }
        ASSERT_TRUE(sim.stop());
        EXPECT_FALSE(QFileInfo::exists(link) || QFileInfo(link).isSymLink()) << "start " << start;
    }
}

TEST(SimulatorProgram, LinkReplacesAStaleLinkAndLeavesOtherFilesAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A link left behind by a simulator that was killed outright.
    const QString stale = dir.filePath(QStringLiteral("stale"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone/line")), stale));
    {
        SimProgram sim({QStringLiteral("--model"), QStringLiteral("9"), QStringLiteral("--link"), stale});
        ASSERT_TRUE(sim.started()) << sim.process.readAllStandardError().toStdString();
        Line line(stale);
        ASSERT_GE(line.fd, 0);
        EXPECT_EQ(line.handshake(kProgramWaitMs), std::make_pair(9, 0x55));
    }
    // A file of the operator's at the path: refused, the file as it was.
    const QString file = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me\n");
    }
    SimProgram sim({QStringLiteral("--model"), QStringLiteral("9"), QStringLiteral("--link"), file});
    ASSERT_TRUE(sim.process.waitForFinished(kProgramWaitMs));
    EXPECT_NE(sim.process.exitCode(), 0);
    EXPECT_TRUE(sim.process.readAllStandardError().contains("is not a symbolic link"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me\n"));
}
