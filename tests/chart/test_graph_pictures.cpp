// Exported graph pictures hold every point, in every format: each plotting
// method drawn as PNG, as SVG drawn back, as PDF drawn back and as a
// printout drawn back keeps its curve within the plot area, draws the points
// that lie on the area's edges, and lays the graph out as the PNG does; the
// PDF's words show whole data labels and at least two numbers on an axis
// with enlarged numbers.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <map>
#include <qcustomplot.h>

#include "support/GraphPictures.h"

using testing_support::Format;
using testing_support::nameOf;
using testing_support::purplish;
using testing_support::reddish;

namespace {

constexpr int kW = 400, kH = 300;

struct Pictures : testing_support::GraphPictures {
    QImage exported(Format f) { return picture(f); }
};

// ---------------------------------------------------------------------------
// Every plotting method in every format

struct MethodCase {
    const char* name;
    ePlottingMethod method;
};
struct PictureCase {
    MethodCase method;
    Format format;
    bool manualX;   // the x scale ends exactly at the first and the last point
};
void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.method.name << " " << nameOf(c.format) << (c.manualX ? " manual x" : " automatic x");
}
class EveryMethod : public Pictures, public ::testing::WithParamInterface<PictureCase> {};

// A manual Y scale of 0..60: two points lie on its top edge, one beyond it;
// the first and the last point stand on the left and right edges (or, for
// bars and sticks with an automatic x scale, half a slot inside them). A
// text annotation runs over the right edge and a horizontal line lies above
// the scale. (A step holds each value up to the next point: its last value
// is the rise on the right edge, which is looked for like the others.)
TEST_P(EveryMethod, KeepsItsCurveInThePlotAndDrawsThePointsOnTheEdges) {
    const PictureCase& c = GetParam();
    const std::vector<std::pair<float, float>> points = {{1, 25}, {2, 20}, {3, 60}, {4, 80},
                                                         {5, 10}, {6, 60}, {7, 40}, {8, 45}};
    series(0, points, clRed);
    g->SetPlottingMethod(c.method.method);
    g->SetManualScaleControlY(sgManualMinAndMax);
    g->SetManualMinY(0);
    g->SetManualMaxY(60);
    if (c.manualX) {
        g->SetManualScaleControlX(sgManualMinAndMax);
        g->SetManualMinX(1);
        g->SetManualMaxX(8);
    }
    g->SetShowGraphAnnotations(true);
    g->SetGraphAnnotationX(0, 7.6);
    g->SetGraphAnnotationY(0, 30);
    g->SetGraphAnnotationText(0, "annotation past the edge");
    g->SetGraphAnnotationColor(0, clPurple);
    g->SetShowHorzLineAnnotations(true);
    g->SetHorzLineAnnotation(0, 70);
    g->SetHorzLineAnnotationColor(0, clPurple);
    g->SetHorzLineAnnotationType(0, 6);

    const QImage png = exported(Format::Png);
    const QImage img = c.format == Format::Png ? png : exported(c.format);
    const QRect area = plotArea();
    const QRect allowed = area.adjusted(-1, -1, 1, 1);
    EXPECT_EQ(count(img, img.rect(), reddish, allowed), 0) << "curve colour outside the plot area";
    EXPECT_EQ(count(img, img.rect(), purplish, allowed), 0) << "annotation colour outside the plot area";
    EXPECT_GT(count(img, area, purplish), 20) << "the annotation's text inside the plot";
    // The points on the top edge, the first and the last are drawn.
    const std::vector<std::pair<float, float>> edges = {points[0], points[2], points[5], points[7]};
    for (const auto& [x, y] : edges) {
        const QPoint p = at(x, y);
        EXPECT_GT(count(img, QRect(p - QPoint(3, 3), QSize(7, 7)), reddish), 0)
            << "no ink at the point (" << x << ", " << y << "), pixel " << p.x() << "," << p.y();
    }
    // About as much of the curve as in the PNG (the PDF reader draws thin
    // lines without their soft edges, a third fewer pixels): none of it left
    // out.
    const int inPng = count(png, area, reddish), inImg = count(img, area, reddish);
    EXPECT_GT(inPng, 30);
    EXPECT_NEAR(inImg, inPng, 0.45 * inPng + 20) << "PNG " << inPng << " pixels of the curve";
}

std::vector<PictureCase> pictureCases() {
    const MethodCase methods[] = {{"line", sgLine},
                                  {"bar", sgBar},
                                  {"area", sgArea},
                                  {"stick", sgStick},
                                  {"step", sgStep},
                                  {"points", sgPoint},
                                  {"points_and_line", sgPointsPlusLine},
                                  {"best_fit_line", sgPointsPlusBFL},
                                  {"best_fit_curve", sgPointsPlusBFC},
                                  {"spline", sgSpline},
                                  {"points_and_spline", sgPointsPlusSpline}};
    std::vector<PictureCase> out;
    for (const MethodCase& m : methods)
        for (Format f : {Format::Png, Format::Svg, Format::Pdf, Format::Print})
            for (bool manualX : {false, true}) out.push_back({m, f, manualX});
    return out;
}

INSTANTIATE_TEST_SUITE_P(GraphPictures, EveryMethod, ::testing::ValuesIn(pictureCases()),
                         [](const ::testing::TestParamInfo<PictureCase>& i) {
                             return std::string(i.param.method.name) + "_" + nameOf(i.param.format) +
                                    (i.param.manualX ? "_manual_x" : "_automatic_x");
                         });

// Bars and sticks fill slots around their points: the automatic x scale
// holds the first and the last slot whole, so the first bar (here the
// largest value) stands entirely inside the plot.
TEST_F(Pictures, AutomaticXScaleHoldsTheFirstAndLastSlotOfBars) {
    const float values[] = {101.6f, 20, 60, 35, 80, 15, 45, 70, 25, 50};
    std::vector<std::pair<float, float>> points;
    for (int i = 0; i < 10; ++i) points.push_back({float(i + 1), values[i]});
    series(0, points, clRed);
    g->SetPlottingMethod(sgBar);
    const QImage img = exported(Format::Png);
    const QRect area = plotArea();
    const QPoint first = at(1, 50), last = at(10, 5);
    // A bar is 80 % of its slot wide: whole bars show red on both sides of
    // their point, and the plot's edges lie beyond them.
    const int half = (at(2, 0).x() - first.x()) * 2 / 5 - 4;   // short of the border
    ASSERT_GT(half, 3);
    for (const QPoint& p : {first, last}) {
        EXPECT_TRUE(reddish(img.pixelColor(p.x() - half, p.y()))) << p.x() << "," << p.y();
        EXPECT_TRUE(reddish(img.pixelColor(p.x() + half, p.y()))) << p.x() << "," << p.y();
    }
    EXPECT_GT(first.x() - half, area.left() + 2);
    EXPECT_LT(last.x() + half, area.right() - 2);
    // The scale's automatic limits read back padded by half a slot.
    EXPECT_NEAR(g->GetManualMinX(), 0.5, 1e-9);
    EXPECT_NEAR(g->GetManualMaxX(), 10.5, 1e-9);
}

// ---------------------------------------------------------------------------
// One layout in every format

// The plot area sits where the PNG has it (the white area's first row and
// column), and the legend's line samples are as long as in the PNG.
TEST_F(Pictures, SvgAndPdfLayTheGraphOutAsThePngDoes) {
    const TColor colours[] = {clRed, clBlue, clLime, clFuchsia};
    for (int s = 0; s < 4; ++s) {
        series(s, {{1, 2.0f + s}, {2, 5}, {3, 3.0f + s}}, colours[s]);
        g->SetSubsetLabels(s, QString("Subset %1").arg(s + 1));
        g->SetSubsetPointTypes(s, 3);
    }
    g->SetPlottingMethod(sgPointsPlusLine);
    g->SetMainTitle("Title");
    g->SetShowLegend(true);
    g->SetLegendLocation(sgLegendTop);
    g->SetLegendStyle(sgTwoLine);
    auto whiteStart = [](const QImage& img, bool alongY) {
        const int n = alongY ? img.height() : img.width();
        for (int i = 0; i < n; ++i) {
            const QColor c = alongY ? img.pixelColor(img.width() / 2 + 7, i) : img.pixelColor(i, img.height() / 2 + 7);
            if (c.red() > 250 && c.green() > 250 && c.blue() > 250) return i;
        }
        return -1;
    };
    // Extent of the red legend sample: the red pixels above the plot.
    auto sample = [&](const QImage& img) {
        int lo = -1, hi = -1;
        for (int x = 0; x < kW; ++x)
            if (count(img, QRect(x, 0, 1, plotArea().top() - 2), reddish) > 0) {
                if (lo < 0) lo = x;
                hi = x;
            }
        return hi - lo + 1;
    };
    const QImage png = exported(Format::Png);
    const int top = whiteStart(png, true), left = whiteStart(png, false), length = sample(png);
    ASSERT_GT(top, 20);
    ASSERT_GT(length, 10);
    for (Format f : {Format::Svg, Format::Pdf}) {
        const QImage img = exported(f);
        EXPECT_NEAR(whiteStart(img, true), top, 1) << nameOf(f);
        EXPECT_NEAR(whiteStart(img, false), left, 1) << nameOf(f);
        EXPECT_NEAR(sample(img), length, 2) << nameOf(f);
    }
}

// ---------------------------------------------------------------------------
// Words of the PDF

// Data labels of the first and the last point are whole, as are those
// between: each label's words lie within the plot area, where nothing cuts
// them. The first is the largest value.
TEST_F(Pictures, PdfShowsTheDataLabelsOfTheFirstAndLastPointWhole) {
    const float values[] = {101.58f, 40.25f, 61.5f, 75.75f, 33.97f};
    for (ePlottingMethod m : {sgBar, sgPointsPlusLine}) {
        SCOPED_TRACE(int(m));
        std::vector<std::pair<float, float>> points;
        for (int i = 0; i < 5; ++i) points.push_back({float(i + 1), values[i]});
        series(0, points, clRed);
        g->SetPlottingMethod(m);
        g->SetGraphDataLabels(true);
        g->SetAllowDataLabels(sgDataValues);
        g->SetDataPrecision(sgTwoDecimals);
        exported(Format::Png);
        const QRectF area = QRectF(plotArea()).adjusted(-1, -1, 1, 1);
        std::map<QString, QRectF> boxes;
        for (const auto& w : words(Format::Pdf)) boxes[w.text] = w.box;
        for (const char* label : {"101.58", "40.25", "61.50", "75.75", "33.97"}) {
            ASSERT_TRUE(boxes.count(label)) << label;
            EXPECT_TRUE(area.contains(boxes[label])) << label << " reaches out of the plot area";
        }
    }
}

// Axis numbers enlarged three times keep at least two numbers on the x axis.
TEST_F(Pictures, EnlargedAxisNumbersKeepTwoNumbersOnTheXAxis) {
    std::vector<std::pair<float, float>> points;
    for (int i = 1; i <= 20; ++i) points.push_back({float(i), float(i % 5)});
    series(0, points, clRed);
    g->SetFontSizeGNCntl(3);
    g->SetPEactions(sgReinitAndReset);
    exported(Format::Png);
    const QRect area = plotArea();
    int below = 0;
    for (const auto& w : words(Format::Pdf)) {
        const QPointF centre = w.box.center();
        bool number = false;
        w.text.toDouble(&number);
        if (number && centre.y() > area.bottom() && centre.x() >= area.left() && centre.x() <= area.right()) ++below;
    }
    EXPECT_GE(below, 2);
}

} // namespace
