/*
 * Drives the main window's multi-receiver page through the two driver-facing interfaces.
 * protonHost() writes receiver panel texts, gauges, enable states and the hardware view, and reads
 * back the loop entry fields; protonView() drives the receiver charts, the raw or frequency
 * choice, the sample-rate divider, the caption and the tab. The fixture points settings and the
 * program folder at a temporary directory and builds the window with its label form and hardware
 * view before calling FormCreate. The last test saves soundings to disk and checks which driver
 * class the window ends up holding after reopening them.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <qcustomplot.h>

#include "app/Hardview.h"
#include "app/Label.h"
#include "app/Main.h"
#include "app/Widgets.h"
#include "engine/Brova.h"
#include "engine/Brovaproton.h"
#include "engine/proton/ProtonHardView.h"
#include "platform/Settings.h"
#include "support/FakeServices.h"

namespace {

struct MainProton : ::testing::Test {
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
};

} // namespace

// Receiver indexes are 0-based: index 1 enables the second panel's list, index 2 fills
// RxVersionStT3, and index 3 fills the fourth noise label and gauge.
TEST_F(MainProton, ReceiverPanelsTakeWhatTheDriverWrites) {
    ProtonHost& h = protonHost();
    EXPECT_FALSE(main->RxLoopShapeList2->isEnabled());
    h.SetRxPanelEnabled(1, true);
    EXPECT_TRUE(main->RxLoopShapeList2->isEnabled());
    EXPECT_FALSE(main->RxLoopShapeList3->isEnabled());
    h.SetRxVersion(2, QStringLiteral("1.3"));
    h.SetRxGainFactor(0, QStringLiteral("1.02"));
    h.SetRxNoise(3, QStringLiteral("25"));
    h.SetRxBatteryGauge(3, 80, QStringLiteral("6.3 Volt"));
    EXPECT_EQ(main->RxVersionStT3->text(), QStringLiteral("1.3"));
    EXPECT_EQ(main->RxGainFactorStT1->text(), QStringLiteral("1.02"));
    EXPECT_EQ(main->RxNoiseStT4->text(), QStringLiteral("25"));
    EXPECT_EQ(main->RxBatterieGauge4->progress(), 80);
    EXPECT_EQ(main->RxBatterieGauge4->toolTip(), QStringLiteral("6.3 Volt"));

    // Values stored into the entry fields are read back through the same host.
    h.SetRxLoopShapeIndex(1, 4);
    h.SetRxLoopSize(1, QStringLiteral("60"));
    h.SetRxTurnNumber(1, QStringLiteral("3"));
    EXPECT_EQ(h.RxLoopShapeIndex(1), 4);
    EXPECT_EQ(h.RxLoopSizeText(1), QStringLiteral("60"));
    EXPECT_EQ(h.RxTurnNumberText(1), QStringLiteral("3"));
    // Receivers outside 0..3 are ignored.
    h.SetRxVersion(4, QStringLiteral("x"));
    // A shape read for index -1 gives -1 instead of touching a panel.
    EXPECT_EQ(h.RxLoopShapeIndex(-1), -1);

    // Locking the settings disables the whole page control; it is unlocked again at the end of the
    // test.
    h.SetSettingsEnabled(false);
    EXPECT_FALSE(main->PageControl1->isEnabled());
    h.SetSettingsEnabled(true);
}

TEST_F(MainProton, HardwareViewAndCharts) {
    ProtonHost& h = protonHost();
    // The hardware view starts hidden, yet its labels are still filled by the writes that follow.
    EXPECT_FALSE(h.HardViewVisible());
    h.HardViewDcDc(1, 7, 12.5f, 31.0f);
    EXPECT_FALSE(view->PowerBatDcDc1->text().isEmpty());
    h.HardViewReceiver(0, {6.4f, -6.3f, 5.0f, -5.0f, 28.0f});
    EXPECT_FALSE(view->TemperatureRx1->text().isEmpty());

    ProtonView& v = protonView();
    EXPECT_FALSE(v.FrequencyViewShown());
    // Checking the FftGraph radio button is enough to switch the view to the frequency display.
    main->FftGraph->setChecked(true);
    EXPECT_TRUE(v.FrequencyViewShown());
    // Three points sent to receiver index 1 land on RxGraph2.
    for (float y : {1.0f, 2.0f, 3.0f}) v.AppendReceiverChartPoint(1, y);
    EXPECT_EQ(main->RxGraph2->graph(0)->dataCount(), 3);
    v.ClearReceiverChart(1);
    EXPECT_EQ(main->RxGraph2->graph(0)->dataCount(), 0);

    main->SampleRateDividerEdt->setValue(6);
    EXPECT_EQ(v.SampleRateDivider(), 6);
    // Marking the same text twice leaves it in the title only once.
    v.MarkCaption(QStringLiteral(" pulse1:x10 "));
    v.MarkCaption(QStringLiteral(" pulse1:x10 "));
    EXPECT_EQ(main->windowTitle().count(QStringLiteral("pulse1:x10")), 1);
    // The tab is hidden first, so ShowProtonTab has something to undo.
    main->PageControl1->setTabVisible(main->PageControl1->indexOf(main->ProtonTbs), false);
    v.ShowProtonTab();
    EXPECT_TRUE(main->PageControl1->isTabVisible(main->PageControl1->indexOf(main->ProtonTbs)));
}

// A sounding saved with ModelCode 64 reopens as a TBrovaProton, shows the multi-receiver tab and
// enables WindBtn. One saved with ModelCode 9 stays a plain TBrova and hides the tab.
TEST_F(MainProton, OpeningAMultiReceiverSoundingGivesADriverWithoutALink) {
    const QString folder = tmp.filePath(QStringLiteral("field/Sounding0001"));
    QDir().mkpath(folder);
    {
        // Scoped, so the saving object is gone before the window reopens the folder.
        TBrova stored(nullptr);
        stored.ModelCode = 64;
        stored.SaveSounding(folder);
    }
    main->PageControl1->setTabVisible(main->PageControl1->indexOf(main->ProtonTbs), false);
    main->LastDirectory = folder;
    main->OpenLastDataFileClick();
    // FakeServices collects reported exceptions; joining them puts every message in the failure
    // output.
    EXPECT_TRUE(services.exceptions.isEmpty()) << services.exceptions.join('\n').toStdString();
    EXPECT_NE(dynamic_cast<TBrovaProton*>(main->Instrument), nullptr);
    EXPECT_TRUE(main->PageControl1->isTabVisible(main->PageControl1->indexOf(main->ProtonTbs)));
    EXPECT_TRUE(main->WindBtn->isEnabled());

    // A basic-model sounding hides the tab and keeps the plain object.
    const QString basic = tmp.filePath(QStringLiteral("field/Sounding0002"));
    QDir().mkpath(basic);
    {
        TBrova stored(nullptr);
        stored.ModelCode = 9;
        stored.SaveSounding(basic);
    }
    // The proton driver from the first opening is replaced with a plain TBrova, so the check shows
    // that this second opening does not turn it into a TBrovaProton.
    delete main->Instrument;
    main->Instrument = new TBrova(main);
    main->LastDirectory = basic;
    main->OpenLastDataFileClick();
    EXPECT_EQ(dynamic_cast<TBrovaProton*>(main->Instrument), nullptr);
    EXPECT_FALSE(main->PageControl1->isTabVisible(main->PageControl1->indexOf(main->ProtonTbs)));
}
