// Property combinations the graph control offers, drawn right in every
// output (PNG, SVG drawn back, PDF drawn back, printout drawn back):
// enlarged axis numbers that never overlap, measured by the words' extents
// in the PDF files and by the numbers' ink in the pictures; subsets on the
// top x axis beside a bottom curve; bars against both x axes; the last value
// of a step curve; bars of an automatic scale with all values positive; and
// curves and symbols on the left and the bottom edge, over the axis lines.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <ostream>
#include <qcustomplot.h>
#include <vector>

#include "support/GraphPictures.h"

using testing_support::bluish;
using testing_support::Format;
using testing_support::nameOf;
using testing_support::PdfWord;
using testing_support::reddish;

namespace {

constexpr Format kFormats[] = {Format::Png, Format::Svg, Format::Pdf, Format::Print};

struct Combinations : testing_support::GraphPictures {
    // White desk and plot, black axes, blue text, no grid: text ink is blue.
    void plainLook() {
        g->SetDeskColor(clWhite);
        g->SetGraphBackColor(clWhite);
        g->SetGraphForeColor(clBlack);
        g->SetTextColor(clBlue);
        g->SetXAxisColor(clBlack);
        g->SetYAxisColor(clBlack);
        g->SetTXAxisColor(clBlack);
        g->SetGridLineControl(sgNoGrid);
    }

    // Length in pixels of the run of wanted pixels through p along row p.y.
    static int runAt(const QImage& img, QPoint p, const std::function<bool(QColor)>& want) {
        if (!img.rect().contains(p) || !want(img.pixelColor(p))) return 0;
        int lo = p.x(), hi = p.x();
        while (lo - 1 >= 0 && want(img.pixelColor(lo - 1, p.y()))) --lo;
        while (hi + 1 < img.width() && want(img.pixelColor(hi + 1, p.y()))) ++hi;
        return hi - lo + 1;
    }
};

// ---------------------------------------------------------------------------
// Axis numbers

struct NumbersCase {
    const char* name;
    int width, height;
    float factor;      // FontSizeGNCntl
    double x0, x1;     // the curve's x range (the automatic x scale)
    double y0, y1;     // its y range
    bool logY = false;  // a logarithmic y scale
    bool twoFit = true; // two numbers of each axis have room (else only one may show)
    std::string label;  // the name of a generated case
    bool xOnTop = false;  // the x numbers above the plot (XAxisOnTop)
};
void PrintTo(const NumbersCase& c, std::ostream* os) { *os << (c.label.empty() ? c.name : c.label); }
class AxisNumbers : public Combinations, public ::testing::WithParamInterface<NumbersCase> {};

// A number of an axis as the PDF's words give it: the words outside the
// plot area left of it (the y axis), or below or above it (the x axis).
struct Number {
    double value;
    QRectF box;
};

bool isRoundStep(double step) {
    const double mag = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double m = step / mag;
    for (double round : {1.0, 2.0, 2.5, 5.0})
        if (std::fabs(m - round) < 1e-6) return true;
    return false;
}

// The numbers of one axis read as separate words, at least two of them,
// evenly spaced by a step of 1, 2, 2.5 or 5 times a power of ten: numbers
// run together read as one word that breaks the progression.
void expectAxisNumbers(std::vector<Number> n, const char* axisName, Format f, bool twoFit) {
    std::sort(n.begin(), n.end(), [](const Number& a, const Number& b) { return a.value < b.value; });
    std::string read;
    for (const Number& k : n) read += " " + std::to_string(k.value);
    SCOPED_TRACE(std::string(axisName) + " axis, " + nameOf(f) + ", numbers" + read);
    if (!twoFit && n.size() < 2) return;
    ASSERT_GE(n.size(), 2u) << "fewer than two numbers";
    const double step = n[1].value - n[0].value;
    ASSERT_GT(step, 0);
    EXPECT_TRUE(isRoundStep(step)) << "step " << step << " between " << n[0].value << " and " << n[1].value;
    for (size_t i = 1; i < n.size(); ++i)
        EXPECT_NEAR(n[i].value - n[i - 1].value, step, step * 1e-6) << n[i - 1].value << " then " << n[i].value;
}

// The numbers of a logarithmic axis over several decades: at least two,
// each a power of ten. (Less than two decades are numbered linearly.)
void expectDecades(const std::vector<Number>& n, Format f, bool twoFit) {
    if (!twoFit) return;
    std::string read;
    for (const Number& k : n) read += " " + std::to_string(k.value);
    SCOPED_TRACE(std::string("log y axis, ") + nameOf(f) + ", numbers" + read);
    ASSERT_GE(n.size(), 2u) << "fewer than two numbers";
    for (const Number& k : n) {
        const double decade = std::log10(k.value);
        EXPECT_NEAR(decade, std::round(decade), 1e-9) << k.value;
    }
}

// No two words' boxes overlap (half a pixel allowed for rounding).
void expectApart(const std::vector<Number>& all, Format f) {
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j) {
            const QRectF a = all[i].box.adjusted(0.5, 0.5, -0.5, -0.5), b = all[j].box.adjusted(0.5, 0.5, -0.5, -0.5);
            EXPECT_FALSE(a.intersects(b)) << nameOf(f) << ": " << all[i].value << " overlaps " << all[j].value;
        }
}

TEST_P(AxisNumbers, NeverOverlapAndKeepTwoNumbersPerAxisInEveryOutput) {
    const NumbersCase& c = GetParam();
    resize(QSize(c.width, c.height));
    plainLook();
    std::vector<std::pair<float, float>> points;
    for (int i = 0; i <= 10; ++i)
        points.push_back({float(c.x0 + (c.x1 - c.x0) * i / 10), float(c.y0 + (c.y1 - c.y0) * ((i * 7) % 11) / 10)});
    series(0, points, clRed);
    g->SetFontSizeGNCntl(c.factor);
    if (c.logY) g->SetYAxisScaleControl(sgLog);
    g->SetXAxisOnTop(c.xOnTop);

    const QImage png = picture(Format::Png);
    const QRect area = plotArea();
    // The words of the PDF export (laid out as the PNG) and of the printout.
    std::vector<Number> pdfNumbers;
    for (Format f : {Format::Pdf, Format::Print}) {
        std::vector<Number> x, y, all;
        for (const PdfWord& w : words(f)) {
            bool ok = false;
            const double value = w.text.toDouble(&ok);
            if (!ok) continue;
            if (w.box.right() < area.left()) y.push_back({value, w.box});
            else if (w.box.top() > area.bottom() || w.box.bottom() < area.top()) x.push_back({value, w.box});
            else continue;
            all.push_back({value, w.box});
        }
        expectAxisNumbers(x, "x", f, c.twoFit);
        if (c.logY) expectDecades(y, f, c.twoFit);
        else expectAxisNumbers(y, "y", f, c.twoFit);
        expectApart(all, f);
        if (f == Format::Pdf) pdfNumbers = all;
    }
    ASSERT_FALSE(pdfNumbers.empty());
    // In every picture the numbers' ink lies in those separate boxes, and
    // each box holds ink: the pictures put the numbers where the PDF does.
    const QRect outside = area.adjusted(-2, -2, 2, 2);
    for (Format f : kFormats) {
        SCOPED_TRACE(nameOf(f));
        const QImage img = f == Format::Png ? png : picture(f);
        int stray = 0;
        for (int yy = 0; yy < img.height(); ++yy)
            for (int xx = 0; xx < img.width(); ++xx) {
                if (outside.contains(xx, yy) || !bluish(img.pixelColor(xx, yy))) continue;
                bool inBox = false;
                for (const Number& n : pdfNumbers) inBox = inBox || n.box.adjusted(-2, -2, 2, 2).contains(xx + 0.5, yy + 0.5);
                stray += inBox ? 0 : 1;
            }
        EXPECT_EQ(stray, 0) << "number ink outside the numbers' boxes";
        for (const Number& n : pdfNumbers)
            EXPECT_GT(count(img, n.box.toAlignedRect(), bluish), 3) << "no ink for the number " << n.value;
    }
}

INSTANTIATE_TEST_SUITE_P(
    GraphPictures, AxisNumbers,
    ::testing::Values(
        // The field laptop's wide graph: 0..76800 once read "0 200004000060000".
        NumbersCase{"wide_76800_times3", 685, 300, 3, 0, 76800, 0, 1},
        NumbersCase{"wide_76800_times4", 685, 300, 4, 0, 76800, 0, 1},
        NumbersCase{"wide_76800_times1", 685, 300, 1, 0, 76800, 0, 1},
        NumbersCase{"big_76800_times4", 1024, 600, 4, 0, 76800, -250, 250},
        NumbersCase{"small_points_times3", 400, 300, 3, 1, 20, 0, 4},
        NumbersCase{"small_200000_times3", 400, 300, 3, 0, 2e5, 0, 100000},
        NumbersCase{"small_negative_times4", 320, 240, 4, -5, 5, -1000, 1000},
        NumbersCase{"tiny_times3", 240, 180, 3, 0, 100, 0, 10},
        NumbersCase{"decimals_times2_5", 685, 200, 2.5f, 0, 0.0012, 0, 0.5},
        NumbersCase{"tall_times4", 300, 480, 4, 9, 24, 0, 76800},
        NumbersCase{"offset_times3", 500, 260, 3, 1990, 2030, 101.5, 102.5},
        NumbersCase{"log_decades_times4", 400, 300, 4, 0, 10, 1, 1e5, true},
        NumbersCase{"log_one_decade_times4", 400, 200, 4, 0, 10, 2, 9, true, false},
        NumbersCase{"on_top_76800_times4", 685, 300, 4, 0, 76800, 0, 1, false, true, "", true},
        NumbersCase{"on_top_small_times3", 400, 300, 3, 1, 20, 0, 4, false, true, "", true}),
    [](const ::testing::TestParamInfo<NumbersCase>& i) { return std::string(i.param.name); });

// Every size by every enlargement by every kind of range: the numbers never
// overlap and evenly spaced (a small graph with big numbers may have room
// for one number of an axis only).
std::vector<NumbersCase> gridCases() {
    struct Size { int w, h; };
    struct Range { const char* name; double x0, x1, y0, y1; };
    const Size sizes[] = {{240, 180}, {400, 300}, {685, 300}, {1024, 600}};
    const float factors[] = {2, 3, 4};
    const Range ranges[] = {{"wide", 0, 76800, 0, 1},
                            {"signed", -5, 5, -1000, 1000},
                            {"fractions", 0, 0.0012, 0, 0.5},
                            {"offset", 1990, 2030, 101.5, 102.5}};
    std::vector<NumbersCase> out;
    for (const Size& s : sizes)
        for (float f : factors)
            for (const Range& r : ranges) {
                NumbersCase c{"", s.w, s.h, f, r.x0, r.x1, r.y0, r.y1, false, false};
                c.label = std::string(r.name) + "_" + std::to_string(s.w) + "x" + std::to_string(s.h) + "_times" +
                          std::to_string(int(f));
                out.push_back(c);
            }
    return out;
}

INSTANTIATE_TEST_SUITE_P(GraphPicturesGrid, AxisNumbers, ::testing::ValuesIn(gridCases()),
                         [](const ::testing::TestParamInfo<NumbersCase>& i) { return i.param.label; });

// ---------------------------------------------------------------------------
// The other combinations, each in every output

class EveryOutput : public Combinations, public ::testing::WithParamInterface<Format> {};

// A bottom curve over x 1..20 and a subset on the top axis over 0..76800:
// the bottom curve spans the plot's width, the top one too.
TEST_P(EveryOutput, TopAxisSubsetsKeepTheBottomScaleToItsOwnCurves) {
    plainLook();
    std::vector<std::pair<float, float>> bottom, top;
    for (int i = 1; i <= 20; ++i) bottom.push_back({float(i), 2});
    for (int i = 0; i < 20; ++i) top.push_back({float(i * 76800 / 19), 6});
    series(0, bottom, clRed);
    series(1, top, clBlue);
    g->SetTXAxisComparisonSubsets(1);
    g->SetManualScaleControlY(sgManualMinAndMax);
    g->SetManualMinY(0);
    g->SetManualMaxY(8);
    const QImage img = picture(GetParam());
    const QRect area = plotArea();
    EXPECT_NEAR(g->GetManualMinX(), 1, 1e-9);
    EXPECT_NEAR(g->GetManualMaxX(), 20, 1e-9);
    using Want = bool (*)(QColor);
    for (auto [want, y] : {std::pair<Want, double>{reddish, 2.0}, std::pair<Want, double>{bluish, 6.0}}) {
        const int row = at(1, y).y();
        const QRect band(area.left(), row - 2, area.width(), 5);
        const int columns = [&] {
            int n = 0;
            for (int x = band.left(); x <= band.right(); ++x) n += count(img, QRect(x, band.top(), 1, 5), want) > 0;
            return n;
        }();
        EXPECT_GT(columns, area.width() * 95 / 100) << "curve at " << y << " spans " << columns << " of "
                                                    << area.width() << " columns";
    }
}

// Red bars against the bottom axis (x 1..10, tall), blue ones against the
// top axis (x 1000..10000, short, drawn over the red ones): each keeps its
// own slot, 80 % of its axis's spacing wide.
TEST_P(EveryOutput, BarsAgainstBothXAxesEachFillTheirOwnSlots) {
    plainLook();
    std::vector<std::pair<float, float>> bottom, top;
    for (int i = 1; i <= 10; ++i) bottom.push_back({float(i), float(60 + 3 * i)});
    for (int i = 1; i <= 10; ++i) top.push_back({float(1000 * i), float(10 + 3 * i)});
    series(0, bottom, clRed);
    series(1, top, clBlue);
    g->SetTXAxisComparisonSubsets(1);
    g->SetPlottingMethod(sgBar);
    const QImage img = picture(GetParam());
    const double slotBottom = at(2, 0).x() - at(1, 0).x();
    const double slotTop = at(2000, 0, QCPAxis::atTop).x() - at(1000, 0, QCPAxis::atTop).x();
    ASSERT_GT(slotBottom, 10);
    ASSERT_GT(slotTop, 10);
    for (int i = 1; i <= 10; ++i) {
        const QPoint p = at(i, 55 + 3 * i);
        EXPECT_GT(runAt(img, p, reddish), 0.7 * 0.8 * slotBottom) << "bottom bar " << i;
    }
    for (int i = 1; i <= 10; ++i) {
        const QPoint p = at(1000 * i, 5, QCPAxis::atTop);
        EXPECT_GT(runAt(img, p, bluish), 0.7 * 0.8 * slotTop) << "top bar " << i;
    }
}

// A step curve's last value is the rise at its last point, on the right
// edge of an automatic or a manual x scale: it shows.
TEST_P(EveryOutput, StepCurvesShowTheirLastValue) {
    plainLook();
    series(0, {{1, 20}, {2, 40}, {3, 30}, {4, 30}, {5, 10}}, clRed);
    g->SetPlottingMethod(sgStep);
    g->SetManualScaleControlY(sgManualMinAndMax);
    g->SetManualMinY(0);
    g->SetManualMaxY(50);
    for (bool manualX : {false, true}) {
        SCOPED_TRACE(manualX ? "manual x" : "automatic x");
        g->SetManualScaleControlX(manualX ? sgManualMinAndMax : sgAutoScale);
        g->SetManualMinX(1);
        g->SetManualMaxX(5);
        const QImage img = picture(GetParam());
        const QRect area = plotArea();
        // The fall from 30 to 10 at x = 5: red in the columns at the right
        // edge all the way down to 10.
        const int x = at(5, 0).x();
        EXPECT_GE(x, area.right());
        const int top = at(5, 28).y(), bottom = at(5, 12).y();
        int rows = 0;
        for (int y = top; y <= bottom; ++y) rows += count(img, QRect(x - 1, y, 3, 1), reddish) > 0;
        EXPECT_GE(rows, (bottom - top + 1) * 9 / 10) << "the last value's fall at the right edge";
    }
}

// Bars with all values positive on an automatic scale rise from zero: the
// smallest keeps a height of a fifth of the tallest.
TEST_P(EveryOutput, SmallestBarOfPositiveValuesHasItsHeight) {
    plainLook();
    series(0, {{1, 20}, {2, 40}, {3, 60}, {4, 100}}, clRed);
    for (ePlottingMethod m : {sgBar, sgStick}) {
        SCOPED_TRACE(int(m));
        g->SetPlottingMethod(m);
        const QImage img = picture(GetParam());
        EXPECT_EQ(g->GetManualMinY(), 0);
        const QPoint foot = at(1, 0), head = at(1, 20);
        ASSERT_GT(foot.y() - head.y(), 20);
        int rows = 0;
        for (int y = head.y() + 2; y <= foot.y() - 2; ++y) rows += count(img, QRect(foot.x() - 1, y, 3, 1), reddish) > 0;
        EXPECT_GE(rows, foot.y() - head.y() - 4) << "the smallest bar's height";
    }
}

// A line along the bottom edge, a line up the left edge and symbols on the
// left edge show in their colours over the axis lines.
TEST_P(EveryOutput, CurvesAndSymbolsOnTheLeftAndBottomEdgesShowOverTheAxisLines) {
    plainLook();
    series(0, {{0, 0}, {10, 0}}, clRed);
    series(1, {{0, 0}, {0, 10}}, clRed);
    series(2, {{0, 2.5f}, {0, 5}}, clBlue);
    g->SetPlottingMethod(sgPointsPlusLine);
    for (int s = 0; s < 3; ++s) g->SetSubsetPointTypes(s, 5);   // solid squares
    g->SetManualScaleControlX(sgManualMinAndMax);
    g->SetManualMinX(0);
    g->SetManualMaxX(10);
    g->SetManualScaleControlY(sgManualMinAndMax);
    g->SetManualMinY(0);
    g->SetManualMaxY(10);
    const QImage img = picture(GetParam());
    const QRect area = plotArea();
    const int bottomRow = at(5, 0).y(), leftColumn = at(0, 5).x();
    // Along the bottom axis line and up the left one the red lines show
    // whole: across the edge's row or column and its neighbours (a line
    // drawn between two pixels colours both partly) a full pixel's worth of
    // red, where the black axis line would leave at most a half.
    auto red = [&](int x, int y) {
        const QColor c = img.pixelColor(x, y);
        return std::max(0, c.red() - std::max(c.green(), c.blue())) / 255.0;
    };
    int along = 0;
    for (int x = area.left() + 10; x <= area.right() - 10; ++x)
        along += red(x, bottomRow - 2) + red(x, bottomRow - 1) + red(x, bottomRow) + red(x, bottomRow + 1) > 0.8;
    EXPECT_GT(along, (area.width() - 20) * 9 / 10) << "red along the bottom edge's row " << bottomRow;
    int up = 0;
    for (int y = at(0, 9).y(); y <= at(0, 6).y(); ++y)
        up += red(leftColumn - 1, y) + red(leftColumn, y) + red(leftColumn + 1, y) + red(leftColumn + 2, y) > 0.8;
    EXPECT_GT(up, (at(0, 6).y() - at(0, 9).y()) * 9 / 10) << "red up the left edge's column " << leftColumn;
    for (double y : {2.5, 5.0}) {
        const QPoint p = at(0, y);
        EXPECT_GT(count(img, QRect(p.x(), p.y() - 1, 1, 3), bluish), 0) << "symbol at (0, " << y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(GraphPictures, EveryOutput, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& i) { return std::string(nameOf(i.param)); });

} // namespace
