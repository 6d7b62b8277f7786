// Axis numbers in the corners of the property table, read from the words
// of the exported PDF (where every number is a word with its box) and from
// the PNG's pixels: steps of a millionth and less, stacked axes with
// enlarged numbers, the bottom-left corner of a logarithmic x axis, bars on
// a logarithmic y axis whose smallest value is a whole decade, and
// logarithmic axes of less than two decades.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "support/GraphPictures.h"

using testing_support::Format;
using testing_support::PdfWord;
using testing_support::reddish;

namespace {

struct Number {
    double value;
    QRectF box;   // picture pixels
};

struct Corners : testing_support::GraphPictures {
    // White desk and plot, no grid, no border.
    void plainLook() {
        g->SetDeskColor(clWhite);
        g->SetGraphBackColor(clWhite);
        g->SetTextColor(clBlue);
        g->SetGridLineControl(sgNoGrid);
    }

    // The numbers of the PDF export left of plot area `area` (a y axis) and
    // below it (the x axis).
    void numbers(const QRect& area, std::vector<Number>& y, std::vector<Number>& x) {
        y.clear();
        x.clear();
        for (const PdfWord& w : words(Format::Pdf)) {
            bool ok = false;
            const double value = w.text.toDouble(&ok);
            if (!ok) continue;
            if (w.box.right() < area.left()) y.push_back({value, w.box});
            else if (w.box.top() > area.bottom()) x.push_back({value, w.box});
        }
        auto byValue = [](const Number& a, const Number& b) { return a.value < b.value; };
        std::sort(y.begin(), y.end(), byValue);
        std::sort(x.begin(), x.end(), byValue);
    }

    static std::string read(const std::vector<Number>& n) {
        std::string out;
        for (const Number& k : n) out += " " + std::to_string(k.value);
        return out;
    }

    // At least two numbers, all different and evenly spaced.
    static void expectEvenlySpaced(const std::vector<Number>& n) {
        SCOPED_TRACE("numbers" + read(n));
        ASSERT_GE(n.size(), 2u);
        const double step = n[1].value - n[0].value;
        ASSERT_GT(step, 0);
        for (size_t i = 1; i < n.size(); ++i) EXPECT_NEAR(n[i].value - n[i - 1].value, step, step * 1e-6);
    }
};

// ---------------------------------------------------------------------------
// Steps of a millionth and less

struct SmallStepCase {
    const char* name;
    double lo, hi;   // the manual y scale
};
void PrintTo(const SmallStepCase& c, std::ostream* os) { *os << c.name; }
class SmallSteps : public Corners, public ::testing::WithParamInterface<SmallStepCase> {};

// Each number of a y axis spanning a few millionths (or less) reads its own
// value: none of them is rounded to the same text as its neighbour.
TEST_P(SmallSteps, EveryNumberReadsItsOwnValue) {
    const SmallStepCase& c = GetParam();
    resize(QSize(685, 513));
    series(0, {{1, float(c.lo)}, {2, float(c.hi)}}, clRed);
    g->SetManualScaleControlY(sgManualMinAndMax);
    g->SetManualMinY(c.lo);
    g->SetManualMaxY(c.hi);
    picture(Format::Png);
    std::vector<Number> y, x;
    numbers(plotArea(), y, x);
    expectEvenlySpaced(y);
    for (const Number& n : y) EXPECT_TRUE(n.value >= c.lo - 1e-15 && n.value <= c.hi + 1e-15) << n.value;
}

INSTANTIATE_TEST_SUITE_P(GraphPictures, SmallSteps,
                         ::testing::Values(SmallStepCase{"six_millionths", 0, 6e-6},
                                           SmallStepCase{"six_tenths_of_a_millionth", 0, 6e-7},
                                           SmallStepCase{"signed_millionths", -3e-6, 3e-6},
                                           SmallStepCase{"six_billionths", 0, 6e-9}),
                         [](const ::testing::TestParamInfo<SmallStepCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Stacked axes

struct StackedCase {
    int width, height;
    float factor;      // FontSizeGNCntl
    bool eachShows;    // each plot is tall enough for a number of its own
    bool logY = false;
};
void PrintTo(const StackedCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " x" << c.factor << (c.logY ? " log" : "");
}
class Stacked : public Corners, public ::testing::WithParamInterface<StackedCase> {};

// The numbers of two stacked axes (one subset each) keep to their own
// plot's side of the gap between them: no number of one overlaps a number
// of the other, and each keeps within its half of the gap.
TEST_P(Stacked, NumbersOfNeighbouringAxesStayApart) {
    const StackedCase& c = GetParam();
    resize(QSize(c.width, c.height));
    std::vector<std::pair<float, float>> points;
    // A scale of 0..1 (or 1..1000) numbered at both ends, where the plots meet.
    for (int i = 0; i <= 10; ++i) {
        const double share = ((i * 7) % 11) / 10.0;
        points.push_back({float(i * 7680), float(c.logY ? std::pow(10.0, 3 * share) : share)});
    }
    series(0, points, clRed);
    series(1, points, clBlue);
    g->SetMultiAxesSubsets(0, 1);
    g->SetMultiAxesSubsets(1, 1);
    if (c.logY) g->SetYAxisScaleControl(sgLog);
    g->SetFontSizeGNCntl(c.factor);
    picture(Format::Png);
    const QRect upper = eng.plotRect(g->hObject(), 0), lower = eng.plotRect(g->hObject(), 1);
    ASSERT_LT(upper.bottom(), lower.top());
    const double middle = (upper.bottom() + lower.top() + 1) / 2.0;
    std::vector<Number> y, x;
    numbers(lower, y, x);
    std::vector<Number> above, below;
    for (const Number& n : y) (n.box.center().y() < middle ? above : below).push_back(n);
    SCOPED_TRACE("upper" + read(above) + ", lower" + read(below));
    if (c.eachShows) {
        EXPECT_FALSE(above.empty());
        EXPECT_FALSE(below.empty());
    }
    for (const Number& a : above) {
        EXPECT_LE(a.box.bottom(), middle + 0.5) << a.value << " of the upper axis reaches over the gap";
        for (const Number& b : below) {
            EXPECT_GE(b.box.top(), middle - 0.5) << b.value << " of the lower axis reaches over the gap";
            EXPECT_FALSE(a.box.adjusted(0.5, 0.5, -0.5, -0.5).intersects(b.box.adjusted(0.5, 0.5, -0.5, -0.5)))
                << a.value << " overlaps " << b.value;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(GraphPictures, Stacked,
                         ::testing::Values(StackedCase{685, 513, 3, true}, StackedCase{685, 513, 4, true},
                                           StackedCase{240, 180, 3, true}, StackedCase{240, 180, 4, false},
                                           StackedCase{400, 300, 1, true}, StackedCase{400, 300, 4, true},
                                           StackedCase{685, 513, 3, true, true}, StackedCase{400, 300, 4, true, true}),
                         [](const ::testing::TestParamInfo<StackedCase>& i) {
                             return std::to_string(i.param.width) + "x" + std::to_string(i.param.height) + "_times" +
                                    std::to_string(int(i.param.factor)) + (i.param.logY ? "_log" : "");
                         });

// ---------------------------------------------------------------------------
// The bottom-left corner

struct CornerCase {
    const char* name;
    double x0, x1;
    bool logX;
    float factor;
    int width, height;
};
void PrintTo(const CornerCase& c, std::ostream* os) { *os << c.name; }
class BottomLeft : public Corners, public ::testing::WithParamInterface<CornerCase> {};

// The first x number and the lowest y number do not touch, on linear and
// logarithmic x axes alike.
TEST_P(BottomLeft, FirstXNumberAndLowestYNumberStayApart) {
    const CornerCase& c = GetParam();
    resize(QSize(c.width, c.height));
    series(0, {{float(c.x0), 0}, {float(std::sqrt(c.x0 * c.x1)), 0.5f}, {float(c.x1), 1}}, clRed);
    g->SetManualScaleControlX(sgManualMinAndMax);
    g->SetManualMinX(c.x0);
    g->SetManualMaxX(c.x1);
    if (c.logX) g->SetXAxisScaleControl(sgLog);
    g->SetFontSizeGNCntl(c.factor);
    picture(Format::Png);
    std::vector<Number> y, x;
    numbers(plotArea(), y, x);
    ASSERT_FALSE(y.empty());
    ASSERT_FALSE(x.empty());
    auto leftmost = std::min_element(x.begin(), x.end(), [](const Number& a, const Number& b) {
        return a.box.left() < b.box.left();
    });
    const Number& lowest = y.front();
    SCOPED_TRACE("x" + read(x) + ", y" + read(y));
    // A pixel apart at least, one way or the other.
    const QRectF apart = lowest.box.adjusted(-1, -1, 1, 1);
    EXPECT_FALSE(apart.intersects(leftmost->box)) << leftmost->value << " touches " << lowest.value;
}

INSTANTIATE_TEST_SUITE_P(GraphPictures, BottomLeft,
                         ::testing::Values(CornerCase{"log_hundredth_to_hundred", 0.01, 100, true, 1, 685, 513},
                                           CornerCase{"log_thousandth_to_ten", 0.001, 10, true, 1, 400, 300},
                                           CornerCase{"log_times3", 0.01, 100, true, 3, 685, 513},
                                           CornerCase{"linear_fractions", 0.001, 0.009, false, 1, 685, 513},
                                           CornerCase{"linear_times3", 1990, 2030, false, 3, 400, 300}),
                         [](const ::testing::TestParamInfo<CornerCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Logarithmic y axes

struct LogBarsCase {
    const char* name;
    float smallest;   // the first bar; the others are 3, 30 and 70 times it
    ePlottingMethod method;
};
void PrintTo(const LogBarsCase& c, std::ostream* os) { *os << c.name; }
class LogBars : public Corners, public ::testing::WithParamInterface<LogBarsCase> {};

// On an automatic logarithmic y scale the smallest bar, a whole decade or
// not, has its height, and the scale's lower end has its number.
TEST_P(LogBars, SmallestBarHasItsHeightAndTheLowerEndItsNumber) {
    const LogBarsCase& c = GetParam();
    plainLook();
    const float v = c.smallest;
    series(0, {{1, v}, {2, 3 * v}, {3, 30 * v}, {4, 70 * v}}, clRed);
    g->SetPlottingMethod(c.method);
    g->SetYAxisScaleControl(sgLog);
    const QImage img = picture(Format::Png);
    const double lower = g->GetManualMinY();
    EXPECT_LT(lower, v);
    const QPoint head = at(1, v), foot = at(1, lower);
    ASSERT_GT(foot.y() - head.y(), 20) << "the smallest bar's height on the scale";
    int rows = 0;
    for (int yy = head.y() + 2; yy <= foot.y() - 2; ++yy) rows += count(img, QRect(foot.x() - 1, yy, 3, 1), reddish) > 0;
    EXPECT_GE(rows, foot.y() - head.y() - 4) << "the smallest bar's height";
    std::vector<Number> y, x;
    numbers(plotArea(), y, x);
    ASSERT_FALSE(y.empty());
    EXPECT_NEAR(y.front().value, lower, lower * 1e-9) << "numbers" << read(y);
}

INSTANTIATE_TEST_SUITE_P(GraphPictures, LogBars,
                         ::testing::Values(LogBarsCase{"bars_from_ten", 10, sgBar},
                                           LogBarsCase{"bars_from_one", 1, sgBar},
                                           LogBarsCase{"bars_from_a_hundredth", 0.01f, sgBar},
                                           LogBarsCase{"bars_from_twenty", 20, sgBar},
                                           LogBarsCase{"sticks_from_hundred", 100, sgStick}),
                         [](const ::testing::TestParamInfo<LogBarsCase>& i) { return std::string(i.param.name); });

struct ShortLogCase {
    const char* name;
    bool xAxis;     // else the y axis
    double lo, hi;  // the data's range
    bool manual;    // a manual scale of lo..hi, else the automatic one (whole decades)
    float factor;
};
void PrintTo(const ShortLogCase& c, std::ostream* os) { *os << c.name; }
class ShortLog : public Corners, public ::testing::WithParamInterface<ShortLogCase> {};

// A logarithmic axis of less than two decades with enlarged numbers shows
// at least two numbers where they have room: each its own value, apart.
TEST_P(ShortLog, NumbersAsManyAsFit) {
    const ShortLogCase& c = GetParam();
    resize(QSize(685, 513));
    if (c.xAxis) {
        series(0, {{float(c.lo), 1}, {float(c.hi), 2}}, clRed);
        g->SetXAxisScaleControl(sgLog);
        g->SetManualScaleControlX(c.manual ? sgManualMinAndMax : sgAutoScale);
        g->SetManualMinX(c.lo);
        g->SetManualMaxX(c.hi);
    } else {
        series(0, {{1, float(c.lo)}, {2, float(c.hi)}}, clRed);
        g->SetYAxisScaleControl(sgLog);
        g->SetManualScaleControlY(c.manual ? sgManualMinAndMax : sgAutoScale);
        g->SetManualMinY(c.lo);
        g->SetManualMaxY(c.hi);
    }
    g->SetFontSizeGNCntl(c.factor);
    picture(Format::Png);
    std::vector<Number> y, x;
    numbers(plotArea(), y, x);
    const std::vector<Number>& n = c.xAxis ? x : y;
    SCOPED_TRACE("numbers" + read(n));
    EXPECT_GE(n.size(), 2u);
    for (size_t i = 1; i < n.size(); ++i) {
        EXPECT_GT(n[i].value, n[i - 1].value);
        EXPECT_FALSE(n[i].box.intersects(n[i - 1].box)) << n[i - 1].value << " touches " << n[i].value;
    }
}

INSTANTIATE_TEST_SUITE_P(GraphPictures, ShortLog,
                         ::testing::Values(ShortLogCase{"x_automatic_two_to_nine_times3", true, 2, 9, false, 3},
                                           ShortLogCase{"x_automatic_two_to_nine_times4", true, 2, 9, false, 4},
                                           ShortLogCase{"y_automatic_two_to_nine_times4", false, 2, 9, false, 4},
                                           ShortLogCase{"x_two_to_nine_times4", true, 2, 9, true, 4},
                                           ShortLogCase{"x_twenty_to_ninety_times4", true, 20, 90, true, 4},
                                           ShortLogCase{"x_two_to_sixty_times3", true, 2, 60, true, 3},
                                           ShortLogCase{"y_two_to_nine_times3", false, 2, 9, true, 3}),
                         [](const ::testing::TestParamInfo<ShortLogCase>& i) { return std::string(i.param.name); });

} // namespace
