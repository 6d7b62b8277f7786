/*
 * Checks, character by character, the text that the result-file writers produce: moment-file
 * suffixes, the site heading, the Inp and In2 tables, the moment file built from raw blocks, and
 * the second-pulse delay and row count taken from the sequence words. It also checks that line
 * breaks in the comment are blanked. Each test builds its records by hand and formats them, then
 * splits the text with lines so that every line ending is compared too. AppendFixed is held
 * against plat::cformat over thousands of values. A last test repeats several outputs under a
 * comma-decimal locale and restores the locale before it asserts anything.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "engine/ResultFiles.h"
#include "platform/Format.h"
#include "support/OutsidePrograms.h"

namespace {

using testing_support::findProgram;
using testing_support::runProgram;

// Sets the seven fields in argument order; any other PulseRow member keeps its default.
PulseRow row(float q, float e0, float t2, float noise, float ugen, float freq, float phase) {
    PulseRow r;
    r.q = q; r.e0 = e0; r.t2 = t2; r.noise = noise; r.ugen = ugen; r.freq = freq; r.phase = phase;
    return r;
}

// Cuts after each '\n' and keeps it in the piece, so expected strings can tell "\r\n" from "\n". A
// tail with no newline becomes one last piece, and empty text gives no pieces: "a\r\nb" gives
// {"a\r\n", "b"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            out.push_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

} // namespace

TEST(ResultFiles, MomentSuffixCountsFromOneWithoutLeadingZeros) {
    // The index is zero-based: one is added and the number follows ".0", so 9 gives ".010" and 39
    // gives ".040", with no fixed width.
    EXPECT_EQ(MomentFileSuffix(0), ".01");
    EXPECT_EQ(MomentFileSuffix(8), ".09");
    EXPECT_EQ(MomentFileSuffix(9), ".010");
    EXPECT_EQ(MomentFileSuffix(39), ".040");
}

TEST(ResultFiles, InpLinesOfAKnownRecord) {
    const std::string heading = ResultHeading("Lake site", 1, 100.0f, "01/06/2026", "10:00:00");
    EXPECT_EQ(heading, "Site: Lake site\r\nLoop:  1 - 100.0      Date: 01/06/2026    Time: 10:00:00\r\n");
    // Exact halves round away from zero (1234.5 -> 1235, 12.125 -> 12.13, 35.25 -> 35.3).
    const std::string text = InpText(heading, 1, 200000.0f, {row(1234.5f, 12.125f, 250, 35.25f, 400, 2001.5f, 90.5f)});
    const auto l = lines(text);
    // The six lines are the two heading lines, the column titles, and the count line (the int
    // argument, the number of rows, then the float). After those come an all-zero row numbered 0,
    // written before the data, and the one data row.
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l[2], " N    q        e    t2   noise  Udc   freq    phase \r\n");
    EXPECT_EQ(l[3], "    1   1 200000.0\r\n");
    EXPECT_EQ(l[4], " 0      0   0.00     0    0.0     0   0.00     0 \r\n");
    EXPECT_EQ(l[5], " 1   1235  12.13   250   35.3   400 2001.50    91 \r\n");
}

TEST(ResultFiles, In2RowsNormaliseByTheLargestMeanAmplitude) {
    SecondPulseRow a, b;
    a.pulse = row(100, 50, 200, 10, 300, 2000, 45);
    a.delay = 123;
    a.emean = 2.0f;
    b = a;
    b.emean = 4.0f;
    // Enorm is each row's emean over the largest emean, so 2 / 4 gives 0.5000 and 4 / 4 gives
    // 1.0000. The count line shows the int argument 3, the row count 2 and 1000.0.
    const auto l = lines(In2Text("H\r\n", 3, 1000.0f, {a, b}));
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l[1], " N    q2     e2   t22   noise  power  freq2   ph2  delay  Enorm    Emean \r\n");
    EXPECT_EQ(l[2], "    3   2  1000.0\r\n");
    EXPECT_EQ(l[4], " 1    100  50.00   200   10.0   300 2000.00    45   123    0.5000     2.00 \r\n");
    EXPECT_EQ(l[5], " 2    100  50.00   200   10.0   300 2000.00    45   123    1.0000     4.00 \r\n");

    // All amplitudes zero: the divisor becomes 0.0001 and Enorm stays 0.
    a.emean = b.emean = 0.0f;
    const auto z = lines(In2Text("H\r\n", 3, 1000.0f, {a, b}));
    EXPECT_NE(z[4].find("    0.0000 "), std::string::npos) << z[4];
}

TEST(ResultFiles, SecondPulseDelayFromTheTimingWords) {
    int32_t w[TConfig::SequenceWordCount] = {0, 0, 100, 16, 1000, 16, 50, 0, 0, 0, 0};
    // (50 + 1 + 1000 + 1 + 25) x 0.5 = 538.5, + 0.5 truncated.
    EXPECT_EQ(SecondPulseDelay(w, 0.5f), 539);
    // A factor of zero gives a delay of zero even though the words are not zero.
    EXPECT_EQ(SecondPulseDelay(w, 0.0f), 0);
}

TEST(ResultFiles, MomentFileLinesOfAKnownRecord) {
    auto blocks = std::make_unique<TComplexBlock[]>(6);
    for (int b = 0; b < 6; ++b) {
        blocks[b].count = 3;
        for (int u = 0; u < BlockCapacity; ++u) {
            blocks[b].re[u] = b + u * 0.25f;
            blocks[b].im[u] = -static_cast<float>(b);   // block 0: negative zero
        }
    }
    const TComplexBlock* const p[6] = {&blocks[0], &blocks[1], &blocks[2], &blocks[3], &blocks[4], &blocks[5]};
    TConfig c;
    c.LarmorFreq = 2000.0f;
    c.LoopType = 2;
    const int32_t words[11] = {10, 0, 5, 0, 3, 0, 0, 0, 2, 0, 0};
    std::memcpy(c.SequenceWords, words, sizeof words);
    TParameter par;
    par.PhSignal = 100;
    par.PhCalib = 30;
    par.Noise = 35.25f;
    par.UGen = 400.0f;
    par.KAmpl = 1.5f;
    par.ZAnt = 0.25f;
    par.SampleInterval = 0.5f;

    // The first line ends in a bare "\n", while the word line and the rows end in "\r\n". In the
    // first line, 12.5 rounds to 13 and 70 is PhSignal minus PhCalib (100 - 30).
    const auto l = lines(MomentFileText(c, par, 12.5f, p));
    ASSERT_EQ(l.size(), 2u + 3u);   // rows: the larger of words 4 and 8
    EXPECT_EQ(l[0], "2000.00      13      70       2    35.3     400    1.5 0.250      3 \n");
    EXPECT_EQ(l[1], "  10    0    5    0    3    0    0    0    2    0    0  \r\n");
    // Each row starts with the time, which is the row index times SampleInterval (row 2 gives
    // 1.00), followed by re and im of blocks 0 to 5. Blocks 1 and 3 come out multiplied (1 becomes
    // 29.12, 3 becomes 87.37), and the other blocks appear as stored. Block 0's negative-zero im
    // prints as 0.00.
    EXPECT_EQ(l[2], "  0.00    0.00   0.00  29.12 -29.12   2.00  -2.00  87.37 -87.37   4.00  -4.00   5.00  -5.00 \r\n");
    EXPECT_EQ(l[4].substr(0, 14), "  1.00    0.50");
}

// Phases and timing words of a crafted record are written as the numbers
// they make, without overflow: the phase difference of INT_MIN and INT_MAX,
// and a delay too large for the column's integer is held at its largest.
TEST(ResultFiles, ExtremeStoredIntegersDoNotOverflow) {
    auto blocks = std::make_unique<TComplexBlock[]>(6);
    const TComplexBlock* const p[6] = {&blocks[0], &blocks[1], &blocks[2], &blocks[3], &blocks[4], &blocks[5]};
    TConfig c;
    TParameter par;
    // INT32_MIN - INT32_MAX is -4294967295, which lies outside int32_t, so finding it shows that
    // the subtraction is done in a wider type.
    par.PhSignal = INT32_MIN;
    par.PhCalib = INT32_MAX;
    const auto l = lines(MomentFileText(c, par, 0.0f, p));
    ASSERT_FALSE(l.empty());
    EXPECT_NE(l[0].find(" -4294967295 "), std::string::npos) << l[0];

    int32_t w[TConfig::SequenceWordCount];
    std::fill(std::begin(w), std::end(w), INT32_MAX);
    // With every word at an extreme and a factor of 1000, the delay is held at the matching limit;
    // a NaN factor gives 0.
    EXPECT_EQ(SecondPulseDelay(w, 1000.0f), INT32_MAX);
    std::fill(std::begin(w), std::end(w), INT32_MIN);
    EXPECT_EQ(SecondPulseDelay(w, 1000.0f), INT32_MIN);
    EXPECT_EQ(SecondPulseDelay(w, std::nanf("")), 0);
}

TEST(ResultFiles, MomentRowsAreCappedAtTheBlockCapacity) {
    TConfig c;
    c.SequenceWords[4] = 10;
    c.SequenceWords[8] = 100000;
    // The row count is the larger of words 4 and 8, capped at BlockCapacity; when the larger word
    // is negative, the count is 0.
    EXPECT_EQ(MomentFileRowCount(c), BlockCapacity);
    c.SequenceWords[4] = -5;
    c.SequenceWords[8] = -1;
    EXPECT_EQ(MomentFileRowCount(c), 0);
    c.SequenceWords[4] = 700;
    c.SequenceWords[8] = 4;
    EXPECT_EQ(MomentFileRowCount(c), 700);
}

TEST(ResultFiles, CommentLineBreaksBecomeBlanks) {
    TConfig c;
    c.SetComment(QStringLiteral("north\r\nshore\nlake"));
    // Each break character becomes one blank, so "\r\n" turns into two blanks and the comment
    // keeps its length.
    BlankCommentLineBreaks(c);
    EXPECT_STREQ(c.Comment, "north  shore lake");
}

// The fast fixed conversion must give exactly what plat::cformat gives.
TEST(ResultFiles, FastFixedMatchesTheExactFormatter) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> mag(-8.0, 8.0);
    std::vector<double> values = {0.0, -0.0, 0.125, -0.125, 2.5, -2.5, 0.005, -0.004, 1234.5, 1e15, -1e16,
                                  1e300, NAN, INFINITY, -INFINITY, 0.045, 87.37066666, -29.1235};
    for (int i = 0; i < 5000; ++i) {
        // Magnitudes run from 1e-8 to 1e8 with alternating sign, and two values in three go
        // through float. Rounding to eighths adds ties such as 0.125 at two places.
        const double v = std::pow(10.0, mag(rng)) * (i % 2 ? -1.0 : 1.0);
        values.push_back(i % 3 ? static_cast<double>(static_cast<float>(v)) : v);
        values.push_back(std::round(v * 8.0) / 8.0);   // many exact halves and quarters
    }
    for (double v : values) {
        for (int prec : {0, 1, 2, 3, 4}) {
            std::string fast;
            AppendFixed(fast, v, 6, prec);
            // Width 6 with precisions 0 to 4 covers NaN, the infinities and values far wider than
            // the column.
            ASSERT_EQ(fast, plat::cformat("%6.*f", prec, v)) << v << " prec " << prec;
        }
    }
}

// The process runs in a locale whose decimal separator is a comma, as the
// desktop's locale makes it on many field laptops (the Qt application takes
// it over at start). Such a locale is compiled for the test into a scratch
// folder and chosen through LOCPATH, so the test also runs on a system that
// has only the C locales.
TEST(ResultFiles, DecimalPointIgnoresTheProcessLocale) {
    QString localedef;
    // The second argument names the package. localedef compiles the de_DE source in ISO-8859-1
    // into dir/de_DE, where setlocale finds it through LOCPATH.
    ASSERT_TRUE(findProgram("localedef", "libc-bin", localedef));
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/usr/share/i18n/locales/de_DE")))
        << "the locale sources are not installed: they come with the Debian package locales, which bash "
           "scripts/deps.sh installs";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray out;
    ASSERT_TRUE(runProgram(localedef, {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                       QStringLiteral("ISO-8859-1"), dir.filePath(QStringLiteral("de_DE"))},
                           out));

    struct Case {
        const char* what;
        std::function<std::string()> text;
        std::string expected;
    };
    const Case cases[] = {
        {"fixed column", [] { std::string s; AppendFixed(s, 3.25, 6, 2); return s; }, "  3.25"},
        {"fixed column of a negative zero", [] { std::string s; AppendFixed(s, -0.001, 6, 2); return s; }, "  0.00"},
        {"fixed column of an exact half", [] { std::string s; AppendFixed(s, 0.125, 6, 2); return s; }, "  0.13"},
        {"result file's count line", [] { return lines(InpText("", 1, 2.5f, {}))[1]; }, "    1   0     2.5\r\n"},
        {"result file's row",
         [] { return lines(InpText("", 1, 2.5f, {row(12.5f, 0.5f, 210.0f, 1.25f, 300.0f, 2075.5f, 45.0f)}))[3]; },
         " 1     13   0.50   210    1.3   300 2075.50    45 \r\n"},
        {"exponent", [] { return plat::cformat("%.2e", 1250.0); }, "1.25e+03"},
        {"general form", [] { return plat::floatToStr(10971.4285714286).toStdString(); }, "10971.4285714286"},
    };

    const bool hadLocPath = qEnvironmentVariableIsSet("LOCPATH");
    const QByteArray oldLocPath = qgetenv("LOCPATH");
    qputenv("LOCPATH", QFile::encodeName(dir.path()));
    // The name is copied into saved because the next setlocale call may overwrite the string this
    // call returns.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    const bool selected = std::setlocale(LC_NUMERIC, "de_DE") != nullptr;
    const std::string point = localeconv()->decimal_point;
    std::vector<std::string> texts;
    for (const Case& c : cases) texts.push_back(c.text());
    // Locale and LOCPATH are restored before any assertion, so a failing ASSERT cannot leave later
    // tests with a comma decimal point. hadLocPath lets an unset LOCPATH be unset again rather
    // than left empty.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (hadLocPath) qputenv("LOCPATH", oldLocPath);
    else qunsetenv("LOCPATH");

    ASSERT_TRUE(selected) << "the compiled locale could not be chosen";
    // The comma check shows that the locale took effect; without it, every case could pass under
    // the C locale.
    ASSERT_EQ(point, ",");
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(texts[i], cases[i].expected) << cases[i].what;
}
