// What the multi-receiver driver writes into the main window lands in the
// named control of the right receiver panel, the hardware view and the
// receiver charts, and the entry fields read back what the operator left.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPen>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <functional>
#include <qcustomplot.h>

#include "app/Hardview.h"
#include "app/Label.h"
#include "app/Main.h"
#include "app/MainProtonHost.h"
#include "app/Widgets.h"
#include "engine/Brovaproton.h"
#include "engine/proton/ProtonHardView.h"
#include "platform/Settings.h"
#include "support/FakeServices.h"

namespace {

// Same set-up as the other proton fixture. The helpers below map a 0-based receiver index r to the
// control of panel r + 1 through a temporary std::array, whose operator[] does no bounds check, so
// r must be 0..3.
struct ProtonControls : ::testing::Test {
    testing_support::FakeServices services;
    QTemporaryDir tmp;
    TMainFrm* main = nullptr;
    THardViewFrm* view = nullptr;

    void SetUp() override {
        plat::setSettingsPath(tmp.filePath(QStringLiteral("settings.ini")));
        TMainFrm::SetProgramFolder(tmp.path());
        main = new TMainFrm;
        new TLabelFrm(main);
        view = new THardViewFrm(main);
        main->FormCreate();
    }
    void TearDown() override {
        delete main;
        plat::setSettingsPath(QString());
        TMainFrm::SetProgramFolder(QString());
    }

    QFrame* panel(int r) const { return std::array{main->RxPanel1, main->RxPanel2, main->RxPanel3, main->RxPanel4}[r]; }
    QLabel* flag(int r) const {
        return std::array{main->RxBatterieFlagImg1, main->RxBatterieFlagImg2, main->RxBatterieFlagImg3,
                          main->RxBatterieFlagImg4}[r];
    }
    Gauge* gauge(int r) const {
        return std::array{main->RxBatterieGauge1, main->RxBatterieGauge2, main->RxBatterieGauge3,
                          main->RxBatterieGauge4}[r];
    }
    QComboBox* shape(int r) const {
        return std::array{main->RxLoopShapeList1, main->RxLoopShapeList2, main->RxLoopShapeList3,
                          main->RxLoopShapeList4}[r];
    }
    QLineEdit* size(int r) const {
        return std::array{main->RxLoopSizeEdt1, main->RxLoopSizeEdt2, main->RxLoopSizeEdt3, main->RxLoopSizeEdt4}[r];
    }
    SpinEdit* turns(int r) const {
        return std::array{main->RxTurnNumberEdt1, main->RxTurnNumberEdt2, main->RxTurnNumberEdt3,
                          main->RxTurnNumberEdt4}[r];
    }
    QCustomPlot* chart(int r) const {
        return std::array{main->RxGraph1, main->RxGraph2, main->RxGraph3, main->RxGraph4}[r];
    }
    // Whether the multi-receiver tab is shown in the page control.
    bool tabVisible() const { return main->PageControl1->isTabVisible(main->PageControl1->indexOf(main->ProtonTbs)); }
};

// False whenever a is null, even if b is null too. Otherwise the two are compared pixel by pixel
// through QImage.
bool sameImage(const QPixmap& a, const QPixmap& b) { return !a.isNull() && a.toImage() == b.toImage(); }

// One text setter of the host and the label it must write, per receiver.
struct TextControl {
    const char* name;
    // Pointer to a member setter, called as (h.*set)(r, text).
    void (ProtonHost::*set)(int, const QString&);
    std::function<QLabel*(TMainFrm*, int)> label;
};

// Seven label kinds, each with its four per-receiver labels.
const TextControl kTextControls[] = {
    {"RxVersionStT", &ProtonHost::SetRxVersion,
     [](TMainFrm* f, int r) { return std::array{f->RxVersionStT1, f->RxVersionStT2, f->RxVersionStT3, f->RxVersionStT4}[r]; }},
    {"RxGainFactorStT", &ProtonHost::SetRxGainFactor,
     [](TMainFrm* f, int r) {
         return std::array{f->RxGainFactorStT1, f->RxGainFactorStT2, f->RxGainFactorStT3, f->RxGainFactorStT4}[r];
     }},
    {"RxPhaseSignalStT", &ProtonHost::SetRxPhaseSignal,
     [](TMainFrm* f, int r) {
         return std::array{f->RxPhaseSignalStT1, f->RxPhaseSignalStT2, f->RxPhaseSignalStT3, f->RxPhaseSignalStT4}[r];
     }},
    {"PhaseCalibrationStT", &ProtonHost::SetRxPhaseCalibration,
     [](TMainFrm* f, int r) {
         return std::array{f->PhaseCalibrationStT1, f->PhaseCalibrationStT2, f->PhaseCalibrationStT3,
                           f->PhaseCalibrationStT4}[r];
     }},
    {"RxRangeStT", &ProtonHost::SetRxRange,
     [](TMainFrm* f, int r) { return std::array{f->RxRangeStT1, f->RxRangeStT2, f->RxRangeStT3, f->RxRangeStT4}[r]; }},
    {"TemperatureStT", &ProtonHost::SetRxTemperature,
     [](TMainFrm* f, int r) {
         return std::array{f->TemperatureStT1, f->TemperatureStT2, f->TemperatureStT3, f->TemperatureStT4}[r];
     }},
    {"RxNoiseStT", &ProtonHost::SetRxNoise,
     [](TMainFrm* f, int r) { return std::array{f->RxNoiseStT1, f->RxNoiseStT2, f->RxNoiseStT3, f->RxNoiseStT4}[r]; }},
};

} // namespace

// For each kind, the four labels are cleared and then written with "name-(r+1)". The test checks
// that the label reached carries the object name name + (r + 1) and holds that text; for example,
// receiver 3 of RxNoiseStT writes "RxNoiseStT-4" into RxNoiseStT4.
TEST_F(ProtonControls, EachPanelTextLandsInItsOwnLabelOfItsOwnReceiver) {
    ProtonHost& h = protonHost();
    for (const TextControl& c : kTextControls) {
        for (int r = 0; r < 4; ++r) c.label(main, r)->clear();
        for (int r = 0; r < 4; ++r) {
            const QString text = QStringLiteral("%1-%2").arg(QLatin1String(c.name)).arg(r + 1);
            (h.*c.set)(r, text);
            EXPECT_EQ(c.label(main, r)->objectName(), QLatin1String(c.name) + QString::number(r + 1));
            EXPECT_EQ(c.label(main, r)->text(), text) << c.name << " receiver " << r;
        }
        // Receivers outside 0..3 change nothing.
        (h.*c.set)(-1, QStringLiteral("x"));
        (h.*c.set)(4, QStringLiteral("x"));
        // The out-of-range writes to -1 and 4 must have left all four texts as they were.
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(c.label(main, r)->text(), QStringLiteral("%1-%2").arg(QLatin1String(c.name)).arg(r + 1));
    }
    // No setter wrote into another kind's label.
    for (const TextControl& c : kTextControls)
        for (int r = 0; r < 4; ++r) EXPECT_TRUE(c.label(main, r)->text().startsWith(QLatin1String(c.name)));
}

TEST_F(ProtonControls, BatteryLampShowsTheListImageAndTheGaugeItsHint) {
    ProtonHost& h = protonHost();
    // The lamp images are the three entries of ButtonImgList, indexed 0..2.
    ASSERT_EQ(main->ButtonImgList.size(), 3);
    for (int r = 0; r < 4; ++r) {
        for (int image = 0; image < 3; ++image) {
            h.SetRxBatteryFlag(r, image);
            EXPECT_TRUE(sameImage(flag(r)->pixmap(), main->ButtonImgList[image])) << r << " " << image;
        }
        // Progress 5 + r differs for each receiver, so a write that reached the wrong gauge would
        // show.
        h.SetRxBatteryGauge(r, 5 + r, QStringLiteral("5.6 Volt"));
        EXPECT_EQ(gauge(r)->progress(), 5 + r);
        EXPECT_EQ(gauge(r)->toolTip(), QStringLiteral("5.6 Volt"));
    }
    // An absent board: empty gauge, no hint.
    h.SetRxBatteryGauge(2, 0, QString());
    EXPECT_EQ(gauge(2)->progress(), 0);
    EXPECT_TRUE(gauge(2)->toolTip().isEmpty());
    // Emptying gauge 2 leaves gauge 1 at the 6 it was given when r was 1.
    EXPECT_EQ(gauge(1)->progress(), 6);
    // An image the list does not hold leaves the lamp blank.
    h.SetRxBatteryFlag(0, 3);
    EXPECT_TRUE(flag(0)->pixmap().isNull());
}

// All four panels are enabled, then only the third (index 2) is disabled. Every child widget of
// each panel must match its own panel's state.
TEST_F(ProtonControls, PanelEnablingReachesEveryControlOfThatPanelOnly) {
    ProtonHost& h = protonHost();
    for (int r = 0; r < 4; ++r) h.SetRxPanelEnabled(r, true);
    h.SetRxPanelEnabled(2, false);
    for (int r = 0; r < 4; ++r) {
        const QList<QWidget*> controls = panel(r)->findChildren<QWidget*>();
        // Guards against an empty findChildren result, which would let the loop below pass without
        // checking anything.
        ASSERT_FALSE(controls.isEmpty());
        for (QWidget* w : controls) EXPECT_EQ(w->isEnabled(), r != 2) << w->objectName().toStdString() << " " << r;
    }
    h.SetRxPanelEnabled(2, true);
    EXPECT_TRUE(shape(2)->isEnabled());
    EXPECT_TRUE(turns(2)->isEnabled());
    EXPECT_TRUE(gauge(2)->isEnabled());
}

// Values typed as if by the operator are read back through the host. For example, with r = 2 the
// shape index is 3, the size is "42.5" and the turns are "4".
TEST_F(ProtonControls, EntryFieldsReadWhatTheOperatorLeftAndTakeStoredValues) {
    ProtonHost& h = protonHost();
    for (int r = 0; r < 4; ++r) {
        // The operator's entries.
        shape(r)->setCurrentIndex(r + 1);
        size(r)->setText(QStringLiteral("4%1.5").arg(r));
        turns(r)->setValue(r + 2);
        EXPECT_EQ(h.RxLoopShapeIndex(r), r + 1);
        EXPECT_EQ(h.RxLoopSizeText(r), QStringLiteral("4%1.5").arg(r));
        EXPECT_EQ(h.RxTurnNumberText(r), QString::number(r + 2));
    }
    // Stored values of a sounding.
    h.SetRxLoopShapeIndex(3, 9);
    h.SetRxLoopSize(3, QStringLiteral("80"));
    h.SetRxTurnNumber(3, QStringLiteral("7"));
    EXPECT_EQ(shape(3)->currentIndex(), 9);
    EXPECT_EQ(size(3)->text(), QStringLiteral("80"));
    EXPECT_EQ(turns(3)->value(), 7);
    EXPECT_EQ(shape(2)->currentIndex(), 3);
    // A turn number that is not a number leaves the edit as it was.
    h.SetRxTurnNumber(3, QStringLiteral("seven"));
    EXPECT_EQ(turns(3)->value(), 7);
    // Outside 0..3: nothing to read.
    EXPECT_EQ(h.RxLoopShapeIndex(4), -1);
    EXPECT_TRUE(h.RxLoopSizeText(-1).isEmpty());
    EXPECT_TRUE(h.RxTurnNumberText(4).isEmpty());
}

TEST_F(ProtonControls, SettingsTabsLockAndUnlock) {
    ProtonHost& h = protonHost();
    h.SetSettingsEnabled(false);
    EXPECT_FALSE(main->PageControl1->isEnabled());
    // The receiver list reports disabled because its ancestor page control is disabled; Qt's
    // isEnabled is false under any disabled ancestor.
    EXPECT_FALSE(main->RxLoopShapeList1->isEnabled());
    h.SetSettingsEnabled(true);
    EXPECT_TRUE(main->PageControl1->isEnabled());
}

TEST_F(ProtonControls, HardwareViewGroupsTakeTheirBoardsValues) {
    ProtonHost& h = protonHost();
    // HardViewVisible follows the view window itself: showing it makes it visible, and
    // Button1Click hides it again.
    EXPECT_FALSE(h.HardViewVisible());
    view->show();
    EXPECT_TRUE(h.HardViewVisible());
    view->Button1Click();
    EXPECT_FALSE(h.HardViewVisible());

    // Group titles read "DcDc<board> V<version>". Per the expectations, values are shown with one
    // decimal and at least two integer digits, so 8.0 appears as "08.0".
    h.HardViewDcDc(1, 7, 24.5f, 31.0f);
    h.HardViewDcDc(2, 3, 23.0f, 8.0f);
    EXPECT_EQ(view->GroupBox1->title(), QStringLiteral("DcDc1 V7"));
    EXPECT_EQ(view->PowerBatDcDc1->text(), QStringLiteral("24.5"));
    EXPECT_EQ(view->TemperatureDcDc1->text(), QStringLiteral("31.0"));
    EXPECT_EQ(view->GroupBox2->title(), QStringLiteral("DcDc2 V3"));
    EXPECT_EQ(view->PowerBatDcDc2->text(), QStringLiteral("23.0"));
    EXPECT_EQ(view->TemperatureDcDc2->text(), QStringLiteral("08.0"));

    h.HardViewGenerator({24.4f, -24.1f, 5.0f, -5.5f, 41.5f});
    EXPECT_EQ(view->BatPosTx->text(), QStringLiteral("24.4"));
    EXPECT_EQ(view->BatNegTx->text(), QStringLiteral("-24.1"));
    EXPECT_EQ(view->Plus5Tx->text(), QStringLiteral("5.0"));
    EXPECT_EQ(view->Minus5Tx->text(), QStringLiteral("-5.5"));
    EXPECT_EQ(view->TemperatureTx->text(), QStringLiteral("41.5"));
    // With an unknown generator, every generator label shows "***".
    h.HardViewGeneratorUnknown();
    for (QLabel* l : view->GeneratorLabels()) EXPECT_EQ(l->text(), QStringLiteral("***"));
    h.HardViewInductanceTemperature(-99.0f);
    EXPECT_EQ(view->TemperatureInduc->text(), QStringLiteral("-99.0"));
    // Major 1 and minor 2 make the title "Tx Generator V1.2".
    h.HardViewGeneratorVersion(1, 2);
    EXPECT_EQ(view->GroupBox3->title(), QStringLiteral("Tx Generator V1.2"));

    // Receiver r (0..3) fills the group of receiver r + 1 only.
    view->BatPosRx2->setText(QStringLiteral("-"));
    for (int r = 0; r < 4; ++r) {
        h.HardViewReceiver(r, {6.0f + r, -6.5f, 5.0f, -5.0f, 20.0f + r});
        const auto labels = view->ReceiverLabels(r + 1);
        EXPECT_EQ(labels[0]->text(), QString::number(6 + r) + QStringLiteral(".0"));
        EXPECT_EQ(labels[1]->text(), QStringLiteral("-6.5"));
        EXPECT_EQ(labels[4]->text(), QString::number(20 + r) + QStringLiteral(".0"));
        if (r == 0) {
            EXPECT_EQ(view->BatPosRx2->text(), QStringLiteral("-"));
        }
    }
}

TEST_F(ProtonControls, ChartPointsGoToTheirReceiverInBlueAndStayInView) {
    ProtonView& v = protonView();
    const float values[] = {3.0f, -1.5f, 250.0f, 7.0f};
    for (int r = 0; r < 4; ++r) v.ClearReceiverChart(r);
    // Keys come from the order of appending, 0..3, and values are stored as given.
    for (float y : values) v.AppendReceiverChartPoint(2, y);
    // The chart is redrawn once the window gets to it.
    QCoreApplication::processEvents();
    QCPGraph* g = chart(2)->graph(0);
    ASSERT_EQ(g->dataCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g->data()->at(i)->key, double(i));
        EXPECT_EQ(g->data()->at(i)->value, double(values[i]));
    }
    EXPECT_EQ(g->pen().color(), QColor(Qt::blue));
    // The axis ranges cover both y extremes (250 and -1.5) and the last key (3).
    EXPECT_TRUE(chart(2)->yAxis->range().contains(250.0));
    EXPECT_TRUE(chart(2)->yAxis->range().contains(-1.5));
    EXPECT_TRUE(chart(2)->xAxis->range().contains(3.0));
    for (int r : {0, 1, 3}) EXPECT_EQ(chart(r)->graph(0)->dataCount(), 0);

    // A cleared chart starts again from the first point.
    v.ClearReceiverChart(2);
    EXPECT_EQ(g->dataCount(), 0);
    v.AppendReceiverChartPoint(2, 9.0f);
    EXPECT_EQ(g->data()->at(0)->key, 0.0);
    // Receivers outside 0..3 are ignored.
    v.AppendReceiverChartPoint(4, 1.0f);
    v.ClearReceiverChart(-1);
}

// A chart update of many points rescales the axes once, when the chart is
// redrawn, not after every point (which made drawing a record quadratic in
// its points); the redrawn chart then shows all of them.
TEST_F(ProtonControls, ChartAxesAreRescaledOncePerUpdate) {
    ProtonView& v = protonView();
    // The chart is cleared and the pending redraw is run before the counters are connected, so
    // that rescale does not count.
    v.ClearReceiverChart(0);
    QCoreApplication::processEvents();
    QCustomPlot* c = chart(0);
    int xChanges = 0, yChanges = 0;
    QObject::connect(c->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), c, [&] { ++xChanges; });
    QObject::connect(c->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), c, [&] { ++yChanges; });
    // With y = i * 0.5, the last point has key 1999 and value 999.5, and each axis upper bound
    // equals those exactly after a single rangeChanged signal.
    const int points = 2000;
    for (int i = 0; i < points; ++i) v.AppendReceiverChartPoint(0, float(i) * 0.5f);
    QCoreApplication::processEvents();
    EXPECT_EQ(xChanges, 1);
    EXPECT_EQ(yChanges, 1);
    EXPECT_EQ(c->xAxis->range().upper, double(points - 1));
    EXPECT_EQ(c->yAxis->range().upper, double(points - 1) * 0.5);

    // The next update rescales again.
    for (int i = 0; i < 10; ++i) v.AppendReceiverChartPoint(0, 5000.0f);
    QCoreApplication::processEvents();
    EXPECT_EQ(yChanges, 2);
    EXPECT_EQ(c->yAxis->range().upper, 5000.0);
}

TEST_F(ProtonControls, ViewChoiceDividerCaptionTabAndWindow) {
    ProtonView& v = protonView();
    // RawGraph and FftGraph act as a pair: whichever was checked last decides FrequencyViewShown.
    main->RawGraph->setChecked(true);
    EXPECT_FALSE(v.FrequencyViewShown());
    main->FftGraph->setChecked(true);
    EXPECT_TRUE(v.FrequencyViewShown());
    main->RawGraph->setChecked(true);
    EXPECT_FALSE(v.FrequencyViewShown());

    // The divider goes both ways, from the view to the edit and from the edit back to the view.
    v.SetSampleRateDivider(6);
    EXPECT_EQ(main->SampleRateDividerEdt->value(), 6);
    main->SampleRateDividerEdt->setValue(2);
    EXPECT_EQ(v.SampleRateDivider(), 2);

    const QString before = main->windowTitle();
    v.MarkCaption(QStringLiteral(" pulse2:x10 "));
    v.MarkCaption(QStringLiteral(" pulse2:x10 "));
    // The second identical mark is skipped, so the title is the old one plus one copy of the mark.
    EXPECT_EQ(main->windowTitle(), before + QStringLiteral(" pulse2:x10 "));

    main->PageControl1->setTabVisible(main->PageControl1->indexOf(main->ProtonTbs), false);
    v.ShowProtonTab();
    EXPECT_TRUE(tabVisible());

    v.SetWindowEnabled(false);
    EXPECT_FALSE(main->isEnabled());
    v.SetWindowEnabled(true);
    EXPECT_TRUE(main->isEnabled());
}

TEST_F(ProtonControls, ADriverForStoredDataStartsWithEmptyPanelsAndDrawsItsEnvelopes) {
    // The window is first left as if in use: all panels enabled, the tab hidden and a point on
    // chart 0. Building a TBrovaProton on this window must then show the tab, disable every list,
    // set each lamp to image 2, and empty every gauge and chart.
    for (int r = 0; r < 4; ++r) protonHost().SetRxPanelEnabled(r, true);
    main->PageControl1->setTabVisible(main->PageControl1->indexOf(main->ProtonTbs), false);
    protonView().AppendReceiverChartPoint(0, 5.0f);

    auto drv = std::make_unique<TBrovaProton>(main, nullptr);
    EXPECT_TRUE(tabVisible());
    for (int r = 0; r < 4; ++r) {
        EXPECT_FALSE(shape(r)->isEnabled()) << r;
        EXPECT_TRUE(sameImage(flag(r)->pixmap(), main->ButtonImgList[2])) << r;
        EXPECT_EQ(gauge(r)->progress(), 0);
        EXPECT_EQ(chart(r)->graph(0)->dataCount(), 0) << r;
    }

    // Receiver 2's first record: the squared magnitudes are drawn.
    drv->RecordsPresent[1] = true;
    TComplexBlock& b = drv->Demod(1, 1);
    b.count = 3;
    const float re[] = {3.0f, 0.0f, 1.0f}, im[] = {4.0f, 2.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        b.re[i] = re[i];
        b.im[i] = im[i];
    }
    drv->PlotFidEnvelopes();
    QCPGraph* g = chart(1)->graph(0);
    ASSERT_EQ(g->dataCount(), 3);
    EXPECT_EQ(g->data()->at(0)->value, 25.0);
    EXPECT_EQ(g->data()->at(1)->value, 4.0);
    EXPECT_EQ(g->data()->at(2)->value, 1.0);
    for (int r : {0, 2, 3}) EXPECT_EQ(chart(r)->graph(0)->dataCount(), 0);
    // The window is left enabled after plotting.
    EXPECT_TRUE(main->isEnabled());
}

// Saves a receiver configuration with only Rx[1] filled in, reloads it into a fresh driver, and
// checks that ShowLoadedReceivers fills panel 2.
TEST_F(ProtonControls, StoredReceiverSetUpComesBackIntoThePanels) {
    const QString folder = tmp.filePath(QStringLiteral("Sounding0001"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        TBrovaProton stored(main, nullptr);
        TProtonRxRecord& rx = stored.Rx[1];
        // Per the expected "1.3", the major version sits at bit 24 and above and the minor in the
        // low bits.
        rx.Version = (1u << 24) | 3u;
        // A stored LoopShape of 4 comes back as combo index 3. Noise 12.5 is shown with two
        // decimals, Status[0] becomes the gauge tooltip and Status[4] the temperature label.
        rx.Config.LoopShape = 4;
        rx.Config.LoopSize = 60.0f;
        rx.Config.Turns = 3;
        rx.Status[0] = 6.5f;
        rx.Status[1] = -7.0f;
        rx.Status[4] = 21.5f;
        rx.Noise = 12.5f;
        stored.SaveReceiverConfigFile(folder);
    }
    // The sizes are cleared, so the "60" checked below can only come from the file.
    for (int r = 0; r < 4; ++r) size(r)->clear();

    TBrovaProton drv(main, nullptr);
    ASSERT_TRUE(drv.LoadReceiverConfigFile(folder + QStringLiteral("/Proton.Mrp")));
    drv.ReceiverCalibration.ShowLoadedReceivers();
    EXPECT_TRUE(shape(1)->isEnabled());
    EXPECT_EQ(main->RxVersionStT2->text(), QStringLiteral("1.3"));
    EXPECT_EQ(shape(1)->currentIndex(), 3);
    EXPECT_EQ(size(1)->text(), QStringLiteral("60"));
    EXPECT_EQ(turns(1)->value(), 3);
    EXPECT_EQ(main->RxNoiseStT2->text(), QStringLiteral("12.50"));
    EXPECT_EQ(gauge(1)->progress(), 100);
    EXPECT_EQ(gauge(1)->toolTip(), QStringLiteral("6.5 Volt"));
    EXPECT_TRUE(sameImage(flag(1)->pixmap(), main->ButtonImgList[0]));
    EXPECT_EQ(main->TemperatureStT2->text(), QStringLiteral("21.5"));
    // A receiver the file does not hold stays disabled and empty.
    EXPECT_FALSE(shape(2)->isEnabled());
    EXPECT_TRUE(size(2)->text().isEmpty());
}

// A host and a view with no main window: every write is dropped, the entry
// fields read empty and the divider is kept by the view itself.
TEST(ProtonControlsWithoutWindow, WritesAreDroppedAndReadsEmpty) {
    // Asserting that the MainFrm and HardViewFrm globals are null makes sure no window is there to
    // receive anything. Each write must then do nothing, the entry reads return -1 or empty
    // strings, and the view still reports back the divider of 3 it was given.
    testing_support::FakeServices services;
    ASSERT_EQ(MainFrm, nullptr);
    TMainProtonHost host;
    host.SetRxPanelEnabled(0, false);
    host.SetRxBatteryFlag(1, 0);
    host.SetRxBatteryGauge(2, 50, QStringLiteral("6.0 Volt"));
    host.SetRxVersion(3, QStringLiteral("1.3"));
    host.SetRxTurnNumber(0, QStringLiteral("2"));
    host.SetSettingsEnabled(false);
    EXPECT_EQ(host.RxLoopShapeIndex(0), -1);
    EXPECT_TRUE(host.RxLoopSizeText(0).isEmpty());
    EXPECT_TRUE(host.RxTurnNumberText(0).isEmpty());
    ASSERT_EQ(HardViewFrm, nullptr);
    EXPECT_FALSE(host.HardViewVisible());
    host.HardViewDcDc(1, 7, 24.0f, 30.0f);
    host.HardViewReceiver(0, {6.0f, -6.0f, 5.0f, -5.0f, 20.0f});
    host.HardViewGeneratorUnknown();

    TMainProtonView view;
    EXPECT_FALSE(view.FrequencyViewShown());
    view.AppendReceiverChartPoint(0, 1.0f);
    view.ClearReceiverChart(0);
    view.MarkCaption(QStringLiteral(" x "));
    view.ShowProtonTab();
    view.SetWindowEnabled(false);
    view.SetSampleRateDivider(3);
    EXPECT_EQ(view.SampleRateDivider(), 3);
}
