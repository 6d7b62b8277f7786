#include <gtest/gtest.h>

#include "platform/Format.h"

using plat::formatFloat;

struct PatternCase { const char* pattern; double value; const char* expected; };

TEST(FormatFloat, PatternsRoundHalvesAwayFromZero) {
    const PatternCase cases[] = {
        {"#", 37.5, "38"},        {"#", 0.0, ""},         {"#", 0.4, ""},
        {"#", -2.5, "-3"},        {"#.#", 1234.56, "1234.6"}, {"#.#", 2000.0, "2000"},
        {"#.#", 0.25, ".3"},      {"#.#", 0.0, ""},       {"#.##", 1.005, "1.01"},
        {"0", 0.0, "0"},          {"0.0", 0.04, "0.0"},   {"00", 5.0, "05"},
        {"00.0", 5.0, "05.0"},    {"00.0", 12.34, "12.3"}, {"0.00", 2.5, "2.50"},
        {"#", 200000.0, "200000"}, {"#.#", 46969.2, "46969.2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatFloat(QString::fromLatin1(c.pattern), c.value).toStdString(), c.expected)
            << c.pattern << " " << c.value;
}

TEST(FormatFloat, UsesTheDecimalSeparator) {
    plat::setDecimalSeparator(QLatin1Char(','));
    EXPECT_EQ(formatFloat("#.#", 1234.56), "1234,6");
    plat::setDecimalSeparator(QLatin1Char('.'));
}

TEST(FloatToStr, FifteenSignificantDigits) {
    EXPECT_EQ(plat::floatToStr(76800.0 / 7), "10971.4285714286");
    EXPECT_EQ(plat::floatToStr(19200.0), "19200");
    EXPECT_EQ(plat::floatToStr(0.1), "0.1");
}

TEST(CFormat, FixedRoundsHalvesAwayAndIgnoresLocale) {
    EXPECT_EQ(plat::cformat("%6.2f", 0.125), "  0.13");
    EXPECT_EQ(plat::cformat("%6.2f", -0.125), " -0.13");
    EXPECT_EQ(plat::cformat("%.1f", 2.25), "2.3");
    EXPECT_EQ(plat::cformat("%d;%s;%5.1f", 7, "ab", 3.0), "7;ab;  3.0");
    EXPECT_EQ(plat::cformat("%-6.1f|", 1.0), "1.0   |");
    EXPECT_EQ(plat::cformat("%06.1f", -1.0), "-001.0");
}

TEST(Parse, LenientIntegersAndBothDecimalSeparators) {
    EXPECT_EQ(plat::strToIntDef(" 42", 0), 42);
    EXPECT_EQ(plat::strToIntDef("4x", 7), 7);
    EXPECT_EQ(plat::strToIntDef("", 7), 7);
    EXPECT_EQ(plat::strToIntDef("-3", 0), -3);
    double v = 0;
    EXPECT_TRUE(plat::tryStrToFloat("1234,5", v));
    EXPECT_DOUBLE_EQ(v, 1234.5);
    EXPECT_TRUE(plat::tryStrToFloat("1234.5", v));
    EXPECT_FALSE(plat::tryStrToFloat("abc", v));
    EXPECT_FALSE(plat::tryStrToFloat("", v));
    EXPECT_FALSE(plat::tryStrToFloat("inf", v));
}
