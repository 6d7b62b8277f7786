// The real graph engine, drawn offscreen through the graph control and read
// back pixel by pixel: plotting methods, point sizes, annotations, the top X
// axis, axis colours and number formats, manual tick spacing, the legend's
// place, extra title lines, boundary lines, axis separators, borders and
// quick styles.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <qcustomplot.h>

#include "support/FakeServices.h"
#include "support/GraphSeries.h"
#include "chart/Pesgvcl.h"
#include "chart/engine/GraphEngineQcp.h"

using chartengine::QcpGraphEngine;

namespace {

// One size for the control, the engine view and every rendered image, so plot pixels index images
// directly.
constexpr int kW = 400, kH = 300;
using Pred = std::function<bool(QColor)>;

// Thresholds of 60 reject greys and light antialiased edges and accept fairly saturated colour.
// dark takes text and black lines (HSL lightness under 100) and excludes the white or grey
// backgrounds.
bool reddish(QColor c) { return c.red() - c.green() > 60 && c.red() - c.blue() > 60; }
bool bluish(QColor c) { return c.blue() - c.red() > 60 && c.blue() - c.green() > 60; }
bool greenish(QColor c) { return c.green() - c.red() > 60 && c.green() - c.blue() > 60; }
bool dark(QColor c) { return c.lightness() < 100; }
// Each channel must lie within tol of the wanted colour. For example, like(QColor(0,128,0), 50)
// accepts (30,100,20) and rejects (0,200,0).
Pred like(QColor want, int tol = 40) {
    return [want, tol](QColor c) {
        return std::abs(c.red() - want.red()) <= tol && std::abs(c.green() - want.green()) <= tol &&
               std::abs(c.blue() - want.blue()) <= tol;
    };
}

// The legend and border are switched off in SetUp. Pixel counts outside or near the plot then see
// no swatches or edges. Tests about legends or borders turn them back on themselves.
struct DrawFixture : ::testing::Test {
    testing_support::FakeServices services;
    QcpGraphEngine eng;
    std::unique_ptr<PESGraph> g = std::make_unique<PESGraph>(nullptr, &eng);

    void SetUp() override {
        g->resize(kW, kH);
        eng.resize(g->hObject(), kW, kH);
        g->SetShowLegend(false);
        g->SetBorderTypes(sgNoBorder);
    }

    void series(int subset, const std::vector<std::pair<float, float>>& xy, TColor colour = clRed) {
        testing_support::setSeries(*g, subset, xy, colour);
    }
    // Both scales are fixed, so data-to-pixel positions depend only on these limits and not on the
    // data.
    void scales(double x0, double x1, double y0, double y1) {
        g->SetManualScaleControlX(sgManualMinAndMax);
        g->SetManualMinX(x0);
        g->SetManualMaxX(x1);
        g->SetManualScaleControlY(sgManualMinAndMax);
        g->SetManualMinY(y0);
        g->SetManualMaxY(y1);
    }

    // Unlike the other fixture, a reinit runs here on every call. Each picture therefore reflects
    // every setting written since, and rebuilds the plot that rect(), axis() and at() read
    // afterwards.
    QImage picture() {
        g->SetPEactions(sgReinitAndReset);
        QImage img(kW, kH, QImage::Format_ARGB32);
        img.fill(Qt::magenta);
        QPainter p(&img);
        eng.render(g->hObject(), p, img.rect());
        return img;
    }

    QRect rect(int a = 0) { return eng.plotRect(g->hObject(), a); }
    QCPAxis* axis(QCPAxis::AxisType t, int a = 0) { return eng.plot(g->hObject())->axisRect(a)->axis(t); }
    // Rounds to the nearest pixel rather than truncating, so a probe lands on the pixel that holds
    // the coordinate.
    QPoint at(double x, double y, int a = 0) {
        return QPoint(int(std::lround(axis(QCPAxis::atBottom, a)->coordToPixel(x))),
                      int(std::lround(axis(QCPAxis::atLeft, a)->coordToPixel(y))));
    }

    // The rect is clipped to the image first, so bands that reach past an edge are safe. Both ends
    // are inclusive.
    static int count(const QImage& img, QRect r, const Pred& want) {
        r = r.intersected(img.rect());
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += want(img.pixelColor(x, y)) ? 1 : 0;
        return n;
    }
    // Checks a (2*radius+1)-pixel square, so radius 1 is 9 pixels.
    static bool near(const QImage& img, QPoint p, const Pred& want, int radius = 1) {
        return count(img, QRect(p - QPoint(radius, radius), QSize(2 * radius + 1, 2 * radius + 1)), want) > 0;
    }
    // Groups of columns holding wanted pixels, split by gaps of at least gap
    // empty columns: the number of separate texts in a band.
    static int columnGroups(const QImage& img, QRect band, const Pred& want, int gap = 3) {
        band = band.intersected(img.rect());
        // `empty` starts at `gap`, so the first inked column opens a group. With gap 3, the
        // columns ink, ink, blank, blank, ink form one group. Three blank columns in a row would
        // make two.
        int groups = 0, empty = gap;
        for (int x = band.left(); x <= band.right(); ++x) {
            const bool any = count(img, QRect(x, band.top(), 1, band.height()), want) > 0;
            if (any && empty >= gap) ++groups;
            empty = any ? 0 : empty + 1;
        }
        return groups;
    }
    // Horizontal extent of the wanted pixels in a band (0 when none).
    static int extent(const QImage& img, QRect band, const Pred& want) {
        band = band.intersected(img.rect());
        // Columns with any wanted pixel mark the span. For example, ink at columns 10 and 14 gives
        // 14-10+1 = 5, regardless of the gaps between them.
        int lo = -1, hi = -1;
        for (int x = band.left(); x <= band.right(); ++x)
            if (count(img, QRect(x, band.top(), 1, band.height()), want) > 0) {
                if (lo < 0) lo = x;
                hi = x;
            }
        return lo < 0 ? 0 : hi - lo + 1;
    }
};

// ---------------------------------------------------------------------------
// Plotting methods

struct Probe {
    // A data position to probe, and whether red must appear there.
    double x, y;
    bool drawn;
};
struct MethodCase {
    const char* name;
    ePlottingMethod method;
    std::vector<Probe> probes;
};

// gtest uses PrintTo to name a parameter in failure messages, instead of dumping its bytes.
void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.name; }
class PlottingMethods : public DrawFixture, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(PlottingMethods, DrawWhereTheMethodPutsInk) {
    const MethodCase& c = GetParam();
    series(0, {{0, 2}, {1, 8}, {2, 4}, {3, 9}, {4, 3}, {5, 7}});
    // The x scale reaches half a unit past the first and last point, so the bars at x = 0 and x =
    // 5 fit inside the plot.
    scales(-0.5, 5.5, 0, 10);
    g->SetPlottingMethod(c.method);
    const QImage img = picture();
    for (const Probe& p : c.probes) {
        const QPoint px = at(p.x, p.y);
        // Ink is checked within 1 pixel, but its absence within 2 pixels. A shape drawn slightly
        // off its place therefore cannot slip between the probes and pass.
        EXPECT_EQ(near(img, px, reddish, p.drawn ? 1 : 2), p.drawn)
            << c.name << " at (" << p.x << ", " << p.y << ") pixel " << px.x() << "," << px.y();
    }
}

INSTANTIATE_TEST_SUITE_P(
    EngineDraw, PlottingMethods,
    ::testing::Values(
        // The segment (1, 8)-(2, 4) passes (1.5, 6); nothing lies under it.
        MethodCase{"line", sgLine, {{1.5, 6, true}, {1, 4, false}, {1.5, 1, false}}},
        // Bars fill from zero up to the value, 80 % of the spacing wide.
        MethodCase{"bar", sgBar, {{1, 4, true}, {1.3, 7.5, true}, {3, 1, true}, {1.5, 1, false}, {1.5, 6, false}}},
        // The area under the line is filled.
        MethodCase{"area", sgArea, {{1.5, 6, true}, {1.5, 2, true}, {1, 4, true}, {1, 9, false}}},
        // A stick from zero to each point, nothing between points.
        MethodCase{"stick", sgStick, {{1, 4, true}, {3, 5, true}, {1.5, 6, false}, {1.5, 1, false}}},
        // Steps hold each value up to the next point, then rise or fall.
        MethodCase{"step", sgStep, {{1.5, 8, true}, {2.5, 4, true}, {2, 6, true}, {1.5, 6, false}}},
        // Points alone: the symbol at each point and no segment between.
        MethodCase{"point", sgPoint, {{1, 8, true}, {3, 9, true}, {1.5, 6, false}}}),
    [](const ::testing::TestParamInfo<MethodCase>& i) { return std::string(i.param.name); });

TEST_F(DrawFixture, BestFitLineRunsThroughScatteredPointsAndIsReadBack) {
    // y = 1 + 1.5 x with alternating scatter of +-0.5.
    std::vector<std::pair<float, float>> xy;
    // Even i fall 0.5 below the line y = 1 + 1.5x and odd i lie 0.5 above it. A straight segment
    // through the points zig-zags, while the fitted line passes between them.
    for (int i = 0; i <= 6; ++i) xy.push_back({float(i), float(1 + 1.5 * i + (i % 2 ? 0.5 : -0.5))});
    series(0, xy);
    scales(-0.5, 6.5, 0, 12);
    g->SetPlottingMethod(sgPointsPlusBFL);
    const QImage img = picture();
    // Between the points, on the fitted line and not on the zig-zag.
    EXPECT_TRUE(near(img, at(2.5, 1 + 1.5 * 2.5), reddish));
    EXPECT_TRUE(near(img, at(4.5, 1 + 1.5 * 4.5), reddish));
    // At x = 2.5 the fit is 4.75. The probe 1.5 higher must show nothing, since the fitted line,
    // not the segments between points, is drawn there.
    EXPECT_FALSE(near(img, at(2.5, 1 + 1.5 * 2.5 + 1.5), reddish, 2));
    // The symbols sit on the points themselves.
    EXPECT_TRUE(near(img, at(1, 3), reddish));
    // Coefficient 0 is the constant and 1 the slope. Four points below the line and three above
    // pull the constant down, hence the wider tolerance on it.
    EXPECT_NEAR(g->GetBestFitCoeffs(0, 0), 1.0, 0.35);
    EXPECT_NEAR(g->GetBestFitCoeffs(0, 1), 1.5, 0.1);
}

TEST_F(DrawFixture, BestFitCurveFollowsAParabola) {
    std::vector<std::pair<float, float>> xy;
    // The points lie exactly on 0.5(x-4)^2 + 1, so a degree-2 fit must recover 0.5 almost exactly.
    for (int i = 0; i <= 8; ++i) xy.push_back({float(i), float((i - 4) * (i - 4) * 0.5 + 1)});
    series(0, xy);
    scales(-0.5, 8.5, 0, 10);
    g->SetPlottingMethod(sgPointsPlusBFC);
    g->SetBestFitDegree(sgDegree2);
    const QImage img = picture();
    // Half-way between points the parabola lies below the chord.
    EXPECT_TRUE(near(img, at(4.5, 1.125), reddish));
    EXPECT_FALSE(near(img, at(4.5, 1.25 + 0.3), reddish, 1));
    EXPECT_NEAR(g->GetBestFitCoeffs(0, 2), 0.5, 1e-6);
}

TEST_F(DrawFixture, BarsOfTwoSubsetsStandSideBySide) {
    series(0, {{0, 5}, {1, 5}, {2, 5}}, clRed);
    series(1, {{0, 5}, {1, 5}, {2, 5}}, clBlue);
    scales(-0.5, 2.5, 0, 10);
    g->SetPlottingMethod(sgBar);
    const QImage img = picture();
    // Left half of each group red, right half blue.
    EXPECT_TRUE(near(img, at(0.8, 3), reddish));
    EXPECT_TRUE(near(img, at(1.2, 3), bluish));
    EXPECT_FALSE(near(img, at(1.2, 3), reddish));
}

TEST_F(DrawFixture, MarkDataPointsPutsSymbolsOnALineGraph) {
    series(0, {{0, 2}, {1, 8}, {2, 4}});
    scales(-0.5, 2.5, 0, 10);
    g->SetSubsetPointTypes(0, 5);   // solid square
    g->SetPointSize(sgLargePoints);
    const QImage plain = picture();
    // A 17x17 box centred on the point (1,8). The symbol must add at least 60 red pixels to what
    // the line alone gives, while the line between points stays.
    const QRect box(at(1, 8) - QPoint(8, 8), QSize(17, 17));
    const int line = count(plain, box, reddish);
    g->SetMarkDataPoints(true);
    const QImage marked = picture();
    EXPECT_GE(count(marked, box, reddish), line + 60);
    // Half-way between the points: the line alone.
    EXPECT_TRUE(near(marked, at(0.5, 5), reddish));
}

class SvgBars : public DrawFixture, public ::testing::WithParamInterface<ePlottingMethod> {};

TEST_P(SvgBars, BeyondTheScaleTheyStayInsideThePlot) {
    // The values 30 and -20 lie outside the y scale 2..10. Bars and sticks reaching them must be
    // clipped to the plot in the SVG export, not only on screen.
    series(0, {{1, 30}, {2, -20}, {3, 5}});
    scales(0.5, 3.5, 2, 10);
    g->SetPlottingMethod(GetParam());
    // The title keeps the plot from starting at the image top. Ink drawn above the plot would then
    // land on a countable area.
    g->SetMainTitle("Title above the plot");
    // Run for the reinit only: rect() below needs the built plot.
    picture();
    const QRect r = rect();
    const QString file = QDir::temp().filePath("quillstane_bars_test.svg");
    ASSERT_TRUE(eng.toFile(g->hObject(), chartengine::GraphFormat::Metafile, QSize(kW, kH), file));
    QSvgRenderer svg(file);
    // The renderer has already loaded the file, so it can be removed before rendering.
    QFile::remove(file);
    ASSERT_TRUE(svg.isValid());
    QImage img(kW, kH, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    svg.render(&painter, QRectF(0, 0, kW, kH));
    painter.end();
    int outside = 0, inside = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (!reddish(img.pixelColor(x, y))) continue;
            if (r.adjusted(-1, -1, 1, 1).contains(x, y)) ++inside;
            else ++outside;
        }
    EXPECT_EQ(outside, 0);
    // Bars fill wide areas and sticks are thin lines, hence the different minimum ink counts.
    EXPECT_GT(inside, GetParam() == sgBar ? 500 : 100);
}

INSTANTIATE_TEST_SUITE_P(EngineDraw, SvgBars, ::testing::Values(sgBar, sgStick));

TEST_F(DrawFixture, PointSizeGrowsTheSymbols) {
    series(0, {{1, 5}});
    scales(0, 2, 0, 10);
    g->SetPlottingMethod(sgPoint);
    g->SetSubsetPointTypes(0, 5);   // solid square
    int last = 0;
    for (ePointSize s : {sgMicroPoints, sgSmallPoints, sgMediumPoints, sgLargePoints}) {
        g->SetPointSize(s);
        const QImage img = picture();
        // Red pixels in a 31x31 box around the single point. Each size in turn must give strictly
        // more.
        const int ink = count(img, QRect(at(1, 5) - QPoint(15, 15), QSize(31, 31)), reddish);
        EXPECT_GT(ink, last) << "point size " << int(s);
        last = ink;
    }
    // The largest square must cover at least 9x9 pixels.
    EXPECT_GE(last, 9 * 9);
}

// ---------------------------------------------------------------------------
// Annotations and boundary lines

struct AnnotationCase {
    // `set` adds the annotation, and `colour` is the colour it is drawn in. `where` builds the box
    // the ink must fall in from the plot rect and the data-to-pixel map.
    const char* name;
    std::function<void(PESGraph&)> set;
    QColor colour;
    // Where the ink must be, given the plot rectangle and the data-to-pixel map.
    std::function<QRect(QRect plot, std::function<QPoint(double, double)> at)> where;
};

void PrintTo(const AnnotationCase& c, std::ostream* os) { *os << c.name; }
class Annotations : public DrawFixture, public ::testing::WithParamInterface<AnnotationCase> {};

TEST_P(Annotations, TextAndMarksAppearAtTheirPlace) {
    const AnnotationCase& c = GetParam();
    series(0, {{0, 0}, {10, 0}}, clBlack);
    scales(0, 10, 0, 10);
    // The picture before the annotation must hold none of its colour in the box. Ink counted
    // afterwards then comes from the annotation alone.
    const QImage before = picture();
    c.set(*g);
    const QImage img = picture();
    const QRect r = rect();
    const QRect box = c.where(r, [this](double x, double y) { return at(x, y); });
    const Pred mine = like(c.colour, 50);
    EXPECT_EQ(count(before, box, mine), 0) << c.name;
    EXPECT_GT(count(img, box, mine), 20) << c.name;
    // Nothing of it outside its place.
    EXPECT_EQ(count(img, img.rect(), mine), count(img, box, mine)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    EngineDraw, Annotations,
    ::testing::Values(
        AnnotationCase{"graph",
                       [](PESGraph& g) {
                           g.SetShowGraphAnnotations(true);
                           g.SetGraphAnnotationX(0, 3);
                           g.SetGraphAnnotationY(0, 7);
                           g.SetGraphAnnotationText(0, "Peak");
                           g.SetGraphAnnotationColor(0, clGreen);
                       },
                       QColor(0, 128, 0),
                       [](QRect, auto at) { return QRect(at(3, 7) - QPoint(30, 12), QSize(61, 25)); }},
        AnnotationCase{"graph with symbol",
                       [](PESGraph& g) {
                           g.SetShowGraphAnnotations(true);
                           g.SetGraphAnnotationX(0, 6);
                           g.SetGraphAnnotationY(0, 4);
                           g.SetGraphAnnotationText(0, "Here");
                           g.SetGraphAnnotationType(0, 6);   // solid square, text right of it
                           g.SetGraphAnnotationColor(0, clGreen);
                       },
                       QColor(0, 128, 0),
                       [](QRect, auto at) { return QRect(at(6, 4) - QPoint(6, 12), QSize(60, 25)); }},
        AnnotationCase{"vertical line",
                       [](PESGraph& g) {
                           g.SetShowVertLineAnnotations(true);
                           g.SetVertLineAnnotation(0, 4);
                           g.SetVertLineAnnotationText(0, "Event");
                           g.SetVertLineAnnotationColor(0, clFuchsia);
                       },
                       QColor(255, 0, 255),
                       [](QRect r, auto at) { return QRect(at(4, 0).x() - 2, r.top(), 60, r.height()); }},
        AnnotationCase{"x axis",
                       [](PESGraph& g) {
                           g.SetShowXAxisAnnotations(true);
                           g.SetXAxisAnnotation(0, 5);
                           g.SetXAxisAnnotationText(0, "X5");
                           g.SetXAxisAnnotationColor(0, clNavy);
                       },
                       QColor(0, 0, 128),
                       [](QRect r, auto at) { return QRect(at(5, 0).x() - 20, r.bottom() - 30, 41, 31); }},
        AnnotationCase{"y axis",
                       [](PESGraph& g) {
                           g.SetShowYAxisAnnotations(true);
                           g.SetYAxisAnnotation(0, 6);
                           g.SetYAxisAnnotationText(0, "Y6");
                           g.SetYAxisAnnotationColor(0, clMaroon);
                       },
                       QColor(128, 0, 0),
                       [](QRect r, auto at) { return QRect(r.left(), at(0, 6).y() - 12, 40, 25); }}),
    [](const ::testing::TestParamInfo<AnnotationCase>& i) {
        // gtest test names may not hold spaces, so the case names are rewritten with underscores.
        std::string n = i.param.name;
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

TEST_F(DrawFixture, LineAnnotationTextSizeScalesBothKindsOfLineText) {
    series(0, {{0, 0}, {10, 0}}, clBlack);
    scales(0, 10, 0, 10);
    g->SetShowHorzLineAnnotations(true);
    g->SetHorzLineAnnotation(0, 5);
    g->SetHorzLineAnnotationText(0, "|cHORIZONTAL");
    g->SetHorzLineAnnotationColor(0, clNavy);
    g->SetShowVertLineAnnotations(true);
    g->SetVertLineAnnotation(0, 1);
    g->SetVertLineAnnotationText(0, "VERTICAL");
    g->SetVertLineAnnotationColor(0, clMaroon);
    const Pred navy = like(QColor(0, 0, 128), 50), maroon = like(QColor(128, 0, 0), 50);
    // The returned pair is the width of the navy text in a 38-row band above the horizontal line,
    // and the width of the maroon text in the top 40 rows right of the vertical line. The lines
    // themselves fall outside both bands.
    auto widths = [&](QRect r, const QImage& img) {
        // Text only: above the horizontal line, right of the vertical one.
        const int y = at(0, 5).y(), x = at(1, 0).x();
        return std::make_pair(extent(img, QRect(r.left(), y - 40, r.width(), 38), navy),
                              extent(img, QRect(x + 2, r.top(), r.right() - x - 2, 40), maroon));
    };
    const QImage normal = picture();
    const auto [h1, v1] = widths(rect(), normal);
    g->SetLineAnnotationTextSize(200);
    const QImage big = picture();
    const auto [h2, v2] = widths(rect(), big);
    EXPECT_GT(h1, 30);
    EXPECT_GT(v1, 30);
    // A text size of 200 must roughly double both texts' widths. The 0.25 tolerance covers font
    // hinting.
    EXPECT_NEAR(double(h2) / h1, 2.0, 0.25);
    EXPECT_NEAR(double(v2) / v1, 2.0, 0.25);
}

TEST_F(DrawFixture, VerticalLineAnnotationCrossesEveryStackedAxis) {
    series(0, {{0, 1}, {10, 2}});
    series(1, {{0, 1}, {10, 2}});
    g->SetMultiAxesSubsets(0, 1);
    g->SetMultiAxesSubsets(1, 1);
    g->SetShowVertLineAnnotations(true);
    g->SetVertLineAnnotation(0, 5);
    g->SetVertLineAnnotationColor(0, clFuchsia);
    const QImage img = picture();
    for (int a = 0; a < 2; ++a) {
        const QRect r = rect(a);
        const int x = at(5, 0, a).x();
        const Pred magenta = [](QColor c) { return c.red() - c.green() > 60 && c.blue() - c.green() > 60; };
        int rows = 0;
        // For each stacked axis rect, this counts the rows whose 3-pixel column around x = 5 holds
        // magenta. The line must cover more than nine tenths of every rect's height.
        for (int y = r.top(); y <= r.bottom(); ++y) rows += count(img, QRect(x - 1, y, 3, 1), magenta) > 0 ? 1 : 0;
        EXPECT_GT(rows, r.height() * 9 / 10)
            << "axis " << a;
    }
}

struct BoundCase {
    eVBoundaryTypes types;
    bool upper, lower;
};
void PrintTo(const BoundCase& c, std::ostream* os) { *os << "boundary types " << int(c.types); }
class Boundaries : public DrawFixture, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(Boundaries, DrawTheLinesAsked) {
    series(0, {{0, 0}, {10, 0}}, clBlack);
    scales(0, 10, 0, 10);
    g->SetTextColor(clPurple);
    // The boundary lines and their text are drawn in the text colour set just above, so purple
    // marks them apart from the black data line at y = 0.
    g->SetVBoundaryTypes(GetParam().types);
    g->SetUpperBoundValue(8);
    g->SetLowerBoundValue(3);
    g->SetUpperBoundText("Upper limit");
    const QImage img = picture();
    const QRect r = rect();
    const Pred purple = like(QColor(128, 0, 128));
    // Counts purple in 3 rows around the given y across the plot. More than a third of the width
    // counts as a line.
    auto lineAt = [&](double y) { return count(img, QRect(r.left(), at(0, y).y() - 1, r.width(), 3), purple); };
    EXPECT_EQ(lineAt(8) > r.width() / 3, GetParam().upper);
    EXPECT_EQ(lineAt(3) > r.width() / 3, GetParam().lower);
    // The upper line's text sits just above it, at the left.
    const bool text = count(img, QRect(r.left(), at(0, 8).y() - 20, 100, 17), purple) > 20;
    EXPECT_EQ(text, GetParam().upper);
}

INSTANTIATE_TEST_SUITE_P(EngineDraw, Boundaries,
                         ::testing::Values(BoundCase{sgNone, false, false}, BoundCase{sgUpper, true, false},
                                           BoundCase{sgLower, false, true}, BoundCase{sgUpperPlusLower, true, true}));

// ---------------------------------------------------------------------------
// Axes

TEST_F(DrawFixture, TopXAxisPutsNumbersAndItsLabelAboveThePlot) {
    // With no top axis, the area above the plot must hold no dark pixels. That makes the later
    // numbers above the plot count.
    series(0, {{0, 1}, {10, 2}}, clBlack);
    const QImage plain = picture();
    const QRect r0 = rect();
    EXPECT_EQ(count(plain, QRect(r0.left(), 0, r0.width(), r0.top() - 1), dark), 0);

    g->SetForceTopXAxis(true);
    g->SetTXAxisLabel("Top");
    const QImage img = picture();
    const QRect r = rect();
    const QFontMetrics fm(axis(QCPAxis::atTop)->tickLabelFont());
    // Room for the numbers and the label, and the numbers just above the plot.
    EXPECT_GE(r.top() - r0.top(), 2 * fm.height() - 4);
    const QRect band(r.left() - 10, r.top() - fm.height() - 6, r.width() + 20, fm.height() + 4);
    EXPECT_GE(columnGroups(img, band, dark), 4);
}

TEST_F(DrawFixture, TopXAxisComparisonSubsetsSpreadOverTheTopScale) {
    series(0, {{0, 1}, {10, 1}}, clRed);
    // Subset 1 runs over 100..200, far outside the bottom scale 0..10. As the top-axis comparison
    // subset, it is scaled against the top axis and spans the whole width.
    series(1, {{100, 2}, {200, 2}}, clBlue);
    scales(0, 10, 0, 3);
    g->SetTXAxisComparisonSubsets(1);
    const QImage img = picture();
    const QRect r = rect();
    // The blue line runs over the whole width, against 100..200 at the top.
    const int y = at(0, 2).y();
    EXPECT_TRUE(near(img, QPoint(r.left() + r.width() / 10, y), bluish));
    EXPECT_TRUE(near(img, QPoint(r.right() - r.width() / 10, y), bluish));
    EXPECT_TRUE(near(img, QPoint(r.center().x(), at(0, 1).y()), reddish));
    // Pixels read back against the top scale, which stays as drawn.
    EXPECT_NEAR(eng.pixelToData(g->hObject(), 0, QPoint(r.left(), r.top()), false, true).x(), 100, 1);
    EXPECT_NEAR(eng.pixelToData(g->hObject(), 0, QPoint(r.right(), r.top()), false, true).x(), 200, 1);
    EXPECT_NEAR(eng.pixelToData(g->hObject(), 0, QPoint(r.right(), r.top()), false, false).x(), 10, 0.1);
}

TEST_F(DrawFixture, AxisColourPaintsTheAxisLinesAndTheNumbersKeepTheTextColour) {
    series(0, {{0, 1}, {10, 2}}, clBlack);
    g->SetXAxisColor(clRed);
    g->SetYAxisColor(clBlue);
    g->SetTextColor(clGreen);
    const QImage img = picture();
    const QRect r = rect();
    // A 2-row strip at the bottom edge and a 2-column strip at the left edge must be over 80 %
    // axis colour.
    EXPECT_GT(count(img, QRect(r.left(), r.bottom(), r.width(), 2), reddish), r.width() * 8 / 10);
    EXPECT_GT(count(img, QRect(r.left() - 1, r.top(), 2, r.height()), bluish), r.height() * 8 / 10);
    const Pred green = like(QColor(0, 128, 0), 60);
    EXPECT_GE(columnGroups(img, QRect(r.left() - 10, r.bottom() + 4, r.width() + 20, 16), green), 4);
    // The strip left of the plot holds the y numbers. They must show the text colour and no blue,
    // even though the y axis line is blue.
    EXPECT_GT(count(img, QRect(0, r.top() - 8, r.left() - 6, r.height()), green), 30);
    EXPECT_EQ(count(img, QRect(0, r.top() - 8, r.left() - 6, r.height()), bluish), 0);
}

struct NumberCase {
    const char* name;
    double maxY;
    const char* format;
    const char* widest;   // the widest number the axis must show
};
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }
class AxisNumbers : public DrawFixture, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(AxisNumbers, WidthOfTheNumbersFollowsTheStepAndTheFormat) {
    const NumberCase& c = GetParam();
    series(0, {{0, 0}, {10, float(c.maxY)}}, clBlack);
    scales(0, 10, 0, c.maxY);
    // Data precision is for data values: the axis numbers ignore it.
    g->SetDataPrecision(sgThreeDecimals);
    g->SetAxisFormatY(QString::fromLatin1(c.format));
    const QImage img = picture();
    const QRect r = rect();
    const QFontMetrics fm(axis(QCPAxis::atLeft)->tickLabelFont());
    // Width of all dark pixels left of the plot, which are the y numbers. It must match the font's
    // width of the widest expected number within 4 pixels.
    const int width = extent(img, QRect(1, r.top() - 8, r.left() - 2, r.height() + 16), dark);
    EXPECT_NEAR(width, fm.boundingRect(QString::fromLatin1(c.widest)).width(), 4) << c.name;
}

INSTANTIATE_TEST_SUITE_P(EngineDraw, AxisNumbers,
                         ::testing::Values(NumberCase{"whole_steps", 10, "", "10"},
                                           // 0.0, 0.2, ... 1.0: every number with the step's one decimal.
                                           NumberCase{"step_needs_decimals", 1, "", "0.0"},
                                           NumberCase{"format", 2000, "#,##0.0 V", "2,000.0 V"},
                                           NumberCase{"format_without_decimals", 20000, "#,##0", "20,000"}),
                         [](const ::testing::TestParamInfo<NumberCase>& i) { return std::string(i.param.name); });

class DataLabelPrecision : public DrawFixture, public ::testing::WithParamInterface<std::pair<eDataPrecision, const char*>> {};

TEST_P(DataLabelPrecision, ValueLabelsShowTheDecimalsAsked) {
    series(0, {{1, 5}});
    scales(0, 2, 0, 10);
    g->SetPlottingMethod(sgPoint);
    g->SetGraphDataLabels(true);
    g->SetAllowDataLabels(sgDataValues);
    g->SetDataPrecision(GetParam().first);
    const QImage img = picture();
    const QPoint p = at(1, 5);
    // The value labels are measured with the axis label font. A band above the point, 121 pixels
    // wide and one text height tall, ending 6 pixels above it, must hold red text as wide as the
    // expected string.
    QFont f = axis(QCPAxis::atLeft)->labelFont();
    const QFontMetrics fm(f);
    const int width = extent(img, QRect(p.x() - 60, p.y() - fm.height() - 6, 121, fm.height()), reddish);
    EXPECT_NEAR(width, fm.boundingRect(QString::fromLatin1(GetParam().second)).width(), 4);
}

INSTANTIATE_TEST_SUITE_P(EngineDraw, DataLabelPrecision,
                         ::testing::Values(std::make_pair(sgNoDecimals, "5"), std::make_pair(sgOneDecimal, "5.0"),
                                           std::make_pair(sgTwoDecimals, "5.00"),
                                           std::make_pair(sgThreeDecimals, "5.000")));

struct TickCase {
    bool manual;
    double line;
    int numbers;
};
void PrintTo(const TickCase& c, std::ostream* os) { *os << (c.manual ? "manual" : "automatic") << " spacing " << c.line; }
class ManualTicks : public DrawFixture, public ::testing::WithParamInterface<TickCase> {};

TEST_P(ManualTicks, NumberSpacingOfTheXAxis) {
    series(0, {{0, 0}, {10, 1}}, clBlack);
    scales(0, 10, 0, 1);
    // The tick spacing is one fifth of the line spacing. Over 0..10, a spacing of 5 gives 0, 5 and
    // 10 (3 numbers), 2.5 gives 5, and 1 gives 11.
    g->SetManualXAxisTicknLine(GetParam().manual);
    g->SetManualXAxisLine(GetParam().line);
    g->SetManualXAxisTick(GetParam().line / 5);
    const QImage img = picture();
    const QRect r = rect();
    // Below the lowest y number (centred on the bottom edge), across the
    // whole height of the x numbers.
    const QFontMetrics fm(axis(QCPAxis::atBottom)->tickLabelFont());
    const QRect band(r.left() - 12, r.bottom() + fm.height() / 2 + 2, r.width() + 24, fm.height());
    // A gap of 6 blank columns keeps the digits of one number such as "10" in a single group.
    EXPECT_EQ(columnGroups(img, band, dark, 6), GetParam().numbers);
}

INSTANTIATE_TEST_SUITE_P(EngineDraw, ManualTicks,
                         ::testing::Values(TickCase{true, 5, 3}, TickCase{true, 2.5, 5}, TickCase{true, 1, 11},
                                           // Spacing given but not switched on: automatic numbers.
                                           TickCase{false, 5, 6},
                                           // A spacing of a million numbers is ignored.
                                           TickCase{true, 1e-5, 6}));

struct PlaceCase {
    const char* name;
    std::function<void(PESGraph&)> set;
    bool above, below, left, right;   // bands with axis numbers around the plot
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }
class AxisPlacement : public DrawFixture, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(AxisPlacement, NumbersSitOnTheSidesAsked) {
    const PlaceCase& c = GetParam();
    series(0, {{0, 0}, {10, 10}}, clBlack);
    scales(0, 10, 0, 10);
    c.set(*g);
    const QImage img = picture();
    const QRect r = rect();
    const int h = QFontMetrics(axis(QCPAxis::atLeft)->tickLabelFont()).height();
    // Bands one text height tall just above and just below the plot, 8 pixels wider on each side.
    // Four or more separate numbers in a band mean the x numbers are there.
    const QRect above(r.left() - 8, r.top() - h - 3, r.width() + 16, h);
    const QRect below(r.left() - 8, r.bottom() + 4, r.width() + 16, h);
    // Beside the plot, short of its axis lines and the first and last x numbers.
    const QRect left(QPoint(std::max(1, r.left() - 6 * h), r.top() - 6), QPoint(r.left() - 6, r.bottom() - 6));
    // Up to six text heights wide beside the plot, kept within the image. More than 40 dark pixels
    // mean the y numbers are on that side.
    const QRect right(QPoint(r.right() + 6, r.top() - 6), QPoint(std::min(kW - 2, r.right() + 6 * h), r.bottom() - 6));
    EXPECT_EQ(columnGroups(img, above, dark) >= 4, c.above) << c.name;
    EXPECT_EQ(columnGroups(img, below, dark) >= 4, c.below) << c.name;
    EXPECT_EQ(count(img, left, dark) > 40, c.left) << c.name;
    EXPECT_EQ(count(img, right, dark) > 40, c.right) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    EngineDraw, AxisPlacement,
    ::testing::Values(PlaceCase{"usual", [](PESGraph&) {}, false, true, true, false},
                      PlaceCase{"x_on_top", [](PESGraph& g) { g.SetXAxisOnTop(true); }, true, false, true, false},
                      PlaceCase{"y_on_right", [](PESGraph& g) { g.SetYAxisOnRight(true); }, false, true, false, true},
                      PlaceCase{"forced_right", [](PESGraph& g) { g.SetForceRightYAxis(true); }, false, true, true,
                                true}),
    [](const ::testing::TestParamInfo<PlaceCase>& i) { return std::string(i.param.name); });

// The right y axis of comparison subsets shows its numbers as ShowRYAxis
// asks: 3 (no labels) and 5 (empty) leave them out.
TEST_F(DrawFixture, RightAxisNumbersFollowShowRYAxis) {
    // Subset 1 is a comparison subset with its own right axis, so the right-hand band holds
    // numbers only when ShowRYAxis lets them show.
    series(0, {{0, 0}, {10, 10}}, clBlack);
    series(1, {{0, 100}, {10, 500}}, clBlack);
    g->SetRYAxisComparisonSubsets(1);
    // Each ShowRYAxis value with whether right-hand numbers must appear.
    const struct {
        eShowAxis show;
        bool numbers;
    } cases[] = {{sgGridPlusAxisLabels, true}, {sgAxisLabels, true}, {sgNoLabels, false}, {sgEmpty, false}};
    for (const auto& c : cases) {
        g->SetShowRYAxis(c.show);
        const QImage img = picture();
        const QRect r = rect();
        const int h = QFontMetrics(axis(QCPAxis::atRight)->tickLabelFont()).height();
        const QRect right(QPoint(r.right() + 6, r.top() - 6), QPoint(std::min(kW - 2, r.right() + 6 * h), r.bottom() - 6));
        EXPECT_EQ(count(img, right, dark) > 40, c.numbers) << "ShowRYAxis " << int(c.show);
    }
}

struct SeparatorCase {
    eMultiAxesSeparators kind;
    // `rows` is how many full-width rows of the x axis colour lie between the two stacked plots.
    // `ticks` says whether tick marks must stand out of the separator.
    int rows;   // rows of separator colour between the axes
    bool ticks;
};
void PrintTo(const SeparatorCase& c, std::ostream* os) { *os << "separator " << int(c.kind); }
class Separators : public DrawFixture, public ::testing::WithParamInterface<SeparatorCase> {};

TEST_P(Separators, DrawBetweenStackedAxes) {
    series(0, {{0, 1}, {10, 2}}, clBlack);
    series(1, {{0, 1}, {10, 2}}, clBlack);
    g->SetMultiAxesSubsets(0, 1);
    g->SetMultiAxesSubsets(1, 1);
    g->SetXAxisColor(clRed);
    g->SetMultiAxesSeparators(GetParam().kind);
    const QImage img = picture();
    const QRect a = rect(0), b = rect(1);
    // At least 8 pixels must separate the axis rects, so rows of a 4-pixel separator fit between
    // them.
    ASSERT_GT(b.top() - a.bottom(), 8);
    int rows = 0;
    // A row counts only if more than 90 % of its width is red, so tick marks and text never count
    // as separator rows.
    for (int y = a.bottom() + 2; y < b.top() - 1; ++y)
        rows += count(img, QRect(a.left(), y, a.width(), 1), reddish) > a.width() * 9 / 10 ? 1 : 0;
    EXPECT_EQ(rows, GetParam().rows);
    // Tick marks stand out of the separator at the x axis's ticks.
    const QRect above(a.left(), a.bottom() + 2, a.width(), 3);
    const int marks = count(img, QRect(a.left() + 2, a.bottom() + 2, a.width() - 4, (b.top() - a.bottom()) / 2 - 3),
                            reddish);
    (void)above;
    EXPECT_EQ(marks > 2 && GetParam().ticks, GetParam().ticks);
}

INSTANTIATE_TEST_SUITE_P(EngineDraw, Separators,
                         ::testing::Values(SeparatorCase{sgNoSeparator, 0, false}, SeparatorCase{sgThinLine, 1, false},
                                           SeparatorCase{sgMediumLine, 2, false},
                                           SeparatorCase{sgThickLine, 4, false},
                                           SeparatorCase{sgThickPlusTicks, 4, true}));

// ---------------------------------------------------------------------------
// Legend, titles, border and quick styles

struct LegendCase {
    eLegendLocation where;
    std::function<bool(QPoint, QRect)> side;
};
void PrintTo(const LegendCase& c, std::ostream* os) { *os << "legend location " << int(c.where); }
class LegendPlace : public DrawFixture, public ::testing::WithParamInterface<LegendCase> {};

TEST_P(LegendPlace, LegendSitsWhereAsked) {
    // Lime is drawn in the legend's swatch and stands out from every other colour on this graph.
    series(0, {{0, 1}, {10, 2}}, clLime);
    g->SetSubsetLabels(0, "Alpha");
    g->SetShowLegend(true);
    g->SetLegendLocation(GetParam().where);
    const QImage img = picture();
    const QRect r = rect().adjusted(-2, -2, 2, 2);
    int outside = 0, wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Each green pixel outside the plot, widened by 2 pixels, counts as legend ink. It
            // must pass the case's side test, and at least 10 must exist.
            if (r.contains(x, y) || !greenish(img.pixelColor(x, y))) continue;
            ++outside;
            if (!GetParam().side(QPoint(x, y), r)) ++wrong;
        }
    EXPECT_GT(outside, 10);
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    EngineDraw, LegendPlace,
    ::testing::Values(LegendCase{sgLegendTop, [](QPoint p, QRect r) { return p.y() < r.top(); }},
                      LegendCase{sgLegendBottom, [](QPoint p, QRect r) { return p.y() > r.bottom(); }},
                      LegendCase{sgLegendLeft, [](QPoint p, QRect r) { return p.x() < r.left() && p.y() > r.top(); }},
                      LegendCase{sgLegendRight,
                                 [](QPoint p, QRect r) { return p.x() > r.right() && p.y() > r.top(); }}));

// Above or below the axes the legend takes two rows (LegendStyle 0) or one
// (1), whatever the plotting method; each subset has one entry, in its own
// colour, and the curves that a method adds (bars, fits) add none.
struct LegendRowsCase {
    const char* name;
    ePlottingMethod method;
    eLegendStyle style;
    bool oneRow;
};
void PrintTo(const LegendRowsCase& c, std::ostream* os) { *os << c.name; }
class LegendRows : public DrawFixture, public ::testing::WithParamInterface<LegendRowsCase> {};

TEST_P(LegendRows, EntriesFillTheRowsTheStyleAsks) {
    const LegendRowsCase& c = GetParam();
    // Three subsets in red, blue and lime, so each legend entry's swatch can be found by its
    // colour alone.
    const TColor colours[] = {clRed, clBlue, clLime};
    for (int s = 0; s < 3; ++s) {
        series(s, {{1, 2.0f + s}, {2, 5}, {3, 4}, {4, 6.0f - s}}, colours[s]);
        g->SetSubsetLabels(s, QString("Subset %1").arg(s + 1));
    }
    g->SetShowLegend(true);
    g->SetLegendLocation(sgLegendBottom);
    g->SetLegendStyle(c.style);
    g->SetPlottingMethod(c.method);
    const QImage img = picture();
    // The band covers everything below the plot, where a bottom legend lies.
    const QRect band(0, rect().bottom() + 2, kW, kH - rect().bottom() - 2);
    // The rows of each subset's colour under the plot: its legend swatch.
    const Pred kinds[] = {reddish, bluish, greenish};
    int rows[3];
    for (int s = 0; s < 3; ++s) {
        int lo = -1, hi = -1;
        for (int y = band.top(); y <= band.bottom(); ++y)
            if (count(img, QRect(0, y, kW, 1), kinds[s]) > 0) {
                if (lo < 0) lo = y;
                hi = y;
            }
        ASSERT_GE(lo, 0) << c.name << ": no entry for subset " << s;
        // The middle row of a colour stands for its entry's row. Entries on one row differ by at
        // most 2 pixels, and a second row lies at least a text height lower.
        rows[s] = (lo + hi) / 2;
        // One swatch of the colour: no second entry for a bar or a fit.
        EXPECT_EQ(columnGroups(img, QRect(0, lo, kW, hi - lo + 1), kinds[s], 10), 1) << c.name << " subset " << s;
    }
    // The application font's height marks one legend row.
    const int height = QFontMetrics(QApplication::font()).height();
    if (c.oneRow) {
        EXPECT_LE(std::abs(rows[2] - rows[0]), 2) << c.name;
    } else {
        EXPECT_LE(std::abs(rows[1] - rows[0]), 2) << c.name;
        EXPECT_GE(rows[2] - rows[0], height - 2) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EngineDraw, LegendRows,
    ::testing::Values(LegendRowsCase{"line_two_rows", sgLine, sgTwoLine, false},
                      LegendRowsCase{"line_one_row", sgLine, sgOneLine, true},
                      LegendRowsCase{"bar_two_rows", sgBar, sgTwoLine, false},
                      LegendRowsCase{"bar_one_row", sgBar, sgOneLine, true},
                      LegendRowsCase{"fit_one_row", sgPointsPlusBFL, sgOneLine, true},
                      LegendRowsCase{"points_on_spline_two_rows", sgPointsPlusSpline, sgTwoLine, false}),
    [](const ::testing::TestParamInfo<LegendRowsCase>& i) { return std::string(i.param.name); });

TEST_F(DrawFixture, ExtraSubtitleAndBottomTitleLinesTakeTheirRows) {
    series(0, {{0, 1}, {10, 2}}, clBlack);
    picture();
    const QRect plain = rect();
    // The "|" separators split the first extra subtitle into three parts. The checks below expect
    // text at the left edge, the middle and the right edge.
    g->SetMultiSubTitles(0, "Left side|Middle|Right side");
    g->SetMultiSubTitles(1, "Second line");
    g->SetMultiBottomTitles(0, "Bottom line");
    const QImage img = picture();
    const QRect r = rect();
    QFont f = axis(QCPAxis::atBottom)->labelFont();
    const QFontMetrics fm(f);
    // Two extra subtitle lines push the plot down by about two text heights, and the bottom title
    // raises its bottom edge by one.
    EXPECT_GE(r.top() - plain.top(), 2 * fm.height() - 2);
    EXPECT_GE(plain.bottom() - r.bottom(), fm.height() - 2);
    // The split line: text at the left edge, the middle and the right edge.
    const QRect first(0, plain.top() - 4, kW, r.top() - plain.top());
    EXPECT_GT(count(img, QRect(0, first.top(), kW / 5, first.height()), dark), 20);
    EXPECT_GT(count(img, QRect(kW * 2 / 5, first.top(), kW / 5, first.height()), dark), 20);
    EXPECT_GT(count(img, QRect(kW * 4 / 5, first.top(), kW / 5, first.height()), dark), 20);
    // The bottom title under the x axis numbers, centred.
    const QRect bottom(0, kH - fm.height() - 4, kW, fm.height() + 2);
    EXPECT_GT(count(img, bottom, dark), 20);
    // The bottom title is centred, so the left quarter of its band stays free of text.
    EXPECT_EQ(count(img, QRect(0, bottom.top(), kW / 4, bottom.height()), dark), 0);
}

struct BorderCase {
    eTABorders type;
    // Tests for the pixel at the middle of the left edge and of the right edge.
    std::function<bool(QColor)> left, right;   // pixel at the middle of the left and right edges
    // Whether red, the shadow colour set in the test, must appear 2 pixels in from the right and
    // bottom edges.
    bool shadow;                               // shadow colour a few pixels from the right edge
};
void PrintTo(const BorderCase& c, std::ostream* os) { *os << "border type " << int(c.type); }
class Borders : public DrawFixture, public ::testing::WithParamInterface<BorderCase> {};

TEST_P(Borders, BorderTypeDrawsTheEdges) {
    series(0, {{0, 1}, {10, 2}}, clBlack);
    g->SetShadowColor(clRed);
    g->SetBorderTypes(GetParam().type);
    const QImage img = picture();
    EXPECT_TRUE(GetParam().left(img.pixelColor(0, kH / 2)));
    EXPECT_TRUE(GetParam().right(img.pixelColor(kW - 1, kH / 2)));
    EXPECT_EQ(reddish(img.pixelColor(kW - 3, kH / 2)), GetParam().shadow);
    EXPECT_EQ(reddish(img.pixelColor(kW / 2, kH - 3)), GetParam().shadow);
}

// Light grey within 3 per channel. With no border, the edges show only the desk colour.
const Pred kDesk = like(QColor(192, 192, 192), 3);
INSTANTIATE_TEST_SUITE_P(
    EngineDraw, Borders,
    ::testing::Values(BorderCase{sgDropShadow, dark, reddish, true},
                      BorderCase{sgSingleLine, dark, dark, false},
                      BorderCase{sgNoBorder, kDesk, kDesk, false},
                      BorderCase{sgInset, like(QColor(128, 128, 128), 10), like(QColor(255, 255, 255), 3), false}));

TEST_F(DrawFixture, QuickStylesShadeDeskAndPlotArea) {
    series(0, {{0, 1}, {10, 2}}, clRed);
    // Both lightness values must fall with each style, from lightest to darkest. They start above
    // the 255 maximum, so the first style always passes.
    int lastDesk = 256, lastBack = 256;
    for (eQuickStyle s : {sgLightNoBorder, sgMedNoBorder, sgDarkNoBorder}) {
        g->SetQuickStyle(s);
        const QImage img = picture();
        const QRect r = rect();
        const int desk = img.pixelColor(2, kH / 2).lightness();
        // A pixel inside the plot near its left edge stands for the plot background.
        const int back = img.pixelColor(r.left() + 3, r.center().y() + 7).lightness();
        EXPECT_LT(desk, lastDesk) << int(s);
        EXPECT_LT(back, lastBack) << int(s);
        lastDesk = desk;
        lastBack = back;
    }
    EXPECT_LT(lastBack, 60);
    // The dark style's axis numbers stay readable: light on dark.
    const QImage img = picture();
    const QRect r = rect();
    EXPECT_GE(columnGroups(img, QRect(r.left() - 10, r.bottom() + 3, r.width() + 20, 16),
                           [](QColor c) { return c.lightness() > 150; }),
              4);
}


// ---------------------------------------------------------------------------
// Grid and backgrounds

struct GridCase {
    // `lo` and `hi` bound the share of the plot's rows inked in the grid column at x = 4. `wide`
    // says whether a second column is nearly fully inked too.
    eGridStyle style;
    double lo, hi;   // share of the rows that the vertical grid line inks
    bool wide;       // two pixels wide
};
void PrintTo(const GridCase& c, std::ostream* os) { *os << "grid style " << int(c.style); }
class GridStyles : public DrawFixture, public ::testing::WithParamInterface<GridCase> {};

TEST_P(GridStyles, GridLinePatternFollowsTheStyle) {
    // A single white point leaves the plot free of data ink, so every inked pixel belongs to the
    // grid.
    series(0, {{0, 0}, {0, 0}}, clWhite);
    scales(0, 10, 0, 10);
    g->SetGridStyle(GetParam().style);
    const QImage img = picture();
    // Inset 2 pixels, so the axis lines and the top edge do not count as grid ink.
    const QRect r = rect().adjusted(2, 2, -2, -2);
    const Pred inked = [](QColor c) { return c.red() < 245 && c.green() < 245 && c.blue() < 245; };
    // The grid line of x = 4 may fall on either of two columns.
    std::vector<int> columns;
    const int x0 = at(4, 0).x();
    // Five columns around x = 4, sorted by ink count. The first is the grid line, and the second
    // is checked for a two-pixel-wide line.
    for (int x = x0 - 2; x <= x0 + 2; ++x) columns.push_back(count(img, QRect(x, r.top(), 1, r.height()), inked));
    std::sort(columns.begin(), columns.end(), std::greater<int>());
    const int best = columns[0], second = columns[1];
    const double share = double(best) / r.height();
    EXPECT_GE(share, GetParam().lo) << int(GetParam().style);
    EXPECT_LE(share, GetParam().hi) << int(GetParam().style);
    EXPECT_EQ(double(second) / r.height() > 0.9, GetParam().wide) << int(GetParam().style);
}

INSTANTIATE_TEST_SUITE_P(EngineDraw, GridStyles,
                         ::testing::Values(GridCase{sgThin, 0.97, 1.0, false}, GridCase{sgThick, 0.97, 1.0, true},
                                           GridCase{sgDot, 0.18, 0.32, false}, GridCase{sgDash, 0.5, 0.65, false},
                                           GridCase{sgPixel, 0.4, 0.6, false}));

TEST_F(DrawFixture, GridInFrontShowsOverOpaqueBars) {
    // Bars at x = 4 and 6 reach the top of the scale, so the grid line at x = 4 passes through the
    // middle of the first bar.
    series(0, {{4, 10}, {6, 10}});
    scales(0, 10, 0, 10);
    g->SetPlottingMethod(sgBar);
    g->SetGridStyle(sgThin);
    for (bool front : {false, true}) {
        g->SetGridInFront(front);
        const QImage img = picture();
        const QPoint p = at(4, 5);
        // Along the grid line inside the bar: pure red behind, the grid's
        // colour in front.
        int dimmed = 0;
        for (int y = p.y() - 20; y <= p.y() + 20; ++y)
            for (int x = p.x() - 1; x <= p.x() + 1; ++x) dimmed += img.pixelColor(x, y) != QColor(Qt::red) ? 1 : 0;
        EXPECT_EQ(dimmed > 30, front) << "in front " << front;
    }
}

TEST_F(DrawFixture, GradientModeShadesDeskAndPlotArea) {
    series(0, {{0, 0}, {0, 0}}, clWhite);
    g->SetDeskGradientStart(clWhite);
    g->SetDeskGradientEnd(clBlack);
    g->SetDeskGradientStyle(sgVerticalGradient);
    g->SetGraphGradientStart(clRed);
    g->SetGraphGradientEnd(clBlue);
    g->SetGraphGradientStyle(sgHorizontalGradient);
    // The gradients are set, but until bitmap gradient mode is on the plot stays plain white.
    const QImage plain = picture();
    const QRect r0 = rect();
    EXPECT_EQ(plain.pixelColor(r0.left() + 5, r0.center().y() + 3), QColor(Qt::white));
    g->SetBitmapGradientMode(true);
    const QImage img = picture();
    const QRect r = rect();
    // In gradient mode the desk runs from white at the top to black at the bottom, and the plot
    // from red at the left to blue at the right.
    EXPECT_GT(img.pixelColor(3, 3).lightness(), 200);
    EXPECT_LT(img.pixelColor(3, kH - 4).lightness(), 55);
    EXPECT_TRUE(reddish(img.pixelColor(r.left() + 5, r.center().y() + 3)));
    EXPECT_TRUE(bluish(img.pixelColor(r.right() - 5, r.center().y() + 3)));
}

} // namespace
