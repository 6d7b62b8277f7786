// The real graph engine: keeps each object's values (GraphValues) and draws
// them with QCustomPlot. The plot is rebuilt only by reinitialize() and
// reset(); resetImage() and size changes only redraw the picture from the
// built plot; element writes only store. See GraphEngine.h for what the
// engine makes of the values it is given.
#pragma once

#include "chart/engine/GraphEngine.h"
#include "chart/engine/GraphValues.h"

#include <QImage>
#include <functional>
#include <map>
#include <memory>

class QDialog;
class QObject;
class QPrinter;
class QCustomPlot;

namespace chartengine {

// How the engine's modal windows run; tests replace these so nothing blocks.
struct GraphUiHooks {
    // Runs a dialog; returns its result (QDialog::Accepted or Rejected).
    std::function<int(QDialog&)> runDialog;
    // Prepares the printer: withDialog shows the print dialog first. False
    // cancels the printing.
    std::function<bool(QPrinter&, bool withDialog)> preparePrinter;
};
GraphUiHooks& graphUiHooks();

class QcpGraphEngine : public GraphEngine {
public:
    QcpGraphEngine();
    ~QcpGraphEngine() override;

    // For tests and the benchmark.
    GraphValues* values(GraphHandle h);
    QCustomPlot* plot(GraphHandle h);
    // The plot area of stacked axis `axis` in the engine window, after drawing.
    QRect plotRect(GraphHandle h, int axis);
    // Number of plot rebuilds so far.
    int rebuilds(GraphHandle h);
    // Drops every plot widget (values stay; plots are rebuilt when next
    // needed). Run when the application quits, before widgets go away.
    void releasePlots();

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

    struct Object;

private:
    Object* find(GraphHandle h);
    std::map<GraphHandle, std::unique_ptr<Object>> objects_;
    GraphHandle next_ = 1;
    std::unique_ptr<QObject> quitGuard_;   // disconnects the quit hook with the engine
    GraphHandle lastHandle_ = 0;
    Object* lastObject_ = nullptr;
};

} // namespace chartengine
