// The multi-receiver raw-data file ".Pro" and the receiver set-up file
// "Proton.Mrp": exact layout (the offsets the raw-data viewer reads, checked
// against the viewer tests' own image builder), round trips, short and
// corrupted files.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstring>
#include <memory>

#include "engine/proton/ProtonRawFile.h"
#include "platform/FileIo.h"
#include "viewer/ProFixture.h"

namespace {

// Reads four bytes as a little-endian signed integer, least significant byte first: bytes 01 02 00
// 00 give 513. The cast to uint8_t comes before widening so a byte of 0x80 or more is not
// sign-extended. There is no bounds check, so at + 3 must lie inside the array.
int32_t i32At(const QByteArray& a, qsizetype at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(a[at + i])) << (8 * i);
    return int32_t(v);
}
// Takes the same four little-endian bytes and copies their bit pattern into a float with memcpy
// instead of casting a pointer.
float f32At(const QByteArray& a, qsizetype at) {
    const int32_t u = i32At(a, at);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// A stack with receivers 1 and 3 present and the generator present.
struct Stack {
    // These are the five inputs of BuildProImage; holding records in a unique_ptr makes Stack
    // movable but not copyable.
    TConfig config;
    TParameter parameters;
    TProtonValideRx valideRx;
    TProtonValideTx valideTx;
    std::unique_ptr<TProtonStackRecords> records = std::make_unique<TProtonStackRecords>();

    Stack() {
        config.LarmorFreq = 2345.6f;
        config.NbPulse = 1;
        config.SequenceWords[0] = 1920;
        config.SequenceWords[10] = 12345;
        config.ProtonSampleRateDivider = 4;
        parameters.KAmpl = 0.5f;
        parameters.StackCorrect = 7;
        parameters.PulseNumber = 2;
        // Only receivers 1 and 3 (indices 0 and 2) get entries; the tests set an entry to -1 to
        // drop a receiver.
        valideRx.Entry[0] = 0;
        valideRx.Entry[2] = 2;
        valideTx.Generator = 0;
        TProtonStackRecords& r = *records;
        r.Rx[0].Config.SampleRateDivider = 4;
        r.Rx[0].Calibration[CalGain1] = 1.5f;
        r.Rx[0].Calibration[CalGain2] = 2.0f;
        r.Rx[2].Config.SampleRateDivider = 8;
        r.Rx[2].Calibration[CalGain1] = 0.9f;
        r.Rx[2].Calibration[CalGain2] = 3.1f;
        // The samples cover 0, 1, 65535 and mid-scale 32767, which is stored as 0.0, so the full
        // raw range passes through the stored-value conversion.
        setSamples(r.RawRx[0][0], {32767, 32768, 0});
        setSamples(r.RawRx[1][0], {65535, 1, 40000, 20000});
        setSamples(r.RawRx[2][2], {12345, 54321});
        setSamples(r.RawRx[3][2], {32766});
        r.TxTrueFrequency = 2346.25f;
        r.Tx.Generator.ChannelScale = 0.125f;
        // These are offsets of +800, -804 and +24 from 32767; the layout test expects each one
        // stored as offset times minus the channel scale, so +800 becomes -100.
        setSamples(r.RawTx[0], {32767 + 800, 32767 - 804});
        setSamples(r.RawTx[1], {32767 + 24});
    }
    // Writes the values in order and sets count to how many were given; capacity is not checked,
    // so the lists must stay short.
    static void setSamples(TProtonRawValue& v, std::initializer_list<int> samples) {
        int i = 0;
        for (int s : samples) v.value[i++] = uint16_t(s);
        v.count = i;
    }
    QByteArray image() const { return BuildProImage(config, parameters, valideRx, valideTx, *records); }
};

// ---- layout ------------------------------------------------------------------

TEST(ProFile, LayoutMatchesTheViewersImageBuilder) {
    Stack st;
    const QByteArray mine = st.image();

    // The same stack in the viewer tests' builder, which pokes each value at
    // the offsets the viewer reads.
    pro_fixture::ProFile p;
    p.larmorFreq = st.config.LarmorFreq;
    p.nbPulse = 1;
    p.sequenceWords = {1920, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12345};
    p.configDivider = 4;
    p.kAmpl = 0.5f;
    p.stackCorrect = 7;
    p.pulseNumber = 2;
    // Converts signal s of receiver r with that receiver's own gain scale, which is the conversion
    // the writer applies, so the builder's float channels match byte for byte.
    auto storedRx = [&](int s, int r) {
        std::vector<float> v;
        const TProtonRawValue& raw = st.records->RawRx[s][r];
        for (int i = 0; i < raw.count; ++i)
            v.push_back(ProtonRawToStored(raw.value[i], ProtonRxSampleScale(st.records->Rx[r])));
        return pro_fixture::channel(v);
    };
    // Only the present receivers get sections in the builder; the other slots stay default, like
    // the absent receivers.
    for (int r : {0, 2}) {
        pro_fixture::Receiver rec;
        rec.divider = st.records->Rx[r].Config.SampleRateDivider;
        for (int s = 0; s < 4; ++s) rec.signal[size_t(s)] = storedRx(s, r);
        p.rx[size_t(r)] = rec;
    }
    p.txTrueFreq = 2346.25f;
    // Transmitter channels use the generator's scale negated: 800 times -0.125 gives -100.
    p.txChannel[0] = pro_fixture::channel({800.0f * -0.125f, -804.0f * -0.125f});
    p.txChannel[1] = pro_fixture::channel({24.0f * -0.125f});
    QByteArray theirs = p.build();
    // The sizes must match first, because the later byte ranges index both images at the same
    // offsets.
    ASSERT_EQ(mine.size(), theirs.size());

    // The viewer reads these header fields.
    for (int at : {0, 4, 8 + 4, 8 + 56, 8 + 60, 8 + 100, 948, 948 + 48, 948 + 56})
        EXPECT_EQ(i32At(mine, at), i32At(theirs, at)) << "offset " << at;
    // These two bytes at 936 are compared raw, not read as a 32-bit word.
    EXPECT_EQ(mine.mid(8 + 928, 2), theirs.mid(8 + 928, 2));

    // After the header, the receiver sections and the transmitter block
    // differ only where the builder leaves record fields at zero.
    const qsizetype sections = 8 + 1044;
    // Zeroes n bytes in place. Only the copy m is blanked, so mine stays as written.
    auto blank = [&](QByteArray& a, qsizetype at, int n) { a.replace(at, n, QByteArray(n, '\0')); };
    QByteArray m = mine;
    // Receiver 1: section word at 1052, record at 1056.
    qsizetype at = sections;
    // Each receiver slot starts with a size word: 176 if present, 0 if absent. A present slot
    // holds the 176-byte record and then four signals, each a byte count followed by that many
    // bytes. For example, receiver 1's first signal has 3 samples, a count of 12, and moves at by
    // 16.
    for (int r = 0; r < 4; ++r) {
        const int32_t size = i32At(m, at);
        EXPECT_EQ(size, st.valideRx.Present(r) ? 176 : 0) << "receiver " << r + 1;
        at += 4;
        if (size == 0) continue;
        // Record offset 0 must hold 1 and offset 100 the divider; the 40 bytes at 108 are blanked
        // because the builder leaves them zero.
        EXPECT_EQ(i32At(m, at), 1);
        EXPECT_EQ(i32At(m, at + 100), st.records->Rx[r].Config.SampleRateDivider);
        // Calibration block: not poked by the builder.
        blank(m, at + 108, 40);
        at += 176;
        for (int s = 0; s < 4; ++s) at += 4 + i32At(m, at);
    }
    // The transmitter block follows the four slots: a size word of 72, the true frequency float,
    // then the record, whose channel scale sits at offset 44.
    EXPECT_EQ(i32At(m, at), 72);
    EXPECT_EQ(f32At(m, at + 4), 2346.25f);
    blank(m, at + 8 + 44, 4);  // channel scale
    EXPECT_EQ(m.mid(sections), theirs.mid(sections));
}

// A generator entry of -1 makes the last word of the image, the transmitter size, zero; receivers
// 1 and 3 still count as 2.
TEST(ProFile, AbsentGeneratorWritesAZeroTransmitterWord) {
    Stack st;
    st.valideTx.Generator = -1;
    const QByteArray a = st.image();
    EXPECT_EQ(i32At(a, a.size() - 4), 0);
    auto c = ParseProImage(a);
    EXPECT_FALSE(c->TxPresent);
    EXPECT_EQ(c->ReceiverCount(), 2);
}

TEST(ProFile, EmptySignalIsOneZeroWord) {
    Stack st;
    // Receiver 3 is dropped and all four of receiver 1's signals are emptied, so each signal is a
    // single zero count word.
    st.valideRx.Entry[2] = -1;
    st.records->RawRx[0][0].count = 0;
    st.records->RawRx[1][0].count = 0;
    st.records->RawRx[2][0].count = 0;
    st.records->RawRx[3][0].count = 0;
    const QByteArray a = st.image();
    // Header, receiver 1 (176 + record + four zero words), three absent
    // receivers, and the transmitter block.
    const qsizetype rx1 = 1052;
    EXPECT_EQ(i32At(a, rx1), 176);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(i32At(a, rx1 + 4 + 176 + 4 * s), 0);
    // After receiver 1's four zero words comes receiver 2's slot word, which is 0 because that
    // receiver is absent.
    EXPECT_EQ(i32At(a, rx1 + 4 + 176 + 16), 0);
    auto c = ParseProImage(a);
    EXPECT_EQ(c->ReceiverCount(), 1);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(c->Records.RawRx[s][0].count, 0);
}

// ---- round trip -----------------------------------------------------------------

TEST(ProFile, RoundTripGivesBackEveryRecordAndSample) {
    Stack st;
    // Values that differ from the defaults, including a negative segment and a version with its
    // high byte set, show that records are carried over unchanged.
    st.records->Rx[0].Version = 0x01000003;
    st.records->Rx[0].Config.Segments[17] = -1;
    st.records->Rx[0].Noise = 12.5f;
    st.records->Tx.Transmit.LoopVoltage = 1500.0f;
    st.records->Tx.DcDcId[1] = 9;
    // Every raw value of receiver 1's first record.
    TProtonRawValue& all = st.records->RawRx[1][0];
    // Fills the signal with every uint16 value, unless capacity stops it sooner, so raw to stored
    // float and back must be exact for all of them.
    all.count = 65536 < ProtonRawCapacity ? 65536 : ProtonRawCapacity;
    for (int i = 0; i < all.count; ++i) all.value[i] = uint16_t(i);
    const QByteArray image = st.image();

    auto c = ParseProImage(image);
    EXPECT_EQ(c->Version, 1);
    EXPECT_EQ(c->HeaderSize, 1044);
    EXPECT_EQ(c->Config.LarmorFreq, 2345.6f);
    EXPECT_EQ(c->Config.SequenceWords[10], 12345);
    EXPECT_EQ(c->Parameters.StackCorrect, 7);
    EXPECT_TRUE(c->TxPresent);
    EXPECT_EQ(c->Records.TxTrueFrequency, 2346.25f);
    EXPECT_EQ(c->Records.Tx.Transmit.LoopVoltage, 1500.0f);
    EXPECT_EQ(c->Records.Tx.DcDcId[1], 9);
    EXPECT_EQ(c->Records.Rx[0].Version, 0x01000003u);
    EXPECT_EQ(c->Records.Rx[0].Config.Segments[17], -1);
    EXPECT_EQ(c->Records.Rx[0].Noise, 12.5f);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(c->RxPresent[r], st.valideRx.Present(r));
    for (int s = 0; s < 4; ++s)
        for (int r : {0, 2}) {
            const TProtonRawValue& want = st.records->RawRx[s][r];
            const TProtonRawValue& got = c->Records.RawRx[s][r];
            ASSERT_EQ(got.count, want.count) << s << "," << r;
            for (int i = 0; i < want.count; ++i) ASSERT_EQ(got.value[i], want.value[i]) << s << "," << r << "," << i;
        }
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(c->Records.RawTx[k].count, st.records->RawTx[k].count);
        for (int i = 0; i < st.records->RawTx[k].count; ++i)
            EXPECT_EQ(c->Records.RawTx[k].value[i], st.records->RawTx[k].value[i]);
    }
    // And written again, the same bytes.
    TProtonValideRx vr;
    for (int r = 0; r < 4; ++r) vr.Entry[r] = c->RxPresent[r] ? r : -1;
    TProtonValideTx vt;
    vt.Generator = 0;
    EXPECT_EQ(BuildProImage(c->Config, c->Parameters, vr, vt, c->Records), image);
}

TEST(ProFile, StoredValuesAreNanovolts) {
    TProtonRxRecord rx;
    rx.Calibration[CalGain1] = 1.0f;
    rx.Calibration[CalGain2] = 1.0f;
    // With unit gains the scale is 76296.27368999299 / 1.001. Stored values are (raw - 32767)
    // times scale, so 32767 gives 0 and 32768 gives exactly scale.
    const float scale = ProtonRxSampleScale(rx);
    EXPECT_EQ(scale, float(76296.27368999299 / 1.001));
    EXPECT_EQ(ProtonRawToStored(32767, scale), 0.0f);
    EXPECT_EQ(ProtonRawToStored(32768, scale), scale);
    EXPECT_EQ(ProtonStoredToRaw(ProtonRawToStored(0, scale), scale), 0);
    // Damaged values stay within the sample range.
    EXPECT_EQ(ProtonStoredToRaw(1e30f, scale), 65535);
    EXPECT_EQ(ProtonStoredToRaw(-1e30f, scale), 0);
    EXPECT_EQ(ProtonStoredToRaw(std::numeric_limits<float>::quiet_NaN(), scale), 32767);
    EXPECT_EQ(ProtonStoredToRaw(5.0f, 0.0f), 32767);
}

// The parser reports whatever the header-size word holds, even 999, without validating it.
TEST(ProFile, HeaderSizeIsNotChecked) {
    Stack st;
    QByteArray a = st.image();
    pro_fixture::putI32(a, 4, 999);
    EXPECT_EQ(ParseProImage(a)->HeaderSize, 999);
}

// ---- short and corrupted files ------------------------------------------------------

TEST(ProFile, EveryShortFileIsRefused) {
    Stack st;
    const QByteArray a = st.image();
    // Every prefix of the image, from 0 bytes up to one short, must throw the same message, so no
    // truncation point yields a partial read.
    for (qsizetype n = 0; n < a.size(); ++n) {
        try {
            ParseProImage(a.left(n));
            ADD_FAILURE() << "a file cut to " << n << " bytes was read";
        } catch (const plat::Exception& e) {
            ASSERT_STREQ(e.what(), "Raw-data file ended early") << n;
        }
    }
}

TEST(ProFile, CorruptedSizesAreRefused) {
    Stack st;
    const QByteArray good = st.image();
    const qsizetype rx1 = 1052, sig0 = rx1 + 4 + 176;
    // The image ends with the transmitter block: the 72 size word plus 72 bytes of frequency and
    // record, then channel 0 (a count word and 8 bytes) and channel 1 (a count word and 4 bytes).
    const qsizetype tx = good.size() - (4 + 4 + 68 + 4 + 8 + 4 + 4);
    ASSERT_EQ(i32At(good, tx), 72);
    struct Case { qsizetype at; int32_t value; const char* error; };
    // A section word other than 176 is refused. Counts must be non-negative, multiples of 4 and at
    // most 4 times 76800. An allowed count that runs past the end reports an early end instead.
    const Case cases[] = {
        {rx1, 100, "Raw-data file: bad receiver section"},
        {rx1 + 4, 1, nullptr},  // record contents are not judged
        {sig0, -4, "Raw-data file: bad sample count"},
        {sig0, 6, "Raw-data file: bad sample count"},
        {sig0, 4 * 76801, "Raw-data file: bad sample count"},
        {sig0, 4 * 76800, "Raw-data file ended early"},
        {tx, 71, "Raw-data file: bad transmitter section"},
    };
    for (const Case& c : cases) {
        QByteArray a = good;
        pro_fixture::putI32(a, int(c.at), c.value);
        // A null error marks a change that must still parse.
        if (!c.error) {
            EXPECT_NO_THROW(ParseProImage(a));
            continue;
        }
        try {
            ParseProImage(a);
            ADD_FAILURE() << "accepted " << c.value << " at " << c.at;
        } catch (const plat::Exception& e) {
            EXPECT_STREQ(e.what(), c.error) << c.at;
        }
    }
}

// ---- files on disk --------------------------------------------------------------------

TEST(ProFile, WrittenWholeAndRefusedWhereNoFolderIs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Stack st;
    const QString path = plat::joinPath(dir.path(), "Q1#1.Pro");
    // The written file read back must equal the image; WriteProFile does not create missing
    // folders and throws with the full path.
    WriteProFile(path, st.image());
    QByteArray back;
    ASSERT_TRUE(plat::readWholeFile(path, back));
    EXPECT_EQ(back, st.image());
    const QString nowhere = plat::joinPath(dir.path(), "missing/Q1#2.Pro");
    try {
        WriteProFile(nowhere, st.image());
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const plat::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot create file %1").arg(nowhere));
    }
}

// ---- receiver set-up file ----------------------------------------------------------------

TEST(ProtonSetupFile, AlwaysSevenHundredSeventyTwoBytesAndRoundTrips) {
    TProtonRxRecord rx[4];
    TProtonTxRecord tx;
    // The image is always four 176-byte receiver records plus a 68-byte transmitter record at 704,
    // which makes 772 bytes.
    EXPECT_EQ(BuildProtonSetupImage(rx, tx).size(), 772);
    rx[3].Config.SampleRateDivider = 6;
    rx[1].Version = 77;
    tx.Generator.ChannelScale = 0.5f;
    const QByteArray image = BuildProtonSetupImage(rx, tx);
    ASSERT_EQ(image.size(), 772);
    EXPECT_EQ(i32At(image, 3 * 176 + 100), 6);
    EXPECT_EQ(i32At(image, 176 + 4), 77);
    EXPECT_EQ(f32At(image, 704 + 44), 0.5f);

    TProtonRxRecord rxBack[4];
    TProtonTxRecord txBack;
    // The parser returns the number of whole records it read: four receivers and the transmitter
    // make 5.
    EXPECT_EQ(ParseProtonSetupImage(image, rxBack, txBack), 5);
    EXPECT_EQ(BuildProtonSetupImage(rxBack, txBack), image);
}

TEST(ProtonSetupFile, ShortFileTakesOnlyWholeRecords) {
    TProtonRxRecord rx[4];
    TProtonTxRecord tx;
    for (int r = 0; r < 4; ++r) rx[r].Config.Turns = r + 1;
    tx.DcDcId[0] = 5;
    const QByteArray image = BuildProtonSetupImage(rx, tx);

    TProtonRxRecord into[4];
    TProtonTxRecord txInto;
    into[2].Config.Turns = 99;
    into[3].Config.Turns = 99;
    // Cutting the image to 2 times 176 plus 100 bytes leaves two whole records. The partial third
    // one is not applied, so entries 2 and 3 keep their 99, and the transmitter is never reached.
    EXPECT_EQ(ParseProtonSetupImage(image.left(2 * 176 + 100), into, txInto), 2);
    EXPECT_EQ(into[0].Config.Turns, 1);
    EXPECT_EQ(into[1].Config.Turns, 2);
    EXPECT_EQ(into[2].Config.Turns, 99);
    EXPECT_EQ(into[3].Config.Turns, 99);
    EXPECT_EQ(txInto.DcDcId[0], 0);
    // At 771 bytes all four receivers are whole but the transmitter record is one byte short, so 4
    // are read and txInto keeps 0.
    EXPECT_EQ(ParseProtonSetupImage(image.left(771), into, txInto), 4);
    EXPECT_EQ(txInto.DcDcId[0], 0);
}

} // namespace
