/*
 * Builds the hardware view dialog: a group box with right-aligned value labels for each of the two
 * converters, the transmitter generator and the four receivers, all inside a scrolling body with
 * the Exit button below it. The setters format floats into those labels, and ReceiverLabels or
 * GeneratorLabels pick the five labels of one board in StatusWords order. The global HardViewFrm
 * points at the first window made and is cleared when that window is destroyed.
 */
#include "app/Hardview.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Dialogs.h"
#include "platform/Format.h"
#include "platform/WindowPlacement.h"

THardViewFrm* HardViewFrm = nullptr;

namespace {

// Every group gets a QFormLayout, and value() depends on that when it casts the group's layout, so
// only groups made here may be passed to value().
QGroupBox* group(const QString& name, const QString& caption, QWidget* parent) {
    auto* g = new QGroupBox(caption, parent);
    g->setObjectName(name);
    new QFormLayout(g);
    return g;
}

// Each label starts at "0" and is added as a form row with its caption to the left.
QLabel* value(QGroupBox* g, const QString& caption, const QString& name) {
    auto* l = new QLabel(QStringLiteral("0"), g);
    l->setObjectName(name);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumWidth(50);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    static_cast<QFormLayout*>(g->layout())->addRow(caption, l);
    return l;
}

QString volts(float v) { return plat::formatFloat(QStringLiteral("0.0"), v); }
QString degrees(float v) { return plat::formatFloat(QStringLiteral("00.0"), v); }

} // namespace

THardViewFrm::THardViewFrm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
    // Only the first instance registers itself, so a later dialog never takes over the global; the
    // destructor clears it only for that same instance.
    if (!HardViewFrm) HardViewFrm = this;
    setObjectName(QStringLiteral("HardViewFrm"));
    setWindowTitle(QStringLiteral("HardView"));

    const QString bat = QStringLiteral("Batteries  (V) :");
    const QString temp = QStringLiteral("Temperature :");
    const QString batPos = QStringLiteral("Batteries  pos (V) :");
    const QString batNeg = QStringLiteral("Batteries neg (V) :");
    const QString plus5 = QStringLiteral("+5  (V) :");
    const QString minus5 = QStringLiteral("-5  (V) :");

    GroupBox1 = group(QStringLiteral("GroupBox1"), QStringLiteral("No DcDc"), this);
    PowerBatDcDc1 = value(GroupBox1, bat, QStringLiteral("PowerBatDcDc1"));
    TemperatureDcDc1 = value(GroupBox1, temp, QStringLiteral("TemperatureDcDc1"));
    GroupBox2 = group(QStringLiteral("GroupBox2"), QStringLiteral("No DcDc"), this);
    PowerBatDcDc2 = value(GroupBox2, bat, QStringLiteral("PowerBatDcDc2"));
    TemperatureDcDc2 = value(GroupBox2, temp, QStringLiteral("TemperatureDcDc2"));
    GroupBox3 = group(QStringLiteral("GroupBox3"), QStringLiteral("No Tx Generator"), this);
    TemperatureInduc = value(GroupBox3, QStringLiteral("Temp Inductance :"), QStringLiteral("TemperatureInduc"));
    BatPosTx = value(GroupBox3, batPos, QStringLiteral("BatPosTx"));
    BatNegTx = value(GroupBox3, batNeg, QStringLiteral("BatNegTx"));
    Plus5Tx = value(GroupBox3, plus5, QStringLiteral("Plus5Tx"));
    Minus5Tx = value(GroupBox3, minus5, QStringLiteral("Minus5Tx"));
    TemperatureTx = value(GroupBox3, temp, QStringLiteral("TemperatureTx"));

    // Pointers to the members let the loop below fill the named fields. For r = 2 it makes
    // GroupBox6 with caption "Rx3" and the labels BatPosRx3 through TemperatureRx3.
    QGroupBox** rxGroups[4] = {&GroupBox4, &GroupBox5, &GroupBox6, &GroupBox7};
    QLabel** rxLabels[4][5] = {
        {&BatPosRx1, &BatNegRx1, &Plus5VRx1, &Minus5VRx1, &TemperatureRx1},
        {&BatPosRx2, &BatNegRx2, &Plus5VRx2, &Minus5VRx2, &TemperatureRx2},
        {&BatPosRx3, &BatNegRx3, &Plus5VRx3, &Minus5VRx3, &TemperatureRx3},
        {&BatPosRx4, &BatNegRx4, &Plus5VRx4, &Minus5VRx4, &TemperatureRx4},
    };
    const QString rxCaptions[5] = {batPos, batNeg, plus5, minus5, temp};
    const char* rxNames[5] = {"BatPosRx", "BatNegRx", "Plus5VRx", "Minus5VRx", "TemperatureRx"};
    for (int r = 0; r < 4; ++r) {
        *rxGroups[r] = group(QStringLiteral("GroupBox%1").arg(r + 4), QStringLiteral("Rx%1").arg(r + 1), this);
        for (int k = 0; k < 5; ++k)
            *rxLabels[r][k] = value(*rxGroups[r], rxCaptions[k], QString::fromLatin1(rxNames[k]) + QString::number(r + 1));
    }

    Button1 = new QPushButton(QStringLiteral("Exit"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    connect(Button1, &QPushButton::clicked, this, &THardViewFrm::Button1Click);

    auto* grid = new QGridLayout;
    auto* converters = new QVBoxLayout;
    converters->addWidget(GroupBox1);
    converters->addWidget(GroupBox2);
    converters->addStretch();
    grid->addLayout(converters, 0, 0);
    grid->addWidget(GroupBox3, 0, 1);
    // Receivers fill rows 1 and 2 below the converter column at (0,0) and the generator at (0,1):
    // r = 0 goes to (1,0), r = 1 to (1,1), r = 2 to (2,0) and r = 3 to (2,1).
    for (int r = 0; r < 4; ++r) grid->addWidget(*rxGroups[r], 1 + r / 2, r % 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    // The groups scroll on a screen too small for them; Exit stays in sight.
    auto* values = new QWidget;
    values->setObjectName(QStringLiteral("HardViewValues"));
    values->setLayout(grid);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* outer = new QVBoxLayout(this);
    // Stretch factor 1 gives all extra height to the scrolling values, so the button row keeps its
    // natural height.
    outer->addWidget(new plat::ScrollingBody(values, this), 1);
    outer->addLayout(buttons);
    plat::keepTitleInSight(this);
    plat::fitDialogToScreen(*this, false);
}

THardViewFrm::~THardViewFrm() {
    if (HardViewFrm == this) HardViewFrm = nullptr;
}

// Only hides the dialog, so the object and the HardViewFrm global stay valid for the driver's
// later updates.
void THardViewFrm::Button1Click() { hide(); }

void THardViewFrm::SetDcDc(int n, int identifier, float batteryVolts, float temperature) {
    // Any n other than 1 or 2 changes nothing.
    QGroupBox* g = n == 1 ? GroupBox1 : n == 2 ? GroupBox2 : nullptr;
    if (!g) return;
    // For example, n = 2 and identifier = 5 give the title "DcDc2 V5".
    g->setTitle(QStringLiteral("DcDc%1 V%2").arg(n).arg(identifier));
    (n == 1 ? PowerBatDcDc1 : PowerBatDcDc2)->setText(volts(batteryVolts));
    (n == 1 ? TemperatureDcDc1 : TemperatureDcDc2)->setText(degrees(temperature));
}

std::array<QLabel*, 5> THardViewFrm::GeneratorLabels() const {
    return {BatPosTx, BatNegTx, Plus5Tx, Minus5Tx, TemperatureTx};
}

std::array<QLabel*, 5> THardViewFrm::ReceiverLabels(int n) const {
    switch (n) {
    case 1: return {BatPosRx1, BatNegRx1, Plus5VRx1, Minus5VRx1, TemperatureRx1};
    case 2: return {BatPosRx2, BatNegRx2, Plus5VRx2, Minus5VRx2, TemperatureRx2};
    case 3: return {BatPosRx3, BatNegRx3, Plus5VRx3, Minus5VRx3, TemperatureRx3};
    case 4: return {BatPosRx4, BatNegRx4, Plus5VRx4, Minus5VRx4, TemperatureRx4};
    // Outside 1..4 the array holds five nulls, which showWords treats as nothing to show.
    default: return {};
    }
}

namespace {
void showWords(const std::array<QLabel*, 5>& labels, const THardViewFrm::StatusWords& words) {
    // A null first label means the receiver number was out of range, so SetReceiver(5, …) does
    // nothing.
    if (!labels[0]) return;
    // Words 0 to 3 are voltages with the "0.0" pattern, and word 4 is the temperature with "00.0".
    for (int k = 0; k < 4; ++k) labels[k]->setText(volts(words[k]));
    labels[4]->setText(degrees(words[4]));
}
} // namespace

void THardViewFrm::SetGenerator(const StatusWords& words) { showWords(GeneratorLabels(), words); }

void THardViewFrm::SetGeneratorUnknown() {
    for (QLabel* l : GeneratorLabels()) l->setText(QStringLiteral("***"));
}

void THardViewFrm::SetInductanceTemperature(float temperature) { TemperatureInduc->setText(degrees(temperature)); }

void THardViewFrm::SetGeneratorVersion(int major, int minor) {
    // For example, major 1 and minor 3 give "Tx Generator V1.3".
    GroupBox3->setTitle(QStringLiteral("Tx Generator V%1.%2").arg(major).arg(minor));
}

void THardViewFrm::SetReceiver(int n, const StatusWords& words) { showWords(ReceiverLabels(n), words); }
