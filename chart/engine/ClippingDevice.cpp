#include "chart/engine/ClippingDevice.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTextItem>
#include <algorithm>
#include <cmath>

namespace chartengine {

// The device's engine: every state change of the painter on the device is
// repeated on the painter it draws on; every drawing is passed on whole,
// cut at the clip or left out. The clip is read from the painter in device
// coordinates, as the screen applies it.
class ClippingEngine : public QPaintEngine {
public:
    explicit ClippingEngine(QPainter& out) : QPaintEngine(AllFeatures), out_(out) {}

    bool begin(QPaintDevice*) override {
        clipDirty_ = true;
        return out_.isActive();
    }
    bool end() override { return true; }
    Type type() const override { return User; }

    void updateState(const QPaintEngineState& s) override {
        const DirtyFlags f = s.state();
        if (f & DirtyPen) out_.setPen(s.pen());
        if (f & DirtyBrush) out_.setBrush(s.brush());
        if (f & DirtyBrushOrigin) out_.setBrushOrigin(s.brushOrigin());
        if (f & DirtyFont) out_.setFont(s.font());
        if (f & DirtyBackground) out_.setBackground(s.backgroundBrush());
        if (f & DirtyBackgroundMode) out_.setBackgroundMode(s.backgroundMode());
        if (f & DirtyTransform) out_.setTransform(s.transform());
        if (f & DirtyHints) {
            out_.setRenderHints(~s.renderHints(), false);
            out_.setRenderHints(s.renderHints(), true);
        }
        if (f & DirtyOpacity) out_.setOpacity(s.opacity());
        if (f & DirtyCompositionMode) out_.setCompositionMode(s.compositionMode());
        if (f & (DirtyClipPath | DirtyClipRegion | DirtyClipEnabled | DirtyTransform)) clipDirty_ = true;
    }

    void drawPath(const QPainterPath& path) override {
        passOn(path, true, [&] { out_.drawPath(path); });
    }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        if (count <= 0) return;
        QPainterPath path;
        path.setFillRule(mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
        path.moveTo(points[0]);
        for (int i = 1; i < count; ++i) path.lineTo(points[i]);
        const bool polyline = mode == PolylineMode;
        if (!polyline) path.closeSubpath();
        passOn(path, !polyline, [&] {
            if (polyline) out_.drawPolyline(points, count);
            else out_.drawPolygon(points, count, mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
        });
    }

    void drawTextItem(const QPointF& p, const QTextItem& ti) override {
        const QTransform t = painter()->combinedTransform();
        const QRectF bounds = QFontMetricsF(ti.font()).boundingRect(ti.text()).translated(p);
        switch (where(t.mapRect(bounds).adjusted(-2, -2, 2, 2))) {
        case Where::Outside: return;
        case Where::Inside:
            out_.save();
            out_.setFont(ti.font());
            out_.drawText(p, ti.text());
            out_.restore();
            return;
        case Where::Across: {
            // The glyphs' outlines, cut at the clip, in the text's colour.
            QPainterPath glyphs;
            glyphs.addText(p, ti.font(), ti.text());
            fillInDevice(t.map(glyphs).intersected(clip_), painter()->pen().brush());
            return;
        }
        }
    }

    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
        passOnPicture(r, sr, [&](const QRectF& to, const QRectF& from) { out_.drawPixmap(to, pm, from); });
    }

    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags flags) override {
        passOnPicture(r, sr, [&](const QRectF& to, const QRectF& from) { out_.drawImage(to, image, from, flags); });
    }

private:
    enum class Where { Inside, Outside, Across };

    QPainter& out_;
    bool clipDirty_ = true;
    bool clipped_ = false;
    QPainterPath clip_;      // in device coordinates
    QRectF clipRect_;        // its bounds, the clip itself when clipIsRect_
    bool clipIsRect_ = false;

    void refreshClip() {
        clipDirty_ = false;
        const QPainter* p = painter();
        clipped_ = p && p->hasClipping();
        if (!clipped_) return;
        clip_ = p->combinedTransform().map(p->clipPath());
        clipRect_ = clip_.boundingRect();
        clipIsRect_ = clip_.elementCount() <= 5;
        for (int i = 0; i < clip_.elementCount() && clipIsRect_; ++i) {
            const QPainterPath::Element e = clip_.elementAt(i);
            clipIsRect_ = (qFuzzyCompare(e.x, clipRect_.left()) || qFuzzyCompare(e.x, clipRect_.right())) &&
                          (qFuzzyCompare(e.y, clipRect_.top()) || qFuzzyCompare(e.y, clipRect_.bottom()));
        }
    }

    // Where device-space bounds lie against the clip.
    Where where(const QRectF& bounds) {
        if (clipDirty_) refreshClip();
        if (!clipped_) return Where::Inside;
        if (!clipRect_.intersects(bounds)) return Where::Outside;
        if (clipIsRect_ ? clipRect_.contains(bounds) : clip_.contains(bounds)) return Where::Inside;
        return Where::Across;
    }

    // Fills a device-space path on the target without the painter's
    // transform.
    void fillInDevice(const QPainterPath& path, const QBrush& brush) {
        if (path.isEmpty()) return;
        out_.save();
        out_.resetTransform();
        out_.setPen(Qt::NoPen);
        out_.setBrush(brush);
        out_.drawPath(path);
        out_.restore();
    }

    // A path filled (when `fill`) and stroked with the painter's brush and
    // pen: `draw` passes it on unchanged when it lies within the clip;
    // across the clip's edge the filled area and the stroke's outline are
    // cut at it.
    template <class Draw> void passOn(const QPainterPath& path, bool fill, Draw draw) {
        const QPainter* p = painter();
        const QPen pen = p->pen();
        const QBrush brush = p->brush();
        const bool stroked = pen.style() != Qt::NoPen;
        const bool filled = fill && brush.style() != Qt::NoBrush;
        if (!stroked && !filled) return;
        const QTransform t = p->combinedTransform();
        const double scale = std::sqrt(std::abs(t.determinant()));
        const double width = pen.isCosmetic() ? std::max(1.0, pen.widthF()) : pen.widthF() * scale;
        // Room for the pen, its caps and mitred joins.
        const double room = stroked ? 2 * width + 1 : 1;
        switch (where(t.mapRect(path.controlPointRect()).adjusted(-room, -room, room, room))) {
        case Where::Outside: return;
        case Where::Inside: draw(); return;
        case Where::Across: break;
        }
        if (filled) {
            QBrush b = brush;
            b.setTransform(b.transform() * t);
            fillInDevice(t.map(path).intersected(clip_), b);
        }
        if (stroked) {
            QPainterPathStroker stroker(pen);
            QPainterPath outline;
            if (pen.isCosmetic()) {
                stroker.setWidth(width);
                outline = stroker.createStroke(t.map(path));
            } else {
                outline = t.map(stroker.createStroke(path));
            }
            fillInDevice(outline.intersected(clip_), pen.brush());
        }
    }

    // A picture drawn into r from its part sr: whole within the clip, left
    // out beyond it, cut to the clip's rectangle across its edge (where the
    // transform keeps rectangles upright).
    template <class Draw> void passOnPicture(const QRectF& r, const QRectF& sr, Draw draw) {
        const QTransform t = painter()->combinedTransform();
        const QRectF target = t.mapRect(r);
        switch (where(target)) {
        case Where::Outside: return;
        case Where::Inside: draw(r, sr); return;
        case Where::Across: break;
        }
        if (!clipIsRect_ || t.type() > QTransform::TxScale || r.isEmpty()) {
            draw(r, sr);
            return;
        }
        const QRectF to = t.inverted().mapRect(target.intersected(clipRect_));
        const double kx = sr.width() / r.width(), ky = sr.height() / r.height();
        const QRectF from(sr.x() + (to.x() - r.x()) * kx, sr.y() + (to.y() - r.y()) * ky, to.width() * kx,
                          to.height() * ky);
        draw(to, from);
    }
};

ClippingDevice::ClippingDevice(QPainter& out) : out_(out), engine_(std::make_unique<ClippingEngine>(out)) {}

ClippingDevice::~ClippingDevice() = default;

QPaintEngine* ClippingDevice::paintEngine() const { return engine_.get(); }

int ClippingDevice::metric(PaintDeviceMetric m) const {
    const QPaintDevice* d = out_.device();
    if (!d) return 0;
    switch (m) {
    case PdmWidth: return d->width();
    case PdmHeight: return d->height();
    case PdmWidthMM: return d->widthMM();
    case PdmHeightMM: return d->heightMM();
    case PdmNumColors: return d->colorCount();
    case PdmDepth: return d->depth();
    case PdmDpiX: return d->logicalDpiX();
    case PdmDpiY: return d->logicalDpiY();
    case PdmPhysicalDpiX: return d->physicalDpiX();
    case PdmPhysicalDpiY: return d->physicalDpiY();
    case PdmDevicePixelRatio: return int(d->devicePixelRatio());
    case PdmDevicePixelRatioScaled: return int(d->devicePixelRatioF() * devicePixelRatioFScale());
    default: return 0;
    }
}

} // namespace chartengine
