// The context menus of the main window's two graphs: PopupMenu1 on MainGraph
// (Signal tab) and PopupMenu2 on SystemGraph (System tab), with the graph
// actions behind their items. The graph presets themselves are in
// chart/Graph.h (the engine uses them too); this header brings them along.
#pragma once

#include <QObject>

#include "chart/Graph.h"

class QAction;
class QMenu;
class QWidget;

// Shares of the height when every curve gets its own stacked axis: the first
// axis half an even share, the others the rest in equal parts. A single curve
// keeps the whole height.
struct SplitProportions {
    float first = 1.0f;
    float others = 0.0f;   // each of the axes 1 .. subsets - 1
};
SplitProportions splitProportions(int subsets);

// Graph actions of the menus (a null graph is ignored).
void GraphUndoZoom(PESGraph* graph);
// Undoes the zoom and lets every axis scale itself; a graph on one shared
// axis returns to it, a split graph stays split.
void GraphAutoScale(PESGraph* graph);
// All curves on one axis.
void GraphFullView(PESGraph* graph);
// One stacked axis per curve, each with axis 0's label, scale mode and limits.
void GraphSplit(PESGraph* graph);
// The customisation dialog with its axis page only; the subsets page is
// allowed again afterwards when restorePages is set, whatever the dialog does.
void GraphAxisScale(PESGraph* graph, bool restorePages);
void GraphCustomize(PESGraph* graph);
void GraphPrint(PESGraph* graph);

// The two menus, made for the main window's graphs. A right click on a graph
// opens its menu (the graphs' own engine menus are off).
class TGraphMenus : public QObject {
    Q_OBJECT
public:
    TGraphMenus(QWidget* parent, PESGraph* mainGraph, PESGraph* systemGraph);

    QMenu* PopupMenu1 = nullptr;
    QAction* Undozoom1 = nullptr;
    QAction* AutoScale1 = nullptr;
    QAction* Fullscreen1 = nullptr;
    QAction* Splitscreen1 = nullptr;
    QAction* Scaleaxis1 = nullptr;
    QAction* View1 = nullptr;
    QAction* Print1 = nullptr;

    QMenu* PopupMenu2 = nullptr;
    QAction* Undozoom2 = nullptr;
    QAction* Axisscale1 = nullptr;
    QAction* Print2 = nullptr;

    void Undozoom1Click() { GraphUndoZoom(mainGraph_); }
    void AutoScale1Click() { GraphAutoScale(mainGraph_); }
    void Fullscreen1Click() { GraphFullView(mainGraph_); }
    void Splitscreen1Click() { GraphSplit(mainGraph_); }
    void Scaleaxis1Click() { GraphAxisScale(mainGraph_, true); }
    void View1Click() { GraphCustomize(mainGraph_); }
    void Print1Click() { GraphPrint(mainGraph_); }
    void Undozoom2Click() { GraphUndoZoom(systemGraph_); }
    void Axisscale1Click();
    void Print2Click() { GraphPrint(systemGraph_); }

private:
    PESGraph* mainGraph_;
    PESGraph* systemGraph_;
};
