/*
 * Reads the words of a PDF with their boxes by running pdftotext -bbox and parsing the HTML it
 * prints. Each word element becomes a PdfWord built from its corner coordinates.
 */
#include "support/PdfText.h"

#include <QRegularExpression>

#include "support/OutsidePrograms.h"

namespace testing_support {

::testing::AssertionResult pdfWords(const QString& pdf, std::vector<PdfWord>& words) {
    QString pdftotext;
    if (auto found = findProgram("pdftotext", "poppler-utils", pdftotext); !found) return found;
    QByteArray out;
    // The "-" argument sends the HTML to standard output instead of a file.
    if (auto ran = runProgram(pdftotext, {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}, out); !ran) return ran;
    const QString html = QString::fromUtf8(out);
    // The attributes must come in exactly this order, xMin, yMin, xMax, yMax, or a word is
    // skipped. The static keeps the pattern compiled once across calls.
    static const QRegularExpression word(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    // words is cleared only after pdftotext ran, so on failure it keeps its earlier contents.
    words.clear();
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        words.push_back({m.captured(5), QRectF(topLeft, bottomRight)});
    }
    return ::testing::AssertionSuccess();
}

} // namespace testing_support
