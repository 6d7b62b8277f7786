// The power-on handshake: its exact transcript on an in-memory link, the
// silent, reconnect, unconfirmed and stop paths, and the whole exchange over
// a real serial port against the simulator on a pseudo-terminal.
#include "engine/Handshake.h"
#include "port/Portcom.h"
#include "port/Portusb.h"
#include "sim/FakeLink.h"
#include "sim/HandshakeResponder.h"
#include "sim/PtyInstrument.h"
#include "support/FakeServices.h"
#include "support/PtyClock.h"

#include <gtest/gtest.h>

#include <memory>

using sim::Bytes;

namespace {

// The four bytes every transcript below expects the handshake to write for each query; a retried
// query repeats all four, so a transcript with two queries holds this vector twice.
const Bytes kQuery = {0x00, 0x00, 0x09, 0x55};

// Appends the pieces in the order given, so an expected transcript can be written as the query
// bytes followed by the bytes that end the exchange; an empty list gives an empty vector.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A serial link on the in-memory control, open, with the handshake answers
// installed on its instrument.
struct LinkRig {
    // The tests read the message boxes the handshake showed from here and queue the answers those
    // boxes return.
    testing_support::FakeServices services;
    sim::FakeLine line;
    sim::SimInstrument instrument;
    sim::HandshakeResponder responder;
    // Taken before the control is moved into the port at construction, so the tests can still
    // reach it; it points into the port's control and is valid only while port lives.
    sim::FakeSerialControl* control = nullptr;
    std::unique_ptr<TPortCOM> port;

    // Order matters: the instrument is attached to the line and the responder installed before
    // Open, and written and calls are cleared after it, so transcripts and call counts start with
    // the handshake, not with opening the port.
    LinkRig() {
        auto c = std::make_unique<sim::FakeSerialControl>(line);
        control = c.get();
        port = std::make_unique<TPortCOM>(nullptr, std::move(c));
        line.instrument = &instrument;
        responder.install(instrument);
        port->Open(2, HandshakeBaud, QString(), false, QString(), 0);
        // Because of this clearing, the reconnect test's single "open" call counts only the reopen
        // done by the handshake.
        line.written.clear();
        control->calls.clear();
    }
};

} // namespace

// With model code 64 the whole exchange is one query, its answer, then the two closing bytes; no
// box appears and the port stays open on number 2.
TEST(Handshake, ConfirmedExchangeTranscript) {
    LinkRig rig;
    rig.responder.modelCode = 64;
    int32_t model = 0;
    EXPECT_TRUE(RunHandshake(*rig.port, model));
    EXPECT_EQ(model, 64);
    EXPECT_EQ(rig.line.written, concat({kQuery, {0x09, 0x09}}));
    EXPECT_EQ(rig.responder.completed, 1);
    EXPECT_TRUE(rig.services.boxes.empty());
    EXPECT_EQ(rig.port->IsOpen(), 2);
}

// The codes include 0, 255 and values equal to bytes of the query; each must come back unchanged,
// and model starts at -5 to show it was written.
TEST(Handshake, AnyModelCodeIsTakenAsAnswered) {
    for (const int code : {0, 7, 9, 64, 0x55, 255}) {
        LinkRig rig;
        rig.responder.modelCode = uint8_t(code);
        int32_t model = -5;
        EXPECT_TRUE(RunHandshake(*rig.port, model)) << code;
        EXPECT_EQ(model, code);
    }
}

// silentQueries = 1 leaves only the first query unanswered; the second query is answered and, with
// modelCode left unset, the model comes back as 9.
TEST(Handshake, SecondQueryAfterResetIsEnough) {
    LinkRig rig;
    rig.responder.silentQueries = 1;
    int32_t model = 0;
    EXPECT_TRUE(RunHandshake(*rig.port, model));
    EXPECT_EQ(model, 9);
    EXPECT_EQ(rig.line.written, concat({kQuery, kQuery, {0x09, 0x09}}));
    EXPECT_TRUE(rig.services.boxes.empty());
}

// silentQueries = -1 gives an instrument that never answers: after two queries the handshake
// writes its give-up bytes, shows one OK/Cancel box, and on Cancel closes the port and sets model
// to -1.
TEST(Handshake, SilentInstrumentGivesUpAndCancelLeavesThePortClosed) {
    LinkRig rig;
    rig.responder.silentQueries = -1;
    rig.services.answers = {plat::mrCancel};
    int32_t model = 0;
    EXPECT_FALSE(RunHandshake(*rig.port, model));
    EXPECT_EQ(model, -1);
    EXPECT_EQ(rig.line.written, concat({kQuery, kQuery, {0xFF, 0x5A}}));
    EXPECT_EQ(rig.responder.giveUps, 1);
    ASSERT_EQ(rig.services.boxes.size(), 1u);
    EXPECT_EQ(rig.services.boxes[0].text, QString::fromLatin1(ReconnectText));
    EXPECT_EQ(rig.services.boxes[0].caption, "Problem occured");
    EXPECT_EQ(rig.services.boxes[0].buttons, plat::Buttons::OkCancel);
    EXPECT_EQ(rig.port->IsOpen(), 0);
}

// Two silent queries end the first attempt; OK reopens the port and the new attempt is answered,
// giving one give-up and one completion.
TEST(Handshake, ReconnectOpensThePortAgainAndStartsOver) {
    LinkRig rig;
    rig.responder.silentQueries = 2;
    rig.services.answers = {plat::mrOk};
    int32_t model = 0;
    EXPECT_TRUE(RunHandshake(*rig.port, model));
    EXPECT_EQ(model, 9);
    EXPECT_EQ(rig.services.boxes.size(), 1u);
    EXPECT_EQ(rig.port->IsOpen(), 2);
    EXPECT_EQ(rig.responder.giveUps, 1);
    EXPECT_EQ(rig.responder.completed, 1);
    // Reopened on the port number it had.
    EXPECT_EQ(rig.control->calls.count("open"), 1);
}

// openResult = 0 makes every reopen fail, and each failure shows a box naming the port before the
// reconnect question returns, so the boxes alternate for five in all until Cancel.
TEST(Handshake, FailedReopenShowsTheBoxAgain) {
    LinkRig rig;
    rig.responder.silentQueries = -1;
    rig.control->openResult = 0;
    // OK to reconnect, OK to the reason the port did not open, twice; then
    // Cancel.
    rig.services.answers = {plat::mrOk, plat::mrOk, plat::mrOk, plat::mrOk, plat::mrCancel};
    int32_t model = 0;
    EXPECT_FALSE(RunHandshake(*rig.port, model));
    ASSERT_EQ(rig.services.boxes.size(), 5u);
    for (int i : {0, 2, 4}) EXPECT_EQ(rig.services.boxes[size_t(i)].text, QString::fromLatin1(ReconnectText));
    // Between the questions: which port did not open.
    for (int i : {1, 3})
        EXPECT_TRUE(rig.services.boxes[size_t(i)].text.contains(QStringLiteral("could not be opened")))
            << rig.services.boxes[size_t(i)].text.toStdString();
    EXPECT_EQ(rig.port->IsOpen(), 0);
}

// missingConfirmations = -1 withholds every confirmation; the handshake stops after
// HandshakeMaxUnconfirmed answers, gives up once and asks about reconnecting as for a silent
// instrument.
TEST(Handshake, UnconfirmedAnswersFallBackToTheReconnectBox) {
    LinkRig rig;
    rig.responder.missingConfirmations = -1;
    rig.services.answers = {plat::mrCancel};
    int32_t model = 0;
    EXPECT_FALSE(RunHandshake(*rig.port, model));
    EXPECT_EQ(rig.responder.answers, HandshakeMaxUnconfirmed);
    EXPECT_EQ(rig.responder.giveUps, 1);
    EXPECT_EQ(rig.services.boxes.size(), 1u);
    EXPECT_EQ(rig.port->IsOpen(), 0);
}

// One missing confirmation fewer than the bound: the last allowed answer is confirmed, so the
// answer count reaches the bound exactly and no box is shown.
TEST(Handshake, LateConfirmationWithinTheBound) {
    LinkRig rig;
    rig.responder.missingConfirmations = HandshakeMaxUnconfirmed - 1;
    int32_t model = 0;
    EXPECT_TRUE(RunHandshake(*rig.port, model));
    EXPECT_EQ(rig.responder.answers, HandshakeMaxUnconfirmed);
    EXPECT_TRUE(rig.services.boxes.empty());
}

// The stop callback returns false on its first two calls and true from the third, so only two
// answers are given and the handshake returns false with no box.
TEST(Handshake, StopEndsTheAttempts) {
    LinkRig rig;
    rig.responder.missingConfirmations = -1;
    int asked = 0;
    int32_t model = 0;
    // Stop arrives after the second attempt.
    EXPECT_FALSE(RunHandshake(*rig.port, model, [&] { return ++asked > 2; }));
    EXPECT_EQ(rig.responder.answers, 2);
    EXPECT_TRUE(rig.services.boxes.empty());
}

// A closed port makes the handshake's I/O fail; that returns false without offering to reconnect.
TEST(Handshake, PortErrorGivesFalse) {
    LinkRig rig;
    rig.port->Close();
    int32_t model = 0;
    EXPECT_FALSE(RunHandshake(*rig.port, model));
    EXPECT_TRUE(rig.services.boxes.empty());
}

// Over USB a silent first query makes the handshake reopen the converter's device before querying
// again; opens rising above the count taken after Open shows it, and two queries reach the
// responder.
TEST(Handshake, UsbLinkResetsItsDeviceBeforeTheSecondQuery) {
    testing_support::FakeServices services;
    sim::FakeLine line;
    sim::SimInstrument instrument;
    sim::HandshakeResponder responder;
    responder.silentQueries = 1;
    auto d = std::make_unique<sim::FakeUsbConverter>(line);
    sim::FakeUsbConverter* driver = d.get();
    TPortUSB port(nullptr, std::move(d));
    line.instrument = &instrument;
    responder.install(instrument);
    ASSERT_EQ(port.Open(5, HandshakeBaud, QString(), false, QString(), 0), 5);
    const int opensBefore = driver->opens;
    int32_t model = 0;
    EXPECT_TRUE(RunHandshake(port, model));
    EXPECT_EQ(model, 9);
    EXPECT_GT(driver->opens, opensBefore);
    EXPECT_EQ(responder.queries, 2);
}

// ---------------------------------------------------------------- real port

namespace {

// Port number 1 is mapped to the pseudo-terminal's slave path, so a default TPortCOM opens a real
// serial device with the simulator on the other side.
struct PtyRig {
    testing_support::FakeServices services;
    sim::HandshakeResponder responder;   // outlives the simulator's thread
    sim::PtyInstrument pty;
    std::unique_ptr<TPortCOM> port;

    // The path is set before the port exists, and the responder is installed inside pty.with, the
    // way every test reaches the simulator's instrument.
    PtyRig() {
        plat::SerialControl::setPortPath(1, pty.slavePath());
        port = std::make_unique<TPortCOM>();
        testing_support::holdClockForAnswers(services, pty);
        pty.with([this](sim::SimInstrument& m) {
            responder.install(m);
            return 0;
        });
    }
    // The port goes first so the device is closed before the clock is released and the port paths
    // are reset.
    ~PtyRig() {
        port.reset();
        testing_support::releaseClock(services);
        plat::SerialControl::resetPortPaths();
    }
    // Runs f on the instrument and responder inside pty.with and returns what f returns; tests use
    // it both to set responder fields and to read counts.
    template <class F>
    auto read(F f) {
        return pty.with([&](sim::SimInstrument& m) { return f(m, responder); });
    }
};

} // namespace

// waitUntil lets the simulator's thread take in the closing bytes before received is compared with
// the same transcript as on the in-memory link.
TEST(HandshakePty, ConfirmedOverTheSerialPort) {
    PtyRig rig;
    ASSERT_TRUE(rig.pty.ok());
    rig.responder.modelCode = 64;
    ASSERT_EQ(rig.port->Open(1, HandshakeBaud, QString(), false, QString(), 0), 1);
    int32_t model = 0;
    EXPECT_TRUE(RunHandshake(*rig.port, model));
    EXPECT_EQ(model, 64);
    ASSERT_TRUE(rig.pty.waitUntil([&](sim::SimInstrument&) { return rig.responder.completed == 1; }));
    rig.read([](sim::SimInstrument& m, sim::HandshakeResponder&) {
        EXPECT_EQ(m.received, concat({kQuery, {0x09, 0x09}}));
        return 0;
    });
}

// The responder is set through read, and the clock steps 50 ms at a time so the silent queries run
// out their waits.
TEST(HandshakePty, SilentInstrumentThenCancel) {
    PtyRig rig;
    ASSERT_TRUE(rig.pty.ok());
    rig.read([](sim::SimInstrument&, sim::HandshakeResponder& r) { return r.silentQueries = -1; });
    ASSERT_EQ(rig.port->Open(1, HandshakeBaud, QString(), false, QString(), 0), 1);
    rig.services.tickStepMs = 50;
    rig.services.answers = {plat::mrCancel};
    int32_t model = 0;
    EXPECT_FALSE(RunHandshake(*rig.port, model));
    EXPECT_EQ(model, -1);
    EXPECT_EQ(rig.services.boxes.size(), 1u);
    EXPECT_EQ(rig.port->IsOpen(), 0);
    EXPECT_TRUE(rig.pty.waitUntil([&](sim::SimInstrument&) { return rig.responder.giveUps == 1; }));
    rig.read([](sim::SimInstrument& m, sim::HandshakeResponder& r) {
        EXPECT_EQ(m.received, concat({kQuery, kQuery, {0xFF, 0x5A}}));
        EXPECT_EQ(r.giveUps, 1);
        return 0;
    });
}

// After reconnecting, the port is open again on number 1, the number it had.
TEST(HandshakePty, ReconnectThenConfirm) {
    PtyRig rig;
    ASSERT_TRUE(rig.pty.ok());
    rig.read([](sim::SimInstrument&, sim::HandshakeResponder& r) { return r.silentQueries = 2; });
    ASSERT_EQ(rig.port->Open(1, HandshakeBaud, QString(), false, QString(), 0), 1);
    rig.services.tickStepMs = 50;
    rig.services.answers = {plat::mrOk};
    int32_t model = 0;
    EXPECT_TRUE(RunHandshake(*rig.port, model));
    EXPECT_EQ(model, 9);
    EXPECT_EQ(rig.services.boxes.size(), 1u);
    EXPECT_EQ(rig.port->IsOpen(), 1);
}

// model ends as 9 although the handshake fails: the answer set it before the confirmations went
// missing, unlike the silent case, where it ends as -1.
TEST(HandshakePty, NeverConfirmedGivesUp) {
    PtyRig rig;
    ASSERT_TRUE(rig.pty.ok());
    rig.read([](sim::SimInstrument&, sim::HandshakeResponder& r) { return r.missingConfirmations = -1; });
    ASSERT_EQ(rig.port->Open(1, HandshakeBaud, QString(), false, QString(), 0), 1);
    // Each answer is through before the held clock moves on; a step of
    // 10 ms lets the unanswered confirmations time out fast.
    rig.services.tickStepMs = 10;
    rig.services.answers = {plat::mrCancel};
    int32_t model = 0;
    EXPECT_FALSE(RunHandshake(*rig.port, model));
    EXPECT_EQ(model, 9);
    EXPECT_EQ(rig.read([](sim::SimInstrument&, sim::HandshakeResponder& r) { return r.answers; }),
              HandshakeMaxUnconfirmed);
    EXPECT_EQ(rig.services.boxes.size(), 1u);
}
