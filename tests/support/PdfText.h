// The words of a PDF file with their boxes, as pdftotext (poppler-utils)
// reads them: what a reader of an exported picture or a printout finds.
#pragma once

#include <QRectF>
#include <QString>
#include <gtest/gtest.h>
#include <vector>

namespace testing_support {

struct PdfWord {
    QString text;
    QRectF box;   // in points from the page's top left corner
};

// Every word of the PDF file pdf (pdftotext -bbox); the failure names the
// program and its package when pdftotext is missing.
::testing::AssertionResult pdfWords(const QString& pdf, std::vector<PdfWord>& words);

} // namespace testing_support
