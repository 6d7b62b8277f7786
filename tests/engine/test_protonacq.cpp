// One stack of the multi-receiver instrument against the simulated boards:
// synchronisation words, downloads from present receivers only, checksum
// failures, counts past the record, the pre-charge for the next stack and
// the copy of receiver 1's records into the stack record.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/Mailbox.h"
#include "engine/proton/ProtonAcquisition.h"
#include "engine/proton/ProtonTransfers.h"
#include "engine/Signal.h"
#include "engine/WindowServices.h"
#include "test_protondetect_rig.h"

namespace {

// Processing that turns each raw record into a block of the same length
// (raw less mid-scale, as real parts) and records its calls.
struct FakeProcessing : TProtonStackProcessing {
    TProtonStackRecords* records = nullptr;
    std::unique_ptr<TComplexBlock[]> blocks{new TComplexBlock[ProtonSignalCount * ProtonRxCount + 2]};
    std::vector<QString> calls;
    std::vector<int> downloaded;
    bool failSignal2 = false;

    TComplexBlock& Demod(int s, int r) override { return blocks[size_t(s * ProtonRxCount + r)]; }
    TComplexBlock& DemodTx(int ch) override { return blocks[size_t(ProtonSignalCount * ProtonRxCount + ch)]; }
    void ClearDemodulated() override {
        for (int i = 0; i < ProtonSignalCount * ProtonRxCount + 2; ++i) blocks[size_t(i)].count = 0;
        calls.push_back("clear");
    }
    static void Fill(TComplexBlock& to, const TProtonRawValue& raw) {
        to.count = raw.Count();
        for (int i = 0; i < to.count; ++i) {
            to.re[i] = float(int(raw.value[i]) - 32767);
            to.im[i] = 0.0f;
        }
    }
    void DemodulateTxPulse(int ch, float fT, float scale, float phase) override {
        calls.push_back(QStringLiteral("tx%1 %2 %3 %4").arg(ch).arg(fT).arg(scale).arg(phase));
        Fill(DemodTx(ch), records->RawTx[ch]);
    }
    bool ProcessSignal(int s, int receivers, float fT, float gain, float phase) override {
        calls.push_back(QStringLiteral("signal%1 %2 %3 %4").arg(s).arg(receivers).arg(gain).arg(phase));
        for (int r = 0; r < ProtonRxCount; ++r) Fill(Demod(s, r), records->RawRx[s][r]);
        return !(failSignal2 && s == 2);
    }
    void ComputePeakAmplitude() override { calls.push_back("peak"); }
    void ReceiverDownloaded(int r) override { downloaded.push_back(r); }
};

std::vector<uint16_t> ramp(int n, uint16_t base = 0x7FFF) {
    std::vector<uint16_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = uint16_t(base + (i % 7));
    return v;
}

struct AcqRig : ProtonRig {
    TProtonTx tx{context, detect};
    FakeProcessing processing;
    TProtonAcquisition acq{context, tx, processing};
    AcqRig() {
        processing.records = records.get();
        markPresent({0, 2}, true, true, false);
        onBus({0, 2, 128, 129});
        StHardConfig& hw = brova.Hardware();
        hw.UdcMax = 430;
        hw.UdcMin = 8;
        hw.UdcSetpoint = 430;
        sim().dcdc[129].udc = 100.0f;          // already charged: no charge polls
        // Receiver 1 shown 1.3: acknowledged blocks; receiver 3 shown 1.2:
        // plain checked blocks. The boards run that firmware.
        records->Rx[0].Version = sim().rx[0].version = 0x01000003;
        records->Rx[2].Version = sim().rx[2].version = 0x01000002;
        records->TxTrueFrequency = 2000.0f;
        records->Tx.Generator.ChannelScale = 0.5f;
        brova.Config().PhaseSecondPulse = 25;
        for (int r : {0, 2})
            for (int s = 0; s < 4; ++s) boards.rxRecords[r][size_t(s)] = ramp(100 + 10 * s + r);
        boards.txRecords[0] = ramp(40);
        boards.txRecords[1] = ramp(30);
        // Nothing is rejected by the noise level.
        brova.Parameters().RangeReel = 1.0f;
        brova.Parameters().AdcScale = 1.0f;
        brova.Config().NoiseLevel = 1e9f;
    }
    ~AcqRig() { windowServices().Mailbox().Reset(); }
};

TEST(ProtonAcquisition, StackFromPresentReceiversWithPreCharge) {
    AcqRig rig;
    ASSERT_TRUE(rig.acq.Acquire(100, true));
    TProtonStackRecords& rec = *rig.records;
    EXPECT_EQ(rec.RawRx[1][0].count, 110);
    EXPECT_EQ(rec.RawRx[3][2].count, 132);
    EXPECT_EQ(rec.RawRx[0][1].count, 0);   // receiver 2 is absent
    EXPECT_EQ(rec.RawRx[2][0].value[3], 0x7FFF + 3);
    EXPECT_EQ(rec.RawTx[0].count, 40);
    EXPECT_EQ(rec.RawTx[1].count, 30);
    EXPECT_EQ(rig.count(1, 23), 0);
    EXPECT_EQ(rig.processing.downloaded, (std::vector<int>{0, 2}));
    const std::vector<QString> calls = {"clear", "tx0 2000 -0.5 1", "tx1 2000 -0.5 0.25", "peak",
                                        "signal0 2 1 0", "signal1 2 1 0", "signal2 2 1 0.25", "signal3 2 1 0.25"};
    EXPECT_EQ(rig.processing.calls, calls);

    // Receiver 1's records in the stack record, the counts in the sequence words.
    const TSignal& signal = *rig.brova.CurrentSignal;
    EXPECT_EQ(signal.Blocks[BlockNoise].count, 100);
    EXPECT_EQ(signal.Blocks[BlockCurrent1].count, 40);
    EXPECT_EQ(signal.Blocks[BlockSignal1].count, 110);
    EXPECT_EQ(signal.Blocks[BlockCurrent2].count, 30);
    EXPECT_EQ(signal.Blocks[BlockSignal3].count, 130);
    EXPECT_FLOAT_EQ(signal.Blocks[BlockSignal1].re[2], 2.0f);
    // The instrument's words and the stack record's own, which its filter
    // runs over.
    const int32_t* const wordSets[] = {rig.brova.Config().SequenceWords, signal.SequenceWords};
    for (const int32_t* words : wordSets) {
        EXPECT_EQ(words[0], 100);
        EXPECT_EQ(words[2], 40);
        EXPECT_EQ(words[4], 110);
        EXPECT_EQ(words[6], 30);
        EXPECT_EQ(words[8], 120);
        EXPECT_EQ(words[10], 130);
    }

    // The next stack's charge target went to every board.
    bool broadcast = false;
    for (const auto& p : rig.sim().payloads)
        if (p.address == 163) broadcast = p.data == protonFloatBytes({100.0f});
    EXPECT_TRUE(broadcast);
    EXPECT_EQ(rig.count(128, 129), 1);
    EXPECT_EQ(rig.host.settingsEnabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(rig.usb.line.written.back(), 90);   // end of the pre-charge
}

TEST(ProtonAcquisition, AcknowledgedBlocksOnlyFromVersionOnePointThree) {
    AcqRig rig;
    rig.markPresent({0}, true, true, false);
    ASSERT_TRUE(rig.acq.Acquire(100, false));
    EXPECT_EQ(rig.usb.instrument.acks, 8);   // four counts and four sample blocks
    EXPECT_EQ(std::count(rig.sim().stray.begin(), rig.sim().stray.end(), 0x55), 0);

    AcqRig old;
    old.markPresent({2}, true, true, false);
    ASSERT_TRUE(old.acq.Acquire(100, false));
    EXPECT_EQ(old.usb.instrument.acks, 0);
    EXPECT_EQ(std::count(old.sim().stray.begin(), old.sim().stray.end(), 0x55), 0);
}

// A block spoilt on the line costs no more than asking for it again: the
// board that waits for each acknowledgement sends it once more and the stack
// is whole, whatever the block (a count or samples, receiver or generator).
TEST(ProtonAcquisition, SpoiltAcknowledgedBlockIsAskedAgainAndTheStackKept) {
    struct Case { int rxBlock; int txBlock; const char* what; };
    const Case cases[] = {
        {0, -1, "count of the noise window"},
        {3, -1, "samples of record 1"},
        {7, -1, "samples of record 3"},
        {-1, 1, "samples of the first pulse"},
    };
    for (const Case& c : cases) {
        AcqRig rig;
        rig.markPresent({0}, true, true, false);
        // The generator waits for acknowledgements too (information word 1 of 2).
        rig.records->Tx.Generator.Word[1] = 2;
        rig.sim().generator.info[4] = 2;
        if (c.rxBlock >= 0) rig.boards.rxBadBlock[0] = c.rxBlock;
        rig.boards.txBadBlock = c.txBlock;
        const uint32_t before = rig.usb.services.clockMs;
        ASSERT_TRUE(rig.acq.Acquire(100, false)) << c.what;
        EXPECT_EQ(rig.usb.instrument.blockResends, 1) << c.what;
        EXPECT_EQ(rig.usb.instrument.naks, 2) << c.what;
        // The records of the stack, whole.
        EXPECT_EQ(rig.records->RawRx[1][0].count, 110) << c.what;
        EXPECT_EQ(rig.records->RawRx[3][0].value[5], 0x7FFF + 5) << c.what;
        EXPECT_EQ(rig.records->RawTx[0].count, 40) << c.what;
        // The pause between the two requests, not a wait for a block that
        // never comes nor the pause after a failed download.
        EXPECT_LT(rig.usb.services.clockMs - before, 1000u) << c.what;
    }
}

TEST(ProtonAcquisition, SyncWords) {
    struct Case { uint16_t ready; std::vector<sim::Bytes> done; bool ok; };
    const Case cases[] = {
        {0x5556, {sim::Bytes{0x55, 0xAA}}, false},
        {0x5555, {sim::Bytes{0x55, 0xAA}}, true},
        {0x5555, {sim::Bytes{0xAA, 0x00}, sim::Bytes{0x55}}, true},    // 0x00AA, then 0x55: 0x0055
        {0x5555, {sim::Bytes{0xAA, 0x00}, sim::Bytes{0xAA}}, true},
        {0x5555, {sim::Bytes{0x34, 0x12}, sim::Bytes{0x55}}, false},   // 0x1255
        {0x5555, {}, false},
    };
    for (const Case& c : cases) {
        AcqRig rig;
        rig.boards.syncReady = c.ready;
        rig.boards.syncDone = c.done;
        EXPECT_EQ(rig.acq.Acquire(100, false), c.ok) << std::hex << c.ready;
        if (!c.ok) {
            EXPECT_EQ(rig.count(0, 23), 0);
            EXPECT_EQ(rig.count(128, 142), 0);
        }
    }
}

TEST(ProtonAcquisition, ChecksumErrorInAReceiverFailsTheStackAndUnlocks) {
    AcqRig rig;
    rig.boards.rxBadBlock[2] = 3;   // samples of signal 1
    EXPECT_FALSE(rig.acq.Acquire(100, true));
    EXPECT_EQ(rig.count(2, 23), 1);
    EXPECT_EQ(rig.sim().commandsTo(2).back(), 2);   // released after the failed block
    EXPECT_EQ(rig.host.settingsEnabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(rig.usb.line.written.back(), 90);
    EXPECT_TRUE(std::find(rig.processing.calls.begin(), rig.processing.calls.end(), "peak") ==
                rig.processing.calls.end());
}

// Stacks lost to the link one after the other end the acquisition with the
// operator told of the link; a stack whose records came whole, good or
// rejected for their level, shows that the link works and starts the count
// again. Each step: 'L' a stack lost to a damaged block, 'G' a good stack,
// 'R' one rejected by the noise level; the last step raises or not.
TEST(ProtonAcquisition, StacksLostToTheLinkInARowEndTheAcquisition) {
    struct Case { const char* steps; bool raises; };
    const Case cases[] = {
        {"LLLLL", true},
        {"LLLL", false},
        {"LLLLGLLLL", false},
        {"LLLLRLLLL", false},
        {"LLLLGLLLLL", true},
    };
    for (const Case& c : cases) {
        AcqRig rig;
        const std::string steps = c.steps;
        for (size_t i = 0; i < steps.size(); ++i) {
            const char step = steps[i];
            // Receiver 3 reads plain checked blocks: a damaged one fails the stack.
            if (step == 'L') rig.boards.rxBadBlock[2] = 3;
            else rig.boards.rxBadBlock.erase(2);
            rig.brova.Config().NoiseLevel = step == 'R' ? 1e-3f : 1e9f;
            const bool last = i + 1 == steps.size();
            if (last && c.raises) {
                EXPECT_EQ(raisedText([&] { rig.acq.Acquire(100, false); }),
                          ProtonLinkSpoiltText(ProtonLinkFaultsMax).toStdString())
                    << c.steps;
                break;
            }
            bool ok = false;
            EXPECT_EQ(raisedText([&] { ok = rig.acq.Acquire(100, false); }), "") << c.steps << " step " << i;
            EXPECT_EQ(ok, step == 'G') << c.steps << " step " << i;
            EXPECT_EQ(rig.acq.LastStackLostToLink(), step == 'L') << c.steps << " step " << i;
        }
    }
}

TEST(ProtonAcquisition, TransmitterChecksumErrorFailsBeforeReceivers) {
    AcqRig rig;
    rig.boards.txBadBlock = 1;
    EXPECT_FALSE(rig.acq.Acquire(100, true));
    EXPECT_EQ(rig.count(0, 23), 0);
    EXPECT_TRUE(rig.host.settingsEnabled.empty());
}

TEST(ProtonAcquisition, CountsPastTheRecordAndEmptySignals) {
    AcqRig rig;
    rig.boards.rxCountOverride[{0, 1}] = ProtonRawCapacity + 1;
    EXPECT_FALSE(rig.acq.Acquire(100, false));
    EXPECT_EQ(rig.records->RawRx[1][0].count, 0);

    AcqRig empty;
    empty.boards.rxRecords[0][2].clear();
    empty.boards.rxRecords[0][3].clear();
    ASSERT_TRUE(empty.acq.Acquire(100, false));
    EXPECT_EQ(empty.records->RawRx[2][0].count, 0);
    EXPECT_EQ(empty.records->RawRx[3][0].count, 0);
    EXPECT_EQ(empty.records->RawRx[3][2].count, 132);
}

TEST(ProtonAcquisition, ProcessingFailureEndsThePreCharge) {
    AcqRig rig;
    rig.processing.failSignal2 = true;
    EXPECT_FALSE(rig.acq.Acquire(100, true));
    EXPECT_EQ(rig.usb.line.written.back(), 90);
}

TEST(ProtonAcquisition, StopWhileChargingFiresNothing) {
    AcqRig rig;
    rig.sim().dcdc[129].udc = 20.0f;
    rig.boards.pollDefault = {50.0f, false};
    rig.sim().on(129, 170, 0, [&](sim::ProtonBusResponder& r, const sim::Bytes&) {
        windowServices().Mailbox().Request = request::Stop;
        r.replyFloat(50.0f);
    });
    EXPECT_FALSE(rig.acq.Acquire(100, true));
    EXPECT_EQ(std::count(rig.sim().selections.begin(), rig.sim().selections.end(), 85), 0);
    EXPECT_EQ(rig.count(128, 129), 0);
}

// The boards report the end of their sequence once they ran it: the wait
// for that is at least 10 s, and a sequence's own length and 3 s more when
// that is longer.
TEST(ProtonAcquisition, SequenceWaitIsTenSecondsOrTheSequenceAndAMargin) {
    struct Case { int sequenceMs; int waitMs; };
    const Case cases[] = {{0, 10000}, {400, 10000}, {7000, 10000}, {9000, 12000}, {20000, 23000}};
    for (const Case& c : cases) {
        int32_t segments[ProtonSegmentCount] = {};
        segments[0] = int32_t(int64_t(c.sequenceMs) * 76800 / 1000);
        EXPECT_EQ(ProtonSequenceWaitMs(segments), c.waitMs) << c.sequenceMs;
    }
}

// Boards that take their time to report the end of the sequence complete
// the stack; a Stop during that wait ends it at once, and the stack lost to
// it is no fault of the link.
TEST(ProtonAcquisition, SlowBoardsCompleteTheStackAndStopEndsTheirWait) {
    struct Case {
        const char* name;
        int sequenceMs;    // the sequence set
        int doneAfterMs;   // when the boards report its end, from its start
        bool stopAfterOneSecond;
        bool whole;
    };
    const Case cases[] = {
        {"after 4 s", 0, 4000, false, true},
        {"after 9.9 s", 0, 9900, false, true},
        {"after 11 s, a 9 s sequence", 9000, 11000, false, true},
        {"Stop 1 s in", 0, 9900, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AcqRig rig;
        rig.records->Rx[0].Config.Segments[0] = int32_t(int64_t(c.sequenceMs) * 76800 / 1000);
        rig.boards.syncDone = {};
        uint32_t startedAt = 0, stopAt = 0;
        bool reported = false;
        rig.boards.onSequence = [&] { startedAt = rig.usb.services.clockMs; };
        // Looked at as each read of the link begins: the boards' word comes
        // during a read that lasts until after its time (the simulated line
        // hands bytes over only as a read begins; the bus reads in slices
        // of at most 250 ms).
        constexpr uint32_t kReadSliceMs = 250;
        rig.usb.line.onEmptyRead = [&] {
            if (startedAt == 0 || reported) return;
            const uint32_t since = rig.usb.services.clockMs - startedAt;
            if (c.stopAfterOneSecond && stopAt == 0 && since >= 1000) {
                stopAt = rig.usb.services.clockMs;
                windowServices().Mailbox().Request = request::Stop;
            }
            if (since + kReadSliceMs > uint32_t(c.doneAfterMs)) {
                rig.boards.bus.reply(sim::Bytes{0x55, 0xAA});
                reported = true;
            }
        };
        EXPECT_EQ(rig.acq.Acquire(100, false), c.whole);
        ASSERT_NE(startedAt, 0u);
        EXPECT_EQ(rig.count(0, 23), c.whole ? 1 : 0);
        if (c.stopAfterOneSecond) {
            ASSERT_NE(stopAt, 0u);
            // Ended within a second of the Stop, long before the boards
            // would have reported.
            EXPECT_LE(rig.usb.services.clockMs - stopAt, 1000u);
            EXPECT_FALSE(reported);
            EXPECT_FALSE(rig.acq.LastStackLostToLink());
            EXPECT_EQ(rig.usb.port->IsOpen() > 0, true);
        }
        rig.usb.line.onEmptyRead = nullptr;
    }
}

TEST(ProtonAcquisition, StaleRecordsAreNotKept) {
    AcqRig rig;
    ASSERT_TRUE(rig.acq.Acquire(100, false));
    rig.boards.syncReady = 0;
    EXPECT_FALSE(rig.acq.Acquire(100, false));
    EXPECT_EQ(rig.records->RawRx[1][0].count, 0);
    EXPECT_EQ(rig.records->RawTx[0].count, 0);
}

TEST(ProtonAcquisition, CheckRecordsAgainstTheNoiseLevel) {
    AcqRig rig;
    TParameter& p = rig.brova.Parameters();
    p.RangeReel = 1000.0f;
    p.AdcScale = 0.001f;   // a = 1: the limit is the noise level itself
    p.SampleInterval = 2.0f;
    rig.brova.Config().NoiseLevel = 100.0f;
    TComplexBlock& s1 = rig.processing.Demod(1, 0);
    TComplexBlock& s2 = rig.processing.Demod(2, 0);
    s1.count = 200;
    std::fill(s1.re, s1.re + 200, 50.0f);
    std::fill(s1.im, s1.im + 200, -500.0f);
    s2.count = 10;   // too short to be judged
    std::fill(s2.re, s2.re + 10, 1e6f);
    rig.processing.Demod(3, 0).count = 0;
    EXPECT_TRUE(rig.acq.CheckRecords());
    std::fill(s1.im + 100, s1.im + 200, 1000.0f);
    EXPECT_FALSE(rig.acq.CheckRecords());
    std::fill(s1.im, s1.im + 200, 0.0f);
    s2.count = 11;
    EXPECT_FALSE(rig.acq.CheckRecords());
    p.RangeReel = 0.0f;   // no range: every positive value is above the limit 0
    s2.count = 0;
    EXPECT_FALSE(rig.acq.CheckRecords());
}

} // namespace

namespace {

// The instrument falls silent in one exchange of the bus: at its first
// byte, or part-way through its answer (the bytes given). Every board then
// stays silent, so the exchange's missing answer must give the instrument up,
// naming that exchange.
struct ExchangeSilence {
    const char* name;
    int address, cmd, payloadBytes;
    sim::Bytes answered;          // sent before the silence
    std::function<void(AcqRig&)> run;
    const char* exchange;         // as the operator is told
};

void fallSilent(AcqRig& rig) { rig.usb.instrument.silence = -1; }

} // namespace

TEST(ProtonAcquisition, EveryExchangeThatMeetsASilenceGivesTheInstrumentUp) {
    auto selected = [](int address, std::function<void(TProtonBus&)> f) {
        return [address, f](AcqRig& rig) {
            ASSERT_TRUE(rig.bus.SelectBoard(address));
            f(rig.bus);
        };
    };
    const ExchangeSilence cases[] = {
        {"status, first byte", 0, RxCmdStatus, 0, {}, selected(0, [](TProtonBus& b) { float s[5]; b.ReadRxStatus(s); }),
         "receiver 1 did not answer its status request (command 6)"},
        {"status, part-way", 0, RxCmdStatus, 0, {1, 2, 3, 4, 5, 6, 7},
         selected(0, [](TProtonBus& b) { float s[5]; b.ReadRxStatus(s); }),
         "receiver 1 did not answer its status request (command 6)"},
        {"automatic gain, first byte", 0, RxCmdAutoGain, 4, {},
         selected(0, [](TProtonBus& b) { int32_t p; b.ReadAutoGainPeak(p); }),
         "receiver 1 did not answer its automatic gain (command 20)"},
        {"automatic gain, part-way", 0, RxCmdAutoGain, 4, {9, 0},
         selected(0, [](TProtonBus& b) { int32_t p; b.ReadAutoGainPeak(p); }),
         "receiver 1 did not answer its automatic gain (command 20)"},
        {"charge poll, first byte", AddrDcDc1, DcDcChargePoll, 0, {},
         selected(AddrDcDc1, [](TProtonBus& b) { float v; b.PollCharge(v); }),
         "DC/DC converter 1 did not answer its charge poll (command 170)"},
        {"charge poll, part-way", AddrDcDc1, DcDcChargePoll, 0, {0, 0, 0x48},
         selected(AddrDcDc1, [](TProtonBus& b) { float v; b.PollCharge(v); }),
         "DC/DC converter 1 did not answer its charge poll (command 170)"},
        {"converter voltage, first byte", AddrDcDc1, DcDcCmdReadUdc, 0, {},
         selected(AddrDcDc1, [](TProtonBus& b) { float v; b.ReadUdc(v); }),
         "DC/DC converter 1 did not answer its voltage reading (command 6)"},
        {"noise record download", 0, RxCmdNoiseRecord, 4, {},
         selected(0,
                  [](TProtonBus& b) {
                      int32_t count = 0;
                      ASSERT_TRUE(proton_wire::RequestNoiseRecord(b, count));
                      float re[64];
                      proton_wire::DownloadFloats(b, b.CommandExchange(RxCmdNoiseRecord), re, count, 64, nullptr);
                  }),
         "receiver 1 did not answer its noise record request (command 14)"},
        {"record download, part-way", 0, RxCmdDownload, 0, {0x64, 0, 0, 0, 0x64, 0, 0x10},
         [](AcqRig& rig) { rig.acq.Acquire(100, false); }, "receiver 1 did not answer its record download (command 23)"},
        {"transmitter record download, first byte", AddrGenerator, GenCmdPulseDownload, 0, {},
         [](AcqRig& rig) { rig.acq.Acquire(100, false); },
         "the transmitter generator did not answer its pulse record download (command 142)"},
        {"end of the sequence", 85, 170, 0, {}, [](AcqRig& rig) { rig.acq.Acquire(100, false); },
         "the boards did not report the end of the acquisition sequence"},
        {"end of dialogue", 0, RxCmdStatus, 0, {},
         [](AcqRig& rig) {
             ASSERT_TRUE(rig.bus.SelectBoard(0));
             fallSilent(rig);
             rig.bus.ReleaseReceiver();
         },
         "receiver 1 did not answer its end of dialogue (command 2)"},
        {"selection", 2, RxCmdStatus, 0, {},
         [](AcqRig& rig) {
             fallSilent(rig);
             rig.bus.SelectBoard(2);
         },
         "receiver 3 did not answer its selection"},
    };
    for (const ExchangeSilence& c : cases) {
        SCOPED_TRACE(c.name);
        AcqRig rig;
        if (c.address == 85) {
            rig.boards.syncDone = {};
            rig.boards.onSequence = [&] { fallSilent(rig); };
        } else {
            rig.sim().on(c.address, c.cmd, c.payloadBytes, [&](sim::ProtonBusResponder& r, const sim::Bytes&) {
                if (c.cmd == RxCmdNoiseRecord) r.replyInt32(16);   // the count: the download then never starts
                if (!c.answered.empty()) r.replyRaw(c.answered);
                fallSilent(rig);
            });
        }
        QString told;
        try {
            c.run(rig);
        } catch (const TInstrumentSilent& e) {
            told = e.message();
        }
        EXPECT_EQ(told, TPortVirt::SilentText(QString::fromLatin1(c.exchange) +
                                              QStringLiteral(", and no board of the instrument answers on the bus")));
        EXPECT_LE(rig.usb.port->IsOpen(), 0);
        EXPECT_TRUE(rig.usb.port->LinkLost);
    }
}
