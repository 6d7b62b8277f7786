/*
 * Implements the main window's side of the status, progress, lamp, banner, hardware and settings
 * views, writing into the widgets of the global MainFrm; most entry points do nothing, or fall
 * back to the base view's behaviour, while MainFrm is null. A fixed table tags every status label
 * with a life, and ClearStatusFields empties the labels whose life ends at power-on, power-off or
 * a new sounding, resetting gauges, lamps and receiver panels at power-off. Settings go through a
 * key/value string list: saveControls writes the controls in a fixed order with the comment's
 * lines after a trailing "Comment" entry, and loadControls reads the keys back with defaults, then
 * enables the controls that depend on each switch. relativePath turns the last sounding folder
 * into a path under the data folder for display.
 */
#include "app/Maintools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <cmath>

#include "app/Label.h"
#include "app/Main.h"
#include "app/Widgets.h"
#include "platform/FileIo.h"
#include "platform/Format.h"
#include "platform/Services.h"

namespace {

// Earth's field in nT per Hz of Larmor frequency.
constexpr double kFieldPerHz = 23.48661197354994298;
// Raw sample clock of the multi-receiver model, Hz.
constexpr double kSampleClockHz = 76800.0;

// Draws a lamp picture into a flag image control; a null picture leaves the
// control empty.
void showLamp(QLabel* img, const QPixmap& lamp) {
    if (!img) return;
    img->clear();
    // The picture is sized to the control, or 16 by 16 while the control has no size yet, and
    // starts transparent so that a null lamp draws nothing.
    QPixmap pm(img->size().isEmpty() ? QSize(16, 16) : img->size());
    pm.fill(Qt::transparent);
    if (!lamp.isNull()) {
        QPainter p(&pm);
        p.drawPixmap(0, 0, lamp);
    }
    img->setPixmap(pm);
    // repaint paints at once instead of waiting for the next event loop pass, so the lamp changes
    // even during long work.
    img->repaint();
}

// Draws lamp image index into a flag image control; an index without an
// image leaves the control empty.
void showFlag(QLabel* img, int index) {
    if (!img || !MainFrm) return;
    // ButtonImgList is indexed by the lamp number the driver passes; no range check is made here.
    showLamp(img, MainFrm->ButtonImgList.value(index));
}

// A class-library colour (0x00BBGGRR) as a Qt colour.
QColor fromLibraryColour(int c) {
    const auto u = static_cast<uint32_t>(c);
    // The low byte is red: 0x000000FF becomes pure red, the colour the banner code gives white
    // text.
    return QColor(static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF), static_cast<int>((u >> 16) & 0xFF));
}

void setTabVisible(QWidget* page, bool visible) {
    if (!MainFrm || !MainFrm->PageControl1 || !page) return;
    // indexOf is -1 when the page is not a tab of PageControl1, and then no tab changes.
    const int i = MainFrm->PageControl1->indexOf(page);
    if (i >= 0) MainFrm->PageControl1->setTabVisible(i, visible);
}

// Splits a list entry at CR LF, CR or LF (a comment kept by the record
// holds its line breaks inside one entry).
QStringList splitLines(const QString& text) {
    // The regular expression is built once; CR LF is tried before CR and LF alone, so "a\r\nb"
    // splits into "a" and "b" rather than "a", "" and "b".
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    return text.split(breaks);
}

} // namespace

// ---------------------------------------------------------------- DC/DC

void TMainDcDcView::SetVoltage(int volts) {
    if (!MainFrm) return;
    Gauge* g = MainFrm->DcDcGauge;
    // Only the upper end is clamped; the tooltip keeps the true reading. With a maximum of 400,
    // 450 V puts the gauge at 400 and the tooltip reads "450 Volt".
    g->setProgress(volts < g->maxValue() ? volts : g->maxValue());
    g->setToolTip(QString::number(volts) + QStringLiteral(" Volt"));
}

void TMainDcDcView::SetMaxLabel(int volts) {
    if (MainFrm) MainFrm->DcDcMaxVLbl->setText(QString::number(volts));
}

void TMainDcDcView::SetMaxValue(int value) {
    if (MainFrm) MainFrm->DcDcGauge->setMaxValue(value);
}

void TMainDcDcView::SetVisible(int flag) {
    if (MainFrm) MainFrm->DcDcPanel->setVisible(flag != 0);
}

void TMainDcDcView::SetFlag(int index) {
    if (MainFrm) showFlag(MainFrm->DcDcFlagImg, index);
}

// ---------------------------------------------------------------- battery

void TMainBatView::SetVoltage(float volts) {
    if (!MainFrm) return;
    Gauge* g = MainFrm->BatterieGauge;
    // The gauge counts hundredths of a volt: 12.345 V gives 1234, then clamped between the gauge's
    // minimum and maximum.
    const double hundredths = std::trunc(static_cast<double>(volts) * 100.0);
    // A reading that is no number or beyond any gauge leaves the gauge as it was.
    if (!std::isfinite(hundredths) || std::fabs(hundredths) > 2.0e9) return;
    int p = static_cast<int>(hundredths);
    if (p > g->maxValue()) p = g->maxValue();
    else if (p < g->minValue()) p = g->minValue();
    g->setProgress(p);
    g->setToolTip(plat::formatFloat(QStringLiteral("00.0"), volts) + QStringLiteral(" Volt"));
}

void TMainBatView::SetMaxValue(int value) {
    if (MainFrm) MainFrm->BatterieGauge->setMaxValue(value);
}

void TMainBatView::SetMinValue(int value) {
    if (MainFrm) MainFrm->BatterieGauge->setMinValue(value);
}

void TMainBatView::SetVisible(int flag) {
    if (MainFrm) MainFrm->BatteriePanel->setVisible(flag != 0);
}

void TMainBatView::SetFlag(int index) {
    if (MainFrm) showFlag(MainFrm->BatterieFlagImg, index);
}

// ---------------------------------------------------------------- status fields

#define STATUS_FIELD(member, life) StatusField{#member, &TMainFrm::member, FieldLife::life}

// Built once on first call and shared by every later call; a label missing from this table is
// never emptied by ClearStatusFields.
const std::vector<StatusField>& StatusFields() {
    static const std::vector<StatusField> all = {
        // The results of the moment on display, pulse 1 and 2.
        STATUS_FIELD(Pulse1Lbl, Sounding),
        STATUS_FIELD(Amplitude1Lbl, Sounding),
        STATUS_FIELD(Decay1Lbl, Sounding),
        STATUS_FIELD(Freq1Lbl, Sounding),
        STATUS_FIELD(Phase1Lbl, Sounding),
        STATUS_FIELD(NoiseLbl, Sounding),
        STATUS_FIELD(Pulse2Lbl, Sounding),
        STATUS_FIELD(Amplitude2Lbl, Sounding),
        STATUS_FIELD(Decay2Lbl, Sounding),
        STATUS_FIELD(Freq2Lbl, Sounding),
        STATUS_FIELD(Phase2Lbl, Sounding),
        // The receivers: what the connection reads of each board, and what
        // its calibration measures.
        STATUS_FIELD(RxVersionStT1, Connection),
        STATUS_FIELD(RxGainFactorStT1, Calibration),
        STATUS_FIELD(RxPhaseSignalStT1, Calibration),
        STATUS_FIELD(PhaseCalibrationStT1, Connection),
        STATUS_FIELD(RxRangeStT1, Calibration),
        STATUS_FIELD(RxNoiseStT1, Calibration),
        STATUS_FIELD(TemperatureStT1, Connection),
        STATUS_FIELD(RxVersionStT2, Connection),
        STATUS_FIELD(RxGainFactorStT2, Calibration),
        STATUS_FIELD(RxPhaseSignalStT2, Calibration),
        STATUS_FIELD(PhaseCalibrationStT2, Connection),
        STATUS_FIELD(RxRangeStT2, Calibration),
        STATUS_FIELD(RxNoiseStT2, Calibration),
        STATUS_FIELD(TemperatureStT2, Connection),
        STATUS_FIELD(RxVersionStT3, Connection),
        STATUS_FIELD(RxGainFactorStT3, Calibration),
        STATUS_FIELD(RxPhaseSignalStT3, Calibration),
        STATUS_FIELD(PhaseCalibrationStT3, Connection),
        STATUS_FIELD(RxRangeStT3, Calibration),
        STATUS_FIELD(RxNoiseStT3, Calibration),
        STATUS_FIELD(TemperatureStT3, Connection),
        STATUS_FIELD(RxVersionStT4, Connection),
        STATUS_FIELD(RxGainFactorStT4, Calibration),
        STATUS_FIELD(RxPhaseSignalStT4, Calibration),
        STATUS_FIELD(PhaseCalibrationStT4, Connection),
        STATUS_FIELD(RxRangeStT4, Calibration),
        STATUS_FIELD(RxNoiseStT4, Calibration),
        STATUS_FIELD(TemperatureStT4, Connection),
        // The measured values; the loop current is the sounding's pulses'.
        STATUS_FIELD(KAmplLbl, Measured),
        STATUS_FIELD(NoiseSignalLbl, Measured),
        STATUS_FIELD(ZAntLbl, Measured),
        STATUS_FIELD(RemaingTimeLbl, Sounding),
        STATUS_FIELD(KamplHLbl, Measured),
        STATUS_FIELD(PhaseSignalLbl, Measured),
        STATUS_FIELD(PhaseCalibrLbl, Measured),
        STATUS_FIELD(RangeLbl, Measured),
        STATUS_FIELD(TxLoopVoltageLbl, Measured),
        STATUS_FIELD(TxLoopCurrentLbl, Sounding),
        STATUS_FIELD(UGeneratorLbl, Measured),
        STATUS_FIELD(UDcDcMaxLbl, Measured),
        STATUS_FIELD(BatterieSystemLbl, Measured),
        STATUS_FIELD(StackLbl, Measured),
        STATUS_FIELD(ThrowLbl, Measured),
        STATUS_FIELD(QLbl, Measured),
        // The hardware description.
        STATUS_FIELD(VersionLbl, Hardware),
        STATUS_FIELD(DcDcNumLbl, Hardware),
        STATUS_FIELD(DcDcNumConvLbl, Hardware),
        STATUS_FIELD(UDcMaxLbl, Hardware),
        STATUS_FIELD(UdcMinLbl, Hardware),
        STATUS_FIELD(UAntMaxLbl, Hardware),
        STATUS_FIELD(IAntMaxLbl, Hardware),
        STATUS_FIELD(WinOkLbl, Hardware),
        // The converter's limit beside its gauge, as the calibration sets it.
        STATUS_FIELD(DcDcMaxVLbl, Calibration),
        // The automatic values of the settings, as the calibration measured
        // them (the settings keep them in between).
        STATUS_FIELD(RangeValueLbl, Measured),
        STATUS_FIELD(StackingNumberLbl, Measured),
    };
    return all;
}

#undef STATUS_FIELD

// Measured and Hardware fields survive power-off; only power-on empties them. A moment outside the
// three named ones empties nothing.
bool EmptiedAt(FieldLife life, StatusMoment moment) {
    switch (moment) {
    case StatusMoment::PowerOn: return true;   // the instrument connected shows its own values as it reads them
    case StatusMoment::PowerOff: return life == FieldLife::Connection || life == FieldLife::Calibration;
    case StatusMoment::NewSounding: return life == FieldLife::Sounding;
    }
    return false;
}

void ClearStatusFields(StatusMoment moment) {
    TMainFrm* f = MainFrm;
    if (!f) return;
    // The member pointer is applied to the window to reach each label.
    for (const StatusField& field : StatusFields())
        if (EmptiedAt(field.life, moment)) (f->*field.label)->clear();
    // Power-on also hides the automatic stack and range values and refreshes the Measure panel
    // counts built from them.
    if (moment == StatusMoment::PowerOn) f->ShowAutomaticValues(false);
    // Only power-off goes on to reset the gauges, lamps, receiver panels and progress bar.
    if (moment != StatusMoment::PowerOff) return;
    // One off picture is made and drawn into all six lamps.
    const QPixmap off = makeLampOffImage();
    for (const auto& [gauge, lamp] : {std::pair{f->DcDcGauge, f->DcDcFlagImg}, std::pair{f->BatterieGauge, f->BatterieFlagImg},
                                      std::pair{f->RxBatterieGauge1, f->RxBatterieFlagImg1},
                                      std::pair{f->RxBatterieGauge2, f->RxBatterieFlagImg2},
                                      std::pair{f->RxBatterieGauge3, f->RxBatterieFlagImg3},
                                      std::pair{f->RxBatterieGauge4, f->RxBatterieFlagImg4}}) {
        // A gauge without a reading is what ShowStatusGauges later puts at its minimum.
        gauge->clearReading();
        gauge->setToolTip(QString());
        showLamp(lamp, off);
    }
    // The receiver panels' child controls stay disabled until the driver enables a panel again.
    for (QFrame* panel : {f->RxPanel1, f->RxPanel2, f->RxPanel3, f->RxPanel4}) f->EnableChildControls(panel, false);
    EmptyProgressBar();
}

void EmptyProgressBar() {
    // Unlike SetPosition, this can leave the bar at its minimum.
    if (MainFrm) MainFrm->ProgressBar->setValue(MainFrm->ProgressBar->minimum());
}

void ShowStatusGauges() {
    TMainFrm* f = MainFrm;
    if (!f) return;
    for (Gauge* g : {f->DcDcGauge, f->BatterieGauge, f->RxBatterieGauge1, f->RxBatterieGauge2, f->RxBatterieGauge3,
                     f->RxBatterieGauge4})
        if (!g->hasReading()) g->setProgress(g->minValue());
}

// ---------------------------------------------------------------- progress

void TMainProgressBar::SetPosition(int pos) {
    if (!MainFrm) {
        // Without a window the base view keeps the position itself, read back by GetPosition and
        // GetMax.
        ProgressView::SetPosition(pos);
        return;
    }
    QProgressBar* bar = MainFrm->ProgressBar;
    const int maximum = bar->maximum();
    if (pos > maximum) pos = maximum;
    // The position is held between 1 and the maximum: with a maximum of 100, 0 shows 1 and 250
    // shows 100.
    if (pos <= 1) pos = 1;
    bar->setValue(pos);
    plat::processMessages();
}

int TMainProgressBar::GetPosition() { return MainFrm ? MainFrm->ProgressBar->value() : position_; }

void TMainProgressBar::Reset(int maximum) {
    if (!MainFrm) {
        ProgressView::Reset(maximum);
        return;
    }
    QProgressBar* bar = MainFrm->ProgressBar;
    bar->setValue(bar->minimum());
    // A maximum below the bar's minimum is raised to the minimum.
    bar->setMaximum(maximum < bar->minimum() ? bar->minimum() : maximum);
    bar->setValue(0);
    plat::processMessages();
}

int TMainProgressBar::GetMax() { return MainFrm ? MainFrm->ProgressBar->maximum() : maximum_; }

// ---------------------------------------------------------------- hardware

void TMainHardWareConfiguration::SetVisible(int flag) {
    if (MainFrm) MainFrm->HardConfigGB->setVisible(flag != 0);
}

// Each label gets the value stored under its key; NbDcDc fills both converter-count labels.
void TMainHardWareConfiguration::Show(const plat::StringList& list) {
    if (!MainFrm) return;
    TMainFrm* f = MainFrm;
    f->VersionLbl->setText(list.value(QStringLiteral("Version")));
    f->DcDcNumLbl->setText(list.value(QStringLiteral("NbDcDc")));
    f->DcDcNumConvLbl->setText(list.value(QStringLiteral("NbDcDc")));
    f->UDcMaxLbl->setText(list.value(QStringLiteral("UdcMax")));
    f->UdcMinLbl->setText(list.value(QStringLiteral("UdcMin")));
    f->UAntMaxLbl->setText(list.value(QStringLiteral("UAntMax")));
    f->IAntMaxLbl->setText(list.value(QStringLiteral("IAntMax")));
    f->WinOkLbl->setText(list.value(QStringLiteral("WindowsCompatible")));
    // The group box is shown whenever a description arrives, whatever SetVisible set before.
    f->HardConfigGB->show();
}

// ---------------------------------------------------------------- lamps

void TMainErrorLbl::SetVisible(int flag) {
    if (MainFrm) MainFrm->ErrorLbl->setVisible(flag != 0);
}

TMainWarningLbl::TMainWarningLbl() {
    // Both the loop and door warnings start hidden while their panel is shown.
    SetVisible(0, 0);
    if (MainFrm) MainFrm->WarningPanel->show();
}

void TMainWarningLbl::SetVisible(int flag, int kind) {
    if (!MainFrm) return;
    const bool on = flag != 0;
    // Kind 0 drives the loop and door labels together, kinds 1 to 4 each drive one label, and any
    // other kind is ignored.
    switch (kind) {
    case 0:
        MainFrm->MissingLoopLbl->setVisible(on);
        MainFrm->DoorOpenLbl->setVisible(on);
        break;
    case 1: MainFrm->MissingLoopLbl->setVisible(on); break;
    case 2: MainFrm->DoorOpenLbl->setVisible(on); break;
    case 3: MainFrm->BoomErrorLbl->setVisible(on); break;
    case 4: MainFrm->OverHeatLbl->setVisible(on); break;
    default: break;
    }
}

// ---------------------------------------------------------------- banner

void TMainLabelFrm::Show(int visible, const QString& text, int colour) {
    // LabelFrm is the separate banner window; without it nothing changes.
    if (!LabelFrm) return;
    QLabel* l = LabelFrm->LabelLbl;
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, fromLibraryColour(colour));
    // Only the value 255, pure red, gets white text; every other background gets black.
    pal.setColor(QPalette::WindowText, colour == 255 ? QColor(Qt::white) : QColor(Qt::black));
    l->setPalette(pal);
    l->setText(text);
    if (visible != 0) {
        LabelFrm->showBanner();
    } else {
        LabelFrm->hide();
        // A hidden banner keeps its text but goes back to tooltip colours until the next Show sets
        // them again.
        pal.setColor(QPalette::Window, QPalette().color(QPalette::ToolTipBase));
        pal.setColor(QPalette::WindowText, Qt::black);
        l->setPalette(pal);
    }
}

// ---------------------------------------------------------------- title

void TMainStatusLbl::SetText(const QString& text, int where) {
    // Only target 1 writes the title; other targets are ignored.
    if (MainFrm && where == 1) MainFrm->TitleLbl->setText(text);
}

// ---------------------------------------------------------------- measured values

void TMainParameterLabel::Show(const plat::StringList& list) {
    if (!MainFrm) return;
    TMainFrm* f = MainFrm;
    auto v = [&list](const char* key) { return list.value(QLatin1String(key)); };
    f->KAmplLbl->setText(v("KAmpl"));
    f->NoiseSignalLbl->setText(v("Noise"));
    f->ZAntLbl->setText(v("ZAnt"));
    // The remaining time and its caption show only while the run button's tag is 1; an empty
    // RemainingTime entry keeps the text already shown.
    if (tagOf(f->RunBtn) == 1) {
        f->RemaingTimeLbl->show();
        f->RemaingTimeLblx->show();
        const QString remaining = v("RemainingTime");
        if (!remaining.isEmpty()) f->RemaingTimeLbl->setText(remaining);
    } else {
        f->RemaingTimeLbl->hide();
        f->RemaingTimeLblx->hide();
    }
    // KAmpl fills two labels, this one and KAmplLbl.
    f->KamplHLbl->setText(v("KAmpl"));
    f->PhaseSignalLbl->setText(v("PhSignal"));
    f->PhaseCalibrLbl->setText(v("PhCalib"));
    f->RangeLbl->setText(v("RangeReel"));
    f->TxLoopVoltageLbl->setText(v("Uant"));
    f->TxLoopCurrentLbl->setText(v("IAnt"));
    f->UGeneratorLbl->setText(v("UGen"));
    f->UDcDcMaxLbl->setText(v("UGenMax"));
    f->BatterieSystemLbl->setText(v("Batterie"));
    f->StackLbl->setText(v("StackCorrect"));
    f->ThrowLbl->setText(v("StackError"));
    f->QLbl->setText(v("PulseNumber"));
}

// ---------------------------------------------------------------- settings controls

void TMainFrm::ShowAutomaticValues(bool shown) {
    // The flag is remembered so that loadControls can show the newly loaded automatic values in
    // the same state.
    automaticValuesShown_ = shown;
    StackingNumberLbl->setText(shown ? automaticValues.stackMax : QString());
    RangeValueLbl->setText(shown ? automaticValues.range : QString());
    ShowMeasureCounts();
}

void TMainFrm::ShowMeasureCounts() {
    QMaxLbl->setText(QString::number(PulseMomentEdt->value()));
    // With automatic stacking the panel copies the automatic label, which is empty while the
    // automatic values are hidden.
    StackMaxLbl->setText(StackingNumberAutoCb->isChecked() ? StackingNumberLbl->text()
                                                           : QString::number(StackingNumberEdt->value()));
}

// A new settings view makes the settings tab visible.
TMainUserConfig::TMainUserConfig() { SetVisible(1); }

void TMainUserConfig::AutomaticValuesMeasured() {
    if (MainFrm) MainFrm->ShowAutomaticValues(true);
}

void TMainUserConfig::SetVisible(int flag) {
    if (MainFrm) setTabVisible(MainFrm->ConfigurationTS, flag != 0);
}

void TMainUserConfig::SaveToStrings(plat::StringList& list) {
    if (!MainFrm) {
        UserConfigView::SaveToStrings(list);
        return;
    }
    // saveControls needs a live window; the callers check MainFrm before calling it.
    saveControls(list);
}

void TMainUserConfig::saveControls(plat::StringList& list) {
    TMainFrm* f = MainFrm;
    auto flag = [](const QCheckBox* cb) { return cb->isChecked() ? 1 : 0; };
    // The list holds only the entries written here, in this order, and "Comment" must come last
    // because loadControls reads every entry after it as comment text.
    list.clear();
    list.addValue(QStringLiteral("LoopType"), f->LoopShapeList->currentIndex());
    list.addValue(QStringLiteral("LoopSize"), f->LoopSizeEdt->text());
    list.addValue(QStringLiteral("TurnNumber"), f->TurnNumberEdt->value());
    // PowerPercent holds the automatic flag and FlagPowerAuto the percentage; loadControls reads
    // them the same way, so files load back as they were saved.
    list.addValue(QStringLiteral("PowerPercent"), flag(f->PercentPowerAutoCb));
    list.addValue(QStringLiteral("FlagPowerAuto"), f->PercentPowerEdt->value());
    list.addValue(QStringLiteral("NoiseRecTime"), f->NoiseAcquisitionEdt->value());
    list.addValue(QStringLiteral("SignalRecTime"), f->RecordingTimeEdt->value());
    list.addValue(QStringLiteral("SignalRecTime2"), f->RecordingTime2Edt->value());
    list.addValue(QStringLiteral("DelayTime"), f->DelayTimeEdt->value());
    list.addValue(QStringLiteral("SignalRecTime3"), f->RecordingTime3Edt->value());
    list.addValue(QStringLiteral("DelayTime3"), f->DelayTime3Edt->value());
    list.addValue(QStringLiteral("StackOptimise"), flag(f->StackingOptimizationCb));
    list.addValue(QStringLiteral("PulseMoment"), f->PulseMomentEdt->value());
    list.addValue(QStringLiteral("PulseDuration"), f->PulseDurationEdt->value());
    list.addValue(QStringLiteral("DeadTime"), f->DeadTimeEdt->value());
    list.addValue(QStringLiteral("PhaseSecondPulse"), f->PhaseSecondPulseEdt->value());
    list.addValue(QStringLiteral("PulseDuration2"), f->PulseDuration2Edt->value());
    list.addValue(QStringLiteral("NbPulse"), f->NbPulseRg->itemIndex());
    list.addValue(QStringLiteral("FilterType"), f->FilterTypeGb->itemIndex());
    list.addValue(QStringLiteral("PowerLineFreq"), f->PowerLineFreqEdt->value());
    list.addValue(QStringLiteral("FilterOrder"), f->FilterOrderEdt->value());
    list.addValue(QStringLiteral("FlagNoiseLevel"), flag(f->StackUnderNoiseLevelCb));
    list.addValue(QStringLiteral("NoiseLevel"), f->MaxNoiseLevelEdt->text());
    list.addValue(QStringLiteral("FlagStackMax"), flag(f->StackingNumberAutoCb));
    list.addValue(QStringLiteral("StackMax"), f->StackingNumberEdt->value());
    // The automatic values are saved from automaticValues, not from the labels, so they are kept
    // even while the labels are empty.
    list.addValue(QStringLiteral("AutoStackMax"), f->automaticValues.stackMax);
    list.addValue(QStringLiteral("RangeValue"), f->RangeValueEdt->value());
    list.addValue(QStringLiteral("AutoRangeValue"), f->automaticValues.range);
    list.addValue(QStringLiteral("FlagAutoRangeValue"), flag(f->RangeValueAutoCb));
    list.addValue(QStringLiteral("LarmorFreq"), f->LarmorFrequencyEdt->text());
    list.addValue(QStringLiteral("ProtonSampleRateDivider"), f->SampleRateDividerEdt->value());
    list.addValue(QStringLiteral("ConnectOnTxLoopCb"), flag(f->ConnectOnTxLoopCb));
    list.addValue(QStringLiteral("UsedForFilteringCb2"), flag(f->UsedForFilteringCb2));
    list.addValue(QStringLiteral("UsedForFilteringCb3"), flag(f->UsedForFilteringCb3));
    list.addValue(QStringLiteral("UsedForFilteringCb4"), flag(f->UsedForFilteringCb4));
    list.addValue(QStringLiteral("DirectoryName"), f->LastDirectory);
    // An empty "Comment" entry marks where the comment starts; its lines follow as separate
    // entries.
    list.addValue(QStringLiteral("Comment"), QString());
    const QString comment = f->EditTxt->toPlainText();
    if (!comment.isEmpty())
        for (const QString& line : splitLines(comment)) list.add(line);
}

void TMainUserConfig::LoadFromStrings(const plat::StringList& list) {
    if (!MainFrm) {
        UserConfigView::LoadFromStrings(list);
        return;
    }
    loadControls(list);
    // Loaded settings also make the settings tab visible.
    SetVisible(1);
}

void TMainUserConfig::loadControls(const plat::StringList& list) {
    TMainFrm* f = MainFrm;
    auto intOf = [&list](const char* key, int def) { return list.intValue(QLatin1String(key), def); };
    auto textOf = [&list](const char* key) { return list.value(QLatin1String(key)); };

    // 1-3: transmitting loop, mirrored into receiver 1.
    f->LoopShapeList->setCurrentIndex(intOf("LoopType", 0));
    // Receiver 1 takes the transmitting loop's shape, size and turns as the controls accepted
    // them.
    f->RxLoopShapeList1->setCurrentIndex(f->LoopShapeList->currentIndex());
    f->LoopSizeEdt->setText(textOf("LoopSize"));
    f->RxLoopSizeEdt1->setText(f->LoopSizeEdt->text());
    f->LoopSizeEdt->update();
    f->RxLoopSizeEdt1->update();
    f->TurnNumberEdt->setValue(intOf("TurnNumber", 1));
    f->RxTurnNumberEdt1->setValue(f->TurnNumberEdt->value());

    // 4: DC/DC voltage, typed only when not automatic.
    f->PercentPowerAutoCb->setChecked(intOf("PowerPercent", 1) != 0);
    // The edit is enabled while it takes its value and is then left enabled only for manual power.
    f->PercentPowerEdt->setEnabled(true);
    f->PercentPowerEdt->setValue(intOf("FlagPowerAuto", 110));
    const bool manualPower = !f->PercentPowerAutoCb->isChecked();
    f->PercentPowerEdt->setEnabled(manualPower);
    f->PercentPowerLblx->setEnabled(manualPower);

    // 5-8: times and pulses.
    f->NoiseAcquisitionEdt->setValue(intOf("NoiseRecTime", 240));
    f->RecordingTimeEdt->setValue(intOf("SignalRecTime", 240));
    f->RecordingTime2Edt->setValue(intOf("SignalRecTime2", 240));
    f->RecordingTime3Edt->setValue(intOf("SignalRecTime3", 0));
    f->StackingOptimizationCb->setChecked(intOf("StackOptimise", 1) != 0);
    const int moments = intOf("PulseMoment", 16);
    f->PulseMomentEdt->setValue(moments);
    f->DeadTimeEdt->setValue(intOf("DeadTime", 40));
    f->PhaseSecondPulseEdt->setValue(intOf("PhaseSecondPulse", 50));
    f->PulseDurationEdt->setValue(intOf("PulseDuration", 40));
    f->PulseDuration2Edt->setValue(intOf("PulseDuration2", 40));

    // 9: the delays only mean something with a second pulse.
    f->NbPulseRg->setItemIndex(intOf("NbPulse", 0));
    // Item index 0 of the pulse group is the only choice that turns the delay controls off.
    const bool doublePulse = f->NbPulseRg->itemIndex() != 0;
    f->DelayTimeEdt->setValue(intOf("DelayTime", 0));
    f->DelayTimeEdt->setEnabled(doublePulse);
    f->DelayTimeLblx->setEnabled(doublePulse);
    f->DelayTime3Edt->setValue(intOf("DelayTime3", 0));
    f->DelayTime3Edt->setEnabled(doublePulse);

    // 10: sample rate from the divider the spin edit accepted.
    f->SampleRateDividerEdt->setValue(intOf("ProtonSampleRateDivider", 4));
    // The rate is the 76800 Hz clock divided by the divider the spin edit kept: the default 4
    // gives 19200 Hz.
    f->SampleRateLbl->setText(plat::floatToStr(kSampleClockHz / f->SampleRateDividerEdt->value()) +
                              QStringLiteral(" Hz"));

    // 11: receiver switches.
    f->ConnectOnTxLoopCb->setChecked(intOf("ConnectOnTxLoopCb", 1) != 0);
    f->UsedForFilteringCb2->setChecked(intOf("UsedForFilteringCb2", 1) != 0);
    f->UsedForFilteringCb3->setChecked(intOf("UsedForFilteringCb3", 1) != 0);
    f->UsedForFilteringCb4->setChecked(intOf("UsedForFilteringCb4", 1) != 0);

    // 12: filter parameters only for the notch filters.
    f->FilterTypeGb->setItemIndex(intOf("FilterType", 1));
    // The filter parameters are enabled while they take their values, then left enabled only for
    // filter types 2 and 3.
    f->EnableChildControls(f->FilterParametersGb, true);
    f->PowerLineFreqEdt->setValue(intOf("PowerLineFreq", 50));
    f->FilterOrderEdt->setValue(intOf("FilterOrder", 3));
    const int filter = f->FilterTypeGb->itemIndex();
    f->EnableChildControls(f->FilterParametersGb, filter == 2 || filter == 3);

    // 13: noise level only when stacking under it.
    f->StackUnderNoiseLevelCb->setChecked(intOf("FlagNoiseLevel", 0) != 0);
    f->MaxNoiseLevelEdt->setEnabled(true);
    f->MaxNoiseLevelEdt->setText(textOf("NoiseLevel"));
    const bool noiseLevel = f->StackUnderNoiseLevelCb->isChecked();
    f->MaxNoiseLevelEdt->setEnabled(noiseLevel);
    f->MaxNoiseLevelLblx->setEnabled(noiseLevel);

    // 14: stack count, automatic or typed.
    f->StackingNumberAutoCb->setChecked(intOf("FlagStackMax", 1) != 0);
    // The automatic values are kept as text, defaulting to 32 stacks and a range of 200000.
    f->automaticValues.stackMax = QString::number(intOf("AutoStackMax", 32));
    f->StackingNumberEdt->setValue(intOf("StackMax", 32));
    const bool autoStack = f->StackingNumberAutoCb->isChecked();
    f->StackingNumberEdt->setEnabled(!autoStack);
    f->StackingNumberLblx->setEnabled(!autoStack);
    f->StackingNumberLbl->setEnabled(autoStack);

    // 15: input range, automatic or typed.
    f->RangeValueAutoCb->setChecked(intOf("FlagAutoRangeValue", 1) != 0);
    f->automaticValues.range = QString::number(intOf("AutoRangeValue", 200000));
    f->RangeValueEdt->setValue(intOf("RangeValue", 200000));
    const bool autoRange = f->RangeValueAutoCb->isChecked();
    f->RangeValueEdt->setEnabled(!autoRange);
    f->RangeValueLblx->setEnabled(!autoRange);
    f->RangeValueLbl->setEnabled(autoRange);
    // The automatic values' captions as far as they are current, and the
    // counts of the Measure panel.
    f->ShowAutomaticValues(f->AutomaticValuesShown());

    // 16: Larmor frequency and the matching Earth field.
    const QString larmor = textOf("LarmorFreq");
    f->LarmorFrequencyEdt->setText(larmor);
    f->LarmorFrequencyLbl->setText(larmor);
    double hz = 0.0;
    // A frequency that is not a number gives a field of "0"; 2000 Hz gives about 46973.2 nT.
    f->EarthMagFieldEdt->setText(plat::tryStrToFloat(larmor, hz)
                                     ? plat::formatFloat(QStringLiteral("#.#"), hz * kFieldPerHz)
                                     : QStringLiteral("0"));

    // 17: the sounding folder as the operator knows it, under the data folder.
    f->DirectoryNameLbl->setText(relativePath(f->DataDirectory, f->LastDirectory));

    // 18: the comment, without empty lines.
    f->EditTxt->clear();
    // Without a "Comment" entry the comment stays empty; otherwise the entries after it are split
    // at line breaks and empty lines dropped, so "a", "" and "b\r\nc" become the three lines a, b
    // and c.
    const int at = list.indexOfName(QStringLiteral("Comment"));
    if (at >= 0) {
        QStringList lines;
        for (int i = at + 1; i < list.count(); ++i)
            for (const QString& line : splitLines(list[i]))
                if (!line.isEmpty()) lines << line;
        f->EditTxt->setPlainText(lines.join(QLatin1Char('\n')));
    }
}

void TMainUserConfig::SaveToFile(const QString& path) {
    plat::StringList list;
    // Without a window the list stays empty and an empty file is written.
    if (MainFrm) saveControls(list);
    QString error;
    // A failed write is reported as an exception naming the file and the cause.
    if (!list.saveToFile(path, &error))
        throw plat::Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(path, error));
}

void TMainUserConfig::LoadFromFile(const QString& path) {
    plat::StringList list;
    QString error;
    if (!list.loadFromFile(path, &error))
        throw plat::Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(path, error));
    // Without a window the file is read but nothing is shown.
    if (MainFrm) {
        loadControls(list);
        setTabVisible(MainFrm->ConfigurationTS, true);
    }
}

QString TMainUserConfig::LastConfigPath() {
    // Beside the program, or in the user's own folder when the program's
    // folder cannot be written.
    return plat::joinPath(TMainFrm::WritableSettingsFolder(), QLatin1String(LastConfigFileName));
}

// ---------------------------------------------------------------- paths

namespace {

// Splits a path into its drive ("C:" or "" or "/" for a rooted path without
// drive) and its folder names.
void splitPath(const QString& path, QString& root, QStringList& parts) {
    QString p = path;
    // Backslashes and slashes are treated alike.
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    root.clear();
    if (p.size() >= 2 && p[1] == QLatin1Char(':') && p[0].isLetter()) {
        // A drive letter is upper-cased, so "c:\Data\" gives the root "C:/" and the single folder
        // name "Data".
        root = p.left(2).toUpper();
        p = p.mid(2);
    }
    if (p.startsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    // Doubled and trailing slashes leave no empty folder names.
    parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

// An empty destination gives an empty result; an empty base or a different root gives the
// destination unchanged.
QString relativePath(const QString& base, const QString& dest) {
    if (dest.isEmpty()) return QString();
    QString baseRoot, destRoot;
    QStringList baseParts, destParts;
    splitPath(base, baseRoot, baseParts);
    splitPath(dest, destRoot, destParts);
    if (base.isEmpty() || baseRoot.compare(destRoot, Qt::CaseInsensitive) != 0) return dest;
    // Folder names under a drive compare without case, others with case.
    const Qt::CaseSensitivity cs = baseRoot.contains(QLatin1Char(':')) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    qsizetype common = 0;
    while (common < baseParts.size() && common < destParts.size() &&
           baseParts[common].compare(destParts[common], cs) == 0)
        ++common;
    QStringList out;
    // Each base folder past the common part adds one "..": base "C:/Data/A" and destination
    // "c:/data/B/C" give "../B/C", and a destination equal to the base gives an empty result.
    for (qsizetype i = common; i < baseParts.size(); ++i) out << QStringLiteral("..");
    for (qsizetype i = common; i < destParts.size(); ++i) out << destParts[i];
    return out.join(QLatin1Char('/'));
}
