#include "app/Main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/Maintools.h"
#include "app/Widgets.h"
#include "engine/Brovatools.h"
#include "platform/Services.h"
#include "platform/StringList.h"

TMainFrm* MainFrm = nullptr;

// Creates a control and gives it its member name as object name, so tests
// and style sheets find it by the name the rest of the program uses.
#define NEW_CONTROL(member, Type, ...)                      \
    do {                                                    \
        member = new Type(__VA_ARGS__);                     \
        member->setObjectName(QStringLiteral(#member));     \
    } while (0)

namespace {

QLabel* caption(const QString& text, QWidget* parent) { return new QLabel(text, parent); }

// A value label: sunken, so an empty value still shows where it goes.
QLabel* valueLabel(QLabel*& member, const char* name, QWidget* parent) {
    member = new QLabel(parent);
    member->setObjectName(QLatin1String(name));
    member->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    member->setMinimumWidth(70);
    return member;
}

} // namespace

TMainFrm::TMainFrm(QWidget* owner) : QMainWindow(owner), views_(std::make_unique<TMainViewFactory>()) {
    // The views the engine creates from here on write into this window.
    MainFrm = this;
    setViewFactory(views_.get());
    setObjectName(QStringLiteral("MainFrm"));
    setWindowTitle(QStringLiteral("Quillstane"));
    ButtonImgList = makeLampImages();

    auto* central = new QWidget(this);
    auto* main = new QVBoxLayout(central);
    buildStatusArea(central);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(TitleLbl, 1);
    statusRow->addWidget(ErrorLbl);
    statusRow->addWidget(WarningPanel);
    statusRow->addWidget(DcDcPanel);
    statusRow->addWidget(BatteriePanel);
    main->addLayout(statusRow);

    auto* body = new QHBoxLayout;
    NEW_CONTROL(PageControl1, QTabWidget, central);
    ConfigurationTS = buildConfigurationPage();
    PageControl1->addTab(ConfigurationTS, QStringLiteral("Configuration"));
    NEW_CONTROL(SignalTbs, QWidget);
    PageControl1->addTab(SignalTbs, QStringLiteral("Signal"));
    HardwareTbs = buildSystemPage();
    PageControl1->addTab(HardwareTbs, QStringLiteral("System"));
    ProtonTbs = buildReceiverPage();
    PageControl1->addTab(ProtonTbs, QStringLiteral("Brova Mesk"));
    body->addWidget(PageControl1, 1);
    body->addWidget(SystemParametersGb);
    main->addLayout(body, 1);

    auto* bottom = new QHBoxLayout;
    NEW_CONTROL(RunBtn, QPushButton, QStringLiteral("Run"), central);
    NEW_CONTROL(PauseBtn, QPushButton, QStringLiteral("Pause"), central);
    NEW_CONTROL(StopBtn, QPushButton, QStringLiteral("Stop"), central);
    for (QPushButton* b : {RunBtn, PauseBtn, StopBtn}) {
        b->setCheckable(true);
        setTag(b, 0);
        bottom->addWidget(b);
    }
    PauseBtn->setEnabled(false);
    StopBtn->setEnabled(false);
    NEW_CONTROL(ProgressBar, QProgressBar, central);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    bottom->addWidget(ProgressBar, 1);
    main->addLayout(bottom);
    setCentralWidget(central);

    setControlLimits();
    PageControl1->setCurrentWidget(ConfigurationTS);
}

TMainFrm::~TMainFrm() {
    if (MainFrm == this) {
        setViewFactory(nullptr);
        MainFrm = nullptr;
    }
}

void TMainFrm::EnableChildControls(QWidget* container, bool enabled) {
    if (!container) return;
    for (QWidget* w : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->setEnabled(enabled);
}

void TMainFrm::buildStatusArea(QWidget* parent) {
    NEW_CONTROL(TitleLbl, QLabel, parent);
    QFont tf = TitleLbl->font();
    tf.setPointSize(tf.pointSize() + 4);
    tf.setBold(true);
    TitleLbl->setFont(tf);

    NEW_CONTROL(ErrorLbl, QLabel, QStringLiteral("E"), parent);
    ErrorLbl->setAlignment(Qt::AlignCenter);
    ErrorLbl->setMinimumWidth(20);
    ErrorLbl->setAutoFillBackground(true);
    {
        QPalette p = ErrorLbl->palette();
        p.setColor(QPalette::Window, Qt::red);
        p.setColor(QPalette::WindowText, Qt::white);
        ErrorLbl->setPalette(p);
    }
    ErrorLbl->hide();

    NEW_CONTROL(WarningPanel, QFrame, parent);
    WarningPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* wl = new QHBoxLayout(WarningPanel);
    wl->setContentsMargins(4, 2, 4, 2);
    NEW_CONTROL(MissingLoopLbl, QLabel, QStringLiteral("Missing loop"), WarningPanel);
    NEW_CONTROL(DoorOpenLbl, QLabel, QStringLiteral("Door open"), WarningPanel);
    NEW_CONTROL(BoomErrorLbl, QLabel, QStringLiteral("Capacitor er."), WarningPanel);
    NEW_CONTROL(OverHeatLbl, QLabel, QStringLiteral("Overheat"), WarningPanel);
    for (QLabel* l : {MissingLoopLbl, DoorOpenLbl, BoomErrorLbl, OverHeatLbl}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Qt::red);
        l->setPalette(p);
        l->hide();
        wl->addWidget(l);
    }
    WarningPanel->hide();

    NEW_CONTROL(DcDcPanel, QFrame, parent);
    DcDcPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* dl = new QHBoxLayout(DcDcPanel);
    dl->setContentsMargins(4, 2, 4, 2);
    dl->addWidget(caption(QStringLiteral("DcDc"), DcDcPanel));
    NEW_CONTROL(DcDcGauge, Gauge, Gauge::Needle, DcDcPanel);
    DcDcGauge->setMaxValue(430);
    NEW_CONTROL(DcDcMaxVLbl, QLabel, QStringLiteral("430"), DcDcPanel);
    NEW_CONTROL(DcDcFlagImg, QLabel, DcDcPanel);
    DcDcFlagImg->setToolTip(QStringLiteral("generator heating status"));
    DcDcFlagImg->setFixedSize(18, 18);
    dl->addWidget(DcDcGauge);
    dl->addWidget(DcDcMaxVLbl);
    dl->addWidget(DcDcFlagImg);
    DcDcPanel->hide();

    NEW_CONTROL(BatteriePanel, QFrame, parent);
    BatteriePanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* bl = new QHBoxLayout(BatteriePanel);
    bl->setContentsMargins(4, 2, 4, 2);
    NEW_CONTROL(BatterieLbl, QLabel, QStringLiteral("Battery"), BatteriePanel);
    NEW_CONTROL(BatterieGauge, Gauge, Gauge::HorizontalBar, BatteriePanel);
    BatterieGauge->setMinValue(1000);
    BatterieGauge->setMaxValue(1400);
    NEW_CONTROL(BatterieFlagImg, QLabel, BatteriePanel);
    BatterieFlagImg->setToolTip(QStringLiteral("Batterie status"));
    BatterieFlagImg->setFixedSize(18, 18);
    bl->addWidget(BatterieLbl);
    bl->addWidget(BatterieGauge);
    bl->addWidget(BatterieFlagImg);
    BatteriePanel->hide();

    // Measured values beside the pages.
    NEW_CONTROL(SystemParametersGb, QGroupBox, QStringLiteral("Measure"), parent);
    auto* g = new QGridLayout(SystemParametersGb);
    int r = 0;
    g->addWidget(caption(QStringLiteral("Pulse moment <Q> :"), SystemParametersGb), r, 0);
    g->addWidget(valueLabel(QLbl, "QLbl", SystemParametersGb), r, 1);
    g->addWidget(caption(QStringLiteral("/"), SystemParametersGb), r, 2);
    g->addWidget(valueLabel(QMaxLbl, "QMaxLbl", SystemParametersGb), r++, 3);
    g->addWidget(caption(QStringLiteral("Stack :"), SystemParametersGb), r, 0);
    g->addWidget(valueLabel(StackLbl, "StackLbl", SystemParametersGb), r, 1);
    g->addWidget(caption(QStringLiteral("/"), SystemParametersGb), r, 2);
    g->addWidget(valueLabel(StackMaxLbl, "StackMaxLbl", SystemParametersGb), r++, 3);
    g->addWidget(caption(QStringLiteral("Rejected stacks :"), SystemParametersGb), r, 0);
    g->addWidget(valueLabel(ThrowLbl, "ThrowLbl", SystemParametersGb), r++, 1);
    g->addWidget(caption(QStringLiteral("Noise (nV) :"), SystemParametersGb), r, 0);
    g->addWidget(valueLabel(NoiseSignalLbl, "NoiseSignalLbl", SystemParametersGb), r++, 1);
    g->addWidget(caption(QStringLiteral("Gain factor :"), SystemParametersGb), r, 0);
    g->addWidget(valueLabel(KAmplLbl, "KAmplLbl", SystemParametersGb), r++, 1);
    g->addWidget(caption(QStringLiteral("Loop impedance (Ohm) :"), SystemParametersGb), r, 0);
    g->addWidget(valueLabel(ZAntLbl, "ZAntLbl", SystemParametersGb), r++, 1);
    g->addWidget(caption(QStringLiteral("Larmor frequency (Hz) :"), SystemParametersGb), r, 0);
    g->addWidget(valueLabel(LarmorFrequencyLbl, "LarmorFrequencyLbl", SystemParametersGb), r++, 1);
    NEW_CONTROL(RemaingTimeLblx, QLabel, QStringLiteral("Estimated remaining time :"), SystemParametersGb);
    g->addWidget(RemaingTimeLblx, r, 0);
    g->addWidget(valueLabel(RemaingTimeLbl, "RemaingTimeLbl", SystemParametersGb), r++, 1);
    RemaingTimeLblx->hide();
    RemaingTimeLbl->hide();
    g->setRowStretch(r, 1);
}

QWidget* TMainFrm::buildConfigurationPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ConfigurationTS"));
    auto* cols = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    auto* middle = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    cols->addLayout(left, 1);
    cols->addLayout(middle, 1);
    cols->addLayout(right, 1);

    // Settings: loop, power, frequency, stacking, range.
    NEW_CONTROL(SetUpConfigGb, QGroupBox, QStringLiteral("Settings"), page);
    {
        QGroupBox* gb = SetUpConfigGb;
        auto* g = new QGridLayout(gb);
        int r = 0;
        NEW_CONTROL(LoopShapeList, QComboBox, gb);
        LoopShapeList->addItems(plat::StringList::parseCommaText(LoopShapeTexts));
        g->addWidget(caption(QStringLiteral("Loop shape :"), gb), r, 0);
        g->addWidget(LoopShapeList, r++, 1, 1, 2);
        NEW_CONTROL(LoopSizeEdt, QLineEdit, gb);
        g->addWidget(caption(QStringLiteral("Loop size (m) :"), gb), r, 0);
        g->addWidget(LoopSizeEdt, r++, 1, 1, 2);
        NEW_CONTROL(TurnNumberEdt, SpinEdit, gb);
        g->addWidget(caption(QStringLiteral("Turn number :"), gb), r, 0);
        g->addWidget(TurnNumberEdt, r++, 1, 1, 2);
        NEW_CONTROL(PercentPowerAutoCb, QCheckBox, QStringLiteral("Automatic DcDc voltage"), gb);
        g->addWidget(PercentPowerAutoCb, r++, 0, 1, 3);
        NEW_CONTROL(PercentPowerLblx, QLabel, QStringLiteral("DcDc voltage (V) :"), gb);
        NEW_CONTROL(PercentPowerEdt, SpinEdit, gb);
        g->addWidget(PercentPowerLblx, r, 0);
        g->addWidget(PercentPowerEdt, r++, 1, 1, 2);
        NEW_CONTROL(LarmorFrequencyEdt, QLineEdit, gb);
        g->addWidget(caption(QStringLiteral("Larmor frequency (Hz) :"), gb), r, 0);
        g->addWidget(LarmorFrequencyEdt, r++, 1, 1, 2);
        NEW_CONTROL(EarthMagFieldEdt, QLineEdit, gb);
        g->addWidget(caption(QStringLiteral("Earth magnetic field (nT) :"), gb), r, 0);
        g->addWidget(EarthMagFieldEdt, r++, 1, 1, 2);
        NEW_CONTROL(PulseMomentEdt, SpinEdit, gb);
        g->addWidget(caption(QStringLiteral("Pulse moments :"), gb), r, 0);
        g->addWidget(PulseMomentEdt, r++, 1, 1, 2);
        NEW_CONTROL(StackingNumberAutoCb, QCheckBox, QStringLiteral("Auto. stack number"), gb);
        NEW_CONTROL(StackingNumberLbl, QLabel, gb);
        g->addWidget(StackingNumberAutoCb, r, 0, 1, 2);
        g->addWidget(StackingNumberLbl, r++, 2);
        NEW_CONTROL(StackingNumberLblx, QLabel, QStringLiteral("Stack number :"), gb);
        NEW_CONTROL(StackingNumberEdt, SpinEdit, gb);
        g->addWidget(StackingNumberLblx, r, 0);
        g->addWidget(StackingNumberEdt, r++, 1, 1, 2);
        NEW_CONTROL(RangeValueAutoCb, QCheckBox, QStringLiteral("Automatic range"), gb);
        NEW_CONTROL(RangeValueLbl, QLabel, gb);
        g->addWidget(RangeValueAutoCb, r, 0, 1, 2);
        g->addWidget(RangeValueLbl, r++, 2);
        NEW_CONTROL(RangeValueLblx, QLabel, QStringLiteral("Range (nV) :"), gb);
        NEW_CONTROL(RangeValueEdt, SpinEdit, gb);
        g->addWidget(RangeValueLblx, r, 0);
        g->addWidget(RangeValueEdt, r++, 1, 1, 2);
        NEW_CONTROL(CapacitorBtn, QPushButton, QStringLiteral("Capacitors..."), gb);
        CapacitorBtn->setToolTip(QStringLiteral("Setting of generator capacitors"));
        g->addWidget(CapacitorBtn, r++, 0, 1, 3);
    }
    left->addWidget(SetUpConfigGb);

    // Sounding folder and site comment.
    NEW_CONTROL(DataStorageGb, QGroupBox, QStringLiteral("Data sounding storage"), page);
    {
        QGroupBox* gb = DataStorageGb;
        auto* v = new QVBoxLayout(gb);
        NEW_CONTROL(DirectoryNameLbl, QLabel, gb);
        DirectoryNameLbl->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        v->addWidget(DirectoryNameLbl);
        v->addWidget(caption(QStringLiteral("Comment :"), gb));
        NEW_CONTROL(EditTxt, QPlainTextEdit, gb);
        EditTxt->setLineWrapMode(QPlainTextEdit::NoWrap);
        v->addWidget(EditTxt);
    }
    left->addWidget(DataStorageGb, 1);

    // Pulse parameters.
    NEW_CONTROL(SetupTimeConfigGB, QGroupBox, QStringLiteral("Pulse parameters"), page);
    {
        QGroupBox* gb = SetupTimeConfigGB;
        auto* g = new QGridLayout(gb);
        int r = 0;
        NEW_CONTROL(NoiseAcquisitionEdt, SpinEdit, gb);
        g->addWidget(caption(QStringLiteral("Noise recording time (ms) :"), gb), r, 0);
        g->addWidget(NoiseAcquisitionEdt, r++, 1);
        NEW_CONTROL(RecordingTimeEdt, SpinEdit, gb);
        g->addWidget(caption(QStringLiteral("Signal recording time (ms) :"), gb), r, 0);
        g->addWidget(RecordingTimeEdt, r++, 1);
        NEW_CONTROL(PulseDurationEdt, SpinEdit, gb);
        g->addWidget(caption(QStringLiteral("Pulse duration (ms) :"), gb), r, 0);
        g->addWidget(PulseDurationEdt, r++, 1);
        NEW_CONTROL(DeadTimeEdt, SpinEdit, gb);
        g->addWidget(caption(QStringLiteral("Dead time (ms) :"), gb), r, 0);
        g->addWidget(DeadTimeEdt, r++, 1);
        NEW_CONTROL(NbPulseRg, RadioGroup, QStringLiteral("Pulse sequence"),
                    QStringList{QStringLiteral("Single pulse T2*"), QStringLiteral("Double pulse T2*, T1")}, gb);
        g->addWidget(NbPulseRg, r++, 0, 1, 2);

        NEW_CONTROL(SecondPulseParaGb, QGroupBox, QStringLiteral("Second pulse <T1>"), gb);
        auto* s = new QGridLayout(SecondPulseParaGb);
        int k = 0;
        NEW_CONTROL(DelayTimeLblx, QLabel, QStringLiteral("Delay time (ms) :"), SecondPulseParaGb);
        NEW_CONTROL(DelayTimeEdt, SpinEdit, SecondPulseParaGb);
        s->addWidget(DelayTimeLblx, k, 0);
        s->addWidget(DelayTimeEdt, k++, 1);
        NEW_CONTROL(RecordingTime2Edt, SpinEdit, SecondPulseParaGb);
        s->addWidget(caption(QStringLiteral("Signal 2 recording time (ms) :"), SecondPulseParaGb), k, 0);
        s->addWidget(RecordingTime2Edt, k++, 1);
        NEW_CONTROL(PulseDuration2Edt, SpinEdit, SecondPulseParaGb);
        s->addWidget(caption(QStringLiteral("Pulse 2 duration (ms) :"), SecondPulseParaGb), k, 0);
        s->addWidget(PulseDuration2Edt, k++, 1);
        NEW_CONTROL(PhaseSecondPulseEdt, SpinEdit, SecondPulseParaGb);
        s->addWidget(caption(QStringLiteral("Pulse 2 dephasing (%) :"), SecondPulseParaGb), k, 0);
        s->addWidget(PhaseSecondPulseEdt, k++, 1);
        g->addWidget(SecondPulseParaGb, r++, 0, 1, 2);

        NEW_CONTROL(ExpertParaGb, QGroupBox, QStringLiteral("Brova Mesk (advanced only)"), gb);
        auto* e = new QGridLayout(ExpertParaGb);
        k = 0;
        NEW_CONTROL(RecordingTime3Edt, SpinEdit, ExpertParaGb);
        e->addWidget(caption(QStringLiteral("Spin echo recording time (ms) :"), ExpertParaGb), k, 0);
        e->addWidget(RecordingTime3Edt, k++, 1);
        NEW_CONTROL(DelayTime3Edt, SpinEdit, ExpertParaGb);
        e->addWidget(caption(QStringLiteral("Spin echo delay (ms) :"), ExpertParaGb), k, 0);
        e->addWidget(DelayTime3Edt, k++, 1);
        NEW_CONTROL(SampleRateDividerEdt, SpinEdit, ExpertParaGb);
        NEW_CONTROL(SampleRateLbl, QLabel, QStringLiteral("19200 Hz"), ExpertParaGb);
        e->addWidget(caption(QStringLiteral("Sample rate divider :"), ExpertParaGb), k, 0);
        e->addWidget(SampleRateDividerEdt, k, 1);
        e->addWidget(SampleRateLbl, k++, 2);
        g->addWidget(ExpertParaGb, r++, 0, 1, 2);
        g->setRowStretch(r, 1);
    }
    middle->addWidget(SetupTimeConfigGB);

    // Advanced settings: stacking and filtering.
    NEW_CONTROL(RunSetUpConfigGb, QGroupBox, QStringLiteral("Advanced settings"), page);
    {
        QGroupBox* gb = RunSetUpConfigGb;
        auto* g = new QGridLayout(gb);
        int r = 0;
        NEW_CONTROL(StackingOptimizationCb, QCheckBox, QStringLiteral("Stacking optimization"), gb);
        g->addWidget(StackingOptimizationCb, r++, 0, 1, 2);
        NEW_CONTROL(StackUnderNoiseLevelCb, QCheckBox, QStringLiteral("Stack under noise level"), gb);
        g->addWidget(StackUnderNoiseLevelCb, r++, 0, 1, 2);
        NEW_CONTROL(MaxNoiseLevelLblx, QLabel, QStringLiteral("Max. noise level (nV) :"), gb);
        NEW_CONTROL(MaxNoiseLevelEdt, QLineEdit, gb);
        g->addWidget(MaxNoiseLevelLblx, r, 0);
        g->addWidget(MaxNoiseLevelEdt, r++, 1);
        NEW_CONTROL(FilterTypeGb, RadioGroup, QStringLiteral("Filter"),
                    QStringList{QStringLiteral("No filter"), QStringLiteral("High cut filter (default value)"),
                                QStringLiteral("Notch filter wide bandwidth"),
                                QStringLiteral("Notch filter narrow bandwidth")},
                    gb);
        g->addWidget(FilterTypeGb, r++, 0, 1, 2);
        NEW_CONTROL(FilterParametersGb, QGroupBox, QStringLiteral("Wide and narrow bandwidth filter"), gb);
        auto* f = new QGridLayout(FilterParametersGb);
        NEW_CONTROL(FilterOrderEdt, SpinEdit, FilterParametersGb);
        f->addWidget(caption(QStringLiteral("Filter order :"), FilterParametersGb), 0, 0);
        f->addWidget(FilterOrderEdt, 0, 1);
        NEW_CONTROL(PowerLineFreqEdt, SpinEdit, FilterParametersGb);
        f->addWidget(caption(QStringLiteral("Power line frequency (Hz) :"), FilterParametersGb), 1, 0);
        f->addWidget(PowerLineFreqEdt, 1, 1);
        g->addWidget(FilterParametersGb, r++, 0, 1, 2);
        g->setRowStretch(r, 1);
    }
    right->addWidget(RunSetUpConfigGb);

    FilterTypeGb->setItemIndex(1);
    NbPulseRg->setItemIndex(0);
    return page;
}

QWidget* TMainFrm::buildSystemPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("HardwareTbs"));
    auto* cols = new QHBoxLayout(page);

    NEW_CONTROL(HardConfigGB, QGroupBox, QStringLiteral("Hardware configuration"), page);
    {
        QGroupBox* gb = HardConfigGB;
        auto* g = new QGridLayout(gb);
        int r = 0;
        auto row = [&](const char* text, QLabel*& member, const char* name) {
            g->addWidget(caption(QLatin1String(text), gb), r, 0);
            g->addWidget(valueLabel(member, name, gb), r++, 1);
        };
        row("Firmware version :", VersionLbl, "VersionLbl");
        row("DcDc converters :", DcDcNumLbl, "DcDcNumLbl");
        row("DcDc number :", DcDcNumConvLbl, "DcDcNumConvLbl");
        row("Udc max (V) :", UDcMaxLbl, "UDcMaxLbl");
        row("Udc min (V) :", UdcMinLbl, "UdcMinLbl");
        row("UAnt max (V) :", UAntMaxLbl, "UAntMaxLbl");
        row("IAnt max (A) :", IAntMaxLbl, "IAntMaxLbl");
        row("Block transfer :", WinOkLbl, "WinOkLbl");
        g->setRowStretch(r, 1);
    }
    HardConfigGB->hide();
    cols->addWidget(HardConfigGB);

    auto* values = new QGroupBox(QStringLiteral("System"), page);
    {
        auto* g = new QGridLayout(values);
        int r = 0;
        auto row = [&](const char* text, QLabel*& member, const char* name) {
            g->addWidget(caption(QLatin1String(text), values), r, 0);
            g->addWidget(valueLabel(member, name, values), r++, 1);
        };
        row("Gain factor :", KamplHLbl, "KamplHLbl");
        row("Signal phase (deg) :", PhaseSignalLbl, "PhaseSignalLbl");
        row("Calibration phase (deg) :", PhaseCalibrLbl, "PhaseCalibrLbl");
        row("Range (nV) :", RangeLbl, "RangeLbl");
        row("Tx loop voltage (V) :", TxLoopVoltageLbl, "TxLoopVoltageLbl");
        row("Tx loop current (A) :", TxLoopCurrentLbl, "TxLoopCurrentLbl");
        row("Generator voltage (V) :", UGeneratorLbl, "UGeneratorLbl");
        row("DcDc max voltage (V) :", UDcDcMaxLbl, "UDcDcMaxLbl");
        row("Battery (V) :", BatterieSystemLbl, "BatterieSystemLbl");
        g->setRowStretch(r, 1);
    }
    cols->addWidget(values);
    cols->addStretch(1);
    return page;
}

void TMainFrm::buildReceiverPanel(int n, QWidget* page, QFrame*& panel, QGroupBox*& group, QComboBox*& shape,
                                  QLineEdit*& size, SpinEdit*& turns, QCheckBox*& check) {
    const QString num = QString::number(n);
    panel = new QFrame(page);
    panel->setObjectName(QStringLiteral("RxPanel") + num);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* v = new QVBoxLayout(panel);
    group = new QGroupBox(QStringLiteral("Rx loop ") + num, panel);
    group->setObjectName(QStringLiteral("LoopAntena") + num + QStringLiteral("Gb"));
    auto* g = new QGridLayout(group);
    shape = new QComboBox(group);
    shape->setObjectName(QStringLiteral("RxLoopShapeList") + num);
    shape->addItems(plat::StringList::parseCommaText(LoopShapeTexts));
    g->addWidget(caption(QStringLiteral("Loop shape :"), group), 0, 0);
    g->addWidget(shape, 0, 1);
    size = new QLineEdit(group);
    size->setObjectName(QStringLiteral("RxLoopSizeEdt") + num);
    g->addWidget(caption(QStringLiteral("Loop size (m) :"), group), 1, 0);
    g->addWidget(size, 1, 1);
    turns = new SpinEdit(group);
    turns->setObjectName(QStringLiteral("RxTurnNumberEdt") + num);
    g->addWidget(caption(QStringLiteral("Turn number :"), group), 2, 0);
    g->addWidget(turns, 2, 1);
    v->addWidget(group);
    if (n == 1) {
        check = new QCheckBox(QStringLiteral("Connected on Tx Loop"), panel);
        check->setObjectName(QStringLiteral("ConnectOnTxLoopCb"));
        check->setChecked(true);
    } else {
        check = new QCheckBox(QStringLiteral("Used for filtering"), panel);
        check->setObjectName(QStringLiteral("UsedForFilteringCb") + num);
    }
    v->addWidget(check);
}

QWidget* TMainFrm::buildReceiverPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ProtonTbs"));
    auto* grid = new QGridLayout(page);
    buildReceiverPanel(1, page, RxPanel1, LoopAntena1Gb, RxLoopShapeList1, RxLoopSizeEdt1, RxTurnNumberEdt1,
                       ConnectOnTxLoopCb);
    buildReceiverPanel(2, page, RxPanel2, LoopAntena2Gb, RxLoopShapeList2, RxLoopSizeEdt2, RxTurnNumberEdt2,
                       UsedForFilteringCb2);
    buildReceiverPanel(3, page, RxPanel3, LoopAntena3Gb, RxLoopShapeList3, RxLoopSizeEdt3, RxTurnNumberEdt3,
                       UsedForFilteringCb3);
    buildReceiverPanel(4, page, RxPanel4, LoopAntena4Gb, RxLoopShapeList4, RxLoopSizeEdt4, RxTurnNumberEdt4,
                       UsedForFilteringCb4);
    grid->addWidget(RxPanel1, 0, 0);
    grid->addWidget(RxPanel2, 0, 1);
    grid->addWidget(RxPanel3, 1, 0);
    grid->addWidget(RxPanel4, 1, 1);
    grid->setRowStretch(2, 1);
    return page;
}

void TMainFrm::setControlLimits() {
    struct Limit { SpinEdit* edit; int min; int max; };
    const bool service = plat::services().param(1).compare(QLatin1String("test"), Qt::CaseInsensitive) == 0;
    const Limit limits[] = {
        {TurnNumberEdt, 1, 80},         {RxTurnNumberEdt1, 1, 80},      {RxTurnNumberEdt2, 1, 12},
        {RxTurnNumberEdt3, 1, 12},      {RxTurnNumberEdt4, 1, 12},      {FilterOrderEdt, 1, 9},
        {SampleRateDividerEdt, 1, 8},   {DelayTime3Edt, 0, 100},        {RecordingTime3Edt, 0, 1000},
        {RecordingTimeEdt, 0, 1000},    {RecordingTime2Edt, 0, 1000},   {NoiseAcquisitionEdt, 0, 1000},
        {DelayTimeEdt, 0, 2900},        {PulseMomentEdt, 5, 40},        {PulseDurationEdt, 10, 80},
        {PulseDuration2Edt, 10, 80},    {DeadTimeEdt, service ? 10 : 15, 100},
        {PhaseSecondPulseEdt, 1, 100},  {PercentPowerEdt, 0, 430},      {PowerLineFreqEdt, 20, 125},
        {RangeValueEdt, 4000, 200000},  {StackingNumberEdt, 2, 1024},
    };
    for (const Limit& l : limits) l.edit->setLimits(l.min, l.max);
    FilterOrderEdt->setSingleStep(2);
    SampleRateDividerEdt->setValue(4);
}
