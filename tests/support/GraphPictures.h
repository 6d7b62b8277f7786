// Graph pictures as each output shows them: the PNG file, the SVG file drawn
// back, the PDF file drawn back (pdftoppm) and the printout (printed to a PDF
// page of the picture's size, drawn back the same way), all at the picture's
// pixel size, with the words pdftotext finds in the PDF files.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <qcustomplot.h>

#include "chart/Pesgvcl.h"
#include "chart/engine/GraphEngineQcp.h"
#include "support/FakeServices.h"
#include "support/GraphSeries.h"
#include "support/OutsidePrograms.h"
#include "support/PdfText.h"

namespace testing_support {

enum class Format { Png, Svg, Pdf, Print };
inline const char* nameOf(Format f) {
    return f == Format::Png ? "png" : f == Format::Svg ? "svg" : f == Format::Pdf ? "pdf" : "print";
}

inline bool reddish(QColor c) { return c.red() - c.green() > 60 && c.red() - c.blue() > 60; }
inline bool bluish(QColor c) { return c.blue() - c.red() > 60 && c.blue() - c.green() > 60; }
inline bool purplish(QColor c) { return c.red() - c.green() > 50 && c.blue() - c.green() > 50; }

struct GraphPictures : ::testing::Test {
    FakeServices services;
    QTemporaryDir dir;
    chartengine::QcpGraphEngine eng;
    std::unique_ptr<PESGraph> g = std::make_unique<PESGraph>(nullptr, &eng);
    QSize size{400, 300};
    int shotNumber = 0;
    // Off: each output draws the plot as the draws before it left it.
    bool rebuildBeforeEachOutput = true;

    void SetUp() override { resize(size); }

    void resize(QSize s) {
        size = s;
        g->resize(s.width(), s.height());
        eng.resize(g->hObject(), s.width(), s.height());
        g->SetBorderTypes(sgNoBorder);
        g->SetShowLegend(false);
    }

    void series(int subset, const std::vector<std::pair<float, float>>& xy, TColor colour) {
        setSeries(*g, subset, xy, colour);
    }

    QString file(Format f) const {
        const char* ext = f == Format::Png ? ".png" : f == Format::Svg ? ".svg" : ".pdf";
        return dir.filePath(QStringLiteral("graph-") + nameOf(f) + ext);
    }

    // Writes the picture in format f: an export of the picture's size, or a
    // printout on a page of that size (96 pixels to the inch) without
    // margins, which the picture fills.
    void write(Format f) {
        if (rebuildBeforeEachOutput) g->SetPEactions(sgReinitAndReset);
        const QString name = file(f);
        if (f != Format::Print) {
            const auto format = f == Format::Png ? chartengine::GraphFormat::Png : chartengine::GraphFormat::Metafile;
            EXPECT_TRUE(eng.toFile(g->hObject(), format, size, name));
            return;
        }
        auto keep = chartengine::graphUiHooks().preparePrinter;
        const QSize page = size;
        chartengine::graphUiHooks().preparePrinter = [&](QPrinter& p, bool) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(name);
            p.setFullPage(true);
            p.setPageLayout(QPageLayout(QPageSize(QSizeF(page.width() * 0.75, page.height() * 0.75), QPageSize::Point),
                                        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
            return true;
        };
        g->SetDefOrientation(sgPortrait);
        g->SetPEactions(sgPrintGraph);
        chartengine::graphUiHooks().preparePrinter = keep;
        EXPECT_TRUE(QFile::exists(name)) << "no printout";
    }

    // The picture as the output of format f shows it, at the picture's size.
    QImage picture(Format f) {
        write(f);
        const QString name = file(f);
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::magenta);
        if (f == Format::Png) {
            img.load(name);
        } else if (f == Format::Svg) {
            QSvgRenderer svg(name);
            EXPECT_TRUE(svg.isValid());
            QPainter p(&img);
            svg.render(&p, QRectF(QPointF(0, 0), size));
        } else {
            QString pdftoppm;
            EXPECT_TRUE(findProgram("pdftoppm", "poppler-utils", pdftoppm));
            QByteArray out;
            const QString base = dir.filePath(QStringLiteral("page"));
            QFile::remove(base + QStringLiteral(".png"));
            EXPECT_TRUE(runProgram(pdftoppm,
                                   {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"),
                                    QStringLiteral("-singlefile"), name, base},
                                   out));
            img.load(base + QStringLiteral(".png"));
        }
        // A page of a fractional size in points may come back a pixel larger.
        EXPECT_LE(std::abs(img.width() - size.width()) + std::abs(img.height() - size.height()), 2) << nameOf(f);
        img = img.copy(QRect(QPoint(0, 0), size)).convertToFormat(QImage::Format_RGB32);
        // QUILLSTANE_GRAPH_SHOTS=folder keeps every picture there, named by
        // the test, to be looked at.
        const QString shots = qEnvironmentVariable("QUILLSTANE_GRAPH_SHOTS");
        if (!shots.isEmpty()) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            QString name = QString("%1.%2").arg(info->test_suite_name(), info->name()).replace('/', '_');
            img.save(QString("%1/%2-%3-%4.png").arg(shots, name).arg(++shotNumber).arg(nameOf(f)));
        }
        return img;
    }

    // The words of the PDF export or of the printout, their boxes in the
    // picture's pixels.
    std::vector<PdfWord> words(Format f) {
        EXPECT_TRUE(f == Format::Pdf || f == Format::Print);
        write(f);
        std::vector<PdfWord> out;
        EXPECT_TRUE(pdfWords(file(f), out));
        for (PdfWord& w : out) w.box = QRectF(w.box.topLeft() / 0.75, w.box.size() / 0.75);
        return out;
    }

    // The pixels the plot area shows: the axis rect's columns, and its rows
    // from one above its top (QCustomPlot places the top of the scale there).
    QRect plotArea() {
        const QRect r = eng.plotRect(g->hObject(), 0);
        return QRect(r.left(), r.top() - 1, r.width(), r.height());
    }
    QCPAxis* axis(QCPAxis::AxisType t) { return eng.plot(g->hObject())->axisRect(0)->axis(t); }
    QPoint at(double x, double y, QCPAxis::AxisType xAxis = QCPAxis::atBottom) {
        return QPoint(int(std::floor(axis(xAxis)->coordToPixel(x))),
                      int(std::floor(axis(QCPAxis::atLeft)->coordToPixel(y))));
    }

    static int count(const QImage& img, QRect r, const std::function<bool(QColor)>& want, QRect except = QRect()) {
        r = r.intersected(img.rect());
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += !except.contains(x, y) && want(img.pixelColor(x, y)) ? 1 : 0;
        return n;
    }
};

} // namespace testing_support
