/*
 * Every number passes through one decimal pipeline: exactDecimal expands a double into exact
 * digits and a power of ten, roundDigits and roundToDecimals round those digits half away from
 * zero, and split cuts them at the point for formatFloat, floatToStr and the 'f' conversion of
 * vcformat. vcformat parses each printf conversion itself and hands every other conversion to
 * snprintf one at a time. The separator is read lazily from the system locale and cached in
 * g_decimal.
 */
#include "platform/Format.h"

#include <QLocale>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace plat {

namespace {

// Null means not chosen yet, so setDecimalSeparator(QChar()) makes the next decimalSeparator call
// read the system locale again.
QChar g_decimal = QChar();

// Decimal digits of |v| as an integer string and a decimal exponent, rounded
// to 'sig' significant digits, halves away from zero: v = 0.digits × 10^exp10.
struct Decimal {
    // The value is 0.digits × 10^exp10: 12.5 is "125" with exp10 2, and 0.05 is "5" with exp10 -1.
    std::string digits; // no leading zeros; empty for zero
    int exp10 = 0;
    bool negative = false;
};

// Exact decimal expansion of a double. A finite double is m x 2^e with m
// odd, whose decimal fraction has exactly -e digits when e < 0: printing just
// those digits gives the whole expansion without the hundreds of trailing
// zeros of a fixed 1074-digit print. std::to_chars writes '.' whatever the
// process locale (the C library's printf would write the locale's separator,
// which the desktop's locale makes a comma on many field laptops).
Decimal exactDecimal(double v) {
    Decimal d;
    d.negative = std::signbit(v);
    v = std::fabs(v);
    if (v == 0.0 || !std::isfinite(v)) return d;
    int exp2 = 0;
    const double mantissa = std::frexp(v, &exp2);          // v = mantissa x 2^exp2, mantissa in [0.5, 1)
    // mantissa is in [0.5, 1), so scaling by 2^53 gives an exact integer. For 0.75: exp2 is 0,
    // bits is 3×2^51 and lowBit is -53; the loop strips 51 zero bits, leaving 3×2^-2 and two
    // fraction digits.
    auto bits = static_cast<unsigned long long>(std::ldexp(mantissa, 53));
    int lowBit = exp2 - 53;                                // v = bits x 2^lowBit
    while ((bits & 1u) == 0) {
        bits >>= 1;
        ++lowBit;
    }
    const int fractionDigits = lowBit < 0 ? -lowBit : 0;
    char buf[309 + 1 + 1074 + 16];
    const std::to_chars_result r =
        std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, fractionDigits);
    const int len = r.ec == std::errc() ? static_cast<int>(r.ptr - buf) : 0;
    // The digits without the point, from the first that is not zero.
    int intDigits = 0;
    while (intDigits < len && buf[intDigits] != '.') ++intDigits;
    d.digits.reserve(static_cast<size_t>(len));
    int leadingZeros = 0;
    for (int i = 0; i < len; ++i) {
        if (buf[i] == '.') continue;
        if (d.digits.empty() && buf[i] == '0') {
            ++leadingZeros;
            continue;
        }
        d.digits += buf[i];
    }
    if (d.digits.empty()) return d;
    // exp10 is the integer digits minus the skipped zeros: "12.5" gives 2, and "0.0625" gives 1 -
    // 2 = -1 with digits "625".
    d.exp10 = intDigits - leadingZeros;
    while (d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Rounds to keep 'keep' digits (may be <= 0), halves away from zero.
void roundDigits(Decimal& d, int keep) {
    if (static_cast<int>(d.digits.size()) <= keep) return;
    if (keep < 0) { d.digits.clear(); return; }
    // Only the first dropped digit decides, and it is compared on the magnitude, so halves round
    // away from zero for either sign.
    const bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (up) {
        int i = keep - 1;
        // Carries turn trailing 9s into 0: "1995" kept to 3 becomes "200", then "2"; "9995"
        // carries past the first digit into "1000", exp10 rises by one, and it ends as "1".
        while (i >= 0 && d.digits[i] == '9') { d.digits[i] = '0'; --i; }
        if (i < 0) { d.digits.insert(d.digits.begin(), '1'); d.exp10 += 1; d.digits.resize(keep > 0 ? keep : 1); if (keep == 0) d.digits = "1"; }
        else d.digits[i]++;
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

// Rounds to 'decimals' places after the point.
void roundToDecimals(Decimal& d, int decimals) {
    if (d.digits.empty()) return;
    // keep counts the significant digits up to the last wanted place: 0.0456 ("456", exp10 -1) to
    // 2 decimals keeps 1 digit, "5", which gives 0.05.
    const int keep = d.exp10 + decimals;
    if (keep < 0) { d.digits.clear(); return; }
    if (keep == 0) {
        // Only the first digit decides: 0.5 × 10^-decimals or more rounds up.
        if (d.digits[0] >= '5') { d.digits = "1"; d.exp10 += 1; }
        else d.digits.clear();
        return;
    }
    roundDigits(d, keep);
}

// Integer and fraction digit strings of a rounded decimal.
void split(const Decimal& d, std::string& ip, std::string& fp) {
    ip.clear(); fp.clear();
    if (d.digits.empty()) return;
    // With exp10 > 0 the first exp10 digits form the integer part, zero-padded when short ("1"
    // with exp10 3 gives "100"); otherwise the integer part is empty and -exp10 zeros lead the
    // fraction ("5" with exp10 -1 gives "05").
    if (d.exp10 > 0) {
        if (static_cast<int>(d.digits.size()) >= d.exp10) {
            ip = d.digits.substr(0, d.exp10);
            fp = d.digits.substr(d.exp10);
        } else {
            ip = d.digits + std::string(d.exp10 - d.digits.size(), '0');
        }
    } else {
        fp = std::string(-d.exp10, '0') + d.digits;
    }
}

} // namespace

QChar decimalSeparator() {
    if (g_decimal.isNull()) {
        const QString dp = QLocale::system().decimalPoint();
        g_decimal = dp.isEmpty() ? QLatin1Char('.') : dp[0];
    }
    return g_decimal;
}

void setDecimalSeparator(QChar c) { g_decimal = c; }

QString formatFloat(const QString& pattern, double v) {
    if (!std::isfinite(v)) return std::isnan(v) ? QStringLiteral("NAN") : (v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF"));
    const qsizetype dot = pattern.indexOf(QLatin1Char('.'));
    const QString ipat = dot < 0 ? pattern : pattern.left(dot);
    const QString fpat = dot < 0 ? QString() : pattern.mid(dot + 1);
    // Only the counts matter, not the positions: "#0.0#" means one required integer digit, one
    // required decimal and at most two decimals.
    const int minInt = static_cast<int>(ipat.count(QLatin1Char('0')));
    const int minDec = static_cast<int>(fpat.count(QLatin1Char('0')));
    const int maxDec = static_cast<int>(fpat.count(QLatin1Char('0')) + fpat.count(QLatin1Char('#')));

    Decimal d = exactDecimal(v);
    roundDigits(d, 15); // the class library works from 15 significant digits
    // Rounding to 15 significant digits comes before rounding to the pattern's places.
    // formatFloat("0.00", 0.125): digits "125", exp10 0, keep 2 rounds to "13", ip is padded to
    // "0", giving "0.13" with the current separator.
    roundToDecimals(d, maxDec);
    std::string ip, fp;
    split(d, ip, fp);
    if (static_cast<int>(fp.size()) < minDec) fp += std::string(minDec - fp.size(), '0');
    if (static_cast<int>(ip.size()) < minInt) ip = std::string(minInt - ip.size(), '0') + ip;
    if (ip.empty() && fp.empty()) return QString(); // zero under an all-'#' pattern
    QString out;
    // Testing the rounded digits drops the sign of values that round to zero: -0.001 under "0.00"
    // gives "0.00".
    if (d.negative && !d.digits.empty()) out += QLatin1Char('-');
    out += QString::fromStdString(ip);
    if (!fp.empty()) {
        out += decimalSeparator();
        out += QString::fromStdString(fp);
    }
    return out;
}

QString formatTimeHhMm(double days) {
    // Whole days are dropped and floor keeps the fraction non-negative, so -0.25 shows as 18:00.
    double frac = days - std::floor(days);
    // The 1e-7 of a minute absorbs binary error: 7:01 is 421/1440 of a day, and frac × 1440 may
    // land just under 421.
    long long minutes = static_cast<long long>(std::floor(frac * 1440.0 + 1e-7));
    if (minutes >= 1440) minutes = 0;
    return QString::asprintf("%02lld:%02lld", minutes / 60, minutes % 60);
}

QString floatToStr(double v) {
    if (!std::isfinite(v)) return std::isnan(v) ? QStringLiteral("NAN") : (v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF"));
    Decimal d = exactDecimal(v);
    roundDigits(d, 15);
    if (d.digits.empty()) return QStringLiteral("0");
    QString out;
    if (d.negative) out += QLatin1Char('-');
    // e is the exponent of d.digits[0].rest × 10^e: 1e15 gives e 15 and prints "1E15"; 0.00001
    // gives e -5 and prints fixed; 1e-6 gives "1E-6".
    const int e = d.exp10 - 1; // scientific exponent
    if (e >= 15 || e < -5) {
        out += QLatin1Char(d.digits[0]);
        if (d.digits.size() > 1) { out += decimalSeparator(); out += QString::fromStdString(d.digits.substr(1)); }
        out += QStringLiteral("E");
        out += QString::number(e);
        return out;
    }
    std::string ip, fp;
    split(d, ip, fp);
    out += ip.empty() ? QStringLiteral("0") : QString::fromStdString(ip);
    if (!fp.empty()) { out += decimalSeparator(); out += QString::fromStdString(fp); }
    return out;
}

namespace {

// One fixed conversion with halves away from zero.
std::string fixedHalfAway(double v, int prec, bool plus, bool space, bool alt) {
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    Decimal d = exactDecimal(v);
    roundToDecimals(d, prec);
    std::string ip, fp;
    split(d, ip, fp);
    if (ip.empty()) ip = "0";
    if (static_cast<int>(fp.size()) < prec) fp += std::string(prec - fp.size(), '0');
    std::string out;
    if (d.negative && !d.digits.empty()) out += '-';
    else if (plus) out += '+';
    else if (space) out += ' ';
    out += ip;
    // The '#' flag keeps the point with no decimals: %#.0f of 2.5 rounds "25" at keep 1 up to "3"
    // and gives "3.".
    if (prec > 0 || alt) out += '.';
    out += fp;
    return out;
}

} // namespace

std::string vcformat(const char* fmt, va_list ap) {
    std::string out;
    const char* p = fmt;
    while (*p) {
        if (*p != '%') { out += *p++; continue; }
        // start keeps the '%', so the whole conversion text can be handed unchanged to snprintf.
        const char* start = p++;
        if (*p == '%') { out += '%'; ++p; continue; }
        bool left = false, plus = false, space = false, alt = false, zero = false;
        for (;; ++p) {
            if (*p == '-') left = true;
            else if (*p == '+') plus = true;
            else if (*p == ' ') space = true;
            else if (*p == '#') alt = true;
            else if (*p == '0') zero = true;
            else break;
        }
        int width = 0;
        if (*p == '*') { width = va_arg(ap, int); ++p; }
        else while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        int prec = -1;
        if (*p == '.') {
            ++p; prec = 0;
            if (*p == '*') { prec = va_arg(ap, int); ++p; }
            else while (*p >= '0' && *p <= '9') prec = prec * 10 + (*p++ - '0');
        }
        std::string lenmod;
        while (*p == 'l' || *p == 'h' || *p == 'L' || *p == 'z' || *p == 'j' || *p == 't') lenmod += *p++;
        // A format that ends inside a conversion leaves conv as '\0' and p on the terminator; the
        // default case copies out the partial text and the loop ends.
        const char conv = *p ? *p++ : '\0';
        std::string conversion(start, p);
        std::string body;
        if (conv == 'f' || conv == 'F') {
            const double v = lenmod == "L" ? static_cast<double>(va_arg(ap, long double)) : va_arg(ap, double);
            body = fixedHalfAway(v, prec < 0 ? 6 : prec, plus, space, alt);
            if (static_cast<int>(body.size()) < width) {
                const size_t pad = width - body.size();
                if (left) body += std::string(pad, ' ');
                else if (zero && std::isfinite(v)) {
                    const size_t signLen = (body[0] == '-' || body[0] == '+' || body[0] == ' ') ? 1 : 0;
                    body.insert(signLen, pad, '0');
                } else body.insert(0, pad, ' ');
            }
            out += body;
            continue;
        }
        // Everything else goes to the C library, in the "C" numeric convention
        // (only 'f' is affected by rounding rules; e/g keep the library's).
        char buf[512];
        switch (conv) {
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c':
            if (lenmod == "ll") std::snprintf(buf, sizeof buf, conversion.c_str(), va_arg(ap, long long));
            else if (lenmod == "l") std::snprintf(buf, sizeof buf, conversion.c_str(), va_arg(ap, long));
            else if (lenmod == "z") std::snprintf(buf, sizeof buf, conversion.c_str(), va_arg(ap, size_t));
            else std::snprintf(buf, sizeof buf, conversion.c_str(), va_arg(ap, int));
            out += buf;
            break;
        case 'e': case 'E': case 'g': case 'G': {
            std::snprintf(buf, sizeof buf, conversion.c_str(), va_arg(ap, double));
            std::string s(buf);
            // snprintf writes the C library's decimal point, which a set LC_NUMERIC can make a
            // comma; e and g output holds no other comma.
            for (char& c : s) if (c == ',') c = '.';
            out += s;
            break;
        }
        case 's': {
            const char* s = va_arg(ap, const char*);
            std::string str = s ? s : "";
            if (prec >= 0 && static_cast<int>(str.size()) > prec) str.resize(prec);
            if (static_cast<int>(str.size()) < width) {
                if (left) str += std::string(width - str.size(), ' ');
                else str.insert(0, width - str.size(), ' ');
            }
            out += str;
            break;
        }
        default:
            out += conversion;
            break;
        }
    }
    return out;
}

std::string cformat(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vcformat(fmt, ap);
    va_end(ap);
    return s;
}

QString qformat(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vcformat(fmt, ap);
    va_end(ap);
    return QString::fromStdString(s);
}

bool tryStrToInt(QStringView s, int& out) {
    const QStringView t = s.trimmed();
    if (t.isEmpty()) return false;
    bool ok = false;
    long long v;
    // Both '$' and "0x" mark hexadecimal; a sign before the prefix, as in "-$10", falls to the
    // base-10 read and fails.
    if (t.startsWith(QLatin1Char('$'))) v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) v = t.mid(2).toLongLong(&ok, 16);
    else v = t.toLongLong(&ok, 10);
    if (!ok || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

int strToIntDef(QStringView s, int def) {
    int v;
    return tryStrToInt(s, v) ? v : def;
}

int strToIntDef(const QString& s, int def) { return strToIntDef(QStringView(s), def); }

bool tryStrToFloat(const QString& s, double& out) {
    QString t = s.trimmed();
    if (t.isEmpty()) return false;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    // Once commas have become points, two separators fail, so "1,234.5" is refused rather than
    // read with a thousands separator.
    if (t.count(QLatin1Char('.')) > 1) return false;
    // Letters other than e and E are refused, so words such as "inf" or "nan" never reach the
    // conversion.
    for (QChar c : t)
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+') ||
              c == QLatin1Char('e') || c == QLatin1Char('E')))
            return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return false;
    out = v;
    return true;
}

} // namespace plat
