/*
 * Builds the text of each result file as one std::string from plain values, with plat::cformat for
 * the fixed columns and AppendFixed for the many sample numbers of a moment file. InpText and
 * In2Text share the same frame: the heading from ResultHeading, column titles, a count line from
 * countLine and the zero row, then one numbered row per pulse. MomentFileText writes a head line,
 * the timing words and one row per sample. Every line ends in "\r\n" except the moment file's head
 * line.
 */
#include "engine/ResultFiles.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Format.h"

const char* const InpSuffix = ".inp";
const char* const In2Suffix = ".in2";

namespace {

const char* const ZeroRow = " 0      0   0.00     0    0.0     0   0.00     0 \r\n";

std::string countLine(int loopType, int rows, float rangeReel) {
    return plat::cformat("%5i %3i %7.1f\r\n", loopType, rows, static_cast<double>(rangeReel));
}

} // namespace

void AppendFixed(std::string& out, double v, int width, int prec) {
    // An exact half at prec decimals is an odd multiple of 2^-(prec+1): only
    // then can the C library's rounding (halves to even) differ from ours.
    const double scaled = std::ldexp(v, prec + 1);
    // The bound keeps scaled below 2^53, where every double is a whole number and the test is
    // exact. For example, v = 0.125 at prec 2 gives scaled 1.0, which is odd, so it is a half;
    // 0.25 gives 2.0, which is even, and it is printed exactly.
    const bool half = std::fabs(scaled) < 9.0e15 && scaled == std::trunc(scaled) &&
                      std::fmod(std::fabs(scaled), 2.0) == 1.0;
    // These bounds keep the snprintf output inside buf: below 1e15 there are at most 16 integer
    // digits, plus a sign, a point and 17 decimals, padded to at most 60 characters.
    if (!std::isfinite(v) || std::fabs(v) >= 1.0e15 || half || prec > 17 || width > 60) {
        out += plat::cformat("%*.*f", width, prec, v);
        return;
    }
    char buf[96];
    int n = std::snprintf(buf, sizeof buf, "%*.*f", width, prec, v);
    bool nonZero = false;
    // A value that rounds to zero, such as -0.001 at two decimals, prints "-0.00". It has no digit
    // from 1 to 9, so it is printed again as 0.0 to drop the sign.
    for (int i = 0; i < n; ++i)
        if (buf[i] >= '1' && buf[i] <= '9') nonZero = true;
    if (!nonZero && std::signbit(v)) n = std::snprintf(buf, sizeof buf, "%*.*f", width, prec, 0.0);
    // A process locale with a decimal comma (the desktop's, on many laptops).
    for (int i = 0; i < n; ++i)
        if (buf[i] == ',') buf[i] = '.';
    out.append(buf, static_cast<size_t>(n));
}

QString MomentFileSuffix(int index) {
    return QStringLiteral(".0") + QString::number(index + 1);
}

QString ResultDateText(const QDateTime& when) {
    return QLocale::system().toString(when.date(), QLocale::ShortFormat);
}

QString ResultTimeText(const QDateTime& when) {
    return when.time().toString(QStringLiteral("hh:mm:ss"));
}

void BlankCommentLineBreaks(TConfig& config) {
    for (size_t i = 0; i < TConfig::CommentSize && config.Comment[i] != '\0'; ++i) {
        if (config.Comment[i] == '\r' || config.Comment[i] == '\n') config.Comment[i] = ' ';
    }
}

std::string ResultHeading(const char* comment, int loopType, float loopSize,
                          const QString& date, const QString& time) {
    // The date and time are converted to the local 8-bit encoding because %s takes bytes.
    const QByteArray d = date.toLocal8Bit();
    const QByteArray t = time.toLocal8Bit();
    return plat::cformat("Site: %s\r\nLoop: %2i - %3.1f      Date: %s    Time: %s\r\n", comment, loopType,
                         static_cast<double>(loopSize), d.constData(), t.constData());
}

std::string InpText(const std::string& heading, int loopType, float rangeReel,
                    const std::vector<PulseRow>& rows) {
    std::string out = heading;
    out += " N    q        e    t2   noise  Udc   freq    phase \r\n";
    out += countLine(loopType, static_cast<int>(rows.size()), rangeReel);
    out += ZeroRow;
    int n = 0;
    for (const PulseRow& r : rows) {
        out += plat::cformat("%2i  %5.0f %6.2f %5.0f %6.1f %5.0f %6.2f %5.0f \r\n", ++n, double(r.q), double(r.e0),
                             double(r.t2), double(r.noise), double(r.ugen), double(r.freq), double(r.phase));
    }
    return out;
}

std::string In2Text(const std::string& heading, int loopType, float rangeReel,
                    const std::vector<SecondPulseRow>& rows) {
    std::string out = heading;
    out += " N    q2     e2   t22   noise  power  freq2   ph2  delay  Enorm    Emean \r\n";
    out += countLine(loopType, static_cast<int>(rows.size()), rangeReel);
    out += ZeroRow;
    // emax starts at 0, so negative emean values never raise it. If none is positive, 0.0001 keeps
    // the division finite. For example, emeans of 2 and 4 give Enorm values of 0.5 and 1.0.
    float emax = 0.0f;
    for (const SecondPulseRow& r : rows) emax = std::max(emax, r.emean);
    if (emax == 0.0f) emax = 0.0001f;
    int n = 0;
    for (const SecondPulseRow& r : rows) {
        const PulseRow& p = r.pulse;
        out += plat::cformat("%2i  %5.0f %6.2f %5.0f %6.1f %5.0f %6.2f %5.0f %5i    %2.4f   %6.2f \r\n", ++n,
                             double(p.q), double(p.e0), double(p.t2), double(p.noise), double(p.ugen),
                             double(p.freq), double(p.phase), r.delay, double(r.emean / emax), double(r.emean));
    }
    return out;
}

int SecondPulseDelay(const int32_t (&w)[TConfig::SequenceWordCount], float sampleInterval) {
    // For example, w2 = 2, w3 = 16 and w4 = 10, with the other words 0, give 1 + 1 + 10 = 12
    // samples. At an interval of 0.5 that is 6.0, plus 0.5 gives 6.5, truncated to 6.
    const double samples = w[2] * 0.5 + w[3] * 0.0625 + w[4] + w[5] * 0.0625 + w[6] * 0.5;
    // Stored words and interval come from files: a value the column's
    // integer cannot hold is held at its limit.
    const double delay = std::trunc(samples * sampleInterval + 0.5);
    // A NaN interval or NaN words give 0. Infinite results are held at the int32 limits by the
    // clamp.
    if (std::isnan(delay)) return 0;
    return static_cast<int>(std::clamp(delay, double(INT32_MIN), double(INT32_MAX)));
}

int MomentFileRowCount(const TConfig& config) {
    // Negative counts give 0 rows.
    const int n = std::max(config.SequenceWords[4], config.SequenceWords[8]);
    return std::clamp(n, 0, MomentFileMaxRows);
}

std::string MomentFileText(const TConfig& c, const TParameter& p, float currentPhase1,
                           const TComplexBlock* const (&blocks)[6]) {
    // The phase difference in 64 bits: stored phases may be any integer.
    std::string out = plat::cformat("%5.2f  %6.0f  %6lli  %6i  %6.1f  %6.0f %6.1f %5.3f %6i \n", double(c.LarmorFreq),
                                    double(currentPhase1), static_cast<long long>(p.PhSignal) - p.PhCalib, c.LoopType, double(p.Noise),
                                    double(p.UGen), double(p.KAmpl), double(p.ZAnt), c.SequenceWords[4]);
    for (size_t w = 0; w < TConfig::SequenceWordCount; ++w) out += plat::cformat("%4i ", c.SequenceWords[w]);
    out += " \r\n";
    const int rows = MomentFileRowCount(c);
    // A row takes 94 bytes when every number fits its width of six.
    out.reserve(out.size() + static_cast<size_t>(rows) * 96);
    for (int u = 0; u < rows; ++u) {
        const float t = static_cast<float>(u) * p.SampleInterval;
        AppendFixed(out, double(t), 6, 2);
        out += ' ';
        for (int b = 0; b < 6; ++b) {
            // Each of the six blocks must hold at least rows samples, and every pointer must be
            // non-null.
            double re = blocks[b]->re[u], im = blocks[b]->im[u];
            // Blocks 1 and 3 are the current blocks.
            if (b == 1 || b == 3) {
                re *= MomentFileCurrentFactor;
                im *= MomentFileCurrentFactor;
            }
            out += ' ';
            AppendFixed(out, re, 6, 2);
            out += ' ';
            AppendFixed(out, im, 6, 2);
        }
        out += " \r\n";
    }
    return out;
}
