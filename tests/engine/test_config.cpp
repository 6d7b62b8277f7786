/*
 * Tests for the configuration records, checked through their outputs. The byte image of a record
 * is checked at fixed offsets, read back and compared again; the setters are checked for how they
 * clamp and round; the user-config reader is checked with key=value lists fed through the record's
 * view. Tests that read a list share one fixture whose record is reused across cases, so each case
 * also shows which values a later read overwrites and which it keeps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/Brovatools.h"
#include "engine/Config.h"
#include "platform/Format.h"
#include "platform/StringList.h"
#include "support/FakeServices.h"

using testing_support::FakeServices;

namespace {

// Reads a little-endian 32-bit word: the loop starts at the highest byte and shifts it up, so
// bytes 00 00 FA 44 at off give 0x44FA0000.
uint32_t u32At(const QByteArray& a, int off) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(a[off + i]);
    return v;
}
// Takes the same little-endian word and copies its bits into a float with memcpy, with no numeric
// conversion.
float f32At(const QByteArray& a, int off) {
    const uint32_t b = u32At(a, off);
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// A record whose view hands back exactly the list a test gives it.
struct UserConfigRead : ::testing::Test {
    // Declared before cfg, so it is constructed before the record and destroyed after it; tests
    // count message boxes through services.boxes.
    FakeServices services;
    TUserConfig cfg;
    // Replaces what the view holds with the given lines, so each call starts from exactly that
    // list.
    void feed(const QStringList& lines) { cfg.ConfigView()->LoadFromStrings(plat::StringList(lines)); }
    // Loads the lines and parses them into the record; calling it again on the same cfg shows that
    // keys missing from the new list fall back to their defaults.
    void read(const QStringList& lines) {
        feed(lines);
        cfg.ReadUserConfig();
    }
};

} // namespace

// Fixes the 940-byte layout of a default record: 32-bit words except the 768 text bytes at
// 136..903 and the four bytes at 928..931.
TEST(ConfigImage, DefaultImageIsPinned) {
    FakeServices services;
    TXConfig c;
    const QByteArray img = c.ToImage();
    ASSERT_EQ(img.size(), 940);
    EXPECT_EQ(u32At(img, 0), 430u);                  // FlagPowerAuto
    EXPECT_EQ(u32At(img, 4), 0x44FA0000u);           // 2000.0f
    EXPECT_EQ(u32At(img, 8), 32u);
    EXPECT_EQ(u32At(img, 12), 32u);
    EXPECT_EQ(u32At(img, 16), 1u);                   // LoopType
    EXPECT_EQ(f32At(img, 20), 100.0f);               // LoopSize
    EXPECT_EQ(u32At(img, 40), 16u);                  // PulseMoment
    EXPECT_EQ(u32At(img, 44), 240u);
    EXPECT_EQ(u32At(img, 52), 40u);
    // Eleven words, offsets 60 to 100, matching SequenceWords[0..10].
    for (int off = 60; off < 104; off += 4) EXPECT_EQ(u32At(img, off), 0u) << off;  // sequence words
    EXPECT_EQ(u32At(img, 104), 1u);                  // FilterType
    EXPECT_EQ(u32At(img, 108), 50u);
    EXPECT_EQ(u32At(img, 112), 3u);
    EXPECT_EQ(f32At(img, 120), 200000.0f);
    EXPECT_EQ(u32At(img, 124), 1u);
    EXPECT_EQ(f32At(img, 128), 200000.0f);
    EXPECT_EQ(f32At(img, 132), 200000.0f);
    // 768 bytes, which matches the cut lengths below: 255 and 511 characters, each field keeping a
    // byte for its terminator.
    for (int off = 136; off < 904; ++off) EXPECT_EQ(img[off], '\0') << off;  // folder and comment
    EXPECT_EQ(u32At(img, 904), 0u);                  // ConfigChanged
    EXPECT_EQ(u32At(img, 908), 240u);
    EXPECT_EQ(u32At(img, 912), 40u);
    EXPECT_EQ(u32At(img, 916), 240u);
    EXPECT_EQ(u32At(img, 920), 0u);
    EXPECT_EQ(u32At(img, 924), 0u);
    // A little-endian int16 at 928..929, so 4 appears as bytes 04 00.
    EXPECT_EQ(static_cast<uint8_t>(img[928]), 4);    // divider, int16
    EXPECT_EQ(static_cast<uint8_t>(img[929]), 0);
    EXPECT_EQ(static_cast<uint8_t>(img[930]), 40);   // DeadTime
    EXPECT_EQ(static_cast<uint8_t>(img[931]), 50);   // PhaseSecondPulse
    EXPECT_EQ(u32At(img, 932), 1u);                  // ConnectOnTxLoop only
    EXPECT_EQ(u32At(img, 936), 0u);                  // address slot
}

// The record is filled with non-default values, written to an image, read into a fresh record and
// written again; both images must agree.
TEST(ConfigImage, RoundTripsAndIgnoresAddressSlot) {
    FakeServices services;
    TXConfig a;
    a.LoopType = 4;
    a.LoopSize = 37.5f;
    a.SequenceWords[10] = 1234;
    a.ConfigChanged = 1;
    a.ProtonSampleRateDivider = -2;
    a.DeadTime = 200;
    a.Flags = 0xF;
    a.SetDirectoryName(QStringLiteral("C:\\Data\\Sounding0001"));
    a.SetComment(QStringLiteral("line one\r\nline two"));
    QByteArray img = a.ToImage();
    // Junk in the address slot, which FromImage must not carry into the record.
    img[936] = '\x12'; img[937] = '\x34'; img[938] = '\x56'; img[939] = '\x78';
    TXConfig b;
    b.FromImage(img);
    QByteArray again = b.ToImage();
    // ToImage writes zeros in the slot, so the expected image is zeroed there before the
    // comparison.
    img[936] = img[937] = img[938] = img[939] = '\0';
    EXPECT_EQ(again, img);
    EXPECT_EQ(b.CommentText(), QStringLiteral("line one\r\nline two"));
    // -2 survives the round trip, so the divider is stored and read as signed.
    EXPECT_EQ(b.ProtonSampleRateDivider, -2);
}

// With no terminator in either text field, reading stops at 255 and 511 characters.
TEST(ConfigImage, TextsWithoutTerminatorAreCut) {
    FakeServices services;
    QByteArray img = TXConfig().ToImage();
    for (int i = 136; i < 904; ++i) img[i] = 'x';
    TXConfig c;
    c.FromImage(img);
    EXPECT_EQ(c.DirectoryNameText().size(), 255);
    EXPECT_EQ(c.CommentText().size(), 511);
}

// A text longer than its field keeps the longest start whose encoding fits,
// never half a character.
TEST(ConfigRecord, LongTextsAreCutAtAWholeCharacter) {
    // kept counts characters of the text, not bytes of its encoding.
    struct Case { QString text; qsizetype kept; };
    const Case cases[] = {
        {QString(300, QChar(0xE9)), 255},                // two bytes each: 510 of 511
        {QString(600, QLatin1Char('y')), 511},
        {QStringLiteral("x") + QString(300, QChar(0xE9)), 256},   // 1 + 2 x 255 = 511
        {QString(1000, QChar(0x20AC)), 170},             // three bytes each: 510 of 511
    };
    // Each case uses a fresh record and compares with the first kept characters of its text.
    for (const Case& c : cases) {
        TXConfig config;
        config.SetComment(c.text);
        EXPECT_EQ(config.CommentText(), c.text.left(c.kept)) << c.text.size();
    }
}

// 939 bytes is one short; PulseMoment stays 7, so the size is rejected before any field is
// written.
TEST(ConfigImage, ShortImageThrowsAndLeavesRecord) {
    FakeServices services;
    TXConfig c;
    const QByteArray img = c.ToImage().left(939);
    c.PulseMoment = 7;
    EXPECT_THROW(c.FromImage(img), plat::Exception);
    EXPECT_EQ(c.PulseMoment, 7);
}

// Indices 0 and 11 lie outside the size table and take 80.0, the size that LoopType 10 gets in the
// reader test; a negative index gives the factor 100.0.
TEST(ConfigRecord, LoopTablesOutOfRangeTakeOther) {
    EXPECT_EQ(DefaultLoopSize(4), 37.5f);
    EXPECT_EQ(DefaultLoopSize(0), 80.0f);
    EXPECT_EQ(DefaultLoopSize(11), 80.0f);
    EXPECT_EQ(LoopPowerFactor(-5), 100.0f);
    EXPECT_EQ(LoopPowerFactor(7), 60.0f);
}

// With PowerPercent 1 the value comes from the loop type and size; the expected numbers match 430
// scaled by the percentage and cut to an integer, e.g. 430 x 15 % = 64.5 -> 64 and 430 x 75 % =
// 322.5 -> 322. The percentage is clamped to 10..100 %, and NaN and negative sizes fall to the 10
// % floor. With PowerPercent 0 the argument is stored unchecked, even when it is negative.
TEST(ConfigRecord, SetPowerTable) {
    struct Case { int percent; int loopType; float size; int value; int expected; };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {1, 1, 100.0f, 0, 430},      // circular 100 m: 117 % -> 100 %
        {1, 7, 20.0f, 0, 64},        // multi-eight square: factor alone, 15 %
        {1, 10, 80.0f, 0, 107},      // other: 25 %
        {1, 4, 37.5f, 0, 322},       // eight square: 75 %
        {1, 1, 1.0f, 0, 43},         // below 10 % -> 10 %
        {1, 1, 1e30f, 0, 430},       // huge size stays at 100 %
        {1, 1, inf, 0, 430},
        {1, 1, -1e30f, 0, 43},
        {1, 1, std::nanf(""), 0, 43},
        {1, 99, 1.0f, 0, 107},       // out-of-range loop type uses "Other"
        {0, 1, 100.0f, 500, 500},    // manual value stored as given
        {0, 1, 100.0f, -3, -3},
    };
    for (const Case& k : cases) {
        TConfig c;
        c.PowerPercent = k.percent;
        c.LoopType = k.loopType;
        c.LoopSize = k.size;
        c.SetPower(k.value);
        EXPECT_EQ(c.FlagPowerAuto, k.expected) << k.loopType << " " << k.size;
    }
}

// 1234.56 is kept to one decimal as 1234.6; 3000.04 and NaN are refused, each leaving the value as
// it was and adding one message box; 800.0, the lower limit, is accepted.
TEST(ConfigRecord, LarmorFrequencyRoundsAndRejects) {
    FakeServices services;
    TXConfig c;
    c.SetLarmorFreq(1234.56f);
    EXPECT_FLOAT_EQ(c.LarmorFreq, 1234.6f);
    c.SetLarmorFreq(3000.04f);
    EXPECT_FLOAT_EQ(c.LarmorFreq, 1234.6f);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, QStringLiteral("Larmor frequency range allowed : 800.0 to 3000.0"));
    c.SetLarmorFreq(std::nanf(""));
    EXPECT_EQ(services.boxes.size(), 2u);
    c.SetLarmorFreq(800.0f);
    EXPECT_EQ(c.LarmorFreq, 800.0f);
}

// Odd counts drop to the even number below (33 -> 32, 7 -> 6); 65537 is refused and becomes 0.
TEST(ConfigRecord, StackCountsAreEvenAndBelow65536) {
    TConfig c;
    c.SetStackMax(33);
    EXPECT_EQ(c.StackMax, 32);
    c.SetStackMax(65537);
    EXPECT_EQ(c.StackMax, 0);
    c.SetAutoStackMax(7);
    EXPECT_EQ(c.AutoStackMax, 6);
    c.FlagStackMax = 1;
    // With FlagStackMax set, GetStackMax gives the automatic count.
    EXPECT_EQ(c.GetStackMax(), 6);
    c.FlagStackMax = 0;
    EXPECT_EQ(c.GetStackMax(), 0);
}

// Assigning through TConfig& copies only the base part; identical images show that everything the
// image holds, comment included, lives in TConfig.
TEST(ConfigRecord, CopyKeepsEverythingButIdentity) {
    FakeServices services;
    TXConfig a;
    a.PulseMoment = 22;
    a.SetComment(QStringLiteral("site"));
    TXConfig b;
    static_cast<TConfig&>(b) = a;
    EXPECT_EQ(b.ToImage(), a.ToImage());
}

// With an empty list every field takes its default. The missing LarmorFreq is refused, so the
// earlier 1500 stays and one box appears. ConfigChanged is 1 because the ranges moved from their
// previous values.
TEST_F(UserConfigRead, EmptyListGivesDefaultsAndRangeChange) {
    cfg.LarmorFreq = 1500.0f;
    read({});
    EXPECT_EQ(cfg.LoopType, 1);
    EXPECT_EQ(cfg.LoopSize, 100.0f);
    EXPECT_EQ(cfg.PowerPercent, 1);
    EXPECT_EQ(cfg.FlagPowerAuto, 430);
    EXPECT_EQ(cfg.NoiseRecTime, 240);
    EXPECT_EQ(cfg.SignalRecTime2, 240);
    EXPECT_EQ(cfg.PulseDuration2, 40);
    EXPECT_EQ(cfg.FilterType, 0);
    EXPECT_EQ(cfg.StackOptimise, 0);
    EXPECT_EQ(cfg.RangeValue, 200000.0f);
    EXPECT_EQ(cfg.AutoRangeValue, 200000.0f);
    EXPECT_EQ(cfg.ConfigChanged, 1);
    EXPECT_EQ(cfg.LarmorFreq, 1500.0f);
    EXPECT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(cfg.Flags, FlagConnectOnTxLoop);
}

// The LoopType text is a 0-based list index and is stored plus one; any index outside the list,
// 2147483647 included, gives type 10. Text that is not a number gives type 1. LoopSize accepts
// either decimal separator, and an empty or failed size takes the type's default.
TEST_F(UserConfigRead, LoopTypeAndSize) {
    struct Case { const char* loopType; const char* size; int type; float expectedSize; };
    const Case cases[] = {
        {"0", "", 1, 100.0f}, {"9", "", 10, 80.0f}, {"10", "", 10, 80.0f}, {"-1", "", 10, 80.0f},
        {"3", "37,5", 4, 37.5f}, {"3", "37.5", 4, 37.5f}, {"x", "abc", 1, 100.0f},
        {"2", "1e60", 3, 50.0f},  // beyond float: a failure
        {"2147483647", "", 10, 80.0f},
    };
    for (const Case& k : cases) {
        read({QStringLiteral("LoopType=") + QLatin1String(k.loopType), QStringLiteral("LoopSize=") + QLatin1String(k.size)});
        EXPECT_EQ(cfg.LoopType, k.type) << k.loopType;
        EXPECT_EQ(cfg.LoopSize, k.expectedSize) << k.size;
    }
}

// In automatic mode a stored FlagPowerAuto is ignored: LoopType=6 becomes type 7, which gives 64
// at its 15 % factor.
TEST_F(UserConfigRead, PowerManualOrFromLoop) {
    read({"PowerPercent=0", "FlagPowerAuto=500"});
    EXPECT_EQ(cfg.FlagPowerAuto, 500);
    read({"PowerPercent=1", "FlagPowerAuto=500", "LoopType=6"});  // multi-eight square
    EXPECT_EQ(cfg.FlagPowerAuto, 64);
}

// Each case reads a single key, and the member pointer selects the field to check. Out-of-range
// values are clamped to the nearest limit or replaced by a default, depending on the field:
// FilterType outside 0..3 gives 0, PowerLineFreq 19 or 126 gives 50, FilterOrder 0 or 10 gives 3.
// Unparsable or empty text also gives the default.
TEST_F(UserConfigRead, ClampTable) {
    struct Case { const char* key; const char* value; int TConfig::*field; int expected; };
    const Case cases[] = {
        {"NoiseRecTime", "-1", &TConfig::NoiseRecTime, 0},
        {"NoiseRecTime", "1001", &TConfig::NoiseRecTime, 1000},
        {"SignalRecTime", "1000", &TConfig::SignalRecTime, 1000},
        {"SignalRecTime", "5000", &TConfig::SignalRecTime, 1000},
        {"SignalRecTime2", "-9", &TConfig::SignalRecTime2, 0},
        {"DelayTime", "2901", &TConfig::DelayTime, 2900},
        {"DelayTime", "-1", &TConfig::DelayTime, 0},
        {"SignalRecTime3", "1200", &TConfig::SignalRecTime3, 1000},
        {"DelayTime3", "3000", &TConfig::DelayTime3, 2900},
        {"PulseMoment", "4", &TConfig::PulseMoment, 5},
        {"PulseMoment", "41", &TConfig::PulseMoment, 40},
        {"PulseMoment", "abc", &TConfig::PulseMoment, 16},
        {"PulseDuration", "9", &TConfig::PulseDuration, 10},
        {"PulseDuration", "81", &TConfig::PulseDuration, 80},
        {"PulseDuration2", "5", &TConfig::PulseDuration2, 10},
        {"NbPulse", "7", &TConfig::NbPulse, 1},
        {"NbPulse", "-7", &TConfig::NbPulse, 0},
        {"FilterType", "4", &TConfig::FilterType, 0},
        {"FilterType", "3", &TConfig::FilterType, 3},
        {"FilterType", "-1", &TConfig::FilterType, 0},
        {"PowerLineFreq", "19", &TConfig::PowerLineFreq, 50},
        {"PowerLineFreq", "126", &TConfig::PowerLineFreq, 50},
        {"PowerLineFreq", "60", &TConfig::PowerLineFreq, 60},
        {"FilterOrder", "0", &TConfig::FilterOrder, 3},
        {"FilterOrder", "10", &TConfig::FilterOrder, 3},
        {"FilterOrder", "9", &TConfig::FilterOrder, 9},
        {"AutoStackMax", "33", &TConfig::AutoStackMax, 32},
        {"StackMax", "65537", &TConfig::StackMax, 0},
        {"TurnNumber", "", &TConfig::TurnNumber, 1},
        {"FlagStackMax", "", &TConfig::FlagStackMax, 1},
    };
    for (const Case& k : cases) {
        read({QLatin1String(k.key) + QLatin1Char('=') + QLatin1String(k.value)});
        EXPECT_EQ(cfg.*(k.field), k.expected) << k.key << "=" << k.value;
    }
}

// A missing second value copies the first after the first has been limited, so PulseDuration 90
// becomes 80 in both.
TEST_F(UserConfigRead, SecondValuesDefaultToFirst) {
    read({"SignalRecTime=300", "PulseDuration=90"});
    EXPECT_EQ(cfg.SignalRecTime2, 300);
    EXPECT_EQ(cfg.PulseDuration2, 80);  // the stored, limited first pulse
}

// Other keys are absent, so the defaults are DeadTime 40, PhaseSecondPulse 50 and divider 4.
// DeadTime is held to 15..100 and the phase to 1..100; divider values 0 and 9 are refused and give
// 4.
TEST_F(UserConfigRead, ByteFieldsClamp) {
    struct Case { const char* line; int dead; int phase; int divider; };
    const Case cases[] = {
        {"DeadTime=12", 15, 50, 4}, {"DeadTime=101", 100, 50, 4}, {"DeadTime=300", 100, 50, 4},
        {"PhaseSecondPulse=0", 40, 1, 4}, {"PhaseSecondPulse=101", 40, 100, 4},
        {"ProtonSampleRateDivider=0", 40, 50, 4}, {"ProtonSampleRateDivider=9", 40, 50, 4},
        {"ProtonSampleRateDivider=8", 40, 50, 8},
    };
    for (const Case& k : cases) {
        read({QLatin1String(k.line)});
        EXPECT_EQ(cfg.DeadTime, k.dead) << k.line;
        EXPECT_EQ(cfg.PhaseSecondPulse, k.phase) << k.line;
        EXPECT_EQ(cfg.ProtonSampleRateDivider, k.divider) << k.line;
    }
}

// With the program argument TEST the DeadTime floor is 10 instead of 15.
TEST_F(UserConfigRead, DeadTimeServiceMode) {
    services.setArgs({QStringLiteral("TEST")});
    read({"DeadTime=12"});
    EXPECT_EQ(cfg.DeadTime, 12);
    read({"DeadTime=9"});
    EXPECT_EQ(cfg.DeadTime, 10);
}

TEST_F(UserConfigRead, FlagBits) {
    // The four keys map to bits 0..3: ConnectOnTxLoopCb and UsedForFilteringCb2..4.
    cfg.Flags = 0xF0;  // bits above the mask stay as they are
    // Only bits 1 and 3 are set; bit 0 is cleared and the 0xF0 bits are untouched.
    read({"ConnectOnTxLoopCb=0", "UsedForFilteringCb2=1", "UsedForFilteringCb3=0", "UsedForFilteringCb4=1"});
    EXPECT_EQ(cfg.Flags, 0xF0u | 0x2u | 0x8u);
    // Values other than 0/1 count as set and never spill into a neighbour.
    read({"ConnectOnTxLoopCb=3", "UsedForFilteringCb2=2", "UsedForFilteringCb3=4", "UsedForFilteringCb4=0"});
    EXPECT_EQ(cfg.Flags, 0xF0u | 0x1u | 0x2u | 0x4u);
    read({"ConnectOnTxLoopCb=2"});
    EXPECT_EQ(cfg.Flags & 0xFu, 0u);
}

// NoiseLevel is read only when FlagNoiseLevel is 1; otherwise, or when its text does not parse, it
// is 200000.
TEST_F(UserConfigRead, NoiseLevelOnlyWithFlag) {
    read({"FlagNoiseLevel=0", "NoiseLevel=5000"});
    EXPECT_EQ(cfg.NoiseLevel, 200000.0f);
    read({"FlagNoiseLevel=1", "NoiseLevel=5000,5"});
    EXPECT_EQ(cfg.NoiseLevel, 5000.5f);
    read({"FlagNoiseLevel=1", "NoiseLevel=lots"});
    EXPECT_EQ(cfg.NoiseLevel, 200000.0f);
}

// Consecutive reads on the same record. ConfigChanged is 1 after the first read, 0 when only
// AutoRangeValue moved with the automatic flag set, and 1 when the flag or StackOptimise changed.
// An unparsable AutoRangeValue sends both ranges back to 200000.
TEST_F(UserConfigRead, RangeChangesMarkConfigChanged) {
    read({"RangeValue=4000", "AutoRangeValue=50000", "FlagAutoRangeValue=1", "StackOptimise=0"});
    EXPECT_EQ(cfg.RangeValue, 4000.0f);
    EXPECT_EQ(cfg.AutoRangeValue, 50000.0f);
    EXPECT_EQ(cfg.ConfigChanged, 1);
    read({"RangeValue=4000", "AutoRangeValue=60000", "FlagAutoRangeValue=1", "StackOptimise=0",
          "LarmorFreq=2000"});
    EXPECT_EQ(cfg.ConfigChanged, 0);  // only the user range counts
    read({"RangeValue=4000", "AutoRangeValue=60000", "FlagAutoRangeValue=0", "StackOptimise=0",
          "LarmorFreq=2000"});
    EXPECT_EQ(cfg.ConfigChanged, 1);
    read({"RangeValue=4000", "AutoRangeValue=60000", "FlagAutoRangeValue=0", "StackOptimise=1",
          "LarmorFreq=2000"});
    EXPECT_EQ(cfg.ConfigChanged, 1);
    read({"RangeValue=4000", "AutoRangeValue=x", "FlagAutoRangeValue=0", "StackOptimise=1",
          "LarmorFreq=2000"});
    EXPECT_EQ(cfg.RangeValue, 200000.0f);
    EXPECT_EQ(cfg.AutoRangeValue, 200000.0f);
    EXPECT_EQ(cfg.ConfigChanged, 1);
}

// Either separator is read and the value rounded to one decimal (2345.67 -> 2345.7); only the
// refused text raises a box and leaves 1800.
TEST_F(UserConfigRead, LarmorFromListEitherSeparator) {
    read({"LarmorFreq=2345,67"});
    EXPECT_FLOAT_EQ(cfg.LarmorFreq, 2345.7f);
    read({"LarmorFreq=1800.0"});
    EXPECT_FLOAT_EQ(cfg.LarmorFreq, 1800.0f);
    EXPECT_TRUE(services.boxes.empty());
    read({"LarmorFreq=abc"});
    EXPECT_FLOAT_EQ(cfg.LarmorFreq, 1800.0f);
    EXPECT_EQ(services.boxes.size(), 1u);
}

// Key lookup ignores case, and the first matching line wins.
TEST_F(UserConfigRead, KeysIgnoreCaseFirstLineCounts) {
    read({"pulsemoment=20", "PulseMoment=30", "PULSEDURATION=50"});
    EXPECT_EQ(cfg.PulseMoment, 20);
    EXPECT_EQ(cfg.PulseDuration, 50);
}

// The lines after Comment= are joined with CRLF. In the last case, 510 characters plus CRLF would
// need 512 bytes against the 511 limit; keeping the CR alone would split the pair, so both are
// dropped.
TEST_F(UserConfigRead, CommentKeepsLineBreaksAndIsCut) {
    read({"Comment=", "abc", "def"});
    EXPECT_EQ(cfg.CommentText(), QStringLiteral("abc\r\ndef"));
    read({"abc", "def"});  // no Comment line
    EXPECT_EQ(cfg.CommentText(), QString());
    read({"Comment=", QString(600, QLatin1Char('y'))});
    EXPECT_EQ(cfg.CommentText().size(), 511);
    // A cut that would split a line break drops its first half as well.
    read({"Comment=", QString(510, QLatin1Char('y')), "z"});
    EXPECT_EQ(cfg.CommentText(), QString(510, QLatin1Char('y')));
}

// 254 ASCII bytes plus a two-byte é need 256 bytes, one more than the field holds, so the é is
// dropped whole.
TEST_F(UserConfigRead, DirectoryNameIsCut) {
    read({QStringLiteral("DirectoryName=") + QString(300, QLatin1Char('d'))});
    EXPECT_EQ(cfg.DirectoryNameText().size(), 255);
    read({QStringLiteral("DirectoryName=") + QString(254, QLatin1Char('d')) + QChar(0x00E9)});
    EXPECT_EQ(cfg.DirectoryNameText(), QString(254, QLatin1Char('d')));  // no half character
}

// ShowUserConfig writes 36 key=value lines, then Comment= and the comment as a single entry that
// holds its CRLF, 38 in all. LoopType is shown as its 0-based index and LoopSize rounded to an
// integer. The flag lines show single bits: 0x5 sets Cb3 and clears Cb2.
TEST_F(UserConfigRead, ShowUserConfigListOrderAndForms) {
    cfg.LoopSize = 37.5f;
    cfg.LarmorFreq = 2345.6f;
    cfg.Flags = 0x1 | 0x4;
    cfg.SetDirectoryName(QStringLiteral("D:\\S1"));
    cfg.SetComment(QStringLiteral("a\r\nb"));
    cfg.ShowUserConfig();
    plat::StringList l;
    cfg.ConfigView()->SaveToStrings(l);
    ASSERT_EQ(l.count(), 38);
    const char* keys[] = {"LoopType", "LoopSize", "TurnNumber", "PowerPercent", "FlagPowerAuto", "NoiseRecTime",
        "SignalRecTime", "SignalRecTime2", "DelayTime", "SignalRecTime3", "DelayTime3", "StackOptimise",
        "PulseMoment", "PulseDuration", "DeadTime", "PhaseSecondPulse", "PulseDuration2", "NbPulse", "FilterType",
        "PowerLineFreq", "FilterOrder", "FlagNoiseLevel", "NoiseLevel", "FlagStackMax", "StackMax",
        "AutoStackMax", "RangeValue", "AutoRangeValue", "FlagAutoRangeValue", "LarmorFreq",
        "ProtonSampleRateDivider", "ConnectOnTxLoopCb", "UsedForFilteringCb2", "UsedForFilteringCb3",
        "UsedForFilteringCb4", "DirectoryName", "Comment"};
    for (int i = 0; i < 37; ++i) EXPECT_EQ(plat::StringList::nameOf(l[i]), QLatin1String(keys[i])) << i;
    EXPECT_EQ(l.value("LoopType"), QStringLiteral("0"));
    EXPECT_EQ(l.value("LoopSize"), QStringLiteral("38"));
    EXPECT_EQ(l.value("LarmorFreq"), QStringLiteral("2345.6"));
    EXPECT_EQ(l.value("NoiseLevel"), QStringLiteral("200000"));
    EXPECT_EQ(l.value("UsedForFilteringCb3"), QStringLiteral("1"));
    EXPECT_EQ(l.value("UsedForFilteringCb2"), QStringLiteral("0"));
    EXPECT_EQ(l.value("DirectoryName"), QStringLiteral("D:\\S1"));
    EXPECT_EQ(l[36], QStringLiteral("Comment="));
    EXPECT_EQ(l[37], QStringLiteral("a\r\nb"));

    // The separator is global state; it is set back to '.' before the check so that later tests
    // see the default even if this one fails.
    plat::setDecimalSeparator(QLatin1Char(','));
    cfg.ShowUserConfig();
    cfg.ConfigView()->SaveToStrings(l);
    plat::setDecimalSeparator(QLatin1Char('.'));
    EXPECT_EQ(l.value("LarmorFreq"), QStringLiteral("2345,6"));
}

// Show writes LoopSize 37.5 as 38, and Update reads that text back, so the record holds 38.0. A
// second Update reads the same view and gives an identical image.
TEST_F(UserConfigRead, UpdateRoundsLoopSizeAndKeepsRecord) {
    cfg.LoopSize = 37.5f;
    cfg.LoopType = 4;
    cfg.ShowUserConfig();
    cfg.UpdateUserConfig();
    EXPECT_EQ(cfg.LoopSize, 38.0f);
    EXPECT_EQ(cfg.LoopType, 4);
    EXPECT_EQ(cfg.LarmorFreq, 2000.0f);
    EXPECT_TRUE(services.boxes.empty());
    // A second round trip changes nothing more.
    const QByteArray once = cfg.ToImage();
    cfg.UpdateUserConfig();
    EXPECT_EQ(cfg.ToImage(), once);
}

// The shape list has ten entries, index 6 is the multi-eight square of LoopType 7, and both file
// names carry a leading backslash.
TEST(Brovatools, SharedTexts) {
    const QStringList shapes = plat::StringList::parseCommaText(LoopShapeTexts);
    ASSERT_EQ(shapes.size(), 10);
    EXPECT_EQ(shapes[0], QStringLiteral("Circular"));
    EXPECT_EQ(shapes[6], QStringLiteral("Multi-eight square"));
    EXPECT_EQ(shapes[9], QStringLiteral("Other"));
    EXPECT_EQ(BinConfigFileName, QStringLiteral("\\BrovaBin.Mrs"));
    EXPECT_EQ(DataDirName, QStringLiteral("\\BrovaData"));
}
