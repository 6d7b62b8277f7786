/*
 * Checks the platform's number text helpers: formatFloat's digit patterns, floatToStr with fifteen
 * significant digits, the printf-like cformat, and lenient parsing of integers and decimals.
 */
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

// The separator is process-wide, so it is set back to '.' for the later tests; a failed EXPECT
// does not return, so the reset still runs.
TEST(FormatFloat, UsesTheDecimalSeparator) {
    plat::setDecimalSeparator(QLatin1Char(','));
    EXPECT_EQ(formatFloat("#.#", 1234.56), "1234,6");
    plat::setDecimalSeparator(QLatin1Char('.'));
}

// 76800 / 7 is 10971.428571428571..., which rounds to 15 significant digits as 10971.4285714286;
// whole numbers and short fractions carry no trailing zeros.
TEST(FloatToStr, FifteenSignificantDigits) {
    EXPECT_EQ(plat::floatToStr(76800.0 / 7), "10971.4285714286");
    EXPECT_EQ(plat::floatToStr(19200.0), "19200");
    EXPECT_EQ(plat::floatToStr(0.1), "0.1");
}

// 0.125 and 2.25 are exact in binary, so these are true halves and round away from zero. A width
// pads with spaces on the left, '-' pads on the right, and '0' pads with zeros after the sign.
TEST(CFormat, FixedRoundsHalvesAwayAndIgnoresLocale) {
    EXPECT_EQ(plat::cformat("%6.2f", 0.125), "  0.13");
    EXPECT_EQ(plat::cformat("%6.2f", -0.125), " -0.13");
    EXPECT_EQ(plat::cformat("%.1f", 2.25), "2.3");
    EXPECT_EQ(plat::cformat("%d;%s;%5.1f", 7, "ab", 3.0), "7;ab;  3.0");
    EXPECT_EQ(plat::cformat("%-6.1f|", 1.0), "1.0   |");
    EXPECT_EQ(plat::cformat("%06.1f", -1.0), "-001.0");
}

// The fixed conversions work from the exact binary value, from the largest
// double down to the smallest subnormal.
TEST(CFormat, ExactValueAtTheEdgesOfTheDoubleRange) {
    struct Case { const char* format; double value; std::string expected; };
    const Case cases[] = {
        {"%.2f", 2.675, "2.67"},   // 2.67499999999999982236...
        {"%.30f", 0x1p-30, "0.000000000931322574615478515625"},
        {"%.3f", 1e22, "10000000000000000000000.000"},
        {"%.0f", 1.7976931348623157e308,
         "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955863276687817154045"
         "89535143824642343213268894641827684675467035375169860499105765512820762454900903893289440758685084551339423"
         "04583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368"},
        {"%.3f", 5e-324, "0.000"},
        {"%.3f", -5e-324, "0.000"},   // a result of zero carries no sign
    };
    for (const Case& c : cases) EXPECT_EQ(plat::cformat(c.format, c.value), c.expected) << c.format << " " << c.value;
    // At these extremes floatToStr switches to an exponent, still with 15 significant digits.
    EXPECT_EQ(plat::floatToStr(5e-324), "4.94065645841247E-324");
    EXPECT_EQ(plat::floatToStr(1.7976931348623157e308), "1.79769313486232E308");
}

// strToIntDef skips leading blanks but returns the default on trailing junk or empty text;
// tryStrToFloat takes ',' or '.' as the separator and refuses "inf".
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
