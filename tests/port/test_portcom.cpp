// The serial link on a recording control and a scripted line.
#include "PortRigs.h"

#include <gtest/gtest.h>

#include <algorithm>

using sim::Bytes;

namespace {
// Copies each char of s into a byte vector in order, so "OK\r\n" becomes four bytes that the
// scripted modem can feed to the line.
Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
} // namespace

// Compares the whole list of control calls, so an extra call, a missing one or a change of order
// fails the test, and the pauses made during Open must add up to exactly 1400 ms.
TEST(PortCOMOpen, ControlSequence) {
    ComRig rig(true, false);
    // Taken after the rig is built, so only Open's own pauses count in the 1400 ms checked below.
    const uint64_t slept = rig.services.sleptMs;
    // Open returns the number of the port it opened (2 here), and IsOpen answers the same number
    // afterwards.
    EXPECT_EQ(rig.port->Open(2, 38400, QString(), false, QString(), 0), 2);
    const QStringList expected = {
        "close",
        "set 1=2", "set 8=0", "set 7=0", "set 10=0", "set 9=0", "set 6=0",
        "set 41=0", "set 42=0", "set 43=0", "set 46=0", "set 44=0", "set 45=0", "set 47=0", "set 48=0",
        "set 2=38400",
        "open",
        // Both control lines low for a second, then high.
        "set 9=0", "set 10=0", "clearTx", "set 10=1", "set 9=1",
        "clearTx"};
    EXPECT_EQ(rig.control->calls, expected);
    EXPECT_EQ(rig.services.sleptMs - slept, 1400u);
    EXPECT_EQ(rig.port->IsOpen(), 2);
    EXPECT_EQ(rig.port->OpenedOnce, 1);
}

TEST(PortCOMOpen, RefusedPortStaysClosed) {
    // Both a zero and a negative result from the control's open count as a refusal: Open returns
    // 0, State stays 0 and OpenedOnce is not set.
    for (int refusal : {0, -1}) {
        ComRig rig(true, false);
        rig.control->openResult = refusal;
        EXPECT_EQ(rig.port->Open(1, 38400, QString(), false, QString(), 0), 0);
        EXPECT_EQ(rig.port->State, 0);
        EXPECT_EQ(rig.port->OpenedOnce, 0);
    }
}

TEST(PortCOMOpen, WithoutControlStaysClosed) {
    testing_support::FakeServices services;
    // A port built with two null arguments has no control to drive: Open returns 0, every query
    // answers 0, and SetDtr is not remembered, since GetDtr still answers 0.
    TPortCOM port(nullptr, nullptr);
    EXPECT_EQ(port.Open(1, 38400, QString(), false, QString(), 0), 0);
    EXPECT_EQ(port.IsOpen(), 0);
    EXPECT_EQ(port.GetBaudRate(), 0);
    EXPECT_EQ(port.GetLineIn(), 0);
    port.SetDtr(1);
    EXPECT_EQ(port.GetDtr(), 0);
}

TEST(PortCOMOpen, AbsentLineEndsOpenClosed) {
    ComRig rig(true, false);
    // With the fourth argument of Open true and lineIn left at 0, Open gives up once this 2000 ms
    // limit passes and leaves State at 0; the second rig, with lineIn 1, opens port 1.
    rig.port->WaitLimitMs = 2000;
    EXPECT_EQ(rig.port->Open(1, 38400, QString(), true, QString(), 0), 0);
    EXPECT_EQ(rig.port->State, 0);
    ComRig present(true, false);
    present.control->lineIn = 1;
    EXPECT_EQ(present.port->Open(1, 38400, QString(), true, QString(), 0), 1);
}

TEST(PortCOMOpen, ModemDialogue) {
    // A modem that answers each command line; the dial is answered CONNECT.
    ComRig rig(false, false);
    std::string lineOut;
    // Collects written bytes into one line; on each '\n' the modem answers CONNECT when the line
    // starts with ATDT (rfind at position 0 is a prefix test) and OK otherwise, then starts a new
    // line.
    rig.line.onWrite = [&](uint8_t b) {
        lineOut += char(b);
        if (b != '\n') return;
        const std::string reply = lineOut.rfind("ATDT", 0) == 0 ? "CONNECT 9600\r\n" : "OK\r\n";
        rig.line.feed(toBytes(reply));
        lineOut.clear();
    };
    // With a number and an init string, Open sends ATZ, then the init string, then ATDT followed
    // by the number, each ended by CR LF, and returns the port number 1.
    EXPECT_EQ(rig.port->Open(1, 38400, "5551234", false, "ATE0", 0), 1);
    const std::string sent(rig.line.written.begin(), rig.line.written.end());
    EXPECT_EQ(sent, "ATZ\r\nATE0\r\nATDT5551234\r\n");

    // No answer: the link is left closed, not open with a dead dialogue.
    ComRig silent(false, false);
    // With nobody answering, Open gives up within this 1000 ms limit, returns 0 and has called
    // close on the control.
    silent.port->WaitLimitMs = 1000;
    EXPECT_EQ(silent.port->Open(1, 38400, "5551234", false, QString(), 0), 0);
    EXPECT_EQ(silent.port->IsOpen(), 0);
    EXPECT_TRUE(silent.control->calls.contains("close"));
}

// Close lowers both control lines in this order but leaves OpenedOnce at 1, so OpenedOnce records
// that the link was opened at some point, not that it is open now.
TEST(PortCOMClose, LowersLinesAndMarksClosed) {
    ComRig rig;
    rig.port->Close();
    EXPECT_EQ(rig.control->calls, (QStringList{"set 9=0", "set 10=0"}));
    EXPECT_EQ(rig.port->IsOpen(), 0);
    EXPECT_EQ(rig.port->OpenedOnce, 1);
}

// On a closed link the raising calls throw these texts: GetBuffer and ReadBlock give the Getcom
// text. The calls that return an int answer -1 and WaitFor answers false, and busyDepth back at 0
// shows that each raise still left its busy section.
TEST(PortCOM, ClosedLinkTexts) {
    ComRig rig(true, false);
    TPortCOM& p = *rig.port;
    char buf[4];
    QString s;
    EXPECT_EQ(raisedText([&] { p.Getcom(); }), "Port err. Getcom");
    EXPECT_EQ(raisedText([&] { p.GetBuffer(buf, 4, 10); }), "Port err. Getcom");
    EXPECT_EQ(raisedText([&] { p.putcom(1); }), "Port err. putcom");
    EXPECT_EQ(raisedText([&] { p.getstring(s, 4, 10); }), "Port err. getstring");
    EXPECT_EQ(raisedText([&] { p.Setcmd(3, 10); }), "Port err. Setcmd");
    EXPECT_EQ(raisedText([&] { p.ReadBlock(buf, 4); }), "Port err. Getcom");
    EXPECT_EQ(p.ReadByte(), -1);
    EXPECT_EQ(p.ReadByteTimed(10), -1);
    EXPECT_EQ(p.ReadBuffer(buf, 4, 10), -1);
    EXPECT_EQ(p.WriteByte(1), -1);
    EXPECT_EQ(p.BytesInRx(), -1);
    EXPECT_EQ(p.BytesInTx(), -1);
    EXPECT_FALSE(p.WaitFor("x"));
    EXPECT_EQ(rig.services.busyDepth, 0);
}

// The serial link does not support SendEscape: it answers -1 and writes nothing. Getcmd answers 0
// without writing, and parity and XonXoff are stored and read back as set.
TEST(PortCOM, FixedAnswers) {
    ComRig rig;
    QString name;
    EXPECT_EQ(rig.port->PortTypeName(name), "RS232");
    EXPECT_EQ(name, "RS232");
    EXPECT_EQ(rig.port->MaxBaudRate(), 115200);
    EXPECT_EQ(rig.port->SendEscape(0x5A), -1);
    EXPECT_EQ(rig.port->Getcmd(), 0);
    EXPECT_TRUE(rig.line.written.empty());
    rig.port->SetParity(2);
    rig.port->SetXonXoff(1);
    EXPECT_EQ(rig.port->GetParity(), 2);
    EXPECT_EQ(rig.port->GetXonXoff(), 1);
}

// Setcmd writes one 0x40 synchronisation byte, then the command and its complement (0x21 ^ 0xFF =
// 0xDE). A busyMax of at least 1 with busyDepth back at 0 shows that a busy section was entered
// and left.
TEST(PortCOMSetcmd, EchoedCommand) {
    ComRig rig;
    EXPECT_TRUE(rig.port->Setcmd(0x21, 500));
    EXPECT_EQ(rig.line.written, (Bytes{0x40, 0x21, 0xDE}));
    EXPECT_EQ(rig.instrument.commands, (std::vector<uint8_t>{0x21}));
    EXPECT_EQ(rig.services.busyDepth, 0);
    EXPECT_GE(rig.services.busyMax, 1);
}

// Each 0xFF answer makes Setcmd send the command pair again without synchronising again: two 0xFF
// answers give three pairs after a single 0x40.
TEST(PortCOMSetcmd, RepeatsAfterFFAnswers) {
    ComRig rig;
    rig.instrument.ffAnswers = 2;
    EXPECT_TRUE(rig.port->Setcmd(0x21, 500));
    EXPECT_EQ(rig.line.written, (Bytes{0x40, 0x21, 0xDE, 0x21, 0xDE, 0x21, 0xDE}));
}

TEST(PortCOMSetcmd, OtherEchoIsFalse) {
    ComRig rig(false);
    rig.line.onWrite = [&](uint8_t b) {
        // The synchronisation byte is echoed, but the pair is answered 0x22 instead of 0x21, and
        // Setcmd reports false for an answer that does not match.
        if (b == 0x40) rig.line.feed({0x40});
        if (b == 0xDE) rig.line.feed({0x22});
    };
    EXPECT_FALSE(rig.port->Setcmd(0x21, 500));
}

TEST(PortCOMSetcmd, SilentInstrumentIsGivenUp) {
    // No byte ever comes back: after 21 synchronisation attempts Setcmd still sends the command
    // pair, so at least 23 bytes are written before it gives up within the 5000 ms limit.
    ComRig rig(false);
    rig.port->WaitLimitMs = 5000;
    EXPECT_FALSE(rig.port->Setcmd(0x21, 500));
    const Bytes& w = rig.line.written;
    ASSERT_GE(w.size(), 23u);
    // 21 synchronisation bytes, then the command all the same.
    EXPECT_EQ(Bytes(w.begin(), w.begin() + 21), Bytes(21, 0x40));
    EXPECT_EQ(w[21], 0x21);
    EXPECT_EQ(w[22], 0xDE);
    EXPECT_EQ(rig.services.busyDepth, 0);
}

TEST(PortCOMSetcmd, PowerOffEndsTheExchange) {
    ComRig rig(false);
    rig.line.onWrite = [&](uint8_t b) {
        if (b == 0x40) rig.line.feed({0x40});
    };
    // Closing the port from inside the event pump, once more than four bytes are written, makes
    // Setcmd raise instead of returning false, and it still leaves its busy section.
    rig.services.onProcessEvents = [&] {
        if (rig.line.written.size() > 4) rig.port->Close();
    };
    EXPECT_EQ(raisedText([&] { rig.port->Setcmd(0x21, 500); }), "Port err. Setcmd");
    EXPECT_EQ(rig.services.busyDepth, 0);
}

TEST(PortCOMSetcmd, StopEndsTheExchange) {
    ComRig rig(false);
    int asked = 0;
    // StopAsked answers true from its fourth call on, and from then Setcmd gives up and returns
    // false.
    rig.port->StopAsked = [&] { return ++asked > 3; };
    EXPECT_FALSE(rig.port->Setcmd(0x21, 500));
}

// The command echo against an instrument scripted on the program's clock:
// how many 0x40 it leaves unanswered, how it answers the command, and
// whether Stop is pending. A silent instrument ends the exchange after
// kSilentEchoMs without a byte, not at the minute's wait limit; a busy one
// (0xFF) is asked again beyond that; a pending Stop ends the
// synchronisation of a silent one after kSyncAttemptsBeforeStop attempts,
// while one that answers within them still takes the command.
enum class EchoAnswer { Echo, Nothing, BusyThenEcho, BusyForever };

struct EchoCase {
    const char* name;
    int syncMisses;        // 0x40 bytes left unanswered first (-1: all)
    EchoAnswer answer;     // to the command and its complement
    bool stopPending;
    // What Setcmd is expected to return.
    bool result;
    uint32_t minMs, maxMs; // Setcmd's time on the program's clock
    int syncBytes;         // 0x40 bytes written
    // Whether the command byte appears among the written bytes at all.
    bool commandSent;
};

// Passed to Setcmd as its time-out, so each wait for an echo lasts this long on the simulated
// clock.
constexpr int kEchoTimeoutMs = 20;
// One second longer than kSilentEchoMs, so a BusyThenEcho instrument answers 0xFF past the point
// where a silent one is given up, which shows that 0xFF answers do not count as silence.
constexpr uint32_t kBusyMs = TPortVirt::kSilentEchoMs + 1000;
// The 21 synchronisation exchanges of an instrument that never echoes:
// each a read time-out and a few steps of the clock.
constexpr uint32_t kAllSyncsMs = 21 * (kEchoTimeoutMs + 10);
// One pass of the command exchange and the clock's steps around it.
constexpr uint32_t kPassMs = 10 + kEchoTimeoutMs + 20;

// Worked bounds: SilentThroughout may take up to 630 + kSilentEchoMs + 50 ms. A pending Stop with
// a silent instrument writes only kSyncAttemptsBeforeStop synchronisation bytes and never the
// command, while the last row ends within one 50 ms pass instead of waiting kSilentEchoMs.
const EchoCase kEchoCases[] = {
    {"Echoed", 0, EchoAnswer::Echo, false, true, 0, kPassMs, 1, true},
    {"SilentAfterSync", 0, EchoAnswer::Nothing, false, false, TPortVirt::kSilentEchoMs,
     TPortVirt::kSilentEchoMs + kPassMs, 1, true},
    {"SilentThroughout", -1, EchoAnswer::Nothing, false, false, TPortVirt::kSilentEchoMs,
     kAllSyncsMs + TPortVirt::kSilentEchoMs + kPassMs, 21, true},
    {"BusyLongerThanTheSilenceThenEchoes", 0, EchoAnswer::BusyThenEcho, false, true, kBusyMs, kBusyMs + kPassMs, 1,
     true},
    {"BusyForeverEndsAtTheWaitLimit", 0, EchoAnswer::BusyForever, false, false, 60000, 60000 + kPassMs, 1, true},
    {"StopEndsASilentSynchronisation", -1, EchoAnswer::Nothing, true, false, 0,
     TPortVirt::kSyncAttemptsBeforeStop * (kEchoTimeoutMs + 10), TPortVirt::kSyncAttemptsBeforeStop, false},
    {"StopLeavesAnInstrumentThatAnswersWithinTheAttempts", TPortVirt::kSyncAttemptsBeforeStop - 1, EchoAnswer::Echo,
     true, true, 0, TPortVirt::kSyncAttemptsBeforeStop * (kEchoTimeoutMs + 10) + kPassMs,
     TPortVirt::kSyncAttemptsBeforeStop, true},
    {"StopEndsTheExchangeOfASilentInstrument", 0, EchoAnswer::Nothing, true, false, 0, kPassMs, 1, true},
};

// Lets gtest print a case by its name in failure messages instead of dumping the struct's bytes.
void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

struct PortCOMEcho : ::testing::TestWithParam<EchoCase> {};

TEST_P(PortCOMEcho, EndsOnSilenceOrStopOnTheProgramsClock) {
    const EchoCase& c = GetParam();
    constexpr uint8_t cmd = 0x21;
    ComRig rig(false);
    // The bounds of the BusyForever row (60000 ms) assume a default wait limit of one minute, so
    // the test stops here if that default changes.
    ASSERT_EQ(rig.port->WaitLimitMs, 60000);
    int syncs = 0;
    uint32_t t0 = 0;
    rig.line.onWrite = [&](uint8_t b) {
        if (b == 0x40) {
            // With -1 no 0x40 is ever echoed. Otherwise the first syncMisses are left unanswered
            // and every later one is echoed: with kSyncAttemptsBeforeStop - 1 misses, the last
            // attempt before Stop is the first one echoed.
            if (c.syncMisses >= 0 && ++syncs > c.syncMisses) rig.line.feed({0x40});
            return;
        }
        // The instrument answers once it has the command's complement.
        if (b != uint8_t(cmd ^ 0xFF)) return;
        // Busy time is measured from t0 on the simulated clock, so BusyThenEcho answers 0xFF for
        // kBusyMs after Setcmd starts and then echoes the command.
        const bool busy = c.answer == EchoAnswer::BusyForever ||
                          (c.answer == EchoAnswer::BusyThenEcho && rig.services.clockMs - t0 < kBusyMs);
        if (busy) rig.line.feed({0xFF});
        else if (c.answer != EchoAnswer::Nothing) rig.line.feed({cmd});
    };
    if (c.stopPending) rig.port->StopAsked = [] { return true; };
    // Set just before the call; the lambda reads t0 by reference, so the busy window and the
    // measured time share one origin.
    t0 = rig.services.clockMs;
    EXPECT_EQ(rig.port->Setcmd(cmd, kEchoTimeoutMs), c.result);
    const uint32_t took = rig.services.clockMs - t0;
    EXPECT_GE(took, c.minMs);
    EXPECT_LE(took, c.maxMs);
    const Bytes& w = rig.line.written;
    // 0x40 differs from both 0x21 and 0xDE, so this count includes only synchronisation bytes.
    EXPECT_EQ(std::count(w.begin(), w.end(), uint8_t(0x40)), c.syncBytes);
    EXPECT_EQ(std::find(w.begin(), w.end(), cmd) != w.end(), c.commandSent);
    EXPECT_EQ(rig.services.busyDepth, 0);
}

// Each instance is named by the name field of its row.
INSTANTIATE_TEST_SUITE_P(Instruments, PortCOMEcho, ::testing::ValuesIn(kEchoCases),
                         [](const ::testing::TestParamInfo<EchoCase>& i) { return std::string(i.param.name); });

TEST(PortCOMGetcom, ReturnsBytesAndEndsOnPowerOff) {
    ComRig rig(false);
    rig.line.feed({0x00, 0xFF});
    // Getcom returns bytes as unsigned values, so 0xFF comes back as 0xFF and not as -1.
    EXPECT_EQ(rig.port->Getcom(), 0x00);
    EXPECT_EQ(rig.port->Getcom(), 0xFF);
    int pumps = 0;
    rig.services.onProcessEvents = [&] {
        // Closing on the 50th pump of the wait for a third byte makes Getcom raise.
        if (++pumps == 50) rig.port->Close();
    };
    EXPECT_EQ(raisedText([&] { rig.port->Getcom(); }), "Port err. Getcom");
}

TEST(PortCOMGetcom, SilentWaitIsBounded) {
    ComRig rig(false);
    // With no byte coming at all, Getcom raises once this 3000 ms limit passes.
    rig.port->WaitLimitMs = 3000;
    EXPECT_EQ(raisedText([&] { rig.port->Getcom(); }), "Port err. Getcom");
}

TEST(PortCOMGetcom, FailedReadIsNeverAByte) {
    ComRig rig(false);
    // The queue reports a byte that the read then does not deliver.
    rig.control->phantomRx = 1;
    rig.port->WaitLimitMs = 2000;
    EXPECT_EQ(raisedText([&] { rig.port->Getcom(); }), "Port err. Getcom");
    char buf[2];
    EXPECT_EQ(raisedText([&] { rig.port->ReadBlock(buf, 2); }), "Port err. Getcom");
}

TEST(PortCOMGetcom, UndeliveredByteKeepsTheWaitBoundedAndMessagesRunning) {
    ComRig rig(false);
    // A byte the queue keeps counting but the read never delivers (a device
    // going away): the wait ends at the link's limit, not minutes later, and
    // the window keeps getting its messages meanwhile.
    rig.control->phantomRx = 1;
    int pumps = 0;
    rig.services.onProcessEvents = [&] { ++pumps; };
    const uint32_t t0 = rig.services.clockMs;
    EXPECT_EQ(raisedText([&] { rig.port->Getcom(); }), "Port err. Getcom");
    // The wait may pass the link's limit by at most one second on the simulated clock.
    EXPECT_LE(rig.services.clockMs - t0, uint32_t(rig.port->WaitLimitMs) + 1000u);
    EXPECT_GT(pumps, 100);
}

TEST(PortCOMSetcmd, InstrumentAnsweringFFIsGivenUp) {
    ComRig rig;
    // With ffReplies set to -1, Setcmd returns false within the 3000 ms limit, and its first 21
    // writes are still synchronisation bytes.
    rig.instrument.ffReplies = -1;
    rig.port->WaitLimitMs = 3000;
    EXPECT_FALSE(rig.port->Setcmd(0x21, 500));
    EXPECT_EQ(Bytes(rig.line.written.begin(), rig.line.written.begin() + 21), Bytes(21, 0x40));
}

TEST(PortCOMGetBuffer, StopsAtFirstTimeout) {
    ComRig rig(false);
    rig.line.feed({1, 2, 3});
    char buf[8] = {};
    // GetBuffer stops at the first read that times out and returns how many bytes it got: three
    // fed, eight asked, 3 returned.
    EXPECT_EQ(rig.port->GetBuffer(buf, 8, 100), 3);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{1, 2, 3}));
}

TEST(PortCOMWaitFor, FindsTextAndEndsOnCloseOrLimit) {
    ComRig rig(false);
    const std::string text = "noise OK\r\n";
    rig.line.feed(Bytes(text.begin(), text.end()));
    // WaitFor consumes input up to the match, so after "OK" the "\n" of the remaining "\r\n" is
    // still found by the next call.
    EXPECT_TRUE(rig.port->WaitFor("OK"));
    EXPECT_TRUE(rig.port->WaitFor("\n"));

    rig.port->WaitLimitMs = 2000;
    // The line is now empty, so WaitFor answers false at the 2000 ms limit; it also answers false
    // when the port is closed from the pump.
    EXPECT_FALSE(rig.port->WaitFor(":>"));
    rig.services.onProcessEvents = [&] { rig.port->Close(); };
    EXPECT_FALSE(rig.port->WaitFor(":>"));
}

TEST(PortCOMWaitPromptSetcmd, CommandOnlyAfterPrompt) {
    ComRig rig;
    rig.line.feed({':', '>'});
    // The command is sent only after the prompt ":>" has been read from the line.
    EXPECT_TRUE(rig.port->WaitPromptSetcmd(0x30, 500));
    EXPECT_EQ(rig.instrument.commands, (std::vector<uint8_t>{0x30}));
}

TEST(PortCOMPutcom, PacedAndBounded) {
    ComRig rig(false, false);
    // The last argument of Open, 7, is the pause that putcom makes for each byte it writes.
    rig.port->Open(1, 38400, QString(), false, QString(), 7);
    const uint64_t slept = rig.services.sleptMs;
    rig.port->putcom(0x12);
    EXPECT_EQ(rig.line.written.back(), 0x12);
    EXPECT_EQ(rig.services.sleptMs - slept, 7u);
    // A transmit queue that never empties is not waited on for ever.
    rig.control->txCount = 1;
    rig.port->WaitLimitMs = 1000;
    EXPECT_EQ(raisedText([&] { rig.port->putcom(0x13); }), "Port err.");
    rig.control->txCount = 0;
    rig.line.writeFailures = 1 << 30;
    EXPECT_EQ(raisedText([&] { rig.port->putcom(0x14); }), "Port err. putcom");
}

TEST(PortCOMSyncAndIdentify, ReadsTheTwoLines) {
    ComRig rig;
    // SyncAndIdentify returns the instrument's two identification lines in order.
    rig.instrument.armIdentify("NUMIS V1.2", "SERIAL 0042");
    QString l1, l2;
    EXPECT_TRUE(rig.port->SyncAndIdentify(l1, l2));
    EXPECT_EQ(l1, "NUMIS V1.2");
    EXPECT_EQ(l2, "SERIAL 0042");
}

TEST(PortCOMSyncAndIdentify, LineStatusErrorSkipsTheRead) {
    ComRig rig;
    // A line status error makes the first pass skip its read and clear the status. The instrument
    // is armed only at the first synchronisation byte, so its lines arrive after the second
    // synchronisation.
    rig.control->lineStatus[2] = 1;
    // The echo of the first pass is dropped with the line error; the lines
    // follow the second.
    int syncs = 0;
    rig.line.onWrite = [&](uint8_t b) {
        if (b == 0x40 && ++syncs == 1) rig.instrument.armIdentify("A", "B");
    };
    QString l1, l2;
    EXPECT_TRUE(rig.port->SyncAndIdentify(l1, l2));
    EXPECT_TRUE(rig.control->calls.contains("clearLineStatus"));
    EXPECT_EQ(rig.instrument.syncs, 2);
    EXPECT_EQ(l1, "A");
}

TEST(PortCOMSyncAndIdentify, SilentInstrumentIsUnknownBaudrate) {
    ComRig rig(false);
    // The limit is large enough that repeated passes, not the wait limit, end the attempt, after
    // which a single "Unknown Baudrate" box is shown.
    rig.port->WaitLimitMs = 200000;
    QString l1, l2;
    EXPECT_FALSE(rig.port->SyncAndIdentify(l1, l2));
    EXPECT_EQ(rig.services.boxTexts(), QStringList{"Unknown Baudrate"});
    // Every 21st pass sends the wake-up command.
    int wake = 0;
    // Counts adjacent 0x1B 0xE4 pairs; the i + 1 test keeps the last byte from being paired with
    // nothing.
    for (size_t i = 0; i + 1 < rig.line.written.size(); ++i)
        if (rig.line.written[i] == 0x1B && rig.line.written[i + 1] == 0xE4) ++wake;
    EXPECT_GE(wake, 1);
}

TEST(PortCOMSyncAndIdentify, PowerOffIsUnknownBaudrate) {
    ComRig rig(false);
    // Closing at the first pump ends SyncAndIdentify with the same single box instead of a raise.
    rig.services.onProcessEvents = [&] { rig.port->Close(); };
    QString l1, l2;
    EXPECT_FALSE(rig.port->SyncAndIdentify(l1, l2));
    EXPECT_EQ(rig.services.boxTexts(), QStringList{"Unknown Baudrate"});
}

TEST(SerialPortPaths, TableOfPortNumbers) {
    // The path table is static and shared by all tests, so it is reset before and after use. Port
    // n maps to /dev/ttyS(n-1) for 1 to 4, numbers 0 and 5 have no path, and setting an empty path
    // brings back the default.
    plat::SerialControl::resetPortPaths();
    EXPECT_EQ(plat::SerialControl::portPath(1), "/dev/ttyS0");
    EXPECT_EQ(plat::SerialControl::portPath(4), "/dev/ttyS3");
    EXPECT_TRUE(plat::SerialControl::portPath(0).isEmpty());
    EXPECT_TRUE(plat::SerialControl::portPath(5).isEmpty());
    plat::SerialControl::setPortPath(2, "/dev/pts/7");
    EXPECT_EQ(plat::SerialControl::portPath(2), "/dev/pts/7");
    plat::SerialControl::setPortPath(2, QString());
    EXPECT_EQ(plat::SerialControl::portPath(2), "/dev/ttyS1");
    plat::SerialControl::setPortPath(9, "/dev/x");
    plat::SerialControl::resetPortPaths();
}

TEST(SerialPortPaths, MissingDeviceDoesNotOpen) {
    testing_support::FakeServices services;
    // A path to a device that does not exist makes Open return 0 and leaves the port closed.
    plat::SerialControl::setPortPath(3, "/nonexistent/tty");
    TPortCOM port;
    EXPECT_EQ(port.Open(3, 38400, QString(), false, QString(), 0), 0);
    EXPECT_EQ(port.IsOpen(), 0);
    plat::SerialControl::resetPortPaths();
}
