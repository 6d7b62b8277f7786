/*
 * Wraps a chart engine object in a Qt widget. Every generated property accessor goes through one
 * of six typed templates, which convert the value (palette colour to RGB, enum ordinal to engine
 * number, bool to 0 or 1, text cut to a length limit) and call the engine on handle_. The widget
 * starts with a parentless engine object, so properties can be set before it is shown, and its
 * first successful show swaps in a child engine window that reports back to it. Qt paint, resize,
 * mouse, key and wheel events are forwarded to the engine. Engine notifications return through
 * graphNotify, graphInvalidate and graphScroll as signals or repaints.
 */
#include "chart/Pesgvcl.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QWheelEvent>
#include <memory>

#include "platform/Services.h"

using chartengine::GraphInput;
namespace gid = chartengine::gid;

// ---------------------------------------------------------------------------
// Colours

TColor ColorToRGB(TColor c) {
    // Only values whose top byte is exactly 0x80 are palette references, picked by their low byte.
    // Every other value is taken as RGB already and returned unchanged.
    if ((c & 0xFF000000u) != 0x80000000u) return c;
    // The palette is read on every call, so a reference follows the application palette in force
    // at that moment.
    const QPalette pal = QApplication::palette();
    QColor q;
    switch (c & 0xFF) {
    case 0x00: q = pal.color(QPalette::Button); break;          // scroll bar
    case 0x01: q = pal.color(QPalette::Window); break;          // desktop
    case 0x05: q = pal.color(QPalette::Base); break;            // window
    case 0x08: q = pal.color(QPalette::Text); break;            // window text
    case 0x0D: q = pal.color(QPalette::Highlight); break;
    case 0x0E: q = pal.color(QPalette::HighlightedText); break;
    case 0x0F: q = pal.color(QPalette::Button); break;          // button face
    case 0x10: q = pal.color(QPalette::Dark); break;            // button shadow
    case 0x11: q = pal.color(QPalette::Disabled, QPalette::Text); break;
    case 0x12: q = pal.color(QPalette::ButtonText); break;
    case 0x14: q = pal.color(QPalette::Light); break;           // button highlight
    case 0x15: q = pal.color(QPalette::Shadow); break;
    case 0x16: q = pal.color(QPalette::Midlight); break;
    default: q = pal.color(QPalette::Window); break;
    }
    // Packs red into the low byte and blue into bits 16 to 23. A palette colour of (10, 20, 30)
    // returns 0x1E140A.
    return TColor(q.red()) | (TColor(q.green()) << 8) | (TColor(q.blue()) << 16);
}

// ---------------------------------------------------------------------------
// Value maps

namespace {

// One ordinal-to-engine pair. Lookups scan the table linearly in both directions.
struct MapEntry {
    int ordinal;
    int32_t engine;
};
// Each ordinal 0 to 15 appears once and the engine numbers are distinct, so a value written and
// read back returns the same ordinal. For example, sgBar (10) goes out as 1 and engine 1 reads
// back as 10.
constexpr MapEntry kPlottingMap[] = {
    {0, 0}, {1, 2}, {2, 4}, {3, 8}, {4, 13}, {5, 15}, {6, 16}, {7, 12},
    {8, 17}, {9, 3}, {10, 1}, {11, 11}, {12, 21}, {13, 22}, {14, 23}, {15, 24}};
// Every engine number in this table also appears in kPlottingMap, so both plotting properties
// share one engine numbering.
constexpr MapEntry kPlottingIIMap[] = {
    {0, 0}, {1, 2}, {2, 8}, {3, 13}, {4, 15}, {5, 16}, {6, 17}, {7, 21}, {8, 22}};

template <size_t N>
int32_t toEngine(const MapEntry (&m)[N], int ordinal) {
    for (const MapEntry& e : m)
        if (e.ordinal == ordinal) return e.engine;
    return ordinal;   // not in the map: passed unchanged
}
// An engine number missing from the table reads back as ordinal 0. Under kPlottingMap, engine 5
// reads as sgLine.
template <size_t N>
int fromEngine(const MapEntry (&m)[N], int32_t v) {
    for (const MapEntry& e : m)
        if (e.engine == v) return e.ordinal;
    return 0;
}

} // namespace

// Table-annotation locations: desk and inside places pass unchanged, the
// axis places move to 100... and 200...; anything else has no engine value.
int32_t taLocationToEngine(int o) {
    // Example: ordinal 18 maps to 102, 25 maps to 203, and 30 maps to 0.
    if (o >= 0 && o <= 15) return o;
    if (o >= 16 && o <= 21) return 100 + (o - 16);
    if (o >= 22 && o <= 27) return 200 + (o - 22);
    return 0;
}
int taLocationFromEngine(int32_t v) {
    // This is the inverse of taLocationToEngine. Engine 103 reads as 19 and 205 as 27, while 106
    // falls through to 0.
    if (v >= 0 && v <= 15) return v;
    if (v >= 100 && v <= 105) return 16 + (v - 100);
    if (v >= 200 && v <= 205) return 22 + (v - 200);
    return 0;
}

int32_t pesMapToEngine(int notes, int ordinal) {
    // The map bits in notes are tested in this fixed order and the first bit set decides the map.
    // With none set, the ordinal is sent as it stands.
    if (notes & kMapTALocation) return taLocationToEngine(ordinal);
    if (notes & kMapPlotting) return toEngine(kPlottingMap, ordinal);
    if (notes & kMapPlottingII) return toEngine(kPlottingIIMap, ordinal);
    return ordinal;
}

int pesMapFromEngine(int notes, int32_t v) {
    if (notes & kMapTALocation) return taLocationFromEngine(v);
    if (notes & kMapPlotting) return fromEngine(kPlottingMap, v);
    if (notes & kMapPlottingII) return fromEngine(kPlottingIIMap, v);
    // With no map, only the low byte is kept, to match the one-byte enums: engine 300 reads as 44.
    return int(uint8_t(v));
}

// ---------------------------------------------------------------------------
// The default engine

namespace {
// An engine set with setDefaultEngine. While it is null, defaultEngine falls back to the real
// engine.
chartengine::GraphEngine* g_defaultEngine = nullptr;
std::unique_ptr<chartengine::GraphEngine>& realEngine() {
    // Created on first use and kept until the program exits. If an override is installed before
    // any graph asks for an engine, this engine is never built.
    static std::unique_ptr<chartengine::GraphEngine> e = chartengine::makeGraphEngine();
    return e;
}
} // namespace

// Takes effect only for graphs built afterwards, because the constructor stores the engine pointer
// in engine_. Passing null returns later graphs to the real engine.
void PESGraph::setDefaultEngine(chartengine::GraphEngine* engine) { g_defaultEngine = engine; }

chartengine::GraphEngine& PESGraph::defaultEngine() {
    return g_defaultEngine ? *g_defaultEngine : *realEngine();
}

// ---------------------------------------------------------------------------
// Construction

PESGraph::PESGraph(QWidget* parent, chartengine::GraphEngine* engine)
    : QWidget(parent), engine_(engine ? engine : &defaultEngine()) {
    // The 50-pixel minimum matches the std::max(50, ...) clamps used whenever the engine object is
    // sized.
    setMinimumSize(50, 50);
    setAttribute(Qt::WA_OpaquePaintEvent);   // the engine paints every pixel
    // StrongFocus lets the widget take focus, so key events reach keyPressEvent and can be
    // forwarded.
    setFocusPolicy(Qt::StrongFocus);
    // Tracking delivers moves with no button held, so the engine sees the pointer for the floating
    // cursor and its prompts.
    setMouseTracking(true);
    // A parentless engine object: properties can be set from here on, before
    // the control is shown.
    handle_ = engine_->create(gid::GraphObjectType, QRect(0, 0, 300, 300), nullptr, gid::CreateFlagsParentless);
}

PESGraph::~PESGraph() {
    if (handle_) {
        // The listener is cleared before the object is destroyed, so no notification reaches this
        // widget during the teardown.
        engine_->setListener(handle_, nullptr);
        engine_->destroy(handle_);
    }
    handle_ = 0;
    engineWindow_ = false;
}

void PESGraph::createEngineWindow() {
    // Runs at most once per widget after it succeeds. If creation failed, the flag stays false and
    // the next show tries again.
    if (engineWindow_) return;
    // The new child window is created from the parentless object, which carries the properties
    // already set. On success handle_ names the child from here on.
    const chartengine::GraphHandle h = engine_->create(handle_, rect(), this, gid::CreateFlagsChild);
    if (h == 0) return;   // the parentless object stays in use
    handle_ = h;
    // Notifications go to this control, set on the live object.
    engine_->setListener(handle_, this);
    engine_->resize(handle_, std::max(50, width()), std::max(50, height()));
    // Reinitialises and resets with the new size, so the first paint of the shown widget has a
    // picture.
    engine_->reinitialize(handle_);
    engine_->resetImage(handle_, 0, 0);
    engineWindow_ = true;
}

// Rebuilds the image from the current properties and schedules a repaint.
void PESGraph::Loaded() {
    engine_->reinitialize(handle_);
    engine_->resetImage(handle_, 0, 0);
    update();
}

void PESGraph::showEvent(QShowEvent* e) {
    // The engine window is created before the base handler runs, so the first paint after showing
    // draws from the child object.
    createEngineWindow();
    QWidget::showEvent(e);
}

// ---------------------------------------------------------------------------
// Generic accessors

template <PropKind K, class T>
void PESGraph::setScalar(int id, int notes, T v) {
    // Only the branch for K is compiled, so T needs only what that branch uses: .left for Text and
    // conversion to double, float or int32_t for the rest.
    if constexpr (K == PropKind::Double) {
        engine_->setDouble(handle_, id, double(v));
    } else if constexpr (K == PropKind::Single) {
        engine_->setSingle(handle_, id, float(v));
    } else if constexpr (K == PropKind::Text) {
        engine_->setText(handle_, id, v.left(chartengine::kMaxText));
    } else if constexpr (K == PropKind::Color) {
        // With kRgb in notes, palette references are turned into RGB before the engine sees them.
        // Without kRgb the raw value is sent.
        engine_->setInt(handle_, id, int32_t((notes & kRgb) ? ColorToRGB(v) : v));
    } else if constexpr (K == PropKind::Enum) {
        // An enum is cut to its low byte, then mapped. For example, sgSpline becomes 16 for a
        // property marked kMapPlotting.
        engine_->setInt(handle_, id, pesMapToEngine(notes, int(uint8_t(v))));
    } else if constexpr (K == PropKind::Bool) {
        engine_->setInt(handle_, id, v ? 1 : 0);
    } else {
        engine_->setInt(handle_, id, int32_t(v));
    }
    // kRefresh applies to every kind, and only to scalar setters: the indexed setters below never
    // refresh by themselves.
    if (notes & kRefresh) ResetandInvalidate();
}

template <PropKind K, class T>
T PESGraph::getScalar(int id, int notes) {
    // Double, single, text and int results are also kept in members, so the latest value read
    // stays in the widget until the next read of that kind.
    if constexpr (K == PropKind::Double) {
        doubleResult_ = engine_->getDouble(handle_, id);
        return doubleResult_;
    } else if constexpr (K == PropKind::Single) {
        singleResult_ = engine_->getSingle(handle_, id);
        return singleResult_;
    } else if constexpr (K == PropKind::Text) {
        lastText_ = engine_->getText(handle_, id).left(chartengine::kMaxText);
        return lastText_;
    } else if constexpr (K == PropKind::Color) {
        // The colour comes back as the engine holds it. A palette reference sent through kRgb
        // therefore reads back as its RGB value.
        return TColor(uint32_t(engine_->getInt(handle_, id)));
    } else if constexpr (K == PropKind::Enum) {
        return T(pesMapFromEngine(notes, engine_->getInt(handle_, id)));
    } else if constexpr (K == PropKind::Bool) {
        // Only the low byte counts: an engine value of 256 reads as false.
        return (engine_->getInt(handle_, id) & 0xFF) != 0;
    } else {
        intResult_ = engine_->getInt(handle_, id);
        return intResult_;
    }
}

template <PropKind K, class T>
void PESGraph::setElem1(int id, int notes, int i, T v) {
    if constexpr (K == PropKind::Double) {
        engine_->setElemDouble(handle_, id, i, double(v));
    } else if constexpr (K == PropKind::Single) {
        engine_->setElemSingle(handle_, id, i, float(v));
    } else if constexpr (K == PropKind::Text) {
        engine_->setElemText(handle_, id, i, v.left(chartengine::kMaxText));
    } else if constexpr (K == PropKind::Color) {
        colorScratch_ = (notes & kRgb) ? ColorToRGB(v) : v;
        engine_->setElemInt(handle_, id, i, int32_t(colorScratch_));
    } else if constexpr (K == PropKind::Enum) {
        engine_->setElemInt(handle_, id, i, pesMapToEngine(notes, int(uint8_t(v))));
    } else if constexpr (K == PropKind::Bool) {
        engine_->setElemInt(handle_, id, i, v ? 1 : 0);
    } else {
        engine_->setElemInt(handle_, id, i, int32_t(v));
    }
}

template <PropKind K, class T>
T PESGraph::getElem1(int id, int notes, int i) {
    if constexpr (K == PropKind::Double) {
        doubleResult_ = engine_->getElemDouble(handle_, id, i);
        return doubleResult_;
    } else if constexpr (K == PropKind::Single) {
        singleResult_ = engine_->getElemSingle(handle_, id, i);
        return singleResult_;
    } else if constexpr (K == PropKind::Text) {
        lastText_ = engine_->getElemText(handle_, id, i).left(chartengine::kMaxText);
        return lastText_;
    } else if constexpr (K == PropKind::Color) {
        // The colour read back is kept in colorScratch_, the same member the colour setters write.
        colorScratch_ = TColor(uint32_t(engine_->getElemInt(handle_, id, i)));
        return colorScratch_;
    } else if constexpr (K == PropKind::Enum) {
        return T(pesMapFromEngine(notes, engine_->getElemInt(handle_, id, i)));
    } else if constexpr (K == PropKind::Bool) {
        return (engine_->getElemInt(handle_, id, i) & 0xFF) != 0;
    } else {
        intResult_ = engine_->getElemInt(handle_, id, i);
        return intResult_;
    }
}

template <PropKind K, class T>
void PESGraph::setElem2(int id, int notes, int s, int p, T v) {
    if constexpr (K == PropKind::Double) {
        engine_->setElem2Double(handle_, id, s, p, double(v));
    } else if constexpr (K == PropKind::Single) {
        engine_->setElem2Single(handle_, id, s, p, float(v));
    } else if constexpr (K == PropKind::Text) {
        engine_->setElem2Text(handle_, id, s, p, v.left(chartengine::kMaxText));
    } else if constexpr (K == PropKind::Color) {
        colorScratch_ = (notes & kRgb) ? ColorToRGB(v) : v;
        engine_->setElem2Int(handle_, id, s, p, int32_t(colorScratch_));
    } else if constexpr (K == PropKind::Enum) {
        engine_->setElem2Int(handle_, id, s, p, pesMapToEngine(notes, int(uint8_t(v))));
    } else if constexpr (K == PropKind::Bool) {
        engine_->setElem2Int(handle_, id, s, p, v ? 1 : 0);
    } else {
        engine_->setElem2Int(handle_, id, s, p, int32_t(v));
    }
}

template <PropKind K, class T>
T PESGraph::getElem2(int id, int notes, int s, int p) {
    if constexpr (K == PropKind::Double) {
        doubleResult_ = engine_->getElem2Double(handle_, id, s, p);
        return doubleResult_;
    } else if constexpr (K == PropKind::Single) {
        singleResult_ = engine_->getElem2Single(handle_, id, s, p);
        // Single and int results are converted to T explicitly, so an indexed property may declare
        // a narrower type.
        return T(singleResult_);
    } else if constexpr (K == PropKind::Text) {
        lastText_ = engine_->getElem2Text(handle_, id, s, p).left(chartengine::kMaxText);
        return lastText_;
    } else if constexpr (K == PropKind::Color) {
        colorScratch_ = TColor(uint32_t(engine_->getElem2Int(handle_, id, s, p)));
        return colorScratch_;
    } else if constexpr (K == PropKind::Enum) {
        return T(pesMapFromEngine(notes, engine_->getElem2Int(handle_, id, s, p)));
    } else if constexpr (K == PropKind::Bool) {
        return (engine_->getElem2Int(handle_, id, s, p) & 0xFF) != 0;
    } else {
        intResult_ = engine_->getElem2Int(handle_, id, s, p);
        return T(intResult_);
    }
}

// The generated accessors.
#define PES_DEF_RW(Name, Kind, T, Id, Notes)                                                   \
    void PESGraph::Set##Name(T v) { setScalar<PropKind::Kind, T>(Id, Notes, v); }             \
    T PESGraph::Get##Name() { return getScalar<PropKind::Kind, T>(Id, Notes); }
// Read-only properties get a getter only, and the property table gives them a null setter.
#define PES_DEF_RO(Name, Kind, T, Id, Notes)                                                   \
    T PESGraph::Get##Name() { return getScalar<PropKind::Kind, T>(Id, Notes); }
// Properties with one index: element i of the property with this Id.
#define PES_DEF_I1(Name, Kind, T, Id, Notes)                                                   \
    void PESGraph::Set##Name(int i, T v) { setElem1<PropKind::Kind, T>(Id, Notes, i, v); }    \
    T PESGraph::Get##Name(int i) { return getElem1<PropKind::Kind, T>(Id, Notes, i); }
// Properties with two indexes. IJ is another name for the same shape.
#define PES_DEF_I2(Name, Kind, T, Id, Notes)                                                   \
    void PESGraph::Set##Name(int s, int p, T v) { setElem2<PropKind::Kind, T>(Id, Notes, s, p, v); } \
    T PESGraph::Get##Name(int s, int p) { return getElem2<PropKind::Kind, T>(Id, Notes, s, p); }
#define PES_DEF_IJ PES_DEF_I2
// Two indexes folded into one: Get(2, 3) reads element 23. A j of 10 or more would reach the
// elements of the next i.
#define PES_DEF_BF(Name, Kind, T, Id, Notes)                                                   \
    T PESGraph::Get##Name(int i, int j) { return getElem1<PropKind::Kind, T>(Id, Notes, 10 * i + j); }
// Picks the accessor macro by the Shape column of each row in GraphProperties.def.
#define PES_PROP(Name, Kind, T, Id, Shape, Notes) PES_DEF_##Shape(Name, Kind, T, Id, Notes)
#include "chart/engine/GraphProperties.def"
#undef PES_PROP

// The property table.
namespace {
// Turns an integer into a value of any property type for the table: 5 becomes "t5" for text, true
// for bool, and T(5) otherwise.
template <class T> T fromTestInt(int v) {
    if constexpr (std::is_same_v<T, QString>) return QString("t%1").arg(v);
    else if constexpr (std::is_same_v<T, bool>) return v != 0;
    else return T(v);
}
} // namespace

// Table setters write the test value at index 0, or at (0, 0). Read-only and BF rows get no
// setter.
#define PES_SET_RW(Name, T) [](PESGraph& g, int v) { g.Set##Name(fromTestInt<T>(v)); }
#define PES_SET_RO(Name, T) nullptr
#define PES_SET_I1(Name, T) [](PESGraph& g, int v) { g.Set##Name(0, fromTestInt<T>(v)); }
#define PES_SET_I2(Name, T) [](PESGraph& g, int v) { g.Set##Name(0, 0, fromTestInt<T>(v)); }
#define PES_SET_IJ PES_SET_I2
#define PES_SET_BF(Name, T) nullptr
// Table getters call the accessor and discard the result.
#define PES_GET_RW(Name) [](PESGraph& g) { (void)g.Get##Name(); }
#define PES_GET_RO PES_GET_RW
#define PES_GET_I1(Name) [](PESGraph& g) { (void)g.Get##Name(0); }
#define PES_GET_I2(Name) [](PESGraph& g) { (void)g.Get##Name(0, 0); }
#define PES_GET_IJ PES_GET_I2
#define PES_GET_BF PES_GET_I2

// Built on the first call, one row per PES_PROP line in GraphProperties.def order. Every later
// call returns the same vector.
const std::vector<PESPropertyRow>& pesPropertyTable() {
    static const std::vector<PESPropertyRow> table = {
#define PES_PROP(Name, Kind, T, Id, Shape, Notes) \
    {#Name, Id, PropKind::Kind, PropShape::Shape, Notes, PES_SET_##Shape(Name, T), PES_GET_##Shape(Name)},
#include "chart/engine/GraphProperties.def"
#undef PES_PROP
    };
    return table;
}

// ---------------------------------------------------------------------------
// Actions

void PESGraph::exportTo(chartengine::GraphFormat format) {
    // The file name comes from strarg1_, so it must be set before a file export action is issued.
    if (strarg1_.size() > chartengine::kMaxText) {
        // A longer name would be cut into another file's name: refuse it.
        throw plat::Exception("Export failed: file name too long");
    }
    QString error;
    // Any engine failure becomes a plat::Exception carrying the engine's message, or a fixed text
    // when the engine gave none. The exception passes through SetPEactions to its caller.
    if (!engine_->toFile(handle_, format, argSize(), strarg1_, &error))
        throw plat::Exception(error.isEmpty() ? QString("Export failed") : error);
}

void PESGraph::SetPEactions(ePEactions a) {
    // The action is recorded before it runs, so action_ holds it even when an export throws.
    // Unknown values are only recorded.
    action_ = a;
    const chartengine::GraphHandle h = handle_;
    switch (a) {
    case sgReinitAndReset:
        engine_->reinitialize(h);
        engine_->resetImage(h, 0, 0);
        update();
        break;
    case sgReinitialize: engine_->reinitialize(h); break;
    // Actions that take arguments read narg1_, narg2_, strarg1_ and argSize() as they stand, so
    // those must be set before the action.
    case sgResetImage: engine_->resetImage(h, narg1_, narg2_); break;
    case sgInvalidateImage: update(); break;
    case sgMaximize: engine_->maximize(h); break;
    case sgCustomize: engine_->customizeDialog(h); break;
    case sgExportDialog: engine_->exportDialog(h); break;
    case sgTextExportDialog: engine_->textExportDialog(h, narg1_, strarg1_.left(chartengine::kMaxText)); break;
    // The print dialog's flag is true only when both numeric arguments are 0.
    case sgPrintDialog: engine_->printDialog(h, narg1_ == 0 && narg2_ == 0, argSize()); break;
    case sgColorDialog: engine_->colorDialog(h); break;
    case sgFontDialog: engine_->fontDialog(h); break;
    case sgPopupMenu: engine_->popupMenu(h, QPoint(narg1_, narg2_)); break;
    case sgMetaToClip: engine_->toClipboard(h, chartengine::GraphFormat::Metafile, argSize()); break;
    case sgMetaToFile: exportTo(chartengine::GraphFormat::Metafile); break;
    case sgBmpToClip: engine_->toClipboard(h, chartengine::GraphFormat::Bitmap, argSize()); break;
    case sgBmpToFile: exportTo(chartengine::GraphFormat::Bitmap); break;
    case sgOleToClip: engine_->toClipboard(h, chartengine::GraphFormat::Ole, argSize()); break;
    case sgReinitCustoms: engine_->reinitializeCustoms(h); break;
    // Orientation goes to the engine as its raw integer, read straight from the engine with no
    // enum map.
    case sgPrintGraph: engine_->print(h, engine_->getInt(h, gid::DefOrientation)); break;
    case sgUndoZoom: engine_->undoZoom(h); break;
    case sgReset: engine_->reset(h); break;
    case sgJpegToClip: engine_->toClipboard(h, chartengine::GraphFormat::Jpeg, argSize()); break;
    case sgJpegToFile: exportTo(chartengine::GraphFormat::Jpeg); break;
    case sgPngToClip: engine_->toClipboard(h, chartengine::GraphFormat::Png, argSize()); break;
    case sgPngToFile: exportTo(chartengine::GraphFormat::Png); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Painting

void PESGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor background = palette().color(QPalette::Window);
    // The Painting property marks a render in progress. A repaint that arrives during one, or a
    // widget with no handle, only fills the background.
    if (!handle_ || engine_->getInt(handle_, gid::Painting) != 0) {
        // No picture to take: show the background rather than stale pixels.
        painter.fillRect(rect(), background);
        return;
    }
    // Sets Painting to 1 for the render and clears it on every exit from paintEvent, including an
    // exception.
    struct PaintingFlag {
        chartengine::GraphEngine& e;
        chartengine::GraphHandle h;
        PaintingFlag(chartengine::GraphEngine& en, chartengine::GraphHandle hh) : e(en), h(hh) { e.setInt(h, gid::Painting, 1); }
        ~PaintingFlag() { e.setInt(h, gid::Painting, 0); }
    } flag(*engine_, handle_);
    try {
        // A render that throws leaves the background instead of half-drawn pixels.
        engine_->render(handle_, painter, rect());
    } catch (...) {
        painter.fillRect(rect(), background);
    }
    // The dotted focus frame is drawn only when the widget has focus and FocalRect is set.
    // InitGraph turns FocalRect off, so graphs it prepares never show the frame.
    if (hasFocus() && engine_->getInt(handle_, gid::FocalRect) != 0) {
        painter.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void PESGraph::resizeEvent(QResizeEvent* e) {
    // Keeps the engine object the widget's size, at least 50 pixels each way.
    if (handle_) engine_->resize(handle_, std::max(50, width()), std::max(50, height()));
    QWidget::resizeEvent(e);
}

void PESGraph::focusInEvent(QFocusEvent* e) {
    // Repaints so the focus frame appears or disappears with the focus.
    update();
    QWidget::focusInEvent(e);
}

void PESGraph::focusOutEvent(QFocusEvent* e) {
    update();
    QWidget::focusOutEvent(e);
}

// ---------------------------------------------------------------------------
// Input

int PESGraph::mkBits(const QMouseEvent* e) {
    // Example: left button with Ctrl held gives 0x01 | 0x08 = 0x09.
    int bits = 0;
    if (e->buttons() & Qt::LeftButton) bits |= 0x01;
    if (e->buttons() & Qt::RightButton) bits |= 0x02;
    if (e->modifiers() & Qt::ShiftModifier) bits |= 0x04;
    if (e->modifiers() & Qt::ControlModifier) bits |= 0x08;
    if (e->buttons() & Qt::MiddleButton) bits |= 0x10;
    return bits;
}

bool PESGraph::connected(const char* signal) const {
    // An unknown signal gives index -1 and counts as not connected.
    const int index = metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signal).constData());
    return index >= 0 && isSignalConnected(metaObject()->method(index));
}

bool PESGraph::dispatchHotSpot(int dbl) {
    // Reads the hot spot after handleClick forwarded the click, so it describes the point just
    // clicked.
    const chartengine::GraphHotSpot hs = engine_->hotSpot(handle_);
    const int t = hs.type;
    auto fire = [&](const char* sig, auto&& emitIt) {
        if (connected(sig)) emitIt();
        return true;   // a listed hot spot: no default handling, assigned or not
    };
    switch (t) {
    case 1: return fire("OnSubsetHotSpot(int,int)", [&] { emit OnSubsetHotSpot(dbl, hs.first); });
    case 3:
        return fire("OnGraphHotSpot(int,int,double,double)", [&] {
            const chartengine::GraphHotSpotXY g = engine_->graphHotSpot(handle_);
            emit OnGraphHotSpot(dbl, g.axis, g.x, g.y);
        });
    case 5: return fire("OnDataHotSpot(int,int,int)", [&] { emit OnDataHotSpot(dbl, hs.first, hs.second); });
    case 6: return fire("OnGraphAnnotHotSpot(int,int)", [&] { emit OnGraphAnnotHotSpot(dbl, hs.first); });
    case 7: return fire("OnXAxisAnnotHotSpot(int,int)", [&] { emit OnXAxisAnnotHotSpot(dbl, hs.first); });
    case 8: return fire("OnYAxisAnnotHotSpot(int,int)", [&] { emit OnYAxisAnnotHotSpot(dbl, hs.first); });
    case 9: return fire("OnHorzLineAnnotHotSpot(int,int)", [&] { emit OnHorzLineAnnotHotSpot(dbl, hs.first); });
    case 10: return fire("OnVertLineAnnotHotSpot(int,int)", [&] { emit OnVertLineAnnotHotSpot(dbl, hs.first); });
    case 11: return fire("OnMainTitle(int)", [&] { emit OnMainTitle(dbl); });
    case 12: return fire("OnSubTitle(int)", [&] { emit OnSubTitle(dbl); });
    case 13: return fire("OnMultiSubTitle(int,int,int)", [&] { emit OnMultiSubTitle(dbl, hs.first, hs.second); });
    case 14:
        return fire("OnMultiBottomTitle(int,int,int)", [&] { emit OnMultiBottomTitle(dbl, hs.first, hs.second); });
    case 15: return fire("OnYAxisLabel(int,int,int)", [&] { emit OnYAxisLabel(dbl, hs.first, hs.second); });
    case 16: return fire("OnXAxisLabel(int,int)", [&] { emit OnXAxisLabel(dbl, hs.first); });
    case 17:
        return fire("OnYAxis(int,int,int,double)", [&] {
            const QPoint at = engine_->pointerPosition(handle_);
            const QPointF d = engine_->pixelToData(handle_, hs.first, at, hs.second != 0, false);
            emit OnYAxis(dbl, hs.first, hs.second, d.y());
        });
    case 18:
        return fire("OnXAxis(int,int,double)", [&] {
            const QPoint at = engine_->pointerPosition(handle_);
            const QPointF d = engine_->pixelToData(handle_, 0, at, false, hs.first != 0);
            emit OnXAxis(dbl, hs.first, d.x());
        });
    case 19: case 20: case 21: case 22:
        return fire("OnGridNumber(int,int,int,double)", [&] {
            // Maps type 19 to 1, 20 to 2, 21 to 0 and 22 to 3.
            static const int types[] = {1, 2, 0, 3};
            const double n = engine_->getElemDouble(handle_, gid::GridNumbers, hs.second);
            emit OnGridNumber(dbl, types[t - 19], hs.first, n);
        });
    default:
        // Types 23 to 42 are table annotations 0 to 19. Any other type returns false, so the click
        // takes the default Qt path.
        if (t >= 23 && t <= 42)
            return fire("OnTableAnnotation(int,int,int,int)",
                        [&] { emit OnTableAnnotation(dbl, t - 23, hs.first, hs.second); });
        return false;
    }
}

void PESGraph::handleClick(QMouseEvent* e, int dbl) {
    if (!handle_) {
        e->ignore();
        return;
    }
    GraphInput in;
    // Only left clicks come here: mousePressEvent and mouseDoubleClickEvent send other buttons
    // straight to the base handler.
    in.kind = dbl ? GraphInput::LButtonDblClk : GraphInput::LButtonDown;
    in.pos = e->position().toPoint();
    in.modifiers = mkBits(e);
    engine_->forwardInput(handle_, in);
    // Mask 0x1E covers right, Shift, Ctrl and middle, so only a plain left click looks for a hot
    // spot. For example, Shift-click gives bits 0x05, and 0x05 & 0x1E = 0x04, so it skips
    // dispatch.
    if ((in.modifiers & 0x1E) == 0 && dispatchHotSpot(dbl)) {
        e->accept();
        return;
    }
    if (dbl) QWidget::mouseDoubleClickEvent(e);
    else QWidget::mousePressEvent(e);
}

void PESGraph::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        handleClick(e, 0);
        return;
    }
    // The right button reaches the engine on release.
    QWidget::mousePressEvent(e);
}

void PESGraph::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        handleClick(e, 1);
        return;
    }
    QWidget::mouseDoubleClickEvent(e);
}

void PESGraph::mouseReleaseEvent(QMouseEvent* e) {
    if (handle_ && (e->button() == Qt::LeftButton || e->button() == Qt::RightButton)) {
        GraphInput in;
        // A right-button release reaches the engine as one right-button press.
        in.kind = e->button() == Qt::LeftButton ? GraphInput::LButtonUp : GraphInput::RButtonDown;
        in.pos = e->position().toPoint();
        // Qt no longer lists a released button in buttons(), so bit 0x02 is added by hand for the
        // right button.
        in.modifiers = mkBits(e) | (e->button() == Qt::RightButton ? 0x02 : 0);
        engine_->forwardInput(handle_, in);
    }
    QWidget::mouseReleaseEvent(e);
}

void PESGraph::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    const int bits = mkBits(e);
    // A move is forwarded only when the position or the button and modifier bits changed since the
    // last one sent.
    if (handle_ && (p != lastMove_ || bits != lastMoveBits_)) {
        lastMove_ = p;
        lastMoveBits_ = bits;
        GraphInput in;
        in.kind = GraphInput::MouseMove;
        in.pos = p;
        in.modifiers = bits;
        engine_->forwardInput(handle_, in);
    }
    QWidget::mouseMoveEvent(e);
}

void PESGraph::keyPressEvent(QKeyEvent* e) {
    // The base handler runs first, and the event is accepted afterwards, so forwarded keys do not
    // go on to the parent.
    QWidget::keyPressEvent(e);
    if (!handle_) return;
    GraphInput in;
    in.kind = GraphInput::KeyDown;
    in.key = e->key();
    engine_->forwardInput(handle_, in);
    e->accept();
}

void PESGraph::keyReleaseEvent(QKeyEvent* e) {
    QWidget::keyReleaseEvent(e);
    if (!handle_) return;
    GraphInput in;
    in.kind = GraphInput::KeyUp;
    in.key = e->key();
    engine_->forwardInput(handle_, in);
    e->accept();
}

void PESGraph::wheelEvent(QWheelEvent* e) {
    // A visible graph takes focus on the wheel, so keys that follow also go to its engine.
    if (isVisible()) {
        setFocus();
        update();
    }
    if (!handle_) {
        QWidget::wheelEvent(e);
        return;
    }
    GraphInput in;
    in.kind = GraphInput::MouseWheel;
    in.pos = e->position().toPoint();
    // The vertical delta is sent as Qt reports it; one standard wheel notch gives 120.
    in.delta = e->angleDelta().y();
    engine_->forwardInput(handle_, in);
    // Accepted, so the wheel does not also scroll an enclosing widget.
    e->accept();
}

bool PESGraph::event(QEvent* e) {
    // Arrow keys and Tab go to the engine rather than moving the focus.
    if (e->type() == QEvent::KeyPress && handle_) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Tab and Backtab are caught here, before QWidget::event can use them to move the focus.
        // Other keys take the normal path to keyPressEvent.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QWidget::event(e);
}

// ---------------------------------------------------------------------------
// Engine notifications

void PESGraph::graphNotify(int code) {
    switch (code) {
    case gid::NotifyCustomGridNumbers:
        // Only with a connected slot: the slot may rewrite the text through its reference, the
        // result is cut to the limit again and written back to the engine.
        if (connected("OnCustomGridnumbers(int,int,double,QString&)")) {
            chartengine::GraphGridNumber g = engine_->customGridNumber(handle_);
            QString text = g.text.left(chartengine::kMaxGridNumberText);
            emit OnCustomGridnumbers(g.axisType, g.axisIndex, g.number, text);
            g.text = text.left(chartengine::kMaxGridNumberText);
            engine_->setCustomGridNumber(handle_, g);
        }
        break;
    case gid::NotifyCustomMenu:
        if (connected("OnCustomMenu(int,int)"))
            emit OnCustomMenu(engine_->getInt(handle_, gid::CustomMenuIndex),
                              engine_->getInt(handle_, gid::CustomSubmenuIndex));
        break;
    case gid::NotifyPreHScroll: emit OnPreHScroll(); break;
    case gid::NotifyPreVScroll: emit OnPreVScroll(); break;
    case gid::NotifyZoomIn: emit OnZoomIn(); break;
    case gid::NotifyZoomOut: emit OnZoomOut(); break;
    case gid::NotifyCursorMoved: emit OnCursorMoved(); break;
    case gid::NotifyPreCursorMove: emit OnPreCursorMove(); break;
    case gid::NotifyCustomizeDlg: emit OnCustomizeDlg(); break;
    case gid::NotifyPopupMenu: emit OnPopupMenu(); break;
    case gid::NotifyParamUpdate: {
        auto mirror = [this](bool vertical) {
            chartengine::GraphScrollInfo s = engine_->scrollInfo(handle_, vertical);
            // Scroll information whose min is not 1 is replaced with a default GraphScrollInfo.
            if (s.min != 1) s = chartengine::GraphScrollInfo{};
            (vertical ? vScroll_ : hScroll_) = s;
        };
        mirror(true);
        mirror(false);
        // Both directions are mirrored before the signal, so slots read current scroll values.
        emit OnParamUpdate();
        break;
    }
    default: break;
    }
}

void PESGraph::graphInvalidate(const QRect* r) {
    // A null rectangle means the whole widget needs repainting.
    if (r) update(*r);
    else update();
}

void PESGraph::graphScroll(bool vertical, int code, int pos) {
    // Only codes 0 to scEndScroll - 1 are handled. scEndScroll itself and values out of range
    // leave the stored position and signals untouched.
    if (code == scEndScroll || code < 0 || code > scEndScroll) return;
    // The full position: no 16-bit truncation.
    chartengine::GraphScrollInfo& s = vertical ? vScroll_ : hScroll_;
    s.pos = pos;
    update();
    if (vertical) emit OnVertScroll(TScrollCode(code), pos);
    else emit OnHorzScroll(TScrollCode(code), pos);
}
