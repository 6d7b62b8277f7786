// The instrument's device goes away in the middle of an exchange, on a
// pseudo-terminal served through the real serial and USB layers: each kind of
// exchange must end at once with its error text, close the link, say why, and
// wait in pauses rather than spinning while it waited.
//
// The device goes away at a point of the exchange, never at a moment of the
// real clock: where the instrument has taken in a given request or byte
// count, or, while it stays silent, at the program's n-th look at its clock.
// The program's clock is held until the instrument has answered, as in the
// other rigs on a pseudo-terminal, so that no time-out of the exchange runs
// out on a busy machine; its pauses really pause, so that a wait that polls
// flat out instead of pausing shows in how fast it looks at its clock.
#include "PortRigs.h"
#include "sim/PtyInstrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

using sim::Bytes;

namespace {

// A wait on a silent line pauses (a millisecond or more) between its looks
// at the clock. The bound is half a millisecond of real time per look: a
// pause never ends early, so a slow or busy machine only lengthens the wait,
// while a loop polling flat out takes its hundred looks in far less.
constexpr double kLeastRealMsPerLook = 0.5;

enum class LinkKind { Serial, Usb };

struct LossCase {
    const char* name;
    // Makes the instrument ready for the exchange (armed download, silence...).
    std::function<void(sim::SimInstrument&)> arm;
    // Where the device goes away: once this holds for what the instrument has
    // seen (looked at by its own thread after every byte it takes in), or
    // else at the program's atTurn-th look at its clock (for an instrument
    // that stays silent, so the program is then waiting for it).
    std::function<bool(sim::SimInstrument&)> whenInstrument;
    int atTurn = 0;
    // The exchange; returns the text it raised or showed.
    std::function<std::string(TPortVirt&, testing_support::FakeServices&)> run;
    // Texts the exchange may end with (where it stood when the device went
    // away decides which operation names itself).
    std::vector<std::string> texts;
};

std::string showOrRaise(const std::function<bool()>& f, testing_support::FakeServices& services) {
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
        // Right after the instrument sent the second block of a download.
        {"BlockDownload",
         [](sim::SimInstrument& m) { m.armDownload(pattern(200 * 528)); },
         [](sim::SimInstrument& m) { return m.sequencesSeen.size() >= 2; }, 0,
         [](TPortVirt& port, testing_support::FakeServices& s) {
             return showOrRaise([&] { return port.xbtCload(nullptr, nullptr); }, s);
         },
         {"Port err. xbtCload", "Port err. putcom", "Port err."}},
        // The 0x40 is echoed, every command answered with 0xFF: the exchange
        // repeats the command until the device goes, at its hundredth try.
        {"CommandEcho",
         [](sim::SimInstrument& m) { m.ffAnswers = 1 << 30; },
         [](sim::SimInstrument& m) { return std::count(m.received.begin(), m.received.end(), 0x21) >= 100; }, 0,
         [](TPortVirt& port, testing_support::FakeServices& s) {
             return showOrRaise([&] { return port.Setcmd(0x21, 1000); }, s);
         },
         {"Port err. Setcmd"}},
        // The wake-up byte goes unanswered; the device goes while the program
        // waits for the answer.
        {"WakeUp",
         [](sim::SimInstrument& m) { m.echoSync = false; },
         nullptr, 100,
         [](TPortVirt& port, testing_support::FakeServices& s) {
             QString l1, l2;
             return showOrRaise([&] { return port.SyncAndIdentify(l1, l2); }, s);
         },
         {"Unknown Baudrate"}},
        {"SingleByteRead",
         [](sim::SimInstrument& m) { m.silence = -1; },
         nullptr, 100,
         [](TPortVirt& port, testing_support::FakeServices& s) {
             return showOrRaise([&] { port.Getcom(); return true; }, s);
         },
         {"Port err. Getcom"}},
        // A tenth of the way through a long block.
        {"BlockWrite",
         [](sim::SimInstrument& m) { m.expectBlock(20000); },
         [](sim::SimInstrument& m) { return m.received.size() >= 2000; }, 0,
         [](TPortVirt& port, testing_support::FakeServices& s) {
             const Bytes data = pattern(20000, 5);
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
    testing_support::FakeServices services;
    sim::PtyInstrument pty;
    ASSERT_TRUE(pty.ok());
    const QString path = pty.slavePath();
    services.onTick = [&] { pty.settle(); };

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
    if (c.whenInstrument) pty.hangUpWhen(c.whenInstrument);
    // From here the program's looks at its clock are counted, and its time
    // is noted as long as the device is still there, before and after each
    // pause.
    int turns = 0;
    uint32_t clockBeforeLoss = services.clockMs;
    const auto began = std::chrono::steady_clock::now();
    double realMsToLoss = 0;
    services.onTick = [&] {
        pty.settle();
        if (++turns == c.atTurn) {
            realMsToLoss = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
            pty.hangUp();
        }
        if (!pty.hungUp()) clockBeforeLoss = services.clockMs;
    };
    services.onSleep = [&](uint32_t ms) {
        if (!pty.hungUp()) clockBeforeLoss = services.clockMs - ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (!pty.hungUp()) clockBeforeLoss = services.clockMs;
    };

    const std::string text = c.run(*port, services);
    services.onTick = nullptr;
    services.onSleep = nullptr;

    ASSERT_TRUE(pty.hungUp()) << "the exchange ended before the device went away: " << text << " ("
                                << port->LinkError.toStdString() << ")";
    EXPECT_NE(std::find(c.texts.begin(), c.texts.end(), text), c.texts.end()) << text;
    // At once on the program's clock: after the loss it waited out none of
    // its time-outs (the shortest is a tenth of a second).
    EXPECT_LT(services.clockMs - clockBeforeLoss, 100u);

    // The link closed itself and says which device went away.
    EXPECT_EQ(port->IsOpen(), 0);
    EXPECT_TRUE(port->LinkLost);
    EXPECT_EQ(lostCalls, 1);
    EXPECT_TRUE(port->LinkError.contains(path)) << port->LinkError.toStdString();
    EXPECT_TRUE(port->LinkError.contains("lost")) << port->LinkError.toStdString();

    // Waiting on the silent line did not spin: its looks at the clock came
    // between pauses. (Where the device goes mid-exchange, the exchange
    // works rather than waits, and the clock above shows it ended at once.)
    if (c.atTurn > 0) {
        EXPECT_GE(realMsToLoss, kLeastRealMsPerLook * c.atTurn)
            << c.atTurn << " looks at the clock in " << realMsToLoss << " ms";
    }

    // A later operation fails at once with its own text.
    EXPECT_EQ(raisedText([&] { port->putcom(0x40); }), "Port err. putcom");

    port.reset();
    plat::SerialControl::resetPortPaths();
    plat::SerialUsbConverter::setDevicePath(QString());
}

INSTANTIATE_TEST_SUITE_P(Pty, DeviceLoss, ::testing::ValuesIn(allParams()), paramName);
