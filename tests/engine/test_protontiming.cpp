// The multi-receiver sequence words for a table of frequencies and settings,
// with the frequency quantisation, the record limits, the divider cut, the
// "pulsex10" and "phase-cycling" switches and one-pulse sequences.
#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "engine/proton/ProtonTiming.h"
#include "support/FakeServices.h"

namespace {

// Field order matches the positional initialisers in the tables; stack, cycling and x10 default,
// so most cases omit them.
struct Settings {
    float f;
    int noise, pulse, dead, signal, nbPulse, delay, pulse2, signal2, delay3, signal3, phase, divider;
    int stack = 0;
    bool cycling = false;
    bool x10 = false;
};

// words are the 11 SequenceWords written back into the config, segments the 18 values returned,
// and q the expected second-pulse phase.
struct Expected {
    int32_t word;
    float trueHz;
    float sampleInterval;
    std::array<int32_t, 11> words;
    std::array<int32_t, 18> segments;
    int divider;
    float q;
    bool x10First = false, x10Second = false;
};

// Only the sequence times go into the config; divider, stack and the two switches are passed to
// ComputeProtonTiming instead, and DeadTime and PhaseSecondPulse are narrowed to uint8_t.
TConfig MakeConfig(const Settings& s) {
    TConfig c;
    c.LarmorFreq = s.f;
    c.NoiseRecTime = s.noise;
    c.PulseDuration = s.pulse;
    c.DeadTime = uint8_t(s.dead);
    c.SignalRecTime = s.signal;
    c.NbPulse = s.nbPulse;
    c.DelayTime = s.delay;
    c.PulseDuration2 = s.pulse2;
    c.SignalRecTime2 = s.signal2;
    c.DelayTime3 = s.delay3;
    c.SignalRecTime3 = s.signal3;
    c.PhaseSecondPulse = uint8_t(s.phase);
    return c;
}

struct Case {
    const char* name;
    Settings in;
    Expected out;
};

// Word 13653 gives a true frequency of 1999.951171875 Hz. Phase 25 expects q 0.25. With phase
// cycling, q becomes 0.5 on an even stack and 1.0 on an odd one, segment 11 goes from 20 to 1, and
// segment 17 from 1 to -1. The 3000 Hz case asks for divider 8 and expects 6.
const Case kCases[] = {
    {"one pulse at 2000 Hz",
     {2000.0f, 100, 40, 40, 240, 0, 0, 0, 0, 0, 0, 0, 4},
     {13653, 1999.951171875f, 2.0f, {50, 160, 20, 320, 120, 0, 0, 0, 0, 0, 0},
      {7680, 384, 1, 1536, 38, 3072, 3072, 18432, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 4, 0.0f}},
    {"two pulses at 2000 Hz",
     {2000.0f, 100, 40, 40, 240, 1, 100, 40, 240, 50, 100, 25, 4},
     {13653, 1999.951171875f, 2.0f, {50, 160, 20, 320, 120, 960, 20, 320, 120, 400, 50},
      {7680, 384, 1, 1536, 38, 3072, 3072, 18432, 0, 0, 9216, 10, 3072, 3072, 18432, 3840, 7680, 1}, 4, 0.25f}},
    {"phase cycling, even stack count",
     {2000.0f, 100, 40, 40, 240, 1, 100, 40, 240, 50, 0, 25, 4, 0, true},
     {13653, 1999.951171875f, 2.0f, {50, 160, 20, 320, 120, 960, 20, 320, 120, 400, 0},
      {7680, 384, 1, 1536, 38, 3072, 3072, 18432, 0, 0, 9216, 20, 3072, 3072, 18432, 3840, 0, 1}, 4, 0.5f}},
    {"phase cycling, odd stack count",
     {2000.0f, 100, 40, 40, 240, 1, 100, 40, 240, 50, 0, 25, 4, 1, true},
     {13653, 1999.951171875f, 2.0f, {50, 160, 20, 320, 120, 960, 20, 320, 120, 400, 0},
      {7680, 384, 1, 1536, 38, 3072, 3072, 18432, 0, 0, 9216, 1, 3072, 3072, 18432, 3840, 0, -1}, 4, 1.0f}},
    {"divider 8 cut to 6 at 3000 Hz",
     {3000.0f, 50, 20, 30, 400, 0, 0, 0, 0, 0, 0, 0, 8},
     {20480, 3000.0f, 1.3333333730697632f, {37, 240, 15, 360, 300, 0, 0, 0, 0, 0, 0},
      {3866, 410, 1, 1536, 24, 1562, 2329, 30746, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 6, 0.0f}},
    {"pulsex10 with long pulses at 1234.5 Hz",
     {1234.5f, 200, 150, 20, 500, 1, 80, 120, 300, 60, 200, 33, 2, 0, false, true},
     {8428, 1234.5703125f, 3.240178108215332f, {61, 100, 30, 100, 154, 496, 30, 100, 92, 296, 61},
      {15365, 435, 1, 1536, 19, 11571, 1555, 38444, 0, 0, 7680, 55, 9269, 1555, 23079, 4666, 15365, 1}, 2, 0.33f,
      true, true}},
};

class ProtonTimingTable : public ::testing::TestWithParam<Case> {};

TEST_P(ProtonTimingTable, WordsAndSegments) {
    const Case& c = GetParam();
    TConfig cfg = MakeConfig(c.in);
    TProtonTimingOptions opt;
    opt.PhaseCycling = c.in.cycling;
    opt.PulseX10 = c.in.x10;
    // Results are compared exactly, floats included, because the quantised values are
    // reproducible.
    const TProtonTiming t = ComputeProtonTiming(cfg, c.in.divider, c.in.stack, 7, opt);
    EXPECT_EQ(t.FrequencyWord, c.out.word);
    EXPECT_EQ(t.TxTrueFrequency, c.out.trueHz);
    EXPECT_EQ(t.SampleInterval, c.out.sampleInterval);
    // Every case expects a decimation of 8.
    EXPECT_EQ(t.Decimation, 8);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(cfg.SequenceWords[i], c.out.words[size_t(i)]) << "word " << i;
    for (int i = 0; i < 18; ++i) EXPECT_EQ(t.Segments[i], c.out.segments[size_t(i)]) << "segment " << i;
    EXPECT_EQ(t.SampleRateDivider, c.out.divider);
    // The divider is both returned and written back into the config.
    EXPECT_EQ(cfg.ProtonSampleRateDivider, c.out.divider);
    // The phase is checked only when a second pulse exists.
    if (c.in.nbPulse != 0) {
        EXPECT_FLOAT_EQ(t.SecondPulsePhase, c.out.q);
    }
    EXPECT_EQ(t.Pulse1X10, c.out.x10First);
    EXPECT_EQ(t.Pulse2X10, c.out.x10Second);
    // With cycling, the config ends with PhaseSecondPulse 50, although 25 was set.
    if (c.in.cycling) {
        EXPECT_EQ(cfg.PhaseSecondPulse, 50);
    }
}

// Test names may hold only letters, digits and underscores, so each other character becomes '_';
// "one pulse at 2000 Hz" becomes "one_pulse_at_2000_Hz".
INSTANTIATE_TEST_SUITE_P(Settings, ProtonTimingTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(ProtonTiming, LongRecordIsCutToTheDemodulatedCapacity) {
    // A 200000 ms record is cut to 153600, and word 4 becomes 76800, half of it.
    TConfig cfg = MakeConfig({2000.0f, 100, 40, 40, 200000, 0, 0, 0, 0, 0, 0, 0, 4});
    ComputeProtonTiming(cfg, 4, 0, 1, {});
    EXPECT_EQ(cfg.SignalRecTime, 153600);
    EXPECT_EQ(cfg.SequenceWords[4], 76800);
    // At the limit itself nothing changes.
    cfg.SignalRecTime = 153596;
    ComputeProtonTiming(cfg, 4, 0, 1, {});
    EXPECT_EQ(cfg.SignalRecTime, 153596);
}

TEST(ProtonTiming, ShortPulseIgnoresPulseX10) {
    // Pulses of 100 ms with PulseX10 asked for: neither flag is set, and word 2 stays at 50, half
    // the pulse time.
    TConfig cfg = MakeConfig({2000.0f, 100, 100, 40, 240, 1, 100, 100, 240, 50, 0, 0, 4});
    TProtonTimingOptions opt;
    opt.PulseX10 = true;
    const TProtonTiming t = ComputeProtonTiming(cfg, 4, 0, 1, opt);
    EXPECT_FALSE(t.Pulse1X10);
    EXPECT_FALSE(t.Pulse2X10);
    EXPECT_EQ(cfg.SequenceWords[2], 50);
}

TEST(ProtonTiming, HelpersAndSwitches) {
    // 5 ms gives 384 samples and 20 ms gives 1536, i.e. 76.8 samples per ms.
    EXPECT_EQ(ProtonMsToSamples(5.0), 384);
    EXPECT_EQ(ProtonMsToSamples(20.0), 1536);
    // 76,800 / 3000 = 25.6 samples per period: a boundary gives a whole period.
    EXPECT_EQ(ProtonPadSamples(128, 3000.0f), 26);
    // 10 samples need 16 more to reach the same whole period of 26.
    EXPECT_EQ(ProtonPadSamples(10, 3000.0f), 16);
    const auto opt = ProtonTimingOptionsFromArgs({"test", "PulseX10", "Phase-Cycling"});
    EXPECT_TRUE(opt.PulseX10);
    EXPECT_TRUE(opt.PhaseCycling);
    // A single argument "pulse" does not set the switch.
    EXPECT_FALSE(ProtonTimingOptionsFromArgs({"pulse"}).PulseX10);
}

// The boards' running time of a sequence: the times set plus the fixed 5 and
// 20 ms segments (and 20 ms more before a second pulse), each segment padded
// by at most a carrier period; a 12 s record gives a sequence longer than
// 12 s.
TEST(ProtonTiming, SequenceLengthFollowsTheTimesSet) {
    // setMs is the sum of the times set plus the fixed segments.
    struct LengthCase { Settings in; int setMs; };
    const LengthCase cases[] = {
        {{2000.0f, 100, 40, 40, 240, 0, 0, 0, 0, 0, 0, 0, 4}, 100 + 25 + 40 + 40 + 240},
        {{2000.0f, 100, 40, 40, 240, 1, 100, 40, 240, 50, 300, 25, 4},
         100 + 25 + 40 + 40 + 240 + 100 + 20 + 40 + 40 + 240 + 50 + 300},
        {{1000.0f, 50, 10, 20, 12000, 0, 0, 0, 0, 0, 0, 0, 4}, 50 + 25 + 10 + 20 + 12000},
    };
    for (const LengthCase& c : cases) {
        TConfig cfg = MakeConfig(c.in);
        const TProtonTiming t = ComputeProtonTiming(cfg, c.in.divider, 0, 1, {});
        // Each of the 18 segments may add up to one carrier period, rounded up in ms; at 2000 Hz
        // that is int(0.5) + 1 = 1 ms, so at most 18 ms over.
        const int periodMs = int(1000.0f / c.in.f) + 1;
        EXPECT_GE(ProtonSequenceMs(t.Segments), c.setMs) << c.setMs;
        EXPECT_LE(ProtonSequenceMs(t.Segments), c.setMs + 18 * periodMs) << c.setMs;
    }
    // The phase sign is no time; 76,801 samples are a little over 1000 ms.
    int32_t segments[ProtonSegmentCount] = {76801};
    segments[17] = -1;
    EXPECT_EQ(ProtonSequenceMs(segments), 1001);
    // Words from a damaged set-up file: negative ones count as 0, and the
    // whole is held to its bound.
    segments[3] = -76800;
    EXPECT_EQ(ProtonSequenceMs(segments), 1001);
    // The sum of these values overflows int32_t, yet the result must be exactly
    // ProtonSequenceMsMax.
    for (int32_t& s : segments) s = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(ProtonSequenceMs(segments), ProtonSequenceMsMax);
}

TEST(ProtonTiming, FrequencyThatCannotBeTimedIsRefused) {
    testing_support::FakeServices services;
    // Zero, a negative value and NaN must each throw; NaN is needed because every ordered
    // comparison with it is false.
    for (float f : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        TConfig cfg;
        cfg.LarmorFreq = f;
        EXPECT_THROW(ComputeProtonTiming(cfg, 4, 0, 1, {}), plat::Exception);
    }
}

TEST(ProtonTiming, DividerOutsideTheSpinRangeIsBounded) {
    // A divider of 0 is raised to 1, and 50 is lowered to 8.
    TConfig cfg = MakeConfig({1000.0f, 100, 40, 40, 240, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(ComputeProtonTiming(cfg, 0, 0, 1, {}).SampleRateDivider, 1);
    EXPECT_EQ(ComputeProtonTiming(cfg, 50, 0, 1, {}).SampleRateDivider, 8);
}

} // namespace
