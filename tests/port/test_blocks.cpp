// Checksums, checksummed blocks and the bulk download, on the in-memory link.
#include "PortRigs.h"

#include <gtest/gtest.h>

using sim::Bytes;

namespace {

// This is a little-endian 16-bit word, so word(3) is {0x03, 0x00}.
Bytes word(int w) { return {uint8_t(w & 0xFF), uint8_t((w >> 8) & 0xFF)}; }

// Appends sim::byteSum as its low byte then its high byte, the order the port's blocks use.
Bytes withSum(Bytes data) {
    const uint16_t s = sim::byteSum(data);
    data.push_back(uint8_t(s & 0xFF));
    data.push_back(uint8_t(s >> 8));
    return data;
}

} // namespace

TEST(Checksum, ByteSumsModulo65536) {
    struct Case { Bytes data; uint16_t sum; };
    // 'a'+'b'+'c' = 97+98+99 = 294. 300 bytes of 255 sum to 76500, which is 10964 mod 65536.
    // 0x80+0x80 carries into the high byte as 0x100.
    const Case cases[] = {
        {{'a', 'b', 'c'}, 294},
        {{}, 0},
        {Bytes(300, 0xFF), 10964},
        {{0x80, 0x80}, 0x100},
    };
    for (const auto& c : cases) EXPECT_EQ(TPortVirt::Checksum(c.data.data(), int(c.data.size())), c.sum);
}

TEST(WriteBlockChecked, DataThenSumLowByteFirst) {
    // ComRig(false) has no instrument, so written holds only the port's bytes.
    ComRig rig(false);
    const Bytes data = {0x01, 0x02, 0xFF, 0x80};
    rig.port->WriteBlockChecked(data.data(), int(data.size()));
    // 1+2+255+128 = 386 = 0x0182, sent as 0x82 then 0x01.
    EXPECT_EQ(rig.line.written, (Bytes{0x01, 0x02, 0xFF, 0x80, 0x82, 0x01}));
}

TEST(ReadBlockChecked, FullBlockAndBothSumBytesRequired) {
    struct Case { const char* name; Bytes wire; bool good; };
    const Bytes data = {5, 6, 7, 8};
    Bytes badSum = withSum(data);
    // Flipping one bit of the high sum byte spoils only the sum.
    badSum.back() ^= 1;
    Bytes missingSumByte = withSum(data);
    missingSumByte.pop_back();
    const Case cases[] = {
        {"good", withSum(data), true},
        {"bad sum", badSum, false},
        {"silent", {}, false},
        {"short block", {5, 6}, false},
        {"one sum byte", missingSumByte, false},
        // A zeroed block with a zero sum is only good when it really came.
        {"zero block", withSum({0, 0, 0, 0}), true},
    };
    for (const auto& c : cases) {
        ComRig rig(false);
        rig.line.feed(c.wire);
        char buf[4] = {};
        // Each case gets its own rig and 1000 ms; the buffer starts zeroed, so only bytes that
        // really came can make the read good.
        EXPECT_EQ(rig.port->ReadBlockChecked(buf, 4, 1000), c.good) << c.name;
    }
}

TEST(ReadBlockAck, GoodBlockIsAcknowledged) {
    ComRig rig;
    const Bytes data = pattern(16);
    rig.instrument.sendBlock(data, true);
    char buf[16];
    EXPECT_TRUE(rig.port->ReadBlockAck(buf, 16, 1000));
    EXPECT_EQ(Bytes(buf, buf + 16), data);
    // 0x55 is the only byte sent back after a good block.
    EXPECT_EQ(rig.line.written, (Bytes{0x55}));
    EXPECT_EQ(rig.instrument.acks, 1);
}

TEST(ReadBlockAck, BadBlockAskedAgainWithTwoBB) {
    ComRig rig;
    const Bytes data = pattern(16);
    rig.instrument.badChecksums = 1;
    rig.instrument.sendBlock(data, true);
    char buf[16];
    // Time already slept is noted first, so only the pause between the two 0xBB requests is
    // measured.
    const uint64_t slept = rig.services.sleptMs;
    EXPECT_TRUE(rig.port->ReadBlockAck(buf, 16, 1000));
    EXPECT_EQ(Bytes(buf, buf + 16), data);
    // 0xBB twice, 100 ms apart, and nothing after the second reading.
    EXPECT_EQ(rig.line.written, (Bytes{0xBB, 0xBB}));
    EXPECT_GE(rig.services.sleptMs - slept, 100u);
    // One bad checksum costs one resend, because the second reading was good.
    EXPECT_EQ(rig.instrument.blockResends, 1);
}

TEST(ReadBlockAck, SecondBadReadingFailsWithoutFurtherAnswer) {
    ComRig rig;
    rig.instrument.badChecksums = 2;
    rig.instrument.sendBlock(pattern(8), true);
    char buf[8];
    EXPECT_FALSE(rig.port->ReadBlockAck(buf, 8, 1000));
    // After a second bad reading the port sends nothing beyond the two 0xBB and returns false.
    EXPECT_EQ(rig.line.written, (Bytes{0xBB, 0xBB}));
}

// The one checksummed-block reader, with the protocol's plain limits and
// with each of the limits a caller may add: what it returns, what it sends
// back, and how long it keeps the program waiting on the program's clock.
TEST(ReadBlockAck, ReadingsAndTheirLimits) {
    constexpr int kLen = 16;
    constexpr int kMs = 5000;
    const Bytes data = pattern(kLen);
    Bytes badSum = withSum(data);
    badSum.back() ^= 1;
    Bytes shortBlock = withSum(Bytes(data.begin(), data.begin() + kLen - 2));
    const Bytes partWay(data.begin(), data.begin() + 10);
    const TBlockReading plain;
    TBlockReading stall;
    // With these two limits the silent part-way case below ends within 3000 to 4000 ms, where the
    // plain reading takes twice kMs.
    stall.stallMs = 1000;
    stall.resendFirstByteMs = 2000;
    TBlockReading nothingNotAskedAgain;
    // Not asked again, a silent line fails after one kMs wait and nothing is written.
    nothingNotAskedAgain.askAgainWhenNothingCame = false;
    TBlockReading endsOnStop = nothingNotAskedAgain;
    // This keeps the no-ask-again setting and adds that a pending Stop ends the wait for the first
    // byte.
    endsOnStop.firstByteEndsOnStop = true;
    struct Case {
        const char* name;
        TBlockReading how;
        Bytes wire;       // what the instrument sends first
        Bytes resent;     // what it sends once asked again (after the second 0xBB)
        bool stop;        // the operator's Stop is asked
        bool good;
        Bytes written;
        // These bounds are on the program's clock for the whole ReadBlockAck call, not on real
        // time.
        uint32_t atLeastMs, atMostMs;
    };
    // The times follow the waits. A good block costs almost nothing, and one pause before asking
    // again gives at least 100 ms. Silence part-way, or nothing at all, waits kMs before and kMs
    // after asking again, so 2 * kMs.
    const Case cases[] = {
        {"good block", plain, withSum(data), {}, false, true, {0x55}, 0, 50},
        {"bad sum, then good", plain, badSum, withSum(data), false, true, {0xBB, 0xBB}, 100, 300},
        {"short block: the sum fills it", plain, shortBlock, {}, false, false, {0xBB, 0xBB}, 100, kMs + 500},
        {"silent part-way", plain, partWay, {}, false, false, {0xBB, 0xBB}, 2 * kMs, 2 * kMs + 500},
        {"silent part-way, stall and resend limits", stall, partWay, {}, false, false, {0xBB, 0xBB}, 3000, 4000},
        {"nothing came", plain, {}, {}, false, false, {0xBB, 0xBB}, 2 * kMs, 2 * kMs + 500},
        {"nothing came, not asked again", nothingNotAskedAgain, {}, {}, false, false, {}, kMs, kMs + 300},
        // Stop on an instrument quiet since the link opened: the wait ends
        // at the quiet limit, and at once when the caller asks for that.
        {"Stop pending", nothingNotAskedAgain, {}, {}, true, false, {}, 1000, TPortVirt::kQuietAtStopMs},
        {"Stop pending, first byte ends on Stop", endsOnStop, {}, {}, true, false, {}, 0, 300},
        // A block that comes while Stop is pending is read and acknowledged.
        {"Stop pending, block comes", endsOnStop, withSum(data), {}, true, true, {0x55}, 0, 50},
    };
    for (const auto& c : cases) {
        ComRig rig(false);
        rig.line.feed(c.wire);
        int bad = 0;
        // The instrument's resend happens only when the second 0xBB is written, which is when the
        // port asks again.
        rig.line.onWrite = [&](uint8_t b) {
            if (b == 0xBB && ++bad == 2) rig.line.feed(c.resent);
        };
        // StopAsked is set only in the Stop cases, and there it always answers true.
        if (c.stop) rig.port->StopAsked = [] { return true; };
        char buf[kLen] = {};
        // BytesHeard is read before and after, so the check below counts only this call's bytes.
        const uint64_t heard = rig.port->BytesHeard();
        const uint32_t start = rig.services.clockMs;
        EXPECT_EQ(rig.port->ReadBlockAck(buf, kLen, kMs, c.how), c.good) << c.name;
        const uint32_t spent = rig.services.clockMs - start;
        EXPECT_EQ(rig.line.written, c.written) << c.name;
        EXPECT_GE(spent, c.atLeastMs) << c.name;
        EXPECT_LE(spent, c.atMostMs) << c.name;
        if (c.good) EXPECT_EQ(Bytes(buf, buf + kLen), data) << c.name;
        // Every byte read is heard by the link, which tells silence.
        const size_t sent = c.wire.size() + (bad >= 2 ? c.resent.size() : 0);
        EXPECT_EQ(rig.port->BytesHeard() - heard, sent) << c.name;
    }
}

TEST(Getstring, LimitAndLineEnds) {
    ComRig rig(false);
    // 50 bytes with no line end: getstring stops at the 40-character limit and still returns true.
    const std::string fifty(50, 'x');
    rig.line.feed(Bytes(fifty.begin(), fifty.end()));
    QString line;
    EXPECT_TRUE(rig.port->getstring(line, 40, 1000));
    EXPECT_EQ(line, QString(40, 'x'));

    ComRig crlf(false);
    const std::string text = "ab\r\ncd";
    crlf.line.feed(Bytes(text.begin(), text.end()));
    EXPECT_TRUE(crlf.port->getstring(line, 40, 1000));
    // The CR LF ends the line and neither byte is stored.
    EXPECT_EQ(line, "ab");
    // A carriage return counts against the limit but is not stored.
    ComRig limit(false);
    const std::string t2 = "a\rbc";
    limit.line.feed(Bytes(t2.begin(), t2.end()));
    EXPECT_TRUE(limit.port->getstring(line, 3, 1000));
    // With limit 3, the bytes a, CR and b fill the line and c is left on the line.
    EXPECT_EQ(line, "ab");
    // Nothing more: the line is cleared and false returned.
    EXPECT_FALSE(crlf.port->getstring(line, 40, 1000));
    EXPECT_TRUE(line.isEmpty());
}

// ---- bulk download ----

TEST(XbtCload, TranscriptAndProgress) {
    ComRig rig;
    const Bytes data = pattern(1200);
    rig.instrument.armDownload(data);
    RecordingProgress bar;
    RecordingLamp lamp;
    ASSERT_TRUE(rig.port->xbtCload(&bar, &lamp));
    EXPECT_EQ(rig.port->Stream, data);
    // Start byte, then the sequence numbers 1..3 and the closing 4.
    Bytes expected = {0x00};
    // Each sequence number goes out as a little-endian word after the single start byte.
    for (int s : {1, 2, 3, 4}) {
        const Bytes w = word(s);
        expected.insert(expected.end(), w.begin(), w.end());
    }
    EXPECT_EQ(rig.line.written, expected);
    EXPECT_EQ(bar.max, 1200);
    // The bar shows 0 at the start, then the running total after each 528-byte block (528, 1056,
    // 1200), then 0 when done.
    EXPECT_EQ(bar.positions, (std::vector<int>{0, 528, 1056, 1200, 0}));
    // There is one lamp state per block, each false because no block was bad.
    EXPECT_EQ(lamp.states, (std::vector<bool>{false, false, false}));
    // busyDepth back at 0 with busyMax at least 1 shows the busy state was raised and each raise
    // undone.
    EXPECT_EQ(rig.services.busyDepth, 0);
    EXPECT_GE(rig.services.busyMax, 1);
}

TEST(XbtCload, SilentInstrumentSendsFiveStartBytes) {
    ComRig rig(false);
    RecordingProgress bar;
    const uint32_t before = rig.services.clockMs;
    EXPECT_FALSE(rig.port->xbtCload(&bar, nullptr));
    EXPECT_EQ(rig.line.written, Bytes(5, 0x00));
    // Each of the five start bytes is waited on for at least 3000 ms of the program's clock before
    // the download fails.
    EXPECT_GE(rig.services.clockMs - before, 5u * 3000u);
    // Only the starting 0 reaches the bar, because no total came.
    EXPECT_EQ(bar.positions, (std::vector<int>{0}));
    EXPECT_EQ(rig.services.busyDepth, 0);
}

TEST(XbtCload, EchoAtFifthStartAttemptIsNotJudged) {
    ComRig rig(false);
    int starts = 0;
    rig.line.onWrite = [&](uint8_t b) {
        // A 0x00 fed in answer to the fifth start byte still ends in failure, and no sixth start
        // byte is written.
        if (b == 0 && ++starts == 5) rig.line.feed({0x00});
    };
    EXPECT_FALSE(rig.port->xbtCload(nullptr, nullptr));
    EXPECT_EQ(starts, 5);
}

TEST(XbtCload, BadChecksumAsksForTheSameBlock) {
    ComRig rig;
    const Bytes data = pattern(1000);
    rig.instrument.armDownload(data, 500);
    rig.instrument.badChecksums = 1;
    RecordingLamp lamp;
    ASSERT_TRUE(rig.port->xbtCload(nullptr, &lamp));
    EXPECT_EQ(rig.port->Stream, data);
    // Sequence 1 is asked for twice, because a bad block makes the port repeat the same number
    // rather than advance. 1000 bytes in 500-byte blocks then ends with 2 and the closing 3.
    EXPECT_EQ(rig.instrument.sequencesSeen, (std::vector<int>{1, 1, 2, 3}));
    // The lamp is on for the bad reading, then off for each of the two good blocks.
    EXPECT_EQ(lamp.states, (std::vector<bool>{true, false, false}));
}

TEST(XbtCload, ShortBlockIsAMismatch) {
    ComRig rig;
    const Bytes data = pattern(600);
    rig.instrument.armDownload(data, 300);
    // One block comes shorter than announced; it is asked for once more and the stream still ends
    // whole.
    rig.instrument.shortBlocks = 1;
    ASSERT_TRUE(rig.port->xbtCload(nullptr, nullptr));
    EXPECT_EQ(rig.port->Stream, data);
    EXPECT_EQ(rig.instrument.downloadResends, 1);
}

// The announced total comes without a sum. Spoilt, it would have the
// download ask for blocks that are not there, or end before the last and
// leave the instrument in the middle of it; a caller that knows the size has
// the whole record, and the instrument ends its download with the program.
TEST(XbtCload, AKnownSizeStandsAgainstASpoiltTotal) {
    const Bytes data = pattern(2048);
    for (const int64_t announced : {int64_t(2048), int64_t(20992), int64_t(8), int64_t(0)}) {
        ComRig rig;
        // The totals tried are the right one, one far larger, one smaller than a block, and zero.
        // With 2048 known, each gives four blocks of 528 (the last holding 464) and the closing 5.
        rig.instrument.armDownload(data, 528, announced);
        Bytes dest(4096, 0xAA);
        // The last argument is the size the caller knows, and the return is the number of bytes
        // stored.
        EXPECT_EQ(rig.port->ReadAllToBuffer(dest.data(), dest.size(), nullptr, nullptr, 2048), 2048) << announced;
        EXPECT_EQ(Bytes(dest.begin(), dest.begin() + 2048), data) << announced;
        EXPECT_TRUE(rig.instrument.downloadFinished) << announced;
        EXPECT_EQ(rig.instrument.sequencesSeen, (std::vector<int>{1, 2, 3, 4, 5})) << announced;
        // No message box is shown for any of these totals.
        EXPECT_TRUE(rig.services.boxTexts().isEmpty()) << announced;
    }
}

TEST(XbtCload, EndlessBadBlocksGiveUp) {
    ComRig rig;
    rig.instrument.armDownload(pattern(600), 300);
    rig.instrument.badChecksums = 1000;
    RecordingProgress bar;
    EXPECT_FALSE(rig.port->xbtCload(&bar, nullptr));
    // With every block bad, the port stops after kMaxBadBlocksInRow readings, which is one fewer
    // resend. It stores nothing and returns the bar to 0.
    EXPECT_EQ(rig.instrument.downloadResends, TPortVirt::kMaxBadBlocksInRow - 1);
    EXPECT_TRUE(rig.port->Stream.empty());
    EXPECT_EQ(bar.positions.back(), 0);
}

TEST(XbtCload, SequenceWrapsFrom127To1) {
    ComRig rig;
    const Bytes data = pattern(130);
    // A block size of 1 makes 130 blocks. Numbers run 1 to 127 and then wrap to 1, the last three
    // blocks take 1 to 3, and the closing word is 4, so 131 words in all.
    rig.instrument.armDownload(data, 1);
    ASSERT_TRUE(rig.port->xbtCload(nullptr, nullptr));
    EXPECT_EQ(rig.port->Stream, data);
    const auto& seen = rig.instrument.sequencesSeen;
    ASSERT_EQ(seen.size(), 131u);
    EXPECT_EQ(seen[126], 127);
    EXPECT_EQ(seen[127], 1);
    EXPECT_EQ(seen.back(), 4);
}

TEST(XbtCload, OversizeLengthWordTakesTheRestOrAFullBlock) {
    struct Case { size_t size; size_t firstBlock; };
    // The length word is too large: with 1000 bytes left the port takes a full 528-byte block, and
    // with 100 left it takes those 100.
    for (const Case c : {Case{1000, 528}, Case{100, 100}}) {
        ComRig rig;
        const Bytes data = pattern(c.size);
        rig.instrument.armDownload(data);
        rig.instrument.oversizeLengths = 1;
        RecordingProgress bar;
        ASSERT_TRUE(rig.port->xbtCload(&bar, nullptr)) << c.size;
        EXPECT_EQ(rig.port->Stream, data);
        ASSERT_GE(bar.positions.size(), 2u);
        EXPECT_EQ(size_t(bar.positions[1]), c.firstBlock);
    }
}

TEST(XbtCload, NoTotalRunsTheBlockLoopOnce) {
    // Announced total 0: one block is stored when good, none when bad.
    for (bool bad : {false, true}) {
        ComRig rig;
        const Bytes data = pattern(200);
        rig.instrument.armDownload(data, 100, 0);
        rig.instrument.badChecksums = bad ? 1 : 0;
        RecordingProgress bar;
        rig.port->xbtCload(&bar, nullptr);
        // A total of 0 still sets the bar's range to one block size, 528.
        EXPECT_EQ(bar.max, 528);
        // There is a single pass: 100 bytes are stored when the block was good and none when it
        // was bad. Only sequence 1 and one closing word are sent.
        EXPECT_EQ(rig.port->Stream.size(), bad ? 0u : 100u);
        EXPECT_EQ(rig.instrument.sequencesSeen.front(), 1);
        EXPECT_EQ(rig.instrument.sequencesSeen.size(), 2u);
    }
}

TEST(XbtCload, ProgressReturnsToZeroPastItsMaximum) {
    ComRig rig;
    // 150 is announced but 200 bytes come in blocks of 100. After the second block the running 200
    // passes 150, so the bar shows 0 rather than 200.
    rig.instrument.armDownload(pattern(200), 100, 150);
    RecordingProgress bar;
    ASSERT_TRUE(rig.port->xbtCload(&bar, nullptr));
    EXPECT_EQ(bar.positions, (std::vector<int>{0, 100, 0, 0}));
    EXPECT_EQ(rig.port->Stream.size(), 200u);
}

TEST(XbtCload, ClosedLinkRaises) {
    ComRig rig(true, false);
    // A closed link raises an exception with the operation's name, and the busy state is still
    // undone.
    EXPECT_EQ(raisedText([&] { rig.port->xbtCload(nullptr, nullptr); }), "Port err. xbtCload");
    EXPECT_EQ(rig.services.busyDepth, 0);
}

TEST(ReadAllToBuffer, CopiesWithinCapacityOnly) {
    const Bytes data = pattern(700);
    {
        ComRig rig;
        rig.instrument.armDownload(data);
        Bytes dest(700);
        // A buffer of exactly 700 bytes takes the whole download.
        EXPECT_EQ(rig.port->ReadAllToBuffer(dest.data(), dest.size(), nullptr, nullptr), 700);
        EXPECT_EQ(dest, data);
    }
    {
        ComRig rig;
        rig.instrument.armDownload(data);
        Bytes dest(600, 0xAA);
        // 600 bytes is too small, so the call returns -1, leaves the buffer untouched and shows an
        // Err. Buffer box.
        EXPECT_EQ(rig.port->ReadAllToBuffer(dest.data(), dest.size(), nullptr, nullptr), -1);
        EXPECT_EQ(dest, Bytes(600, 0xAA));
        EXPECT_EQ(rig.services.boxTexts(), QStringList{"Err. Buffer"});
    }
    {
        ComRig rig;
        rig.instrument.armDownload(data);
        // A null buffer of size 0 returns 0 rather than -1.
        EXPECT_EQ(rig.port->ReadAllToBuffer(nullptr, 0, nullptr, nullptr), 0);
    }
    {
        ComRig rig(false);
        Bytes dest(10);
        // Without an instrument the download fails and -1 is returned.
        EXPECT_EQ(rig.port->ReadAllToBuffer(dest.data(), dest.size(), nullptr, nullptr), -1);
    }
}
