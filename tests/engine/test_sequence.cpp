// The sounding sequence's computations: the generator voltage of each pulse
// moment, the remaining-time estimate and the raw-data file names.
#include "engine/Sequence.h"
#include "support/FakeServices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct MomentCase {
    int pulseMoment;
    int udcMin;
    float maxVolts;
    std::vector<int> volts;
};

std::vector<int> allMoments(int n, int udcMin, float maxVolts) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(MomentVoltage(i, n, udcMin, maxVolts));
    return v;
}

} // namespace

TEST(MomentVoltage, TableOfMomentCountsAndVoltages) {
    const std::vector<MomentCase> cases = {
        {5, 8, 400.0f, {8, 21, 56, 150, 400}},
        // The last moment gets the power exactly.
        {16, 8, 430.0f, {8, 10, 13, 17, 23, 30, 39, 51, 67, 87, 114, 148, 193, 252, 329, 430}},
        {10, 20, 300.0f, {20, 27, 36, 49, 66, 90, 121, 164, 222, 300}},
        // Two volts of power: the log spacing runs downwards; kept at the maximum.
        {5, 8, 2.0f, {2, 2, 2, 2, 2}},
        // Power below the converter's minimum: every moment gets the power.
        {5, 8, 5.0f, {5, 5, 5, 5, 5}},
    };
    for (const MomentCase& c : cases)
        EXPECT_EQ(allMoments(c.pulseMoment, c.udcMin, c.maxVolts), c.volts)
            << c.pulseMoment << " moments, " << c.udcMin << " .. " << c.maxVolts;
}

TEST(MomentVoltage, FortyMomentsRiseFromTheMinimumToThePower) {
    const std::vector<int> v = allMoments(40, 8, 430.0f);
    EXPECT_EQ(v.front(), 8);
    EXPECT_EQ(v.back(), 430);
    for (size_t i = 1; i < v.size(); ++i) EXPECT_GE(v[i], v[i - 1]) << i;
}

namespace {

// Unsigned integers of any size, enough to compare products of powers.
struct BigUnsigned {
    std::vector<uint32_t> limbs{1};   // little-endian, starts at 1
    void multiply(uint32_t f) {
        uint64_t carry = 0;
        for (uint32_t& l : limbs) {
            const uint64_t p = uint64_t(l) * f + carry;
            l = uint32_t(p);
            carry = p >> 32;
        }
        if (carry) limbs.push_back(uint32_t(carry));
    }
    void multiplyPower(uint32_t base, int exponent) {
        for (int i = 0; i < exponent; ++i) multiply(base);
    }
    bool operator<=(const BigUnsigned& o) const {
        if (limbs.size() != o.limbs.size()) return limbs.size() < o.limbs.size();
        for (size_t i = limbs.size(); i-- > 0;)
            if (limbs[i] != o.limbs[i]) return limbs[i] < o.limbs[i];
        return true;
    }
};

} // namespace

// Over every moment count and power the program offers, each moment's
// voltage is the exact log-spaced value A (U / (A - 1))^(e / (P - 1)) (e the
// moments after it) truncated toward zero, checked in integer arithmetic:
// v^(P-1) (A-1)^e <= A^(P-1) U^e < (v+1)^(P-1) (A-1)^e. The last moment gets
// the power exactly.
TEST(MomentVoltage, EveryMomentIsTheExactValueTruncated) {
    const int udcMin = 8;
    int wrong = 0;
    for (int moments = 5; moments <= 40; ++moments)
        for (int power = 9; power <= 430; ++power)
            for (int k = 0; k < moments; ++k) {
                const int v = MomentVoltage(k, moments, udcMin, float(power));
                const int e = moments - 1 - k;
                BigUnsigned exact, low, high;
                exact.multiplyPower(uint32_t(power), moments - 1);
                exact.multiplyPower(uint32_t(udcMin), e);
                low.multiplyPower(uint32_t(v), moments - 1);
                low.multiplyPower(uint32_t(power - 1), e);
                high.multiplyPower(uint32_t(v + 1), moments - 1);
                high.multiplyPower(uint32_t(power - 1), e);
                const bool ok = low <= exact && !(high <= exact);
                if (!ok && ++wrong <= 10)
                    ADD_FAILURE() << moments << " moments up to " << power << " V, moment " << k + 1 << ": " << v;
                if (k == moments - 1) {
                    EXPECT_EQ(v, power);
                }
            }
    EXPECT_EQ(wrong, 0);
}

TEST(MomentVoltage, InputsItCannotHandleGiveZero) {
    EXPECT_EQ(MomentVoltage(0, 5, 8, 1.0f), 0);     // power of 1 V
    EXPECT_EQ(MomentVoltage(0, 5, 8, 0.0f), 0);
    EXPECT_EQ(MomentVoltage(0, 5, 8, -10.0f), 0);
    EXPECT_EQ(MomentVoltage(0, 5, 0, 400.0f), 0);   // no converter minimum
    EXPECT_EQ(MomentVoltage(0, 5, -3, 400.0f), 0);
    EXPECT_EQ(MomentVoltage(0, 1, 8, 400.0f), 0);   // one moment
    EXPECT_EQ(MomentVoltage(0, 0, 8, 400.0f), 0);
    EXPECT_EQ(MomentVoltage(-1, 5, 8, 400.0f), 0);  // no moment chosen
    EXPECT_EQ(MomentVoltage(5, 5, 8, 400.0f), 0);   // past the last moment
}

TEST(RemainingTime, StacksAndMomentsStillToCome) {
    const double day = 86400.0;
    // Moment 0 of 5, 2 of 8 stacks done, 10 s a stack, 30 s a moment's preparation.
    EXPECT_NEAR(RemainingDays(8, 5, 0, 2, 10000, 30.0 / day) * day, (8 * 4 + 6) * 10.0 + 4 * 30.0, 1e-6);
    // Last stack of the last moment: nothing left.
    EXPECT_DOUBLE_EQ(RemainingDays(8, 5, 4, 8, 10000, 30.0 / day), 0.0);
    // Last moment, half done: only its own stacks.
    EXPECT_NEAR(RemainingDays(4, 5, 4, 2, 5000, 1.0) * day, 2 * 5.0, 1e-6);
    // More good stacks than asked (stack count lowered while paused): none left.
    EXPECT_NEAR(RemainingDays(4, 5, 3, 6, 5000, 0.0) * day, 4 * 5.0, 1e-6);
}

TEST(RawDataFiles, NamesCountMomentsFromOne) {
    EXPECT_EQ(RawDataFileName("/data/s1", 0, 1, ".Pro"), "/data/s1/RawData/Q1#1.Pro");
    EXPECT_EQ(RawDataFileName("/data/s1", 11, 32, ".raw"), "/data/s1/RawData/Q12#32.raw");
    EXPECT_EQ(RawDataFolder("/data/s1"), "/data/s1/RawData");
}

TEST(RawDataFiles, RawWordOnTheCommandLine) {
    testing_support::FakeServices services;
    services.setArgs({});
    EXPECT_FALSE(RawFilesRequested());
    services.setArgs({"test", "RaW"});
    EXPECT_TRUE(RawFilesRequested());
    services.setArgs({"rawdata"});
    EXPECT_FALSE(RawFilesRequested());
}
