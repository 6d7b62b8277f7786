/*
 * Checks the main window's helper views and the settings load and save against the real window
 * widgets, using fake services that count message-pump calls and record message boxes. Each
 * fixture test builds a main window and a banner window, then drives small view objects (gauges,
 * progress bar, warning lamps, banner, status and parameter labels) and checks the widgets they
 * write into. Settings go through TMainUserConfig as "Key=value" lines: loading fills the controls
 * and applies their enable rules and derived captions, saving reads the controls back out in a
 * fixed key order. TUserConfig then moves values between a record and those controls. A standalone
 * test covers relativePath.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include "app/Label.h"
#include "app/Main.h"
#include "app/Maintools.h"
#include "app/Widgets.h"
#include "engine/Config.h"
#include "platform/FileIo.h"
#include "platform/Format.h"
#include "support/FakeServices.h"

using testing_support::FakeServices;

namespace {

// Fixture that owns one main window and one banner window per test. Views created in the tests
// reach these windows through the MainFrm and LabelFrm globals, not through the fixture.
struct Windows : ::testing::Test {
    // Fake platform services: pumpCount counts message-pump calls and boxes collects message
    // boxes, so tests can check both without a real event loop or dialog.
    FakeServices services;
    TMainFrm* main = nullptr;
    TLabelFrm* banner = nullptr;
    void SetUp() override {
        // The main window is created first so that the banner can be built with it as argument.
        main = new TMainFrm;
        banner = new TLabelFrm(main);
    }
    // Only main is deleted; the banner is not deleted separately.
    void TearDown() override { delete main; }

    // Snapshot of the current controls as "Key=value" lines, produced by a throwaway
    // TMainUserConfig; tests compare these lists before and after loads.
    plat::StringList saved() {
        plat::StringList l;
        TMainUserConfig().SaveToStrings(l);
        return l;
    }
    // Loads the lines straight into the window's controls. Keys that are absent are still reset,
    // as later tests show: load({}) changes the saved state.
    void load(const QStringList& lines) { TMainUserConfig().LoadFromStrings(plat::StringList(lines)); }
};

} // namespace

// Constructing the windows sets the globals, and each named control must exist as a child widget,
// found by its object name.
TEST_F(Windows, GlobalsAndNamedControls) {
    EXPECT_EQ(MainFrm, main);
    EXPECT_EQ(LabelFrm, banner);
    const char* names[] = {"DcDcGauge", "DcDcMaxVLbl", "DcDcPanel", "DcDcFlagImg", "BatterieGauge",
        "BatteriePanel", "BatterieFlagImg", "ProgressBar", "HardConfigGB", "VersionLbl", "DcDcNumLbl",
        "DcDcNumConvLbl", "UDcMaxLbl", "UdcMinLbl", "UAntMaxLbl", "IAntMaxLbl", "WinOkLbl", "ErrorLbl",
        "WarningPanel", "MissingLoopLbl", "DoorOpenLbl", "BoomErrorLbl", "OverHeatLbl", "TitleLbl", "KAmplLbl",
        "NoiseSignalLbl", "ZAntLbl", "KamplHLbl", "PhaseSignalLbl", "PhaseCalibrLbl", "RangeLbl",
        "TxLoopVoltageLbl", "TxLoopCurrentLbl", "UGeneratorLbl", "UDcDcMaxLbl", "BatterieSystemLbl", "StackLbl",
        "ThrowLbl", "QLbl", "RemaingTimeLbl", "RemaingTimeLblx", "RunBtn", "ConfigurationTS", "LoopShapeList",
        "RxLoopShapeList1", "LoopSizeEdt", "RxLoopSizeEdt1", "TurnNumberEdt", "RxTurnNumberEdt1",
        "PercentPowerAutoCb", "PercentPowerEdt", "PercentPowerLblx", "NoiseAcquisitionEdt", "RecordingTimeEdt",
        "RecordingTime2Edt", "DelayTimeEdt", "DelayTimeLblx", "RecordingTime3Edt", "DelayTime3Edt",
        "StackingOptimizationCb", "PulseMomentEdt", "QMaxLbl", "PulseDurationEdt", "DeadTimeEdt",
        "PhaseSecondPulseEdt", "PulseDuration2Edt", "NbPulseRg", "FilterTypeGb", "FilterParametersGb",
        "PowerLineFreqEdt", "FilterOrderEdt", "StackUnderNoiseLevelCb", "MaxNoiseLevelEdt", "MaxNoiseLevelLblx",
        "StackingNumberAutoCb", "StackingNumberEdt", "StackingNumberLblx", "StackingNumberLbl", "StackMaxLbl",
        "RangeValueEdt", "RangeValueLblx", "RangeValueLbl", "RangeValueAutoCb", "LarmorFrequencyEdt",
        "LarmorFrequencyLbl", "EarthMagFieldEdt", "SampleRateDividerEdt", "SampleRateLbl", "ConnectOnTxLoopCb",
        "UsedForFilteringCb2", "UsedForFilteringCb3", "UsedForFilteringCb4", "DirectoryNameLbl", "EditTxt",
        "PageControl1", "SignalTbs", "HardwareTbs", "ProtonTbs", "RxPanel4", "LoopAntena4Gb", "RxLoopSizeEdt4"};
    // Names are matched as object names, so renaming a widget's object name breaks lookups by name
    // even if the member pointer still works.
    for (const char* n : names) EXPECT_NE(main->findChild<QWidget*>(QLatin1String(n)), nullptr) << n;
    EXPECT_NE(banner->findChild<QLabel*>(QStringLiteral("LabelLbl")), nullptr);
    // The loop shape list holds 10 entries; entry 3 is "Eight square". The record tests below rely
    // on that count for the index mapping.
    EXPECT_EQ(main->LoopShapeList->count(), 10);
    EXPECT_EQ(main->LoopShapeList->itemText(3), QStringLiteral("Eight square"));
    EXPECT_EQ(main->RangeValueEdt->maximum(), 200000);
    EXPECT_EQ(main->DeadTimeEdt->minimum(), 15);
}

// SetMaxValue sets the clamp for the DC-DC gauge. The bar is clamped, but the tooltip keeps the
// raw voltage.
TEST_F(Windows, DcDcGaugeClampAndHint) {
    TMainDcDcView v;
    v.SetMaxValue(430);
    // 500 is above the maximum of 430, so the bar stops at 430 while the tooltip still reads "500
    // Volt".
    v.SetVoltage(500);
    EXPECT_EQ(main->DcDcGauge->progress(), 430);
    EXPECT_EQ(main->DcDcGauge->toolTip(), QStringLiteral("500 Volt"));
    v.SetVoltage(120);
    EXPECT_EQ(main->DcDcGauge->progress(), 120);
    v.SetMaxLabel(215);
    EXPECT_EQ(main->DcDcMaxVLbl->text(), QStringLiteral("215"));
    // SetVisible takes an int: 1 shows the panel and 0 hides it.
    v.SetVisible(1);
    EXPECT_FALSE(main->DcDcPanel->isHidden());
    v.SetVisible(0);
    EXPECT_TRUE(main->DcDcPanel->isHidden());
    v.SetFlag(2);
    ASSERT_FALSE(main->DcDcFlagImg->pixmap().isNull());
    // Flag 2 has an image, so the lamp gets a non-empty pixmap; the tested pixel comes from that
    // image.
    EXPECT_EQ(main->DcDcFlagImg->pixmap().toImage().pixelColor(8, 8).red(), 220);
    v.SetFlag(7);  // no such image: the lamp is cleared, nothing breaks
    EXPECT_EQ(main->DcDcFlagImg->pixmap().toImage().pixelColor(8, 8).alpha(), 0);
}

// The battery gauge works in hundredths of a volt, clamped between the set minimum and maximum.
TEST_F(Windows, BatteryGaugeLimitsAndHint) {
    TMainBatView v;
    v.SetMinValue(1000);
    v.SetMaxValue(1500);
    // 12.34 V times 100 gives 1234, which lies inside 1000..1500. The tooltip rounds to one
    // decimal.
    v.SetVoltage(12.34f);
    EXPECT_EQ(main->BatterieGauge->progress(), 1234);
    EXPECT_EQ(main->BatterieGauge->toolTip(), QStringLiteral("12.3 Volt"));
    // 5.0 V gives 500, below the minimum, so the bar clamps to 1000. The tooltip pads the integer
    // part to two digits: "05.0".
    v.SetVoltage(5.0f);
    EXPECT_EQ(main->BatterieGauge->progress(), 1000);
    EXPECT_EQ(main->BatterieGauge->toolTip(), QStringLiteral("05.0 Volt"));
    v.SetVoltage(20.0f);
    EXPECT_EQ(main->BatterieGauge->progress(), 1500);
    v.SetVoltage(std::nanf(""));  // unreadable: the gauge stays as it was
    v.SetVoltage(1e30f);
    // The tooltip still reads "20.0 Volt", which shows that neither the NaN nor the 1e30 call
    // changed the gauge. The bar at 1500 is the value left from 20 V.
    EXPECT_EQ(main->BatterieGauge->progress(), 1500);
    EXPECT_EQ(main->BatterieGauge->toolTip(), QStringLiteral("20.0 Volt"));
}

// The progress view clamps positions into 1..max and pumps messages on every SetPosition so the
// bar repaints during long work.
TEST_F(Windows, ProgressClampAndMessagePump) {
    TMainProgressBar v;
    v.Reset(50);
    EXPECT_EQ(v.GetMax(), 50);
    EXPECT_EQ(v.GetPosition(), 0);
    const int pumps = services.pumpCount;
    // Position 0 is raised to 1, not 0. Reset alone still reports 0.
    v.SetPosition(0);
    EXPECT_EQ(v.GetPosition(), 1);
    // 77 is above the Reset maximum of 50, so it is clamped to 50.
    v.SetPosition(77);
    EXPECT_EQ(v.GetPosition(), 50);
    v.SetPosition(20);
    EXPECT_EQ(main->ProgressBar->value(), 20);
    // Three SetPosition calls give exactly three pumps; Reset and the getters do not pump.
    EXPECT_EQ(services.pumpCount, pumps + 3);
}

// The hardware view parses "Key=value" lines into the hardware captions and shows the group box.
TEST_F(Windows, HardwareList) {
    TMainHardWareConfiguration v;
    // The box starts hidden here, so the visibility check below shows that Show reveals it by
    // itself.
    v.SetVisible(0);
    v.Show(plat::StringList(QStringList{"Version=3.2", "NbDcDc=2", "UdcMax=430", "UdcMin=8", "UAntMax=4000",
                                        "IAntMax=400", "WindowsCompatible=1"}));
    EXPECT_EQ(main->VersionLbl->text(), QStringLiteral("3.2"));
    EXPECT_EQ(main->DcDcNumLbl->text(), QStringLiteral("2"));
    // NbDcDc feeds both the DC-DC count and the converter count labels.
    EXPECT_EQ(main->DcDcNumConvLbl->text(), QStringLiteral("2"));
    EXPECT_EQ(main->WinOkLbl->text(), QStringLiteral("1"));
    EXPECT_FALSE(main->HardConfigGB->isHidden());
    v.Show(plat::StringList(QStringList{"Version=4"}));
    EXPECT_EQ(main->UDcMaxLbl->text(), QString());  // a missing key empties its caption
}

// Constructing the warning view hides every kind label and shows the panel that holds them.
TEST_F(Windows, WarningKinds) {
    main->MissingLoopLbl->show();
    main->DoorOpenLbl->show();
    TMainWarningLbl v;
    EXPECT_TRUE(main->MissingLoopLbl->isHidden());
    EXPECT_TRUE(main->DoorOpenLbl->isHidden());
    EXPECT_FALSE(main->WarningPanel->isHidden());
    // SetVisible(visible, kind). Kind 0 reveals both the missing-loop and door-open labels.
    v.SetVisible(1, 0);
    EXPECT_FALSE(main->MissingLoopLbl->isHidden());
    EXPECT_FALSE(main->DoorOpenLbl->isHidden());
    // Kind 2 with 0 hides only the door-open label; the missing-loop label stays shown.
    v.SetVisible(0, 2);
    EXPECT_TRUE(main->DoorOpenLbl->isHidden());
    EXPECT_FALSE(main->MissingLoopLbl->isHidden());
    v.SetVisible(1, 3);
    v.SetVisible(1, 4);
    EXPECT_FALSE(main->BoomErrorLbl->isHidden());
    EXPECT_FALSE(main->OverHeatLbl->isHidden());
    v.SetVisible(0, 5);  // unknown kind: nothing changes
    // Kinds outside 0..4 are ignored, so the labels shown earlier stay as they were.
    v.SetVisible(0, -1);
    EXPECT_FALSE(main->MissingLoopLbl->isHidden());
    EXPECT_FALSE(main->BoomErrorLbl->isHidden());
    EXPECT_FALSE(main->OverHeatLbl->isHidden());
}

// The error lamp shows the letter "E" when on and is hidden when off.
TEST_F(Windows, ErrorLamp) {
    TMainErrorLbl v;
    v.SetVisible(1);
    EXPECT_FALSE(main->ErrorLbl->isHidden());
    EXPECT_EQ(main->ErrorLbl->text(), QStringLiteral("E"));
    v.SetVisible(0);
    EXPECT_TRUE(main->ErrorLbl->isHidden());
}

// The banner colour is a BGR integer: its low byte is red. 255 gives pure red with white text.
TEST_F(Windows, BannerColours) {
    TMainLabelFrm v;
    QLabel* l = banner->LabelLbl;
    v.Show(1, QStringLiteral("DCDC ERROR"), 255);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(l->text(), QStringLiteral("DCDC ERROR"));
    EXPECT_EQ(l->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(Qt::white));
    // 0x00FF8000 splits as red 0x00, green 0x80, blue 0xFF, so the window colour is QColor(0,
    // 0x80, 0xFF); this colour gets black text.
    v.Show(1, QStringLiteral("Try to connect BROVA System\r\nplease wait..."), 0x00FF8000);  // BGR
    EXPECT_EQ(l->palette().color(QPalette::Window), QColor(0, 0x80, 0xFF));
    EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(Qt::black));
    // Hiding the banner also resets its palette to black text on the default tooltip background,
    // whatever colour was passed.
    v.Show(0, QString(), 255);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(l->palette().color(QPalette::Window), QPalette().color(QPalette::ToolTipBase));
}

// The title caption only changes for mode 1; modes 0 and 2 leave it unchanged.
TEST_F(Windows, StatusOnlyWhereOne) {
    TMainStatusLbl v;
    v.SetText(QStringLiteral("Brova Mesk"), 1);
    EXPECT_EQ(main->TitleLbl->text(), QStringLiteral("Brova Mesk"));
    v.SetText(QStringLiteral("other"), 0);
    v.SetText(QStringLiteral("other"), 2);
    EXPECT_EQ(main->TitleLbl->text(), QStringLiteral("Brova Mesk"));
}

// Parameter lines are spread over several labels. Some keys feed two labels, and the remaining
// time depends on the run state.
TEST_F(Windows, ParameterLabelsAndRemainingTime) {
    TMainParameterLabel v;
    const plat::StringList l(QStringList{"KAmpl=1.25", "Noise=350", "ZAnt=1.2", "RemainingTime=01:15",
                                         "PhSignal=12", "PhCalib=3", "RangeReel=4000", "Uant=100", "IAnt=12",
                                         "UGen=400", "UGenMax=430", "Batterie=12.5", "StackCorrect=8",
                                         "StackError=1", "PulseNumber=3"});
    // KAmpl fills two labels, UGenMax goes to the DC-DC maximum label, and PulseNumber goes to
    // QLbl.
    v.Show(l);
    EXPECT_EQ(main->KAmplLbl->text(), QStringLiteral("1.25"));
    EXPECT_EQ(main->KamplHLbl->text(), QStringLiteral("1.25"));
    EXPECT_EQ(main->NoiseSignalLbl->text(), QStringLiteral("350"));
    EXPECT_EQ(main->UDcDcMaxLbl->text(), QStringLiteral("430"));
    EXPECT_EQ(main->QLbl->text(), QStringLiteral("3"));
    // While RunBtn's tag is 0 the remaining-time label is hidden and emptied, even though the line
    // has a value.
    EXPECT_TRUE(main->RemaingTimeLbl->isHidden());  // not running
    EXPECT_EQ(main->RemaingTimeLbl->text(), QString());

    // The RunBtn tag serves as the running flag that the parameter view reads.
    setTag(main->RunBtn, 1);
    v.Show(l);
    EXPECT_FALSE(main->RemaingTimeLbl->isHidden());
    EXPECT_FALSE(main->RemaingTimeLblx->isHidden());
    EXPECT_EQ(main->RemaingTimeLbl->text(), QStringLiteral("01:15"));
    // An empty RemainingTime keeps the previous caption rather than clearing it.
    v.Show(plat::StringList(QStringList{"RemainingTime="}));
    EXPECT_EQ(main->RemaingTimeLbl->text(), QStringLiteral("01:15"));  // an empty value keeps the caption
    setTag(main->RunBtn, 0);
    v.Show(l);
    EXPECT_TRUE(main->RemaingTimeLblx->isHidden());
}

// Loading the settings also applies enable rules. Each automatic option disables its manual edit
// and enables the matching automatic label, and the other way round.
TEST_F(Windows, EnableRules) {
    // NbPulse=0 disables the delay fields. FilterType=1 disables the filter order and power-line
    // frequency. The flags set to 1 disable the percent, stacking and range edits.
    // FlagNoiseLevel=0 disables the noise limit.
    load({"NbPulse=0", "FilterType=1", "PowerPercent=1", "FlagNoiseLevel=0", "FlagStackMax=1",
          "FlagAutoRangeValue=1"});
    EXPECT_FALSE(main->DelayTimeEdt->isEnabled());
    EXPECT_FALSE(main->DelayTimeLblx->isEnabled());
    EXPECT_FALSE(main->DelayTime3Edt->isEnabled());
    EXPECT_FALSE(main->FilterOrderEdt->isEnabled());
    EXPECT_FALSE(main->PowerLineFreqEdt->isEnabled());
    EXPECT_FALSE(main->PercentPowerEdt->isEnabled());
    EXPECT_FALSE(main->PercentPowerLblx->isEnabled());
    EXPECT_FALSE(main->MaxNoiseLevelEdt->isEnabled());
    EXPECT_FALSE(main->StackingNumberEdt->isEnabled());
    EXPECT_TRUE(main->StackingNumberLbl->isEnabled());
    EXPECT_FALSE(main->RangeValueEdt->isEnabled());
    EXPECT_TRUE(main->RangeValueLbl->isEnabled());

    // Both filter types 2 and 3 enable the filter order and power-line frequency. The last pass
    // leaves all flags inverted for the checks after the loop.
    for (const char* filter : {"FilterType=2", "FilterType=3"}) {
        load({"NbPulse=1", filter, "PowerPercent=0", "FlagNoiseLevel=1", "FlagStackMax=0", "FlagAutoRangeValue=0"});
        EXPECT_TRUE(main->FilterOrderEdt->isEnabled()) << filter;
        EXPECT_TRUE(main->PowerLineFreqEdt->isEnabled()) << filter;
    }
    EXPECT_TRUE(main->DelayTimeEdt->isEnabled());
    EXPECT_TRUE(main->DelayTimeLblx->isEnabled());
    EXPECT_TRUE(main->DelayTime3Edt->isEnabled());
    EXPECT_TRUE(main->PercentPowerEdt->isEnabled());
    EXPECT_TRUE(main->MaxNoiseLevelEdt->isEnabled());
    EXPECT_TRUE(main->MaxNoiseLevelLblx->isEnabled());
    EXPECT_TRUE(main->StackingNumberEdt->isEnabled());
    EXPECT_FALSE(main->StackingNumberLbl->isEnabled());
    EXPECT_TRUE(main->RangeValueEdt->isEnabled());
    EXPECT_TRUE(main->RangeValueLblx->isEnabled());
    EXPECT_FALSE(main->RangeValueLbl->isEnabled());
}

// Captions derived from loaded values, and how the automatic values are shown once a calibration
// has run.
TEST_F(Windows, DerivedLabels) {
    struct Case { const char* divider; const char* rate; };
    // The rate is 76800 divided by the divider: 76800/4 = 19200 and 76800/7 = 10971.4285714286. A
    // divider of 0 shows 76800, and the non-numeric "x" shows the same rate as divider 4.
    for (const Case& c : {Case{"4", "19200 Hz"}, Case{"3", "25600 Hz"}, Case{"7", "10971.4285714286 Hz"},
                          Case{"8", "9600 Hz"}, Case{"0", "76800 Hz"}, Case{"x", "19200 Hz"}}) {
        load({QStringLiteral("ProtonSampleRateDivider=") + QLatin1String(c.divider)});
        EXPECT_EQ(main->SampleRateLbl->text(), QLatin1String(c.rate)) << c.divider;
    }
    // As after a calibration, which shows the automatic values it measured.
    main->ShowAutomaticValues(true);
    load({"PulseMoment=22", "LarmorFreq=2000", "FlagStackMax=1", "AutoStackMax=48", "StackMax=16"});
    EXPECT_EQ(main->QMaxLbl->text(), QStringLiteral("22"));
    EXPECT_EQ(main->LarmorFrequencyLbl->text(), QStringLiteral("2000"));
    // The earth-field edit is computed from the Larmor frequency: 2000 gives 46973.2.
    EXPECT_EQ(main->EarthMagFieldEdt->text(), QStringLiteral("46973.2"));
    // With FlagStackMax=1 both stack labels show AutoStackMax (48), not StackMax (16).
    EXPECT_EQ(main->StackMaxLbl->text(), QStringLiteral("48"));
    EXPECT_EQ(main->StackingNumberLbl->text(), QStringLiteral("48"));
    // A non-numeric frequency stays in its edit as typed, but the derived field shows "0". With
    // the flag cleared, the label shows StackMax.
    load({"LarmorFreq=abc", "FlagStackMax=0", "StackMax=16"});
    EXPECT_EQ(main->LarmorFrequencyEdt->text(), QStringLiteral("abc"));
    EXPECT_EQ(main->EarthMagFieldEdt->text(), QStringLiteral("0"));
    EXPECT_EQ(main->StackMaxLbl->text(), QStringLiteral("16"));
    // The loop type, size and turn count are copied to the first receive-loop controls too.
    load({"LoopType=3", "LoopSize=37.5", "TurnNumber=4"});
    EXPECT_EQ(main->RxLoopShapeList1->currentIndex(), 3);
    EXPECT_EQ(main->RxLoopSizeEdt1->text(), QStringLiteral("37.5"));
    EXPECT_EQ(main->RxTurnNumberEdt1->value(), 4);
}

// Automatic values are stored but not displayed until ShowAutomaticValues(true) is called.
TEST_F(Windows, AutomaticValuesNotMeasuredYetAreEmptyButKept) {
    // A window just started: nothing measured since, whatever the file holds.
    load({"FlagStackMax=1", "AutoStackMax=48", "FlagAutoRangeValue=1", "AutoRangeValue=1000000"});
    EXPECT_EQ(main->StackingNumberLbl->text(), QString());
    EXPECT_EQ(main->RangeValueLbl->text(), QString());
    EXPECT_EQ(main->StackMaxLbl->text(), QString());
    // The hidden automatic values still survive a save unchanged.
    const plat::StringList l = saved();
    EXPECT_EQ(l.value("AutoStackMax"), QStringLiteral("48"));
    EXPECT_EQ(l.value("AutoRangeValue"), QStringLiteral("1000000"));
    // A calibration measures them: shown from then on.
    main->ShowAutomaticValues(true);
    EXPECT_EQ(main->StackingNumberLbl->text(), QStringLiteral("48"));
    EXPECT_EQ(main->RangeValueLbl->text(), QStringLiteral("1000000"));
    EXPECT_EQ(main->StackMaxLbl->text(), QStringLiteral("48"));
}

// Comment lines follow a "Comment=" line, and the directory caption is derived from the data and
// last directories.
TEST_F(Windows, CommentLinesAndDirectory) {
    main->DataDirectory = QStringLiteral("/data/Quillstane_Data");
    main->LastDirectory = QStringLiteral("/data/Quillstane_Data/Sounding0002");
    // Lines after "Comment=" become the editor text; the blank line is dropped, giving "abc\ndef".
    // The caption is LastDirectory relative to DataDirectory.
    load({"Comment=", "abc", "", "def"});
    EXPECT_EQ(main->EditTxt->toPlainText(), QStringLiteral("abc\ndef"));
    EXPECT_EQ(main->DirectoryNameLbl->text(), QStringLiteral("Sounding0002"));
    // Without a "Comment=" line, "abc" is not taken as a comment, so the editor is emptied.
    load({"abc"});
    EXPECT_EQ(main->EditTxt->toPlainText(), QString());
    const plat::StringList l = saved();
    // With an empty editor the save writes just the 37 keys and no comment lines after them.
    EXPECT_EQ(l.count(), 37);  // no comment lines
    EXPECT_EQ(l.value("DirectoryName"), main->LastDirectory);
}

TEST(RelativePath, Forms) {
    struct Case { const char* base; const char* dest; const char* expected; };
    // Paths under the base give their tail, siblings climb with "..", and a different drive or an
    // empty base return the destination unchanged. An empty destination gives "".
    const Case cases[] = {
        {"/data/Q", "/data/Q/Sounding0001", "Sounding0001"},
        {"/data/Q", "/data/Other/S1", "../Other/S1"},
        {"/data/Q/", "/data/Q", ""},
        {"C:\\Quillstane_Data", "C:\\Quillstane_Data\\Sounding0003", "Sounding0003"},
        {"C:\\Quillstane_Data", "D:\\S1", "D:\\S1"},
        {"", "/data/S", "/data/S"},
        {"/data", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relativePath(QLatin1String(c.base), QLatin1String(c.dest)), QLatin1String(c.expected))
            << c.base << " " << c.dest;
}

TEST_F(Windows, SaveWritesTheKeysInOrder) {
    // No shape selected, to check how index -1 is saved.
    main->LoopShapeList->setCurrentIndex(-1);
    const plat::StringList l = saved();
    const char* keys[] = {"LoopType", "LoopSize", "TurnNumber", "PowerPercent", "FlagPowerAuto", "NoiseRecTime",
        "SignalRecTime", "SignalRecTime2", "DelayTime", "SignalRecTime3", "DelayTime3", "StackOptimise",
        "PulseMoment", "PulseDuration", "DeadTime", "PhaseSecondPulse", "PulseDuration2", "NbPulse", "FilterType",
        "PowerLineFreq", "FilterOrder", "FlagNoiseLevel", "NoiseLevel", "FlagStackMax", "StackMax",
        "AutoStackMax", "RangeValue", "AutoRangeValue", "FlagAutoRangeValue", "LarmorFreq",
        "ProtonSampleRateDivider", "ConnectOnTxLoopCb", "UsedForFilteringCb2", "UsedForFilteringCb3",
        "UsedForFilteringCb4", "DirectoryName", "Comment"};
    ASSERT_GE(l.count(), 37);
    // The save always writes the 37 keys in this order, whatever the controls hold.
    for (int i = 0; i < 37; ++i) EXPECT_EQ(plat::StringList::nameOf(l[i]), QLatin1String(keys[i])) << i;
    EXPECT_EQ(l.value("LoopType"), QStringLiteral("-1"));  // no shape chosen
    // "Comment=" comes last; any comment lines would follow it.
    EXPECT_EQ(l[36], QStringLiteral("Comment="));
}

// Saving to disk and loading back must restore every control exactly.
TEST_F(Windows, SettingsFileRoundTrip) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("site.cfg"));
    // Values that are not plain numbers, such as "5000,5", must come back as written.
    load({"LoopType=4", "LoopSize=46", "TurnNumber=2", "PowerPercent=0", "FlagPowerAuto=300", "NoiseRecTime=100",
          "SignalRecTime=500", "SignalRecTime2=300", "DelayTime=1500", "SignalRecTime3=200", "DelayTime3=50",
          "StackOptimise=1", "PulseMoment=24", "PulseDuration=60", "DeadTime=20", "PhaseSecondPulse=25",
          "PulseDuration2=30", "NbPulse=1", "FilterType=3", "PowerLineFreq=60", "FilterOrder=5",
          "FlagNoiseLevel=1", "NoiseLevel=5000,5", "FlagStackMax=0", "StackMax=64", "AutoStackMax=16",
          "RangeValue=50000", "AutoRangeValue=80000", "FlagAutoRangeValue=0", "LarmorFreq=2345.6",
          "ProtonSampleRateDivider=2", "ConnectOnTxLoopCb=0", "UsedForFilteringCb2=1", "UsedForFilteringCb3=0",
          "UsedForFilteringCb4=1", "Comment=", "first line", "second line"});
    main->LastDirectory = QStringLiteral("/data/S7");
    const plat::StringList before = saved();
    TMainUserConfig::SaveToFile(path);

    QByteArray raw;
    ASSERT_TRUE(plat::readWholeFile(path, raw));
    // The file holds one "Key=value" per line, with CRLF endings, comment lines included.
    EXPECT_TRUE(raw.startsWith("LoopType=4\r\nLoopSize=46\r\n"));
    EXPECT_TRUE(raw.endsWith("Comment=\r\nfirst line\r\nsecond line\r\n"));

    // Scramble the controls, then read the file back.
    load({});
    // load({}) resets the controls, so this check shows the reload does real work.
    ASSERT_NE(saved().lines(), before.lines());
    TMainUserConfig::LoadFromFile(path);
    EXPECT_EQ(saved().lines(), before.lines());
    // The noise limit edit keeps its text verbatim, comma included.
    EXPECT_EQ(main->MaxNoiseLevelEdt->text(), QStringLiteral("5000,5"));
    EXPECT_EQ(main->FilterTypeGb->itemIndex(), 3);
    EXPECT_FALSE(main->ConnectOnTxLoopCb->isChecked());

    // A missing file or a folder that does not exist raises plat::Exception for load and for save.
    EXPECT_THROW(TMainUserConfig::LoadFromFile(dir.filePath(QStringLiteral("missing.cfg"))), plat::Exception);
    EXPECT_THROW(TMainUserConfig::SaveToFile(dir.filePath(QStringLiteral("no/such/folder/x.cfg"))), plat::Exception);
}

// TUserConfig moves values between its fields and the main window's controls: ShowUserConfig
// writes them in, UpdateUserConfig reads them back.
TEST_F(Windows, RecordThroughControls) {
    TUserConfig cfg;  // its view writes into this window
    // The record's LoopType is one higher than the combo index: 4 selects index 3.
    cfg.LoopType = 4;
    cfg.LoopSize = 37.5f;
    cfg.SetComment(QStringLiteral("north field"));
    cfg.ShowUserConfig();
    EXPECT_EQ(main->LoopShapeList->currentIndex(), 3);
    // The loop size edit shows a whole number, so 37.5 displays as "38". The Larmor edit shows
    // 2000, which the new record holds without being set.
    EXPECT_EQ(main->LoopSizeEdt->text(), QStringLiteral("38"));
    EXPECT_EQ(main->LarmorFrequencyEdt->text(), QStringLiteral("2000"));
    EXPECT_EQ(main->EditTxt->toPlainText(), QStringLiteral("north field"));

    // A file with unordered keys, a repeated key and comment lines.
    load({"pulsemoment=50", "PulseMoment=7", "LoopType=-1", "LarmorFreq=1234,56", "Comment=", "abc", "", "def"});
    cfg.UpdateUserConfig();
    // Whichever of the repeated values is read, the record and the spin edit both end at 40.
    EXPECT_EQ(cfg.PulseMoment, 40);
    EXPECT_EQ(main->PulseMomentEdt->value(), 40);
    // Index -1 in the controls maps to record type 10, which then selects the last of the 10
    // shapes (index 9).
    EXPECT_EQ(cfg.LoopType, 10);
    EXPECT_EQ(main->LoopShapeList->currentIndex(), 9);
    // A comma is accepted as the decimal point, and the value is rounded to one decimal: 1234,56
    // gives 1234.6.
    EXPECT_FLOAT_EQ(cfg.LarmorFreq, 1234.6f);
    EXPECT_EQ(main->LarmorFrequencyEdt->text(), QStringLiteral("1234.6"));
    // The record keeps the comment's line breaks.
    EXPECT_EQ(cfg.CommentText(), QStringLiteral("abc\r\ndef"));
    EXPECT_EQ(main->EditTxt->toPlainText(), QStringLiteral("abc\ndef"));
    // None of these inputs raised a message box.
    EXPECT_TRUE(services.boxes.empty());

    load({"LarmorFreq=abc"});
    cfg.UpdateUserConfig();
    // An unreadable frequency raises exactly one message box, and the record keeps its previous
    // value.
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_FLOAT_EQ(cfg.LarmorFreq, 1234.6f);
}

// A file saved with a comma decimal separator must still read correctly after the separator
// changes to a point.
TEST_F(Windows, DecimalsReadUnderEitherSeparator) {
    TUserConfig cfg;
    plat::setDecimalSeparator(QLatin1Char(','));
    cfg.LarmorFreq = 2345.6f;
    cfg.FlagNoiseLevel = 1;
    cfg.NoiseLevel = 1234.0f;
    cfg.ShowUserConfig();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("comma.cfg"));
    TMainUserConfig::SaveToFile(path);
    // The separator is switched, and the record is set to a different value, before reading the
    // file back.
    plat::setDecimalSeparator(QLatin1Char('.'));
    cfg.LarmorFreq = 2000.0f;
    TMainUserConfig::LoadFromFile(path);
    cfg.UpdateUserConfig();
    EXPECT_FLOAT_EQ(cfg.LarmorFreq, 2345.6f);
    EXPECT_EQ(main->LarmorFrequencyEdt->text(), QStringLiteral("2345.6"));
    // The derived earth field for 2345.6 is 55090.2, which confirms the value was read back in
    // full.
    EXPECT_EQ(main->EarthMagFieldEdt->text(), QStringLiteral("55090.2"));
}

// Loaded values are clamped to each spin edit's range.
TEST_F(Windows, SpinEditsKeepTheirLimits) {
    // 500 is clamped down to the percent edit's maximum of 430. 100 is raised to the range minimum
    // of 4000, and 12 to the dead-time minimum of 15.
    load({"FlagPowerAuto=500", "RangeValue=100", "DeadTime=12"});
    EXPECT_EQ(main->PercentPowerEdt->value(), 430);
    EXPECT_EQ(main->RangeValueEdt->value(), 4000);
    EXPECT_EQ(main->DeadTimeEdt->value(), 15);
}
