// The multi-receiver board bus on the in-memory USB link in escape mode,
// against the board-side simulator: selection transcripts, absent boards,
// wrong echoes, command exchanges, checksum failures and the record images;
// and a closing command to a silent instrument on the serial link as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/Mailbox.h"
#include "engine/WindowServices.h"
#include "engine/proton/ProtonBus.h"
#include "port/PortRigs.h"
#include "sim/ProtonBusResponder.h"

namespace {

using sim::Bytes;

struct BusRig {
    UsbRig usb;
    sim::ProtonBusResponder boards;
    TProtonBus bus;

    BusRig() : bus(usb.port.get()) {
        // The rig plays the window: the operator's Stop is the mailbox's.
        usb.port->StopAsked = [] { return StopRequested(); };
        usb.escapeMode();
        boards.install(usb.instrument, usb.line);
        boards.useStandardBoards();
        usb.line.written.clear();
    }
    // The bytes written since the last call.
    Bytes takeWritten() {
        Bytes w = usb.line.written;
        usb.line.written.clear();
        return w;
    }
};

// The bytes of one selection attempt on the wire (escape framing of the USB
// link: 0xFF then the escape letter).
Bytes selectionBytes(uint8_t letter, uint8_t address, bool repeat = true) {
    Bytes b{0xFF, letter, 0xFF, 35, 0xFF, 64, 90, address};
    if (repeat) b.push_back(address);
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

uint32_t u32At(const QByteArray& a, int at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(a[at + i])) << (8 * i);
    return v;
}
float f32At(const QByteArray& a, int at) {
    const uint32_t u = u32At(a, at);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

TEST(ProtonBusSelect, ReceiverSelectionTranscriptAndEcho) {
    BusRig rig;
    ASSERT_TRUE(rig.bus.SelectBoard(1));
    EXPECT_EQ(rig.takeWritten(), selectionBytes('R', 1));
    EXPECT_EQ(rig.bus.ValideRx.Selected, 1);
    EXPECT_EQ(rig.bus.ValideTx.Selected, -1);
    EXPECT_EQ(rig.boards.selected, 1);
}

TEST(ProtonBusSelect, TransmitterSideSelectionClearsReceiverSelection) {
    BusRig rig;
    ASSERT_TRUE(rig.bus.SelectBoard(2));
    ASSERT_TRUE(rig.bus.SelectBoard(AddrDcDc2));
    EXPECT_EQ(rig.bus.ValideTx.Selected, TxBoardDcDc2);
    EXPECT_EQ(rig.bus.ValideRx.Selected, -1);
    ASSERT_TRUE(rig.bus.SelectBoard(0));
    EXPECT_EQ(rig.bus.ValideRx.Selected, 0);
    EXPECT_EQ(rig.bus.ValideTx.Selected, -1);
}

TEST(ProtonBusSelect, BroadcastIsSentOnceAndReadsNothing) {
    BusRig rig;
    ASSERT_TRUE(rig.bus.SelectBoard(3));
    rig.takeWritten();
    EXPECT_TRUE(rig.bus.SelectBoard(AddrBroadcast));
    EXPECT_EQ(rig.takeWritten(), selectionBytes('T', 163, false));
    // Selections as they were.
    EXPECT_EQ(rig.bus.ValideRx.Selected, 3);
    EXPECT_EQ(rig.bus.ValideTx.Selected, -1);
}

TEST(ProtonBusSelect, WrongEchoFailsThreeTimesThenResetsTheBus) {
    BusRig rig;
    ASSERT_TRUE(rig.bus.SelectBoard(AddrGenerator));
    rig.takeWritten();
    rig.boards.wrongEcho[1] = 1;  // receiver 2 answers as receiver 1 would
    EXPECT_FALSE(rig.bus.SelectBoard(1));
    const Bytes attempt = selectionBytes('R', 1);
    EXPECT_EQ(rig.takeWritten(), concat({attempt, attempt, attempt, Bytes{0xFF, 35}}));
    EXPECT_EQ(rig.bus.ValideRx.Selected, -1);
    EXPECT_EQ(rig.bus.ValideTx.Selected, -1);
}

TEST(ProtonBusSelect, CommonAddressesSelectReceiverOneOrTheGenerator) {
    struct Case { int address; int rxSelected; int txSelected; };
    for (const Case& c : {Case{29, 0, -1}, Case{85, 0, -1}, Case{169, -1, 0}}) {
        BusRig rig;
        ASSERT_TRUE(rig.bus.SelectBoard(c.address)) << c.address;
        EXPECT_EQ(rig.bus.ValideRx.Selected, c.rxSelected) << c.address;
        EXPECT_EQ(rig.bus.ValideTx.Selected, c.txSelected) << c.address;
    }
}

TEST(ProtonBusSelect, AbsentBoardSkipsTheExchange) {
    BusRig rig;
    rig.boards.present.erase(2);
    bool ran = false;
    EXPECT_FALSE(rig.bus.WithBoard(2, [&] { ran = true; return true; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(rig.boards.log.empty());
    EXPECT_EQ(rig.boards.selections, (std::vector<int>{2, 2, 2}));
}

TEST(ProtonBusSelect, ClosedLinkFailsWithoutWaitingForEver) {
    BusRig rig;
    rig.usb.port->Close();
    EXPECT_FALSE(rig.bus.SelectBoard(0));
    TProtonBus noPort(nullptr);
    EXPECT_FALSE(noPort.SelectBoard(0));
    uint32_t v = 0;
    EXPECT_FALSE(noPort.ReadVersion(v));
}

TEST(ProtonBusExchange, VersionReadTranscript) {
    BusRig rig;
    ASSERT_TRUE(rig.bus.SelectBoard(0));
    rig.takeWritten();
    rig.boards.rx[0].version = 0x02000105;
    uint32_t version = 0;
    ASSERT_TRUE(rig.bus.ReadVersion(version));
    EXPECT_EQ(version, 0x02000105u);
    // Synchronisation, command 0 and its complement (a data 0xFF goes doubled).
    EXPECT_EQ(rig.takeWritten(), (Bytes{0x40, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(rig.boards.log, (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST(ProtonBusExchange, ReleaseEndsTheDialogueUnlessReceiverOneIsAlone) {
    BusRig rig;
    rig.bus.ValideRx.Entry[0] = 0;
    rig.bus.ValideRx.Entry[1] = 1;
    ASSERT_TRUE(rig.bus.SelectBoard(1));
    rig.bus.ReleaseReceiver();
    EXPECT_EQ(rig.bus.ValideRx.Selected, -1);
    EXPECT_EQ(rig.boards.commandsTo(1), (std::vector<int>{2}));
    EXPECT_EQ(rig.boards.selected, -1);

    BusRig alone;
    alone.bus.ValideRx.Entry[0] = 0;
    ASSERT_TRUE(alone.bus.SelectBoard(0));
    alone.takeWritten();
    alone.bus.ReleaseReceiver();
    EXPECT_EQ(alone.bus.ValideRx.Selected, 0);
    EXPECT_TRUE(alone.takeWritten().empty());
}

TEST(ProtonBusExchange, WithBoardSelectsOnlyWhenNeeded) {
    BusRig rig;
    rig.bus.ValideRx.Entry[0] = 0;  // receiver 1 alone keeps the bus
    int calls = 0;
    EXPECT_TRUE(rig.bus.WithBoard(0, [&] { ++calls; return true; }));
    EXPECT_TRUE(rig.bus.WithBoard(0, [&] { ++calls; return true; }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(rig.boards.selections, (std::vector<int>{0}));
}

TEST(ProtonBusExchange, ChecksumErrorLeavesTheStatusAsItWas) {
    BusRig rig;
    ASSERT_TRUE(rig.bus.SelectBoard(0));
    float status[5] = {1, 2, 3, 4, 5};
    rig.usb.instrument.badChecksums = 1;
    EXPECT_FALSE(rig.bus.ReadRxStatus(status));
    EXPECT_EQ(status[0], 1.0f);
    EXPECT_EQ(status[4], 5.0f);
    ASSERT_TRUE(rig.bus.ReadRxStatus(status));
    EXPECT_EQ(status[0], 12.5f);
    EXPECT_EQ(status[1], -12.25f);
    EXPECT_EQ(status[4], 24.5f);
}

// The bus reads its answer blocks through the link's reader with limits of
// its own: a board that stops sending part-way ends the read after the
// stall, a block asked for again must start within 2 s, and a board that
// sent nothing is not asked again.
TEST(ProtonBusExchange, AnswerBlockLimits) {
    constexpr int kLen = 16;
    constexpr int kMs = 5000;
    const Bytes data = pattern(kLen);
    const auto withSum = [](Bytes b) {
        const uint16_t s = sim::byteSum(b);
        b.push_back(uint8_t(s & 0xFF));
        b.push_back(uint8_t(s >> 8));
        return b;
    };
    struct Case {
        const char* name;
        Bytes wire;
        bool good;
        Bytes written;
        uint32_t atLeastMs, atMostMs;
    };
    const Case cases[] = {
        {"good block", withSum(data), true, {0x55}, 0, 50},
        {"nothing came", {}, false, {}, kMs, kMs + 300},
        // Stall after the tenth byte, the sum's wait, the pause between the
        // two asks, and the resent block's first byte.
        {"silent part-way", Bytes(data.begin(), data.begin() + 10), false, {0xBB, 0xBB},
         TProtonBus::kStallMs + 2000, TProtonBus::kStallMs + 2000 + 800},
    };
    for (const auto& c : cases) {
        UsbRig usb(false);
        usb.escapeMode();
        TProtonBus bus(usb.port.get());
        usb.line.feed(c.wire);
        char buf[kLen] = {};
        const uint32_t start = usb.services.clockMs;
        EXPECT_EQ(bus.ReadBlock(buf, kLen, kMs, true), c.good) << c.name;
        const uint32_t spent = usb.services.clockMs - start;
        EXPECT_EQ(usb.line.written, c.written) << c.name;
        EXPECT_GE(spent, c.atLeastMs) << c.name;
        EXPECT_LE(spent, c.atMostMs) << c.name;
    }
}

TEST(ProtonBusExchange, ConfigurationBlockCarriesItsByteSum) {
    BusRig rig;
    ASSERT_TRUE(rig.bus.SelectBoard(2));
    TProtonRxConfig config;
    config.LoopSize = 37.5f;
    config.LoopShape = 4;
    config.Turns = 2;
    config.Frequency = 2000.0f;
    config.Gain = 1.0f;
    config.Segments[0] = 1536;
    config.Segments[17] = -1;
    config.SampleRateDivider = 4;
    ASSERT_TRUE(rig.bus.WriteRxConfig(config));
    ASSERT_EQ(rig.boards.payloads.size(), 1u);
    const auto& p = rig.boards.payloads[0];
    EXPECT_EQ(p.address, 2);
    EXPECT_EQ(p.cmd, 7);
    EXPECT_TRUE(p.good);
    ASSERT_EQ(p.data.size(), 100u);
    int32_t sum = 0;
    for (int i = 0; i < 96; ++i) sum += p.data[size_t(i)];
    const int32_t word = int32_t(p.data[96] | (p.data[97] << 8) | (p.data[98] << 16) | (p.data[99] << 24));
    EXPECT_EQ(word, sum);
    EXPECT_EQ(config.Checksum, sum);

    // Read back through command 8.
    TProtonRxConfig back;
    ASSERT_TRUE(rig.bus.ReadRxConfig(back));
    EXPECT_EQ(back.LoopSize, 37.5f);
    EXPECT_EQ(back.Segments[17], -1);
    EXPECT_EQ(back.SampleRateDivider, 4);
    EXPECT_TRUE(back.ChecksumGood());
}

TEST(ProtonBusExchange, CommandNotEchoedSendsNoPayload) {
    BusRig rig;
    ASSERT_TRUE(rig.bus.SelectBoard(0));
    // Receiver 1 fell silent; receiver 2 still answers on the bus, so this
    // is a board failing alone.
    rig.boards.present = {1};
    rig.usb.instrument.echoSync = false;
    rig.takeWritten();
    EXPECT_FALSE(rig.bus.SetRxGain(2.0f));
    // Synchronisation bytes, then the check of the bus: selections only.
    const Bytes written = rig.takeWritten();
    const auto firstEscape = std::find(written.begin(), written.end(), uint8_t(0xFF));
    ASSERT_NE(firstEscape, written.end());
    for (auto it = written.begin(); it != firstEscape; ++it) EXPECT_EQ(*it, 0x40);
    EXPECT_TRUE(rig.boards.payloads.empty());
    EXPECT_GT(rig.usb.port->IsOpen(), 0);
}

// An exchange with a board known present gets no answer, or an answer that
// breaks off: when no board answers any more, the instrument has fallen
// silent; the link is given up with one text naming the exchange. When
// another board still answers, or Stop ended the wait, nothing is raised.
enum class SilenceOnset { StatusNotEchoed, StatusBreaksOff, SelectionOfConverter2 };

struct SilenceCase {
    SilenceOnset onset;
    bool otherBoardAnswers;
    bool stopped;
    const char* told;   // empty: no verdict
    const char* name;
};

class BusSilence : public ::testing::TestWithParam<SilenceCase> {
protected:
    void TearDown() override { windowServices().Mailbox().Reset(); }
};

TEST_P(BusSilence, VerdictOnlyWhenNoBoardAnswers) {
    const SilenceCase& c = GetParam();
    BusRig rig;
    rig.bus.ValideRx.Entry[0] = 0;
    rig.bus.ValideRx.Entry[1] = 1;
    rig.bus.ValideTx.DcDc2 = TxBoardDcDc2;
    ASSERT_TRUE(rig.bus.SelectBoard(0));
    // Everything but receiver 2 (when it stays) falls silent now, or, for
    // the broken-off answer, after the first 7 bytes of receiver 1's status.
    const std::set<int> staying = c.otherBoardAnswers ? std::set<int>{1} : std::set<int>{};
    if (c.onset == SilenceOnset::StatusBreaksOff) {
        rig.boards.on(0, 6, 0, [&, staying](sim::ProtonBusResponder& r, const Bytes&) {
            r.replyRaw(Bytes{1, 2, 3, 4, 5, 6, 7});
            r.present = staying;
        });
    } else {
        rig.boards.present = staying;
        rig.usb.instrument.echoSync = false;
    }
    if (c.stopped) windowServices().Mailbox().Request = request::Stop;

    QString raised;
    bool result = true;
    try {
        float status[5] = {};
        result = c.onset == SilenceOnset::SelectionOfConverter2 ? rig.bus.SelectBoard(AddrDcDc2)
                                                                : rig.bus.ReadRxStatus(status);
    } catch (const TInstrumentSilent& e) {
        raised = e.message();
    }
    if (*c.told) {
        EXPECT_EQ(raised.toStdString(), c.told);
        EXPECT_EQ(rig.usb.port->IsOpen(), 0);
        EXPECT_TRUE(rig.usb.port->LinkLost);
        EXPECT_EQ(rig.usb.port->LinkError.toStdString(), c.told);
    } else {
        EXPECT_TRUE(raised.isEmpty()) << raised.toStdString();
        EXPECT_FALSE(result);
        EXPECT_GT(rig.usb.port->IsOpen(), 0);
        EXPECT_FALSE(rig.usb.port->LinkLost);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Onsets, BusSilence,
    ::testing::Values(
        SilenceCase{SilenceOnset::StatusNotEchoed, false, false,
                    "The instrument stopped answering: receiver 1 did not answer its status request (command 6), and "
                    "no board of the instrument answers on the bus.",
                    "StatusNotEchoed"},
        SilenceCase{SilenceOnset::StatusBreaksOff, false, false,
                    "The instrument stopped answering: receiver 1 did not answer its status request (command 6), and "
                    "no board of the instrument answers on the bus.",
                    "StatusBreaksOff"},
        SilenceCase{SilenceOnset::SelectionOfConverter2, false, false,
                    "The instrument stopped answering: DC/DC converter 2 did not answer its selection, and no board "
                    "of the instrument answers on the bus.",
                    "SelectionOfConverter2"},
        SilenceCase{SilenceOnset::StatusNotEchoed, true, false, "", "StatusNotEchoedAnotherBoardAnswers"},
        SilenceCase{SilenceOnset::StatusBreaksOff, true, false, "", "StatusBreaksOffAnotherBoardAnswers"},
        SilenceCase{SilenceOnset::SelectionOfConverter2, true, false, "", "Converter2AloneAnotherBoardAnswers"},
        SilenceCase{SilenceOnset::StatusNotEchoed, false, true, "", "StatusNotEchoedAfterStop"}),
    [](const ::testing::TestParamInfo<SilenceCase>& i) { return std::string(i.param.name); });

// A board that breaks off its answer and answers its selection again is
// selected again after the check: what follows still goes to it.
TEST(ProtonBusExchange, BoardThatStillAnswersStaysSelectedAfterTheCheck) {
    BusRig rig;
    rig.bus.ValideRx.Entry[0] = 0;
    rig.bus.ValideRx.Entry[1] = 1;
    ASSERT_TRUE(rig.bus.SelectBoard(0));
    rig.usb.instrument.badChecksums = 1;
    float status[5] = {};
    EXPECT_FALSE(rig.bus.ReadRxStatus(status));
    EXPECT_EQ(rig.bus.ValideRx.Selected, 0);
    EXPECT_EQ(rig.boards.selected, 0);
    EXPECT_TRUE(rig.bus.ReadRxStatus(status));
    EXPECT_EQ(status[0], 12.5f);
}

TEST(ProtonBusExchange, GeneratorAndConverterCommands) {
    BusRig rig;
    ASSERT_TRUE(rig.bus.SelectBoard(AddrGenerator));
    rig.boards.generator.fireAnswer = 1;
    EXPECT_TRUE(rig.bus.FirePulse());
    rig.boards.generator.fireAnswer = 0;
    EXPECT_FALSE(rig.bus.FirePulse());
    rig.boards.generator.flags = 5;
    int32_t flags = 0;
    ASSERT_TRUE(rig.bus.ReadTxStatusFlags(flags));
    EXPECT_EQ(flags, 5);
    float loop = 0;
    ASSERT_TRUE(rig.bus.ReadLoopCheck(loop));
    EXPECT_EQ(loop, 10.0f);

    ASSERT_TRUE(rig.bus.SelectBoard(AddrDcDc1));
    int32_t id = 0;
    ASSERT_TRUE(rig.bus.ReadDcDcIdentifier(id));
    EXPECT_EQ(id, 7);
    ASSERT_TRUE(rig.bus.SetDcDcMaximum(430.0f));
    EXPECT_EQ(rig.boards.dcdc[129].maximum, 430.0f);
    rig.boards.dcdc[129].udc = 123.5f;
    float udc = 0;
    ASSERT_TRUE(rig.bus.ReadUdc(udc));
    EXPECT_EQ(udc, 123.5f);
    float polled = 0;
    ASSERT_TRUE(rig.bus.PollCharge(polled));
    EXPECT_EQ(polled, 123.5f);
    EXPECT_EQ(rig.boards.commandsTo(129), (std::vector<int>{4, 10, 6, 170}));
}

TEST(ProtonBusExchange, CommonConverterAddressOperationsReleaseTheBoard) {
    BusRig rig;
    ASSERT_TRUE(rig.bus.SetDcDcAddress(1));
    EXPECT_EQ(rig.bus.ValideTx.Selected, -1);
    ASSERT_EQ(rig.boards.payloads.size(), 1u);
    EXPECT_EQ(rig.boards.payloads[0].address, 169);
    EXPECT_EQ(rig.boards.payloads[0].data, (Bytes{130, 0, 0, 0}));
    ASSERT_TRUE(rig.bus.PrepareDcDcDetection());
    ASSERT_TRUE(rig.bus.StartDcDcTest());
    EXPECT_EQ(rig.boards.commandsTo(169), (std::vector<int>{12, 14, 11}));
}

TEST(ProtonBusExchange, ResyncEscapesAndDrains) {
    BusRig rig;
    rig.usb.line.feed(Bytes{1, 2, 3});
    rig.bus.ResyncBus();
    EXPECT_EQ(rig.takeWritten(), (Bytes{0xFF, 35, 0xFF, 64}));
    EXPECT_TRUE(rig.usb.line.rx.empty());
}

// ---- record images ----------------------------------------------------------

TEST(ProtonRecords, ReceiverRecordImageOffsets) {
    TProtonRxRecord rec;
    rec.Version = 0x01000003;
    rec.Config.LoopSize = 50.0f;
    rec.Config.Segments[0] = 1111;
    rec.Config.Segments[17] = -1;
    rec.Config.SampleRateDivider = 6;
    rec.Config.Checksum = 4242;
    rec.Calibration[CalGain1] = 1.25f;
    rec.Calibration[CalGain2] = 3.5f;
    rec.Status[StatusTemperature] = 33.0f;
    rec.Noise = 77.0f;
    rec.Unused[3] = 0xAB;
    QByteArray image;
    plat::ByteWriter w(image);
    rec.WriteImage(w);
    ASSERT_EQ(image.size(), 176);
    EXPECT_EQ(u32At(image, 0), 1u);
    EXPECT_EQ(u32At(image, 4), 0x01000003u);
    EXPECT_EQ(f32At(image, 8), 50.0f);
    EXPECT_EQ(u32At(image, 28), 1111u);
    EXPECT_EQ(int32_t(u32At(image, 96)), -1);
    EXPECT_EQ(u32At(image, 100), 6u);
    EXPECT_EQ(u32At(image, 104), 4242u);
    EXPECT_EQ(f32At(image, 108), 1.25f);
    EXPECT_EQ(f32At(image, 132), 3.5f);
    EXPECT_EQ(f32At(image, 164), 33.0f);
    EXPECT_EQ(f32At(image, 168), 77.0f);
    EXPECT_EQ(uint8_t(image[175]), 0xAB);

    TProtonRxRecord back;
    plat::ByteReader r(image);
    back.ReadImage(r);
    QByteArray again;
    plat::ByteWriter w2(again);
    back.WriteImage(w2);
    EXPECT_EQ(again, image);
}

TEST(ProtonRecords, TransmitterRecordImageOffsets) {
    TProtonTxRecord rec;
    rec.DcDcId[1] = 9;
    rec.DcDc[1].Volts = 24.5f;
    rec.DcDc[1].Extra[0] = 0x11;
    rec.Generator.Word[0] = 0x0203;
    rec.Generator.Word[1] = 7;
    rec.Generator.ChannelScale = 0.125f;
    rec.Transmit.LoopVoltage = 1500.0f;
    rec.Transmit.InductanceTemperature = -99.0f;
    QByteArray image;
    plat::ByteWriter w(image);
    rec.WriteImage(w);
    ASSERT_EQ(image.size(), 68);
    EXPECT_EQ(u32At(image, 4), 9u);
    EXPECT_EQ(f32At(image, 20), 24.5f);
    EXPECT_EQ(uint8_t(image[28]), 0x11);
    EXPECT_EQ(u32At(image, 32), 0x0203u);
    EXPECT_EQ(f32At(image, 44), 0.125f);
    EXPECT_EQ(f32At(image, 48), 1500.0f);
    EXPECT_EQ(f32At(image, 60), -99.0f);
    EXPECT_EQ(rec.Generator.VersionMajor(), 3);
    EXPECT_EQ(rec.Generator.VersionMinor(), 7);

    TProtonTxRecord back;
    plat::ByteReader r(image);
    back.ReadImage(r);
    QByteArray again;
    plat::ByteWriter w2(again);
    back.WriteImage(w2);
    EXPECT_EQ(again, image);
}

TEST(ProtonRecords, PresenceTablesStartAbsent) {
    TProtonValideRx rx;
    TProtonValideTx tx;
    EXPECT_EQ(rx.Selected, -1);
    EXPECT_EQ(rx.HighestPresent(), -1);
    rx.Entry[2] = 2;
    rx.Entry[3] = 0;  // an entry that is not its own index is absent
    EXPECT_EQ(rx.HighestPresent(), 2);
    EXPECT_FALSE(tx.GeneratorPresent());
    tx.DcDc1 = 0;
    EXPECT_FALSE(tx.DcDc1Present());
    tx.DcDc2 = 2;
    EXPECT_TRUE(tx.DcDcPresent(2));
}

} // namespace

TEST(ProtonBusExchange, ChargePollWaitsBeforeReadingTheAnswer) {
    BusRig rig;
    ASSERT_TRUE(rig.bus.SelectBoard(AddrDcDc1));
    rig.boards.dcdc[129].udc = 88.0f;
    // What happens after the poll byte went out: pauses and reads, in order.
    QStringList after;
    bool polled = false;
    rig.usb.line.onWrite = [&](uint8_t b) {
        if (b == 170) polled = true;
    };
    rig.usb.services.onSleep = [&](uint32_t ms) {
        if (polled) after << QStringLiteral("sleep %1").arg(ms);
    };
    rig.usb.line.onEmptyRead = [&] {
        if (polled) after << QStringLiteral("read");
    };
    const uint32_t before = rig.usb.services.clockMs;
    float v = 0;
    ASSERT_TRUE(rig.bus.PollCharge(v));
    EXPECT_EQ(v, 88.0f);
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(after.first(), "sleep 100");
    EXPECT_GE(rig.usb.services.clockMs - before, 100u);
}

namespace {

// A closing command of a run (the end of the dialogue with a receiver) to an
// instrument that fell silent, on either link: the command echo that gets
// nothing becomes the one silence verdict, with the same text on both
// links, within ten seconds on the program's clock (not the minute of the
// link's wait limit). With Stop pending the command ends within its first
// synchronisation attempts and says nothing of the instrument.
enum class Link { Serial, Usb };

struct ClosingCase {
    Link link;
    bool stopped;
    const char* name;
};

void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.name; }

class ClosingCommandToASilentInstrument : public ::testing::TestWithParam<ClosingCase> {
protected:
    void TearDown() override { windowServices().Mailbox().Reset(); }
};

TEST_P(ClosingCommandToASilentInstrument, EndsWithTheSilenceToldOnceOrOnStop) {
    const ClosingCase& c = GetParam();
    // Nothing behind either line: the instrument answers nothing at all.
    std::unique_ptr<ComRig> com;
    std::unique_ptr<UsbRig> usb;
    TPortVirt* port = nullptr;
    testing_support::FakeServices* services = nullptr;
    if (c.link == Link::Serial) {
        com = std::make_unique<ComRig>(false);
        port = com->port.get();
        services = &com->services;
    } else {
        usb = std::make_unique<UsbRig>(false);
        port = usb->port.get();
        services = &usb->services;
    }
    port->SetState(port->IsOpen() | psEscapeMode);
    TProtonBus bus(port);
    bus.ValideRx.Entry[0] = 0;
    bus.ValideRx.Entry[1] = 1;
    bus.ValideRx.Selected = 0;
    if (c.stopped) {
        windowServices().Mailbox().Request = request::Stop;
        port->StopAsked = [] { return StopRequested(); };
    }

    const uint32_t t0 = services->clockMs;
    QString raised;
    try {
        bus.ReleaseReceiver();
    } catch (const TInstrumentSilent& e) {
        raised = e.message();
    }
    const uint32_t took = services->clockMs - t0;
    if (c.stopped) {
        EXPECT_TRUE(raised.isEmpty()) << raised.toStdString();
        EXPECT_LE(took, 1000u);
        EXPECT_GT(port->IsOpen(), 0);
        EXPECT_FALSE(port->LinkLost);
        return;
    }
    const std::string told =
        "The instrument stopped answering: receiver 1 did not answer its end of dialogue (command 2), and no "
        "board of the instrument answers on the bus.";
    EXPECT_EQ(raised.toStdString(), told);
    EXPECT_LE(took, 10000u);
    EXPECT_EQ(port->IsOpen(), 0);
    EXPECT_TRUE(port->LinkLost);
    EXPECT_EQ(port->LinkError.toStdString(), told);
}

INSTANTIATE_TEST_SUITE_P(Links, ClosingCommandToASilentInstrument,
                         ::testing::Values(ClosingCase{Link::Serial, false, "Serial"},
                                           ClosingCase{Link::Usb, false, "Usb"},
                                           ClosingCase{Link::Serial, true, "SerialStopped"},
                                           ClosingCase{Link::Usb, true, "UsbStopped"}),
                         [](const ::testing::TestParamInfo<ClosingCase>& i) { return std::string(i.param.name); });

} // namespace
