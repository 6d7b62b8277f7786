/*
 * Keeps one GraphValues per handle in objects_ and appends a GraphCall to calls for every
 * operation, so a test can check what the control asked for and read the stored values back.
 * Setters on an unknown handle are logged but change nothing, and getters on one return zero or an
 * empty value. The scripted public fields (nextHotSpot, gridNumber, vScroll, hScroll and the rest)
 * are handed back as the test set them. failCreate and fileResult steer the results of create()
 * and toFile().
 */
#include "chart/engine/GraphEngineRecorder.h"

#include <QPainter>

namespace chartengine {

void RecordingGraphEngine::log(const QString& op, GraphHandle h, int id, int a, int b, double num,
                               const QString& text) {
    calls.push_back(GraphCall{op, h, id, a, b, num, text});
}

// An id of 0 matches every call of op, so count("setInt") counts all setInt calls whatever their
// id, while count("setInt", 5) counts only those logged with id 5.
std::vector<GraphCall> RecordingGraphEngine::callsOf(const QString& op, int id) const {
    std::vector<GraphCall> out;
    for (const GraphCall& c : calls)
        if (c.op == op && (id == 0 || c.id == id)) out.push_back(c);
    return out;
}

GraphValues* RecordingGraphEngine::values(GraphHandle h) {
    auto it = objects_.find(h);
    return it == objects_.end() ? nullptr : &it->second;
}

GraphHandle RecordingGraphEngine::create(GraphHandle typeOrExisting, const QRect& rect, QWidget* parent,
                                         int flags) {
    // The call is logged before the failCreate check, so a failed create still shows in calls.
    // typeOrExisting goes in id, and a is 1 when a parent widget was given.
    log("create", 0, typeOrExisting, parent ? 1 : 0, flags);
    if (failCreate) return 0;
    // A value equal to gid::GraphObjectType always makes a fresh object, even when a handle with
    // that number exists; any other known handle is moved.
    if (typeOrExisting != gid::GraphObjectType && objects_.count(typeOrExisting)) {
        // Re-created as a child window: a new handle with the same values.
        GraphHandle h = next_++;
        // The values are copied out of the old entry before it is erased; the new handle starts
        // with no listener, so the control has to call setListener again.
        objects_[h] = objects_[typeOrExisting];
        objects_.erase(typeOrExisting);
        listeners.erase(typeOrExisting);
        return h;
    }
    // Handles count up from 1 and are never reused, so 0 stays free to mean failure.
    GraphHandle h = next_++;
    objects_[h] = GraphValues();
    return h;
}

void RecordingGraphEngine::destroy(GraphHandle h) {
    log("destroy", h);
    objects_.erase(h);
    listeners.erase(h);
}

void RecordingGraphEngine::setListener(GraphHandle h, GraphListener* l) {
    log("setListener", h);
    // A listener for an unknown handle is dropped; only the log shows the call.
    if (exists(h)) listeners[h] = l;
}

void RecordingGraphEngine::resize(GraphHandle h, int w, int hh) { log("resize", h, 0, w, hh); }

// Declares v, so it works both as an if condition (v scoped to the if) and as a statement followed
// by a null check.
#define REC_VALUES(h) GraphValues* v = values(h)

void RecordingGraphEngine::setInt(GraphHandle h, int id, int32_t x) {
    // The value is logged in num as a double, so tests compare setInt values through
    // GraphCall::num.
    log("setInt", h, id, 0, 0, x);
    if (REC_VALUES(h)) v->setInt(id, x);
}
int32_t RecordingGraphEngine::getInt(GraphHandle h, int id) {
    log("getInt", h, id);
    REC_VALUES(h);
    return v ? v->getInt(id) : 0;
}
void RecordingGraphEngine::setDouble(GraphHandle h, int id, double x) {
    log("setDouble", h, id, 0, 0, x);
    if (REC_VALUES(h)) v->setDouble(id, x);
}
double RecordingGraphEngine::getDouble(GraphHandle h, int id) {
    log("getDouble", h, id);
    REC_VALUES(h);
    return v ? v->getDouble(id) : 0.0;
}
void RecordingGraphEngine::setSingle(GraphHandle h, int id, float x) {
    log("setSingle", h, id, 0, 0, x);
    if (REC_VALUES(h)) v->setSingle(id, x);
}
float RecordingGraphEngine::getSingle(GraphHandle h, int id) {
    log("getSingle", h, id);
    REC_VALUES(h);
    return v ? v->getSingle(id) : 0.0f;
}
void RecordingGraphEngine::setText(GraphHandle h, int id, const QString& t) {
    log("setText", h, id, 0, 0, 0, t);
    if (REC_VALUES(h)) v->setText(id, t);
}
QString RecordingGraphEngine::getText(GraphHandle h, int id) {
    log("getText", h, id);
    REC_VALUES(h);
    return v ? v->getText(id) : QString();
}
void RecordingGraphEngine::setElemInt(GraphHandle h, int id, int i, int32_t x) {
    log("setElemInt", h, id, i, 0, x);
    if (REC_VALUES(h)) v->setElemInt(id, i, x);
}
int32_t RecordingGraphEngine::getElemInt(GraphHandle h, int id, int i) {
    log("getElemInt", h, id, i);
    REC_VALUES(h);
    return v ? v->getElemInt(id, i) : 0;
}
void RecordingGraphEngine::setElemDouble(GraphHandle h, int id, int i, double x) {
    log("setElemDouble", h, id, i, 0, x);
    if (REC_VALUES(h)) v->setElemDouble(id, i, x);
}
double RecordingGraphEngine::getElemDouble(GraphHandle h, int id, int i) {
    log("getElemDouble", h, id, i);
    REC_VALUES(h);
    return v ? v->getElemDouble(id, i) : 0.0;
}
void RecordingGraphEngine::setElemSingle(GraphHandle h, int id, int i, float x) {
    log("setElemSingle", h, id, i, 0, x);
    if (REC_VALUES(h)) v->setElemDouble(id, i, x);
}
float RecordingGraphEngine::getElemSingle(GraphHandle h, int id, int i) {
    log("getElemSingle", h, id, i);
    REC_VALUES(h);
    return v ? float(v->getElemDouble(id, i)) : 0.0f;
}
void RecordingGraphEngine::setElemText(GraphHandle h, int id, int i, const QString& t) {
    log("setElemText", h, id, i, 0, 0, t);
    if (REC_VALUES(h)) v->setElemText(id, i, t);
}
QString RecordingGraphEngine::getElemText(GraphHandle h, int id, int i) {
    log("getElemText", h, id, i);
    REC_VALUES(h);
    return v ? v->getElemText(id, i) : QString();
}
void RecordingGraphEngine::setElem2Single(GraphHandle h, int id, int s, int p, float x) {
    log("setElem2Single", h, id, s, p, x);
    if (REC_VALUES(h)) v->setElem2Single(id, s, p, x);
}
float RecordingGraphEngine::getElem2Single(GraphHandle h, int id, int s, int p) {
    log("getElem2Single", h, id, s, p);
    REC_VALUES(h);
    return v ? v->getElem2Single(id, s, p) : 0.0f;
}
void RecordingGraphEngine::setElem2Double(GraphHandle h, int id, int s, int p, double x) {
    log("setElem2Double", h, id, s, p, x);
    if (REC_VALUES(h)) v->setElem2Double(id, s, p, x);
}
double RecordingGraphEngine::getElem2Double(GraphHandle h, int id, int s, int p) {
    log("getElem2Double", h, id, s, p);
    REC_VALUES(h);
    return v ? v->getElem2Double(id, s, p) : 0.0;
}
void RecordingGraphEngine::setElem2Int(GraphHandle h, int id, int s, int p, int32_t x) {
    log("setElem2Int", h, id, s, p, x);
    if (REC_VALUES(h)) v->setElem2Int(id, s, p, x);
}
int32_t RecordingGraphEngine::getElem2Int(GraphHandle h, int id, int s, int p) {
    log("getElem2Int", h, id, s, p);
    REC_VALUES(h);
    return v ? v->getElem2Int(id, s, p) : 0;
}
void RecordingGraphEngine::setElem2Text(GraphHandle h, int id, int s, int p, const QString& t) {
    log("setElem2Text", h, id, s, p, 0, t);
    if (REC_VALUES(h)) v->setElem2Text(id, s, p, t);
}
QString RecordingGraphEngine::getElem2Text(GraphHandle h, int id, int s, int p) {
    log("getElem2Text", h, id, s, p);
    REC_VALUES(h);
    return v ? v->getElem2Text(id, s, p) : QString();
}

GraphHotSpot RecordingGraphEngine::hotSpot(GraphHandle h) {
    // Logged with gid::HotSpotRecord as id so callsOf can pick these reads out; an unknown handle
    // gets a default record instead of the scripted one.
    log("hotSpot", h, gid::HotSpotRecord);
    return exists(h) ? nextHotSpot : GraphHotSpot{};
}
GraphHotSpotXY RecordingGraphEngine::graphHotSpot(GraphHandle h) {
    log("graphHotSpot", h, gid::GraphHotSpotRecord);
    return exists(h) ? nextGraphHotSpot : GraphHotSpotXY{};
}
QPoint RecordingGraphEngine::pointerPosition(GraphHandle h) {
    log("pointerPosition", h, gid::PointerPosition);
    return exists(h) ? nextPointer : QPoint();
}
GraphGridNumber RecordingGraphEngine::customGridNumber(GraphHandle h) {
    log("customGridNumber", h, gid::CustomGridNumber);
    return exists(h) ? gridNumber : GraphGridNumber{};
}
void RecordingGraphEngine::setCustomGridNumber(GraphHandle h, const GraphGridNumber& g) {
    // The log keeps the full text, but the stored record keeps only the first kMaxGridNumberText
    // characters, so a later customGridNumber() returns the shortened text.
    log("setCustomGridNumber", h, gid::CustomGridNumber, 0, 0, g.number, g.text);
    // gridNumber is one field shared by all handles, so setting it for one handle changes what
    // every handle reads back.
    if (exists(h)) {
        gridNumber = g;
        gridNumber.text = g.text.left(kMaxGridNumberText);
    }
}
GraphScrollInfo RecordingGraphEngine::scrollInfo(GraphHandle h, bool vertical) {
    // id holds 1 for vertical and 0 for horizontal. Unlike the other reads, this one returns the
    // scripted record even for an unknown handle.
    log("scrollInfo", h, vertical ? 1 : 0);
    return vertical ? vScroll : hScroll;
}

void RecordingGraphEngine::reinitialize(GraphHandle h) { log("reinitialize", h); }
void RecordingGraphEngine::resetImage(GraphHandle h, int w, int hh) { log("resetImage", h, 0, w, hh); }
void RecordingGraphEngine::reinitializeCustoms(GraphHandle h) { log("reinitializeCustoms", h); }
void RecordingGraphEngine::reset(GraphHandle h) {
    log("reset", h);
    // Only the values go back to their defaults; the listener for the handle is kept.
    if (exists(h)) objects_[h] = GraphValues();
}
void RecordingGraphEngine::render(GraphHandle h, QPainter& painter, const QRect& rect) {
    log("render", h, 0, rect.width(), rect.height());
    GraphValues* v = values(h);
    // The colour is read with red in the low byte, green next and blue above it: 0x0000FF fills
    // pure red, 0xFF0000 pure blue. An unknown handle falls back to 0xC0C0C0, a grey of 192 in
    // each channel.
    const uint32_t c = v ? uint32_t(v->getInt(gid::DeskColor)) : 0xC0C0C0u;
    painter.fillRect(rect, QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
}
QPointF RecordingGraphEngine::pixelToData(GraphHandle h, int axis, QPoint pixel, bool right, bool top) {
    // The two flags are packed into num as right 1 plus top 2, so a call with both set logs 3.
    log("pixelToData", h, axis, pixel.x(), pixel.y(), (right ? 1 : 0) + (top ? 2 : 0));
    // No conversion takes place: the pixel comes back unchanged as the data point.
    return QPointF(pixel.x(), pixel.y());
}
void RecordingGraphEngine::forwardInput(GraphHandle h, const GraphInput& in) {
    // Indexed by in.kind: the name at position k is the text recorded for input kind k.
    static const char* names[] = {"LButtonDown", "LButtonDblClk", "LButtonUp", "RButtonDown", "MouseMove",
                                  "KeyDown", "KeyUp", "VScroll", "HScroll", "MouseWheel"};
    // By default a and b hold the pointer position and num the modifiers; the branches below
    // replace a (and b) for scroll, key and wheel input.
    GraphCall c{"input", h, in.kind, in.pos.x(), in.pos.y(), double(in.modifiers), names[in.kind]};
    if (in.kind == GraphInput::VScroll || in.kind == GraphInput::HScroll) {
        c.a = in.code;
        // For scroll input, a holds the scroll code and b the scroll position, replacing the
        // pointer position.
        c.b = in.scrollPos;
    } else if (in.kind == GraphInput::KeyDown || in.kind == GraphInput::KeyUp) {
        c.a = in.key;
    } else if (in.kind == GraphInput::MouseWheel) {
        c.a = in.delta;
    }
    calls.push_back(c);
}
void RecordingGraphEngine::undoZoom(GraphHandle h) { log("undoZoom", h); }
void RecordingGraphEngine::customizeDialog(GraphHandle h) { log("customizeDialog", h); }
void RecordingGraphEngine::exportDialog(GraphHandle h) { log("exportDialog", h); }
void RecordingGraphEngine::maximize(GraphHandle h) { log("maximize", h); }
void RecordingGraphEngine::colorDialog(GraphHandle h) { log("colorDialog", h); }
void RecordingGraphEngine::fontDialog(GraphHandle h) { log("fontDialog", h); }
void RecordingGraphEngine::textExportDialog(GraphHandle h, int kind, const QString& t) {
    log("textExportDialog", h, kind, 0, 0, 0, t);
}
void RecordingGraphEngine::printDialog(GraphHandle h, bool withDialog, QSize s) {
    log("printDialog", h, withDialog ? 1 : 0, s.width(), s.height());
}
void RecordingGraphEngine::popupMenu(GraphHandle h, QPoint at) { log("popupMenu", h, 0, at.x(), at.y()); }
void RecordingGraphEngine::print(GraphHandle h, int orientation) { log("print", h, orientation); }
bool RecordingGraphEngine::toClipboard(GraphHandle h, GraphFormat f, QSize s) {
    log("toClipboard", h, int(f), s.width(), s.height());
    // Succeeds only for a handle that still exists.
    return exists(h);
}
bool RecordingGraphEngine::toFile(GraphHandle h, GraphFormat f, QSize s, const QString& name, QString* error) {
    log("toFile", h, int(f), s.width(), s.height(), 0, name);
    // The error text is filled whenever fileResult is off, even for an existing handle; success
    // needs both fileResult and an existing handle.
    if (!fileResult && error) *error = "Export failed";
    return fileResult && exists(h);
}

} // namespace chartengine
