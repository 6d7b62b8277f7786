// A graph is the same picture every time it is drawn: drawn on the screen,
// exported as PNG, PDF and SVG and printed, in turns, over a scan of sizes
// and axis-number fonts, every screen picture and every PNG are alike, the
// plot area reported after each draw is the one just drawn, and the PDF,
// the SVG and the printout carry the same axis numbers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/GraphPictures.h"

using testing_support::Format;
using testing_support::nameOf;
using testing_support::PdfWord;

namespace {

struct Graph {
    const char* name;
    double x0, x1, y0, y1;   // the curve's range
    bool logX = false;
    bool stacked = false;    // a second subset on an axis of its own below
};

struct RepeatCase {
    Graph graph;
    int width, height;
    float factor;   // FontSizeGNCntl
};
void PrintTo(const RepeatCase& c, std::ostream* os) {
    *os << c.graph.name << " " << c.width << "x" << c.height << " numbers x" << c.factor;
}

class Repeat : public testing_support::GraphPictures, public ::testing::WithParamInterface<RepeatCase> {
protected:
    // The picture on the screen: what the control paints.
    QImage screen() {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::magenta);
        QPainter p(&img);
        eng.render(g->hObject(), p, QRect(QPoint(0, 0), size));
        return img;
    }

    // The plot areas of every stacked axis, as the engine reports them.
    std::vector<QRect> plotAreas() {
        // Whatever the hidden plot widget does in the meantime.
        QCoreApplication::processEvents();
        std::vector<QRect> out;
        for (int a = 0; a < (GetParam().graph.stacked ? 2 : 1); ++a) out.push_back(eng.plotRect(g->hObject(), a));
        return out;
    }

    // The texts of the words that read as numbers, in reading order.
    static std::vector<std::string> numbersOf(const std::vector<PdfWord>& words) {
        std::vector<std::string> out;
        for (const PdfWord& w : words) {
            bool ok = false;
            w.text.toDouble(&ok);
            if (ok) out.push_back(w.text.toStdString());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // The texts the SVG file draws that read as numbers.
    std::vector<std::string> svgNumbers() {
        QFile f(file(Format::Svg));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QString svg = QString::fromUtf8(f.readAll());
        std::vector<std::string> out;
        static const QRegularExpression text(R"(<text[^>]*>\s*([^<]*?)\s*</text>)");
        for (auto m = text.globalMatch(svg); m.hasNext();) {
            const QString t = m.next().captured(1);
            bool ok = false;
            t.toDouble(&ok);
            if (ok) out.push_back(t.toStdString());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Screen, PNG, PDF, PNG, a PNG of another size, screen, SVG, PNG, printout,
// PNG, screen: the order in which a graph that never settled showed four
// layouts in turn, and a picture of another size between.
TEST_P(Repeat, EveryDrawIsTheSamePictureInEveryOutput) {
    const RepeatCase& c = GetParam();
    resize(QSize(c.width, c.height));
    std::vector<std::pair<float, float>> points;
    for (int i = 0; i <= 10; ++i)
        points.push_back({float(c.graph.x0 + (c.graph.x1 - c.graph.x0) * i / 10),
                          float(c.graph.y0 + (c.graph.y1 - c.graph.y0) * ((i * 7) % 11) / 10)});
    series(0, points, clRed);
    if (c.graph.stacked) {
        series(1, points, clBlue);
        g->SetMultiAxesSubsets(0, 1);
        g->SetMultiAxesSubsets(1, 1);
    }
    if (c.graph.logX) g->SetXAxisScaleControl(sgLog);
    g->SetFontSizeGNCntl(c.factor);
    g->SetPEactions(sgReinitAndReset);
    rebuildBeforeEachOutput = false;

    const QImage firstScreen = screen();
    const std::vector<QRect> areas = plotAreas();
    const QImage png = picture(Format::Png);
    EXPECT_EQ(plotAreas(), areas) << "after the PNG";
    EXPECT_TRUE(png == firstScreen) << "the PNG is not the screen's picture";

    const std::vector<std::string> pdf = numbersOf(words(Format::Pdf));
    EXPECT_EQ(plotAreas(), areas) << "after the PDF";
    EXPECT_TRUE(picture(Format::Png) == png) << "the PNG after the PDF";
    // In the default font every graph of the scan has numbers to compare.
    if (c.factor == 1) {
        EXPECT_GE(pdf.size(), 2u);
    }

    // A PNG of another size between.
    const QSize own = size;
    size = QSize(own.width() * 2, own.height() * 3 / 2);
    picture(Format::Png);
    size = own;
    EXPECT_EQ(plotAreas(), areas) << "after a PNG of another size";
    EXPECT_TRUE(screen() == firstScreen) << "the screen after a PNG of another size";

    picture(Format::Svg);
    EXPECT_EQ(plotAreas(), areas) << "after the SVG";
    EXPECT_EQ(svgNumbers(), pdf) << "the SVG's numbers";
    EXPECT_TRUE(picture(Format::Png) == png) << "the PNG after the SVG";

    EXPECT_EQ(numbersOf(words(Format::Print)), pdf) << "the printout's numbers";
    EXPECT_EQ(plotAreas(), areas) << "after the printout";
    EXPECT_TRUE(picture(Format::Png) == png) << "the PNG after the printout";

    EXPECT_TRUE(screen() == firstScreen) << "the screen at the end";
    EXPECT_EQ(plotAreas(), areas) << "at the end";
}

std::vector<RepeatCase> repeatCases() {
    const Graph graphs[] = {{"offset", 1990, 2030, 101.5, 102.5},
                            {"log_x", 0.01, 100, 0, 1, true},
                            {"stacked", 0, 76800, -250, 250, false, true}};
    const int widths[] = {160, 192, 224, 256, 300, 320, 352, 384};
    const float factors[] = {1, 3, 4};
    std::vector<RepeatCase> out;
    for (const Graph& graph : graphs)
        for (int w : widths)
            for (float f : factors) out.push_back({graph, w, w * 3 / 4, f});
    return out;
}

INSTANTIATE_TEST_SUITE_P(GraphPictures, Repeat, ::testing::ValuesIn(repeatCases()),
                         [](const ::testing::TestParamInfo<RepeatCase>& i) {
                             return std::string(i.param.graph.name) + "_" + std::to_string(i.param.width) + "x" +
                                    std::to_string(i.param.height) + "_times" + std::to_string(int(i.param.factor));
                         });

} // namespace
