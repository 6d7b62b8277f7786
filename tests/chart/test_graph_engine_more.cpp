// The real graph engine, drawn offscreen through the graph control:
// logarithmic scales, font-size factors and data labels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <qcustomplot.h>

#include "support/FakeServices.h"
#include "support/GraphSeries.h"
#include "support/PdfText.h"
#include "chart/Pesgvcl.h"
#include "chart/engine/GraphEngineQcp.h"

using chartengine::QcpGraphEngine;

namespace {

struct MoreEngineFixture : ::testing::Test {
    testing_support::FakeServices services;
    QTemporaryDir dir;
    QcpGraphEngine eng;
    // The graph control is built with a pointer to eng, which is declared just above it, so the
    // engine exists before the control is built and is destroyed only after it.
    std::unique_ptr<PESGraph> g = std::make_unique<PESGraph>(nullptr, &eng);

    void SetUp() override {
        g->resize(400, 300);
        // The control and the engine's own object are both set to 400 by 300, the size of the
        // image picture() renders into, so pixel coordinates read from the axes match the image.
        eng.resize(g->hObject(), 400, 300);
    }

    void series(int subset, const std::vector<std::pair<float, float>>& xy, TColor colour = clRed) {
        testing_support::setSeries(*g, subset, xy, colour);
    }

    // Renders the engine's current plot into a fresh image filled with magenta, so any pixel the
    // engine leaves unpainted stays magenta; magenta has red equal to blue, so reddish() never
    // mistakes it for the curve.
    QImage picture() {
        QImage img(400, 300, QImage::Format_ARGB32);
        img.fill(Qt::magenta);
        QPainter p(&img);
        eng.render(g->hObject(), p, img.rect());
        return img;
    }

    QCustomPlot* plot() { return eng.plot(g->hObject()); }
    QCPAxis* axis(QCPAxis::AxisType t) { return plot()->axisRect(0)->axis(t); }

    // A box of the PDF export (points) in the picture's pixels.
    static QRectF inPixels(const QRectF& points) {
        // Dividing by 0.75 turns a box measured in points into one measured in pixels, for example
        // a word 30 points from the left lands 40 pixels from the left.
        return QRectF(points.topLeft() / 0.75, points.size() / 0.75);
    }

    // The words drawn inside the plot area of the graph's PDF export: the
    // data labels (the axis numbers are outside it).
    std::vector<testing_support::PdfWord> labelsDrawn() {
        // The reinit and the picture() call lay the plot out before the export, so plotRect() read
        // afterwards describes the same layout the PDF was written from.
        g->SetPEactions(sgReinitAndReset);
        picture();
        const QString pdf = dir.filePath(QStringLiteral("labels.pdf"));
        // EXPECT rather than ASSERT, because gtest only allows ASSERT macros in functions
        // returning void and this one returns the words.
        EXPECT_TRUE(eng.toFile(g->hObject(), chartengine::GraphFormat::Metafile, QSize(400, 300), pdf));
        std::vector<testing_support::PdfWord> words, inside;
        EXPECT_TRUE(testing_support::pdfWords(pdf, words));
        const QRect area = eng.plotRect(g->hObject(), 0);
        // A word counts as a data label when its centre, converted to pixels, falls inside the
        // plot area; axis numbers sit outside that rectangle.
        for (const auto& w : words)
            if (area.contains(inPixels(w.box).center().toPoint())) inside.push_back(w);
        return inside;
    }

    // Tests every pixel of the square of side 2*radius+1 around at (25 pixels for the default
    // radius of 2), skipping pixels outside the image, and reports whether any of them satisfies
    // want.
    static bool near(const QImage& img, QPoint at, const std::function<bool(QColor)>& want, int radius = 2) {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const QPoint p = at + QPoint(dx, dy);
                if (img.rect().contains(p) && want(img.pixelColor(p))) return true;
            }
        return false;
    }
    // Red must exceed both green and blue by more than 50, so pure red passes while magenta (red
    // 255, blue 255) and grey do not.
    static bool reddish(QColor c) { return c.red() - c.green() > 50 && c.red() - c.blue() > 50; }
};

TEST_F(MoreEngineFixture, LogYScaleUsesDecadesAndDrawsTheCurveWhereItsDataIs) {
    series(0, {{1, 1}, {2, 10}, {3, 100}, {4, 1000}});
    g->SetYAxisScaleControl(sgLog);
    g->SetPEactions(sgReinitAndReset);
    const QImage img = picture();
    QCPAxis* y = axis(QCPAxis::atLeft);
    EXPECT_EQ(y->scaleType(), QCPAxis::stLogarithmic);
    EXPECT_TRUE(y->ticker().dynamicCast<QCPAxisTickerLog>());
    EXPECT_EQ(axis(QCPAxis::atBottom)->scaleType(), QCPAxis::stLinear);
    // Whole decades, read back as the automatic limits.
    EXPECT_DOUBLE_EQ(y->range().lower, 1);
    EXPECT_DOUBLE_EQ(y->range().upper, 1000);
    EXPECT_DOUBLE_EQ(g->GetManualMaxY(), 1000);
    // Equal ratios sit at equal heights: 10 is a third of the way up.
    const double p1 = y->coordToPixel(1), p10 = y->coordToPixel(10), p1000 = y->coordToPixel(1000);
    // On a log axis 1, 10 and 1000 are decades 0, 1 and 3, so the pixel distance from 1 to 10 is a
    // third of the distance from 1 to 1000, within one pixel.
    EXPECT_NEAR(p10 - p1, (p1000 - p1) / 3, 1.0);
    // The line from (1,1) to (2,10) passes through x = 1.5 at y = sqrt(10).
    const QPoint mid(int(axis(QCPAxis::atBottom)->coordToPixel(1.5)), int(y->coordToPixel(std::sqrt(10.0))));
    EXPECT_TRUE(near(img, mid, reddish));
}

TEST_F(MoreEngineFixture, NonPositiveValuesOnALogScaleAreGaps) {
    // Zero and negative y on a log y axis, negative x on a log x axis.
    series(0, {{1, 10}, {2, 0}, {3, 10}, {4, -5}, {5, 10}, {6, 100}});
    series(1, {{-1, 50}, {10, 50}, {20, 50}, {30, 50}, {40, 50}, {50, 50}}, clBlue);
    g->SetYAxisScaleControl(sgLog);
    g->SetXAxisScaleControl(sgLog);
    g->SetManualScaleControlY(sgManualMinAndMax);
    g->SetManualMinY(-3);   // not drawable on a log scale: the automatic limit stands in
    g->SetManualMaxY(1000);
    g->SetPEactions(sgReinitAndReset);
    picture();
    EXPECT_EQ(axis(QCPAxis::atBottom)->scaleType(), QCPAxis::stLogarithmic);
    const QCPRange yr = axis(QCPAxis::atLeft)->range();
    // The manual minimum of -3 is rejected, so the lower limit must come out positive.
    EXPECT_GT(yr.lower, 0);
    EXPECT_DOUBLE_EQ(yr.upper, 1000);
    const QCPRange xr = axis(QCPAxis::atBottom)->range();
    EXPECT_GT(xr.lower, 0);
    EXPECT_GE(xr.upper, 20);
    auto gapsOf = [&](int graph) {
        std::vector<int> gaps;
        int i = 0;
        // Walks the graph's stored points in order, recording the index of each point whose value
        // was turned into NaN.
        for (auto it = plot()->graph(graph)->data()->constBegin(); it != plot()->graph(graph)->data()->constEnd(); ++it, ++i)
            if (std::isnan(it->value)) gaps.push_back(i);
        return gaps;
    };
    // Subset 0's y = 0 and y = -5 are its second and fourth points, indexes 1 and 3.
    EXPECT_EQ(gapsOf(0), (std::vector<int>{1, 3}));
    // Subset 1's only bad point is x = -1, at index 0, so a bad x also becomes a NaN value.
    EXPECT_EQ(gapsOf(1), (std::vector<int>{0}));
}

TEST_F(MoreEngineFixture, LogRightAxisAndLinearByDefault) {
    series(0, {{1, 1}, {2, 2}});
    series(1, {{1, 5}, {2, 500}}, clBlue);
    g->SetRYAxisComparisonSubsets(1);
    g->SetRYAxisScaleControl(sgLog);
    g->SetPEactions(sgReinitAndReset);
    picture();
    EXPECT_EQ(axis(QCPAxis::atLeft)->scaleType(), QCPAxis::stLinear);
    EXPECT_EQ(axis(QCPAxis::atRight)->scaleType(), QCPAxis::stLogarithmic);
    EXPECT_DOUBLE_EQ(axis(QCPAxis::atRight)->range().lower, 1);
    // The right subset's data 5..500 is widened to the enclosing whole decades 1..1000, while the
    // left axis stays linear.
    EXPECT_DOUBLE_EQ(axis(QCPAxis::atRight)->range().upper, 1000);
}

TEST_F(MoreEngineFixture, FontSizeFactorsScaleTheirTexts) {
    series(0, {{1, 1}, {2, 2}});
    g->SetSubsetLabels(0, "S0");
    g->SetMainTitle("Title");
    g->SetYAxisLabel("Y");
    g->SetShowLegend(true);
    g->SetPEactions(sgReinitAndReset);
    picture();
    // Reads the current point size of the title, the left tick numbers, the left axis label and
    // the legend. The legend stays 0 when the layout holds none, which the ASSERTs on base rule
    // out.
    auto sizes = [&] {
        std::map<std::string, double> m;
        for (int i = 0; i < plot()->plotLayout()->elementCount(); ++i)
            if (auto* t = qobject_cast<QCPTextElement*>(plot()->plotLayout()->elementAt(i)))
                m["title"] = t->font().pointSizeF();
        m["numbers"] = axis(QCPAxis::atLeft)->tickLabelFont().pointSizeF();
        m["label"] = axis(QCPAxis::atLeft)->labelFont().pointSizeF();
        m["legend"] = 0;
        for (int i = 0; i < plot()->plotLayout()->elementCount(); ++i)
            if (auto* l = qobject_cast<QCPLegend*>(plot()->plotLayout()->elementAt(i))) m["legend"] = l->font().pointSizeF();
        return m;
    };
    const auto base = sizes();
    ASSERT_GT(base.at("title"), 0);
    ASSERT_GT(base.at("legend"), 0);

    struct Case { const char* name; std::function<void()> set; std::map<std::string, double> factor; };
    const Case cases[] = {
        {"global", [&] { g->SetFontSizeGlobalCntl(1.5f); },
         {{"title", 1.5}, {"numbers", 1.5}, {"label", 1.5}, {"legend", 1.5}}},
        {"title", [&] { g->SetFontSizeTitleCntl(2.0f); },
         {{"title", 2.0}, {"numbers", 1}, {"label", 1}, {"legend", 1}}},
        {"grid numbers", [&] { g->SetFontSizeGNCntl(0.5f); },
         {{"title", 1}, {"numbers", 0.5}, {"label", 1}, {"legend", 1}}},
        {"axis labels and legend", [&] { g->SetFontSizeALCntl(1.25f); g->SetFontSizeLegendCntl(0.75f); },
         {{"title", 1}, {"numbers", 1}, {"label", 1.25}, {"legend", 0.75}}},
        {"global times legend", [&] { g->SetFontSizeGlobalCntl(2.0f); g->SetFontSizeLegendCntl(0.5f); },
         {{"title", 2}, {"numbers", 2}, {"label", 2}, {"legend", 1}}},
        // Unset, zero, negative or non-finite factors draw at the normal size.
        {"bad factors", [&] { g->SetFontSizeGlobalCntl(-2.0f); g->SetFontSizeTitleCntl(NAN); },
         {{"title", 1}, {"numbers", 1}, {"label", 1}, {"legend", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every factor is put back to 1 through member-function pointers before each case, so a
        // factor set by an earlier case cannot leak into the next one's expectations.
        for (auto set : {&PESGraph::SetFontSizeGlobalCntl, &PESGraph::SetFontSizeTitleCntl, &PESGraph::SetFontSizeGNCntl,
                          &PESGraph::SetFontSizeALCntl, &PESGraph::SetFontSizeLegendCntl})
            (g.get()->*set)(1.0f);
        c.set();
        g->SetPEactions(sgReinitAndReset);
        picture();
        const auto now = sizes();
        // Each text must come out at its base size times the case's factor. The "global times
        // legend" case shows the factors multiply: 2.0 * 0.5 gives the legend 1.
        for (const auto& [what, f] : c.factor) EXPECT_NEAR(now.at(what), base.at(what) * f, 0.01) << what;
    }
}

TEST_F(MoreEngineFixture, EnlargedAxisNumbersGetFewerTicksThatDoNotOverlap) {
    // The moment graph's look: a global factor of 2.5 on a small graph.
    series(0, {{9, 100}, {12, 110}, {15, 120}, {18, 130}, {21, 140}, {24, 150}});
    for (const float factor : {1.0f, 2.5f}) {
        SCOPED_TRACE(factor);
        g->SetFontSizeGlobalCntl(factor);
        g->SetPEactions(sgReinitAndReset);
        picture();
        QCPAxis* x = axis(QCPAxis::atBottom);
        // At a factor of 2.5 the bottom ticker is expected to ask for 2 ticks instead of 5.
        EXPECT_EQ(x->ticker()->tickCount(), factor > 1 ? 2 : 5);
        // Neighbouring numbers on the x axis leave room between them.
        const QFontMetrics fm(x->tickLabelFont());
        const QVector<double> ticks = x->tickVector();
        const QVector<QString> texts = x->tickVectorLabels();
        ASSERT_GE(ticks.size(), 2);
        for (int i = 1; i < ticks.size(); ++i) {
            const double gap = std::fabs(x->coordToPixel(ticks[i]) - x->coordToPixel(ticks[i - 1]));
            // Tick labels are centred on their ticks, so neighbours stay clear when the distance
            // between ticks exceeds half of each label's width, plus a 4 pixel margin.
            EXPECT_GT(gap, (fm.horizontalAdvance(texts[i]) + fm.horizontalAdvance(texts[i - 1])) / 2.0 + 4);
        }
    }
}

TEST_F(MoreEngineFixture, DataLabelsShowValuesPointLabelsOrDataPointLabels) {
    series(0, {{1, 10}, {2, 20}, {3, NAN}});
    series(1, {{1, 5}, {2, 6}, {3, 7}}, clBlue);
    g->SetPointLabels(0, "a");
    g->SetPointLabels(2, "c");
    g->SetDataPointLabels(1, 1, "b1");
    // Allowed but not switched on, or switched on but not allowed: none.
    g->SetAllowDataLabels(sgDataValues);
    // Data labels need both the allow mode and SetGraphDataLabels(true); this call and the next
    // pair each set only one of the two, so nothing is drawn.
    EXPECT_TRUE(labelsDrawn().empty());
    g->SetGraphDataLabels(true);
    g->SetAllowDataLabels(sgNoDataLabels);
    EXPECT_TRUE(labelsDrawn().empty());

    g->SetAllowDataLabels(sgDataValues);
    const std::vector<testing_support::PdfWord> values = labelsDrawn();
    std::multiset<QString> texts;
    for (const auto& w : values) texts.insert(w.text);
    // The NaN third point of subset 0 gets no label, leaving five values.
    EXPECT_EQ(texts, (std::multiset<QString>{"10", "20", "5", "6", "7"}));   // no label for the gap
    // Each label sits just above its point, centred on it.
    for (const auto& w : values)
        if (w.text == "6") {
            const QRectF box = inPixels(w.box);
            const QPointF point(axis(QCPAxis::atBottom)->coordToPixel(2), axis(QCPAxis::atLeft)->coordToPixel(6));
            EXPECT_NEAR(box.center().x(), point.x(), 2);
            // Pixel y grows downward, so the label's bottom lies between 8 pixels above the point
            // and 1 pixel below it.
            EXPECT_LE(box.bottom(), point.y() + 1);
            EXPECT_GE(box.bottom(), point.y() - 8);
        }

    auto textsOf = [&] {
        std::multiset<QString> out;
        for (const auto& w : labelsDrawn()) out.insert(w.text);
        return out;
    };
    g->SetAllowDataLabels(sgPointLabels);
    // Point labels go by point index across subsets: "a" at index 0 shows for both subsets, and
    // "c" at index 2 shows only for subset 1, because subset 0's third point is NaN.
    EXPECT_EQ(textsOf(), (std::multiset<QString>{"a", "a", "c"}));
    g->SetAllowDataLabels(sgDataPointLabels);
    // The data point label belongs to subset 1, point 1 alone, so only "b1" shows.
    EXPECT_EQ(textsOf(), (std::multiset<QString>{"b1"}));
}

TEST_F(MoreEngineFixture, DataLabelsAreLeftOutOfBigGraphs) {
    for (const int n : {chartengine::kMaxDataLabels, chartengine::kMaxDataLabels + 1}) {
        SCOPED_TRACE(n);
        // The subset and point counts are set again on each pass, because n changes between the
        // two passes.
        g->SetSubsets(1);
        g->SetPoints(n);
        for (int i = 0; i < n; ++i) {
            g->SetXData(0, i, float(i));
            g->SetYData(0, i, float(i % 7));
        }
        g->SetAllowDataLabels(sgDataValues);
        g->SetGraphDataLabels(false);
        g->SetPEactions(sgReinitAndReset);
        const QImage plain = picture();
        g->SetGraphDataLabels(true);
        g->SetPEactions(sgReinitAndReset);
        // The two pictures differ only when the labels are drawn. At kMaxDataLabels they are
        // drawn; one point more leaves them out, and the picture matches the plain one.
        EXPECT_EQ(picture() != plain, n <= chartengine::kMaxDataLabels);
    }
}

} // namespace
