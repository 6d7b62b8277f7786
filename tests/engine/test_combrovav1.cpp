// The coded-word link against the in-memory serial link and the simulator's
// coded-word responder.
#include "engine/basic/Combrovav1.h"

#include "port/PortRigs.h"
#include "sim/CodedWordResponder.h"

#include <optional>
#include <gtest/gtest.h>

using sim::Bytes;

namespace {

// Error lamps that record what they were told.
struct LampLog {
    std::vector<int> states;
};
struct RecordingLamp : ErrorLblView {
    LampLog* log;
    explicit RecordingLamp(LampLog* l) : log(l) {}
    void SetVisible(int flag) override { log->states.push_back(flag); }
};
struct LampFactory : ViewFactory {
    LampLog log;
    LampFactory() { setViewFactory(this); }
    ~LampFactory() override { setViewFactory(nullptr); }
    std::unique_ptr<ErrorLblView> makeErrorLblView() override { return std::make_unique<RecordingLamp>(&log); }
};

struct LinkRig {
    LampFactory views;
    ComRig com;
    sim::CodedWordResponder cw;
    TComBrovaV1 link{com.port.get()};
    LinkRig() { cw.install(com.instrument); }
    Bytes written() const { return com.line.written; }
    Bytes word(int w, int key = 0) const {
        const uint16_t x = sim::cwEncode(w, key);
        return Bytes{uint8_t(x & 0xFF), uint8_t(x >> 8)};
    }
};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

TEST(CodedWordLine, KnownWords) {
    struct Case { int key; int word; int coded; };
    const Case cases[] = {
        {0, 0x0000, 0xFFC0}, {0, 0xFFFF, 0x003F}, {0x1234, 0x0001, 0xFFE0},
        {16, 0x0000, 0xFFC0},        // only the low four bits count
        {1, 0x8000, 0xFFFF},         // the top bit comes round uncomplemented
        {15, 0x0000, 0x8000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CwEncode(c.word, c.key), c.coded) << c.key << " " << c.word;
        EXPECT_EQ(CwDecode(c.coded, c.key), c.word) << c.key << " " << c.word;
    }
    EXPECT_EQ(CwRotation(0), 6);
    EXPECT_EQ(CwRotation(-1), 15);
}

TEST(CodedWordLine, InverseAndSameAsInstrumentForEveryWordAndKey) {
    for (int key = 0; key < 16; ++key) {
        for (int w = 0; w < 0x10000; ++w) {
            const uint16_t x = CwEncode(w, key);
            ASSERT_EQ(x, sim::cwEncode(w, key)) << key << " " << w;
            ASSERT_EQ(CwDecode(x, key), w) << key << " " << w;
        }
    }
}

TEST(CodedWordLink, ConfirmedCommandTranscript) {
    LinkRig rig;
    EXPECT_EQ(rig.link.SendCommand('v', 0, 2000, true, false), 'v');
    EXPECT_EQ(rig.written(), cat({rig.word('v'), Bytes{0x09, 0x09}, rig.word(0x54)}));
    EXPECT_EQ(rig.cw.executed, std::vector<int>{'v'});
    EXPECT_EQ(rig.views.log.states.back(), 0);
    EXPECT_EQ(rig.com.services.busyDepth, 0);
    EXPECT_GE(rig.com.services.busyMax, 1);
}

TEST(CodedWordLink, SilentInstrumentFailsAfterTwelveAttempts) {
    // The bare protocol: a command never echoed fails with 0.
    LinkRig rig;
    rig.link.RaiseWhenSilent = false;
    rig.cw.silentCommands = 100;
    EXPECT_EQ(rig.link.SendCommand('a', 0, 2000, true, false), 0);
    EXPECT_EQ(rig.cw.heard.size(), 12u);
    // Every failed echo is followed by 0x54; no final confirmation comes
    // after the twelfth attempt.
    EXPECT_EQ(rig.cw.swallowedConfirms, 12);
    EXPECT_TRUE(rig.cw.executed.empty());
    EXPECT_EQ(rig.views.log.states.back(), 1);
    EXPECT_EQ(rig.com.services.busyDepth, 0);
    // Query gives -1 and SetParam sends no value.
    rig.cw.silentCommands = 100;
    EXPECT_EQ(rig.link.Query('a', 0), -1);
    const size_t before = rig.written().size();
    rig.cw.silentCommands = 100;
    rig.link.SetParam('h', 5, 0);
    // 12 x (command, acknowledgement, 0x54); no value word.
    EXPECT_EQ(rig.written().size() - before, size_t(12 * 5));
}

TEST(CodedWordLink, StopEndsTheAttemptsOfAnUnansweredCommand) {
    LinkRig rig;
    // Heard just before the Stop.
    EXPECT_EQ(rig.link.SendCommand('v', 0, 2000, true, false), 'v');
    rig.cw.silentCommands = 100;
    rig.com.port->StopAsked = [] { return true; };
    const size_t asked = rig.cw.heard.size();
    const uint32_t t0 = rig.com.services.clockMs;
    EXPECT_EQ(rig.link.SendCommand('a', 0, 2000, true, false), 0);
    // One time-out of about 2 s, not twelve of them.
    EXPECT_EQ(rig.cw.heard.size() - asked, 1u);
    EXPECT_LT(rig.com.services.clockMs - t0, 2500u);
    EXPECT_EQ(rig.views.log.states.back(), 1);
    // An instrument that answers is not cut short by a pending Stop.
    rig.cw.silentCommands = 0;
    EXPECT_EQ(rig.link.SendCommand('v', 0, 2000, true, false), 'v');
}

// Once Stop is asked, pending or finishing the run, the wait on an
// instrument that sent nothing for 3 s ends, and the command it leaves
// unanswered is its silence: the link is given up at that attempt, with no
// further one. An instrument heard just before is waited for until it has
// been quiet that long; with no Stop, a silent command gets all twelve
// attempts.
TEST(CodedWordLink, UnderStopAQuietInstrumentsUnansweredCommandIsItsSilence) {
    struct Case {
        const char* name;
        bool stop;
        bool finishing;
        bool heardJustBefore;
        int timeoutMs;
        size_t attempts;
        uint32_t minMs, maxMs;   // to the verdict, the link's closing pause of 1 s included
        const char* told;
    };
    const std::string afterStop = "The instrument stopped answering: the command \"b\" (sequencer stop) got no echo after Stop.";
    const Case cases[] = {
        {"pending", true, false, false, 10000, 1, TPortVirt::kQuietAtStopMs, TPortVirt::kQuietAtStopMs + 1600, nullptr},
        {"finishing", true, true, false, 10000, 1, TPortVirt::kQuietAtStopMs, TPortVirt::kQuietAtStopMs + 1600, nullptr},
        {"finishing, heard just before", true, true, true, 2000, 2, TPortVirt::kQuietAtStopMs,
         TPortVirt::kQuietAtStopMs + 1600, nullptr},
        {"no Stop", false, false, true, 2000, 12, 12 * 2000, 12 * 2200 + 1600,
         "The instrument stopped answering: the command \"b\" (sequencer stop) got no echo in 12 attempts."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig rig;
        if (c.stop) rig.com.port->StopAsked = [] { return true; };
        std::optional<TPortVirt::FinishingScope> finishing;
        if (c.finishing) finishing.emplace(rig.com.port.get());
        if (c.heardJustBefore) EXPECT_EQ(rig.link.SendCommand('v', 0, 2000, false, false), 'v');
        rig.cw.silentCommands = 100;
        const size_t asked = rig.cw.heard.size();
        const uint32_t t0 = rig.com.services.clockMs;
        QString told;
        try {
            rig.link.SendCommand('b', 0, c.timeoutMs, false, false);
        } catch (const TInstrumentSilent& e) {
            told = e.message();
        }
        const uint32_t took = rig.com.services.clockMs - t0;
        EXPECT_EQ(told.toStdString(), c.told ? std::string(c.told) : afterStop);
        EXPECT_EQ(rig.cw.heard.size() - asked, c.attempts);
        EXPECT_GE(took, c.minMs);
        EXPECT_LE(took, c.maxMs);
        // The link is given up as after a pulled cable.
        EXPECT_LE(rig.com.port->IsOpen(), 0);
        EXPECT_TRUE(rig.com.port->LinkLost);
    }
}

TEST(CodedWordLink, WrongEchoIsRetried) {
    LinkRig rig;
    rig.cw.wrongEchoes = 2;
    rig.cw.on('a', 0, [](sim::CodedWordResponder& r, const auto&) { r.sendWord(1234); });
    EXPECT_EQ(rig.link.Query('a', 0), 1234);
    EXPECT_EQ(rig.cw.heard, (std::vector<int>{'a', 'a', 'a'}));
    EXPECT_EQ(rig.cw.swallowedConfirms, 2);
    EXPECT_EQ(rig.cw.executed, std::vector<int>{'a'});
    EXPECT_EQ(rig.cw.missedAcks, 0);
    EXPECT_EQ(rig.views.log.states.back(), 0);
}

TEST(CodedWordLink, StaleBytesAreDrainedBeforeACommand) {
    LinkRig rig;
    rig.com.line.feed(Bytes{1, 2, 3});
    const uint32_t t0 = rig.com.services.clockMs;
    EXPECT_EQ(rig.link.SendCommand('v', 0, 2000, false, false), 'v');
    EXPECT_TRUE(rig.com.line.rx.empty());
    EXPECT_EQ(rig.cw.executed, std::vector<int>{'v'});
    EXPECT_LT(rig.com.services.clockMs - t0, 100u);
}

TEST(CodedWordLink, LyingQueueDoesNotHoldTheDrain) {
    LinkRig rig;
    rig.com.control->phantomRx = 3;
    EXPECT_EQ(rig.link.SendCommand('v', 0, 2000, false, false), 'v');
    EXPECT_EQ(rig.cw.executed, std::vector<int>{'v'});
}

TEST(CodedWordLink, SetParamAndQueries) {
    LinkRig rig;
    std::vector<int> got;
    rig.cw.on('h', 1, [&](sim::CodedWordResponder&, const auto& v) { got = v; });
    rig.cw.on('f', 1, [](sim::CodedWordResponder& r, const auto& v) { r.sendWord(v[0] - 3); });
    rig.cw.on('w', 0, [](sim::CodedWordResponder& r, const auto&) {
        r.sendWord(0);
        r.sendWord(-250);
    });
    rig.link.SetParam('h', 20, 200);
    EXPECT_EQ(got, std::vector<int>{20});
    EXPECT_EQ(rig.link.SetParamQuery('f', 15000, 0), 14997);
    // Signed answers come back sign-extended; a zero real part becomes 0.001.
    ASSERT_EQ(rig.link.SendCommand('w', 0, 2000, false, false), 'w');
    const auto z = rig.link.ReadComplex(2000);
    EXPECT_FLOAT_EQ(z.first, 0.001f);
    EXPECT_FLOAT_EQ(z.second, -250.0f);
    EXPECT_EQ(rig.cw.missedAcks, 0);
}

TEST(CodedWordLink, GetWordTimeOuts) {
    LinkRig rig;
    // Silence: 21 tries of a twentieth of the time-out, then -1 and the lamp.
    uint32_t t0 = rig.com.services.clockMs;
    EXPECT_EQ(rig.link.GetWord(2000), -1);
    const uint32_t silent = rig.com.services.clockMs - t0;
    EXPECT_GE(silent, 2100u);
    EXPECT_LT(silent, 2200u);
    EXPECT_EQ(rig.views.log.states.back(), 1);
    EXPECT_TRUE(rig.written().empty());
    // A low byte alone: the high byte is waited for once, then taken as 0xFF.
    rig.com.line.feed(Bytes{0x34});
    t0 = rig.com.services.clockMs;
    EXPECT_EQ(rig.link.GetWord(2000), int16_t(CwDecode(0xFF34, 0)));
    const uint32_t half = rig.com.services.clockMs - t0;
    EXPECT_GE(half, 2000u);
    EXPECT_LT(half, 2100u);
    EXPECT_EQ(rig.written(), (Bytes{0x09, 0x09}));
    EXPECT_EQ(rig.views.log.states.back(), 0);
}

TEST(CodedWordLink, ReadWordFastAcknowledgesBothBytes) {
    LinkRig rig;
    const uint16_t x = sim::cwEncode(-7, 0);
    rig.com.line.feed(Bytes{uint8_t(x & 0xFF), uint8_t(x >> 8)});
    EXPECT_EQ(rig.link.ReadWordFast(), -7);
    EXPECT_EQ(rig.written(), (Bytes{0x09, 0x09}));
}

TEST(CodedWordLink, ClosedLink) {
    LinkRig rig;
    rig.com.port->Close();
    EXPECT_EQ(raisedText([&] { rig.link.BytesAvailable(); }), "Port err. InWord");
    EXPECT_EQ(raisedText([&] { rig.link.SendCommand('v', 0, 2000, true, false); }), "Port err. InWord");
    EXPECT_EQ(rig.com.services.busyDepth, 0);
    // A closed link gives no bytes: the word times out at once.
    const uint32_t t0 = rig.com.services.clockMs;
    EXPECT_EQ(rig.link.GetWord(2000), -1);
    EXPECT_LT(rig.com.services.clockMs - t0, 200u);
}

TEST(CodedWordIdentify, BlockSizes) {
    for (const char* word : {"", "98"}) {
        LinkRig rig;
        rig.com.services.setArgs(QStringList{word});
        int blockSize = -1;
        rig.cw.on('0', 0, [&](sim::CodedWordResponder& r, const auto&) {
            r.sendWord(0x0102);
            r.expectWords(1, [&](sim::CodedWordResponder&, const auto& v) { blockSize = v[0]; });
        });
        const int expected = QString(word) == "98" ? 8 : 512;
        EXPECT_EQ(rig.link.Identify(), expected);
        EXPECT_EQ(blockSize, expected);
        EXPECT_TRUE(rig.com.services.boxes.empty());
        EXPECT_EQ(rig.cw.missedAcks, 0);
    }
}

TEST(CodedWordIdentify, RefusalsAndOldFirmware) {
    {
        // A refused command: no warning, 0.
        LinkRig rig;
        rig.cw.refusals = 1;
        EXPECT_EQ(rig.link.Identify(), 0);
        EXPECT_TRUE(rig.com.services.boxes.empty());
        EXPECT_EQ(rig.cw.heard.size(), 1u);
    }
    {
        // An identification word of 0x555: the version warning, 0.
        LinkRig rig;
        rig.cw.on('0', 0, [](sim::CodedWordResponder& r, const auto&) { r.sendWord(0x555); });
        EXPECT_EQ(rig.link.Identify(), 0);
        ASSERT_EQ(rig.com.services.boxes.size(), 1u);
        EXPECT_EQ(rig.com.services.boxes[0].text, QString::fromLatin1(CwVersionWarning));
        EXPECT_EQ(rig.com.services.boxes[0].caption, "WARNING");
    }
}

TEST(CodedWordLink, BoardType) {
    LinkRig rig;
    rig.cw.on('v', 0, [](sim::CodedWordResponder& r, const auto&) { r.sendWord(0xA5); });
    EXPECT_EQ(rig.link.GetBoardType(), 5);
    // A status that never comes right is no board type.
    rig.cw.wrongEchoes = 100;
    EXPECT_EQ(rig.link.GetBoardType(), -1);
}

TEST(CodedWordLink, KeyFollowsLastWord) {
    LinkRig rig;
    rig.cw.on(96, 0, [](sim::CodedWordResponder& r, const auto&) {
        r.sendWord(0x1237);
        r.key = 0x1237;
    });
    rig.cw.on('a', 0, [](sim::CodedWordResponder& r, const auto&) { r.sendWord(77); });
    const int raw = rig.link.Query(96, 0);
    EXPECT_EQ(raw, 0x1237);
    rig.link.LastWord = raw;
    EXPECT_EQ(rig.link.Query('a', 0), 77);
    EXPECT_EQ(rig.cw.executed, (std::vector<int>{96, 'a'}));
}

// What comes of an exchange with an instrument that fails in each way: only
// one that answers nothing at all is silence, which drops the link with the
// reason named; a garbled or cut answer is a measurement without a value.
TEST(CodedWordLink, SilenceAndGarbleAreToldApart) {
    enum class Fault { None, SilentCommand, AnswerNeverComes, WrongEchoes, AnswerCut };
    struct Case {
        Fault fault;
        const char* raised;   // nullptr: the value 77
        bool dropped;         // the link closed as a lost one
    };
    const Case cases[] = {
        {Fault::None, nullptr, false},
        {Fault::SilentCommand,
         "The instrument stopped answering: the command \"a\" (DC/DC voltage) got no echo in 12 attempts.", true},
        {Fault::AnswerNeverComes,
         "The instrument stopped answering: the answer to the command \"a\" (DC/DC voltage) never came.", true},
        {Fault::WrongEchoes,
         "No value from the instrument: the command \"a\" (DC/DC voltage) got no right echo in 12 attempts.", false},
        {Fault::AnswerCut, "No value from the instrument: the answer to the command \"a\" (DC/DC voltage) came cut short.",
         false},
    };
    for (const Case& c : cases) {
        LinkRig rig;
        switch (c.fault) {
        case Fault::None:
            rig.cw.on('a', 0, [](sim::CodedWordResponder& r, const auto&) { r.sendWord(77); });
            break;
        case Fault::SilentCommand:
            rig.cw.silentCommands = 100;
            break;
        case Fault::AnswerNeverComes:
            rig.cw.on('a', 0, {});
            break;
        case Fault::WrongEchoes:
            rig.cw.wrongEchoes = 100;
            break;
        case Fault::AnswerCut:
            rig.cw.on('a', 0, [](sim::CodedWordResponder& r, const auto&) { r.sendRaw(Bytes{0x12}); });
            break;
        }
        const uint32_t t0 = rig.com.services.clockMs;
        int value = 0;
        const std::string raised = raisedText([&] { value = rig.link.Read('a', 0); });
        if (c.raised) {
            EXPECT_EQ(raised, c.raised);
        } else {
            EXPECT_EQ(raised, "");
            EXPECT_EQ(value, 77);
        }
        // Within one command's twelve attempts of about 2.2 s.
        EXPECT_LT(rig.com.services.clockMs - t0, 12u * 2300u + 2100u) << raised;
        EXPECT_EQ(rig.com.port->IsOpen() <= 0, c.dropped) << raised;
        EXPECT_EQ(rig.com.port->LinkLost, c.dropped) << raised;
        if (c.dropped) EXPECT_EQ(rig.com.port->LinkError.toStdString(), raised);
    }
}
