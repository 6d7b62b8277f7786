// What leaves the program from a graph: printouts look like the PDF export,
// scaled to the page, at any printer resolution; SVG pictures (file and
// clipboard) keep the curves inside the plot area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QScreen>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <vector>
#include <qcustomplot.h>

#include "app/MainGraphs.h"
#include "chart/Graph.h"
#include "chart/Pesgvcl.h"
#include "chart/engine/GraphEngineQcp.h"
#include "support/FakeServices.h"
#include "support/GraphPixels.h"
#include "support/PdfText.h"

using testing_support::colourPixels;
using testing_support::FakeServices;
using testing_support::pdfWords;
using testing_support::PdfWord;

namespace {

// The Signal tab's graph at its design size with a noise curve and a signal
// envelope that leaves the manual range at the top and comes back.
struct GraphOutput : ::testing::Test {
    FakeServices services;
    QTemporaryDir dir;
    chartengine::QcpGraphEngine engine;
    PESGraph g{nullptr, &engine};

    void SetUp() override {
        ApplyMainWindowGraphSettings(&g, MainWindowGraph::Main);
        g.resize(685, 543);
        g.show();
        InitGraph(&g, QStringLiteral("Positive Signal Envelope"), QStringLiteral("ms"));
        AddGraphSubset(&g, 0, 200, 0.5f, QStringLiteral("Noise"), QStringLiteral("nV"), clBlack, 0.0f);
        AddGraphSubset(&g, 1, 200, 0.5f, QStringLiteral("Signal P1"), QStringLiteral("nV"), clBlue, 0.0f);
        for (int p = 0; p < 200; ++p) {
            g.SetYData(0, p, 50.0f + 20.0f * std::sin(p * 0.2f));
            g.SetYData(1, p, 1500.0f * std::cos(p * 0.05f) + 400.0f);
        }
        g.SetManualScaleControlY(sgManualMinAndMax);
        SetGraphYRange(&g, 1000);
    }
    QRect plotRect() { return engine.plotRect(g.hObject(), 0); }
    // Prints through the print dialog action into a PDF at `dpi`; returns
    // the page's printable area in points.
    QRectF printTo(const QString& pdf, int dpi) {
        QRectF page;
        auto keep = chartengine::graphUiHooks().preparePrinter;
        chartengine::graphUiHooks().preparePrinter = [&](QPrinter& p, bool) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(pdf);
            p.setResolution(dpi);
            page = p.pageLayout().paintRect(QPageLayout::Point);
            return true;
        };
        g.SetPEactions(sgPrintDialog);
        chartengine::graphUiHooks().preparePrinter = keep;
        return page;
    }
    QRect legendRect() {
        for (QCPLayoutElement* e : engine.plot(g.hObject())->plotLayout()->elements(true))
            if (auto* l = qobject_cast<QCPLegend*>(e)) return l->outerRect();
        return QRect();
    }
};

// Median height of the words that are axis numbers.
double numberHeight(const std::vector<PdfWord>& words) {
    std::vector<double> h;
    static const QRegularExpression number(QStringLiteral(R"(^-?\d+(\.\d+)?$)"));
    for (const PdfWord& w : words)
        if (number.match(w.text).hasMatch()) h.push_back(w.box.height());
    if (h.empty()) return 0;
    std::sort(h.begin(), h.end());
    return h[h.size() / 2];
}

bool hasWord(const std::vector<PdfWord>& words, const QString& t) {
    return std::any_of(words.begin(), words.end(), [&](const PdfWord& w) { return w.text == t; });
}

// Height of the word t in points (0 when it is not there).
double wordHeight(const std::vector<PdfWord>& words, const QString& t) {
    for (const PdfWord& w : words)
        if (w.text == t) return w.box.height();
    return 0;
}

} // namespace

// A 1200 dpi printer gets the export's picture scaled to its page: axis
// numbers as large as the export's times the page scale, and the labels and
// the legend are there.
TEST_F(GraphOutput, PrintoutAt1200DpiMatchesThePdfExportScaledToThePage) {
    const QString exported = dir.filePath(QStringLiteral("export.pdf"));
    const QString printed = dir.filePath(QStringLiteral("print.pdf"));
    ASSERT_TRUE(engine.toFile(g.hObject(), chartengine::GraphFormat::Metafile, QSize(), exported));
    const QRectF page = printTo(printed, 1200);

    std::vector<PdfWord> ex, pr;
    ASSERT_TRUE(pdfWords(exported, ex));
    ASSERT_TRUE(pdfWords(printed, pr));
    const double exH = numberHeight(ex), prH = numberHeight(pr);
    ASSERT_GT(exH, 4.0);
    // The export is 685 x 543 pixels at 96 per inch; the printout fills the page.
    const double scale = std::min(page.width() / (685 * 0.75), page.height() / (543 * 0.75));
    EXPECT_NEAR(prH, exH * scale, 1.5) << "export " << exH << " pt, printout " << prH << " pt, page scale " << scale;
    for (const char* w : {"nV", "ms", "Noise", "Signal", "Positive"}) EXPECT_TRUE(hasWord(pr, w)) << w;
    // Still readable on screen resolution printers: the same sizes.
    EXPECT_LT(prH, 20.0);
}

// Every text of a printout keeps its size relative to the picture: the
// extra title lines and the annotations in the plot too, not only the axis
// numbers and titles.
TEST_F(GraphOutput, PrintoutTextsInAndAroundThePlotScaleWithThePicture) {
    g.SetMultiSubTitles(0, QStringLiteral("Extraline"));
    g.SetShowGraphAnnotations(true);
    g.SetGraphAnnotationX(0, 40);
    g.SetGraphAnnotationY(0, 500);
    g.SetGraphAnnotationText(0, QStringLiteral("Marker"));
    g.SetShowHorzLineAnnotations(true);
    g.SetHorzLineAnnotation(0, 300);
    g.SetHorzLineAnnotationText(0, QStringLiteral("Limit"));
    g.SetPEactions(sgReinitAndReset);
    const QString exported = dir.filePath(QStringLiteral("export.pdf"));
    const QString printed = dir.filePath(QStringLiteral("print.pdf"));
    ASSERT_TRUE(engine.toFile(g.hObject(), chartengine::GraphFormat::Metafile, QSize(), exported));
    const QRectF page = printTo(printed, 1200);
    const double scale = std::min(page.width() / (685 * 0.75), page.height() / (543 * 0.75));
    std::vector<PdfWord> ex, pr;
    ASSERT_TRUE(pdfWords(exported, ex));
    ASSERT_TRUE(pdfWords(printed, pr));
    for (const char* w : {"Extraline", "Marker", "Limit"}) {
        const double exH = wordHeight(ex, w), prH = wordHeight(pr, w);
        ASSERT_GT(exH, 4.0) << w;
        EXPECT_NEAR(prH, exH * scale, 1.5) << w << ": export " << exH << " pt, printout " << prH << " pt";
    }
}

// The SVG picture rendered back: no pixel of the signal's colour outside the
// plot area, where it would cover axis numbers, labels and legend; plenty
// inside. Both the file and the clipboard copy.
TEST_F(GraphOutput, SvgCurvesStayInsideThePlotArea) {
    const QRect plot = plotRect();
    ASSERT_GT(plot.width(), 100);
    const QString file = dir.filePath(QStringLiteral("graph.svg"));
    ASSERT_TRUE(engine.toFile(g.hObject(), chartengine::GraphFormat::Metafile, QSize(), file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(engine.toClipboard(g.hObject(), chartengine::GraphFormat::Metafile, QSize()));
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    const struct {
        const char* what;
        QByteArray svg;
    } cases[] = {{"file", f.readAll()}, {"clipboard", clip->data(QStringLiteral("image/svg+xml"))}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QSvgRenderer svg(c.svg);
        ASSERT_TRUE(svg.isValid());
        EXPECT_EQ(svg.viewBox().size(), QSize(685, 543));
        QImage img(685, 543, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter painter(&img);
        svg.render(&painter);
        painter.end();
        const QColor blue(0, 0, 255);
        // Above the plot area's bottom: titles, y numbers and labels; the
        // legend (above the plot, as the main window places it) shows a
        // short line of the signal's colour.
        const QRect around(0, 0, img.width(), plot.bottom() + 3);
        EXPECT_EQ(colourPixels(img, blue, around, plot.adjusted(-2, -2, 2, 2)) - colourPixels(img, blue, legendRect()), 0);
        EXPECT_GT(colourPixels(img, blue, plot), 200);
    }
}

// The SVG says how large it is on paper: its pixels at the screen's
// resolution, not at 72 per inch.
TEST_F(GraphOutput, SvgPhysicalSizeFollowsTheScreenResolution) {
    const QString file = dir.filePath(QStringLiteral("graph.svg"));
    ASSERT_TRUE(engine.toFile(g.hObject(), chartengine::GraphFormat::Metafile, QSize(), file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString svg = QString::fromUtf8(f.readAll());
    const auto m = QRegularExpression(QStringLiteral(R"(width="([\d.]+)mm")")).match(svg);
    ASSERT_TRUE(m.hasMatch());
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    EXPECT_NEAR(m.captured(1).toDouble(), 685 * 25.4 / dpi, 1.0);
}

// The export dialog offers JPEG only where the graph allows it (not on the
// sounding curve), and a JPEG name typed anyway writes nothing.
TEST(GraphExportDialog, JpegOnlyWhereAllowed) {
    FakeServices services;
    QTemporaryDir dir;
    chartengine::QcpGraphEngine engine;
    const struct {
        MainWindowGraph which;
        bool jpeg;
    } cases[] = {{MainWindowGraph::Main, true}, {MainWindowGraph::Moment, false}, {MainWindowGraph::System, true}};
    for (const auto& c : cases) {
        PESGraph g(nullptr, &engine);
        ApplyMainWindowGraphSettings(&g, c.which);
        services.saveFilters.clear();
        services.boxes.clear();
        services.saveFileResult = dir.filePath(QStringLiteral("graph%1.jpg").arg(int(c.which)));
        g.SetPEactions(sgExportDialog);
        ASSERT_EQ(services.saveFilters.size(), 1);
        EXPECT_EQ(services.saveFilters[0].contains(QStringLiteral("*.jpg")), c.jpeg);
        EXPECT_EQ(QFile::exists(services.saveFileResult), c.jpeg);
        EXPECT_EQ(services.boxes.size(), c.jpeg ? 0u : 1u);
    }
}

// Diagnostic sweeps draw two curves with points on splines: the legend names
// those two curves and nothing else.
TEST(GraphLegend, PointsOnSplinesAddNoEntriesOfTheirOwn) {
    FakeServices services;
    QTemporaryDir dir;
    chartengine::QcpGraphEngine engine;
    PESGraph g(nullptr, &engine);
    ApplyMainWindowGraphSettings(&g, MainWindowGraph::System);
    g.resize(600, 400);
    g.show();
    InitGraph(&g, QStringLiteral("Freq. tunings"), QStringLiteral("Hz"));
    AddGraphSubset(&g, 1, 20, 10.0f, QStringLiteral("Noise/Freq."), QStringLiteral("KAmpl"), clRed, 1000.0f);
    AddGraphSubset(&g, 0, 20, 10.0f, QStringLiteral("KAmpl/Freq."), QStringLiteral("KAmpl"), clBlue, 1000.0f);
    g.SetSubsets(2);
    g.SetRYAxisComparisonSubsets(1);
    g.SetPlottingMethod(sgPointsPlusSpline);
    g.SetPlottingMethodII(sgPointsPlusSpline2);
    for (int p = 0; p < 20; ++p) {
        g.SetYData(0, p, 1.0f + p * 0.1f);
        g.SetYData(1, p, 30.0f - p);
    }
    g.SetPEactions(sgReinitAndReset);
    const QString pdf = dir.filePath(QStringLiteral("legend.pdf"));
    ASSERT_TRUE(engine.toFile(g.hObject(), chartengine::GraphFormat::Metafile, QSize(), pdf));
    std::vector<PdfWord> words;
    ASSERT_TRUE(pdfWords(pdf, words));
    EXPECT_TRUE(hasWord(words, QStringLiteral("KAmpl/Freq.")));
    EXPECT_TRUE(hasWord(words, QStringLiteral("Noise/Freq.")));
    EXPECT_FALSE(hasWord(words, QStringLiteral("Graph")));
}
