// Pixel helpers for tests that look at drawn graphs: where the axis numbers
// are, and where a curve's colour shows.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdlib>

namespace testing_support {

// Text drawn in teal (the graphs' text colour), anti-aliased on a light
// background: green and blue alike, red clearly lower.
inline bool isTealText(QRgb p) {
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    return g - r > 40 && std::abs(g - b) < 30;
}

// Number of separate groups of text pixels in band, along x (horizontal
// runs: several numbers under an x axis) or along y (numbers beside a y
// axis). Groups closer than `gap` pixels count as one; one axis label gives
// one group, a row of axis numbers several.
inline int textGroups(const QImage& img, QRect band, bool alongX, int gap = 3) {
    band = band.intersected(img.rect());
    const int n = alongX ? band.width() : band.height();
    int groups = 0, empty = gap;
    for (int i = 0; i < n; ++i) {
        bool any = false;
        const int m = alongX ? band.height() : band.width();
        for (int j = 0; j < m && !any; ++j) {
            const QPoint at = alongX ? QPoint(band.left() + i, band.top() + j) : QPoint(band.left() + j, band.top() + i);
            any = isTealText(img.pixel(at));
        }
        if (any) {
            if (empty >= gap) ++groups;
            empty = 0;
        } else {
            ++empty;
        }
    }
    return groups;
}

// Pixels within `tolerance` of colour c (per channel) inside area, outside
// the rectangle `except`.
inline int colourPixels(const QImage& img, QColor c, QRect area, QRect except = QRect(), int tolerance = 40) {
    int count = 0;
    area = area.intersected(img.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (except.contains(x, y)) continue;
            const QRgb p = img.pixel(x, y);
            if (std::abs(qRed(p) - c.red()) <= tolerance && std::abs(qGreen(p) - c.green()) <= tolerance &&
                std::abs(qBlue(p) - c.blue()) <= tolerance)
                ++count;
        }
    return count;
}

} // namespace testing_support
