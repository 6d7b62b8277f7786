#include "chart/engine/GraphPlot.h"

#include <QApplication>
#include <QFontMetricsF>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <qcustomplot.h>

#include "chart/engine/GraphEngine.h"
#include "chart/engine/GraphPlotParts.h"
#include "chart/engine/GraphValues.h"

namespace chartengine {

namespace {

// The layer of the axis lines, ticks and numbers.
constexpr const char* kAxisLayer = "axis lines";

// Engine values of the plotting methods that curves() draws; it draws any
// other as a line.
constexpr int kLine = 0, kBar = 1, kPoints = 2, kArea = 3, kStick = 4, kBestFitLine = 8, kBestFitCurve = 13,
              kPointsPlusSpline = 15, kSpline = 16, kPointsPlusLine = 17, kStep = 21;

// A font-size factor as drawn: unset, non-positive or absurd factors count
// as 1, the rest is bounded so that text stays legible and finite.
double sizeFactor(const GraphValues& v, int id) {
    const double f = v.getDouble(id);
    if (!std::isfinite(f) || f <= 0) return 1.0;
    return std::clamp(f, 0.25, 4.0);
}

// A factor kept as a percentage (annotation text sizes): unset counts as 100.
double percent(const GraphValues& v, int id) {
    const int p = v.getInt(id);
    if (p <= 0) return 1.0;
    return std::clamp(p / 100.0, 0.25, 4.0);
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

// Decimals of data-value labels (DataPrecision, 0..3).
int dataPrecision(const GraphValues& v) { return std::clamp(v.getInt(gid::DataPrecision), 0, 3); }

// ---------------------------------------------------------------------------
// Fonts

// Fixed fonts start from the application font; the others from a size that
// follows the picture (FontSize: 0 large, 1 medium, 2 small), so that a
// small graph keeps room for its plot. The global factor scales every text,
// the others their own group on top of it.
struct Fonts {
    QFont base;
    double minPoints = 1;
    double pixelDpi = 0;
    double global = 1;
    QFont label;                 // the label font's family and style, unscaled
    QFont numbers, axisLabels, legend, text;
    double titleFactor = 1;
    int tickCount = 5;           // ticks asked of every axis

    // f at `factor` times its size, never below the smallest size; a pixel
    // size when drawing for a device of its own resolution.
    QFont scaled(QFont f, double factor) const {
        const double points = std::max(minPoints, f.pointSizeF() * factor);
        if (pixelDpi > 0) f.setPixelSize(std::max(1, int(std::lround(points * pixelDpi / 72.0))));
        else if (factor != 1.0 || minPoints > 1.0) f.setPointSizeF(points);
        return f;
    }
    QFont of(const GraphValues& v, int familyId, int boldId, int italicId) const {
        QFont f = base;
        if (!v.getText(familyId).isEmpty()) f.setFamily(v.getText(familyId));
        f.setBold(v.getInt(boldId) != 0);
        f.setItalic(v.getInt(italicId) != 0);
        return f;
    }
    // Annotation and extra texts at `factor` of the plain text size.
    QFont textAt(double factor) const { return scaled(label, global * factor); }
};

Fonts fontsFor(const GraphValues& v, QSize size, double pixelDpi) {
    Fonts f;
    const bool fixedFonts = v.getInt(gid::FixedFonts) != 0;
    f.base = QApplication::font();
    if (!fixedFonts && f.base.pointSizeF() > 0) {
        const int kind = v.getInt(gid::FontSize);
        const double divisor = kind == 0 ? 560.0 : kind == 1 ? 680.0 : 800.0;
        const double reference = std::min(double(size.width()), size.height() * 1.375);
        f.base.setPointSizeF(std::max(1.0, f.base.pointSizeF() * reference / divisor));
    }
    f.minPoints = fixedFonts ? 1.0 : 6.0;
    f.pixelDpi = pixelDpi;
    f.global = sizeFactor(v, gid::FontSizeGlobalCntl);
    f.label = f.of(v, gid::LabelFont, gid::LabelBold, gid::LabelItalic);
    f.numbers = f.scaled(f.label, f.global * sizeFactor(v, gid::FontSizeGNCntl));
    f.axisLabels = f.scaled(f.label, f.global * sizeFactor(v, gid::FontSizeALCntl));
    f.legend = f.scaled(f.label, f.global * sizeFactor(v, gid::FontSizeLegendCntl));
    f.text = f.scaled(f.label, f.global);
    f.titleFactor = f.global * sizeFactor(v, gid::FontSizeTitleCntl);
    // Enlarged axis numbers get proportionally fewer ticks so that
    // neighbouring numbers don't run into each other.
    const double numberFactor = f.global * sizeFactor(v, gid::FontSizeGNCntl) * f.base.pointSizeF() /
                                std::max(1.0, QApplication::font().pointSizeF());
    if (numberFactor > 1) f.tickCount = std::max(2, int(std::lround(5 / numberFactor)));
    return f;
}

// ---------------------------------------------------------------------------
// Colours

// The colours of the picture: the graph's own, or a quick style's light,
// medium or dark set (which also chooses the border).
struct Look {
    bool styled = false;
    QColor desk, back, fore, text, grid;
    int border = 0;
    // Colour of an axis line and its ticks (its own unless styled).
    QColor axis(const GraphValues& v, int colourId) const { return styled ? fore : colourOf(v.getInt(colourId)); }
};

Look lookOf(const GraphValues& v) {
    Look l;
    l.desk = colourOf(v.getInt(gid::DeskColor));
    l.back = colourOf(v.getInt(gid::GraphBackColor));
    l.fore = colourOf(v.getInt(gid::GraphForeColor));
    l.text = colourOf(v.getInt(gid::TextColor));
    l.border = std::clamp(v.getInt(gid::BorderTypes), 0, 3);
    // Grid lines in the graph's fore colour, darkened where it would barely
    // show on the plot's background.
    l.grid = l.fore;
    if (std::abs(qGray(l.fore.rgb()) - qGray(l.back.rgb())) < 64)
        l.grid = qGray(l.back.rgb()) > 127 ? l.fore.darker(160) : l.fore.lighter(160);
    const int q = v.getInt(gid::QuickStyle);
    if (q >= 1 && q <= 12) {
        l.styled = true;
        static const int borders[] = {3, 0, 1, 2};   // inset, shadow, line, none
        l.border = borders[(q - 1) % 4];
        switch ((q - 1) / 4) {
        case 0: l.desk = QColor(245, 245, 245); l.back = QColor(255, 255, 255); l.fore = QColor(64, 64, 64);
                l.text = QColor(0, 0, 0); break;
        case 1: l.desk = QColor(192, 192, 192); l.back = QColor(228, 228, 228); l.fore = QColor(32, 32, 32);
                l.text = QColor(0, 0, 0); break;
        default: l.desk = QColor(48, 48, 48); l.back = QColor(16, 16, 16); l.fore = QColor(200, 200, 200);
                 l.text = QColor(255, 255, 255); break;
        }
        l.grid = l.fore;
    }
    return l;
}

// A gradient background (1 top to bottom, 2 left to right) while
// BitmapGradientMode is on, else the plain colour.
QBrush background(const GraphValues& v, const QColor& plain, int styleId, int startId, int endId) {
    const int style = v.getInt(styleId);
    if (!v.getInt(gid::BitmapGradientMode) || (style != 1 && style != 2)) return QBrush(plain);
    QLinearGradient g(0, 0, style == 2 ? 1 : 0, style == 1 ? 1 : 0);
    g.setCoordinateMode(QGradient::ObjectMode);
    g.setColorAt(0, colourOf(v.getInt(startId)));
    g.setColorAt(1, colourOf(v.getInt(endId)));
    return QBrush(g);
}

// Grid lines: thin, thick, dotted, dashed or every other pixel.
QPen gridPen(const GraphValues& v, const QColor& c) {
    QPen p(c, 1, Qt::SolidLine, Qt::FlatCap);
    switch (v.getInt(gid::GridStyle)) {
    case 1: p.setWidth(2); break;
    case 2: p.setDashPattern({1, 3}); break;
    case 3: p.setDashPattern({4, 3}); break;
    case 4: p.setDashPattern({1, 1}); break;
    default: break;
    }
    return p;
}

// ---------------------------------------------------------------------------
// Axes

// The values of one kind of axis.
struct AxisIds {
    int colour, format, manual, tick, line, show, tickMarks, inverted, scale;
};
constexpr AxisIds kYIds{gid::YAxisColor, gid::AxisFormatY, gid::ManualYAxisTicknLine, gid::ManualYAxisTick,
                        gid::ManualYAxisLine, gid::ShowYAxis, gid::ShowTickMarkY, gid::InvertedYAxis,
                        gid::YAxisScaleControl};
constexpr AxisIds kRYIds{gid::RYAxisColor, gid::AxisFormatRY, gid::ManualRYAxisTicknLine, gid::ManualRYAxisTick,
                         gid::ManualRYAxisLine, gid::ShowRYAxis, gid::ShowTickMarkRY, gid::InvertedRYAxis,
                         gid::RYAxisScaleControl};
constexpr AxisIds kXIds{gid::XAxisColor, gid::AxisFormatX, gid::ManualXAxisTicknLine, gid::ManualXAxisTick,
                        gid::ManualXAxisLine, gid::ShowXAxis, gid::ShowTickMarkX, gid::InvertedXAxis,
                        gid::XAxisScaleControl};
constexpr AxisIds kTXIds{gid::TXAxisColor, gid::AxisFormatTX, gid::ManualTXAxisTicknLine, gid::ManualTXAxisTick,
                         gid::ManualTXAxisLine, gid::ShowTXAxis, gid::ShowTickMarkTX, gid::InvertedTXAxis,
                         gid::TXAxisScaleControl};

bool logScale(const GraphValues& v, const AxisIds& ids) { return v.getInt(ids.scale) == 2; }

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
    // The same numbers, measured on the axis that shows them.
    if (auto* numbers = dynamic_cast<NumberTicker*>(from->ticker().data())) {
        auto t = QSharedPointer<NumberTicker>::create();
        t->setTickCount(numbers->tickCount());
        t->format = numbers->format;
        t->line = numbers->line;
        t->tick = numbers->tick;
        t->room.axis = to;
        to->setTicker(t);
    } else if (auto* decades = dynamic_cast<LogNumberTicker*>(from->ticker().data())) {
        auto t = QSharedPointer<LogNumberTicker>::create();
        t->setTickCount(decades->tickCount());
        t->room.axis = to;
        to->setTicker(t);
    } else {
        to->setTicker(from->ticker());
    }
    to->setTickLabels(from->tickLabels());
    to->setRange(from->range());
    QObject::connect(from, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), to,
                     QOverload<const QCPRange&>::of(&QCPAxis::setRange));
}

// ---------------------------------------------------------------------------
// Data

struct AxisGroup {
    int first = 0, count = 0;   // subsets on this stacked axis
    double share = 0;
};

std::vector<AxisGroup> axisGroups(const GraphValues& v) {
    const int subsets = v.subsets();
    std::vector<AxisGroup> groups;
    const int n = v.elemCount(gid::MultiAxesSubsets);
    int next = 0;
    for (int i = 0; i < n && next < subsets; ++i) {
        const int c = v.getElemInt(gid::MultiAxesSubsets, i);
        if (c <= 0) continue;
        AxisGroup g;
        g.first = next;
        g.count = std::min(c, subsets - next);
        g.share = v.getElemDouble(gid::MultiAxesProportions, int(groups.size()));
        groups.push_back(g);
        next += g.count;
    }
    if (groups.empty()) return {AxisGroup{0, subsets, 1.0}};
    if (next < subsets) groups.back().count += subsets - next;
    // Missing or zero shares take equal parts of what is left.
    double given = 0;
    int missing = 0;
    for (const AxisGroup& g : groups) {
        if (g.share > 0) given += g.share;
        else ++missing;
    }
    const double rest = std::max(0.0, 1.0 - given);
    for (AxisGroup& g : groups)
        if (g.share <= 0) g.share = missing ? std::max(rest / missing, 0.05) : 0.05;
    return groups;
}

// The points of a subset as doubles, null values turned into NaN gaps that
// keep the x order of their neighbours.
void seriesOf(const GraphValues& v, int s, QVector<double>& x, QVector<double>& y) {
    const int n = v.points();
    const std::vector<float>* xs = v.series(gid::XData, s);
    const std::vector<float>* ys = v.series(gid::YData, s);
    const double nullX = v.getDouble(gid::NullDataValueX);
    const double nullY = v.getDouble(gid::NullDataValueY);
    const bool gaps = v.getInt(gid::NullDataGaps) != 0;
    const bool useNullX = gaps || nullX != 0, useNullY = gaps || nullY != 0;
    x.resize(n);
    y.resize(n);
    auto xAt = [&](int p) { return (xs && size_t(p) < xs->size()) ? double((*xs)[size_t(p)]) : 0.0; };
    double lastX = 0;
    for (int p = 0; p < n; ++p) {
        if (!(useNullX && xAt(p) == nullX)) { lastX = xAt(p); break; }
    }
    for (int p = 0; p < n; ++p) {
        double xv = xAt(p);
        double yv = (ys && size_t(p) < ys->size()) ? double((*ys)[size_t(p)]) : 0.0;
        const bool nullPoint = (useNullX && xv == nullX) || (useNullY && yv == nullY) || !std::isfinite(xv) ||
                               !std::isfinite(yv);
        if (nullPoint) {
            xv = lastX;
            yv = std::numeric_limits<double>::quiet_NaN();
        }
        lastX = xv;
        x[p] = xv;
        y[p] = yv;
    }
}

// Logarithmic scales: values that are not positive cannot be placed and
// become gaps.
void logGaps(QVector<double>& x, QVector<double>& y, bool logX, bool logY) {
    if (!logX && !logY) return;
    double lastX = 1;
    for (double xv : x)
        if (xv > 0) { lastX = xv; break; }
    for (int p = 0; p < x.size(); ++p) {
        if ((logX && !(x[p] > 0)) || (logY && !(y[p] > 0))) {
            y[p] = std::numeric_limits<double>::quiet_NaN();
            if (logX && !(x[p] > 0)) x[p] = lastX;
        }
        lastX = x[p];
    }
}

// A running range of the finite values seen.
struct Extent {
    QCPRange r;
    bool any = false;
    bool rises = false;   // bars or sticks rise from the scale's lower end or zero
    void add(double v) {
        if (!std::isfinite(v)) return;
        if (!any) { r = QCPRange(v, v); any = true; return; }
        r.lower = std::min(r.lower, v);
        r.upper = std::max(r.upper, v);
    }
};

// One subset: its points and where it is drawn.
struct Series {
    QVector<double> x, y;
    int group = 0;
    bool right = false;   // against the right y axis (PlottingMethodII)
    bool top = false;     // against the top x axis
    int method = kLine;
    QColor colour;
};

// ---------------------------------------------------------------------------
// The build

class PlotBuilder {
public:
    PlotBuilder(QCustomPlot& plot, GraphValues& v, QSize size, double pixelDpi)
        : plot_(plot), v_(v), size_(size), fonts_(fontsFor(v, size, pixelDpi)), look_(lookOf(v)),
          groups_(axisGroups(v)) {}

    BuiltPlot build() {
        plot_.plotLayout()->clear();   // also removes the default legend
        // Legend entries are the subsets' own, added by legendEntries().
        plot_.setAutoAddPlottableToLegend(false);
        plot_.setBackground(background(v_, look_.desk, gid::DeskGradientStyle, gid::DeskGradientStart,
                                       gid::DeskGradientEnd));
        series();
        xLimits();
        labelKind_ = dataLabelKind();
        titles();
        legendAndAxisRects();
        for (size_t g = 0; g < groups_.size(); ++g) axes(g);
        topAxis();
        mirroredAxes();
        for (size_t g = 0; g < groups_.size(); ++g) {
            curves(g);
            dataLabels(g);
            horizontalLines(g);
        }
        graphAnnotations();
        axisAnnotations();
        verticalLines();
        boundaries();
        legendEntries();
        bottomTitles();
        separatorsAndBorder();
        layOutNumbers(plot_, out_.rects, size_);
        return out_;
    }

private:
    QCustomPlot& plot_;
    GraphValues& v_;
    const QSize size_;
    const Fonts fonts_;
    const Look look_;
    const std::vector<AxisGroup> groups_;
    std::vector<Series> series_;
    Extent x_;                          // x values of every subset
    std::vector<Extent> yl_, yr_;       // y values of each group, left and right
    QCPRange fullX_;
    int labelKind_ = 0;
    QCPLegend* legend_ = nullptr;
    std::vector<QCPGraph*> named_;      // the graphs that name a subset, for the legend
    bool topOwn_ = false;               // the top x axis has subsets or was forced
    bool legendBeside_ = false;
    BuiltPlot out_;

    QCPAxisRect* rect(size_t g) const { return out_.rects[g]; }

    // Each subset's points, where it is drawn, and the ranges of the values.
    void series() {
        const int subsets = v_.subsets();
        const int ryCount = std::clamp(v_.getInt(gid::RYAxisComparisonSubsets), 0, subsets);
        const int txCount = std::clamp(v_.getInt(gid::TXAxisComparisonSubsets), 0, subsets);
        const int method = v_.getInt(gid::PlottingMethod), methodII = v_.getInt(gid::PlottingMethodII);
        const bool logX = logScale(v_, kXIds), logY = logScale(v_, kYIds), logRY = logScale(v_, kRYIds);
        series_.resize(size_t(subsets));
        yl_.resize(groups_.size());
        yr_.resize(groups_.size());
        for (size_t g = 0; g < groups_.size(); ++g)
            for (int s = groups_[g].first; s < groups_[g].first + groups_[g].count; ++s) series_[size_t(s)].group = int(g);
        for (int s = 0; s < subsets; ++s) {
            Series& d = series_[size_t(s)];
            d.right = s >= subsets - ryCount;
            // The last txCount subsets of the first axis are drawn against the top axis.
            d.top = s >= subsets - txCount && d.group == 0;
            d.method = d.right ? methodII : method;
            d.colour = colourOf(v_.getElemInt(gid::SubsetColors, s));
            seriesOf(v_, s, d.x, d.y);
            logGaps(d.x, d.y, logX, d.right ? logRY : logY);
            // The bottom scale spans the subsets drawn against it; those of
            // the top axis have a scale of their own.
            if (!d.top)
                for (int p = 0; p < d.x.size(); ++p)
                    if (!std::isnan(d.y[p])) x_.add(d.x[p]);
            Extent& e = d.right ? yr_[size_t(d.group)] : yl_[size_t(d.group)];
            for (double y : d.y) e.add(y);
            // Bars and sticks rise from zero: an automatic linear scale holds
            // it, so that the smallest of them keeps its height.
            const bool fromZero = d.method == kBar || d.method == kStick;
            e.rises = e.rises || fromZero;
            if (fromZero && e.any && !(d.right ? logRY : logY)) e.add(0);
        }
        // With every subset on the top axis, the bottom one follows theirs.
        if (!x_.any)
            for (const Series& d : series_)
                for (int p = 0; p < d.x.size(); ++p)
                    if (!std::isnan(d.y[p])) x_.add(d.x[p]);
    }

    // The x limits: the data's own, or the manual ones; the automatic limits
    // are kept so that ManualMinX / ManualMaxX read them back.
    void xLimits() {
        const bool logX = logScale(v_, kXIds);
        const int modeX = v_.axisInt(gid::ManualScaleControlX, 0);
        fullX_ = x_.any ? padded(x_.r, halfSlot(false)) : QCPRange(0, 1);
        if (logX) fullX_ = x_.any ? logRange(x_.r.lower, x_.r.upper) : QCPRange(1, 10);
        else if (fullX_.lower == fullX_.upper) fullX_ = QCPRange(fullX_.lower - 1, fullX_.upper + 1);
        v_.setComputedLimit(gid::ManualMinX, 0, fullX_.lower);
        v_.setComputedLimit(gid::ManualMaxX, 0, fullX_.upper);
        if (modeX & 1) fullX_.lower = v_.axisDouble(gid::ManualMinX, 0);
        if (modeX & 2) fullX_.upper = v_.axisDouble(gid::ManualMaxX, 0);
        fullX_.normalize();
        if (fullX_.lower == fullX_.upper) fullX_.upper = fullX_.lower + 1;
        if (logX && !(fullX_.lower > 0))
            fullX_.lower = std::min(logRange(x_.r.lower, x_.r.upper).lower, fullX_.upper / 10);
        if (logX && fullX_.upper <= fullX_.lower) fullX_.upper = fullX_.lower * 10;
    }

    // Half the smallest spacing of the x values of the subsets drawn in
    // slots (bars, sticks) against the top or the bottom axis; 0 for none.
    // Automatic limits padded by it hold the first and the last slot whole.
    double halfSlot(bool top) const {
        std::vector<double> xs;
        for (const Series& d : series_) {
            if (d.top != top || (d.method != kBar && d.method != kStick)) continue;
            for (int p = 0; p < d.x.size(); ++p)
                if (std::isfinite(d.x[p]) && !std::isnan(d.y[p])) xs.push_back(d.x[p]);
        }
        std::sort(xs.begin(), xs.end());
        double spacing = std::numeric_limits<double>::infinity();
        for (size_t i = 1; i < xs.size(); ++i)
            if (xs[i] > xs[i - 1]) spacing = std::min(spacing, xs[i] - xs[i - 1]);
        return std::isfinite(spacing) ? spacing / 2 : 0;
    }

    static QCPRange padded(const QCPRange& r, double pad) { return QCPRange(r.lower - pad, r.upper + pad); }

    // Data labels, when switched on and allowed: the Y value (1), the point's
    // label (2) or the data point's own label (3) above each point. Only for
    // graphs of modest size; big series are drawn without them.
    int dataLabelKind() const {
        int kind = v_.getInt(gid::GraphDataLabels) ? v_.getInt(gid::AllowDataLabels) : 0;
        if (kind < 1 || kind > 3) return 0;
        int drawable = 0;
        for (const Series& d : series_)
            for (double y : d.y) drawable += std::isnan(y) ? 0 : 1;
        return drawable > kMaxDataLabels ? 0 : kind;
    }

    // -- Layout ------------------------------------------------------------

    void addRow(QCPLayoutGrid* grid, QCPLayoutElement* e, double stretch) {
        const int row = grid->rowCount();
        grid->addElement(row, 0, e);
        grid->setRowStretchFactor(row, stretch);
    }

    // The main title, the subtitle and the extra subtitle lines.
    void titles() {
        QCPLayoutGrid* grid = plot_.plotLayout();
        auto title = [&](const QString& t, const QFont& f, double scale) {
            if (t.trimmed().isEmpty()) return;
            auto* e = new QCPTextElement(&plot_, t, fonts_.scaled(f, scale * fonts_.titleFactor));
            e->setTextColor(look_.text);
            addRow(grid, e, 0.001);
        };
        title(v_.getText(gid::MainTitle), fonts_.of(v_, gid::MainTitleFont, gid::MainTitleBold, gid::MainTitleItalic),
              1.3);
        title(v_.getText(gid::SubTitle), fonts_.of(v_, gid::SubTitleFont, gid::SubTitleBold, gid::SubTitleItalic),
              1.1);
        extraTitleLines(gid::MultiSubTitles, gid::FontSizeMSCntl);
    }

    void bottomTitles() { extraTitleLines(gid::MultiBottomTitles, gid::FontSizeMBCntl); }

    // Extra lines in the subtitle's family and style, each "left|centre|right"
    // or centred, added at the end of the layout.
    void extraTitleLines(int linesId, int factorId) {
        QFont f = fonts_.label;
        if (!v_.getText(gid::SubTitleFont).isEmpty()) f.setFamily(v_.getText(gid::SubTitleFont));
        f.setBold(v_.getInt(gid::SubTitleBold) != 0);
        f.setItalic(v_.getInt(gid::SubTitleItalic) != 0);
        f = fonts_.scaled(f, fonts_.global * sizeFactor(v_, gid::FontSizeTitleCntl) * sizeFactor(v_, factorId));
        const int lines = std::min(v_.elemCount(linesId), 64);
        for (int i = 0; i < lines; ++i) {
            const QString t = v_.getElemText(linesId, i);
            if (t.trimmed().isEmpty()) continue;
            addRow(plot_.plotLayout(), titleLine(plot_, t, f, look_.text), 0.001);
        }
    }

    // The legend (when some subset has a label and it is shown) above,
    // below, left or right of the stacked axis rects.
    void legendAndAxisRects() {
        QCPLayoutGrid* grid = plot_.plotLayout();
        bool labelled = false;
        for (int s = 0; s < v_.subsets(); ++s)
            if (!v_.getElemText(gid::SubsetLabels, s).trimmed().isEmpty()) labelled = true;
        const int where = labelled && v_.getInt(gid::ShowLegend) ? v_.getInt(gid::LegendLocation) : -1;
        const bool beside = where == 2 || where == 3;
        legendBeside_ = beside;
        if (where >= 0) {
            legend_ = new QCPLegend;
            legend_->setBrush(Qt::NoBrush);
            legend_->setBorderPen(Qt::NoPen);
            legend_->setTextColor(look_.text);
            legend_->setFont(fonts_.legend);
            legend_->setFillOrder(QCPLayoutGrid::foColumnsFirst);
            legend_->setMargins(where == 0 ? QMargins(4, 2, 4, 0) : beside ? QMargins(4, 4, 4, 4) : QMargins(4, 0, 4, 2));
        }
        if (where == 0) addLegendRow(grid);

        QCPLayoutGrid* stack = grid;
        if (beside) {
            stack = new QCPLayoutGrid;
            stack->setRowSpacing(grid->rowSpacing());
            auto* body = new QCPLayoutGrid;
            body->setColumnSpacing(0);
            // Empty cells above and below keep the legend at its natural
            // height, centred beside the axes.
            auto* side = new QCPLayoutGrid;
            side->addElement(0, 0, new QCPLayoutElement(&plot_));
            side->addElement(1, 0, legend_);
            side->addElement(2, 0, new QCPLayoutElement(&plot_));
            side->setRowStretchFactor(1, 0.001);
            side->setRowSpacing(0);
            body->addElement(0, where == 2 ? 1 : 0, stack);
            body->addElement(0, where == 2 ? 0 : 1, side);
            body->setColumnStretchFactor(where == 2 ? 0 : 1, 0.001);
            addRow(grid, body, 1.0);
            legend_->setLayer("legend");
        }
        auto* margins = new QCPMarginGroup(&plot_);
        for (const AxisGroup& group : groups_) {
            auto* r = new QCPAxisRect(&plot_);
            r->setBackground(background(v_, look_.back, gid::GraphGradientStyle, gid::GraphGradientStart,
                                        gid::GraphGradientEnd));
            r->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
            addRow(stack, r, group.share);
            out_.rects.push_back(r);
        }
        if (legend_ && where != 0 && !beside) addLegendRow(grid);
    }

    void addLegendRow(QCPLayoutGrid* grid) {
        addRow(grid, legend_, 0.001);
        legend_->setLayer("legend");
    }

    // -- Axes --------------------------------------------------------------

    // The line, ticks, numbers and scale of an axis as its values ask.
    void styleAxis(QCPAxis* ax, const AxisIds& ids) {
        const QPen pen(look_.axis(v_, ids.colour));
        ax->setBasePen(pen);
        ax->setTickPen(pen);
        ax->setSubTickPen(pen);
        ax->setTickLabelColor(look_.text);
        ax->setLabelColor(look_.text);
        ax->setTickLabelFont(fonts_.numbers);
        ax->setLabelFont(fonts_.axisLabels);
        const int show = v_.getInt(ids.show);
        ax->setTickLabels(show != 3 && show != 5);
        // Hidden tick marks keep the numbers: in QCustomPlot the tick set
        // also carries the tick labels, so only the marks shrink.
        const int ticks = v_.getInt(ids.tickMarks);
        if (ticks == 1) {
            ax->setTickLength(0, 5);
            ax->setSubTickLength(0, 2);
        } else if (ticks == 2) {
            ax->setTickLength(0, 0);
            ax->setSubTickLength(0, 0);
        }
        ax->setRangeReversed(v_.getInt(ids.inverted) != 0);
        if (logScale(v_, ids)) {
            ax->setScaleType(QCPAxis::stLogarithmic);
            auto t = QSharedPointer<LogNumberTicker>::create();
            t->setTickCount(fonts_.tickCount);
            t->room.axis = ax;
            ax->setTicker(t);
        } else {
            auto t = QSharedPointer<NumberTicker>::create();
            t->setTickCount(fonts_.tickCount);
            t->format = parseFormat(v_.getText(ids.format));
            t->room.axis = ax;
            if (v_.getInt(ids.manual)) {
                t->line = v_.getDouble(ids.line);
                t->tick = v_.getDouble(ids.tick);
            }
            ax->setTicker(t);
        }
    }

    // Limits of a y axis of group a: automatic ones are rounded and kept so
    // that ManualMinY / ManualMaxY read them back.
    QCPRange yLimits(int a, int modeId, int minId, int maxId, const Extent& data, bool log) {
        QCPRange r = log ? (data.any ? logRange(data.r.lower, data.r.upper) : QCPRange(1, 10))
                         : niceRange(data.any ? data.r.lower : 0, data.any ? data.r.upper : 1);
        // Bars rise from the lower end of a log scale: one that ends on the
        // smallest of them (a whole decade) would leave it no height.
        if (log && data.any && data.rises && !(r.lower < data.r.lower)) r.lower /= 10;
        const QCPRange automatic = r;
        v_.setComputedLimit(minId, a, r.lower);
        v_.setComputedLimit(maxId, a, r.upper);
        const int mode = v_.axisInt(modeId, a);
        if (mode & 1) r.lower = v_.axisDouble(minId, a);
        if (mode & 2) r.upper = v_.axisDouble(maxId, a);
        if (r.lower == r.upper) r.upper = r.lower + 1;
        r.normalize();
        if (log) {
            // A manual limit that is not positive cannot be drawn on a log
            // scale: the automatic one stands in for it.
            if (!(r.lower > 0)) r.lower = std::min(automatic.lower, r.upper / 10);
            if (r.upper <= r.lower) r.upper = r.lower * 10;
        }
        return r;
    }

    // The bottom, left and right axes of group g, and the grid.
    void axes(size_t g) {
        const int a = int(g);
        QCPAxisRect* r = rect(g);
        r->setLayer("background");   // its background under the grid
        const QPen grid = gridPen(v_, look_.grid);
        const bool front = v_.getInt(gid::GridInFront) != 0;
        // The axis lines over the grid and under the curves, so that a curve
        // or a symbol lying on the left or the bottom edge shows over the
        // axis line there.
        if (!plot_.layer(kAxisLayer)) plot_.addLayer(kAxisLayer, plot_.layer("grid"), QCustomPlot::limAbove);
        // In a fixed order, so that crossing grid lines are drawn alike in
        // every picture.
        for (QCPAxis::AxisType side : {QCPAxis::atBottom, QCPAxis::atLeft, QCPAxis::atTop, QCPAxis::atRight}) {
            QCPAxis* ax = r->axis(side);
            ax->grid()->setPen(grid);
            // The grid under the curves, or over them when asked.
            ax->grid()->setLayer(front ? "axes" : "grid");
            ax->setLayer(kAxisLayer);
        }
        QCPAxis* x = r->axis(QCPAxis::atBottom);
        QCPAxis* y = r->axis(QCPAxis::atLeft);
        QCPAxis* ry = r->axis(QCPAxis::atRight);
        r->axis(QCPAxis::atTop)->setVisible(false);
        styleAxis(x, kXIds);
        styleAxis(y, kYIds);
        const int gridLines = v_.getInt(gid::GridLineControl);
        auto hidesGrid = [&](const AxisIds& ids) {
            const int show = v_.getInt(ids.show);
            return show == 1 || show == 4 || show == 5;
        };
        y->grid()->setVisible((gridLines == 0 || gridLines == 1) && !hidesGrid(kYIds));
        x->grid()->setVisible((gridLines == 0 || gridLines == 2) && !hidesGrid(kXIds));
        x->setRange(fullX_);
        // Stacked axes share the x axis: its numbers and label go under the last.
        if (g + 1 == groups_.size()) x->setLabel(v_.getText(gid::XAxisLabel));
        else x->setTickLabels(false);
        y->setLabel(v_.axisText(gid::YAxisLabel, a));
        y->setRange(yLimits(a, gid::ManualScaleControlY, gid::ManualMinY, gid::ManualMaxY, yl_[g], logScale(v_, kYIds)));
        const bool hasRight = std::any_of(series_.begin(), series_.end(),
                                          [&](const Series& d) { return d.group == a && d.right; });
        ry->setVisible(hasRight);
        if (hasRight) {
            styleAxis(ry, kRYIds);
            ry->setLabel(v_.axisText(gid::RYAxisLabel, a));
            ry->setRange(yLimits(a, gid::ManualScaleControlRY, gid::ManualMinRY, gid::ManualMaxRY, yr_[g],
                                 logScale(v_, kRYIds)));
        }
    }

    // The top x axis of the first group, shown when forced or when subsets
    // are drawn against it; it follows the bottom axis unless it has subsets
    // or limits of its own.
    void topAxis() {
        const int txCount = std::clamp(v_.getInt(gid::TXAxisComparisonSubsets), 0, v_.subsets());
        topOwn_ = v_.getInt(gid::ForceTopXAxis) || txCount > 0;
        if (!topOwn_) return;
        QCPAxis* top = rect(0)->axis(QCPAxis::atTop);
        QCPAxis* bottom = rect(0)->axis(QCPAxis::atBottom);
        top->setVisible(true);
        styleAxis(top, kTXIds);
        top->setLabel(v_.getText(gid::TXAxisLabel));
        const bool log = logScale(v_, kTXIds);
        Extent data;
        for (const Series& d : series_) {
            if (!d.top) continue;
            for (int p = 0; p < d.x.size(); ++p)
                if (!std::isnan(d.y[p]) && (!log || d.x[p] > 0)) data.add(d.x[p]);
        }
        const int mode = v_.getInt(gid::ManualScaleControlTX);
        QCPRange r;
        if (data.any) {
            r = log ? logRange(data.r.lower, data.r.upper) : padded(data.r, halfSlot(true));
            if (r.lower == r.upper) r = QCPRange(r.lower - 1, r.upper + 1);
        } else {
            r = bottom->range();
            if (log && !(r.lower > 0)) r = QCPRange(1, 10);
        }
        if (mode & 1) r.lower = v_.getDouble(gid::ManualMinTX);
        if (mode & 2) r.upper = v_.getDouble(gid::ManualMaxTX);
        r.normalize();
        if (!(r.upper > r.lower)) r.upper = r.lower + 1;
        if (log && !(r.lower > 0)) r.lower = r.upper / 10;
        top->setRange(r);
        if (!data.any && mode == 0 && !log)
            QObject::connect(bottom, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), top,
                             QOverload<const QCPRange&>::of(&QCPAxis::setRange));
    }

    // XAxisOnTop with the top axis free: the x numbers and label go above
    // the first axis instead of below the last. YAxisOnRight with a free
    // right axis: each y axis's numbers and label go to the right side.
    // ForceRightYAxis: a free right axis repeats the left one.
    void mirroredAxes() {
        if (v_.getInt(gid::XAxisOnTop) && !topOwn_) {
            QCPAxis* bottom = rect(groups_.size() - 1)->axis(QCPAxis::atBottom);
            QCPAxis* top = rect(0)->axis(QCPAxis::atTop);
            mirror(bottom, top);
            top->setLabel(bottom->label());
            bottom->setTickLabels(false);
            bottom->setLabel(QString());
        }
        const bool onRight = v_.getInt(gid::YAxisOnRight) != 0, force = v_.getInt(gid::ForceRightYAxis) != 0;
        for (size_t g = 0; g < groups_.size() && (onRight || force); ++g) {
            QCPAxis* right = rect(g)->axis(QCPAxis::atRight);
            if (right->visible()) continue;   // carries subsets of its own
            QCPAxis* left = rect(g)->axis(QCPAxis::atLeft);
            mirror(left, right);
            if (onRight) {
                right->setLabel(left->label());
                left->setTickLabels(false);
                left->setLabel(QString());
            }
        }
    }

    // -- Curves ------------------------------------------------------------

    QCPAxis* keyAxis(const Series& d) const {
        return rect(size_t(d.group))->axis(d.top ? QCPAxis::atTop : QCPAxis::atBottom);
    }
    QCPAxis* valueAxis(const Series& d) const {
        return rect(size_t(d.group))->axis(d.right ? QCPAxis::atRight : QCPAxis::atLeft);
    }

    QCPScatterStyle symbol(int s, const QColor& c) const {
        return symbolOf(v_.getElemInt(gid::SubsetPointTypes, s), c, pointPixels(v_));
    }

    // Bars of a subset's points. They rise from zero, or from the edge of
    // the scale nearer to it (on a log scale, the bottom), and a bar beyond
    // the scale ends at its edge, its border drawn there.
    template <class Bars = EdgeBars> Bars* barsOf(const Series& d) {
        QCPAxis* va = valueAxis(d);
        auto* bars = new Bars(keyAxis(d), va);
        const QCPRange vr = va->range();
        const double base = va->scaleType() == QCPAxis::stLogarithmic ? vr.lower : std::clamp(0.0, vr.lower, vr.upper);
        QVector<double> keys, values;   // bar heights above the base
        for (int p = 0; p < d.x.size(); ++p)
            if (std::isfinite(d.x[p]) && std::isfinite(d.y[p])) {
                keys << d.x[p];
                values << std::clamp(d.y[p], vr.lower, vr.upper) - base;
            }
        bars->setData(keys, values);
        bars->setBaseValue(base);
        bars->setBrush(d.colour);
        return bars;
    }

    // The least-squares polynomial through a subset's points (the graph's
    // data), drawn as a line and read back as BestFitCoeffs.
    void bestFit(int s, QCPGraph* points, int degree) {
        std::vector<double> xs, ys;
        for (auto d = points->data()->constBegin(); d != points->data()->constEnd(); ++d)
            if (std::isfinite(d->key) && std::isfinite(d->value)) {
                xs.push_back(d->key);
                ys.push_back(d->value);
            }
        if (xs.empty()) return;
        const auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
        const double centre = (*lo + *hi) / 2, scale = std::max((*hi - *lo) / 2, 1e-300);
        std::vector<double> coeffs;
        if (*hi <= *lo || !fitPolynomial(xs, ys, degree, centre, scale, coeffs)) return;
        const std::vector<double> raw = inPowersOfX(coeffs, centre, scale);
        for (int j = 0; j < 10; ++j)
            v_.setElemDouble(gid::BestFitCoeffs, 10 * s + j, j < int(raw.size()) ? raw[size_t(j)] : 0.0);
        QVector<double> fx, fy;
        const int samples = degree == 1 ? 2 : 200;
        for (int k = 0; k < samples; ++k) {
            const double t = -1 + 2.0 * k / (samples - 1);
            double y = 0;
            for (int j = degree; j >= 0; --j) y = y * t + coeffs[size_t(j)];
            fx << centre + t * scale;
            fy << y;
        }
        QCPGraph* fit = new EdgeGraph(points->keyAxis(), points->valueAxis());
        fit->setPen(points->pen());
        fit->setData(fx, fy, true);
    }

    // Each subset of group g drawn with its plotting method. Every subset has
    // a graph of its own that carries its name to the legend; bars and
    // sticks are drawn beside it.
    void curves(size_t g) {
        std::vector<QCPBars*> bars;
        const bool markPoints = v_.getInt(gid::MarkDataPoints) != 0;
        for (int s = groups_[g].first; s < groups_[g].first + groups_[g].count; ++s) {
            const Series& d = series_[size_t(s)];
            const int m = d.method;
            const bool sorted = std::is_sorted(d.x.begin(), d.x.end());
            QCPGraph* gr = new EdgeGraph(keyAxis(d), valueAxis(d));
            gr->setName(v_.getElemText(gid::SubsetLabels, s));
            gr->setPen(linePen(v_.getElemInt(gid::SubsetLineTypes, s), d.colour));
            gr->setAdaptiveSampling(true);
            if (!gr->name().trimmed().isEmpty()) named_.push_back(gr);
            const bool spline = (m == kPointsPlusSpline || m == kSpline) && d.x.size() > 2 &&
                                d.x.size() <= kSplineLimit && sorted;
            if (spline) {
                QVector<double> sx, sy;
                splineThrough(d.x, d.y, sx, sy);
                gr->setData(sx, sy, true);
                QCPGraph* carrier = gr;
                if (m == kPointsPlusSpline) {
                    // The points on a graph of their own, without a legend
                    // entry; the cursor finds them there.
                    carrier = new EdgeGraph(keyAxis(d), valueAxis(d));
                    carrier->setName(QString());
                    carrier->setLineStyle(QCPGraph::lsNone);
                    carrier->setScatterStyle(symbol(s, d.colour));
                    carrier->setData(d.x, d.y, true);
                }
                out_.subsetOf[carrier] = s;
                continue;
            }
            gr->setData(d.x, d.y, sorted);
            out_.subsetOf[gr] = s;
            switch (m) {
            case kBar: {
                // The graph stays for the cursor and the legend, drawing
                // nothing but its legend swatch.
                gr->setLineStyle(QCPGraph::lsNone);
                gr->setBrush(d.colour);
                QCPBars* b = barsOf(d);
                b->setPen(QPen(colourOf(v_.getInt(gid::BarBorderColor)), 1));
                bars.push_back(b);
                break;
            }
            case kStick: {
                // Sticks as wide as the line.
                gr->setLineStyle(QCPGraph::lsNone);
                gr->setBrush(d.colour);
                Sticks* sticks = barsOf<Sticks>(d);
                sticks->setWidthType(QCPBars::wtAbsolute);
                sticks->setWidth(std::max(1.0, gr->pen().widthF()));
                sticks->setPen(Qt::NoPen);
                sticks->setAntialiased(false);
                sticks->setAntialiasedFill(false);
                break;
            }
            case kArea: {
                QColor fill = d.colour;
                fill.setAlpha(128);
                gr->setBrush(fill);
                break;
            }
            case kStep: gr->setLineStyle(QCPGraph::lsStepLeft); break;
            case kPoints: gr->setLineStyle(QCPGraph::lsNone); [[fallthrough]];
            case kPointsPlusLine:
            case kPointsPlusSpline:   // too few, too many or unordered points for a spline
                gr->setScatterStyle(symbol(s, d.colour));
                break;
            case kBestFitLine:
            case kBestFitCurve:
                gr->setLineStyle(QCPGraph::lsNone);
                gr->setScatterStyle(symbol(s, d.colour));
                bestFit(s, gr, m == kBestFitLine ? 1 : std::clamp(v_.getInt(gid::BestFitDegree), 0, 2) + 2);
                break;
            default: break;
            }
            // MarkDataPoints: symbols on the points of line, area, stick and
            // step graphs.
            const bool straight = m == kLine || m == kArea || m == kStick || m == kStep;
            if (straight && markPoints) gr->setScatterStyle(symbol(s, d.colour));
        }
        sizeBars(bars);
    }

    // Bars side by side, those of each x axis filling BarWidth (or 80 %) of
    // the smallest spacing of their x values on that axis: bars against the
    // bottom and the top axis each have slots of their own scale.
    void sizeBars(const std::vector<QCPBars*>& all) {
        for (QCPAxis::AxisType side : {QCPAxis::atBottom, QCPAxis::atTop}) {
            std::vector<QCPBars*> list;
            for (QCPBars* b : all)
                if (b->keyAxis()->axisType() == side) list.push_back(b);
            sizeBarsOf(list);
        }
    }
    void sizeBarsOf(const std::vector<QCPBars*>& list) {
        if (list.empty()) return;
        const double w = v_.getDouble(gid::BarWidth);
        const double share = w > 0 && w <= 1 ? w : 0.8;
        double spacing = std::numeric_limits<double>::infinity();
        for (QCPBars* b : list) {
            double last = std::numeric_limits<double>::quiet_NaN();
            for (auto d = b->data()->constBegin(); d != b->data()->constEnd(); ++d) {
                if (d->key > last) spacing = std::min(spacing, d->key - last);
                last = d->key;
            }
        }
        if (!std::isfinite(spacing)) spacing = std::max(list.front()->keyAxis()->range().size() / 10, 1e-300);
        QCPBarsGroup* group = list.size() > 1 ? new QCPBarsGroup(&plot_) : nullptr;
        if (group) group->setSpacing(0);
        for (QCPBars* b : list) {
            b->setWidth(spacing * share / double(list.size()));
            if (group) b->setBarsGroup(group);
        }
    }

    // -- Texts and annotations in the plot -----------------------------------

    QCPItemText* textAt(QCPAxisRect* r, const QString& t, const QColor& col, const QFont& font) {
        auto* label = new QCPItemText(&plot_);
        label->setClipAxisRect(r);
        label->position->setAxisRect(r);
        label->setColor(col);
        label->setFont(font);
        label->setText(t);
        return label;
    }

    int clampAxis(int a) const { return std::clamp(a, 0, int(out_.rects.size()) - 1); }

    void dataLabels(size_t g) {
        if (!labelKind_) return;
        for (int s = groups_[g].first; s < groups_[g].first + groups_[g].count; ++s) {
            const Series& d = series_[size_t(s)];
            std::vector<PointLabels::Label> labels;
            for (int p = 0; p < d.x.size(); ++p) {
                if (std::isnan(d.y[p])) continue;
                const QString t = labelKind_ == 1 ? QString::number(d.y[p], 'f', dataPrecision(v_))
                                  : labelKind_ == 2 ? v_.getElemText(gid::PointLabels, p)
                                                    : v_.getElem2Text(gid::DataPointLabels, s, p);
                if (!t.trimmed().isEmpty()) labels.push_back({d.x[p], d.y[p], t});
            }
            if (!labels.empty()) new PointLabels(keyAxis(d), valueAxis(d), fonts_.text, d.colour, std::move(labels));
        }
    }

    // Horizontal line annotations of group g, their texts left, centred
    // ("|c") or right-justified ("|r") along the line.
    void horizontalLines(size_t g) {
        if (!v_.getInt(gid::ShowHorzLineAnnotations)) return;
        QCPAxisRect* r = rect(g);
        QCPAxis* x = r->axis(QCPAxis::atBottom);
        QCPAxis* y = r->axis(QCPAxis::atLeft);
        const QFont font = fonts_.textAt(percent(v_, gid::LineAnnotationTextSize));
        const int n = v_.elemCount(gid::HorzLineAnnotation);
        for (int i = 0; i < n; ++i) {
            if (clampAxis(v_.getElemInt(gid::HorzLineAnnotationAxis, i)) != int(g)) continue;
            const double yv = v_.getElemDouble(gid::HorzLineAnnotation, i);
            const QColor c = colourOf(v_.getElemInt(gid::HorzLineAnnotationColor, i));
            auto* line = new QCPItemStraightLine(&plot_);
            line->setClipAxisRect(r);
            line->point1->setAxes(x, y);
            line->point2->setAxes(x, y);
            line->point1->setCoords(fullX_.lower, yv);
            line->point2->setCoords(fullX_.upper, yv);
            line->setPen(linePen(v_.getElemInt(gid::HorzLineAnnotationType, i), c));
            QString t = v_.getElemText(gid::HorzLineAnnotationText, i);
            double ratio = 0.0;
            Qt::Alignment align = Qt::AlignLeft;
            if (t.startsWith("|r")) { ratio = 1.0; align = Qt::AlignRight; t = t.mid(2); }
            else if (t.startsWith("|c")) { ratio = 0.5; align = Qt::AlignHCenter; t = t.mid(2); }
            else if (t.startsWith("|l")) { t = t.mid(2); }
            if (t.isEmpty()) continue;
            QCPItemText* label = textAt(r, t, c, font);
            label->position->setAxes(x, y);
            label->position->setTypeX(QCPItemPosition::ptAxisRectRatio);
            label->position->setTypeY(QCPItemPosition::ptPlotCoords);
            label->position->setCoords(ratio, yv);
            // Above the line, or under it when the line runs along the top of
            // the scale, where text above would be cut away.
            const QCPRange yr = y->range();
            const bool nearTop =
                yr.size() > 0 && (y->rangeReversed() ? (yv - yr.lower) : (yr.upper - yv)) < yr.size() * 0.08;
            label->setPositionAlignment(align | (nearTop ? Qt::AlignTop : Qt::AlignBottom));
            label->setPadding(QMargins(3, 0, 3, 1));
        }
    }

    // Graph annotations: text at (x, y) of an axis, type 0 text alone,
    // types 1..12 the point symbols 0..11 with the text to their right.
    void graphAnnotations() {
        if (!v_.getInt(gid::ShowGraphAnnotations)) return;
        const QFont font = fonts_.textAt(percent(v_, gid::GraphAnnotationTextSize));
        const int n = std::min(v_.elemCount(gid::GraphAnnotationX), 10000);
        for (int i = 0; i < n; ++i) {
            const QString t = v_.getElemText(gid::GraphAnnotationText, i);
            const int type = v_.getElemInt(gid::GraphAnnotationType, i);
            const double x = v_.getElemDouble(gid::GraphAnnotationX, i), y = v_.getElemDouble(gid::GraphAnnotationY, i);
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            QCPAxisRect* r = rect(size_t(clampAxis(v_.getElemInt(gid::GraphAnnotationAxis, i))));
            QCPAxis* xa = r->axis(QCPAxis::atBottom);
            QCPAxis* ya = r->axis(QCPAxis::atLeft);
            const QColor col = colourOf(v_.getElemInt(gid::GraphAnnotationColor, i));
            const bool withSymbol = type >= 1 && type <= 12;
            if (withSymbol) {
                auto* curve = new QCPCurve(xa, ya);
                curve->setLineStyle(QCPCurve::lsNone);
                curve->setScatterStyle(symbolOf(type - 1, col, 8));
                curve->setData(QVector<double>{x}, QVector<double>{y});
            }
            if (t.trimmed().isEmpty()) continue;
            QCPItemText* label = textAt(r, t, col, font);
            label->position->setAxes(xa, ya);
            label->position->setType(QCPItemPosition::ptPlotCoords);
            label->position->setCoords(x, y);
            label->setPositionAlignment(withSymbol ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
            label->setPadding(QMargins(withSymbol ? 7 : 1, 0, 1, 0));
        }
    }

    // X-axis annotations: a mark on the x axis with its text just above it.
    // Y-axis annotations: a mark on the left axis of the first axis with its
    // text just right of it.
    void axisAnnotations() {
        const QFont font = fonts_.textAt(percent(v_, gid::AxesAnnotationTextSize));
        struct Kind {
            int show, values, texts, colours;
            QCPAxisRect* rect;
            bool alongX;
        };
        const Kind kinds[] = {
            {gid::ShowXAxisAnnotations, gid::XAxisAnnotation, gid::XAxisAnnotationText, gid::XAxisAnnotationColor,
             out_.rects.back(), true},
            {gid::ShowYAxisAnnotations, gid::YAxisAnnotation, gid::YAxisAnnotationText, gid::YAxisAnnotationColor,
             out_.rects.front(), false}};
        for (const Kind& k : kinds) {
            if (!v_.getInt(k.show)) continue;
            QCPAxis* xa = k.rect->axis(QCPAxis::atBottom);
            QCPAxis* ya = k.rect->axis(QCPAxis::atLeft);
            const int n = std::min(v_.elemCount(k.values), 10000);
            for (int i = 0; i < n; ++i) {
                const double at = v_.getElemDouble(k.values, i);
                if (!std::isfinite(at)) continue;
                const QColor col = colourOf(v_.getElemInt(k.colours, i));
                auto* mark = new QCPItemLine(&plot_);
                mark->setClipAxisRect(k.rect);
                mark->start->setAxisRect(k.rect);
                mark->start->setAxes(xa, ya);
                mark->start->setTypeX(k.alongX ? QCPItemPosition::ptPlotCoords : QCPItemPosition::ptAxisRectRatio);
                mark->start->setTypeY(k.alongX ? QCPItemPosition::ptAxisRectRatio : QCPItemPosition::ptPlotCoords);
                mark->start->setCoords(k.alongX ? at : 0.0, k.alongX ? 1.0 : at);
                mark->end->setParentAnchor(mark->start);
                mark->end->setCoords(k.alongX ? 0 : 6, k.alongX ? -6 : 0);
                mark->setPen(QPen(col, 2));
                const QString t = v_.getElemText(k.texts, i);
                if (t.trimmed().isEmpty()) continue;
                QCPItemText* label = textAt(k.rect, t, col, font);
                label->position->setParentAnchor(mark->end);
                label->position->setCoords(0, 0);
                label->setPositionAlignment(k.alongX ? Qt::AlignHCenter | Qt::AlignBottom
                                                     : Qt::AlignLeft | Qt::AlignVCenter);
                label->setPadding(k.alongX ? QMargins(1, 0, 1, 1) : QMargins(2, 0, 1, 0));
            }
        }
    }

    // Vertical line annotations: a line through every stacked axis, its text
    // at the top of the first one, right of the line.
    void verticalLines() {
        if (!v_.getInt(gid::ShowVertLineAnnotations)) return;
        const QFont font = fonts_.textAt(percent(v_, gid::LineAnnotationTextSize));
        const int n = std::min(v_.elemCount(gid::VertLineAnnotation), 10000);
        for (int i = 0; i < n; ++i) {
            const double x = v_.getElemDouble(gid::VertLineAnnotation, i);
            if (!std::isfinite(x)) continue;
            const QColor col = colourOf(v_.getElemInt(gid::VertLineAnnotationColor, i));
            const QPen pen = linePen(v_.getElemInt(gid::VertLineAnnotationType, i), col);
            for (QCPAxisRect* r : out_.rects) {
                auto* line = new QCPItemStraightLine(&plot_);
                line->setClipAxisRect(r);
                QCPAxis* xa = r->axis(QCPAxis::atBottom);
                QCPAxis* ya = r->axis(QCPAxis::atLeft);
                line->point1->setAxes(xa, ya);
                line->point2->setAxes(xa, ya);
                line->point1->setCoords(x, ya->range().lower);
                line->point2->setCoords(x, ya->range().upper);
                line->setPen(pen);
            }
            const QString t = v_.getElemText(gid::VertLineAnnotationText, i);
            if (t.trimmed().isEmpty()) continue;
            QCPAxisRect* r = out_.rects.front();
            QCPItemText* label = textAt(r, t, col, font);
            label->position->setAxes(r->axis(QCPAxis::atBottom), r->axis(QCPAxis::atLeft));
            label->position->setTypeX(QCPItemPosition::ptPlotCoords);
            label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
            label->position->setCoords(x, 0.0);
            label->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setPadding(QMargins(3, 2, 1, 0));
        }
    }

    // Upper and lower boundary lines across the first axis, each with its
    // text above the line at the left.
    void boundaries() {
        const int kinds = v_.getInt(gid::VBoundaryTypes);
        if (kinds < 1 || kinds > 3) return;
        QCPAxisRect* r = out_.rects.front();
        QCPAxis* xa = r->axis(QCPAxis::atBottom);
        QCPAxis* ya = r->axis(QCPAxis::atLeft);
        const QColor col = colourOf(v_.getInt(gid::TextColor));
        const std::pair<int, int> which[] = {{gid::UpperBoundValue, gid::UpperBoundText},
                                             {gid::LowerBoundValue, gid::LowerBoundText}};
        for (int k = 0; k < 2; ++k) {
            if (!(kinds & (1 << k))) continue;
            const double y = v_.getDouble(which[k].first);
            if (!std::isfinite(y)) continue;
            auto* line = new QCPItemStraightLine(&plot_);
            line->setClipAxisRect(r);
            line->point1->setAxes(xa, ya);
            line->point2->setAxes(xa, ya);
            line->point1->setCoords(xa->range().lower, y);
            line->point2->setCoords(xa->range().upper, y);
            line->setPen(QPen(col, 2, Qt::DashLine));
            const QString t = v_.getText(which[k].second);
            if (t.trimmed().isEmpty()) continue;
            QCPItemText* label = textAt(r, t, col, fonts_.text);
            label->position->setAxes(xa, ya);
            label->position->setTypeX(QCPItemPosition::ptAxisRectRatio);
            label->position->setTypeY(QCPItemPosition::ptPlotCoords);
            label->position->setCoords(0.0, y);
            label->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
            label->setPadding(QMargins(3, 0, 3, 2));
        }
    }

    // -- Around the plot -----------------------------------------------------

    // One entry per named subset, in subset order: beside the axes one entry
    // a row; above or below them in two rows, or in one with LegendStyle 1.
    void legendEntries() {
        if (!legend_) return;
        const int entries = int(named_.size());
        legend_->setWrap(legendBeside_ ? 1 : v_.getInt(gid::LegendStyle) == 0 ? std::max(1, (entries + 1) / 2)
                                                                                : std::max(1, entries));
        for (QCPGraph* gr : named_) gr->addToLegend(legend_);
    }

    void separatorsAndBorder() {
        const int separators = v_.getInt(gid::MultiAxesSeparators);
        if (out_.rects.size() > 1 && separators >= 1 && separators <= 4)
            new SeparatorLayer(&plot_, out_.rects, separators, look_.axis(v_, gid::XAxisColor));
        const int margin = borderMargin(look_.border);
        if (margin > 0) {
            QCPLayoutGrid* grid = plot_.plotLayout();
            const QMargins m = look_.border == 0 ? QMargins(1, 1, margin, margin) : QMargins(margin, margin, margin, margin);
            grid->setMinimumMargins(m);
            grid->setMargins(m);
            new BorderLayer(&plot_, look_.border, look_.styled ? look_.fore : QColor(96, 96, 96),
                            look_.styled ? look_.fore.darker(150) : colourOf(v_.getInt(gid::ShadowColor)));
        }
    }
};

// ---------------------------------------------------------------------------
// Laying the numbers out

constexpr QCPAxis::AxisType kSides[] = {QCPAxis::atBottom, QCPAxis::atLeft, QCPAxis::atTop, QCPAxis::atRight};

// The room of the numbers of axis ax of stacked rect `pane`, as the plot is
// laid out now. QCustomPlot leaves out a number that the picture's border
// would cut: the room ends a pixel inside the picture. Between stacked
// plots the numbers of each keep to its side of the middle of the gap, a
// pixel clear of it.
NumberRoom roomOf(QCPAxis* ax, const std::vector<QCPAxisRect*>& rects, size_t pane, const QRect& view) {
    NumberRoom room;
    room.axis = ax;
    room.area = rects[pane]->rect();
    if (ax->orientation() == Qt::Horizontal) {
        room.lo = view.left() + 1;
        room.hi = view.right();
        return room;
    }
    auto middle = [&](size_t upper) { return (rects[upper]->rect().bottom() + rects[upper + 1]->rect().top() + 1) / 2.0; };
    room.lo = pane == 0 ? view.top() + 1 : middle(pane - 1) + 1;
    room.hi = pane + 1 == rects.size() ? view.bottom() : middle(pane) - 1;
    return room;
}

// The number padding of horizontal axis ax that keeps its numbers clear of
// the y axes' numbers in the corners: when its first or last number reaches
// under the y numbers beside it, the x numbers move away from the axis by as
// much as a y number centred on the corner reaches past it, and a pixel.
int cornerPadding(QCPAxis* ax, int base) {
    const QVector<double> ticks = ax->tickVector();
    const QVector<QString> labels = ax->tickVectorLabels();
    int first = -1, last = -1;
    for (int i = 0; i < ticks.size() && i < labels.size(); ++i)
        if (!labels[i].isEmpty()) {
            if (first < 0) first = i;
            last = i;
        }
    if (first < 0) return base;
    const QRect area = ax->axisRect()->rect();
    const QFontMetricsF fm(ax->tickLabelFont());
    int padding = base;
    for (QCPAxis::AxisType side : {QCPAxis::atLeft, QCPAxis::atRight}) {
        QCPAxis* y = ax->axisRect()->axis(side);
        if (!y || !y->visible() || !y->tickLabels()) continue;
        const int reach = y->offset() + std::max(0, y->tickLengthOut()) + y->tickLabelPadding();
        bool under = false;
        for (int k : {first, last}) {
            const double at = ax->coordToPixel(ticks[k]);
            const double half = fm.horizontalAdvance(labels[k]) / 2;
            under = under || (side == QCPAxis::atLeft ? at - half < area.left() - reach
                                                      : at + half > area.right() + 1 + reach);
        }
        if (!under) continue;
        const double yHalf = QFontMetricsF(y->tickLabelFont()).height() / 2;
        padding = std::max(padding, int(std::ceil(yHalf)) + 1 - ax->offset() - std::max(0, ax->tickLengthOut()));
    }
    return padding;
}

} // namespace

void layOutPlot(QCustomPlot& plot, QSize size) {
    plot.setViewport(QRect(QPoint(0, 0), size));
    for (auto phase : {QCPLayoutElement::upPreparation, QCPLayoutElement::upMargins, QCPLayoutElement::upLayout})
        plot.plotLayout()->update(phase);
}

void layOutNumbers(QCustomPlot& plot, const std::vector<QCPAxisRect*>& rects, QSize size) {
    const QRect view(QPoint(0, 0), size);
    struct Numbers {
        QCPAxis* axis;
        MeasuredNumbers* measured;
        size_t pane;
    };
    std::vector<Numbers> all;
    // The start: the plot laid out without numbers, every axis at its own
    // padding.
    for (size_t pane = 0; pane < rects.size(); ++pane)
        for (QCPAxis::AxisType side : kSides) {
            QCPAxis* ax = rects[pane]->axis(side);
            auto* m = ax ? dynamic_cast<MeasuredNumbers*>(ax->ticker().data()) : nullptr;
            if (!m) continue;
            if (m->basePadding < 0) m->basePadding = ax->tickLabelPadding();
            ax->setTickLabelPadding(m->basePadding);
            m->room = NumberRoom{ax, QRect(), 0, 0};
            all.push_back({ax, m, pane});
        }
    layOutPlot(plot, size);
    // Each round spaces the numbers for the room the layout before left
    // them, until a layout keeps it; then the corners are looked at, and a
    // padding that grows starts the rounds again. The room only shrinks and
    // a padding only grows, so the rounds end (within a few; the bound only
    // guards): numbers that take more room than the last layout left them
    // cannot make the next one give it back and start a cycle.
    for (int round = 0; round < 16; ++round) {
        bool changed = false;
        for (Numbers& n : all) {
            NumberRoom room = roomOf(n.axis, rects, n.pane, view);
            const NumberRoom& was = n.measured->room;
            if (!was.area.isEmpty()) {
                room.area &= was.area;
                room.lo = std::max(room.lo, was.lo);
                room.hi = std::min(room.hi, was.hi);
            }
            if (room.area != was.area || room.lo != was.lo || room.hi != was.hi) {
                n.measured->room = room;
                changed = true;
            }
        }
        if (changed) {
            layOutPlot(plot, size);
            continue;
        }
        for (Numbers& n : all) {
            if (n.axis->orientation() != Qt::Horizontal || !n.axis->visible() || !n.axis->tickLabels()) continue;
            const int padding = std::max(n.axis->tickLabelPadding(), cornerPadding(n.axis, n.measured->basePadding));
            if (padding != n.axis->tickLabelPadding()) {
                n.axis->setTickLabelPadding(padding);
                changed = true;
            }
        }
        if (!changed) break;
        layOutPlot(plot, size);
    }
}

BuiltPlot buildPlot(QCustomPlot& plot, GraphValues& v, QSize size, double pixelDpi) {
    return PlotBuilder(plot, v, size, pixelDpi).build();
}

} // namespace chartengine
