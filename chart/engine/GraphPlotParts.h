// Drawing parts of the QCustomPlot engine that know nothing of the graph's
// values: colours, pens and symbols of the line and point types, rounded
// automatic limits, spline samples, best-fit polynomials, axis numbers with
// formats and manual spacing, title lines, and the layers drawn over the
// plot (separators of stacked axes, the border). GraphPlot.cpp builds the
// plot from them.
#pragma once

#include <QColor>
#include <QPen>
#include <QPointer>
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>
#include <qcustomplot.h>
#include <vector>

namespace chartengine {

// An engine colour (0x00BBGGRR) as a QColor, and back.
QColor colourOf(int32_t bgr);
int32_t bgrOf(const QColor& c);

// The pen of a line type (solid, dashed, dotted, dash-dot, dash-dot-dot,
// medium, thick) in colour c; shared by curves and annotation lines.
QPen linePen(int type, const QColor& c);

// The symbol of a point type (plus, cross, dot, disc, square, diamond,
// triangle, inverted triangle; open or solid) in colour c, size pixels wide.
QCPScatterStyle symbolOf(int type, const QColor& c, double size);

// A range rounded outwards to a step of 1, 2 or 5 times a power of ten.
QCPRange niceRange(double lo, double hi);
// Automatic limits of a logarithmic axis: whole decades around the positive
// data (one decade when there is none).
QCPRange logRange(double lo, double hi);

// Series up to this long are drawn as splines; longer ones are already
// denser than the screen and are drawn with straight segments.
constexpr int kSplineLimit = 4000;
// Catmull-Rom samples through the points, several per segment.
void splineThrough(const QVector<double>& x, const QVector<double>& y, QVector<double>& sx, QVector<double>& sy);

// Least-squares polynomial of the given degree through the points, in
// powers of t = (x - centre) / scale. False when there are too few distinct
// points or the system is singular.
bool fitPolynomial(const std::vector<double>& x, const std::vector<double>& y, int degree, double centre, double scale,
                   std::vector<double>& coeffs);
// The same polynomial in powers of x.
std::vector<double> inPowersOfX(const std::vector<double>& c, double centre, double scale);

// An axis number format: optional text before and after a pattern of '#',
// '0', ',' and '.'; the digits after '.' give the decimals, a ',' before it
// groups thousands. "$#,##0.00 V" writes 1234.5 as "$1,234.50 V".
struct NumberFormat {
    bool given = false;
    QString prefix, suffix;
    int decimals = 0;
    bool thousands = false;
};
NumberFormat parseFormat(const QString& f);

// Where the numbers of one axis go, fixed by the plot's layout
// (layOutNumbers in GraphPlot.h) rather than by whatever layout the axis
// had last, so that the numbers are a function of the picture alone: the
// axis rect they are laid out for and the span along the axis the numbers
// may take (pixels from lo to hi: the picture, or for stacked axes up to
// the middle of the gap between neighbouring plots).
struct NumberRoom {
    QPointer<QCPAxis> axis;   // the axis whose numbers these are; none: not measured
    QRect area;               // empty: not laid out yet (no numbers shown)
    double lo = 0, hi = 0;
};

// What linear and logarithmic axis numbers share: measured in the axis's
// number font at the room's geometry, neighbouring numbers keep room
// between them, and a number that would reach out of the room is left out
// (drawn as no text) and takes no room.
class MeasuredNumbers {
public:
    virtual ~MeasuredNumbers() = default;
    NumberRoom room;
    // The axis's own number padding, before a corner moved its numbers; -1:
    // not known yet.
    int basePadding = -1;

protected:
    using Label = std::function<QString(double value, double step)>;
    // The numbers a step of a linear sequence puts on the axis: -1 when they
    // cannot be measured (no axis, not laid out), -2 when two of them would
    // overlap, else how many show.
    int measure(const QCPRange& range, double step, const Label& label) const;
    int measure(const QCPRange& range, const std::vector<std::pair<double, QString>>& numbers) const;
    // The step whose numbers leave room, from `step`: wider (next) until
    // neighbours leave room; then, with that room kept, narrower while fewer
    // than two numbers show (only when `narrower` is given).
    double roomyStep(const QCPRange& range, double step, const Label& label, const std::function<double(double)>& wider,
                     const std::function<double(double)>& narrower) const;
    // Blanks the labels of the numbers that would reach out of the room.
    void keepInRoom(const QCPRange& range, const QVector<double>& ticks, QVector<QString>* labels) const;

private:
    bool fits(const QCPRange& range, double value, const QString& text, double* at, double* half) const;
};

// Linear axis numbers with one count of decimals for the whole axis (as many
// as the tick step needs, or the axis format's), and the manual tick
// spacing: major ticks, numbers and grid lines every `line`, minor ticks
// every `tick`. Their step leaves room between neighbours (a manual spacing
// by whole multiples), and narrows while fewer than two numbers would show.
class NumberTicker : public QCPAxisTicker, public MeasuredNumbers {
public:
    NumberFormat format;
    double line = 0, tick = 0;

    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision, QVector<double>& ticks,
                  QVector<double>* subTicks, QVector<QString>* tickLabels) override;

protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double tickStep) override;
    QString getTickLabel(double value, const QLocale& locale, QChar formatChar, int precision) override;

private:
    double step_ = 0;
    bool manualStep_ = false;   // step_ is a multiple of the manual spacing
    QString labelAt(double value, double step);
};

// Logarithmic axis numbers that leave room: fewer decades numbered until
// neighbouring numbers leave room. Less than about two decades are numbered
// linearly, by a step chosen as for NumberTicker, or where that shows fewer
// than two numbers by 1, 2 and 5 times the powers of ten if those show more.
class LogNumberTicker : public QCPAxisTickerLog, public MeasuredNumbers {
public:
    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision, QVector<double>& ticks,
                  QVector<double>* subTicks, QVector<QString>* tickLabels) override;

protected:
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;
};

// Curves and bars clipped to the pixels their scales span: QCustomPlot maps
// the lower ends of the ranges onto the axis rect's left column and bottom
// row, the upper ends one past its right column and one above its top row,
// and draws a layerable clipped to its clip rect moved up a row. Clipped to
// the axis rect, a line on the bottom edge or a step's last rise on the
// right edge would be cut away.
QRect scaleArea(const QCPAxisRect* r);
class EdgeGraph : public QCPGraph {
public:
    EdgeGraph(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis) {}

protected:
    QRect clipRect() const override;
};
class EdgeBars : public QCPBars {
public:
    EdgeBars(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPBars(keyAxis, valueAxis) {}

protected:
    QRect clipRect() const override;
};

// Sticks from the base value to each point, `width` pixels wide, on whole
// pixel columns like the lines beside them. Sticks on an edge of the plot
// are drawn on it; one on the left edge stands in the first column inside,
// beside the axis line that covers the edge's column.
class Sticks : public EdgeBars {
public:
    Sticks(QCPAxis* keyAxis, QCPAxis* valueAxis) : EdgeBars(keyAxis, valueAxis) {}

protected:
    void draw(QCPPainter* painter) override;
};

// Texts above points (data labels), kept whole: one that the left or the
// right edge of the plot would cut moves inside it, one that the top would
// cut goes under its point. Points outside the plot get no text.
class PointLabels : public QCPLayerable {
public:
    struct Label {
        double x, y;
        QString text;
    };
    PointLabels(QCPAxis* keyAxis, QCPAxis* valueAxis, const QFont& font, const QColor& colour,
                std::vector<Label> labels);

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

private:
    QPointer<QCPAxis> key_, value_;
    QFont font_;
    QColor colour_;
    std::vector<Label> labels_;
};

// One title line: "left|centre|right" puts up to three texts on the line,
// a text without '|' is centred.
QCPLayoutElement* titleLine(QCustomPlot& plot, const QString& line, const QFont& font, const QColor& color);

// Lines between stacked axes: kind 1, 2 or 4 pixels wide; 4 adds the shared
// x axis's tick marks across the line.
class SeparatorLayer : public QCPLayerable {
public:
    SeparatorLayer(QCustomPlot* plot, std::vector<QCPAxisRect*> rects, int kind, QColor color);

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

private:
    std::vector<QCPAxisRect*> rects_;
    int kind_;
    QColor color_;
};

// The border around the picture: 0 a frame with a drop shadow, 1 a single
// line, 3 an inset frame (2: none). borderMargin() is the room it takes.
int borderMargin(int type);
class BorderLayer : public QCPLayerable {
public:
    BorderLayer(QCustomPlot* plot, int type, QColor frame, QColor shadow);

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

private:
    int type_;
    QColor frame_, shadow_;
};

} // namespace chartengine
