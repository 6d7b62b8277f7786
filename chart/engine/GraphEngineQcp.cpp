/*
 * Keeps graph objects under integer handles, each with a value store, a hidden QCustomPlot built
 * from those values, and a cached image drawn at the picture size and the screen's pixel ratio.
 * Callers set values through the handle setters, then ask for a rebuild. render and the other
 * queries go through ensureImage, which rebuilds the plot only when its size changes (unless fonts
 * are fixed) and redraws the image only when it is stale. Mouse input drives a rectangle zoom,
 * kept in ZoomState and applied again after every rebuild, and a floating cursor that snaps to
 * nearby subset points. Dialogs, printing and export reuse the same plot, re-laid out or rebuilt
 * for their target, then restore it for the screen and mark the image stale.
 */
#include "chart/engine/GraphEngineQcp.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPointer>
#include <QPrinter>
#include <QScreen>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <qcustomplot.h>

#include "chart/engine/ClippingDevice.h"
#include "chart/engine/GraphPlot.h"
#include "chart/engine/GraphPlotParts.h"
#include "platform/FileIo.h"
#include "platform/Services.h"
#include "platform/WindowPlacement.h"

namespace chartengine {

using plat::services;
using plat::writeFileAtomic;
using plat::Buttons;
using plat::Exception;
using plat::Icon;

// One hooks object for the whole process, returned by non-const reference so callers can swap how
// dialogs run and how printers are prepared; every later dialog, print and export in this engine
// goes through whatever it holds then.
GraphUiHooks& graphUiHooks() {
    static GraphUiHooks hooks{
        [](QDialog& d) { return d.exec(); },
        [](QPrinter& printer, bool withDialog) {
            // Without a dialog the printer is used as it is configured, and true lets printing go
            // on.
            if (!withDialog) return true;
            QPrintDialog dlg(&printer);
            return dlg.exec() == QDialog::Accepted;
        }};
    return hooks;
}

namespace {

// x is one range shared by every axis rectangle; y and ry hold the left and right axis ranges
// keyed by rectangle index. While active is false the ranges are ignored.
struct ZoomState {
    bool active = false;
    QCPRange x;
    std::map<int, QCPRange> y, ry;
};

} // namespace

// Owns the hidden plot widget unless Qt deleted it first (with its parent
// window, or at application shut-down).
class PlotHolder {
public:
    PlotHolder() = default;
    PlotHolder(const PlotHolder&) = delete;
    PlotHolder& operator=(const PlotHolder&) = delete;
    // Deletes the plot unless Qt already has; QPointer reads as null in that case, and deleting
    // null does nothing.
    ~PlotHolder() { reset(); }
    // The old plot is deleted before the new one is stored, so passing nothing just frees the
    // widget.
    void reset(QCustomPlot* p = nullptr) {
        delete plot_.data();
        plot_ = p;
    }
    QCustomPlot* get() const { return plot_.data(); }
    QCustomPlot* operator->() const { return plot_.data(); }
    QCustomPlot& operator*() const { return *plot_; }
    explicit operator bool() const { return !plot_.isNull(); }

private:
    // Becomes null by itself when the widget is destroyed elsewhere, so reset never deletes it a
    // second time.
    QPointer<QCustomPlot> plot_;
};

struct QcpGraphEngine::Object {
    GraphValues v;
    PlotHolder plot;
    QPointer<QWidget> parent;
    // Not owned; notified of cursor, zoom, menu and parameter events and asked to repaint.
    GraphListener* listener = nullptr;
    // Used as the picture size whenever imageSize is empty; create, resize and render change it.
    QSize window{300, 300};
    QSize imageSize;          // fixed picture size from resetImage, empty: the window
    QImage image;
    // Cleared by any change that alters the picture; ensureImage redraws and sets it again.
    bool imageValid = false;
    // Counts every call of rebuildPlot, read back through rebuilds().
    int rebuilds = 0;
    // Axis rectangles of the current plot, indexed by axis number; they point into the plot and
    // are cleared whenever it is replaced.
    std::vector<QCPAxisRect*> rects;
    std::map<QCPGraph*, int> subsetOf;    // graphs carrying a subset's points
    ZoomState zoom;
    // Drag state of a zoom rectangle, in the same pixels as the picture.
    bool dragging = false;
    QPoint dragStart, dragNow;
    int dragAxis = 0;
    // (-1, -1) until input arrives; render draws the crosshair lines only when x is not negative.
    QPoint mouse{-1, -1};
    // Clamped to 1..4 by render; a change forces the image to be drawn again.
    double ratio = 1.0;       // device pixels per pixel of the last paint
    // cursorData is the snapped point in data units and cursorPixel the same point on the picture;
    // both hold only while cursorValid is set.
    bool cursorValid = false;
    QPointF cursorData;
    QPoint cursorPixel;
    // Compared with the requested size in ensurePlot to decide whether a rebuild is needed.
    QSize builtFor;           // picture size the plot was last built for
};

// quitGuard_ is the connection's context object, so the connection ends with the engine and the
// lambda never runs on a destroyed this; releasePlots frees the widgets while Qt still has its
// widget system.
QcpGraphEngine::QcpGraphEngine() : quitGuard_(std::make_unique<QObject>()) {
    // Plot widgets must not outlive the application's widget system.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, quitGuard_.get(), [this] { releasePlots(); });
}
QcpGraphEngine::~QcpGraphEngine() = default;

// A miss is cached as a null object and fails the first test, so the map is searched again next
// time; destroy clears the cache so it never points at a freed object.
QcpGraphEngine::Object* QcpGraphEngine::find(GraphHandle h) {
    // Series arrive one element per call on one object: remember the last one.
    if (h == lastHandle_ && lastObject_) return lastObject_;
    auto it = objects_.find(h);
    lastHandle_ = h;
    lastObject_ = it == objects_.end() ? nullptr : it->second.get();
    return lastObject_;
}

GraphValues* QcpGraphEngine::values(GraphHandle h) {
    Object* o = find(h);
    return o ? &o->v : nullptr;
}

int QcpGraphEngine::rebuilds(GraphHandle h) {
    Object* o = find(h);
    return o ? o->rebuilds : 0;
}

// Values and zoom stay; only the widgets go, together with the rectangle and graph pointers into
// them. A later ensureImage builds a new plot because the holder is then empty.
void QcpGraphEngine::releasePlots() {
    for (auto& [h, o] : objects_) {
        o->plot.reset();
        o->rects.clear();
        o->subsetOf.clear();
        o->imageValid = false;
    }
}

std::unique_ptr<GraphEngine> makeGraphEngine() { return std::make_unique<QcpGraphEngine>(); }

// ---------------------------------------------------------------------------
// Objects

GraphHandle QcpGraphEngine::create(GraphHandle typeOrExisting, const QRect& rect, QWidget* parent, int) {
    // The object type constant asks for a new object; any other value is taken as an existing
    // handle, and an unknown one returns 0.
    if (typeOrExisting == gid::GraphObjectType) {
        auto o = std::make_unique<Object>();
        // A rectangle with no area keeps the 300x300 default window.
        if (rect.width() > 0 && rect.height() > 0) o->window = rect.size();
        const GraphHandle h = next_++;
        objects_[h] = std::move(o);
        return h;
    }
    Object* o = find(typeOrExisting);
    if (!o) return 0;
    // Re-created as the hidden child of parent: same object, same values.
    o->parent = parent;
    // The existing plot moves to the new parent and stays hidden; without one, the next rebuild
    // uses the new parent.
    if (o->plot) {
        o->plot->setParent(parent);
        o->plot->setVisible(false);
    }
    if (rect.width() > 0 && rect.height() > 0) o->window = rect.size();
    o->imageValid = false;
    return typeOrExisting;
}

void QcpGraphEngine::destroy(GraphHandle h) {
    objects_.erase(h);
    lastHandle_ = 0;
    lastObject_ = nullptr;
}

void QcpGraphEngine::setListener(GraphHandle h, GraphListener* l) {
    if (Object* o = find(h)) o->listener = l;
}

// Sizes below 50 are raised to 50: resize(h, 20, 400) gives a 50x400 window. The image goes stale
// only when the size really changes.
void QcpGraphEngine::resize(GraphHandle h, int w, int hh) {
    Object* o = find(h);
    if (!o) return;
    const QSize s(std::max(50, w), std::max(50, hh));
    if (s != o->window) {
        o->window = s;
        o->imageValid = false;
    }
}

// ---------------------------------------------------------------------------
// Values

#define QCP_SET(call) \
    if (Object* o = find(h)) o->v.call
// QCP_GET returns the given zero for an unknown handle, and QCP_SET above does nothing for one.
// Neither marks the picture stale: changed values show after a reinitialize.
#define QCP_GET(call, zero) \
    Object* o = find(h);    \
    return o ? o->v.call : zero

void QcpGraphEngine::setInt(GraphHandle h, int id, int32_t x) { QCP_SET(setInt(id, x)); }
int32_t QcpGraphEngine::getInt(GraphHandle h, int id) { QCP_GET(getInt(id), 0); }
void QcpGraphEngine::setDouble(GraphHandle h, int id, double x) { QCP_SET(setDouble(id, x)); }
double QcpGraphEngine::getDouble(GraphHandle h, int id) { QCP_GET(getDouble(id), 0.0); }
void QcpGraphEngine::setSingle(GraphHandle h, int id, float x) { QCP_SET(setSingle(id, x)); }
float QcpGraphEngine::getSingle(GraphHandle h, int id) { QCP_GET(getSingle(id), 0.0f); }
void QcpGraphEngine::setText(GraphHandle h, int id, const QString& t) { QCP_SET(setText(id, t)); }
QString QcpGraphEngine::getText(GraphHandle h, int id) { QCP_GET(getText(id), QString()); }
void QcpGraphEngine::setElemInt(GraphHandle h, int id, int i, int32_t x) { QCP_SET(setElemInt(id, i, x)); }
int32_t QcpGraphEngine::getElemInt(GraphHandle h, int id, int i) { QCP_GET(getElemInt(id, i), 0); }
void QcpGraphEngine::setElemDouble(GraphHandle h, int id, int i, double x) { QCP_SET(setElemDouble(id, i, x)); }
double QcpGraphEngine::getElemDouble(GraphHandle h, int id, int i) { QCP_GET(getElemDouble(id, i), 0.0); }
void QcpGraphEngine::setElemSingle(GraphHandle h, int id, int i, float x) { QCP_SET(setElemDouble(id, i, x)); }
float QcpGraphEngine::getElemSingle(GraphHandle h, int id, int i) { QCP_GET(getElemDouble(id, i), 0.0); }
void QcpGraphEngine::setElemText(GraphHandle h, int id, int i, const QString& t) { QCP_SET(setElemText(id, i, t)); }
QString QcpGraphEngine::getElemText(GraphHandle h, int id, int i) { QCP_GET(getElemText(id, i), QString()); }
void QcpGraphEngine::setElem2Single(GraphHandle h, int id, int s, int p, float x) {
    QCP_SET(setElem2Single(id, s, p, x));
}
float QcpGraphEngine::getElem2Single(GraphHandle h, int id, int s, int p) {
    QCP_GET(getElem2Single(id, s, p), 0.0f);
}
void QcpGraphEngine::setElem2Double(GraphHandle h, int id, int s, int p, double x) {
    QCP_SET(setElem2Double(id, s, p, x));
}
double QcpGraphEngine::getElem2Double(GraphHandle h, int id, int s, int p) {
    QCP_GET(getElem2Double(id, s, p), 0.0);
}
void QcpGraphEngine::setElem2Int(GraphHandle h, int id, int s, int p, int32_t x) {
    QCP_SET(setElem2Int(id, s, p, x));
}
int32_t QcpGraphEngine::getElem2Int(GraphHandle h, int id, int s, int p) { QCP_GET(getElem2Int(id, s, p), 0); }
void QcpGraphEngine::setElem2Text(GraphHandle h, int id, int s, int p, const QString& t) {
    QCP_SET(setElem2Text(id, s, p, t));
}
QString QcpGraphEngine::getElem2Text(GraphHandle h, int id, int s, int p) {
    QCP_GET(getElem2Text(id, s, p), QString());
}

// This engine reports no hot spots: clicks only start zooming.
GraphHotSpot QcpGraphEngine::hotSpot(GraphHandle) { return GraphHotSpot{}; }
// Hot spots, custom grid numbers and scroll information are not kept: getters return default
// values and the setter does nothing.
GraphHotSpotXY QcpGraphEngine::graphHotSpot(GraphHandle) { return GraphHotSpotXY{}; }
// The last mouse position forwarded, or (-1, -1) before any.
QPoint QcpGraphEngine::pointerPosition(GraphHandle h) {
    Object* o = find(h);
    return o ? o->mouse : QPoint();
}
GraphGridNumber QcpGraphEngine::customGridNumber(GraphHandle) { return GraphGridNumber{}; }
void QcpGraphEngine::setCustomGridNumber(GraphHandle, const GraphGridNumber&) {}
// No scroll bars: the minimum is never 1.
GraphScrollInfo QcpGraphEngine::scrollInfo(GraphHandle, bool) { return GraphScrollInfo{}; }

// ---------------------------------------------------------------------------
// Building the plot

// A new plot of the object's values for a picture of size `size`, as a hidden
// child of the control's window once there is one, so that it goes with that
// window.
static void rebuildPlot(QcpGraphEngine::Object& o, QSize size, double pixelDpi = 0) {
    // The rectangle and graph pointers belong to the old plot, so they are dropped before reset
    // deletes it.
    o.builtFor = size;
    o.rects.clear();
    o.subsetOf.clear();
    o.plot.reset(new QCustomPlot(o.parent));
    // Keeps the widget off screen even when its parent window is shown.
    o.plot->setAttribute(Qt::WA_DontShowOnScreen);
    o.plot->setVisible(false);
    ++o.rebuilds;
    // pixelDpi stays 0 for the screen; printOn passes kPictureDpi. The build takes its ranges from
    // the values, so a zoom is lost until applyZoom runs.
    BuiltPlot built = buildPlot(*o.plot, o.v, size, pixelDpi);
    o.rects = std::move(built.rects);
    o.subsetOf = std::move(built.subsetOf);
}

// Every rectangle gets the zoomed x range; y and right-y ranges are set only for indexes stored in
// the zoom.
static void applyZoom(QcpGraphEngine::Object& o) {
    if (!o.zoom.active) return;
    for (size_t a = 0; a < o.rects.size(); ++a) {
        QCPAxisRect* r = o.rects[a];
        r->axis(QCPAxis::atBottom)->setRange(o.zoom.x);
        if (auto it = o.zoom.y.find(int(a)); it != o.zoom.y.end()) r->axis(QCPAxis::atLeft)->setRange(it->second);
        if (auto it = o.zoom.ry.find(int(a)); it != o.zoom.ry.end()) r->axis(QCPAxis::atRight)->setRange(it->second);
    }
}

// A plot ready to be drawn at size: built once, or again for each new size
// when its text follows the picture's size.
static void ensurePlot(QcpGraphEngine::Object& o, QSize size) {
    // A plot built for 400x300 and asked for 800x600 is rebuilt; with FixedFonts set, an existing
    // plot is kept for any size.
    if (o.plot && (o.builtFor == size || o.v.getInt(gid::FixedFonts) != 0)) return;
    rebuildPlot(o, size);
    applyZoom(o);
}

static QSize pictureSize(const QcpGraphEngine::Object& o) {
    return o.imageSize.isEmpty() ? o.window : o.imageSize;
}

// pixelToCoord can give the ends either way round, as on a y axis where the bottom pixel is the
// smaller value: ordered(5, 2) is the range 2..5.
static QCPRange ordered(double a, double b) { return QCPRange(std::min(a, b), std::max(a, b)); }

// Draws the plot at size (logical pixels); ratio > 1 draws a sharper picture
// for high-density screens.
static QImage drawImage(QcpGraphEngine::Object& o, QSize size, double ratio = 1.0) {
    // Builds the plot for size if needed, so a size other than the picture's leaves the plot built
    // for that size until the next ensurePlot.
    ensurePlot(o, size);
    // At 400x300 and ratio 1.5 the image has 600x450 device pixels, while the device pixel ratio
    // keeps the painter working in 400x300 logical pixels.
    QImage img(size * ratio, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    // The desk colour is filled first, so whatever the plot leaves undrawn shows it.
    img.fill(colourOf(o.v.getInt(gid::DeskColor)));
    // Called with the target size before drawing, so the drawing is laid out for this picture
    // rather than the widget's own geometry.
    layOutNumbers(*o.plot, o.rects, size);
    QCPPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing, true);
    o.plot->toPainter(&painter, size.width(), size.height());
    painter.end();
    return img;
}

static void ensureImage(QcpGraphEngine::Object& o) {
    // Redraws when the image is stale, has another logical size, or was drawn for another pixel
    // ratio.
    const QSize size = pictureSize(o);
    if (!(o.imageValid && o.image.deviceIndependentSize().toSize() == size && o.image.devicePixelRatio() == o.ratio)) {
        o.image = drawImage(o, size, o.ratio);
        o.imageValid = true;
    }
    // The hidden plot widget may have laid itself out at its own size since:
    // plot rectangles and mouse hits are those of the picture.
    layOutPlot(*o.plot, size);
}

// Only asks the listener for a repaint; the cached image stays valid, which is enough for overlays
// drawn over it.
static void invalidate(QcpGraphEngine::Object& o) {
    if (o.listener) o.listener->graphInvalidate(nullptr);
}

QCustomPlot* QcpGraphEngine::plot(GraphHandle h) {
    Object* o = find(h);
    if (!o) return nullptr;
    // The plot handed out is first built and laid out for the picture size.
    ensureImage(*o);
    return o->plot.get();
}

QRect QcpGraphEngine::plotRect(GraphHandle h, int axis) {
    Object* o = find(h);
    if (!o) return QRect();
    ensureImage(*o);
    // A negative or too large axis gives an empty rectangle.
    if (axis < 0 || size_t(axis) >= o->rects.size()) return QRect();
    return o->rects[size_t(axis)]->rect();
}

// Rebuilds at once, even when the size is unchanged, so new values take effect; an active zoom is
// applied again.
void QcpGraphEngine::reinitialize(GraphHandle h) {
    Object* o = find(h);
    if (!o) return;
    rebuildPlot(*o, pictureSize(*o));
    applyZoom(*o);
    // The floating cursor's ring and prompt stood on the data drawn before:
    // they go until the mouse moves over the new picture.
    o->cursorValid = false;
    o->imageValid = false;
}

void QcpGraphEngine::resetImage(GraphHandle h, int w, int hh) {
    Object* o = find(h);
    if (!o) return;
    // Zero or negative sizes clear the fixed size, and the picture follows the window again.
    o->imageSize = (w > 0 && hh > 0) ? QSize(w, hh) : QSize();
    // Drawn at the next paint: a graph on a hidden page costs nothing more.
    o->imageValid = false;
}

void QcpGraphEngine::reinitializeCustoms(GraphHandle h) { reinitialize(h); }

void QcpGraphEngine::reset(GraphHandle h) {
    Object* o = find(h);
    if (!o) return;
    // Values and zoom go back to defaults and the plot is deleted, so the next ensureImage builds
    // from the fresh values.
    o->v = GraphValues();
    o->zoom = ZoomState{};
    o->plot.reset();
    o->imageValid = false;
}

void QcpGraphEngine::render(GraphHandle h, QPainter& painter, const QRect& rect) {
    Object* o = find(h);
    if (!o) return;
    if (painter.device()) {
        // A high-density screen with ratio 2 draws the image at twice the pixels; ratios outside
        // 1..4 are clamped.
        const double r = std::clamp(painter.device()->devicePixelRatioF(), 1.0, 4.0);
        if (r != o->ratio) {
            o->ratio = r;
            o->imageValid = false;
        }
    }
    // Without a fixed image size the window follows the rectangle painted into, so the picture is
    // drawn at the size it is shown.
    if (o->imageSize.isEmpty() && rect.size() != o->window && !rect.isEmpty()) {
        o->window = rect.size();
        o->imageValid = false;
    }
    ensureImage(*o);
    painter.drawImage(rect, o->image);
    // Overlays: the zoom rectangle and the floating cursor.
    if (o->dragging) {
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.setBrush(QColor(0, 0, 255, 30));
        painter.drawRect(QRect(o->dragStart, o->dragNow).normalized());
    }
    const int mode = o->v.getInt(gid::CursorMode);
    // Modes 4 and up draw a ring at the snapped point with an optional prompt; modes 1 and 2 draw
    // a vertical line, and mode 2 adds a horizontal one.
    if (o->cursorValid && mode >= 4) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(o->cursorPixel, 5, 5);
        const int prompt = o->v.getInt(gid::CursorPromptStyle);
        QString t;
        // Prompt 1 shows x, 2 shows y, 3 both, each to 6 significant digits; other values show
        // only the ring.
        if (prompt == 1) t = QString::number(o->cursorData.x(), 'g', 6);
        else if (prompt == 2) t = QString::number(o->cursorData.y(), 'g', 6);
        else if (prompt == 3)
            t = QString("%1, %2").arg(QString::number(o->cursorData.x(), 'g', 6), QString::number(o->cursorData.y(), 'g', 6));
        if (!t.isEmpty()) {
            const QRect box = painter.fontMetrics().boundingRect(t).adjusted(-3, -2, 3, 2);
            // The box's bottom-left corner goes 10 pixels right of and 10 above the cursor point.
            QRect at = box.translated(o->cursorPixel + QPoint(10, -10) - box.bottomLeft());
            // Past the right edge the box flips to end 10 pixels left of the point; past the top
            // edge it drops to start 10 pixels below it.
            if (at.right() > rect.right()) at.moveRight(o->cursorPixel.x() - 10);
            if (at.top() < rect.top()) at.moveTop(o->cursorPixel.y() + 10);
            painter.setBrush(QColor(255, 255, 225));
            painter.drawRect(at);
            painter.drawText(at, Qt::AlignCenter, t);
        }
    } else if (o->mouse.x() >= 0 && (mode == 1 || mode == 2)) {
        painter.setPen(QPen(Qt::gray, 1));
        painter.drawLine(o->mouse.x(), rect.top(), o->mouse.x(), rect.bottom());
        if (mode == 2) painter.drawLine(rect.left(), o->mouse.y(), rect.right(), o->mouse.y());
    }
}

QPointF QcpGraphEngine::pixelToData(GraphHandle h, int axis, QPoint pixel, bool right, bool top) {
    Object* o = find(h);
    if (!o) return QPointF();
    ensureImage(*o);
    if (o->rects.empty()) return QPointF();
    // The axis is clamped into range: 5 with two rectangles picks rectangle 1, and negative picks
    // 0.
    QCPAxisRect* r = o->rects[size_t(std::clamp(axis, 0, int(o->rects.size()) - 1))];
    QCPAxis* xa = r->axis(top ? QCPAxis::atTop : QCPAxis::atBottom);
    // A hidden top axis stands for the bottom one; a shown one has its own scale.
    if (top && !xa->visible()) xa->setRange(r->axis(QCPAxis::atBottom)->range());
    QCPAxis* ya = r->axis(right ? QCPAxis::atRight : QCPAxis::atLeft);
    return QPointF(xa->pixelToCoord(pixel.x()), ya->pixelToCoord(pixel.y()));
}

// ---------------------------------------------------------------------------
// Input: rectangle zoom and the floating cursor

namespace {
// The first rectangle containing the point, or -1 when none does.
int rectAt(const QcpGraphEngine::Object& o, QPoint p) {
    for (size_t a = 0; a < o.rects.size(); ++a)
        if (o.rects[a]->rect().contains(p)) return int(a);
    return -1;
}
} // namespace

static void updateCursor(QcpGraphEngine::Object& o) {
    o.cursorValid = false;
    const int a = rectAt(o, o.mouse);
    if (a < 0) return;
    // Squared distance limit: only points within 20 pixels of the mouse can be picked.
    double best = 400;   // squared pixels
    for (const auto& [graph, subset] : o.subsetOf) {
        // Only subset graphs on the rectangle under the mouse and with data are searched.
        if (graph->keyAxis()->axisRect() != o.rects[size_t(a)] || graph->data()->isEmpty()) continue;
        const double key = graph->keyAxis()->pixelToCoord(o.mouse.x());
        // With expandedRange false, findBegin gives the first point whose key is not below the
        // mouse's key; that point and the next are tried.
        auto it = graph->data()->findBegin(key, false);
        for (int k = 0; k < 2; ++k, ++it) {
            if (it == graph->data()->constEnd()) break;
            // NaN values are gaps in the data and are never snapped to.
            if (std::isnan(it->value)) continue;
            const QPointF px(graph->keyAxis()->coordToPixel(it->key), graph->valueAxis()->coordToPixel(it->value));
            const double d = std::pow(px.x() - o.mouse.x(), 2) + std::pow(px.y() - o.mouse.y(), 2);
            // The nearest candidate over all subsets wins; with none within reach cursorValid
            // stays false and no ring is drawn.
            if (d < best) {
                best = d;
                o.cursorValid = true;
                o.cursorData = QPointF(it->key, it->value);
                o.cursorPixel = px.toPoint();
            }
        }
    }
}

void QcpGraphEngine::forwardInput(GraphHandle h, const GraphInput& in) {
    Object* o = find(h);
    if (!o) return;
    // Lays out the plot for the picture first, so input pixels and rectangles are in the same
    // coordinates.
    ensureImage(*o);
    const int zoomMode = o->v.getInt(gid::AllowZooming);
    switch (in.kind) {
    case GraphInput::LButtonDown: {
        const int a = rectAt(*o, in.pos);
        o->mouse = in.pos;
        // With zooming off, or a press outside every rectangle, only the mouse position is kept.
        if (zoomMode == 0 || a < 0) break;
        o->dragging = true;
        o->dragAxis = a;
        o->dragStart = o->dragNow = in.pos;
        break;
    }
    case GraphInput::MouseMove:
        o->mouse = in.pos;
        // While dragging, only the overlay changes, so a repaint is asked for without redrawing
        // the image.
        if (o->dragging) {
            o->dragNow = in.pos;
            invalidate(*o);
            break;
        }
        // The cursor follows the mouse only when a cursor mode is set and mouse control is on; the
        // listener is told before and after it moves.
        if (o->v.getInt(gid::CursorMode) != 0 && o->v.getInt(gid::MouseCursorControl)) {
            if (o->listener) o->listener->graphNotify(gid::NotifyPreCursorMove);
            updateCursor(*o);
            if (o->listener) o->listener->graphNotify(gid::NotifyCursorMoved);
            invalidate(*o);
        }
        break;
    case GraphInput::LButtonUp: {
        if (!o->dragging) break;
        o->dragging = false;
        o->dragNow = in.pos;
        const QRect sel = QRect(o->dragStart, o->dragNow).normalized();
        // A drag under 5 pixels both ways counts as a click: the rectangle goes away and nothing
        // zooms.
        if (sel.width() < 5 && sel.height() < 5) {
            invalidate(*o);
            break;
        }
        QCPAxisRect* r = o->rects[size_t(o->dragAxis)];
        // A copy: the first zoom snapshots every current range, and later zooms start from the
        // ranges already zoomed.
        ZoomState z = o->zoom;
        if (!z.active) {
            z.x = r->axis(QCPAxis::atBottom)->range();
            for (size_t a = 0; a < o->rects.size(); ++a) {
                z.y[int(a)] = o->rects[a]->axis(QCPAxis::atLeft)->range();
                z.ry[int(a)] = o->rects[a]->axis(QCPAxis::atRight)->range();
            }
        }
        z.active = true;
        // Zoom mode 1 zooms x, 2 zooms y, 3 both. A drag 3 wide and 100 tall in mode 1 still
        // activates the zoom but leaves x unchanged.
        if ((zoomMode == 1 || zoomMode == 3) && sel.width() >= 5) {
            QCPAxis* xa = r->axis(QCPAxis::atBottom);
            z.x = ordered(xa->pixelToCoord(sel.left()), xa->pixelToCoord(sel.right()));
        }
        if ((zoomMode == 2 || zoomMode == 3) && sel.height() >= 5) {
            QCPAxis* ya = r->axis(QCPAxis::atLeft);
            QCPAxis* rya = r->axis(QCPAxis::atRight);
            // Both the left and right axes of the dragged rectangle take the selected band; other
            // rectangles keep their y ranges.
            z.y[o->dragAxis] = ordered(ya->pixelToCoord(sel.bottom()), ya->pixelToCoord(sel.top()));
            z.ry[o->dragAxis] = ordered(rya->pixelToCoord(sel.bottom()), rya->pixelToCoord(sel.top()));
        }
        o->zoom = z;
        applyZoom(*o);
        o->imageValid = false;
        // The zoom as the program reads it back.
        o->v.setInt(gid::ZoomMode, 1);
        o->v.setDouble(gid::ZoomMinX, z.x.lower);
        o->v.setDouble(gid::ZoomMaxX, z.x.upper);
        o->v.setDouble(gid::ZoomMinTX, z.x.lower);
        o->v.setDouble(gid::ZoomMaxTX, z.x.upper);
        o->v.setDouble(gid::ZoomMinY, z.y[o->dragAxis].lower);
        o->v.setDouble(gid::ZoomMaxY, z.y[o->dragAxis].upper);
        o->v.setDouble(gid::ZoomMinRY, z.ry[o->dragAxis].lower);
        o->v.setDouble(gid::ZoomMaxRY, z.ry[o->dragAxis].upper);
        if (o->listener) o->listener->graphNotify(gid::NotifyZoomIn);
        invalidate(*o);
        break;
    }
    case GraphInput::KeyDown:
        if (in.key == Qt::Key_Escape && o->dragging) {
            o->dragging = false;
            invalidate(*o);
        }
        break;
    case GraphInput::RButtonDown:
        if (o->v.getInt(gid::AllowPopup)) popupMenu(h, in.pos);
        break;
    default:
        break;
    }
}

void QcpGraphEngine::undoZoom(GraphHandle h) {
    Object* o = find(h);
    // Does nothing when no zoom is active.
    if (!o || !o->zoom.active) return;
    o->zoom = ZoomState{};
    o->v.setInt(gid::ZoomMode, 0);
    // Back to the limits of the last build.
    rebuildPlot(*o, pictureSize(*o));
    o->imageValid = false;
    if (o->listener) o->listener->graphNotify(gid::NotifyZoomOut);
    invalidate(*o);
}

// ---------------------------------------------------------------------------
// Dialogs

namespace {
// Sets a per-axis value of axis a without disturbing the working axis.
template <class F> void onAxis(GraphValues& v, int a, F&& f) {
    // The working axis selects which axis the per-axis setters in f change; it is set back
    // afterwards.
    const int keep = v.getInt(gid::WorkingAxis);
    v.setInt(gid::WorkingAxis, a);
    f();
    v.setInt(gid::WorkingAxis, keep);
}
} // namespace

// Numbers are typed and shown with a '.' whatever the locale.
static QValidator* numberValidator(QObject* parent) {
    // The C locale makes '.' the decimal separator for typing and checking.
    auto* val = new QDoubleValidator(parent);
    val->setLocale(QLocale::c());
    return val;
}

void QcpGraphEngine::customizeDialog(GraphHandle h) {
    Object* o = find(h);
    // Does nothing unless customization is allowed; the listener hears of the dialog before it
    // opens.
    if (!o || !o->v.getInt(gid::AllowCustomization)) return;
    ensureImage(*o);
    if (o->listener) o->listener->graphNotify(gid::NotifyCustomizeDlg);
    GraphValues& v = o->v;
    QDialog dlg(o->parent);
    dlg.setWindowTitle("Customize");
    auto* tabs = new QTabWidget(&dlg);
    tabs->setObjectName("tabs");
    struct AxisRow { QComboBox* mode; QLineEdit* min; QLineEdit* max; QLineEdit* label; };
    std::vector<AxisRow> axisRows;
    AxisRow xRow{nullptr, nullptr, nullptr, nullptr};
    std::vector<std::pair<QLineEdit*, int>> subsetRows;
    const QStringList modes = {"Automatic", "Manual minimum", "Manual maximum", "Manual minimum and maximum"};
    if (v.getInt(gid::AllowAxisPage)) {
        auto* page = new QWidget;
        auto* lay = new QVBoxLayout(page);
        // At least one Y group is offered even when the plot has no rectangles.
        for (size_t a = 0; a < std::max<size_t>(1, o->rects.size()); ++a) {
            auto* box = new QGroupBox(QString("Y axis %1").arg(a + 1));
            auto* form = new QFormLayout(box);
            AxisRow r{new QComboBox, new QLineEdit, new QLineEdit, new QLineEdit};
            r.mode->addItems(modes);
            // Stored scale modes are clamped to the four choices offered.
            r.mode->setCurrentIndex(std::clamp(v.axisInt(gid::ManualScaleControlY, int(a)), 0, 3));
            r.min->setValidator(numberValidator(r.min));
            r.max->setValidator(numberValidator(r.max));
            // Limits are shown to 10 significant digits, so typical values survive the round trip.
            r.min->setText(QString::number(v.axisDouble(gid::ManualMinY, int(a)), 'g', 10));
            r.max->setText(QString::number(v.axisDouble(gid::ManualMaxY, int(a)), 'g', 10));
            r.label->setText(v.axisText(gid::YAxisLabel, int(a)));
            r.mode->setObjectName(QString("axisMode%1").arg(a));
            r.min->setObjectName(QString("axisMin%1").arg(a));
            r.max->setObjectName(QString("axisMax%1").arg(a));
            form->addRow("Label", r.label);
            form->addRow("Scale", r.mode);
            form->addRow("Minimum", r.min);
            form->addRow("Maximum", r.max);
            lay->addWidget(box);
            axisRows.push_back(r);
        }
        auto* box = new QGroupBox("X axis");
        auto* form = new QFormLayout(box);
        xRow = AxisRow{new QComboBox, new QLineEdit, new QLineEdit, new QLineEdit(v.getText(gid::XAxisLabel))};
        xRow.mode->addItems(modes);
        xRow.mode->setCurrentIndex(std::clamp(v.getInt(gid::ManualScaleControlX), 0, 3));
        xRow.min->setValidator(numberValidator(xRow.min));
        xRow.max->setValidator(numberValidator(xRow.max));
        xRow.min->setText(QString::number(v.getDouble(gid::ManualMinX), 'g', 10));
        xRow.max->setText(QString::number(v.getDouble(gid::ManualMaxX), 'g', 10));
        xRow.mode->setObjectName("xAxisMode");
        xRow.min->setObjectName("xAxisMin");
        xRow.max->setObjectName("xAxisMax");
        form->addRow("Label", xRow.label);
        form->addRow("Scale", xRow.mode);
        form->addRow("Minimum", xRow.min);
        form->addRow("Maximum", xRow.max);
        lay->addWidget(box);
        // One group per axis of a split graph: the page scrolls where the
        // screen is too small for all of them, OK and Cancel stay in sight.
        tabs->addTab(new plat::ScrollingBody(page, nullptr), "Axis");
    }
    if (v.getInt(gid::AllowSubsetsPage)) {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        for (int s = 0; s < v.subsets(); ++s) {
            auto* e = new QLineEdit(v.getElemText(gid::SubsetLabels, s));
            e->setObjectName(QString("subsetLabel%1").arg(s));
            form->addRow(QString("Subset %1").arg(s + 1), e);
            subsetRows.push_back({e, s});
        }
        tabs->addTab(new plat::ScrollingBody(page, nullptr), "Subsets");
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    auto* lay = new QVBoxLayout(&dlg);
    lay->addWidget(tabs);
    lay->addWidget(buttons);
    plat::fitDialogToScreen(dlg, false);
    // Runs through the hooks, so replacing runDialog changes how it is shown and what it returns.
    if (graphUiHooks().runDialog(dlg) != QDialog::Accepted) return;
    // The object may have gone while the dialog ran; o and v are used only after the handle is
    // found again.
    if (!find(h)) return;   // destroyed while the dialog was open
    for (size_t a = 0; a < axisRows.size(); ++a) {
        const AxisRow& r = axisRows[a];
        onAxis(v, int(a), [&] {
            v.setInt(gid::ManualScaleControlY, r.mode->currentIndex());
            bool ok = false;
            // A field that does not parse leaves the stored limit unchanged.
            const double lo = r.min->text().toDouble(&ok);
            if (ok) v.setDouble(gid::ManualMinY, lo);
            const double hi = r.max->text().toDouble(&ok);
            if (ok) v.setDouble(gid::ManualMaxY, hi);
            v.setText(gid::YAxisLabel, r.label->text());
        });
    }
    if (xRow.mode) {
        v.setInt(gid::ManualScaleControlX, xRow.mode->currentIndex());
        bool ok = false;
        const double lo = xRow.min->text().toDouble(&ok);
        if (ok) v.setDouble(gid::ManualMinX, lo);
        const double hi = xRow.max->text().toDouble(&ok);
        if (ok) v.setDouble(gid::ManualMaxX, hi);
        v.setText(gid::XAxisLabel, xRow.label->text());
    }
    for (auto& [e, s] : subsetRows) v.setElemText(gid::SubsetLabels, s, e->text());
    // Rebuilds so the new limits and labels show, keeping any zoom.
    reinitialize(h);
    if (o->listener) o->listener->graphNotify(gid::NotifyParamUpdate);
    invalidate(*o);
}

// The formats offered; JPEG only where the graph allows it.
static QString exportFilter(bool jpeg) {
    // JPEG appears in the filter list only when allowed.
    return QString("PNG image (*.png);;") + (jpeg ? "JPEG image (*.jpg *.jpeg);;" : "") +
           "Bitmap (*.bmp);;SVG drawing (*.svg);;PDF document (*.pdf)";
}

static GraphFormat formatForName(const QString& name) {
    // Suffixes are lowercased: "plot.JPEG" gives Jpeg. svg, pdf, emf and wmf count as metafiles,
    // and any other suffix as PNG.
    const QString s = QFileInfo(name).suffix().toLower();
    if (s == "jpg" || s == "jpeg") return GraphFormat::Jpeg;
    if (s == "bmp") return GraphFormat::Bitmap;
    if (s == "svg" || s == "pdf" || s == "emf" || s == "wmf") return GraphFormat::Metafile;
    return GraphFormat::Png;
}

void QcpGraphEngine::exportDialog(GraphHandle h) {
    Object* o = find(h);
    if (!o || !o->v.getInt(gid::AllowExporting)) return;
    const bool jpeg = o->v.getInt(gid::AllowJpegOutput) != 0;
    const QString name = services().saveFileName("Export", QString(), exportFilter(jpeg));
    if (name.isEmpty()) return;
    // The operator can type a .jpg name whatever filter is shown, so the rule is checked against
    // the name chosen.
    if (!jpeg && formatForName(name) == GraphFormat::Jpeg) {
        services().messageBox("Export failed: JPEG output is not allowed for this graph", "Export", Buttons::Ok,
                              Icon::Warning);
        return;
    }
    QString error;
    // An empty size makes toFile use the picture size.
    if (!toFile(h, formatForName(name), QSize(), name, &error))
        services().messageBox(error, "Export", Buttons::Ok, Icon::Warning);
}

void QcpGraphEngine::maximize(GraphHandle h) {
    Object* o = find(h);
    if (!o || !o->v.getInt(gid::AllowMaximization)) return;
    QDialog dlg(o->parent);
    dlg.setWindowTitle(o->v.getText(gid::MainTitle).isEmpty() ? QString("Graph") : o->v.getText(gid::MainTitle));
    auto* label = new QLabel(&dlg);
    // Drawn at a fixed 1024x720, which can rebuild the plot for that size.
    label->setPixmap(QPixmap::fromImage(drawImage(*o, QSize(1024, 720))));
    auto* lay = new QVBoxLayout(&dlg);
    lay->addWidget(label);
    graphUiHooks().runDialog(dlg);
    if (Object* still = find(h)) {
        // The plot is laid out for the picture again and the image marked stale, so the next paint
        // is at the right size.
        still->plot->setViewport(QRect(QPoint(0, 0), pictureSize(*still)));
        still->imageValid = false;
    }
}

void QcpGraphEngine::colorDialog(GraphHandle h) {
    Object* o = find(h);
    if (!o) return;
    QColorDialog dlg(colourOf(o->v.getInt(gid::GraphBackColor)), o->parent);
    if (graphUiHooks().runDialog(dlg) != QDialog::Accepted || !find(h)) return;
    // The chosen colour is stored through bgrOf, the form colourOf reads back.
    o->v.setInt(gid::GraphBackColor, bgrOf(dlg.selectedColor()));
    reinitialize(h);
    invalidate(*o);
}

void QcpGraphEngine::fontDialog(GraphHandle h) {
    Object* o = find(h);
    if (!o) return;
    QFont f = QApplication::font();
    // Only the family is kept: size and style picked in the dialog are discarded.
    if (!o->v.getText(gid::LabelFont).isEmpty()) f.setFamily(o->v.getText(gid::LabelFont));
    QFontDialog dlg(f, o->parent);
    if (graphUiHooks().runDialog(dlg) != QDialog::Accepted || !find(h)) return;
    o->v.setText(gid::LabelFont, dlg.selectedFont().family());
    reinitialize(h);
    invalidate(*o);
}

void QcpGraphEngine::textExportDialog(GraphHandle h, int, const QString& text) {
    Object* o = find(h);
    if (!o) return;
    // The text is only the name offered: the operator confirms or changes it.
    const QString name = services().saveFileName("Export data", text, "Text (*.txt)");
    if (name.isEmpty()) return;
    const GraphValues& v = o->v;
    QByteArray out;
    // For each subset, its label (or "Subset N", counted from 1, when blank) then one
    // tab-separated x and y line per point to 8 significant digits, with CRLF line ends.
    for (int s = 0; s < v.subsets(); ++s) {
        out += (v.getElemText(gid::SubsetLabels, s).trimmed().isEmpty() ? QString("Subset %1").arg(s + 1)
                                                                       : v.getElemText(gid::SubsetLabels, s)).toUtf8();
        out += "\r\n";
        for (int p = 0; p < v.points(); ++p)
            out += QString("%1\t%2\r\n").arg(double(v.getElem2Single(gid::XData, s, p)), 0, 'g', 8)
                       .arg(double(v.getElem2Single(gid::YData, s, p)), 0, 'g', 8).toUtf8();
    }
    QString error;
    // Written atomically; a failure is shown with its reason.
    if (!writeFileAtomic(name, out, &error))
        services().messageBox("Export failed: " + error, "Export", Buttons::Ok, Icon::Warning);
}

// Resolution of the exported PDF and of printouts: the picture's pixels are
// drawn at this many per inch before being scaled to the page.
constexpr double kPictureDpi = 96.0;

// Prints the picture as the PDF export draws it, scaled to fill the page's
// printable area with its proportions kept, whatever the printer's
// resolution: the plot is rebuilt with pixel-sized text for the printout,
// then again for the screen.
static void printOn(QcpGraphEngine::Object& o, QPrinter& printer) {
    const QSize pic = pictureSize(o);
    QCPPainter painter;
    // A printer that cannot be opened throws before the plot is touched.
    if (!painter.begin(&printer)) throw Exception("Printing failed");
    rebuildPlot(o, pic, kPictureDpi);
    applyZoom(o);
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // A 6000x4000 printable area and a 600x400 picture scale by 10; an 800x400 picture by min(7.5,
    // 10) = 7.5. The max guards against a zero width or height.
    const double scale = std::min(double(page.width()) / std::max(1, pic.width()),
                                  double(page.height()) / std::max(1, pic.height()));
    painter.scale(scale, scale);
    layOutNumbers(*o.plot, o.rects, pic);
    o.plot->toPainter(&painter, pic.width(), pic.height());
    painter.end();
    // Rebuilt again for the screen with the zoom, because the printout's build has print-sized
    // text.
    rebuildPlot(o, pic);
    applyZoom(o);
    o.imageValid = false;
}

void QcpGraphEngine::printDialog(GraphHandle h, bool withDialog, QSize) {
    Object* o = find(h);
    if (!o) return;
    QPrinter printer(QPrinter::HighResolution);
    // Landscape is the default before the dialog; the operator can change it there.
    printer.setPageOrientation(QPageLayout::Landscape);
    if (!graphUiHooks().preparePrinter(printer, withDialog)) return;
    // The print dialog may outlive the object, so it is looked up again.
    if (!(o = find(h))) return;
    printOn(*o, printer);
}

void QcpGraphEngine::print(GraphHandle h, int orientation) {
    Object* o = find(h);
    if (!o) return;
    QPrinter printer(QPrinter::HighResolution);
    // Orientation 1 is landscape, 2 portrait, anything else the printer's default; no dialog is
    // shown.
    if (orientation == 1) printer.setPageOrientation(QPageLayout::Landscape);
    if (orientation == 2) printer.setPageOrientation(QPageLayout::Portrait);
    if (!graphUiHooks().preparePrinter(printer, false)) return;
    printOn(*o, printer);
}

void QcpGraphEngine::popupMenu(GraphHandle h, QPoint at) {
    Object* o = find(h);
    if (!o || !o->v.getInt(gid::AllowPopup)) return;
    if (o->listener) o->listener->graphNotify(gid::NotifyPopupMenu);
    // Deleted by Qt on close. Each action captures the handle, not the object, so it finds the
    // object again when chosen.
    auto* menu = new QMenu(o->parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction("Undo zoom", [this, h] { undoZoom(h); });
    if (o->v.getInt(gid::AllowCustomization)) menu->addAction("Customize...", [this, h] { customizeDialog(h); });
    if (o->v.getInt(gid::AllowExporting)) menu->addAction("Export...", [this, h] { exportDialog(h); });
    menu->addAction("Print...", [this, h] { printDialog(h, true, QSize()); });
    // at is taken as relative to the parent; without one it is used as a global position.
    menu->popup(o->parent ? o->parent->mapToGlobal(at) : at);
}

// ---------------------------------------------------------------------------
// Export

namespace {

// Resolution the SVG picture is given: the screen's, so that it shows at
// the size it has on screen.
int screenDpi() {
    // Without a screen 96 is used; values are clamped to 48..480 and rounded, so 143.8 gives 144.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : kPictureDpi;
    return int(std::lround(std::clamp(dpi, 48.0, 480.0)));
}

} // namespace

static QByteArray encodePicture(QcpGraphEngine::Object& o, GraphFormat format, QSize size, const QString& name,
                                QString* error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == GraphFormat::Metafile) {
        // A metafile becomes PDF for a .pdf name and SVG for any other.
        const bool pdf = QFileInfo(name).suffix().compare("pdf", Qt::CaseInsensitive) == 0;
        // The plot as the PNG of this size has it: one layout in every format.
        drawImage(o, size);
        std::unique_ptr<QPaintDevice> device;
        if (pdf) {
            auto w = std::make_unique<QPdfWriter>(&buffer);
            // At 96 pixels per inch and 72 points per inch a pixel is 0.75 points: 800x600 pixels
            // make a 600x450 point page.
            w->setPageSize(QPageSize(QSizeF(size.width() * 0.75, size.height() * 0.75), QPageSize::Point));
            w->setPageMargins(QMarginsF(0, 0, 0, 0));
            w->setResolution(int(kPictureDpi));
            device = std::move(w);
        } else {
            auto g = std::make_unique<QSvgGenerator>();
            g->setOutputDevice(&buffer);
            g->setSize(size);
            g->setViewBox(QRect(QPoint(0, 0), size));
            g->setResolution(screenDpi());
            g->setTitle(o.v.getText(gid::MainTitle));
            device = std::move(g);
        }
        // The SVG generator writes no clip paths: the picture is drawn
        // through a device that clips as the screen does.
        QPainter svg;
        std::unique_ptr<ClippingDevice> clipping;
        if (!pdf) {
            // For SVG the plot draws into a clipping device around this painter, which writes to
            // the generator.
            if (!svg.begin(device.get())) {
                if (error) *error = "Export failed";
                return QByteArray();
            }
            clipping = std::make_unique<ClippingDevice>(svg);
        }
        QCPPainter painter;
        if (!painter.begin(pdf ? device.get() : static_cast<QPaintDevice*>(clipping.get()))) {
            if (error) *error = "Export failed";
            return QByteArray();
        }
        // Laid out for the export size, then set back to the picture size, with the image marked
        // stale.
        o.plot->setViewport(QRect(QPoint(0, 0), size));
        o.plot->toPainter(&painter, size.width(), size.height());
        painter.end();
        if (svg.isActive()) svg.end();
        // The device is destroyed before the buffer is closed and its bytes are returned.
        device.reset();
        o.plot->setViewport(QRect(QPoint(0, 0), pictureSize(o)));
        o.imageValid = false;
    } else {
        const QImage img = drawImage(o, size);
        o.plot->setViewport(QRect(QPoint(0, 0), pictureSize(o)));
        o.imageValid = false;
        // Raster formats drop alpha through RGB32; JPEG is saved at quality 90, the others at the
        // default.
        const char* fmt = format == GraphFormat::Jpeg ? "JPG" : format == GraphFormat::Bitmap ? "BMP" : "PNG";
        if (!img.convertToFormat(QImage::Format_RGB32).save(&buffer, fmt, format == GraphFormat::Jpeg ? 90 : -1)) {
            if (error) *error = "Export failed";
            return QByteArray();
        }
    }
    buffer.close();
    return bytes;
}

bool QcpGraphEngine::toClipboard(GraphHandle h, GraphFormat format, QSize size) {
    Object* o = find(h);
    if (!o) return false;
    // An empty size means the picture size.
    if (size.width() <= 0 || size.height() <= 0) size = pictureSize(*o);
    auto* mime = new QMimeData;
    if (format == GraphFormat::Metafile) {
        // A metafile adds SVG data; a bitmap is always added as well. Encoding errors here leave
        // the SVG entry empty.
        mime->setData("image/svg+xml", encodePicture(*o, format, size, "clip.svg", nullptr));
    }
    mime->setImageData(drawImage(*o, size));
    o->plot->setViewport(QRect(QPoint(0, 0), pictureSize(*o)));
    o->imageValid = false;
    // The clipboard takes the mime data; once the graph is found the result is always true.
    QGuiApplication::clipboard()->setMimeData(mime);
    return true;
}

bool QcpGraphEngine::toFile(GraphHandle h, GraphFormat format, QSize size, const QString& fileName,
                            QString* error) {
    Object* o = find(h);
    if (!o) {
        if (error) *error = "Export failed: no graph";
        return false;
    }
    // No name, or one longer than kMaxText characters, is refused before anything is drawn.
    if (fileName.isEmpty() || fileName.size() > kMaxText) {
        if (error) *error = fileName.isEmpty() ? "Export failed: no file name" : "Export failed: file name too long";
        return false;
    }
    if (size.width() <= 0 || size.height() <= 0) size = pictureSize(*o);
    // Each side is capped at 10000: 20000x500 becomes 10000x500.
    size = size.boundedTo(QSize(10000, 10000));
    QString why;
    // The Ole format is written as a bitmap.
    const QByteArray bytes = encodePicture(*o, format == GraphFormat::Ole ? GraphFormat::Bitmap : format, size,
                                           fileName, &why);
    if (bytes.isEmpty()) {
        if (error) *error = why.isEmpty() ? QString("Export failed") : why;
        return false;
    }
    // The file is replaced atomically only after encoding succeeded, so a failed export leaves any
    // old file as it was.
    if (!writeFileAtomic(fileName, bytes, &why)) {
        if (error) *error = "Export failed: " + why;
        return false;
    }
    return true;
}

} // namespace chartengine
