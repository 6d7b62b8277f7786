/*
 * Tests the sounding-file image, which is a 1272-byte header followed by one record per moment.
 * SoundingImage and WriteSoundingRecord write it, and SoundingHeader::ReadImage and
 * ReadSoundingRecord read it back. makeRecord fills a TSignal with seeded random values, so any
 * field that is misplaced or dropped breaks the byte-exact comparison. makeHeader sets a few
 * header fields. i32At reads a little-endian 32-bit word at a byte offset. The tests check header
 * offsets, the record-size formula, which moments get written, the round trip, and that damaged
 * records are refused.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "engine/SoundingFile.h"

namespace {

// A record with the given block counts and distinct values everywhere.
std::unique_ptr<TSignal> makeRecord(const int (&counts)[6], unsigned seed) {
    auto r = std::make_unique<TSignal>();
    // A fixed seed makes each record reproducible, and different seeds make the records of one
    // image differ.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> v(-1000.0f, 1000.0f);
    // The seed also enters the settings, so two records differ outside their blocks as well.
    r->LarmorFreq = 2000.0f + seed;
    r->PulseMoment = 8;
    r->SetComment(QStringLiteral("site %1").arg(seed));
    r->Noise = v(rng);
    r->StackCorrect = 3;
    r->LastMoment = 1;
    for (int k = 0; k < 6; ++k) {
        r->Weight[k] = v(rng);
        // Only the first counts[k] points are filled, and the count decides how many points the
        // writer stores for the block.
        r->Blocks[k].count = counts[k];
        for (int i = 0; i < counts[k]; ++i) {
            r->Blocks[k].re[i] = v(rng);
            r->Blocks[k].im[i] = v(rng);
        }
    }
    // Both result slots get random values, so a round trip that drops or swaps a result field
    // shows up in the byte comparison.
    for (TSignalResult& res : r->Results) {
        res.Q = v(rng); res.CurrentPhase = v(rng); res.Frequency = v(rng); res.Phase = v(rng);
        res.E0 = v(rng); res.T2Star = v(rng); res.Noise = v(rng);
    }
    return r;
}

// LastMoment decides how many of the given records are written: with one record, 5 still writes
// one record and -1 writes none.
SoundingHeader makeHeader(int lastMoment) {
    SoundingHeader h;
    h.ModelCode = 9;
    // "Brova" and its terminator fit the fixed Name array.
    std::strcpy(h.Name, "Brova");
    h.State = 1;
    h.RestartMoment = 1;
    h.HardConfig.UdcMax = 400;
    h.Config.PulseMoment = 8;
    h.Config.SetComment(QStringLiteral("north shore"));
    h.Parameters.LastMoment = lastMoment;
    h.Parameters.PulseNumber = 1;
    return h;
}

// Bytes are combined from the highest address down, so the byte at off is the least significant:
// bytes 09 00 00 00 give 9.
int32_t i32At(const QByteArray& a, size_t off) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(a[static_cast<qsizetype>(off) + i]);
    return static_cast<int32_t>(v);
}

} // namespace

// A nested field lies at the header's offset of its struct plus the struct's own offset of the
// field.
TEST(SoundingFile, HeaderFieldsAtTheirOffsets) {
    QByteArray a;
    plat::ByteWriter w(a);
    makeHeader(1).WriteImage(w);
    ASSERT_EQ(a.size(), 1272);
    EXPECT_EQ(i32At(a, SoundingHeader::OffModelCode), 9);
    // Six bytes are compared so that the terminator after the five letters is checked too.
    EXPECT_EQ(a.mid(SoundingHeader::OffName, 6), QByteArray("Brova\0", 6));
    EXPECT_EQ(i32At(a, SoundingHeader::OffState), 1);
    EXPECT_EQ(i32At(a, SoundingHeader::OffRestartMoment), 1);
    EXPECT_EQ(i32At(a, int(SoundingHeader::OffHardConfig) + int(StHardConfig::OffUdcMax)), 400);
    EXPECT_EQ(i32At(a, int(SoundingHeader::OffConfig) + int(TConfig::OffPulseMoment)), 8);
    EXPECT_EQ(i32At(a, int(SoundingHeader::OffParameters) + int(TParameter::OffLastMoment)), 1);
}

// The fixed 1148 bytes are 940 of settings, 104 of parameters, 24 of weights, 24 of counts and 56
// of results (2 results of 7 floats). Record a has 10 + 20 + 5 = 35 points, which add 280 bytes.
TEST(SoundingFile, SizeFollowsTheBlockCounts) {
    auto a = makeRecord({10, 0, 20, 0, 0, 5}, 1);
    auto b = makeRecord({0, 0, 0, 0, 0, 0}, 2);
    // Per record: 940 + 104 + 24 weights + 6 counts + 2 results, then 8 bytes a point.
    EXPECT_EQ(SoundingRecordSize(*a), 1148u + 8u * 35u);
    EXPECT_EQ(SoundingRecordSize(*b), 1148u);
    const QByteArray image = SoundingImage(makeHeader(1), {a.get(), b.get()});
    // The image is the header followed by the records in the order given, so 1272 + 1428 + 1148
    // bytes.
    EXPECT_EQ(image.size(), 1272 + 1148 + 280 + 1148);
    // The first block count of record 0 sits after its settings, parameters and weights.
    EXPECT_EQ(i32At(image, 1272 + 940 + 104 + 24), 10);
}

// A record of six one-point blocks is 1148 + 6 × 8 = 1196 bytes. LastMoment 5 still writes only
// the one record given, and -1 writes only the header.
TEST(SoundingFile, WriterSkipsMomentsPastTheRecords) {
    auto a = makeRecord({1, 1, 1, 1, 1, 1}, 3);
    EXPECT_EQ(SoundingImage(makeHeader(5), {a.get()}).size(), 1272 + 1148 + 48);
    EXPECT_EQ(SoundingImage(makeHeader(-1), {a.get()}).size(), 1272);
}

TEST(SoundingFile, ByteExactRoundTrip) {
    // 76800 points in block 2 is the largest count accepted, since DamagedRecordsAreRefused shows
    // that 76801 is refused.
    auto a = makeRecord({100, 7, 76800, 0, 3, 0}, 4);
    auto b = makeRecord({0, 12, 0, 12, 0, 9}, 5);
    const QByteArray image = SoundingImage(makeHeader(1), {a.get(), b.get()});

    plat::ByteReader r(image);
    SoundingHeader h;
    h.ReadImage(r);
    auto ra = std::make_unique<TSignal>();
    auto rb = std::make_unique<TSignal>();
    ASSERT_TRUE(ReadSoundingRecord(r, *ra));
    ASSERT_TRUE(ReadSoundingRecord(r, *rb));
    // The two reads must consume the image exactly, with no byte left over.
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_STREQ(h.Name, "Brova");
    EXPECT_EQ(ra->Blocks[2].count, 76800);
    EXPECT_EQ(rb->Blocks[5].im[8], b->Blocks[5].im[8]);
    // Writing the records read back must give back the same image byte for byte, so every field
    // that is read is also kept.
    EXPECT_EQ(SoundingImage(h, {ra.get(), rb.get()}), image);
}

TEST(SoundingFile, DamagedRecordsAreRefused) {
    auto a = makeRecord({4, 4, 4, 4, 4, 4}, 6);
    QByteArray rec;
    plat::ByteWriter w(rec);
    WriteSoundingRecord(w, *a);
    // Offset of block 0's count within a record, after settings, parameters and weights.
    const size_t firstCount = 940 + 104 + 24;
    // Returns a copy of the record with n written little-endian over the first block count.
    auto withCount = [&](int32_t n) {
        QByteArray bad = rec;
        for (int i = 0; i < 4; ++i) bad[static_cast<qsizetype>(firstCount) + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        return bad;
    };
    auto out = std::make_unique<TSignal>();
    // The variants are a negative count, one past capacity, 1000 points where the data holds only
    // 24 × 8 bytes, a record one byte short, and a record cut inside its settings.
    for (const QByteArray& bad : {withCount(-1), withCount(76801), withCount(1000), rec.left(rec.size() - 1),
                                  rec.left(500)}) {
        plat::ByteReader r(bad);
        EXPECT_FALSE(ReadSoundingRecord(r, *out));
        EXPECT_EQ(out->Results[0].E0, 0.0f);   // nothing half-read is kept
    }
    // The same out still reads the intact record after all the failed reads.
    plat::ByteReader good(rec);
    EXPECT_TRUE(ReadSoundingRecord(good, *out));
}

TEST(SoundingFile, ShortHeaderThrowsAndNameGetsItsTerminator) {
    QByteArray a;
    plat::ByteWriter w(a);
    SoundingHeader h = makeHeader(0);
    // The name fills its whole array, so the file has no terminator to copy.
    std::memset(h.Name, 'x', sizeof h.Name);   // no terminator in the file
    h.WriteImage(w);
    SoundingHeader back;
    plat::ByteReader r(a);
    back.ReadImage(r);
    // ReadImage ends the name at its last byte, so strlen is one less than the array size.
    EXPECT_EQ(std::strlen(back.Name), InstrumentNameSize - 1);
    // One byte less than the 1272-byte header must throw rather than return a partial header.
    plat::ByteReader shortReader(a.left(1271));
    EXPECT_THROW(back.ReadImage(shortReader), plat::Exception);
}
