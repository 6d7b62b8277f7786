// A graph engine that keeps the values like the real one and records every
// call, for tests of the graph control and of the code that drives graphs.
// It draws nothing: render() fills the rectangle with the desk colour.
#pragma once

#include "chart/engine/GraphEngine.h"
#include "chart/engine/GraphValues.h"

#include <QString>
#include <map>
#include <vector>

namespace chartengine {

struct GraphCall {
    QString op;          // operation name: "setInt", "setElem2Single", "reinitialize", ...
    GraphHandle handle = 0;
    int id = 0;          // engine id, or the first integer argument of an operation
    int a = 0, b = 0;    // indexes ([i] or [subset, point]) or two integer arguments
    double num = 0;      // numeric value
    QString text;        // text value or file name
};

class RecordingGraphEngine : public GraphEngine {
public:
    std::vector<GraphCall> calls;
    // Scripted records returned to the control.
    GraphHotSpot nextHotSpot;
    GraphHotSpotXY nextGraphHotSpot;
    QPoint nextPointer;
    GraphGridNumber gridNumber;
    GraphScrollInfo vScroll, hScroll;
    // create() fails (returns 0) while set.
    bool failCreate = false;
    // toFile() result.
    bool fileResult = true;
    // Listener per handle, as set by the control.
    std::map<GraphHandle, GraphListener*> listeners;

    // Calls with this op (and id when id != 0).
    std::vector<GraphCall> callsOf(const QString& op, int id = 0) const;
    int count(const QString& op, int id = 0) const { return int(callsOf(op, id).size()); }
    GraphValues* values(GraphHandle h);
    bool exists(GraphHandle h) const { return objects_.count(h) != 0; }

    GraphHandle create(GraphHandle typeOrExisting, const QRect& rect, QWidget* parent, int flags) override;
    void destroy(GraphHandle h) override;
    void setListener(GraphHandle h, GraphListener* l) override;
    void resize(GraphHandle h, int width, int height) override;
    void setInt(GraphHandle h, int id, int32_t v) override;
    int32_t getInt(GraphHandle h, int id) override;
    void setDouble(GraphHandle h, int id, double v) override;
    double getDouble(GraphHandle h, int id) override;
    void setSingle(GraphHandle h, int id, float v) override;
    float getSingle(GraphHandle h, int id) override;
    void setText(GraphHandle h, int id, const QString& t) override;
    QString getText(GraphHandle h, int id) override;
    void setElemInt(GraphHandle h, int id, int i, int32_t v) override;
    int32_t getElemInt(GraphHandle h, int id, int i) override;
    void setElemDouble(GraphHandle h, int id, int i, double v) override;
    double getElemDouble(GraphHandle h, int id, int i) override;
    void setElemSingle(GraphHandle h, int id, int i, float v) override;
    float getElemSingle(GraphHandle h, int id, int i) override;
    void setElemText(GraphHandle h, int id, int i, const QString& t) override;
    QString getElemText(GraphHandle h, int id, int i) override;
    void setElem2Single(GraphHandle h, int id, int s, int p, float v) override;
    float getElem2Single(GraphHandle h, int id, int s, int p) override;
    void setElem2Double(GraphHandle h, int id, int s, int p, double v) override;
    double getElem2Double(GraphHandle h, int id, int s, int p) override;
    void setElem2Int(GraphHandle h, int id, int s, int p, int32_t v) override;
    int32_t getElem2Int(GraphHandle h, int id, int s, int p) override;
    void setElem2Text(GraphHandle h, int id, int s, int p, const QString& t) override;
    QString getElem2Text(GraphHandle h, int id, int s, int p) override;
    GraphHotSpot hotSpot(GraphHandle h) override;
    GraphHotSpotXY graphHotSpot(GraphHandle h) override;
    QPoint pointerPosition(GraphHandle h) override;
    GraphGridNumber customGridNumber(GraphHandle h) override;
    void setCustomGridNumber(GraphHandle h, const GraphGridNumber& g) override;
    GraphScrollInfo scrollInfo(GraphHandle h, bool vertical) override;
    void reinitialize(GraphHandle h) override;
    void resetImage(GraphHandle h, int width, int height) override;
    void reinitializeCustoms(GraphHandle h) override;
    void reset(GraphHandle h) override;
    void render(GraphHandle h, QPainter& painter, const QRect& rect) override;
    QPointF pixelToData(GraphHandle h, int axis, QPoint pixel, bool right, bool top) override;
    void forwardInput(GraphHandle h, const GraphInput& input) override;
    void undoZoom(GraphHandle h) override;
    void customizeDialog(GraphHandle h) override;
    void exportDialog(GraphHandle h) override;
    void maximize(GraphHandle h) override;
    void colorDialog(GraphHandle h) override;
    void fontDialog(GraphHandle h) override;
    void textExportDialog(GraphHandle h, int kind, const QString& text) override;
    void printDialog(GraphHandle h, bool withDialog, QSize size) override;
    void popupMenu(GraphHandle h, QPoint at) override;
    void print(GraphHandle h, int orientation) override;
    bool toClipboard(GraphHandle h, GraphFormat format, QSize size) override;
    bool toFile(GraphHandle h, GraphFormat format, QSize size, const QString& fileName,
                QString* error = nullptr) override;

private:
    void log(const QString& op, GraphHandle h, int id = 0, int a = 0, int b = 0, double num = 0,
             const QString& text = QString());
    std::map<GraphHandle, GraphValues> objects_;
    GraphHandle next_ = 1;
};

} // namespace chartengine
