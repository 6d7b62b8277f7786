#include "chart/engine/GraphEngineQcpDecor.h"

#include <QApplication>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <qcustomplot.h>

#include "chart/engine/GraphEngine.h"
#include "chart/engine/GraphValues.h"

namespace chartengine {

namespace {

// Engine values of the plotting methods drawn here.
constexpr int kBar = 1, kArea = 3, kStick = 4, kBestFitLine = 8, kBestFitCurve = 13, kStep = 21;

QColor colorOf(int32_t c) {
    const uint32_t u = uint32_t(c);
    return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

// A factor kept as a percentage (annotation text sizes): unset counts as 100.
double percent(const GraphValues& v, int id) {
    const int p = v.getInt(id);
    if (p <= 0) return 1.0;
    return std::clamp(p / 100.0, 0.25, 4.0);
}

double factor(const GraphValues& v, int id) {
    const double f = v.getDouble(id);
    if (!std::isfinite(f) || f <= 0) return 1.0;
    return std::clamp(f, 0.25, 4.0);
}

QFont scaledBy(QFont f, double k) {
    f.setPointSizeF(std::max(1.0, f.pointSizeF() * k));
    return f;
}



// Point size in pixels: small, medium, large, micro.
double pointPixels(const GraphValues& v) {
    switch (v.getInt(gid::PointSize)) {
    case 1: return 8;
    case 2: return 11;
    case 3: return 3;
    default: return 6;
    }
}

// ---------------------------------------------------------------------------
// Axis numbers

// An axis number format: optional text before and after a pattern of '#',
// '0', ',' and '.'; the digits after '.' give the decimals, a ',' before it
// groups thousands. "$#,##0.00 V" writes 1234.5 as "$1,234.50 V".
struct NumberFormat {
    bool given = false;
    QString prefix, suffix;
    int decimals = 0;
    bool thousands = false;
};

NumberFormat parseFormat(const QString& f) {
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
    if (first < 0) return nf;
    const QString p = f.mid(first, last - first + 1);
    if (!p.contains('#') && !p.contains('0')) return nf;
    nf.given = true;
    nf.prefix = f.left(first);
    nf.suffix = f.mid(last + 1);
    const int dot = p.indexOf('.');
    nf.decimals = dot < 0 ? 0 : int(std::count_if(p.begin() + dot + 1, p.end(), [](QChar c) { return c == '#' || c == '0'; }));
    nf.decimals = std::min(nf.decimals, 12);
    nf.thousands = p.left(dot < 0 ? p.size() : dot).contains(',');
    return nf;
}

// Decimals needed to write multiples of step exactly.
int decimalsFor(double step) {
    for (int d = 0; d < 12; ++d) {
        const double s = step * std::pow(10.0, d);
        if (std::fabs(s - std::round(s)) <= 1e-6 * std::max(1.0, s)) return d;
    }
    return 12;
}

QString grouped(const QString& number) {
    const int dot = number.indexOf('.');
    QString intPart = dot < 0 ? number : number.left(dot);
    const QString rest = dot < 0 ? QString() : number.mid(dot);
    const bool negative = intPart.startsWith('-');
    if (negative) intPart.remove(0, 1);
    for (int i = intPart.size() - 3; i > 0; i -= 3) intPart.insert(i, ',');
    return (negative ? "-" : "") + intPart + rest;
}

// Linear axis numbers with one count of decimals for the whole axis (as many
// as the tick step needs, or the axis format's),
// and the manual tick spacing: major ticks, numbers and grid lines every
// `line`, minor ticks every `tick`.
class NumberTicker : public QCPAxisTicker {
public:
    NumberFormat format;
    double line = 0, tick = 0;

protected:
    double getTickStep(const QCPRange& range) override {
        // A spacing that would put more than 500 numbers on the axis is
        // ignored rather than drawn as a solid block.
        if (line > 0 && std::isfinite(line) && range.size() / line <= 500) step_ = line;
        else step_ = QCPAxisTicker::getTickStep(range);
        return step_;
    }
    int getSubTickCount(double tickStep) override {
        if (line > 0 && tickStep == line) {
            if (tick > 0 && std::isfinite(tick) && tick < line) return std::clamp(int(std::lround(line / tick)) - 1, 0, 100);
            return 0;
        }
        return QCPAxisTicker::getSubTickCount(tickStep);
    }
    QString getTickLabel(double value, const QLocale& locale, QChar formatChar, int precision) override {
        if (!(step_ > 0) || step_ < 1e-9 || std::fabs(value) >= 1e12)
            return format.prefix + QCPAxisTicker::getTickLabel(value, locale, formatChar, precision) + format.suffix;
        const int d = format.given ? format.decimals : decimalsFor(step_);
        if (std::fabs(value) < step_ * 1e-6) value = 0;
        QString t = QString::number(value, 'f', d);
        // A tiny negative value written as zero has no sign.
        if (t.startsWith('-') && std::all_of(t.begin() + 1, t.end(), [](QChar ch) { return ch == '0' || ch == '.'; }))
            t.remove(0, 1);
        if (format.thousands) t = grouped(t);
        return format.prefix + t + format.suffix;
    }

private:
    double step_ = 0;
};

struct AxisIds {
    QCPAxis::AxisType type;
    int color, format, manual, tick, line;
};
constexpr std::array<AxisIds, 4> kAxes = {{
    {QCPAxis::atLeft, gid::YAxisColor, gid::AxisFormatY, gid::ManualYAxisTicknLine, gid::ManualYAxisTick,
     gid::ManualYAxisLine},
    {QCPAxis::atRight, gid::RYAxisColor, gid::AxisFormatRY, gid::ManualRYAxisTicknLine, gid::ManualRYAxisTick,
     gid::ManualRYAxisLine},
    {QCPAxis::atBottom, gid::XAxisColor, gid::AxisFormatX, gid::ManualXAxisTicknLine, gid::ManualXAxisTick,
     gid::ManualXAxisLine},
    {QCPAxis::atTop, gid::TXAxisColor, gid::AxisFormatTX, gid::ManualTXAxisTicknLine, gid::ManualTXAxisTick,
     gid::ManualTXAxisLine},
}};

// The axis line and its tick marks; the numbers keep the text colour.
void recolorAxis(QCPAxis* ax, const QColor& c) {
    QPen p = ax->basePen();
    p.setColor(c);
    ax->setBasePen(p);
    p = ax->tickPen();
    p.setColor(c);
    ax->setTickPen(p);
    p = ax->subTickPen();
    p.setColor(c);
    ax->setSubTickPen(p);
}

// ---------------------------------------------------------------------------
// Quick styles: light, medium or dark colours with an inset, shadow, line or
// no border.

struct Palette {
    QColor desk, back, fore, text;
};

bool quickStyle(const GraphValues& v, Palette& p, int& border) {
    const int q = v.getInt(gid::QuickStyle);
    if (q < 1 || q > 12) return false;
    const int shade = (q - 1) / 4;   // 0 light, 1 medium, 2 dark
    static const int borders[] = {3, 0, 1, 2};   // inset, shadow, line, none
    border = borders[(q - 1) % 4];
    if (shade == 0) p = {QColor(245, 245, 245), QColor(255, 255, 255), QColor(64, 64, 64), QColor(0, 0, 0)};
    else if (shade == 1) p = {QColor(192, 192, 192), QColor(228, 228, 228), QColor(32, 32, 32), QColor(0, 0, 0)};
    else p = {QColor(48, 48, 48), QColor(16, 16, 16), QColor(200, 200, 200), QColor(255, 255, 255)};
    return true;
}

void applyPalette(QCustomPlot& plot, const std::vector<QCPAxisRect*>& rects, const Palette& p) {
    plot.setBackground(QBrush(p.desk));
    for (QCPLayoutElement* e : plot.plotLayout()->elements(true)) {
        if (auto* t = qobject_cast<QCPTextElement*>(e)) t->setTextColor(p.text);
        if (auto* l = qobject_cast<QCPLegend*>(e)) l->setTextColor(p.text);
    }
    for (QCPAxisRect* r : rects) {
        r->setBackground(QBrush(p.back));
        for (QCPAxis* ax : r->axes()) {
            recolorAxis(ax, p.fore);
            ax->setTickLabelColor(p.text);
            ax->setLabelColor(p.text);
            QPen g = ax->grid()->pen();
            QColor c = p.fore;
            c.setAlpha(g.color().alpha());
            g.setColor(c);
            ax->grid()->setPen(g);
        }
    }
}

// Grid lines: thin, thick, dotted, dashed or every other pixel, in the
// colour the plot build gave them; behind the curves, or in front of them
// when asked; the axis lines over the grid.
void gridLook(const GraphValues& v, const std::vector<QCPAxisRect*>& rects) {
    const int style = v.getInt(gid::GridStyle);
    const bool front = v.getInt(gid::GridInFront) != 0;
    for (QCPAxisRect* r : rects) {
        r->setLayer("background");   // its background under the grid
        for (QCPAxis* ax : r->axes()) {
            QPen p = ax->grid()->pen();
            p.setCapStyle(Qt::FlatCap);
            switch (style) {
            case 1: p.setStyle(Qt::SolidLine); p.setWidth(2); break;
            case 2: p.setWidth(1); p.setDashPattern({1, 3}); break;
            case 3: p.setWidth(1); p.setDashPattern({4, 3}); break;
            case 4: p.setWidth(1); p.setDashPattern({1, 1}); break;
            default: p.setStyle(Qt::SolidLine); p.setWidth(1); break;
            }
            ax->grid()->setPen(p);
            // The grid under the curves (or over them, asked), the axis lines
            // over both.
            ax->grid()->setLayer(front ? "axes" : "grid");
            ax->setLayer("axes");
        }
    }
}

// Gradient backgrounds of the desk and the plot area (1 top to bottom,
// 2 left to right) while BitmapGradientMode is on.
QBrush gradient(const GraphValues& v, int style, int start, int end) {
    QLinearGradient g(0, 0, style == 2 ? 1 : 0, style == 1 ? 1 : 0);
    g.setCoordinateMode(QGradient::ObjectMode);
    g.setColorAt(0, colorOf(v.getInt(start)));
    g.setColorAt(1, colorOf(v.getInt(end)));
    return QBrush(g);
}

void gradients(QCustomPlot& plot, const GraphValues& v, const std::vector<QCPAxisRect*>& rects) {
    if (!v.getInt(gid::BitmapGradientMode)) return;
    const int desk = v.getInt(gid::DeskGradientStyle), graph = v.getInt(gid::GraphGradientStyle);
    if (desk == 1 || desk == 2) plot.setBackground(gradient(v, desk, gid::DeskGradientStart, gid::DeskGradientEnd));
    if (graph == 1 || graph == 2)
        for (QCPAxisRect* r : rects) r->setBackground(gradient(v, graph, gid::GraphGradientStart, gid::GraphGradientEnd));
}

// ---------------------------------------------------------------------------
// Layout helpers

int rowOf(QCPLayoutGrid* grid, QCPLayoutElement* e) {
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c)
            if (grid->element(r, c) == e) return r;
    return -1;
}

QCPLegend* legendOf(QCPLayoutGrid* grid) {
    for (QCPLayoutElement* e : grid->elements(true))
        if (auto* l = qobject_cast<QCPLegend*>(e)) return l;
    return nullptr;
}

// One title line: "left|centre|right" puts up to three texts on the line,
// a text without '|' is centred.
QCPLayoutElement* titleLine(QCustomPlot& plot, const QString& line, const QFont& font, const QColor& color) {
    if (!line.contains('|')) {
        auto* e = new QCPTextElement(&plot, line, font);
        e->setTextColor(color);
        return e;
    }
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
    grid->setColumnSpacing(0);
    return grid;
}

void insertRowAt(QCPLayoutGrid* layout, int row, QCPLayoutElement* e) {
    layout->insertRow(row);
    layout->addElement(row, 0, e);
    layout->setRowStretchFactor(row, 0.001);
}

// ---------------------------------------------------------------------------
// Separators between stacked axes and the border

class SeparatorLayer : public QCPLayerable {
public:
    SeparatorLayer(QCustomPlot* plot, std::vector<QCPAxisRect*> rects, int kind, QColor color)
        : QCPLayerable(plot, "axes"), rects_(std::move(rects)), kind_(kind), color_(color) {}

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
        applyAntialiasingHint(painter, false, QCP::aeOther);
    }
    void draw(QCPPainter* painter) override {
        const int width = kind_ == 1 ? 1 : kind_ == 2 ? 2 : 4;
        for (size_t i = 0; i + 1 < rects_.size(); ++i) {
            const QRect a = rects_[i]->rect(), b = rects_[i + 1]->rect();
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
                painter->drawLine(QLineF(px, y - width / 2 - 5, px, y + width - width / 2 + 4));
            }
        }
    }

private:
    std::vector<QCPAxisRect*> rects_;
    int kind_;
    QColor color_;
};

constexpr int kShadow = 4;

int borderMargin(int type) {
    switch (type) {
    case 0: return kShadow + 1;
    case 1: return 2;
    case 3: return 3;
    default: return 0;
    }
}

class BorderLayer : public QCPLayerable {
public:
    BorderLayer(QCustomPlot* plot, int type, QColor frame, QColor shadow)
        : QCPLayerable(plot, "overlay"), type_(type), frame_(frame), shadow_(shadow) {}

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
        applyAntialiasingHint(painter, false, QCP::aeOther);
    }
    void draw(QCPPainter* painter) override {
        // Filled rectangles rather than pen lines: they land on whole pixels
        // whatever the painter's antialiasing offset.
        auto frame = [painter](const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
            painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
            painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
            painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
            painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
        };
        const QRect v = mParentPlot->viewport();
        switch (type_) {
        case 0: {   // drop shadow: a frame with a shadow to the right and below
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
            frame(v, QColor(128, 128, 128), QColor(255, 255, 255));
            frame(v.adjusted(1, 1, -1, -1), QColor(64, 64, 64), QColor(212, 212, 212));
            break;
        default: break;
        }
    }

private:
    int type_;
    QColor frame_, shadow_;
};

// ---------------------------------------------------------------------------
// Best-fit polynomials

// Least-squares polynomial of the given degree through the points, in
// powers of t = (x - centre) / scale. False when there are too few distinct
// points or the system is singular.
bool fitPolynomial(const std::vector<double>& x, const std::vector<double>& y, int degree, double centre, double scale,
                   std::vector<double>& coeffs) {
    const int n = degree + 1;
    if (int(x.size()) < n) return false;
    std::vector<double> a(size_t(n * (n + 1)), 0.0);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = (x[i] - centre) / scale;
        std::vector<double> pw(size_t(2 * n), 1.0);
        for (size_t k = 1; k < pw.size(); ++k) pw[k] = pw[k - 1] * t;
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c) a[size_t(r * (n + 1) + c)] += pw[size_t(r + c)];
            a[size_t(r * (n + 1) + n)] += pw[size_t(r)] * y[i];
        }
    }
    // Gaussian elimination with partial pivoting.
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[size_t(r * (n + 1) + col)]) > std::fabs(a[size_t(pivot * (n + 1) + col)])) pivot = r;
        if (std::fabs(a[size_t(pivot * (n + 1) + col)]) < 1e-12) return false;
        if (pivot != col)
            for (int c = 0; c <= n; ++c) std::swap(a[size_t(col * (n + 1) + c)], a[size_t(pivot * (n + 1) + c)]);
        for (int r = 0; r < n; ++r) {
            if (r == col) continue;
            const double f = a[size_t(r * (n + 1) + col)] / a[size_t(col * (n + 1) + col)];
            for (int c = col; c <= n; ++c) a[size_t(r * (n + 1) + c)] -= f * a[size_t(col * (n + 1) + c)];
        }
    }
    coeffs.assign(size_t(n), 0.0);
    for (int r = 0; r < n; ++r) coeffs[size_t(r)] = a[size_t(r * (n + 1) + n)] / a[size_t(r * (n + 1) + r)];
    return std::all_of(coeffs.begin(), coeffs.end(), [](double c) { return std::isfinite(c); });
}

// The same polynomial in powers of x.
std::vector<double> inPowersOfX(const std::vector<double>& c, double centre, double scale) {
    const int n = int(c.size());
    std::vector<double> out(size_t(n), 0.0);
    for (int k = 0; k < n; ++k) {
        // c_k ((x - m) / s)^k = c_k s^-k sum_j C(k, j) x^j (-m)^(k-j)
        double binom = 1;
        for (int j = 0; j <= k; ++j) {
            if (j > 0) binom = binom * (k - j + 1) / j;
            out[size_t(j)] += c[size_t(k)] * std::pow(scale, -k) * binom * std::pow(-centre, k - j);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// The parts

struct Context {
    QCustomPlot& plot;
    GraphValues& v;
    const std::vector<QCPAxisRect*>& rects;
    const std::map<QCPGraph*, int>& subsetOf;
    QFont text;   // base font of annotation and extra title texts
};

// The subset of every graph of the plot (-1 for none): the carriers, and
// the spline curve drawn just before the points graph of its subset.
std::vector<int> graphSubsets(const Context& c) {
    const int n = c.plot.graphCount();
    std::vector<int> out(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        auto it = c.subsetOf.find(c.plot.graph(i));
        if (it != c.subsetOf.end()) out[size_t(i)] = it->second;
        else if (i + 1 < n) {
            // A spline curve is drawn just before the points of its subset.
            auto next = c.subsetOf.find(c.plot.graph(i + 1));
            if (next != c.subsetOf.end()) out[size_t(i)] = next->second;
        }
    }
    return out;
}

void setTickMarks(QCPAxis* ax, int mode) {
    if (mode == 2) {
        // Hidden marks keep their numbers.
        ax->setTickLength(0, 0);
        ax->setSubTickLength(0, 0);
    } else if (mode == 1) {
        ax->setTickLength(0, 5);
        ax->setSubTickLength(0, 2);
    }
}

QCPRange logLimits(double lo, double hi) {
    if (!(lo > 0) || !std::isfinite(lo) || !std::isfinite(hi) || hi < lo) return QCPRange(1, 10);
    QCPRange r(std::pow(10.0, std::floor(std::log10(lo))), std::pow(10.0, std::ceil(std::log10(hi))));
    if (r.upper <= r.lower) r.upper = r.lower * 10;
    return r;
}

void topAxis(Context& c) {
    GraphValues& v = c.v;
    const int subsets = v.subsets();
    const int txCount = std::clamp(v.getInt(gid::TXAxisComparisonSubsets), 0, subsets);
    if (!v.getInt(gid::ForceTopXAxis) && txCount == 0) return;
    QCPAxisRect* r0 = c.rects.front();
    QCPAxis* top = r0->axis(QCPAxis::atTop);
    QCPAxis* bottom = r0->axis(QCPAxis::atBottom);
    top->setVisible(true);
    top->setBasePen(bottom->basePen());
    top->setTickPen(bottom->tickPen());
    top->setSubTickPen(bottom->subTickPen());
    top->setTickLabelColor(bottom->tickLabelColor());
    top->setLabelColor(bottom->labelColor());
    top->setTickLabelFont(bottom->tickLabelFont());
    top->setLabelFont(bottom->labelFont());
    top->ticker()->setTickCount(bottom->ticker()->tickCount());
    top->grid()->setVisible(false);
    top->setLabel(v.getText(gid::TXAxisLabel));
    const int show = v.getInt(gid::ShowTXAxis);
    top->setTickLabels(show != 3 && show != 5);
    setTickMarks(top, v.getInt(gid::ShowTickMarkTX));
    top->setRangeReversed(v.getInt(gid::InvertedTXAxis) != 0);
    const bool log = v.getInt(gid::TXAxisScaleControl) == 2;
    if (log) {
        top->setScaleType(QCPAxis::stLogarithmic);
        top->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
    }

    // The last txCount subsets are drawn against the top axis.
    const std::vector<int> subsetOfGraph = graphSubsets(c);
    QCPRange data;
    bool any = false;
    for (int i = 0; i < c.plot.graphCount(); ++i) {
        const int s = subsetOfGraph[size_t(i)];
        if (txCount == 0 || s < subsets - txCount) continue;
        QCPGraph* g = c.plot.graph(i);
        if (g->keyAxis()->axisRect() != r0) continue;
        g->setKeyAxis(top);
        bool found = false;
        const QCPRange kr = g->getKeyRange(found, log ? QCP::sdPositive : QCP::sdBoth);
        if (!found) continue;
        if (!any) data = kr;
        else data.expand(kr);
        any = true;
    }
    const int mode = v.getInt(gid::ManualScaleControlTX);
    QCPRange r;
    if (any) {
        r = log ? logLimits(data.lower, data.upper) : data;
        if (r.lower == r.upper) r = QCPRange(r.lower - 1, r.upper + 1);
    } else {
        r = bottom->range();
        if (log && !(r.lower > 0)) r = QCPRange(1, 10);
    }
    if (mode & 1) r.lower = v.getDouble(gid::ManualMinTX);
    if (mode & 2) r.upper = v.getDouble(gid::ManualMaxTX);
    r.normalize();
    if (!(r.upper > r.lower)) r.upper = r.lower + 1;
    if (log && !(r.lower > 0)) r.lower = r.upper / 10;
    top->setRange(r);
    // Without subsets of its own and manual limits the top axis repeats the
    // bottom one, through zooming too.
    if (!any && mode == 0 && !log)
        QObject::connect(bottom, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), top,
                         QOverload<const QCPRange&>::of(&QCPAxis::setRange));
}

// Axis `to` drawn as a copy of `from`: same look, scale and range, through
// zooming too.
void mirror(QCPAxis* from, QCPAxis* to) {
    to->setVisible(true);
    to->setBasePen(from->basePen());
    to->setTickPen(from->tickPen());
    to->setSubTickPen(from->subTickPen());
    to->setTickLabelColor(from->tickLabelColor());
    to->setLabelColor(from->labelColor());
    to->setTickLabelFont(from->tickLabelFont());
    to->setLabelFont(from->labelFont());
    to->setTickLength(from->tickLengthIn(), from->tickLengthOut());
    to->setSubTickLength(from->subTickLengthIn(), from->subTickLengthOut());
    to->setRangeReversed(from->rangeReversed());
    to->setScaleType(from->scaleType());
    if (from->scaleType() == QCPAxis::stLogarithmic) to->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
    to->ticker()->setTickCount(from->ticker()->tickCount());
    to->grid()->setVisible(false);
    to->setTickLabels(from->tickLabels());
    to->setRange(from->range());
    QObject::connect(from, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), to,
                     QOverload<const QCPRange&>::of(&QCPAxis::setRange));
}

// Which axes stand for another one after placement().
struct Placement {
    bool xOnTop = false;
    std::vector<bool> yOnRight;   // per stacked axis: the right axis shows the left one
};

// XAxisOnTop with the top axis free: the x numbers and label go above the
// first axis instead of below the last. YAxisOnRight with a free right axis:
// each y axis's numbers and label go to the right side. ForceRightYAxis: a
// free right axis repeats the left one.
Placement placement(Context& c) {
    GraphValues& v = c.v;
    Placement pl;
    pl.yOnRight.assign(c.rects.size(), false);
    QCPAxis* top = c.rects.front()->axis(QCPAxis::atTop);
    if (v.getInt(gid::XAxisOnTop) && !top->visible()) {
        QCPAxis* bottom = c.rects.back()->axis(QCPAxis::atBottom);
        mirror(bottom, top);
        top->setLabel(bottom->label());
        bottom->setTickLabels(false);
        bottom->setLabel(QString());
        pl.xOnTop = true;
    }
    const bool onRight = v.getInt(gid::YAxisOnRight) != 0, force = v.getInt(gid::ForceRightYAxis) != 0;
    for (size_t a = 0; a < c.rects.size() && (onRight || force); ++a) {
        QCPAxis* right = c.rects[a]->axis(QCPAxis::atRight);
        if (right->visible()) continue;   // carries subsets of its own
        QCPAxis* left = c.rects[a]->axis(QCPAxis::atLeft);
        mirror(left, right);
        if (onRight) {
            right->setLabel(left->label());
            left->setTickLabels(false);
            left->setLabel(QString());
        }
        pl.yOnRight[a] = true;
    }
    return pl;
}

void axisLook(Context& c, bool styled, const Placement& pl) {
    GraphValues& v = c.v;
    for (size_t a = 0; a < c.rects.size(); ++a) {
        QCPAxisRect* r = c.rects[a];
        for (const AxisIds& own : kAxes) {
            QCPAxis* ax = r->axis(own.type);
            // An axis standing for another takes that axis's colour, format
            // and spacing.
            const AxisIds& ids = own.type == QCPAxis::atTop && pl.xOnTop        ? kAxes[2]
                                 : own.type == QCPAxis::atRight && pl.yOnRight[a] ? kAxes[0]
                                                                                  : own;
            if (!styled) recolorAxis(ax, colorOf(v.getInt(ids.color)));
            if (ax->scaleType() != QCPAxis::stLinear) continue;
            auto t = QSharedPointer<NumberTicker>::create();
            t->setTickCount(ax->ticker()->tickCount());
            t->format = parseFormat(v.getText(ids.format));
            if (v.getInt(ids.manual)) {
                t->line = v.getDouble(ids.line);
                t->tick = v.getDouble(ids.tick);
            }
            ax->setTicker(t);
        }
    }
}

void plottingMethods(Context& c) {
    GraphValues& v = c.v;
    QCustomPlot& plot = c.plot;
    const int subsets = v.subsets();
    const int firstRight = subsets - std::clamp(v.getInt(gid::RYAxisComparisonSubsets), 0, subsets);
    const int method = v.getInt(gid::PlottingMethod), methodII = v.getInt(gid::PlottingMethodII);
    const double size = pointPixels(v);
    const int graphs = plot.graphCount();
    std::map<QCPAxisRect*, std::vector<QCPBars*>> barsIn;
    // Bars of a graph's points, ending at the edges of the scale: painters
    // that cannot clip (the SVG export) must not draw them over the text
    // around. They rise from zero, or from the edge of the scale nearer to
    // it (on a log scale, the bottom).
    auto barsOf = [](QCPGraph* g) {
        auto* bars = new QCPBars(g->keyAxis(), g->valueAxis());
        const QCPRange vr = g->valueAxis()->range();
        const double base =
            g->valueAxis()->scaleType() == QCPAxis::stLogarithmic ? vr.lower : std::clamp(0.0, vr.lower, vr.upper);
        QVector<double> keys, values;   // bar heights above the base
        for (auto d = g->data()->constBegin(); d != g->data()->constEnd(); ++d)
            if (std::isfinite(d->key) && std::isfinite(d->value)) {
                keys << d->key;
                values << std::clamp(d->value, vr.lower, vr.upper) - base;
            }
        bars->setData(keys, values);
        bars->removeFromLegend();
        bars->setBaseValue(base);
        return bars;
    };
    for (int i = 0; i < graphs; ++i) {
        QCPGraph* g = plot.graph(i);
        auto it = c.subsetOf.find(g);
        if (it == c.subsetOf.end()) continue;
        const int s = it->second;
        const int m = s >= firstRight ? methodII : method;
        const QColor col = g->pen().color();
        switch (m) {
        case kBar: {
            QCPBars* bars = barsOf(g);
            bars->setBrush(col);
            bars->setPen(QPen(colorOf(v.getInt(gid::BarBorderColor)), 1));
            barsIn[g->keyAxis()->axisRect()].push_back(bars);
            // The graph stays for the cursor and the legend, drawing nothing
            // but its legend swatch.
            g->setLineStyle(QCPGraph::lsNone);
            g->setScatterStyle(QCPScatterStyle());
            g->setBrush(col);
            break;
        }
        case kArea: {
            QColor fill = col;
            fill.setAlpha(128);
            g->setBrush(fill);
            break;
        }
        case kStick: {
            // Sticks are bars as wide as the line.
            QCPBars* sticks = barsOf(g);
            sticks->setWidthType(QCPBars::wtAbsolute);
            sticks->setWidth(std::max(1.0, g->pen().widthF()));
            sticks->setPen(Qt::NoPen);
            sticks->setBrush(col);
            sticks->setAntialiased(false);
            sticks->setAntialiasedFill(false);
            g->setLineStyle(QCPGraph::lsNone);
            g->setBrush(col);
            break;
        }
        case kStep: g->setLineStyle(QCPGraph::lsStepLeft); break;
        case kBestFitLine:
        case kBestFitCurve: {
            g->setLineStyle(QCPGraph::lsNone);
            g->setScatterStyle(symbolOf(v.getElemInt(gid::SubsetPointTypes, s), col, size));
            std::vector<double> xs, ys;
            for (auto d = g->data()->constBegin(); d != g->data()->constEnd(); ++d)
                if (std::isfinite(d->key) && std::isfinite(d->value)) {
                    xs.push_back(d->key);
                    ys.push_back(d->value);
                }
            if (xs.empty()) break;
            const int degree = m == kBestFitLine ? 1 : std::clamp(v.getInt(gid::BestFitDegree), 0, 2) + 2;
            const auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
            const double centre = (*lo + *hi) / 2, scale = std::max((*hi - *lo) / 2, 1e-300);
            std::vector<double> coeffs;
            if (*hi <= *lo || !fitPolynomial(xs, ys, degree, centre, scale, coeffs)) break;
            const std::vector<double> raw = inPowersOfX(coeffs, centre, scale);
            for (int j = 0; j < 10; ++j)
                v.setElemDouble(gid::BestFitCoeffs, 10 * s + j, j < int(raw.size()) ? raw[size_t(j)] : 0.0);
            QVector<double> fx, fy;
            const int samples = degree == 1 ? 2 : 200;
            for (int k = 0; k < samples; ++k) {
                const double t = -1 + 2.0 * k / (samples - 1);
                double y = 0;
                for (int j = degree; j >= 0; --j) y = y * t + coeffs[size_t(j)];
                fx << centre + t * scale;
                fy << y;
            }
            QCPGraph* fit = plot.addGraph(g->keyAxis(), g->valueAxis());
            fit->setPen(g->pen());
            fit->setData(fx, fy, true);
            fit->removeFromLegend();
            break;
        }
        default: break;
        }
        // MarkDataPoints: symbols on the points of line, area, stick and step
        // graphs (a spline's carrier holds its samples, not the points).
        const bool straight = m == 0 || m == kArea || m == kStick || m == kStep;
        if (straight && v.getInt(gid::MarkDataPoints) && g->scatterStyle().isNone())
            g->setScatterStyle(symbolOf(v.getElemInt(gid::SubsetPointTypes, s), col, size));
    }
    // Bars side by side, each group filling BarWidth (or 80 %) of the
    // smallest spacing of the x values.
    const double share = v.getDouble(gid::BarWidth) > 0 && v.getDouble(gid::BarWidth) <= 1 ? v.getDouble(gid::BarWidth) : 0.8;
    for (auto& [rect, list] : barsIn) {
        double spacing = std::numeric_limits<double>::infinity();
        for (QCPBars* b : list) {
            double last = std::numeric_limits<double>::quiet_NaN();
            for (auto d = b->data()->constBegin(); d != b->data()->constEnd(); ++d) {
                if (d->key > last) spacing = std::min(spacing, d->key - last);
                last = d->key;
            }
        }
        if (!std::isfinite(spacing)) spacing = std::max(list.front()->keyAxis()->range().size() / 10, 1e-300);
        QCPBarsGroup* group = list.size() > 1 ? new QCPBarsGroup(&plot) : nullptr;
        if (group) group->setSpacing(0);
        for (QCPBars* b : list) {
            b->setWidth(spacing * share / double(list.size()));
            if (group) b->setBarsGroup(group);
        }
    }
    // Point size of every symbol drawn for the data.
    for (int i = 0; i < plot.graphCount(); ++i) {
        QCPGraph* g = plot.graph(i);
        QCPScatterStyle st = g->scatterStyle();
        if (st.isNone()) continue;
        st.setSize(st.shape() == QCPScatterStyle::ssCircle ? size / 2 : size);
        g->setScatterStyle(st);
    }
}

QCPItemText* textAt(Context& c, QCPAxisRect* rect, const QString& t, const QColor& col, const QFont& font) {
    auto* label = new QCPItemText(&c.plot);
    label->setClipAxisRect(rect);
    label->position->setAxisRect(rect);
    label->setColor(col);
    label->setFont(font);
    label->setText(t);
    return label;
}

int clampAxis(const Context& c, int a) { return std::clamp(a, 0, int(c.rects.size()) - 1); }

void annotations(Context& c) {
    GraphValues& v = c.v;
    // The texts of the horizontal line annotations, placed by the plot build
    // (the only texts there at a fraction of the plot's width), take the
    // line annotations' text size.
    const double lineSize = percent(v, gid::LineAnnotationTextSize);
    if (lineSize != 1.0)
        for (int i = 0; i < c.plot.itemCount(); ++i)
            if (auto* t = qobject_cast<QCPItemText*>(c.plot.item(i));
                t && t->position->typeX() == QCPItemPosition::ptAxisRectRatio)
                t->setFont(scaledBy(t->font(), lineSize));
    // Graph annotations: text at (x, y) of an axis, type 0 text alone,
    // types 1..12 the point symbols 0..11 with the text to their right.
    if (v.getInt(gid::ShowGraphAnnotations)) {
        const QFont font = scaledBy(c.text, percent(v, gid::GraphAnnotationTextSize));
        const int n = std::min(v.elemCount(gid::GraphAnnotationX), 10000);
        for (int i = 0; i < n; ++i) {
            const QString t = v.getElemText(gid::GraphAnnotationText, i);
            const int type = v.getElemInt(gid::GraphAnnotationType, i);
            const double x = v.getElemDouble(gid::GraphAnnotationX, i), y = v.getElemDouble(gid::GraphAnnotationY, i);
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            QCPAxisRect* rect = c.rects[size_t(clampAxis(c, v.getElemInt(gid::GraphAnnotationAxis, i)))];
            QCPAxis* xa = rect->axis(QCPAxis::atBottom);
            QCPAxis* ya = rect->axis(QCPAxis::atLeft);
            const QColor col = colorOf(v.getElemInt(gid::GraphAnnotationColor, i));
            const bool symbol = type >= 1 && type <= 12;
            if (symbol) {
                auto* curve = new QCPCurve(xa, ya);
                curve->setLineStyle(QCPCurve::lsNone);
                curve->setScatterStyle(symbolOf(type - 1, col, 8));
                curve->setData(QVector<double>{x}, QVector<double>{y});
                curve->removeFromLegend();
            }
            if (t.trimmed().isEmpty()) continue;
            QCPItemText* label = textAt(c, rect, t, col, font);
            label->position->setAxes(xa, ya);
            label->position->setType(QCPItemPosition::ptPlotCoords);
            label->position->setCoords(x, y);
            label->setPositionAlignment(symbol ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
            label->setPadding(QMargins(symbol ? 7 : 1, 0, 1, 0));
        }
    }
    const QFont axesFont = scaledBy(c.text, percent(v, gid::AxesAnnotationTextSize));
    // X-axis annotations: a mark on the x axis with its text just above it.
    if (v.getInt(gid::ShowXAxisAnnotations)) {
        QCPAxisRect* rect = c.rects.back();
        QCPAxis* xa = rect->axis(QCPAxis::atBottom);
        const int n = std::min(v.elemCount(gid::XAxisAnnotation), 10000);
        for (int i = 0; i < n; ++i) {
            const double x = v.getElemDouble(gid::XAxisAnnotation, i);
            if (!std::isfinite(x)) continue;
            const QColor col = colorOf(v.getElemInt(gid::XAxisAnnotationColor, i));
            auto* mark = new QCPItemLine(&c.plot);
            mark->setClipAxisRect(rect);
            mark->start->setAxisRect(rect);
            mark->start->setAxes(xa, rect->axis(QCPAxis::atLeft));
            mark->start->setTypeX(QCPItemPosition::ptPlotCoords);
            mark->start->setTypeY(QCPItemPosition::ptAxisRectRatio);
            mark->start->setCoords(x, 1.0);
            mark->end->setParentAnchor(mark->start);
            mark->end->setCoords(0, -6);
            mark->setPen(QPen(col, 2));
            const QString t = v.getElemText(gid::XAxisAnnotationText, i);
            if (t.trimmed().isEmpty()) continue;
            QCPItemText* label = textAt(c, rect, t, col, axesFont);
            label->position->setParentAnchor(mark->end);
            label->position->setCoords(0, 0);
            label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
            label->setPadding(QMargins(1, 0, 1, 1));
        }
    }
    // Y-axis annotations: a mark on the left axis of the first axis with its
    // text just right of it.
    if (v.getInt(gid::ShowYAxisAnnotations)) {
        QCPAxisRect* rect = c.rects.front();
        QCPAxis* ya = rect->axis(QCPAxis::atLeft);
        const int n = std::min(v.elemCount(gid::YAxisAnnotation), 10000);
        for (int i = 0; i < n; ++i) {
            const double y = v.getElemDouble(gid::YAxisAnnotation, i);
            if (!std::isfinite(y)) continue;
            const QColor col = colorOf(v.getElemInt(gid::YAxisAnnotationColor, i));
            auto* mark = new QCPItemLine(&c.plot);
            mark->setClipAxisRect(rect);
            mark->start->setAxisRect(rect);
            mark->start->setAxes(rect->axis(QCPAxis::atBottom), ya);
            mark->start->setTypeX(QCPItemPosition::ptAxisRectRatio);
            mark->start->setTypeY(QCPItemPosition::ptPlotCoords);
            mark->start->setCoords(0.0, y);
            mark->end->setParentAnchor(mark->start);
            mark->end->setCoords(6, 0);
            mark->setPen(QPen(col, 2));
            const QString t = v.getElemText(gid::YAxisAnnotationText, i);
            if (t.trimmed().isEmpty()) continue;
            QCPItemText* label = textAt(c, rect, t, col, axesFont);
            label->position->setParentAnchor(mark->end);
            label->position->setCoords(0, 0);
            label->setPositionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            label->setPadding(QMargins(2, 0, 1, 0));
        }
    }
    // Vertical line annotations: a line through every stacked axis, its
    // text at the top of the first one, right of the line.
    if (v.getInt(gid::ShowVertLineAnnotations)) {
        const QFont font = scaledBy(c.text, percent(v, gid::LineAnnotationTextSize));
        const int n = std::min(v.elemCount(gid::VertLineAnnotation), 10000);
        for (int i = 0; i < n; ++i) {
            const double x = v.getElemDouble(gid::VertLineAnnotation, i);
            if (!std::isfinite(x)) continue;
            const QColor col = colorOf(v.getElemInt(gid::VertLineAnnotationColor, i));
            const QPen pen = linePen(v.getElemInt(gid::VertLineAnnotationType, i), col);
            for (QCPAxisRect* rect : c.rects) {
                auto* line = new QCPItemStraightLine(&c.plot);
                line->setClipAxisRect(rect);
                QCPAxis* xa = rect->axis(QCPAxis::atBottom);
                QCPAxis* ya = rect->axis(QCPAxis::atLeft);
                line->point1->setAxes(xa, ya);
                line->point2->setAxes(xa, ya);
                line->point1->setCoords(x, ya->range().lower);
                line->point2->setCoords(x, ya->range().upper);
                line->setPen(pen);
            }
            const QString t = v.getElemText(gid::VertLineAnnotationText, i);
            if (t.trimmed().isEmpty()) continue;
            QCPAxisRect* rect = c.rects.front();
            QCPItemText* label = textAt(c, rect, t, col, font);
            label->position->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
            label->position->setTypeX(QCPItemPosition::ptPlotCoords);
            label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
            label->position->setCoords(x, 0.0);
            label->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setPadding(QMargins(3, 2, 1, 0));
        }
    }
}

// Upper and lower boundary lines across the first axis, each with its text
// above the line at the left.
void boundaries(Context& c) {
    GraphValues& v = c.v;
    const int kinds = v.getInt(gid::VBoundaryTypes);
    if (kinds < 1 || kinds > 3) return;
    QCPAxisRect* rect = c.rects.front();
    QCPAxis* xa = rect->axis(QCPAxis::atBottom);
    QCPAxis* ya = rect->axis(QCPAxis::atLeft);
    const QColor col = colorOf(v.getInt(gid::TextColor));
    const std::pair<int, int> which[] = {{gid::UpperBoundValue, gid::UpperBoundText},
                                         {gid::LowerBoundValue, gid::LowerBoundText}};
    for (int k = 0; k < 2; ++k) {
        if (!(kinds & (1 << k))) continue;
        const double y = v.getDouble(which[k].first);
        if (!std::isfinite(y)) continue;
        auto* line = new QCPItemStraightLine(&c.plot);
        line->setClipAxisRect(rect);
        line->point1->setAxes(xa, ya);
        line->point2->setAxes(xa, ya);
        line->point1->setCoords(xa->range().lower, y);
        line->point2->setCoords(xa->range().upper, y);
        line->setPen(QPen(col, 2, Qt::DashLine));
        const QString t = v.getText(which[k].second);
        if (t.trimmed().isEmpty()) continue;
        QCPItemText* label = textAt(c, rect, t, col, c.text);
        label->position->setAxes(xa, ya);
        label->position->setTypeX(QCPItemPosition::ptAxisRectRatio);
        label->position->setTypeY(QCPItemPosition::ptPlotCoords);
        label->position->setCoords(0.0, y);
        label->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
        label->setPadding(QMargins(3, 0, 3, 2));
    }
}

QColor textColorOf(const Context& c, bool styled, const Palette& p) {
    return styled ? p.text : colorOf(c.v.getInt(gid::TextColor));
}

// Extra subtitle lines under the subtitle, bottom-title lines at the very
// bottom, and the legend above, below, left or right of the axes.
void layout(Context& c, bool styled, const Palette& p) {
    GraphValues& v = c.v;
    QCPLayoutGrid* grid = c.plot.plotLayout();
    QFont titleFont = c.text;
    if (!v.getText(gid::SubTitleFont).isEmpty()) titleFont.setFamily(v.getText(gid::SubTitleFont));
    titleFont.setBold(v.getInt(gid::SubTitleBold) != 0);
    titleFont.setItalic(v.getInt(gid::SubTitleItalic) != 0);
    titleFont = scaledBy(titleFont, factor(v, gid::FontSizeTitleCntl));
    const QColor color = textColorOf(c, styled, p);

    int first = rowOf(grid, c.rects.front());
    if (first < 0) return;
    const int subtitles = std::min(v.elemCount(gid::MultiSubTitles), 64);
    const QFont msFont = scaledBy(titleFont, factor(v, gid::FontSizeMSCntl));
    for (int i = 0; i < subtitles; ++i) {
        const QString t = v.getElemText(gid::MultiSubTitles, i);
        if (t.trimmed().isEmpty()) continue;
        insertRowAt(grid, first++, titleLine(c.plot, t, msFont, color));
    }

    if (QCPLegend* legend = legendOf(grid)) {
        const int where = v.getInt(gid::LegendLocation);
        if (where == 0) {
            grid->take(legend);
            grid->simplify();
            first = rowOf(grid, c.rects.front());
            insertRowAt(grid, first, legend);
            legend->setMargins(QMargins(4, 2, 4, 0));
        } else if (where == 2 || where == 3) {
            // A column of entries beside the stacked axes.
            std::vector<double> shares;
            for (QCPAxisRect* r : c.rects) shares.push_back(grid->rowStretchFactors().value(rowOf(grid, r), 1.0));
            grid->take(legend);
            for (QCPAxisRect* r : c.rects) grid->take(r);
            grid->simplify();
            auto* stack = new QCPLayoutGrid;
            stack->setRowSpacing(grid->rowSpacing());
            for (size_t i = 0; i < c.rects.size(); ++i) {
                stack->addElement(int(i), 0, c.rects[i]);
                stack->setRowStretchFactor(int(i), shares[i]);
            }
            auto* body = new QCPLayoutGrid;
            body->setColumnSpacing(0);
            legend->setWrap(1);
            legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, true);
            legend->setMargins(QMargins(4, 4, 4, 4));
            // Empty cells above and below keep the legend at its natural
            // height, centred beside the axes.
            auto* side = new QCPLayoutGrid;
            side->addElement(0, 0, new QCPLayoutElement(&c.plot));
            side->addElement(1, 0, legend);
            side->addElement(2, 0, new QCPLayoutElement(&c.plot));
            side->setRowStretchFactor(1, 0.001);
            side->setRowSpacing(0);
            if (where == 2) {
                body->addElement(0, 0, side);
                body->addElement(0, 1, stack);
                body->setColumnStretchFactor(0, 0.001);
            } else {
                body->addElement(0, 0, stack);
                body->addElement(0, 1, side);
                body->setColumnStretchFactor(1, 0.001);
            }
            int at = first;
            at = std::min(at, grid->rowCount());
            grid->insertRow(at);
            grid->addElement(at, 0, body);
            grid->setRowStretchFactor(at, 1.0);
        }
        // 1: below the axes, where the plot build puts it.
    }

    const int bottoms = std::min(v.elemCount(gid::MultiBottomTitles), 64);
    const QFont mbFont = scaledBy(titleFont, factor(v, gid::FontSizeMBCntl));
    for (int i = 0; i < bottoms; ++i) {
        const QString t = v.getElemText(gid::MultiBottomTitles, i);
        if (t.trimmed().isEmpty()) continue;
        insertRowAt(grid, grid->rowCount(), titleLine(c.plot, t, mbFont, color));
    }
}

} // namespace

QCPScatterStyle symbolOf(int type, const QColor& c, double size) {
    static const QCPScatterStyle::ScatterShape shapes[] = {
        QCPScatterStyle::ssPlus, QCPScatterStyle::ssCross, QCPScatterStyle::ssCircle,
        QCPScatterStyle::ssDisc, QCPScatterStyle::ssSquare, QCPScatterStyle::ssSquare,
        QCPScatterStyle::ssDiamond, QCPScatterStyle::ssDiamond, QCPScatterStyle::ssTriangle,
        QCPScatterStyle::ssTriangle, QCPScatterStyle::ssTriangleInverted,
        QCPScatterStyle::ssTriangleInverted};
    const int t = (type >= 0 && type < 12) ? type : 3;
    const bool solid = t == 3 || t == 5 || t == 7 || t == 9 || t == 11;
    return QCPScatterStyle(shapes[t], QPen(c), solid ? QBrush(c) : QBrush(Qt::NoBrush), t == 2 ? size / 2 : size);
}

int dataPrecision(const GraphValues& v) { return std::clamp(v.getInt(gid::DataPrecision), 0, 3); }

void decoratePlot(QCustomPlot& plot, GraphValues& v, const std::vector<QCPAxisRect*>& rects,
                  const std::map<QCPGraph*, int>& subsetOf) {
    if (rects.empty()) return;
    // The base text font: the axis label font without its own factor.
    QFont text = rects.front()->axis(QCPAxis::atBottom)->labelFont();
    text = scaledBy(text, 1.0 / factor(v, gid::FontSizeALCntl));
    Context c{plot, v, rects, subsetOf, text};

    Palette palette;
    int border = std::clamp(v.getInt(gid::BorderTypes), 0, 3);
    const bool styled = quickStyle(v, palette, border);
    if (styled) applyPalette(plot, rects, palette);
    gradients(plot, v, rects);
    gridLook(v, rects);

    topAxis(c);
    const Placement pl = placement(c);
    axisLook(c, styled, pl);
    plottingMethods(c);
    annotations(c);
    boundaries(c);

    const int separators = v.getInt(gid::MultiAxesSeparators);
    if (rects.size() > 1 && separators >= 1 && separators <= 4)
        new SeparatorLayer(&plot, rects, separators,
                           styled ? palette.fore : colorOf(v.getInt(gid::XAxisColor)));

    layout(c, styled, palette);

    const int margin = borderMargin(border);
    if (margin > 0) {
        QCPLayoutGrid* grid = plot.plotLayout();
        const QMargins m = border == 0 ? QMargins(1, 1, margin, margin) : QMargins(margin, margin, margin, margin);
        grid->setMinimumMargins(m);
        grid->setMargins(m);
        new BorderLayer(&plot, border, styled ? palette.fore : QColor(96, 96, 96),
                        styled ? palette.fore.darker(150) : colorOf(v.getInt(gid::ShadowColor)));
    }
}

} // namespace chartengine
