// Block routines and the signal record: polar form, means, power, scaling,
// demodulation, graph output, block counts, stacking and normalisation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/Signal.h"
#include "support/FakeServices.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// Every entry up to capacity is zeroed whatever n is, so tests can check entries past the count. n
// is stored unchecked, which lets tests pass counts such as 100000, -5 or 1 << 30.
std::unique_ptr<TComplexBlock> NewBlock(int n) {
    auto b = std::make_unique<TComplexBlock>();
    b->count = n;
    for (int i = 0; i < BlockCapacity; ++i) b->re[i] = b->im[i] = 0.0f;
    return b;
}

// Keeps every SetYData call as (subset, point, value) in call order, so a test can count the
// points and check the last one.
struct RecordingGraph : GraphSink {
    std::vector<std::tuple<int, int, double>> points;
    void SetYData(int subset, int point, double value) override { points.emplace_back(subset, point, value); }
};

// Fills every block of a record with the constant (v, -v) over its count.
void FillRecord(TSignal& s, float v) {
    // Only entries below each block's count are set; entries past it keep their values.
    for (TComplexBlock& b : s.Blocks)
        for (int i = 0; i < b.count; ++i) {
            b.re[i] = v;
            b.im[i] = -v;
        }
}

class SignalTest : public ::testing::Test {
protected:
    testing_support::FakeServices services;
};

} // namespace

// ------------------------------------------------------------ block routines

TEST(BlockRoutines, PolarForm) {
    auto b = NewBlock(3);
    b->re[0] = 0; b->im[0] = 1;
    b->re[1] = 3; b->im[1] = 4;
    b->re[2] = -1; b->im[2] = 0;
    // re becomes the magnitude and im the phase; a count above BlockCapacity is cut back and
    // written into the block.
    ComplexToPolar(*b);
    EXPECT_FLOAT_EQ(b->re[0], 1.0f);
    EXPECT_NEAR(b->im[0], 1.5698, 1e-4);   // atan2(1, 0.001), not pi/2
    EXPECT_FLOAT_EQ(b->re[1], 5.0f);
    EXPECT_FLOAT_EQ(b->im[1], static_cast<float>(std::atan2(4.0, 3.0)));
    EXPECT_FLOAT_EQ(b->im[2], static_cast<float>(Pi));
    b->count = 80000;
    ComplexToPolar(*b);
    EXPECT_EQ(b->count, BlockCapacity);
}

TEST(BlockRoutines, MeanAmplitudePhaseAndPower) {
    // Power is |sum|^2 / n and amplitude is |sum| / n: for (1,1),(3,3) the sum (4,4) gives 32 / 2
    // = 16 and sqrt(32) / 2. The phase comes from the sum with a zero real part replaced by 0.001,
    // hence atan2(4, 0.001). The scaled amplitude is |sum| times the factor.
    struct Case { std::vector<std::pair<float, float>> pts; float amp, phase, power; } cases[] = {
        {{}, 0.0f, 0.0f, 0.0f},
        {{{1, 1}, {3, 3}}, static_cast<float>(std::sqrt(32.0) / 2), static_cast<float>(Pi / 4), 16.0f},
        {{{1, 2}, {-1, 2}}, 2.0f, static_cast<float>(std::atan2(4.0, 0.001)), 8.0f},
        {{{-2, 0}}, 2.0f, static_cast<float>(Pi), 4.0f},
    };
    for (const Case& c : cases) {
        auto b = NewBlock(static_cast<int>(c.pts.size()));
        for (size_t i = 0; i < c.pts.size(); ++i) {
            b->re[i] = c.pts[i].first;
            b->im[i] = c.pts[i].second;
        }
        float amp = -1, phase = -1;
        ComplexMeanAmplitudePhase(*b, amp, phase);
        EXPECT_FLOAT_EQ(amp, c.amp);
        EXPECT_FLOAT_EQ(phase, c.phase);
        EXPECT_FLOAT_EQ(ComplexPower(*b), c.power);
        float scaled = -1;
        ComplexMeanAmplitudePhaseScaled(*b, scaled, phase, 0.5f);
        EXPECT_FLOAT_EQ(scaled, c.amp * c.pts.size() * 0.5f);
    }
}

TEST(BlockRoutines, CountsOutOfRangeAreLimitedInTheBlock) {
    auto b = NewBlock(100000);
    float amp, phase;
    // Out-of-range counts are clamped in the block itself: 100000 becomes BlockCapacity, and -5
    // becomes 0 with zero power.
    ComplexMeanAmplitudePhase(*b, amp, phase);
    EXPECT_EQ(b->count, BlockCapacity);
    b->count = -5;
    EXPECT_EQ(ComplexPower(*b), 0.0f);
    EXPECT_EQ(b->count, 0);
}

TEST(BlockRoutines, AddScaleDivide) {
    auto a = NewBlock(2);
    auto o = NewBlock(3);
    for (int i = 0; i < 3; ++i) { a->re[i] = 1; a->im[i] = 1; o->re[i] = 2; o->im[i] = -2; }
    // a gains 0.5 x o over a's own count of 2: re becomes 1 + 1 = 2, im becomes 1 - 1 = 0, and
    // index 2 keeps 1.
    ComplexAddScaled(*a, *o, 0.5f);
    EXPECT_EQ(a->re[0], 2.0f);
    EXPECT_EQ(a->im[1], 0.0f);
    EXPECT_EQ(a->re[2], 1.0f);   // beyond the block's count
    auto out = NewBlock(0);
    // ScaleCopy multiplies a by 3 in place, then copies the whole block into out, count and
    // entries past it included.
    ComplexScaleCopy(*out, *a, 3.0f);
    EXPECT_EQ(a->re[0], 6.0f);   // in place
    EXPECT_EQ(out->re[0], 6.0f);
    EXPECT_EQ(out->count, 2);
    EXPECT_EQ(out->re[2], 1.0f); // the whole block is copied
    ComplexDivideCopy(*out, *a, 0.00005f);
    EXPECT_EQ(a->re[0], 6.0f);   // too small a divisor: unchanged
    // After the tiny divisor left a as it was, -2 divides 6 to -3 in a and copies the result to
    // out.
    ComplexDivideCopy(*out, *a, -2.0f);
    EXPECT_EQ(a->re[0], -3.0f);
    EXPECT_EQ(out->re[0], -3.0f);
}

TEST(BlockRoutines, DemodulationAndRotation) {
    const float f = 7.0f, dt = 0.002f;
    auto src = NewBlock(500);
    float w = static_cast<float>(2 * Pi * f * dt);
    for (int i = 0; i < 500; ++i) {
        double a = static_cast<double>(i) * w + 0.6;
        src->re[i] = static_cast<float>(3 * std::cos(a));
        src->im[i] = static_cast<float>(3 * std::sin(a));
    }
    auto dst = NewBlock(0);
    // The source is 3 e^{i(w i + 0.6)}. Demodulating at f removes the w i turn and leaves the
    // constant 3 e^{i 0.6} at every index, and dst takes src's count.
    ComplexDemodulate(*dst, f, dt, *src);
    ASSERT_EQ(dst->count, 500);
    for (int i = 0; i < 500; i += 37) {
        EXPECT_NEAR(dst->re[i], 3 * std::cos(0.6), 2e-5) << i;
        EXPECT_NEAR(dst->im[i], 3 * std::sin(0.6), 2e-5) << i;
    }
    // The in-place form takes dt before f, the reverse order of ComplexDemodulate, and must match
    // it bit for bit. Rotating by 0.6 then subtracts that angle, which brings the points to (3,
    // 0).
    ComplexDemodulateInPlace(*src, dt, f);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(src->re[i], dst->re[i]);
    ComplexRotate(*src, 0.6f);
    EXPECT_NEAR(src->re[499], 3.0f, 2e-5);
    EXPECT_NEAR(src->im[499], 0.0f, 2e-5);
}

TEST(BlockRoutines, DemodulationAndRotationStayInsideTheBlock) {
    // A count beyond the capacity (from a file or the wire) is bounded.
    auto src = NewBlock(1 << 30);
    src->re[BlockCapacity - 1] = 1.0f;
    auto dst = NewBlock(0);
    // dst's count is bounded to the capacity. Later, counts of 1 << 30 and -1 must keep rotation
    // inside the block, and a negative-count source demodulates to count 0.
    ComplexDemodulate(*dst, 5.0f, 0.002f, *src);
    EXPECT_EQ(dst->count, BlockCapacity);
    ComplexDemodulateInPlace(*src, 0.002f, 5.0f);
    EXPECT_EQ(src->re[BlockCapacity - 1], dst->re[BlockCapacity - 1]);
    src->count = 1 << 30;
    ComplexRotate(*src, 1.0f);
    src->count = -1;
    ComplexRotate(*src, 1.0f);
    ComplexDemodulate(*dst, 5.0f, 0.002f, *src);
    EXPECT_EQ(dst->count, 0);
}

TEST(BlockRoutines, GraphOutputLeavesOutTheLastPointsAndTheSkip) {
    // The number of points written is n - skip - 1, never below zero, so 100 with skip 16 gives
    // 83. Point j carries re[j], so the points left out are the last skip + 1.
    struct Case { int n, skip, written; } cases[] = {{100, 16, 83}, {100, 0, 99}, {17, 16, 0}, {10, 16, 0}, {-3, 0, 0}};
    for (const Case& c : cases) {
        auto b = NewBlock(c.n);
        for (int i = 0; i < BoundedCount(c.n); ++i) b->re[i] = static_cast<float>(i);
        RecordingGraph g;
        ComplexBlockToGraph(*b, g, 2, c.skip);
        ASSERT_EQ(static_cast<int>(g.points.size()), c.written) << c.n << "/" << c.skip;
        if (c.written > 0) {
            EXPECT_EQ(std::get<0>(g.points.back()), 2);
            EXPECT_EQ(std::get<1>(g.points.back()), c.written - 1);
            EXPECT_EQ(std::get<2>(g.points.back()), c.written - 1);
        }
    }
}

// ------------------------------------------------------------------ record

TEST_F(SignalTest, NewRecordIsClearWithFullCounts) {
    auto s = std::make_unique<TSignal>();
    for (const TComplexBlock& b : s->Blocks) {
        // A fresh record starts with every block at full capacity and all data zeroed.
        EXPECT_EQ(b.count, BlockCapacity);
        EXPECT_EQ(b.re[BlockCapacity - 1], 0.0f);
    }
    EXPECT_EQ(s->Weight[5], 0.0f);
    EXPECT_EQ(s->Results[1].T2Star, 0.0f);
    EXPECT_EQ(s->LarmorFreq, 2000.0f);   // configuration defaults
    EXPECT_EQ(s->PulseNumber, -1);       // parameter defaults
}

TEST_F(SignalTest, TakeConfigSetsBlockCountsFromTheSequenceWords) {
    auto s = std::make_unique<TSignal>();
    TConfig c;
    TParameter p;
    p.StackCorrect = 9;
    p.SampleInterval = 2.0f;
    c.FilterType = 2;
    struct Case { int words[6]; int counts[6]; } cases[] = {
        {{100, 200, 300, 400, 4, 5}, {100, 200, 300, 400, 0, 5}},
        {{0, 1, 2, 3, 5, 4}, {0, 1, 2, 3, 5, 0}},
        {{-7, 80000, 76800, 2147483647, -1, 100000}, {0, 76800, 76800, 76800, 0, 76800}},
    };
    for (const Case& k : cases) {
        // SequenceWordOfBlock maps each block to its word. Counts are clamped to 0 .. 76800, and
        // 80000, INT_MAX and 100000 all give 76800. Blocks 4 and 5 turn a word of 4 into 0 but
        // keep 5, whereas blocks 1 to 3 keep 1, 2 and 3.
        for (int b = 0; b < 6; ++b) c.SequenceWords[SequenceWordOfBlock[b]] = k.words[b];
        s->TakeConfig(c, p);
        for (int b = 0; b < 6; ++b) EXPECT_EQ(s->Blocks[b].count, k.counts[b]) << b;
    }
    // TakeConfig also copies FilterType from the configuration and StackCorrect and SampleInterval
    // from the parameters.
    EXPECT_EQ(s->FilterType, 2);
    EXPECT_EQ(s->StackCorrect, 9);
    EXPECT_EQ(s->SampleInterval, 2.0f);
}

TEST_F(SignalTest, ClearKeepsCountsAndZeroesTheRest) {
    auto s = std::make_unique<TSignal>();
    s->Blocks[2].count = 10;
    FillRecord(*s, 5.0f);
    s->Weight[3] = 2.0f;
    s->Results[0].E0 = 4.0f;
    s->StackCount = 7;
    // Clear also zeroes data past the count, the weights, the results and the stack count; only
    // the block counts survive.
    s->Clear();
    EXPECT_EQ(s->Blocks[2].count, 10);
    EXPECT_EQ(s->Blocks[2].re[0], 0.0f);
    EXPECT_EQ(s->Blocks[0].im[BlockCapacity - 1], 0.0f);
    EXPECT_EQ(s->Weight[3], 0.0f);
    EXPECT_EQ(s->Results[0].E0, 0.0f);
    EXPECT_EQ(s->StackCount, 0);
}

TEST_F(SignalTest, PlainStackingGivesTheAverage) {
    auto acc = std::make_unique<TSignal>();
    auto cur = std::make_unique<TSignal>();
    acc->StackOptimise = 0;
    for (auto* r : {acc.get(), cur.get()})
        for (TComplexBlock& b : r->Blocks) b.count = 4;
    // With StackOptimise 0 each stack weighs 1, so the sums reach 1 + 2 + 6 = 9 and the weights
    // reach 3. After each StackInto, cur holds a copy of the accumulator.
    for (float v : {1.0f, 2.0f, 6.0f}) {
        FillRecord(*cur, v);
        acc->StackInto(*cur);
    }
    EXPECT_EQ(acc->StackCount, 1);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(acc->Weight[k], 3.0f);
        EXPECT_EQ(acc->Blocks[k].re[3], 9.0f);    // the accumulator keeps the sum
        EXPECT_EQ(cur->Weight[k], 3.0f);           // the current record a copy of it
        EXPECT_EQ(cur->Blocks[k].re[3], 9.0f);
    }
    // NormalizeStack divides by the weight (9 / 3 = 3 and -9 / 3 = -3), then zeroes the weight.
    // acc is a separate record and keeps its weight of 3.
    cur->NormalizeStack();
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(cur->Blocks[k].re[0], 3.0f);
        EXPECT_EQ(cur->Blocks[k].im[3], -3.0f);
        EXPECT_EQ(cur->Weight[k], 0.0f);
    }
    EXPECT_EQ(acc->Weight[0], 3.0f);
}

TEST(StackWeight, Table) {
    struct Case { float ps, acc, pm, w; } cases[] = {
        {0.0f, 0.0f, 5.0f, 4.0f},         // first stack: ps = pm
        {0.0f, 0.005f, 0.0f, 4.0f},       // first stack of a silent block (pm raised to 0.01)
        {400.0f, 4.0f, 25.0f, 4.0f},      // same power as the running mean
        {400.0f, 4.0f, 0.001f, 32.0f},    // tiny power: capped at 32
        {400.0f, 4.0f, 1000.0f, 0.1f},    // loud stack: no lower limit
    };
    // Rows three to five fit (ps / acc) / pm: the running mean is 400 / 4 = 100, and 100 over 25
    // gives 4, over 1000 gives 0.1, and over 0.001 gives 100000, which is held at 32.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(StackWeight(c.ps, c.acc, c.pm), c.w) << c.ps << " " << c.pm;
}

TEST_F(SignalTest, OptimisedStackingWeighsQuietStacksUp) {
    auto acc = std::make_unique<TSignal>();
    auto cur = std::make_unique<TSignal>();
    acc->StackOptimise = 1;
    for (auto* r : {acc.get(), cur.get()})
        for (TComplexBlock& b : r->Blocks) b.count = 8;
    FillRecord(*cur, 2.0f);
    // The first stack has weight 4, so the sum is 2 x 4 = 8. The quiet stack then adds 32 x 0.001,
    // which brings the weight to 36 and the normalised value to 8.032 / 36.
    acc->StackInto(*cur);
    EXPECT_EQ(acc->Weight[2], 4.0f);                 // first stack: 4
    EXPECT_EQ(acc->Blocks[2].re[0], 8.0f);
    FillRecord(*cur, 0.001f);
    acc->StackInto(*cur);
    EXPECT_EQ(acc->Weight[2], 36.0f);                // quiet stack: 32
    EXPECT_FLOAT_EQ(acc->Blocks[2].re[0], 8.0f + 32 * 0.001f);
    cur->NormalizeStack();
    EXPECT_FLOAT_EQ(cur->Blocks[2].re[0], (8.0f + 0.032f) / 36.0f);
}

TEST_F(SignalTest, NormalizeLeavesBlocksOfTinyWeight) {
    auto s = std::make_unique<TSignal>();
    for (TComplexBlock& b : s->Blocks) b.count = 2;
    FillRecord(*s, 6.0f);
    s->Weight[0] = 0.0009f;
    s->Weight[1] = 0.001f;
    s->Weight[2] = 3.0f;
    // A weight below 0.001 leaves the block and its weight unchanged. A weight of 0.001 itself
    // divides, 6 / 0.001 = 6000, and a weight of 3 gives 2.
    s->NormalizeStack();
    EXPECT_EQ(s->Blocks[0].re[0], 6.0f);
    EXPECT_EQ(s->Weight[0], 0.0009f);
    EXPECT_FLOAT_EQ(s->Blocks[1].re[0], 6000.0f);
    EXPECT_EQ(s->Weight[1], 0.0f);
    EXPECT_EQ(s->Blocks[2].re[1], 2.0f);
}

TEST_F(SignalTest, ScaleBlocksUsesCurrentAndSignalScales) {
    auto s = std::make_unique<TSignal>();
    for (TComplexBlock& b : s->Blocks) b.count = 3;
    FillRecord(*s, 1.0f);
    s->CurrentScale = 0.5f;
    s->RangeReel = 1000.0f;
    s->AdcScale = 0.25f;
    s->StackCount = 0;
    // Blocks 1 and 3 are multiplied by CurrentScale (1 becomes 0.5), and the others by RangeReel x
    // AdcScale (-1 becomes -250). A StackCount of 0 is raised to 1.
    s->ScaleBlocks();
    EXPECT_EQ(s->StackCount, 1);
    for (int k : {1, 3}) EXPECT_EQ(s->Blocks[k].re[2], 0.5f);
    for (int k : {0, 2, 4, 5}) EXPECT_EQ(s->Blocks[k].im[2], -250.0f);
    EXPECT_EQ(s->Blocks[0].re[3], 0.0f);   // beyond the count
}

TEST_F(SignalTest, AssignCopiesTheWholeRecord) {
    auto a = std::make_unique<TSignal>();
    auto b = std::make_unique<TSignal>();
    a->Blocks[4].count = 12;
    a->Blocks[4].re[11] = 3.5f;
    a->Weight[4] = 2.0f;
    a->Results[1].Phase = 45.0f;
    a->LarmorFreq = 1500.0f;
    a->KAmpl = 7.0f;
    // Assign copies the blocks, weights and results, and the configuration and parameter fields as
    // well.
    b->Assign(*a);
    EXPECT_EQ(b->Blocks[4].count, 12);
    EXPECT_EQ(b->Blocks[4].re[11], 3.5f);
    EXPECT_EQ(b->Weight[4], 2.0f);
    EXPECT_EQ(b->Results[1].Phase, 45.0f);
    EXPECT_EQ(b->LarmorFreq, 1500.0f);
    EXPECT_EQ(b->KAmpl, 7.0f);
}

TEST_F(SignalTest, ToPolarOnEveryBlock) {
    auto s = std::make_unique<TSignal>();
    for (TComplexBlock& b : s->Blocks) b.count = 1;
    FillRecord(*s, 3.0f);
    // ToPolar converts every block, so (3, -3) becomes magnitude 3 sqrt 2 and phase -pi/4.
    s->ToPolar();
    for (const TComplexBlock& b : s->Blocks) {
        EXPECT_FLOAT_EQ(b.re[0], static_cast<float>(3 * std::sqrt(2.0)));
        EXPECT_FLOAT_EQ(b.im[0], static_cast<float>(-Pi / 4));
    }
}
