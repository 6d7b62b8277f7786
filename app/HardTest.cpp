/*
 * Runs the hardware test menu of the main window and the checking items it shares with the
 * diagnostics. BuildMenu creates plain items and radio submenus whose action tags carry the value
 * sent to the instrument, and it routes the sweep items to TDiagnostics; ConnectWindowItems wires
 * the window's own checking actions. Most handlers take the window's instrument, hold an
 * InstrumentCall scope while they work, ask for values with input queries, drive the instrument
 * and plot on the System tab's graph. Between points they let window messages run and stop once
 * the window's instrument has changed. The DC/DC self-test drives the TFrameDcDcFrm1 panel, polls
 * the port for each step's answer and lists the result records.
 */
#include "app/HardTest.h"

#include <QAction>
#include <QActionGroup>
#include <QByteArray>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <cmath>

#include "app/Capform.h"
#include "app/Diagnostics.h"
#include "app/Framedcdc.h"
#include "app/Main.h"
#include "app/Maintools.h"
#include "app/Widgets.h"
#include "chart/Graph.h"
#include "engine/Brova.h"
#include "engine/Brovaproton.h"
#include "engine/Mailbox.h"
#include "platform/ByteImage.h"
#include "platform/Format.h"
#include "platform/Services.h"
#include "port/Portvirt.h"

namespace {

constexpr float kInputTestFrequency = 2000.0f;
constexpr int kUdcDefault = 8;
constexpr int kTuningCountDefault = 32;
// Byte sizes of the two result records read after the DC/DC self-test.
constexpr int kDcDcFirstRecordSize = 28;
constexpr int kDcDcSecondRecordSize = 36;
const char* const kFreqPrompt = "clock frequency (Hz) (800.0-3000.0) ";

// NaN fails the >= test and so also becomes 800; for example 3500 gives 3000 and 1500.5 stays as
// it is.
float forceFrequency(double f) {
    if (!(f >= 800.0)) return 800.0f;
    if (f > 3000.0) return 3000.0f;
    return static_cast<float>(f);
}

QString oneDecimal(double v) { return plat::formatFloat(QStringLiteral("#.#"), v); }
QString zeroPointZero(double v) { return plat::formatFloat(QStringLiteral("0.0"), v); }

void setPoint(PESGraph* g, int subset, int point, float x, float y) {
    if (!g) return;
    g->SetXData(subset, point, x);
    g->SetYData(subset, point, y);
    // A reinit after every point draws each new point at once, while the loop is still running.
    g->SetPEactions(sgReinitAndReset);
}

// A one-curve graph of the System tab.
void oneCurveGraph(PESGraph* g, const QString& subTitle, int points, const QString& label, const QString& yLabel,
                   ePlottingMethod method) {
    InitGraph(g, subTitle, QStringLiteral(" "));
    AddGraphSubset(g, 0, points, 1.0f, label, yLabel, clBlue, 1.0f);
    if (g) g->SetPlottingMethod(method);
}

void infoBox(const QString& text) {
    plat::messageBox(text, QString(), plat::Buttons::Ok, plat::Icon::Information);
}

} // namespace

// Static; when it is unset, Capacitorformation1Click runs the dialog modally with exec.
std::function<int(QDialog&)> THardTest::dialogRunner_;

void THardTest::SetDialogRunner(std::function<int(QDialog&)> runner) { dialogRunner_ = std::move(runner); }

QStringList DcDcTestResultLines(const QByteArray& first, const QByteArray& second) {
    // Each record is cut or zero-padded to its fixed size, so a short record still gives every
    // line, with missing values reading as 0.0 or 0.
    QByteArray a = first.left(kDcDcFirstRecordSize);
    QByteArray b = second.left(kDcDcSecondRecordSize);
    a.append(QByteArray(kDcDcFirstRecordSize - a.size(), '\0'));
    b.append(QByteArray(kDcDcSecondRecordSize - b.size(), '\0'));
    plat::ByteReader r1(a);
    QStringList lines;
    // The first record is read in order as two floats, one 32-bit int and three floats, which is
    // 24 of its 28 bytes.
    lines << QStringLiteral("C test = ") + zeroPointZero(r1.f32());
    lines << QStringLiteral("Stop   = ") + zeroPointZero(r1.f32());
    lines << QStringLiteral("STime  = ") + QString::number(r1.i32());
    lines << QStringLiteral("V bat  = ") + zeroPointZero(r1.f32());
    lines << QStringLiteral("Rate   = ") + zeroPointZero(r1.f32());
    lines << QStringLiteral("Slope  = ") + zeroPointZero(r1.f32());
    plat::ByteReader r2(b);
    // The second record holds four PHvG floats and then four MHvG floats, which is 32 of its 36
    // bytes.
    for (int i = 1; i <= 4; ++i) lines << QStringLiteral("PHvG%1  = ").arg(i) + zeroPointZero(r2.f32());
    for (int i = 1; i <= 4; ++i) lines << QStringLiteral("MHvG%1  = ").arg(i) + zeroPointZero(r2.f32());
    return lines;
}

THardTest::THardTest(TMainFrm* window, TDiagnostics* diagnostics)
    : window_(window), diagnostics_(diagnostics) {}

THardTest::~THardTest() = default;

TBrova* THardTest::instrument() const { return window_ ? window_->Instrument : nullptr; }

// Held in a local by each handler, so that the begin and end calls around the instrument work
// happen on every exit.
InstrumentCall THardTest::callScope() { return InstrumentCall(diagnostics_); }

void THardTest::showSystemTab() {
    // When either the tab control or the System tab is missing, the page does not change.
    if (window_->PageControl1 && window_->HardwareTbs) window_->PageControl1->setCurrentWidget(window_->HardwareTbs);
}

// ------------------------------------------------------------------ the menu

QAction* THardTest::item(QMenu* menu, QAction*& member, const char* name, const QString& caption,
                         void (THardTest::*handler)()) {
    member = menu->addAction(caption);
    member->setObjectName(QLatin1String(name));
    // The pointer to member lets one helper serve every plain item.
    connect(member, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return member;
}

QMenu* THardTest::radioMenu(QMenu* parent, QMenu*& member, const char* name, const QString& caption,
                            QActionGroup*& group, const QList<QPair<QString, int>>& items,
                            void (THardTest::*handler)(QAction*)) {
    member = parent->addMenu(caption);
    member->setObjectName(QLatin1String(name));
    // The exclusive group, owned by the submenu, keeps only one entry of each submenu checked.
    group = new QActionGroup(member);
    group->setExclusive(true);
    for (const auto& it : items) {
        QAction* a = member->addAction(it.first);
        a->setCheckable(true);
        // The tag is the value the handler passes on: for example "Relay 3 On" carries 3 and "All
        // relay  On" carries 9.
        setTag(a, it.second);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, a, handler] { (this->*handler)(a); });
    }
    return member;
}

void THardTest::BuildMenu(QMenu* m) {
    if (!m) return;
    QList<QPair<QString, int>> generator{{QStringLiteral("All Relay Off"), 0}};
    for (int i = 1; i <= 8; ++i) generator.append({QStringLiteral("Relay %1 On").arg(i), i});
    generator.append({QStringLiteral("All relay  On"), 9});
    radioMenu(m, GeneratorRelay1, "GeneratorRelay1", QStringLiteral("Generator relay"), GeneratorRelayGroup, generator,
              &THardTest::GeneratorRelayClick);
    m->addSeparator();

    QList<QPair<QString, int>> preamp{{QStringLiteral("All Relay off"), 0}};
    for (int i = 1; i <= 7; ++i) preamp.append({QStringLiteral("Relay %1 On").arg(i), i});
    preamp.append({QStringLiteral("All relay On"), 8});
    radioMenu(m, PreampliRelay1, "PreampliRelay1", QStringLiteral("Preampli relay"), PreampliRelayGroup, preamp,
              &THardTest::PreampliRelayClick);
    // Gain 4 carries tag 1 and Gain 40 carries tag 0.
    radioMenu(m, PreampliGain1, "PreampliGain1", QStringLiteral("Preampli gain"), PreampliGainGroup,
              {{QStringLiteral("Gain 4"), 1}, {QStringLiteral("Gain 40"), 0}}, &THardTest::PreampliCoefClick);
    // Top frequency has tag 0, passed on as false, and Bottom frequency has tag 1, passed on as
    // true.
    radioMenu(m, PreampliFrequency1, "PreampliFrequency1", QStringLiteral("Top or Bottom preampli frequency"),
              PreampliFrequencyGroup, {{QStringLiteral("Top frequency"), 0}, {QStringLiteral("Bottom frequency"), 1}},
              &THardTest::PramplyFrequencyClick);
    CheckInput1 = m->addMenu(QStringLiteral("Check input"));
    CheckInput1->setObjectName(QStringLiteral("CheckInput1"));
    item(CheckInput1, Input11, "Input11", QStringLiteral("Input 1"), &THardTest::Input11Click);
    item(CheckInput1, Input21, "Input21", QStringLiteral("Input 2"), &THardTest::Input21Click);
    item(CheckInput1, Input31, "Input31", QStringLiteral("Input 3"), &THardTest::Input31Click);
    // Ctrl+P fires a new pulse series.
    item(CheckInput1, Newpulse1, "Newpulse1", QStringLiteral("New pulse"), &THardTest::Newpulse1Click)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    item(CheckInput1, Input41, "Input41", QStringLiteral("Input 4"), &THardTest::Input41Click);
    m->addSeparator();

    item(m, RelayHTProtonRxOnOff1, "RelayHTProtonRxOnOff1", QStringLiteral("Relay HT Proton Rx On"),
         &THardTest::RelayHTProtonRxOnOff1Click);
    RelayHTProtonRxOnOff1->setCheckable(true);
    QList<QPair<QString, int>> gains;
    for (int g : {1, 2, 5, 10, 20, 50, 100, 200}) gains.append({QStringLiteral("Gain %1").arg(g), g});
    radioMenu(m, AmplifierCoefficients1, "AmplifierCoefficients1", QStringLiteral("Amplifier coefficients"),
              AmpliCoefGroup, gains, &THardTest::AmpliCoefClick);
    item(m, Frequency1, "Frequency1", QStringLiteral("Frequency"), &THardTest::Frequency1Click);
    m->addSeparator();

    item(m, Tuning1, "Tuning1", QStringLiteral("Tuning"), &THardTest::Tuning1Click);
    frequencyrangetunings1 = m->addAction(QStringLiteral("Frequency range tunings"));
    frequencyrangetunings1->setObjectName(QStringLiteral("frequencyrangetunings1"));
    Bandpass1 = m->addAction(QStringLiteral("Rx mesk: Band-pass (Mid Freq , FreqMin,FreqMax)"));
    Bandpass1->setObjectName(QStringLiteral("Bandpass1"));
    CheckGain1 = m->addAction(QStringLiteral("Rx mesk: Check all gain (input disconnected calib:2954 Hz then  960Hz)"));
    CheckGain1->setObjectName(QStringLiteral("CheckGain1"));
    // These three sweeps are run by TDiagnostics and are connected only when it exists.
    if (diagnostics_) {
        TDiagnostics* d = diagnostics_;
        connect(frequencyrangetunings1, &QAction::triggered, this, [d] { d->frequencyrangetunings1Click(); });
        connect(Bandpass1, &QAction::triggered, this, [d] { d->Bandpass1Click(); });
        connect(CheckGain1, &QAction::triggered, this, [d] { d->CheckGain1Click(); });
    }
    item(m, SetCalibrationvoltageOn1, "SetCalibrationvoltageOn1",
         QStringLiteral("Rx mesk: Set Calibration voltage On with selected Gain "), &THardTest::SetCalibrationvoltageOn1Click);
    m->addSeparator();

    item(m, GetAdc1, "GetAdc1", QStringLiteral("Get Adc"), &THardTest::GetAdc1Click);
    MeasureUBat1 = m->addAction(QStringLiteral("Measure UBat"));
    MeasureUBat1->setObjectName(QStringLiteral("MeasureUBat1"));
    // Measure UBat only calls the StatusRequest callback, and does nothing while that is unset.
    connect(MeasureUBat1, &QAction::triggered, this, [this] {
        if (StatusRequest) StatusRequest();
    });
    item(m, MeasureIdc1, "MeasureIdc1", QStringLiteral("Measure In dcdc"), &THardTest::MeasureIdc1Click);
    item(m, MeasureUant1, "MeasureUant1", QStringLiteral("Measure UAnt"), &THardTest::MeasureUant1Click);
    item(m, SetUdcandMeasureUAnt1, "SetUdcandMeasureUAnt1", QStringLiteral("Set Udc and Measure UAnt"),
         &THardTest::SetUdcandMeasureUAnt1Click);
    item(m, MeasureUdcDc1, "MeasureUdcDc1", QStringLiteral("Set and Measure Udc"), &THardTest::MeasureUdcDc1Click);
    item(m, Pulse1, "Pulse1", QStringLiteral("Set Udc and Measure ZAnt"), &THardTest::Pulse1Click);
    m->addSeparator();

    item(m, VerifyAddressDcDc11, "VerifyAddressDcDc11", QStringLiteral("Verify Address DcDc1"),
         &THardTest::VerifyAddressDcDc11Click);
    item(m, VerifyAddressDcDc21, "VerifyAddressDcDc21", QStringLiteral("Verify Address DcDc2"),
         &THardTest::VerifyAddressDcDc21Click);
}

void THardTest::ConnectWindowItems() {
    TMainFrm* w = window_;
    if (!w) return;
    // Actions the window lacks are skipped.
    auto on = [this](QAction* a, std::function<void()> f) {
        if (a) connect(a, &QAction::triggered, this, [f = std::move(f)] { f(); });
    };
    on(w->Checkgenerator1, [this] { Checkgenerator1Click(); });
    on(w->Capacitorformation1, [this] { Capacitorformation1Click(); });
    on(w->CheckProtonDCDC1, [this] { CheckProtonDCDC1Click(); });
    if (TDiagnostics* d = diagnostics_) {
        on(w->Freqcheck1, [d] { d->Freqcheck1Click(); });
        on(w->Noisecheck1, [d] { d->Noisecheck1Click(); });
        on(w->Checkfilter1, [d] { d->Checkfilter1Click(); });
        // Magnitude and phase share one handler, and the action's tag picks which of them is
        // shown.
        on(w->FFTMagnitude1, [d, w] { d->FFTMagnitude1Click(tagOf(w->FFTMagnitude1)); });
        on(w->FFTPhase1, [d, w] { d->FFTMagnitude1Click(tagOf(w->FFTPhase1)); });
    }
}

// ------------------------------------------------------------------ items acting at once

void THardTest::GeneratorRelayClick(QAction* a) {
    // The entry is checked again explicitly, so the clicked entry is the one marked.
    a->setChecked(true);
    if (TBrova* b = instrument()) b->SetGeneratorRelay(tagOf(a));
}

void THardTest::PreampliRelayClick(QAction* a) {
    a->setChecked(true);
    if (TBrova* b = instrument()) b->SetPreampRelay(tagOf(a));
}

void THardTest::PreampliCoefClick(QAction* a) {
    a->setChecked(true);
    if (TBrova* b = instrument()) b->SetPreampGain(tagOf(a));
}

void THardTest::PramplyFrequencyClick(QAction* a) {
    a->setChecked(true);
    if (TBrova* b = instrument()) b->SetPreampFrequency(tagOf(a) != 0);
}

void THardTest::AmpliCoefClick(QAction* a) {
    a->setChecked(true);
    // The label shows the value that SetGain returns.
    if (TBrova* b = instrument()) window_->TxLoopVoltageLbl->setText(QString::number(b->SetGain(tagOf(a))));
}

void THardTest::RelayHTProtonRxOnOff1Click() {
    // The relay state is kept here: the menu's own toggle of the check mark
    // (before this handler runs) is overruled by it.
    const bool on = !rxHtRelayOn_;
    rxHtRelayOn_ = on;
    if (RelayHTProtonRxOnOff1) RelayHTProtonRxOnOff1->setChecked(on);
    if (TBrova* b = instrument()) b->SetRxHtRelay(on);
}

void THardTest::Frequency1Click() {
    TBrova* b = instrument();
    if (!b) return;
    auto call = callScope();
    QString value = plat::floatToStr(b->LarmorFreq);
    // Cancel leaves the frequency as it was.
    if (!plat::services().inputQuery(QStringLiteral("Larmor Frequency"), QLatin1String(kFreqPrompt), value)) return;
    // StrictFloat throws on text that is not a number; the range is then forced, so for example
    // 500 becomes 800.
    float f = forceFrequency(StrictFloat(value));
    b->SetFrequency(f);
    window_->LarmorFrequencyLbl->setText(oneDecimal(f));
}

void THardTest::Tuning1Click() {
    TBrova* b = instrument();
    if (!b) return;
    auto call = callScope();
    QString value = plat::floatToStr(b->LarmorFreq);
    if (!plat::services().inputQuery(QStringLiteral("Larmor Frequency"), QLatin1String(kFreqPrompt), value)) return;
    float f = forceFrequency(StrictFloat(value));
    b->SetFrequency(f);
    // Unlike Frequency, this item also stores the value as the Larmor frequency and then
    // calibrates the receivers.
    b->SetLarmorFreq(f);
    window_->LarmorFrequencyLbl->setText(oneDecimal(f));
    b->CalibrateReceivers(true);
    b->ShowParameters(0);
    EmptyProgressBar();

    QString count = QStringLiteral("8");
    if (!plat::services().inputQuery(QStringLiteral("Check KAmpl"), QStringLiteral("Enter number of Measurement"), count))
        return;
    // Text that cannot be read gives 32, and the count is clamped to 0..10000; 0 draws an empty
    // graph.
    const int n = std::clamp(plat::strToIntDef(count, kTuningCountDefault), 0, kDiagnosticMaxCount);
    PESGraph* g = window_->SystemGraph;
    oneCurveGraph(g, QStringLiteral("KAmpl"), n, QStringLiteral("KAmpl"), QStringLiteral(" "), sgPointsPlusLine);
    for (int k = 0; k < n; ++k) {
        b->CalibrateReceivers(false);
        if (window_->Instrument != b) return;   // powered off meanwhile
        setPoint(g, 0, k, static_cast<float>(k + 1), b->KAmpl);
        // Messages running here can power the instrument off, which is why the check is made
        // again.
        plat::processMessages();
        if (window_->Instrument != b) return;
    }
}

void THardTest::SetCalibrationvoltageOn1Click() {
    TMainFrm* w = window_;
    if (!w || !w->Mailbox) return;
    // A busy mailbox ends the item here, before anything is shown.
    MailboxClaim claim(*w->Mailbox, request::Service);
    if (!claim) return;
    showSystemTab();
    TBrova* b = instrument();
    if (!b) return;
    auto call = callScope();
    const float f = b->LarmorFreq;
    QString value = QStringLiteral("1");
    // The answer is used even when the query is cancelled; the value then stays "1".
    plat::services().inputQuery(QStringLiteral("Check calibration signal"), QStringLiteral("Enter Gain"), value);

    ShowDiagnosticRunningFace(w, true);
    // Once the running face is shown, End restores the idle face on every exit, an exception
    // included.
    struct End {
        TDiagnostics* d;
        ~End() {
            if (d) d->EndAcquisition();
        }
    } end{diagnostics_};
    b->State = StateStopped;
    b->CalibrateReceivers(true);
    b->ShowParameters(0);
    // The gain is set to 1 before the frequency change and only then to the entered gain; text
    // that cannot be read gives 1.
    b->SetGain(1);
    float freq = f;
    b->SetFrequency(freq);
    b->SetGain(plat::strToIntDef(value, 1));
    b->SetCalibrationVoltage(true);
    b->SetRxHtRelay(true);
}

void THardTest::GetAdc1Click() {
    TBrova* b = instrument();
    if (!b) return;
    auto call = callScope();
    TMainFrm* w = window_;
    showSystemTab();
    // The progress bar counts one step per ADC reading.
    w->ProgressBar->setMaximum(kAdcReadings);
    EmptyProgressBar();
    PESGraph* g = w->SystemGraph;
    // One point per reading.
    oneCurveGraph(g, QStringLiteral("ADC"), kAdcReadings, QStringLiteral("ADC"), QStringLiteral("Lsb"),
                  sgPointsPlusSpline);
    for (int k = 0; k < kAdcReadings; ++k) {
        const int value = b->ReadAdc();
        w->TxLoopVoltageLbl->setText(oneDecimal(value));
        setPoint(g, 0, k, static_cast<float>(k + 1), static_cast<float>(value));
        w->ProgressBar->setValue(w->ProgressBar->value() + 1);
        plat::processMessages();
        // The reading loop stops when the instrument went away while messages ran.
        if (w->Instrument != b) return;
    }
    EmptyProgressBar();
}

void THardTest::MeasureIdc1Click() {
    if (TBrova* b = instrument()) window_->BatterieSystemLbl->setText(QString::number(b->ReadIdc()) + QStringLiteral(" mV"));
}

void THardTest::MeasureUant1Click() {
    if (TBrova* b = instrument()) window_->TxLoopVoltageLbl->setText(oneDecimal(b->ReadUant()));
}

// ------------------------------------------------------------------ converter voltage

QString THardTest::udcPrompt() const {
    // The prompt reads the window's instrument without a check, so it is only called once an
    // instrument is known.
    const TBrova* b = window_->Instrument;
    return QStringLiteral("Udc value (%1 - %2 )").arg(b->UdcMin).arg(b->UdcMax);
}

int THardTest::udcOf(const QString& text) const {
    const TBrova* b = window_->Instrument;
    const int v = plat::strToIntDef(text, kUdcDefault);
    // With UdcMax 40, "55" gives 40, "-3" gives 0 and "abc" gives 8 before the clamp; a negative
    // UdcMax clamps every value to 0.
    return std::clamp(v, 0, std::max(0, int(b->UdcMax)));
}

void THardTest::SetUdcandMeasureUAnt1Click() {
    TBrova* b = instrument();
    if (!b) return;
    auto call = callScope();
    TMainFrm* w = window_;
    showSystemTab();
    QString value = QString::number(b->UdcMin);
    if (!plat::services().inputQuery(QStringLiteral("Set DCDC"), udcPrompt(), value)) return;
    const int v = udcOf(value);
    // One point fewer than the stacking number, so a stacking number of 1 gives no points.
    const int m = w->StackingNumberEdt->value() - 1;
    w->ProgressBar->setMaximum(std::max(0, m));
    EmptyProgressBar();
    PESGraph* g = w->SystemGraph;
    oneCurveGraph(g, QStringLiteral("UAnt"), m, QStringLiteral("UAnt"), QStringLiteral("V"), sgPointsPlusSpline);
    // The stacking edit is read again on every pass of the loop.
    for (int k = 0; k < w->StackingNumberEdt->value() - 1; ++k) {
        float u = 0.0f, a = 0.0f;
        b->SetUdcAndMeasure(v, u, a);
        w->TxLoopVoltageLbl->setText(oneDecimal(a));
        w->UGeneratorLbl->setText(oneDecimal(u));
        w->UDcDcMaxLbl->setText(QString::number(b->UGenMax));
        setPoint(g, 0, k, static_cast<float>(k + 1), a);
        w->ProgressBar->setValue(w->ProgressBar->value() + 1);
        plat::processMessages();
        if (w->Instrument != b) return;
        plat::sleepMs(kUdcAntennaPauseMs);
    }
    // The converter is set back to UdcMin only when the loop ends normally.
    b->PrepareTransmit(b->UdcMin, b->UdcMin);
    EmptyProgressBar();
}

void THardTest::MeasureUdcDc1Click() {
    TBrova* b = instrument();
    if (!b) return;
    auto call = callScope();
    TMainFrm* w = window_;
    const QString prompt = udcPrompt();
    QString firstText = QString::number(b->UdcMin);
    if (!plat::services().inputQuery(QStringLiteral("Set DCDC First value"), prompt, firstText)) return;
    const int first = udcOf(firstText);
    QString lastText = QString::number(b->UdcMin);
    if (plat::services().inputQuery(QStringLiteral("Set DCDC End Value"), prompt, lastText)) {
        const int last = udcOf(lastText);
        PESGraph* g = w->SystemGraph;
        oneCurveGraph(g, QStringLiteral("UDcDc"), kUdcSweepPoints, QStringLiteral("UDcDc"), QStringLiteral("V"),
                      sgPointsPlusSpline);
        // The step is (last - first) / 32; for example 10 to 42 gives 1, so the targets are 10,
        // 11, 12 and so on, cut toward zero.
        const float s = static_cast<float>(last - first) * 0.03125f;
        for (int i = 0; i < kUdcSweepPoints; ++i) {
            const int target = static_cast<int>(static_cast<float>(i) * s + static_cast<float>(first));
            const float reached = b->SetUdc(target, target, false);
            w->UGeneratorLbl->setText(zeroPointZero(reached));
            w->UDcDcMaxLbl->setText(QString::number(b->UGenMax));
            setPoint(g, 0, i, static_cast<float>(i + 1), reached);
            plat::sleepMs(kUdcSweepPauseMs);
        }
        plat::sleepMs(kUdcSweepSettleMs);
    }
    // This also runs when the query for the end value was cancelled.
    b->PrepareTransmit(b->UdcMin, b->UdcMin);
}

void THardTest::Pulse1Click() {
    TBrova* b = instrument();
    if (!b) return;
    auto call = callScope();
    QString value = QString::number(b->UdcMin);
    if (!plat::services().inputQuery(QStringLiteral("Set DCDC"), udcPrompt(), value)) return;
    b->TuneLoop(udcOf(value));
}

// ------------------------------------------------------------------ inputs and pulses

float THardTest::inputFrequencySetup() {
    // A fixed 2000 Hz for the input checks, shown with one decimal.
    float f = kInputTestFrequency;
    instrument()->SetFrequency(f);
    window_->LarmorFrequencyLbl->setText(zeroPointZero(f));
    return f;
}

void THardTest::pulseSeries() {
    TBrova* b = instrument();
    TMainFrm* w = window_;
    b->SetupTiming(0);
    w->ProgressBar->setMaximum(w->StackingNumberEdt->value());
    EmptyProgressBar();
    for (int i = 0; i < w->StackingNumberEdt->value(); ++i) {
        b->FirePulse();
        // A series stops at once when the instrument went away.
        if (w->Instrument != b) return;
        plat::sleepMs(kPulseSeriesPauseMs);
        w->ProgressBar->setValue(w->ProgressBar->value() + 1);
    }
    EmptyProgressBar();
}

void THardTest::Input11Click() {
    if (!instrument()) return;
    auto call = callScope();
    inputFrequencySetup();
    infoBox(QStringLiteral("calibration signal 'L' is connected to ADC through input 1 "));
    instrument()->ReadInput1();
}

void THardTest::Input21Click() {
    if (!instrument()) return;
    auto call = callScope();
    inputFrequencySetup();
    infoBox(QStringLiteral("amplifier is connected to ADC through input 2 "));
    instrument()->ReadInput2();
}

void THardTest::Input41Click() {
    if (!instrument()) return;
    auto call = callScope();
    inputFrequencySetup();
    infoBox(QStringLiteral("calibration signal 'M' is connected to ADC through input 4 "));
    const float v = instrument()->ReadInput4();
    window_->LarmorFrequencyLbl->setText(zeroPointZero(v));
}

void THardTest::Input31Click() {
    if (!instrument()) return;
    auto call = callScope();
    inputFrequencySetup();
    infoBox(QStringLiteral("during a pulse the shunt is connected to ADC through input 3 "));
    // The pulse series runs only if the instrument is still there after the message box.
    if (instrument()) pulseSeries();
}

void THardTest::Newpulse1Click() {
    if (!instrument()) return;
    auto call = callScope();
    inputFrequencySetup();
    pulseSeries();
}

// ------------------------------------------------------------------ addresses

void THardTest::verifyAddress(int address, const QString& caption) {
    TBrova* b = instrument();
    // Only the multi-receiver model is checked; for any other instrument the item does nothing.
    if (!b || b->ModelCode != ModelMultiReceiver) return;
    bool answered = false;
    // The CheckAddress callback comes first; without it only a proton instrument can answer, and
    // any other instrument reports "COM Error".
    if (CheckAddress) {
        answered = CheckAddress(b, address);
    } else if (auto* proton = dynamic_cast<TBrovaProton*>(b)) {
        auto call = callScope();
        answered = proton->CheckAddress(address);
    }
    plat::messageBox(answered ? QStringLiteral("OK") : QStringLiteral("COM Error"), caption, plat::Buttons::Ok,
                     plat::Icon::None);
}

void THardTest::VerifyAddressDcDc11Click() { verifyAddress(kDcDc1Address, QStringLiteral("Send Address DcDc1")); }
void THardTest::VerifyAddressDcDc21Click() { verifyAddress(kDcDc2Address, QStringLiteral("Send Address DcDc2")); }

// ------------------------------------------------------------------ Checking items

void THardTest::Checkgenerator1Click() {
    TMainFrm* w = window_;
    if (!w || !w->Mailbox) return;
    MailboxClaim claim(*w->Mailbox, request::Service);
    if (!claim) return;
    TBrova* b = instrument();
    if (!b) return;
    auto call = callScope();
    // The configuration is saved before the generator check runs.
    w->SaveConfigurationClick();
    ShowDiagnosticRunningFace(w, false);
    struct End {
        TDiagnostics* d;
        ~End() {
            if (d) d->EndAcquisition();
        }
    } end{diagnostics_};
    // End restores the idle face after the check, even when it throws.
    b->CheckGenerator();
}

void THardTest::Capacitorformation1Click() {
    TCapFormFrm dialog(window_, instrument());
    if (dialogRunner_) dialogRunner_(dialog);
    else dialog.exec();
}

// A step of the self-test lasts minutes: its answer is awaited with the
// window live, so that power-off (the link closed) or the frame going ends
// the wait; true once the answer's first bytes are there.
bool THardTest::awaitStepAnswer(TMainFrm* w, TFrameDcDcFrm1* frame, int limitMs) {
    // The unsigned subtraction below still measures the elapsed time when the tick counter wraps
    // around.
    const uint32_t start = plat::tick();
    for (;;) {
        TPortVirt* port = w->Port;
        // A missing or closed port, or a frame that was replaced or destroyed, ends the wait as a
        // failure.
        if (!port || port->IsOpen() <= 0 || FrameDcDcFrm1 != frame) return false;
        if (port->BytesInRx() > 0) return true;
        if (plat::tick() - start >= uint32_t(limitMs)) return false;
        plat::processMessages();
        plat::sleepMs(kDcDcStepPollMs);
    }
}

void THardTest::CheckProtonDCDC1Click() {
    TMainFrm* w = window_;
    TBrova* b = instrument();
    if (!b || b->ModelCode != ModelMultiReceiver) {
        plat::messageBox(QStringLiteral("Proton DcDc system only"), QString(), plat::Buttons::Ok, plat::Icon::None);
        return;
    }
    if (plat::messageBox(QStringLiteral("Connect only one DcDc converter"), QStringLiteral("Check DcDc converter"),
                         plat::Buttons::OkCancel, plat::Icon::Information) != plat::mrOk)
        return;
    auto call = callScope();

    // The constructor makes the new frame the global, which is read back on the next line.
    if (!FrameDcDcFrm1) new TFrameDcDcFrm1(w);
    TFrameDcDcFrm1* frame = FrameDcDcFrm1;
    // Pictures from the window's image list: index 1 at the start, 2 while a step runs or after it
    // failed, and 0 once it passed.
    const auto lamp = [w](int i) { return w->ButtonImgList.value(i); };
    frame->Prepare(lamp(1));
    // The frame goes away on every exit, an exception from the link included.
    struct Hide {
        ~Hide() {
            if (FrameDcDcFrm1) {
                FrameDcDcFrm1->Button1->hide();
                FrameDcDcFrm1->hide();
            }
        }
    } hide;

    // A converter that refuses the command runs no test: step 1 fails at once
    // instead of costing its whole wait.
    bool passed = b->StartDcDcTest();
    // A refused start marks step 1 with picture 2, and the loop below is skipped.
    if (!passed) {
        frame->SetLamp(1, lamp(2));
        frame->Lamp(1)->repaint();
    }
    // Steps run in order, and the first status other than 1 stops the loop with that step's lamp
    // left on picture 2.
    for (int s = 1; passed && s <= 4; ++s) {
        int32_t status = 0;
        frame->SetLamp(s, lamp(2));
        frame->Lamp(s)->repaint();
        char buf[4] = {0, 0, 0, 0};
        // When the answer does not come or cannot be read, status stays 0 and the step fails.
        if (awaitStepAnswer(w, frame, kDcDcTestStepTimeoutMs[s - 1]))
            if (w->Port->ReadBlockChecked(buf, 4, kDcDcResultTimeoutMs)) status = plat::ByteReader(buf, 4).i32();
        // If the frame went away during the wait, nothing more is read or shown.
        if (FrameDcDcFrm1 != frame) return;   // the window went meanwhile
        if (status != 1) {
            passed = false;
            break;
        }
        frame->SetLamp(s, lamp(0));
        frame->Lamp(s)->repaint();
    }

    // The button is shown whether the test passed or not.
    frame->Button1->show();
    // The records are read even after a failure; bytes that are not read stay zero, and the result
    // lines show them as 0.
    QByteArray first(kDcDcFirstRecordSize, '\0'), second(kDcDcSecondRecordSize, '\0');
    if (TPortVirt* port = w->Port) {
        port->ReadBlockChecked(first.data(), kDcDcFirstRecordSize, kDcDcResultTimeoutMs);
        port->ReadBlockChecked(second.data(), kDcDcSecondRecordSize, kDcDcResultTimeoutMs);
    }
    if (FrameDcDcFrm1 != frame) return;
    for (const QString& line : DcDcTestResultLines(first, second)) frame->Memo1->appendPlainText(line);
    // On failure the button's caption becomes "Cancel" and a notice follows the result lines.
    if (!passed) {
        frame->Button1->setText(QStringLiteral("Cancel"));
        frame->Memo1->appendPlainText(QStringLiteral(" "));
        frame->Memo1->appendPlainText(
            QStringLiteral("Problem occur during test, contact CORVANE Rurerovuvar for further informations"));
    }
    // When the wait returns, Hide's destructor hides the button and the frame.
    frame->WaitForOk();
}
