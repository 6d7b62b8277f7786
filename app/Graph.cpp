/*
 * Carries out the items of the two graph context menus. The free functions act on a PESGraph
 * through its working axis: for each subset they select that axis and set its properties, then
 * select axis 0 again and usually end with a reinit action so that the engine redraws.
 * splitProportions gives the stacked heights that GraphSplit uses. TGraphMenus builds PopupMenu1
 * for the main graph and PopupMenu2 for the system graph, connects each action to its handler and
 * opens each menu on a right click over its graph.
 */
#include "app/Graph.h"

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <cmath>
#include <climits>

namespace {

// Axis limits are taken over as whole numbers (toward zero).
int truncLimit(double v) {
    // NaN and infinities become 0 and values beyond the int range saturate, so the cast below only
    // ever sees a value that fits.
    if (!std::isfinite(v)) return 0;
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

QAction* addItem(QMenu* menu, const char* name, const QString& caption) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

void attachMenu(PESGraph* graph, QMenu* menu) {
    if (!graph) return;
    // Our menu replaces the engine's own.
    graph->SetAllowPopup(false);
    graph->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(graph, &QWidget::customContextMenuRequested, menu,
                     [graph, menu](const QPoint& pos) { menu->popup(graph->mapToGlobal(pos)); });
}

} // namespace

SplitProportions splitProportions(int subsets) {
    SplitProportions p;
    // Zero and negative counts also keep the defaults 1.0 and 0.0.
    if (subsets <= 1) return p;   // one curve: the whole height
    // For example, 4 subsets give first = 1/8 = 0.125 and others = (1 - 0.125) / 3 ≈ 0.2917 each,
    // which adds up to 1.0.
    p.first = static_cast<float>(1.0 / (2.0 * subsets));
    p.others = static_cast<float>((1.0 - double(p.first)) / double(subsets - 1));
    return p;
}

void GraphUndoZoom(PESGraph* graph) {
    if (graph) graph->SetPEactions(sgUndoZoom);
}

void GraphAutoScale(PESGraph* graph) {
    if (!graph) return;
    PESGraph& g = *graph;
    g.SetPEactions(sgUndoZoom);
    const int n = g.GetSubsets();
    // Each subset gets an axis of its own, and that axis scales Y itself.
    for (int i = 0; i < n; ++i) {
        g.SetMultiAxesSubsets(i, 1);
        g.SetWorkingAxis(i);
        g.SetManualScaleControlY(sgAutoScale);
    }
    g.SetWorkingAxis(0);
    // Axis 1 with a zero share marks a graph on one shared axis, as GraphFullView leaves it, so
    // the per-subset axes set above are reset; a split graph keeps its layout.
    if (g.GetMultiAxesProportions(1) == 0.0f) {
        g.SetMultiAxesSubsets(-1, 0);
        g.SetMultiAxesProportions(-1, 0.0f);
    }
    g.SetPEactions(sgReinitAndReset);
}

void GraphFullView(PESGraph* graph) {
    if (!graph) return;
    PESGraph& g = *graph;
    g.SetMultiAxesSubsets(-1, 0);
    g.SetMultiAxesProportions(-1, 0.0f);
    // Axis 1's share is also set to zero here, and GraphAutoScale later reads it to tell a full
    // graph from a split one.
    g.SetMultiAxesProportions(1, 0.0f);
    g.SetPEactions(sgReinitAndReset);
}

void GraphSplit(PESGraph* graph) {
    if (!graph) return;
    PESGraph& g = *graph;
    g.SetWorkingAxis(0);
    // Axis 0's label, scale mode and limits are read before the loop so that every axis can take
    // them over; the limits are cut to whole numbers.
    const QString label = g.GetYAxisLabel();
    const eManualScaleControl mode = g.GetManualScaleControlY();
    const int minY = truncLimit(g.GetManualMinY());
    const int maxY = truncLimit(g.GetManualMaxY());
    const int n = g.GetSubsets();
    // With no subsets nothing changes, apart from the working axis already being set to 0.
    if (n < 1) return;
    for (int i = 0; i < n; ++i) {
        g.SetMultiAxesSubsets(i, 1);
        g.SetWorkingAxis(i);
        g.SetYAxisLabel(label);
        g.SetManualScaleControlY(mode);
        g.SetManualMinY(minY);
        g.SetManualMaxY(maxY);
        // X is auto-scaled on every axis, whatever axis 0 had.
        g.SetManualScaleControlX(sgAutoScale);
    }
    const SplitProportions p = splitProportions(n);
    g.SetMultiAxesProportions(0, p.first);
    // Axes 1 to n-1 share the rest of the height equally.
    for (int j = 1; j < n; ++j) g.SetMultiAxesProportions(j, p.others);
    g.SetWorkingAxis(0);
    g.SetPEactions(sgReinitAndReset);
}

void GraphAxisScale(PESGraph* graph, bool restorePages) {
    if (!graph) return;
    PESGraph& g = *graph;
    g.SetAllowAxisPage(true);
    // Only the axis page is offered while the dialog runs.
    g.SetAllowSubsetsPage(false);
    try {
        g.SetPEactions(sgCustomize);
    } catch (...) {
        if (restorePages) g.SetAllowSubsetsPage(true);
        throw;
    }
    // Without restorePages (the System graph's item), the subsets page stays off after the dialog.
    if (restorePages) {
        g.SetAllowAxisPage(true);
        g.SetAllowSubsetsPage(true);
    }
}

void GraphCustomize(PESGraph* graph) {
    if (graph) graph->SetPEactions(sgCustomize);
}

void GraphPrint(PESGraph* graph) {
    if (graph) graph->SetPEactions(sgPrintDialog);
}

TGraphMenus::TGraphMenus(QWidget* parent, PESGraph* mainGraph, PESGraph* systemGraph)
    : QObject(parent), mainGraph_(mainGraph), systemGraph_(systemGraph) {
    PopupMenu1 = new QMenu(parent);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Undozoom1 = addItem(PopupMenu1, "Undozoom1", QStringLiteral("Undo zoom"));
    AutoScale1 = addItem(PopupMenu1, "AutoScale1", QStringLiteral("Auto Scale"));
    PopupMenu1->addSeparator();
    Fullscreen1 = addItem(PopupMenu1, "Fullscreen1", QStringLiteral("Full graph"));
    Splitscreen1 = addItem(PopupMenu1, "Splitscreen1", QStringLiteral("Split graph"));
    PopupMenu1->addSeparator();
    Scaleaxis1 = addItem(PopupMenu1, "Scaleaxis1", QStringLiteral("Axis scale..."));
    View1 = addItem(PopupMenu1, "View1", QStringLiteral("Customize..."));
    PopupMenu1->addSeparator();
    Print1 = addItem(PopupMenu1, "Print1", QStringLiteral("Print"));

    PopupMenu2 = new QMenu(parent);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    Undozoom2 = addItem(PopupMenu2, "Undozoom2", QStringLiteral("Undo zoom"));
    Axisscale1 = addItem(PopupMenu2, "Axisscale1", QStringLiteral("Axis scale"));
    Print2 = addItem(PopupMenu2, "Print2", QStringLiteral("Print"));

    // Each handler works on the graph that its menu belongs to.
    connect(Undozoom1, &QAction::triggered, this, &TGraphMenus::Undozoom1Click);
    connect(AutoScale1, &QAction::triggered, this, &TGraphMenus::AutoScale1Click);
    connect(Fullscreen1, &QAction::triggered, this, &TGraphMenus::Fullscreen1Click);
    connect(Splitscreen1, &QAction::triggered, this, &TGraphMenus::Splitscreen1Click);
    connect(Scaleaxis1, &QAction::triggered, this, &TGraphMenus::Scaleaxis1Click);
    connect(View1, &QAction::triggered, this, &TGraphMenus::View1Click);
    connect(Print1, &QAction::triggered, this, &TGraphMenus::Print1Click);
    connect(Undozoom2, &QAction::triggered, this, &TGraphMenus::Undozoom2Click);
    connect(Axisscale1, &QAction::triggered, this, &TGraphMenus::Axisscale1Click);
    connect(Print2, &QAction::triggered, this, &TGraphMenus::Print2Click);

    attachMenu(mainGraph_, PopupMenu1);
    attachMenu(systemGraph_, PopupMenu2);
}

void TGraphMenus::Axisscale1Click() {
    // The System graph's axis item undoes the zoom first and keeps the subsets page off
    // afterwards.
    GraphUndoZoom(systemGraph_);
    GraphAxisScale(systemGraph_, false);
}
