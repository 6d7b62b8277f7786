// The main window as the engine's host: its graph controls, the result
// labels and graphs of the stack processing, the "Signal" and "System" tabs
// and the second-pulse result group.
#include "app/MainEngineHost.h"

#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>

#include <algorithm>
#include <limits>

#include "app/Main.h"
#include "chart/Pesgvcl.h"

namespace {

// One graph control as the stack processing writes it.
class GraphControlSink : public GraphSink {
public:
    // Holds the control without owning it; with a null control every setter does nothing and both
    // getters return 0.
    explicit GraphControlSink(PESGraph* g) : g_(g) {}
    void SetYData(int subset, int point, double value) override {
        // The control stores floats, so the engine's double is narrowed here.
        if (g_) g_->SetYData(subset, point, static_cast<float>(value));
    }
    void HideFrom(int subset, int first) override {
        // Blanks points from first up to GetPoints() − 1; a negative first starts at point 0, e.g.
        // first = 7 with 10 points blanks 7, 8 and 9.
        if (!g_ || subset < 0) return;
        // A value that is no number is a gap in the curve.
        const int points = g_->GetPoints();
        for (int p = std::max(first, 0); p < points; ++p)
            g_->SetYData(subset, p, std::numeric_limits<float>::quiet_NaN());
    }
    double ManualMaxY() override { return g_ ? g_->GetManualMaxY() : 0.0; }
    void SetManualMaxY(double value) override {
        if (g_) g_->SetManualMaxY(value);
    }
    double ManualMinY() override { return g_ ? g_->GetManualMinY() : 0.0; }
    void SetManualMinY(double value) override {
        if (g_) g_->SetManualMinY(value);
    }
    void Redraw() override {
        if (g_) g_->SetPEactions(sgReinitAndReset);
    }

private:
    PESGraph* g_;
};

// Any tab other than Signal maps to HardwareTbs, so a new EngineTab value would land there too.
QWidget* tabPage(TMainFrm* f, EngineTab tab) { return tab == EngineTab::Signal ? f->SignalTbs : f->HardwareTbs; }

} // namespace

// Reads the global MainFrm on every call instead of keeping it; with no window, every call does
// nothing and the graphs handed out are null sinks.
class TMainResultSink : public ResultSink {
public:
    void SetWindowEnabled(bool enabled) override {
        if (MainFrm) MainFrm->setEnabled(enabled);
    }
    GraphSink& MainGraph() override {
        // Rebuilt on each call so it points at the window's current control; the returned
        // reference lives as long as this object, but the next call repoints it.
        main_ = GraphControlSink(MainFrm ? MainFrm->MainGraph : nullptr);
        return main_;
    }
    GraphSink& SystemGraph() override {
        system_ = GraphControlSink(MainFrm ? MainFrm->SystemGraph : nullptr);
        return system_;
    }
    void SetLabel(ResultLabel label, const QString& text) override {
        if (!MainFrm) return;
        // The label is looked up by object name from ResultLabelName; a name with no matching
        // QLabel is skipped.
        if (auto* l = MainFrm->findChild<QLabel*>(QLatin1String(ResultLabelName(label)))) l->setText(text);
    }

private:
    GraphControlSink main_{nullptr};
    GraphControlSink system_{nullptr};
};

// results_ is created here and never reset, so Results() always has an object to return.
TMainEngineHost::TMainEngineHost() : results_(std::make_unique<TMainResultSink>()) {}
TMainEngineHost::~TMainEngineHost() = default;

PESGraph* TMainEngineHost::MainGraph() { return MainFrm ? MainFrm->MainGraph : nullptr; }
PESGraph* TMainEngineHost::MomentGraph() { return MainFrm ? MainFrm->MomentGraph : nullptr; }
PESGraph* TMainEngineHost::SystemGraph() { return MainFrm ? MainFrm->SystemGraph : nullptr; }

ResultSink& TMainEngineHost::Results() { return *results_; }

void TMainEngineHost::SetTabVisible(EngineTab tab, bool visible) {
    if (!MainFrm) return;
    // indexOf gives −1 when the page is not in PageControl1, and then nothing changes.
    const int i = MainFrm->PageControl1->indexOf(tabPage(MainFrm, tab));
    if (i >= 0) MainFrm->PageControl1->setTabVisible(i, visible);
}

void TMainEngineHost::SetTabEnabled(EngineTab tab, bool enabled) {
    if (!MainFrm) return;
    const int i = MainFrm->PageControl1->indexOf(tabPage(MainFrm, tab));
    if (i >= 0) MainFrm->PageControl1->setTabEnabled(i, enabled);
}

void TMainEngineHost::ShowTab(EngineTab tab) {
    if (!MainFrm) return;
    QWidget* page = tabPage(MainFrm, tab);
    const int i = MainFrm->PageControl1->indexOf(page);
    // A hidden tab is never made current, so ShowTab cannot bring up a page that SetTabVisible
    // hid.
    if (i >= 0 && MainFrm->PageControl1->isTabVisible(i)) MainFrm->PageControl1->setCurrentWidget(page);
}

void TMainEngineHost::SetSignal2Visible(bool visible) {
    if (MainFrm) MainFrm->Signal2Gb->setVisible(visible);
}
