/*
 * Supplies the building blocks that the plot builder uses. Plain helpers turn packed BGR colours
 * and type codes into Qt colours, pens and scatter symbols, round axis ranges outward, smooth
 * curves, and fit and re-express least-squares polynomials. The tickers pick a step, ask
 * MeasuredNumbers whether the numbers it would write fit in the room and keep clear of each other,
 * widen or narrow the step until they do, and blank any label that would leave the room. The
 * layerables draw sticks, point labels, separators between stacked axis rects and the border
 * around the picture.
 */
#include "chart/engine/GraphPlotParts.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace chartengine {

// The low byte is red, the next green and the third blue; the top byte is ignored. For example,
// 0x0000FF gives QColor(255, 0, 0).
QColor colourOf(int32_t bgr) {
    const uint32_t u = uint32_t(bgr);
    return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

// Inverse of colourOf. Alpha is dropped and the top byte is zero, so bgrOf(colourOf(x)) equals x
// with its top byte cleared.
int32_t bgrOf(const QColor& c) {
    return int32_t(uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16);
}

// Codes 1 to 4 are dashed or dotted styles. Codes 5 and 6 are solid pens of width 2 and 3. Any
// other code keeps QPen's plain solid line in the colour.
QPen linePen(int type, const QColor& c) {
    QPen pen(c);
    switch (type) {
    case 1: pen.setStyle(Qt::DashLine); break;
    case 2: pen.setStyle(Qt::DotLine); break;
    case 3: pen.setStyle(Qt::DashDotLine); break;
    case 4: pen.setStyle(Qt::DashDotDotLine); break;
    case 5: pen.setWidthF(2); break;
    case 6: pen.setWidthF(3); break;
    default: break;
    }
    return pen;
}

QCPScatterStyle symbolOf(int type, const QColor& c, double size) {
    // The shapes come in outline/filled pairs from index 4 up. Index 0 is a plus, 1 a cross, 2 an
    // outline circle and 3 the filled disc. The filled members are exactly the odd indices from 3,
    // matching `solid` below.
    static const QCPScatterStyle::ScatterShape shapes[] = {
        QCPScatterStyle::ssPlus, QCPScatterStyle::ssCross, QCPScatterStyle::ssCircle,
        QCPScatterStyle::ssDisc, QCPScatterStyle::ssSquare, QCPScatterStyle::ssSquare,
        QCPScatterStyle::ssDiamond, QCPScatterStyle::ssDiamond, QCPScatterStyle::ssTriangle,
        QCPScatterStyle::ssTriangle, QCPScatterStyle::ssTriangleInverted,
        QCPScatterStyle::ssTriangleInverted};
    // A type outside 0..11 falls back to 3, the filled disc.
    const int t = (type >= 0 && type < 12) ? type : 3;
    const bool solid = t == 3 || t == 5 || t == 7 || t == 9 || t == 11;
    // The outline circle (type 2) is drawn at half the asked size. Every other shape uses the full
    // size.
    return QCPScatterStyle(shapes[t], QPen(c), solid ? QBrush(c) : QBrush(Qt::NoBrush), t == 2 ? size / 2 : size);
}

// Widens lo..hi outward to multiples of a 1-2-5 step that gives about five intervals. For example,
// 0.3..4.7 has raw = 0.88 and mag = 0.1. Steps of 0.1, 0.2 and 0.5 are too small, so the step is 1
// and the range becomes 0..5.
QCPRange niceRange(double lo, double hi) {
    // A non-finite end gives the fixed range 0..1.
    if (!std::isfinite(lo) || !std::isfinite(hi)) return QCPRange(0, 1);
    if (lo == hi) {
        // A zero-width range is opened by 10% of its value each side, or by 1 each side at zero,
        // so that the logarithms below stay finite.
        const double d = lo == 0 ? 1 : std::fabs(lo) * 0.1;
        lo -= d;
        hi += d;
    }
    const double raw = (hi - lo) / 5;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * mag >= raw) { step = m * mag; break; }
    return QCPRange(std::floor(lo / step) * step, std::ceil(hi / step) * step);
}

// Rounds out to whole decades. For example, 3..450 becomes 1..1000. A non-positive or non-finite
// lower end, a non-finite upper end, or hi < lo gives 1..10.
QCPRange logRange(double lo, double hi) {
    if (!(lo > 0) || !std::isfinite(lo) || !std::isfinite(hi) || hi < lo) return QCPRange(1, 10);
    QCPRange r(std::pow(10.0, std::floor(std::log10(lo))), std::pow(10.0, std::ceil(std::log10(hi))));
    // When both ends are the same power of ten, e.g. 100..100, both round to 100, so one decade is
    // added above.
    if (r.upper <= r.lower) r.upper = r.lower * 10;
    return r;
}

// Appends to sx and sy without clearing them. Each segment between neighbouring points yields 8
// samples at t = 0, 1/8 … 7/8 of a Catmull-Rom cubic, with x moving linearly. The final point
// closes the curve, so 3 input points give 17 output points.
void splineThrough(const QVector<double>& x, const QVector<double>& y, QVector<double>& sx, QVector<double>& sy) {
    const int n = x.size();
    constexpr int kSteps = 8;
    for (int i = 0; i + 1 < n; ++i) {
        // A segment touching a NaN emits only its start point, so a NaN in y stays in the output
        // and still breaks the line there.
        if (std::isnan(y[i]) || std::isnan(y[i + 1])) {
            sx << x[i];
            sy << y[i];
            continue;
        }
        // At either end, or beside a gap, the missing outer neighbour is replaced by the segment's
        // own endpoint. The curve then stays bounded by data that exists.
        const double y0 = (i > 0 && !std::isnan(y[i - 1])) ? y[i - 1] : y[i];
        const double y3 = (i + 2 < n && !std::isnan(y[i + 2])) ? y[i + 2] : y[i + 1];
        for (int k = 0; k < kSteps; ++k) {
            const double t = double(k) / kSteps, t2 = t * t, t3 = t2 * t;
            sx << x[i] + (x[i + 1] - x[i]) * t;
            sy << 0.5 * (2 * y[i] + (-y0 + y[i + 1]) * t + (2 * y0 - 5 * y[i] + 4 * y[i + 1] - y3) * t2 +
                         (-y0 + 3 * y[i] - 3 * y[i + 1] + y3) * t3);
        }
    }
    // With one point the loop is skipped and only that point is appended. With none, nothing is
    // appended.
    if (n > 0) {
        sx << x[n - 1];
        sy << y[n - 1];
    }
}

// ---------------------------------------------------------------------------
// Best-fit polynomials

bool fitPolynomial(const std::vector<double>& x, const std::vector<double>& y, int degree, double centre, double scale,
                   std::vector<double>& coeffs) {
    // Least squares in t = (x - centre) / scale, which keeps the powers of t moderate for large x.
    // The normal equations live in `a`, n rows of n + 1 doubles stored row-major, with the
    // right-hand side in the last column. The result is in powers of t; inPowersOfX converts it. y
    // must hold at least x.size() values.
    const int n = degree + 1;
    // Fewer points than coefficients returns false and leaves coeffs untouched.
    if (int(x.size()) < n) return false;
    std::vector<double> a(size_t(n * (n + 1)), 0.0);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = (x[i] - centre) / scale;
        // pw holds t^0 … t^(2n-1), which covers the largest sum t^(r+c) = t^(2n-2).
        std::vector<double> pw(size_t(2 * n), 1.0);
        for (size_t k = 1; k < pw.size(); ++k) pw[k] = pw[k - 1] * t;
        for (int r = 0; r < n; ++r) {
            // Accumulates row r, column c as the sum of t^(r+c), and the last column as the sum of
            // t^r·y.
            for (int c = 0; c < n; ++c) a[size_t(r * (n + 1) + c)] += pw[size_t(r + c)];
            a[size_t(r * (n + 1) + n)] += pw[size_t(r)] * y[i];
        }
    }
    // Gaussian elimination with partial pivoting.
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[size_t(r * (n + 1) + col)]) > std::fabs(a[size_t(pivot * (n + 1) + col)])) pivot = r;
        // A pivot near zero means the points cannot fix every coefficient. For example, with every
        // x equal and degree 1, t is constant and the matrix has rank 1. In that case false is
        // returned and coeffs is left untouched.
        if (std::fabs(a[size_t(pivot * (n + 1) + col)]) < 1e-12) return false;
        if (pivot != col)
            for (int c = 0; c <= n; ++c) std::swap(a[size_t(col * (n + 1) + c)], a[size_t(pivot * (n + 1) + c)]);
        // Gauss-Jordan: rows above the pivot are cleared too. The matrix ends diagonal, so each
        // coefficient is a single division below.
        for (int r = 0; r < n; ++r) {
            if (r == col) continue;
            const double f = a[size_t(r * (n + 1) + col)] / a[size_t(col * (n + 1) + col)];
            for (int c = col; c <= n; ++c) a[size_t(r * (n + 1) + c)] -= f * a[size_t(col * (n + 1) + c)];
        }
    }
    coeffs.assign(size_t(n), 0.0);
    for (int r = 0; r < n; ++r) coeffs[size_t(r)] = a[size_t(r * (n + 1) + n)] / a[size_t(r * (n + 1) + r)];
    // Returns false when any coefficient is infinite or NaN, but coeffs has already been
    // overwritten by then.
    return std::all_of(coeffs.begin(), coeffs.end(), [](double c) { return std::isfinite(c); });
}

// Expands sum c_k·t^k with t = (x - centre) / scale into plain powers of x. For example, c = {1,
// 2}, centre 3, scale 2 gives 1 + (x - 3) = x - 2, so out = {-2, 1}.
std::vector<double> inPowersOfX(const std::vector<double>& c, double centre, double scale) {
    const int n = int(c.size());
    std::vector<double> out(size_t(n), 0.0);
    for (int k = 0; k < n; ++k) {
        // c_k ((x - m) / s)^k = c_k s^-k sum_j C(k, j) x^j (-m)^(k-j)
        double binom = 1;
        for (int j = 0; j <= k; ++j) {
            // C(k, j) is built from C(k, j-1)·(k - j + 1) / j, so no factorials are formed.
            if (j > 0) binom = binom * (k - j + 1) / j;
            out[size_t(j)] += c[size_t(k)] * std::pow(scale, -k) * binom * std::pow(-centre, k - j);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Axis numbers

NumberFormat parseFormat(const QString& f) {
    // Only the first run of '#', '0', ',' and '.' counts. The text before it is the prefix and
    // everything after it is the suffix. For example, "$#,##0.00 kg" gives prefix "$", suffix "
    // kg", 2 decimals and grouping on.
    NumberFormat nf;
    int first = -1, last = -1;
    for (int i = 0; i < f.size(); ++i) {
        const QChar ch = f[i];
        const bool pattern = ch == '#' || ch == '0' || ch == ',' || ch == '.';
        if (pattern) {
            if (first < 0) first = i;
            last = i;
        } else if (first >= 0) {
            break;
        }
    }
    // No pattern character leaves the default NumberFormat, with `given` false.
    if (first < 0) return nf;
    const QString p = f.mid(first, last - first + 1);
    // A run of only commas and dots, e.g. the "." in "a.b", is not a number pattern.
    if (!p.contains('#') && !p.contains('0')) return nf;
    nf.given = true;
    nf.prefix = f.left(first);
    nf.suffix = f.mid(last + 1);
    const int dot = p.indexOf('.');
    nf.decimals = dot < 0 ? 0 : int(std::count_if(p.begin() + dot + 1, p.end(), [](QChar c) { return c == '#' || c == '0'; }));
    nf.decimals = std::min(nf.decimals, 12);
    // Commas count for grouping only before the dot.
    nf.thousands = p.left(dot < 0 ? p.size() : dot).contains(',');
    return nf;
}

namespace {

// Decimals needed to write multiples of step exactly.
int decimalsFor(double step) {
    // Returns the smallest d for which step·10^d is an integer to within a millionth of itself.
    // For 0.25 that is d = 2 (25). The search stops at 12.
    for (int d = 0; d < 12; ++d) {
        const double s = step * std::pow(10.0, d);
        // Relative to the step: a step of 1e-6 is not "nearly 0".
        if (std::fabs(s - std::round(s)) <= 1e-6 * s) return d;
    }
    return 12;
}

// Inserts a comma every three digits from the right of the integer part, keeping the sign and
// fraction. For example, "-1234567.5" becomes "-1,234,567.5".
QString grouped(const QString& number) {
    const int dot = number.indexOf('.');
    QString intPart = dot < 0 ? number : number.left(dot);
    const QString rest = dot < 0 ? QString() : number.mid(dot);
    const bool negative = intPart.startsWith('-');
    if (negative) intPart.remove(0, 1);
    for (int i = intPart.size() - 3; i > 0; i -= 3) intPart.insert(i, ',');
    return (negative ? "-" : "") + intPart + rest;
}

} // namespace

namespace {

// The next smaller and the next larger step of the 1, 2, 5 sequence.
double smallerStep(double step) {
    // m is the step's mantissa in [1, 10). The 0.01 margins absorb rounding in step / mag.
    // Stepping down gives 5 → 2 → 1 → 0.5; an off-sequence value such as 3 goes to 2. step must be
    // positive.
    const double mag = std::pow(10.0, std::floor(std::log10(step)));
    const double m = step / mag;
    return m > 5.01 ? 5 * mag : m > 2.01 ? 2 * mag : m > 1.01 ? mag : 0.5 * mag;
}
// Stepping up gives 1 → 2 → 5 → 10; an off-sequence 3 goes to 5. step must be positive.
double largerStep(double step) {
    const double mag = std::pow(10.0, std::floor(std::log10(step)));
    const double m = step / mag;
    return m < 1.99 ? 2 * mag : m < 4.99 ? 5 * mag : 10 * mag;
}

// Guards the log10 in smallerStep and largerStep and the tick loops. A step that would put more
// than 5000 numbers on the range is unusable.
bool usableStep(double step, const QCPRange& range) {
    return step > 0 && std::isfinite(step) && range.size() / step <= 5000;
}

} // namespace

// The fallback branch writes the value with QCustomPlot's general format, 6 significant digits in
// the C locale, keeping prefix and suffix. Otherwise the decimals come from the format or from the
// step. For example, step 0.25 with no format writes 0.5 as "0.50".
QString NumberTicker::labelAt(double value, double step) {
    if (!(step > 0) || step < 1e-9 || std::fabs(value) >= 1e12)
        return format.prefix + QCPAxisTicker::getTickLabel(value, QLocale::c(), 'g', 6) + format.suffix;
    const int d = format.given ? format.decimals : decimalsFor(step);
    // Ticks built by adding steps can land at values like 1e-17 instead of 0. Values within a
    // millionth of a step of zero are snapped to 0.
    if (std::fabs(value) < step * 1e-6) value = 0;
    QString t = QString::number(value, 'f', d);
    // A tiny negative value written as zero has no sign.
    if (t.startsWith('-') && std::all_of(t.begin() + 1, t.end(), [](QChar ch) { return ch == '0' || ch == '.'; }))
        t.remove(0, 1);
    // Grouping is applied after the sign is settled, so grouped() sees "-" only on truly negative
    // numbers.
    if (format.thousands) t = grouped(t);
    return format.prefix + t + format.suffix;
}

// Maps the value to a fraction t of the range, logarithmically on a log axis, and flips t when the
// range is reversed. It then maps t to a pixel in room.area. For example, with range 0..10 and an
// area 200 wide starting at 100, value 2.5 lands at 150. The label fits only when its whole extent
// lies within room.lo..room.hi. A value that cannot be placed (non-positive on a log axis, or an
// empty range) gives NaN and never fits.
bool MeasuredNumbers::fits(const QCPRange& range, double value, const QString& text, double* at, double* half) const {
    const QCPAxis* ax = room.axis.data();
    const bool horizontal = ax->orientation() == Qt::Horizontal;
    double t = std::numeric_limits<double>::quiet_NaN();
    if (ax->scaleType() == QCPAxis::stLogarithmic) {
        if (value > 0 && range.lower > 0 && range.upper > range.lower)
            t = std::log(value / range.lower) / std::log(range.upper / range.lower);
    } else if (range.size() > 0) {
        t = (value - range.lower) / range.size();
    }
    if (ax->rangeReversed()) t = 1 - t;
    // Where QCustomPlot puts the value: from the rect's left column, or up
    // from its bottom row.
    *at = horizontal ? room.area.left() + t * room.area.width() : room.area.bottom() - t * room.area.height();
    const QFontMetricsF fm(ax->tickLabelFont());
    *half = horizontal ? fm.horizontalAdvance(text) / 2 : fm.height() / 2;
    return std::isfinite(*at) && *at - *half >= room.lo && *at + *half <= room.hi;
}

// Returns -1 before layout or without an axis, and -2 when two fitting numbers would overlap.
// Otherwise it returns how many numbers fit. Numbers outside the room are dropped before the
// overlap test, so they never cause -2.
int MeasuredNumbers::measure(const QCPRange& range, const std::vector<std::pair<double, QString>>& numbers) const {
    if (!room.axis || room.area.isEmpty()) return -1;
    const QCPAxis* ax = room.axis.data();
    const QFontMetricsF fm(ax->tickLabelFont());
    // Room between neighbours: half a digit across, so that the numbers
    // read as separate words; along a vertical axis the line height already
    // holds room above and below the digits.
    const double gap = ax->orientation() == Qt::Horizontal ? std::max(3.0, fm.horizontalAdvance(QLatin1Char('0')) / 2)
                                                           : 1.0;
    std::vector<std::pair<double, double>> placed;   // centre and half extent along the axis
    for (const auto& [value, text] : numbers) {
        double at = 0, half = 0;
        if (fits(range, value, text, &at, &half)) placed.push_back({at, half});
    }
    // Sorting by centre means only neighbours need comparing.
    std::sort(placed.begin(), placed.end());
    for (size_t i = 1; i < placed.size(); ++i)
        if (placed[i].first - placed[i - 1].first < placed[i].second + placed[i - 1].second + gap) return -2;
    return int(placed.size());
}

int MeasuredNumbers::measure(const QCPRange& range, double step, const Label& label) const {
    if (!room.axis || room.area.isEmpty()) return -1;
    const double eps = 1e-9;
    // eps lets an end lying exactly on a multiple still count despite rounding. For example, range
    // 0..1 with step 0.25 gives k = 0..4, five numbers.
    const double first = std::ceil(range.lower / step - eps), last = std::floor(range.upper / step + eps);
    // More than 5000 numbers counts as overlapping, so roomyStep keeps widening instead of
    // building a huge list.
    if (!(last - first < 5000)) return -2;
    std::vector<std::pair<double, QString>> numbers;
    for (double k = first; k <= last; ++k) numbers.push_back({k * step, label(k * step, step)});
    return measure(range, numbers);
}

double MeasuredNumbers::roomyStep(const QCPRange& range, double step, const Label& label,
                                  const std::function<double(double)>& wider,
                                  const std::function<double(double)>& narrower) const {
    // First widens, up to 40 times, while neighbours overlap.
    for (int i = 0; i < 40 && measure(range, step, label) == -2; ++i) step = wider(step);
    if (!narrower) return step;
    // Then, only when a narrower rule is given and fewer than two numbers show, narrows while the
    // narrower step is usable and still leaves room. It stops on -1 (not laid out), so an unlaid
    // axis keeps the widened step.
    for (int i = 0; i < 8; ++i) {
        const int shown = measure(range, step, label);
        if (shown < 0 || shown >= 2) break;
        const double n = narrower(step);
        if (!usableStep(n, range) || measure(range, n, label) == -2) break;
        step = n;
    }
    return step;
}

// Only labels are cleared; the ticks and grid lines stay, so a label that would leave the room
// simply goes unwritten.
void MeasuredNumbers::keepInRoom(const QCPRange& range, const QVector<double>& ticks, QVector<QString>* labels) const {
    if (!labels || !room.axis) return;
    // Not laid out yet: no numbers.
    if (room.area.isEmpty()) {
        for (QString& l : *labels) l.clear();
        return;
    }
    for (int i = 0; i < ticks.size() && i < labels->size(); ++i) {
        double at = 0, half = 0;
        if (!(*labels)[i].isEmpty() && !fits(range, ticks[i], (*labels)[i], &at, &half)) (*labels)[i].clear();
    }
}

void NumberTicker::generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                            QVector<double>& ticks, QVector<double>* subTicks, QVector<QString>* tickLabels) {
    // The base generate calls getTickStep and getTickLabel below. Trimming must come after it,
    // once the labels exist.
    QCPAxisTicker::generate(range, locale, formatChar, precision, ticks, subTicks, tickLabels);
    keepInRoom(range, ticks, tickLabels);
}

double NumberTicker::getTickStep(const QCPRange& range) {
    const Label label = [this](double value, double step) { return labelAt(value, step); };
    // A manual spacing: the step itself, or the smallest of its multiples
    // 2, 5, 10, 20, ... whose numbers leave room. A spacing that would put
    // more than 500 numbers on the axis is ignored rather than drawn as a
    // solid block.
    manualStep_ = line > 0 && std::isfinite(line) && range.size() / line <= 500;
    if (manualStep_) {
        step_ = roomyStep(range, line, label, [this](double s) { return largerStep(s / line) * line; }, {});
        return step_;
    }
    // step_ is kept because getSubTickCount and getTickLabel need the step this ticker chose.
    step_ = QCPAxisTicker::getTickStep(range);
    if (usableStep(step_, range)) step_ = roomyStep(range, step_, label, largerStep, smallerStep);
    return step_;
}

int NumberTicker::getSubTickCount(double tickStep) {
    // Minor ticks follow `tick` only for the manual step just chosen. For example, step 1 with
    // tick 0.25 gives round(4) - 1 = 3 sub-ticks, capped at 100. Any other step gets QCustomPlot's
    // default count.
    if (manualStep_ && tickStep == step_) {
        if (tick > 0 && std::isfinite(tick) && tick < tickStep)
            return std::clamp(int(std::lround(tickStep / tick)) - 1, 0, 100);
        return 0;
    }
    return QCPAxisTicker::getSubTickCount(tickStep);
}

// Same fallback condition as labelAt, but honouring the locale, format character and precision the
// caller passes.
QString NumberTicker::getTickLabel(double value, const QLocale& locale, QChar formatChar, int precision) {
    if (!(step_ > 0) || step_ < 1e-9 || std::fabs(value) >= 1e12)
        return format.prefix + QCPAxisTicker::getTickLabel(value, locale, formatChar, precision) + format.suffix;
    return labelAt(value, step_);
}

void LogNumberTicker::generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                               QVector<double>& ticks, QVector<double>* subTicks, QVector<QString>* tickLabels) {
    // The base log generate fills ticks and labels first; keepInRoom then blanks the labels that
    // would leave the room.
    QCPAxisTickerLog::generate(range, locale, formatChar, precision, ticks, subTicks, tickLabels);
    keepInRoom(range, ticks, tickLabels);
}

QVector<double> LogNumberTicker::createTickVector(double tickStep, const QCPRange& range) {
    // Log labels are measured in the general format, so the step argument is unused.
    const Label label = [this](double value, double) {
        return QCPAxisTicker::getTickLabel(value, QLocale::c(), 'g', 6);
    };
    auto numbersOf = [&](const QVector<double>& ticks) {
        std::vector<std::pair<double, QString>> numbers;
        for (double t : ticks)
            if (t >= range.lower * (1 - 1e-9) && t <= range.upper * (1 + 1e-9)) numbers.push_back({t, label(t, 0)});
        return numbers;
    };
    // Less than about two decades are numbered linearly, by a step that
    // leaves room as a linear axis's does; where that leaves fewer than two
    // numbers, by 1, 2 and 5 times the powers of ten when those show more.
    const bool positive = range.lower > 0 && range.upper > range.lower;
    // Under 1.6 decades, e.g. 2..50 (log10 25 ≈ 1.4), or on a range that is not positive, the
    // ticks are linear.
    if (!positive || std::log10(range.upper / range.lower) < 1.6) {
        double step = QCPAxisTicker::getTickStep(range);
        if (usableStep(step, range)) step = roomyStep(range, step, label, largerStep, smallerStep);
        const QVector<double> linear = QCPAxisTicker::createTickVector(step, range);
        const int shown = measure(range, numbersOf(linear));
        if (!positive || shown < 0 || shown >= 2) return linear;
        QVector<double> ones;
        // Takes 1, 2 and 5 times each power of ten, from the decade at or below range.lower up to
        // range.upper.
        for (double decade = std::pow(10.0, std::floor(std::log10(range.lower))); decade <= range.upper; decade *= 10)
            for (double m : {1.0, 2.0, 5.0}) ones << m * decade;
        const int onesShown = measure(range, numbersOf(ones));
        // The 1-2-5 ticks win only when they show strictly more numbers than the linear ones.
        return onesShown > shown ? ones : linear;
    }
    // Fewer decades numbered until neighbours leave room.
    const int asked = tickCount();
    QVector<double> ticks;
    // Lowers the decade tick count from the asked one until neighbours stop overlapping, or until
    // measuring is impossible (-1). If every count overlaps, the ticks for count 1 are kept.
    for (int count = asked; count >= 1; --count) {
        setTickCount(count);
        ticks = QCPAxisTickerLog::createTickVector(tickStep, range);
        if (measure(range, numbersOf(ticks)) != -2) break;
    }
    // Restores the asked count so that the next call starts from it again, not from the reduced
    // one.
    setTickCount(asked);
    return ticks;
}

// Moved up a row when drawn: rows from one above the top to the bottom,
// columns from the left to one past the right.
QRect scaleArea(const QCPAxisRect* r) { return r ? r->rect().adjusted(0, 0, 1, 1) : QRect(); }

// The clip of both axes' rect (they are the same rect here), widened to the
// scale's pixels.
static QRect edgeClip(QCPAxis* key, QCPAxis* value) {
    // Without both axes the clip is empty, so nothing is drawn.
    if (!key || !value) return QRect();
    return scaleArea(key->axisRect()) & scaleArea(value->axisRect());
}

// Graphs and bars clip one column wider and one row taller than their axis rect, so drawing on the
// range's edge pixels is not cut off.
QRect EdgeGraph::clipRect() const { return edgeClip(mKeyAxis.data(), mValueAxis.data()); }
QRect EdgeBars::clipRect() const { return edgeClip(mKeyAxis.data(), mValueAxis.data()); }

// Draws each point as a filled bar mWidth pixels wide (rounded, at least 1), from the base value
// to base + value. Points whose key pixel lies outside the area's columns, with half-pixel
// margins, are skipped.
void Sticks::draw(QCPPainter* painter) {
    QCPAxis* ka = mKeyAxis.data();
    QCPAxis* va = mValueAxis.data();
    if (!ka || !va || mDataContainer->isEmpty()) return;
    // The key range spans the columns from the axis rect's left edge to one
    // past its right one; a line at key pixel x covers column x.
    const QRect area = ka->axisRect()->rect();
    const int w = std::max(1, int(std::lround(mWidth)));
    applyDefaultAntialiasingHint(painter);
    painter->setPen(Qt::NoPen);
    painter->setBrush(mBrush);
    const double base = va->coordToPixel(mBaseValue);
    for (auto it = mDataContainer->constBegin(); it != mDataContainer->constEnd(); ++it) {
        const double px = ka->coordToPixel(it->key);
        if (!(px >= area.left() - 0.5 && px <= area.right() + 1.5)) continue;
        // Centres the bar on its column; an even width leans right, e.g. w = 4 covers px-1..px+2.
        // The left edge is clamped to area.left()+1..area.right()-w+1 so the bar stays inside. The
        // max keeps the clamp valid when the area is narrower than the bar.
        const int left = std::clamp(int(std::lround(px)) - (w - 1) / 2, area.left() + 1,
                                    std::max(area.left() + 1, area.right() - w + 1));
        // The value is measured from the base. A negative value gives a tip below the base, and
        // min and abs turn that into a positive-height rect.
        const double tip = va->coordToPixel(mBaseValue + it->value);
        painter->drawRect(QRectF(left, std::min(base, tip), w, std::abs(tip - base)));
    }
}

// keyAxis is dereferenced here, so it must not be null at construction.
PointLabels::PointLabels(QCPAxis* keyAxis, QCPAxis* valueAxis, const QFont& font, const QColor& colour,
                         std::vector<Label> labels)
    : QCPLayerable(keyAxis->parentPlot()), key_(keyAxis), value_(valueAxis), font_(font), colour_(colour),
      labels_(std::move(labels)) {}

void PointLabels::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    applyAntialiasingHint(painter, mAntialiased, QCP::aeItems);
}

// Each label is centred 3 pixels above its point. It flips below the point when it would cross the
// top of the area, then shifts sideways to stay within the area's left and right. Points outside
// the area, with half-pixel margins, get no label.
void PointLabels::draw(QCPPainter* painter) {
    if (!key_ || !value_) return;
    // The pixels the axes' ranges span: from the rect's left edge to one past
    // its right one, from one above its top to its bottom.
    const QRectF area = QRectF(key_->axisRect()->rect()).translated(0, -1);
    painter->setFont(font_);
    painter->setPen(colour_);
    for (const Label& l : labels_) {
        const QPointF p(key_->coordToPixel(l.x), value_->coordToPixel(l.y));
        if (!area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(p)) continue;
        const QRectF text = painter->fontMetrics().boundingRect(QRect(), Qt::TextDontClip | Qt::AlignCenter, l.text);
        // A pixel either side; three between the text and its point.
        QRectF box(0, 0, text.width() + 2, text.height());
        box.moveCenter(QPointF(p.x(), 0));
        box.moveBottom(p.y() - 3);
        // Only the top is checked, so a flipped label near the bottom can still run past it.
        if (box.top() < area.top()) box.moveTop(p.y() + 3);
        if (box.right() > area.right()) box.moveRight(area.right());
        if (box.left() < area.left()) box.moveLeft(area.left());
        painter->drawText(box, Qt::AlignCenter, l.text);
    }
}

// ---------------------------------------------------------------------------
// Title lines and the layers over the plot

QCPLayoutElement* titleLine(QCustomPlot& plot, const QString& line, const QFont& font, const QColor& color) {
    // Text without '|' becomes a single text element with the plot as its parent.
    if (!line.contains('|')) {
        auto* e = new QCPTextElement(&plot, line, font);
        e->setTextColor(color);
        return e;
    }
    // Parts go left, centre and right. Missing parts are empty and parts past the third are
    // dropped. For example, "A|B" puts A at the left and B in the centre. The grid has no parent
    // until the caller adds it to a layout.
    const QStringList parts = line.split('|');
    auto* grid = new QCPLayoutGrid;
    static const int flags[] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignHCenter | Qt::AlignVCenter,
                                Qt::AlignRight | Qt::AlignVCenter};
    for (int i = 0; i < 3; ++i) {
        auto* e = new QCPTextElement(&plot, i < parts.size() ? parts[i] : QString(), font);
        e->setTextColor(color);
        e->setTextFlags(flags[i]);
        grid->addElement(0, i, e);
    }
    // No gap between the three columns, so the cells share the full width.
    grid->setColumnSpacing(0);
    return grid;
}

SeparatorLayer::SeparatorLayer(QCustomPlot* plot, std::vector<QCPAxisRect*> rects, int kind, QColor color)
    : QCPLayerable(plot, "axes"), rects_(std::move(rects)), kind_(kind), color_(color) {}

void SeparatorLayer::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    applyAntialiasingHint(painter, false, QCP::aeOther);
}

void SeparatorLayer::draw(QCPPainter* painter) {
    // Kind 1 draws a 1-pixel bar, kind 2 a 2-pixel bar, and any other kind a 4-pixel bar.
    const int width = kind_ == 1 ? 1 : kind_ == 2 ? 2 : 4;
    for (size_t i = 0; i + 1 < rects_.size(); ++i) {
        const QRect a = rects_[i]->rect(), b = rects_[i + 1]->rect();
        // Centres the bar in the gap between neighbouring rects. For example, bottom 199 and top
        // 210 give y = 205; a width of 4 then covers rows 203..206.
        const int y = (a.bottom() + b.top() + 1) / 2;
        const int left = std::min(a.left(), b.left()), right = std::max(a.right(), b.right());
        painter->fillRect(QRect(left, y - width / 2, right - left + 1, width), color_);
        if (kind_ != 4) continue;
        // Tick marks of the shared x axis on both sides of the separator.
        QCPAxis* x = rects_[i + 1]->axis(QCPAxis::atBottom);
        painter->setPen(QPen(color_, 1));
        for (double t : x->tickVector()) {
            const double px = x->coordToPixel(t);
            if (px < left || px > right) continue;
            // Each tick mark runs from 5 pixels above the bar to past its far side, across the
            // full bar width.
            painter->drawLine(QLineF(px, y - width / 2 - 5, px, y + width - width / 2 + 4));
        }
    }
}

namespace {
constexpr int kShadow = 4;
} // namespace

// The margin matches what BorderLayer draws for each type. Type 0 needs the frame plus a 4-pixel
// shadow, type 1 its lines, and type 3 two nested frames. Types BorderLayer ignores get no margin.
int borderMargin(int type) {
    switch (type) {
    case 0: return kShadow + 1;
    case 1: return 2;
    case 3: return 3;
    default: return 0;
    }
}

// Drawn on the "overlay" layer, above the plot contents.
BorderLayer::BorderLayer(QCustomPlot* plot, int type, QColor frame, QColor shadow)
    : QCPLayerable(plot, "overlay"), type_(type), frame_(frame), shadow_(shadow) {}

void BorderLayer::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    applyAntialiasingHint(painter, false, QCP::aeOther);
}

void BorderLayer::draw(QCPPainter* painter) {
    // Filled rectangles rather than pen lines: they land on whole pixels
    // whatever the painter's antialiasing offset.
    auto frame = [painter](const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
        // Each edge is one pixel inside r. Top and left take the first colour; bottom and right
        // take the second.
        painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
        painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
        painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    };
    const QRect v = mParentPlot->viewport();
    switch (type_) {
    case 0: {   // drop shadow: a frame with a shadow to the right and below
        // The frame gives up kShadow pixels at the right and bottom. The shadow strips fill that
        // space, starting kShadow down or across. For example, in a 400-wide viewport the frame's
        // right edge is column 395 and the shadow covers columns 396..399.
        const QRect r = v.adjusted(0, 0, -kShadow, -kShadow);
        painter->fillRect(QRect(r.left() + kShadow, r.bottom() + 1, r.width(), kShadow), shadow_);
        painter->fillRect(QRect(r.right() + 1, r.top() + kShadow, kShadow, r.height()), shadow_);
        frame(r, frame_, frame_);
        break;
    }
    case 1:   // single line
        frame(v, frame_, frame_);
        break;
    case 3:   // inset: dark above and left, light below and right
        // Two nested frames in fixed greys, one pixel apart, give a sunken edge whatever frame_
        // is.
        frame(v, QColor(128, 128, 128), QColor(255, 255, 255));
        frame(v.adjusted(1, 1, -1, -1), QColor(64, 64, 64), QColor(212, 212, 212));
        break;
    default: break;
    }
}

} // namespace chartengine
