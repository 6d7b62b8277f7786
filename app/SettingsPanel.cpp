// Reactions of the settings controls: loop shapes with their default sizes,
// the transmitter loop mirrored into receiver 1, Larmor frequency and Earth
// field converted into each other while typing, the automatic/manual check
// boxes, the groups that depend on the filter and on the pulse count, and the
// sample-rate label. The values reach the configuration record through the
// configuration list; these handlers only keep the controls consistent.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/Main.h"
#include "app/Widgets.h"
#include "engine/Config.h"
#include "platform/Format.h"

namespace {

// Earth's field in nT per Hz of Larmor frequency, and the way back.
constexpr long double kFieldPerHz = 23.48661197354994298L;
// Roughly the reciprocal of kFieldPerHz, so 2000 Hz converts to about 46973.2 nT and back to about
// 2000 Hz.
constexpr double kHzPerNanoTesla = 0.042577448;
// Raw sample clock of the multi-receiver model, Hz.
constexpr double kSampleClockHz = 76800.0;

// Default diameter or side by loop-shape index (10: no item).
constexpr float kDefaultLoopSize[11] = {100.0f, 75.0f, 50.0f, 37.5f, 60.0f, 46.0f,
                                        20.0f,  60.0f, 46.0f, 80.0f, 0.0f};

// The caller must keep index in 0..10; for example, index 3 gives the text of 37.5, and index 10
// gives 0.
QString defaultSizeText(int index) { return plat::floatToStr(kDefaultLoopSize[index]); }

// The other field of a conversion: "0" for an empty or unreadable entry.
QString convertedText(const QString& typed, long double factor) {
    double v = 0.0;
    // A failed parse and an empty entry both give "0" rather than leaving the other field
    // unchanged.
    if (typed.isEmpty() || !plat::tryStrToFloat(typed, v)) return QStringLiteral("0");
    // The product is taken in long double and formatted with one optional decimal; for example,
    // "2000" times kFieldPerHz gives 46973.2.
    return plat::formatFloat(QStringLiteral("#.#"), static_cast<double>(static_cast<long double>(v) * factor));
}

// Sets text unless it is already there, so two mirrored controls do not
// echo each other without end.
void mirrorText(QLineEdit* to, const QString& text) {
    if (to->text() != text) to->setText(text);
}

void mirrorValue(SpinEdit* to, const SpinEdit* from) {
    // The shown texts are compared, so when the two turn counts already agree nothing is set. This
    // makes the mirrored valueChanged handlers stop after one step.
    if (to->text() != from->text()) to->setValue(from->value());
}

} // namespace

void TMainFrm::connectSettingsPanel() {
    // Choices made by the operator (not the ones the program sets).
    connect(LoopShapeList, &QComboBox::activated, this, [this] { LoopShapeListChange(); });
    // Because only activated is connected, the setCurrentIndex calls in LoopShapeListChange and
    // LoopShapeListExit do not run RxLoopShapeList1Change, and receiver 1's size edit is not reset
    // by them.
    connect(RxLoopShapeList1, &QComboBox::activated, this, [this] { RxLoopShapeList1Change(); });
    connect(RxLoopShapeList2, &QComboBox::activated, this, [this] { RxLoopShapeList2Change(); });
    connect(RxLoopShapeList3, &QComboBox::activated, this, [this] { RxLoopShapeList3Change(); });
    connect(RxLoopShapeList4, &QComboBox::activated, this, [this] { RxLoopShapeList4Change(); });
    // Focus-out on the two shape lists and the two size edits, and mouse releases on the two
    // battery widgets, are handled in eventFilter.
    for (QWidget* w : {static_cast<QWidget*>(LoopShapeList), static_cast<QWidget*>(RxLoopShapeList1),
                       static_cast<QWidget*>(LoopSizeEdt), static_cast<QWidget*>(RxLoopSizeEdt1),
                       static_cast<QWidget*>(BatterieLbl), static_cast<QWidget*>(BatterieFlagImg)})
        w->installEventFilter(this);
    // Mouse tracking delivers MouseMove events with no button pressed, which eventFilter needs to
    // switch the label's cursor.
    BatterieLbl->setMouseTracking(true);

    connect(TurnNumberEdt, &QSpinBox::valueChanged, this, [this] { TurnNumberEdtChange(); });
    connect(RxTurnNumberEdt1, &QSpinBox::valueChanged, this, [this] { RxTurnNumberEdt1Change(); });
    // textEdited fires only on typing, not on setText, so each conversion handler writing into the
    // other edit does not start the other handler.
    connect(LarmorFrequencyEdt, &QLineEdit::textEdited, this, [this] { LarmorFrequencyEdtKeyUp(); });
    connect(EarthMagFieldEdt, &QLineEdit::textEdited, this, [this] { EarthMagFieldEdtKeyUp(); });
    // toggled also fires when a box is checked in code, so programmatic changes update the enabled
    // states too.
    connect(PercentPowerAutoCb, &QCheckBox::toggled, this, [this] { PercentPowerAutoCbClick(); });
    connect(RangeValueAutoCb, &QCheckBox::toggled, this, [this] { RangeValueAutoCbClick(); });
    connect(StackingNumberAutoCb, &QCheckBox::toggled, this, [this] { StackingNumberAutoCbClick(); });
    connect(StackUnderNoiseLevelCb, &QCheckBox::toggled, this, [this] { StackUnderNoiseLevelCbClick(); });
    connect(FilterTypeGb, &RadioGroup::clicked, this, [this] { FilterTypeGbClick(); });
    connect(NbPulseRg, &RadioGroup::clicked, this, [this] { NbPulseRgClick(); });
    // Only switching to the Configuration tab refreshes the pulse groups.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int i) {
        if (PageControl1->widget(i) == ConfigurationTS) ConfigurationTSShow();
    });
    connect(SampleRateDividerEdt, &QSpinBox::valueChanged, this, [this] { SampleRateDividerEdtChange(); });
    connect(PulseMomentEdt, &QSpinBox::valueChanged, this, [this] { ShowMeasureCounts(); });
    connect(StackingNumberEdt, &QSpinBox::valueChanged, this, [this] { ShowMeasureCounts(); });
    connect(CapacitorBtn, &QPushButton::clicked, this, [this] { CapacitorBtnClick(); });

    // Settings files and sounding folder.
    connect(LoadConfigurationBtn, &QPushButton::clicked, this, [this] { LoadConfigurationBtnClick(); });
    connect(SaveAsConfigurationBtn, &QPushButton::clicked, this, [this] { SaveAsConfigurationBtnClick(); });
    connect(DefaultConfigurationBtn, &QPushButton::clicked, this, [this] { DefaultConfigurationBtnClick(); });
    connect(BrowseFilenameBtn, &QPushButton::clicked, this, [this] { BrowseFilenameBtnClick(); });
    connect(ScheduleBtn, &QPushButton::clicked, this, [this] { ScheduleBtnClick(); });

    // Port entries.
    for (QAction* a : {Com11, Com21, Com31, Com41, USBLink1})
        connect(a, &QAction::triggered, this, [this, a] { ComCheck(a); });
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* e) {
    // Opening a combo box's drop-down list moves focus with PopupFocusReason; excluding that
    // reason means picking from the list is not treated as leaving the control.
    if (e->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason) {
        if (watched == LoopShapeList) LoopShapeListExit();
        else if (watched == RxLoopShapeList1) RxLoopShapeList1Exit();
        else if (watched == LoopSizeEdt) LoopSizeEdtExit();
        else if (watched == RxLoopSizeEdt1) RxLoopSizeEdt1Exit();
    } else if (e->type() == QEvent::MouseButtonRelease) {
        // A button release over the battery label or lamp counts as a click on it.
        if (watched == BatterieLbl) BatterieLblClick();
        else if (watched == BatterieFlagImg) BatterieFlagImgClick();
    } else if (e->type() == QEvent::MouseMove && watched == BatterieLbl) {
        // The hand shows that the label opens the hardware view.
        BatterieLbl->setCursor(InstrumentModelCode() == 64 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    // The event is always passed on and never consumed, so the watched widgets still get their
    // focus, mouse and move events.
    return QMainWindow::eventFilter(watched, e);
}

// ---------------------------------------------------------------- loops

void TMainFrm::LoopShapeListChange() {
    const int i = LoopShapeList->currentIndex();
    // The range 0..10 matches the 11 default sizes; with no item (-1), only the record update
    // below runs.
    if (i >= 0 && i <= 10) {
        // Receiver 1 follows the shape whether or not it is on the Tx loop.
        RxLoopShapeList1->setCurrentIndex(i);
        // Choosing a shape replaces the typed size with that shape's default, even when the
        // operator set a size before.
        LoopSizeEdt->setText(defaultSizeText(i));
        PercentPowerAutoCb->setChecked(true);
        // setChecked(true) emits toggled only when the box was unchecked, so the explicit call
        // disables the power edit in either case.
        PercentPowerAutoCbClick();
    }
    // With no configuration record, only the controls change.
    if (TUserConfig* c = UserConfig()) c->UpdateUserConfig();
}

void TMainFrm::rxShapeChanged(QComboBox* shape, QLineEdit* size) {
    const int i = shape->currentIndex();
    // Receiver shapes set only their own size, whatever ConnectOnTxLoopCb says.
    if (i >= 0 && i <= 10) size->setText(defaultSizeText(i));
}

void TMainFrm::RxLoopShapeList1Change() { rxShapeChanged(RxLoopShapeList1, RxLoopSizeEdt1); }
void TMainFrm::RxLoopShapeList2Change() { rxShapeChanged(RxLoopShapeList2, RxLoopSizeEdt2); }
void TMainFrm::RxLoopShapeList3Change() { rxShapeChanged(RxLoopShapeList3, RxLoopSizeEdt3); }
void TMainFrm::RxLoopShapeList4Change() { rxShapeChanged(RxLoopShapeList4, RxLoopSizeEdt4); }

void TMainFrm::LoopShapeListExit() {
    // The mirroring happens when focus leaves the list; setCurrentIndex does not emit activated,
    // so receiver 1's size edit keeps its text.
    if (ConnectOnTxLoopCb->isChecked()) RxLoopShapeList1->setCurrentIndex(LoopShapeList->currentIndex());
}

void TMainFrm::RxLoopShapeList1Exit() {
    if (ConnectOnTxLoopCb->isChecked()) LoopShapeList->setCurrentIndex(RxLoopShapeList1->currentIndex());
}

void TMainFrm::LoopSizeEdtExit() {
    // mirrorText leaves RxLoopSizeEdt1 alone when it already matches, so leaving either size edit
    // does not bounce the text back.
    if (ConnectOnTxLoopCb->isChecked()) mirrorText(RxLoopSizeEdt1, LoopSizeEdt->text());
}

void TMainFrm::RxLoopSizeEdt1Exit() {
    if (ConnectOnTxLoopCb->isChecked()) mirrorText(LoopSizeEdt, RxLoopSizeEdt1->text());
}

void TMainFrm::TurnNumberEdtChange() {
    // While ConnectOnTxLoopCb is checked, each turn-count edit copies the other. mirrorValue ends
    // the echo once both show the same text.
    if (ConnectOnTxLoopCb->isChecked()) mirrorValue(RxTurnNumberEdt1, TurnNumberEdt);
}

void TMainFrm::RxTurnNumberEdt1Change() {
    if (ConnectOnTxLoopCb->isChecked()) mirrorValue(TurnNumberEdt, RxTurnNumberEdt1);
}

// ---------------------------------------------------------------- frequency

void TMainFrm::LarmorFrequencyEdtKeyUp() {
    // Typing a frequency such as 2000 writes about 46973.2 into the field edit; typing text that
    // is not a number writes "0".
    EarthMagFieldEdt->setText(convertedText(LarmorFrequencyEdt->text(), kFieldPerHz));
}

void TMainFrm::EarthMagFieldEdtKeyUp() {
    // The reverse conversion: nT times kHzPerNanoTesla gives Hz.
    LarmorFrequencyEdt->setText(convertedText(EarthMagFieldEdt->text(), kHzPerNanoTesla));
}

// ---------------------------------------------------------------- automatic values

void TMainFrm::PercentPowerAutoCbClick() {
    const bool manual = !PercentPowerAutoCb->isChecked();
    // The power edit and its caption are usable only in manual mode.
    PercentPowerEdt->setEnabled(manual);
    PercentPowerLblx->setEnabled(manual);
}

void TMainFrm::RangeValueAutoCbClick() {
    const bool automatic = RangeValueAutoCb->isChecked();
    RangeValueEdt->setEnabled(!automatic);
    RangeValueLblx->setEnabled(!automatic);
    // The automatic value's label is enabled exactly when the manual edit is disabled, so one of
    // the two reads as the value in force.
    RangeValueLbl->setEnabled(automatic);
}

void TMainFrm::StackingNumberAutoCbClick() {
    const bool automatic = StackingNumberAutoCb->isChecked();
    StackingNumberEdt->setEnabled(!automatic);
    StackingNumberLblx->setEnabled(!automatic);
    StackingNumberLbl->setEnabled(automatic);
    // The measure counts are recomputed because their stacking source changes between the
    // automatic and the typed number.
    ShowMeasureCounts();
}

void TMainFrm::StackUnderNoiseLevelCbClick() {
    const bool underLevel = StackUnderNoiseLevelCb->isChecked();
    MaxNoiseLevelEdt->setEnabled(underLevel);
    MaxNoiseLevelLblx->setEnabled(underLevel);
}

// ---------------------------------------------------------------- groups

void TMainFrm::FilterTypeGbClick() {
    const int filter = FilterTypeGb->itemIndex();
    // Only filter items 2 and 3 make the filter parameters editable.
    EnableChildControls(FilterParametersGb, filter == 2 || filter == 3);
}

void TMainFrm::NbPulseRgClick() {
    // Any item but the first counts as a second pulse, including no item at all (-1).
    const bool second = NbPulseRg->itemIndex() != 0;
    EnableChildControls(SecondPulseParaGb, second);
    EnableChildControls(ExpertParaGb, second);
}

// Refreshing on tab show makes the two pulse groups match NbPulseRg even when it was set in code
// without a click.
void TMainFrm::ConfigurationTSShow() { NbPulseRgClick(); }

void TMainFrm::SampleRateDividerEdtChange() {
    const int divider = SampleRateDividerEdt->value();
    // A divider below 1 leaves the label as it was and keeps the division from being by zero.
    if (divider < 1) return;
    // For example, a divider of 4 gives 76800 / 4 = 19200 Hz.
    SampleRateLbl->setText(plat::floatToStr(kSampleClockHz / divider) + QStringLiteral(" Hz"));
}
