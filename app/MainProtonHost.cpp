/*
 * Maps the engine's receiver and hardware-view requests onto the main window's widgets. Each
 * receiver operation looks up receiver r's controls through rxControls, then sets or reads one
 * widget. When there is no main window or r lies outside 0..3, a setter does nothing and a getter
 * returns -1 or an empty string. Hardware-view calls are passed on only while a hardware view
 * window exists. Chart points ask for a queued redraw, and the axes are rescaled once, just before
 * that redraw.
 */
#include "app/MainProtonHost.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <qcustomplot.h>

#include "app/Hardview.h"
#include "app/Main.h"
#include "app/Widgets.h"

namespace {

// The controls of receiver r (0..3) of the main window.
struct RxControls {
    QFrame* panel;
    QLabel* flag;
    QLabel* version;
    QLabel* gain;
    QLabel* phase;
    QLabel* calibration;
    QLabel* range;
    Gauge* gauge;
    QLabel* temperature;
    QComboBox* shape;
    QLineEdit* size;
    SpinEdit* turns;
    QLabel* noise;
    QCustomPlot* chart;
};

// The table is rebuilt from MainFrm on every call, so it always holds the current window's
// pointers. For example, r = 2 copies the third row (the ...3 controls). On a failed check the
// function returns false and leaves c untouched, so callers must test the result before using c.
bool rxControls(int r, RxControls& c) {
    TMainFrm* f = MainFrm;
    if (!f || r < 0 || r > 3) return false;
    const RxControls all[4] = {
        {f->RxPanel1, f->RxBatterieFlagImg1, f->RxVersionStT1, f->RxGainFactorStT1, f->RxPhaseSignalStT1,
         f->PhaseCalibrationStT1, f->RxRangeStT1, f->RxBatterieGauge1, f->TemperatureStT1, f->RxLoopShapeList1,
         f->RxLoopSizeEdt1, f->RxTurnNumberEdt1, f->RxNoiseStT1, f->RxGraph1},
        {f->RxPanel2, f->RxBatterieFlagImg2, f->RxVersionStT2, f->RxGainFactorStT2, f->RxPhaseSignalStT2,
         f->PhaseCalibrationStT2, f->RxRangeStT2, f->RxBatterieGauge2, f->TemperatureStT2, f->RxLoopShapeList2,
         f->RxLoopSizeEdt2, f->RxTurnNumberEdt2, f->RxNoiseStT2, f->RxGraph2},
        {f->RxPanel3, f->RxBatterieFlagImg3, f->RxVersionStT3, f->RxGainFactorStT3, f->RxPhaseSignalStT3,
         f->PhaseCalibrationStT3, f->RxRangeStT3, f->RxBatterieGauge3, f->TemperatureStT3, f->RxLoopShapeList3,
         f->RxLoopSizeEdt3, f->RxTurnNumberEdt3, f->RxNoiseStT3, f->RxGraph3},
        {f->RxPanel4, f->RxBatterieFlagImg4, f->RxVersionStT4, f->RxGainFactorStT4, f->RxPhaseSignalStT4,
         f->PhaseCalibrationStT4, f->RxRangeStT4, f->RxBatterieGauge4, f->TemperatureStT4, f->RxLoopShapeList4,
         f->RxLoopSizeEdt4, f->RxTurnNumberEdt4, f->RxNoiseStT4, f->RxGraph4},
    };
    c = all[r];
    return true;
}

} // namespace

// ---------------------------------------------------------------- receiver panels

void TMainProtonHost::SetRxPanelEnabled(int r, bool enabled) {
    RxControls c;
    if (rxControls(r, c)) MainFrm->EnableChildControls(c.panel, enabled);
}

void TMainProtonHost::SetRxBatteryFlag(int r, int image) {
    RxControls c;
    if (!rxControls(r, c)) return;
    // An index outside ButtonImgList, such as -1 or size(), clears the flag with an empty pixmap
    // instead of indexing out of range.
    c.flag->setPixmap(image >= 0 && image < MainFrm->ButtonImgList.size() ? MainFrm->ButtonImgList[image]
                                                                          : QPixmap());
}

void TMainProtonHost::SetRxBatteryGauge(int r, int percent, const QString& hint) {
    RxControls c;
    if (!rxControls(r, c)) return;
    c.gauge->setProgress(percent);
    c.gauge->setToolTip(hint);
}

// Defines one text setter per label or edit, each with the same bounds check. For example,
// RX_TEXT(SetRxNoise, noise) writes text into receiver r's noise label.
#define RX_TEXT(Method, member)                               \
    void TMainProtonHost::Method(int r, const QString& text) { \
        RxControls c;                                          \
        if (rxControls(r, c)) c.member->setText(text);         \
    }
RX_TEXT(SetRxVersion, version)
RX_TEXT(SetRxGainFactor, gain)
RX_TEXT(SetRxPhaseSignal, phase)
RX_TEXT(SetRxPhaseCalibration, calibration)
RX_TEXT(SetRxRange, range)
RX_TEXT(SetRxTemperature, temperature)
RX_TEXT(SetRxNoise, noise)
RX_TEXT(SetRxLoopSize, size)
#undef RX_TEXT

void TMainProtonHost::SetRxLoopShapeIndex(int r, int index) {
    RxControls c;
    if (rxControls(r, c)) c.shape->setCurrentIndex(index);
}

void TMainProtonHost::SetRxTurnNumber(int r, const QString& text) {
    RxControls c;
    if (!rxControls(r, c)) return;
    bool ok = false;
    // Surrounding spaces are trimmed, so " 12 " sets 12. Text that is not a whole number, such as
    // "abc" or an empty string, leaves the spin box value unchanged.
    const int v = text.trimmed().toInt(&ok);
    if (ok) c.turns->setValue(v);
}

int TMainProtonHost::RxLoopShapeIndex(int r) {
    RxControls c;
    // -1 also stands for a bad receiver number or a missing window, and it matches QComboBox's
    // value for no selection.
    return rxControls(r, c) ? c.shape->currentIndex() : -1;
}

QString TMainProtonHost::RxLoopSizeText(int r) {
    RxControls c;
    return rxControls(r, c) ? c.size->text() : QString();
}

QString TMainProtonHost::RxTurnNumberText(int r) {
    RxControls c;
    return rxControls(r, c) ? c.turns->text() : QString();
}

void TMainProtonHost::SetSettingsEnabled(bool enabled) {
    if (MainFrm) MainFrm->PageControl1->setEnabled(enabled);
}

// ---------------------------------------------------------------- hardware view

bool TMainProtonHost::HardViewVisible() { return HardViewFrm && HardViewFrm->isVisible(); }

void TMainProtonHost::HardViewDcDc(int n, int identifier, float batteryVolts, float temperature) {
    if (HardViewFrm) HardViewFrm->SetDcDc(n, identifier, batteryVolts, temperature);
}

void TMainProtonHost::HardViewGenerator(const StatusWords& words) {
    if (HardViewFrm) HardViewFrm->SetGenerator(words);
}

void TMainProtonHost::HardViewGeneratorUnknown() {
    if (HardViewFrm) HardViewFrm->SetGeneratorUnknown();
}

void TMainProtonHost::HardViewInductanceTemperature(float temperature) {
    if (HardViewFrm) HardViewFrm->SetInductanceTemperature(temperature);
}

void TMainProtonHost::HardViewGeneratorVersion(int major, int minor) {
    if (HardViewFrm) HardViewFrm->SetGeneratorVersion(major, minor);
}

void TMainProtonHost::HardViewReceiver(int r, const StatusWords& words) {
    // The hardware view numbers receivers from 1, so receiver 0 here becomes 1 there.
    if (HardViewFrm) HardViewFrm->SetReceiver(r + 1, words);
}

// ---------------------------------------------------------------- charts and settings

bool TMainProtonView::FrequencyViewShown() { return MainFrm && MainFrm->FftGraph->isChecked(); }

void TMainProtonView::ClearReceiverChart(int r) {
    RxControls c;
    if (!rxControls(r, c)) return;
    EmptyReceiverChart(c.chart);
    c.chart->replot(QCustomPlot::rpQueuedReplot);
}

namespace {

// The receiver charts take their points one at a time, hundreds to thousands
// per record: rescaling the axes after each would go over all the points so
// far every time. The axes are rescaled once instead, just before the chart
// is redrawn (the queued redraw gathers every point appended until then).
const char* const kRescalePending = "rescalePending";
const char* const kRescaleHooked = "rescaleHooked";

// The pending mark is set on every point, but the beforeReplot handler is connected only once per
// chart. The hooked property prevents stacking one connection per appended point. Only graph 0's
// axes are rescaled.
void RescaleBeforeNextReplot(QCustomPlot* chart) {
    chart->setProperty(kRescalePending, true);
    if (chart->property(kRescaleHooked).toBool()) return;
    chart->setProperty(kRescaleHooked, true);
    QObject::connect(chart, &QCustomPlot::beforeReplot, chart, [chart] {
        if (!chart->property(kRescalePending).toBool()) return;
        chart->setProperty(kRescalePending, false);
        if (chart->graphCount() > 0) chart->graph(0)->rescaleAxes();
    });
}

} // namespace

void EmptyReceiverChart(QCustomPlot* chart) {
    if (!chart) return;
    // Clearing the pending mark means a queued redraw after this call keeps the fixed range below
    // instead of rescaling to no data.
    if (chart->graphCount() > 0) chart->graph(0)->data()->clear();
    // Nothing left to rescale to: the axes show the empty chart's range.
    chart->setProperty(kRescalePending, false);
    // Both axes get the same fixed span, 0 to 5, while the chart holds no points.
    const QCPRange empty(0.0, 5.0);
    chart->xAxis->setRange(empty);
    chart->yAxis->setRange(empty);
}

void TMainProtonView::AppendReceiverChartPoint(int r, float y) {
    RxControls c;
    if (!rxControls(r, c)) return;
    QCPGraph* g = c.chart->graph(0);
    g->setPen(QPen(Qt::blue));
    // The x value is the point's position in the series, taken as the current data count. After
    // EmptyReceiverChart the first point lands at x = 0, the next at x = 1, and so on.
    g->addData(g->dataCount(), y);
    RescaleBeforeNextReplot(c.chart);
    c.chart->replot(QCustomPlot::rpQueuedReplot);
}

void TMainProtonView::SetWindowEnabled(bool enabled) {
    if (MainFrm) MainFrm->setEnabled(enabled);
}

int TMainProtonView::SampleRateDivider() {
    // Without a main window, the base ProtonView value is used.
    return MainFrm ? MainFrm->SampleRateDividerEdt->value() : ProtonView::SampleRateDivider();
}

void TMainProtonView::SetSampleRateDivider(int value) {
    if (MainFrm)
        MainFrm->SampleRateDividerEdt->setValue(value);
    else
        ProtonView::SetSampleRateDivider(value);
}

void TMainProtonView::MarkCaption(const QString& text) {
    // The text is appended only if the title does not already contain it, so repeated calls leave
    // a single copy.
    if (MainFrm && !MainFrm->windowTitle().contains(text)) MainFrm->setWindowTitle(MainFrm->windowTitle() + text);
}

void TMainProtonView::ShowProtonTab() {
    if (!MainFrm) return;
    const int i = MainFrm->PageControl1->indexOf(MainFrm->ProtonTbs);
    if (i >= 0) MainFrm->PageControl1->setTabVisible(i, true);
}

// ---------------------------------------------------------------- installation

namespace {
// These objects have static lifetime, so the pointers passed to setProtonHost and setProtonView
// remain valid until the program exits.
TMainProtonHost g_host;
TMainProtonView g_view;
} // namespace

void InstallMainProtonHosts() {
    setProtonHost(&g_host);
    setProtonView(&g_view);
}

void RemoveMainProtonHosts() {
    setProtonHost(nullptr);
    setProtonView(nullptr);
}
