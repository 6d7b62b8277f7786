/*
 * Runs the capacitor formation of the DC/DC converter from a modal dialog. The constructor picks
 * the programme from the converter's maximum voltage, writes each step's voltage into its label
 * and shows the whole run as remaining time. Run walks the steps in a loop that pumps window
 * messages, so Quit only sets a flag that the loop reads between pumps. The loop reads each step's
 * voltage back from its label and sets the converter again whenever it sags. After the last step
 * come the high-voltage warning, the power-down with discharge and the main window's power-off
 * reset.
 */
#include "app/Capform.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "engine/WindowServices.h"
#include "platform/Dialogs.h"
#include "platform/Format.h"
#include "platform/Services.h"

namespace {

constexpr uint32_t kHourMs = 3600u * 1000u;

QLabel* sunkenValue(const QString& name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumWidth(70);
    return l;
}

// Step status labels start hidden; Run shows "In progress..." while a step holds and "Ok" when it
// ends.
QLabel* stepLabel(const QString& name, const QString& text, bool red, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    if (red) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        l->setStyleSheet(QStringLiteral("color: red"));
    }
    l->hide();
    return l;
}

} // namespace

// Step ends are counted from the start of the run, not per step: above 400 V they are 3,600,000,
// 10,800,000 and 25,200,000 ms. The short programme's third step has 0 V and ends with the second,
// at 7,200,000 ms, so its loop in Run never turns and steps[2].endMs is the total in both
// programmes.
FormationProgramme formationProgramme(int udcMax) {
    FormationProgramme p;
    if (udcMax <= 400) {
        p.steps[0] = {50, kHourMs / 2};
        p.steps[1] = {100, kHourMs / 2 + kHourMs * 3 / 2};
        p.steps[2] = {0, p.steps[1].endMs};
    } else {
        p.steps[0] = {100, kHourMs};
        p.steps[1] = {200, kHourMs + 2 * kHourMs};
        p.steps[2] = {400, kHourMs + 2 * kHourMs + 4 * kHourMs};
    }
    return p;
}

// Hours are not wrapped at 24; 3,725,000 ms is 3725 s and reads "01:02:05".
QString durationText(int64_t ms) {
    if (ms < 0) ms = 0;
    const int64_t s = ms / 1000;
    return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                             static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
}

TCapFormFrm::TCapFormFrm(QWidget* owner, std::unique_ptr<CapFormDevice> device)
    : QDialog(owner), device_(std::move(device)) {
    setObjectName(QStringLiteral("CapFormFrm"));
    setWindowTitle(QStringLiteral("Capacitor formation"));
    setModal(true);

    RichEdit1 = new QTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setAutoFillBackground(true);
    {
        QPalette pal = RichEdit1->palette();
        pal.setColor(QPalette::Base, pal.color(QPalette::Button));
        RichEdit1->setPalette(pal);
    }
    RichEdit1->setPlainText(
        QStringLiteral("\tThis program has to be used if the DC/DC converter has not been used for more than three months.\n"
                       "Its capacitors have to be prepared to work thanks to a special procedure so called the 'formation'.\n"
                       "For the 'formation', BROVA should be prepared to work (all cables and a power supply connected). \n"
                       "A complete 'formation' cycle will be conducted in \n"
                       "about 7 hours for Brova Orin/Mesk and about 2 hours for Brova Tavi"));

    Voltage1Lbl = sunkenValue(QStringLiteral("Voltage1Lbl"), this);
    Voltage2Lbl = sunkenValue(QStringLiteral("Voltage2Lbl"), this);
    Voltage3Lbl = sunkenValue(QStringLiteral("Voltage3Lbl"), this);
    Label10 = stepLabel(QStringLiteral("Label10"), QStringLiteral("Ok"), true, this);
    Label11 = stepLabel(QStringLiteral("Label11"), QStringLiteral("In progress..."), false, this);
    Label20 = stepLabel(QStringLiteral("Label20"), QStringLiteral("Ok"), true, this);
    Label21 = stepLabel(QStringLiteral("Label21"), QStringLiteral("In progress..."), false, this);
    Label30 = stepLabel(QStringLiteral("Label30"), QStringLiteral("Ok"), true, this);
    Label31 = stepLabel(QStringLiteral("Label31"), QStringLiteral("In progress..."), false, this);
    ElapsedLbl = sunkenValue(QStringLiteral("ElapsedLbl"), this);
    RemainingLbl = sunkenValue(QStringLiteral("RemainingLbl"), this);

    BitBtn1 = new QPushButton(QStringLiteral("Run"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("Quit"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn1, &QPushButton::clicked, this, &TCapFormFrm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TCapFormFrm::BitBtn2Click);

    auto* steps = new QGridLayout;
    QLabel* volts[3] = {Voltage1Lbl, Voltage2Lbl, Voltage3Lbl};
    QLabel* oks[3] = {Label10, Label20, Label30};
    QLabel* progress[3] = {Label11, Label21, Label31};
    for (int s = 0; s < 3; ++s) {
        steps->addWidget(new QLabel(QStringLiteral("Voltage %1 :").arg(s + 1), this), s, 0);
        steps->addWidget(volts[s], s, 1);
        steps->addWidget(oks[s], s, 2);
        steps->addWidget(progress[s], s, 3);
    }
    steps->addWidget(new QLabel(QStringLiteral("Elapsed time :"), this), 3, 0);
    steps->addWidget(ElapsedLbl, 3, 1);
    steps->addWidget(new QLabel(QStringLiteral("Remaining time :"), this), 4, 0);
    steps->addWidget(RemainingLbl, 4, 1);
    steps->setColumnStretch(3, 1);
    // Keep the rows steady while the step labels come and go.
    steps->setColumnMinimumWidth(2, 30);
    steps->setColumnMinimumWidth(3, 100);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(RichEdit1, 1);
    outer->addLayout(steps);
    outer->addLayout(buttons);
    plat::keepTitleInSight(this);
    resize(560, 380);

    // Without a device the 430 V programme (three steps, 7 hours) is shown, while Run stays
    // disabled.
    programme_ = formationProgramme(device_ ? device_->UdcMax() : 430);
    for (int s = 0; s < 3; ++s) {
        const FormationStep& step = programme_.steps[s];
        volts[s]->setText(step.volts > 0 ? QString::number(step.volts) : QString());
    }
    // A programme without a third step has nothing to do there.
    if (programme_.steps[2].volts == 0) Label30->show();
    ElapsedLbl->clear();
    BitBtn1->setEnabled(device_ != nullptr);
    // The remaining time therefore starts at 07:00:00 or 02:00:00.
    RemainingLbl->setText(durationText(programme_.steps[2].endMs));
}

TCapFormFrm::~TCapFormFrm() = default;

void TCapFormFrm::BitBtn1Click() {
    // A second Run while one is in progress is ignored; running_ also makes reject only ask for
    // the quit.
    if (running_ || !device_) return;
    running_ = true;
    BitBtn1->setEnabled(false);
    // The main window (and this dialog with it) may go while messages run.
    QPointer<TCapFormFrm> self(this);
    plat::Services& sv = plat::services();
    QLabel* volts[3] = {Voltage1Lbl, Voltage2Lbl, Voltage3Lbl};
    QLabel* oks[3] = {Label10, Label20, Label30};
    QLabel* progress[3] = {Label11, Label21, Label31};
    const uint64_t totalMs = programme_.steps[2].endMs;
    try {
        uint32_t last = sv.tickMs();
        uint64_t elapsed = 0;
        uint64_t lastPoll = 0;
        for (int s = 0; s < 3; ++s) {
            bool polled = false;  // each step looks at the converter as it begins
            while (elapsed < programme_.steps[s].endMs && !quitRequested_) {
                progress[s]->show();
                // polled starts false for each step, so a new step's voltage is applied at once
                // even when the last poll was less than 1000 ms ago.
                if (!polled || elapsed - lastPoll >= kFormationPollMs) {
                    // Text that does not parse gives 10. The converter is set again only when it
                    // reads more than 10 V below the step: at 200 V, 185 V triggers SetUdc but 195
                    // V does not.
                    const int v = plat::strToIntDef(volts[s]->text(), 10);
                    if (device_->ReadUdc() < static_cast<float>(v - 10)) device_->SetUdc(v, v, false);
                    ElapsedLbl->setText(durationText(static_cast<int64_t>(elapsed)));
                    // Near the end elapsed can pass totalMs; the negative difference shows as
                    // 00:00:00.
                    RemainingLbl->setText(durationText(static_cast<int64_t>(totalMs) - static_cast<int64_t>(elapsed)));
                    polled = true;
                    lastPoll = elapsed;
                }
                sv.processEvents();
                // If the dialog was destroyed while messages ran, no member may be touched, so the
                // run stops here.
                if (!self) return;
                sv.sleepMs(kFormationPumpMs);
                // The unsigned subtraction stays right across a wrap of the tick count: last
                // 0xFFFFFFF0 and t 0x20 give 0x30, that is 48 ms.
                const uint32_t t = sv.tickMs();
                elapsed += static_cast<uint32_t>(t - last);  // wraps like the tick count
                last = t;
            }
            // After a Quit the remaining step loops do not turn, their labels still switch to
            // "Ok", and the run goes on to the warning and the power-down.
            progress[s]->hide();
            oks[s]->show();
        }
        RemainingLbl->setText(durationText(0));
        plat::messageBox(QStringLiteral("Press RED BUTTON during 1 minute then DISCONNECT batteries"),
                         QStringLiteral("HIGH VOLTAGE"), plat::Buttons::Ok, plat::Icon::Warning);
        // Checked again after the warning, as after each pump, before the device is used.
        if (!self) return;
        device_->PowerDown(true);
        windowServices().PowerOffReset();
    } catch (const std::exception& e) {
        // The converter is left as it was; the operator sees why.
        sv.showException(QString::fromLocal8Bit(e.what()));
    }
    // Also reached after an exception; a Quit asked for during the run closes the dialog only
    // here, after running_ is cleared.
    if (!self) return;
    running_ = false;
    if (quitRequested_) QDialog::reject();
}

void TCapFormFrm::BitBtn2Click() { reject(); }

// During a run the flag is only set; BitBtn1Click reads it between pumps and calls QDialog::reject
// itself once the run has ended.
void TCapFormFrm::reject() {
    if (running_) {
        quitRequested_ = true;
        return;
    }
    QDialog::reject();
}
