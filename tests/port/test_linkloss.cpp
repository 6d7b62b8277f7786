// The instrument's device goes away in the middle of an exchange, on a
// pseudo-terminal served through the real serial and USB layers: each kind of
// exchange must end at once with its error text, close the link, say why, and
// wait in pauses rather than spinning while it waited.
#include "PortRigs.h"
#include "sim/PtyInstrument.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <sys/resource.h>
#include <thread>

using sim::Bytes;

namespace {

// Scripted boxes with the real clock: sleeps really pause, so the CPU time a
// wait spends can be measured.
class RealClockServices : public testing_support::FakeServices {
public:
    RealClockServices() { timer_.start(); }
    uint32_t tickMs() override { return uint32_t(timer_.elapsed()); }
    void sleepMs(uint32_t ms) override {
        ++sleeps;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    int sleeps = 0;

private:
    QElapsedTimer timer_;
};

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

enum class LinkKind { Serial, Usb };

struct LossCase {
    const char* name;
    // Makes the instrument ready for the exchange (armed download, silence...).
    std::function<void(sim::SimInstrument&)> arm;
    // When the instrument goes away, looked at by its own thread; gets the
    // real milliseconds since the exchange began.
    std::function<bool(sim::SimInstrument&, int ms)> goAway;
    // The exchange; returns the text it raised or showed.
    std::function<std::string(TPortVirt&, RealClockServices&)> run;
    // Texts the exchange may end with (where it stood when the device went
    // away decides which operation names itself).
    std::vector<std::string> texts;
};

std::string showOrRaise(const std::function<bool()>& f, RealClockServices& services) {
    std::string text;
    bool ok = true;
    try {
        ok = f();
    } catch (const plat::Exception& e) {
        return e.what();
    }
    if (!services.boxes.empty()) text = services.boxes.back().text.toStdString();
    return ok ? "(succeeded)" : text.empty() ? "(failed silently)" : text;
}

const std::vector<LossCase>& lossCases() {
    static const std::vector<LossCase> cases = {
        {"BlockDownload",
         [](sim::SimInstrument& m) { m.armDownload(pattern(200 * 528)); },
         [](sim::SimInstrument& m, int) { return m.sequencesSeen.size() >= 2; },
         [](TPortVirt& port, RealClockServices& s) {
             return showOrRaise([&] { return port.xbtCload(nullptr, nullptr); }, s);
         },
         {"Port err. xbtCload", "Port err. putcom", "Port err."}},
        {"CommandEcho",
         // The 0x40 is echoed, every command answered with 0xFF: the exchange
         // repeats until the device goes.
         [](sim::SimInstrument& m) { m.ffAnswers = 1 << 30; },
         [](sim::SimInstrument& m, int ms) { return m.syncs >= 1 && ms >= 400; },
         [](TPortVirt& port, RealClockServices& s) {
             return showOrRaise([&] { return port.Setcmd(0x21, 1000); }, s);
         },
         {"Port err. Setcmd"}},
        {"WakeUp",
         [](sim::SimInstrument& m) { m.echoSync = false; },
         [](sim::SimInstrument& m, int ms) { return !m.received.empty() && ms >= 400; },
         [](TPortVirt& port, RealClockServices& s) {
             QString l1, l2;
             return showOrRaise([&] { return port.SyncAndIdentify(l1, l2); }, s);
         },
         {"Unknown Baudrate"}},
        {"SingleByteRead",
         [](sim::SimInstrument& m) { m.silence = -1; },
         [](sim::SimInstrument&, int ms) { return ms >= 400; },
         [](TPortVirt& port, RealClockServices& s) {
             return showOrRaise([&] { port.Getcom(); return true; }, s);
         },
         {"Port err. Getcom"}},
        {"BlockWrite",
         [](sim::SimInstrument& m) { m.expectBlock(60000); },
         [](sim::SimInstrument& m, int) { return m.received.size() >= 2000; },
         [](TPortVirt& port, RealClockServices& s) {
             const Bytes data = pattern(60000, 5);
             return showOrRaise([&] { port.WriteBlockChecked(data.data(), int(data.size())); return true; }, s);
         },
         {"Port err. putcom", "Port err."}},
    };
    return cases;
}

struct LossParam {
    LinkKind link;
    size_t caseIndex;
};

std::string paramName(const ::testing::TestParamInfo<LossParam>& info) {
    return std::string(info.param.link == LinkKind::Serial ? "Serial" : "Usb") +
           lossCases()[info.param.caseIndex].name;
}

std::vector<LossParam> allParams() {
    std::vector<LossParam> out;
    for (LinkKind k : {LinkKind::Serial, LinkKind::Usb})
        for (size_t i = 0; i < lossCases().size(); ++i) out.push_back({k, i});
    return out;
}

class DeviceLoss : public ::testing::TestWithParam<LossParam> {};

} // namespace

TEST_P(DeviceLoss, ExchangeEndsAtOnceWithItsTextAndTheLinkClosed) {
    const LossCase& c = lossCases()[GetParam().caseIndex];
    const bool serial = GetParam().link == LinkKind::Serial;
    RealClockServices services;
    sim::PtyInstrument pty;
    ASSERT_TRUE(pty.ok());
    const QString path = pty.slavePath();

    std::unique_ptr<TPortVirt> port;
    if (serial) {
        plat::SerialControl::setPortPath(1, path);
        port = std::make_unique<TPortCOM>();
        ASSERT_EQ(port->Open(1, 38400, QString(), false, QString(), 0), 1);
    } else {
        plat::SerialUsbConverter::setDevicePath(path);
        port = std::make_unique<TPortUSB>();
        ASSERT_EQ(port->Open(5, 38400, QString(), false, QString(), 0), 5);
    }
    int lostCalls = 0;
    port->OnLinkLost = [&] { ++lostCalls; };

    pty.with([&](sim::SimInstrument& m) { c.arm(m); });
    const auto began = std::chrono::steady_clock::now();
    pty.hangUpWhen([&, began](sim::SimInstrument& m) {
        const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - began).count());
        return c.goAway(m, ms);
    });

    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const std::string text = c.run(*port, services);
    const auto ended = std::chrono::steady_clock::now();
    const double cpu = cpuSeconds() - cpuBefore;
    const double wallSeconds = double(wall.elapsed()) / 1000.0;

    ASSERT_TRUE(pty.hungUp()) << "the exchange ended before the device went away: " << text;
    EXPECT_NE(std::find(c.texts.begin(), c.texts.end(), text), c.texts.end()) << text;
    const auto afterLoss = std::chrono::duration_cast<std::chrono::milliseconds>(ended - pty.hungUpAt()).count();
    EXPECT_LT(afterLoss, 2000);

    // The link closed itself and says which device went away.
    EXPECT_EQ(port->IsOpen(), 0);
    EXPECT_TRUE(port->LinkLost);
    EXPECT_EQ(lostCalls, 1);
    EXPECT_TRUE(port->LinkError.contains(path)) << port->LinkError.toStdString();
    EXPECT_TRUE(port->LinkError.contains("lost")) << port->LinkError.toStdString();

    // Waiting did not spin: the process (the instrument's thread included)
    // used well under half of a core meanwhile.
    EXPECT_LT(cpu, 0.5 * wallSeconds + 0.05) << "cpu " << cpu << " s in " << wallSeconds << " s";

    // A later operation fails at once with its own text.
    EXPECT_EQ(raisedText([&] { port->putcom(0x40); }), "Port err. putcom");

    port.reset();
    plat::SerialControl::resetPortPaths();
    plat::SerialUsbConverter::setDevicePath(QString());
}

INSTANTIATE_TEST_SUITE_P(Pty, DeviceLoss, ::testing::ValuesIn(allParams()), paramName);
