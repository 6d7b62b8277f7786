// Number formatting and lenient parsing with the class library's rules, which
// the settings files and the screens depend on. Nothing here depends on the
// process's C locale: the decimal separator is the one the program sets (the
// desktop locale's by default).
#pragma once

#include <QString>
#include <QChar>
#include <cstdarg>
#include <string>

namespace plat {

// The decimal separator used by formatFloat, floatToStr and the decimal
// parsers ('.' or ','). Defaults to the system locale's.
QChar decimalSeparator();
void setDecimalSeparator(QChar c);

// Formats v with a pattern of '0' and '#' digit places and one optional '.'
// ("#", "#.#", "#.##", "0", "0.0", "00", "00.0", "0.00"): the value is rounded
// to the pattern's decimals, halves away from zero; '0' places are always
// written, '#' places only when significant; no leading zero when only '#'
// stands before the point; zero under an all-'#' pattern gives an empty text.
QString formatFloat(const QString& pattern, double v);

// A time of day given in days ("hh:mm"): hours and minutes with two digits.
QString formatTimeHhMm(double days);

// The general form with up to 15 significant digits and no trailing zeros
// (76800 / 7 gives "10971.4285714286").
QString floatToStr(double v);

// printf-style formatting for the text files ("%6.2f", "%d", "%s", "%e"):
// never depends on the process locale, always '.' as the decimal point, and
// fixed conversions round halves of the exact value away from zero.
std::string cformat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vcformat(const char* fmt, va_list ap);
QString qformat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Lenient integer reading: optional blanks and sign, decimal digits (or a '$'
// hex prefix); anything else, or an empty text, gives def.
int strToIntDef(QStringView s, int def);
int strToIntDef(const QString& s, int def);
bool tryStrToInt(QStringView s, int& out);
// Decimal reading that accepts both '.' and ',' as the separator, so a file
// written under either locale reads under the other. False when not a number
// (the empty text included) or not finite.
bool tryStrToFloat(const QString& s, double& out);

} // namespace plat
