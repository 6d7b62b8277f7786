/*
 * Builds the DC/DC converter check panel and runs its wait. The constructor lays out four lamp
 * labels with their step captions, the wait text and a hidden Ok button on the left, and the
 * read-only result memo on the right. The global FrameDcDcFrm1 points at the first frame made and
 * is cleared when that frame is destroyed. Prepare resets the modal result and the end flag,
 * places and shows the frame and sets every lamp. WaitForOk then runs window messages until
 * Button1Click sets the modal result, EndWait sets the end flag, the frame is hidden or the frame
 * is destroyed.
 */
#include "app/Framedcdc.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Services.h"

TFrameDcDcFrm1* FrameDcDcFrm1 = nullptr;

TFrameDcDcFrm1::TFrameDcDcFrm1(QWidget* owner) : QFrame(owner) {
    // Only the first frame becomes the global; a second frame made while the first still lives
    // leaves the pointer as it is.
    if (!FrameDcDcFrm1) FrameDcDcFrm1 = this;
    setObjectName(QStringLiteral("FrameDcDcFrm1"));
    setFrameStyle(QFrame::Box | QFrame::Raised);
    setAutoFillBackground(true);
    resize(433, 278);

    TitleLbl = new QLabel(QStringLiteral("DcDc converter check procedure"), this);
    TitleLbl->setObjectName(QStringLiteral("TitleLbl"));
    QFont bold = TitleLbl->font();
    bold.setBold(true);
    TitleLbl->setFont(bold);

    auto* steps = new QGridLayout;
    const char* stepTexts[4] = {"Check capacitor", "High voltage  range", "Hard stop", "Charge slope"};
    // Addresses of the four members, so that the loop stores each new lamp into Image1 to Image4
    // in step order.
    QLabel** lamps[4] = {&Image1, &Image2, &Image3, &Image4};
    for (int i = 0; i < 4; ++i) {
        auto* lamp = new QLabel(this);
        lamp->setObjectName(QStringLiteral("Image%1").arg(i + 1));
        lamp->setFixedSize(17, 17);
        lamp->setScaledContents(true);
        *lamps[i] = lamp;
        steps->addWidget(lamp, i, 0);
        steps->addWidget(new QLabel(QString::fromLatin1(stepTexts[i]), this), i, 1);
    }
    steps->setColumnStretch(1, 1);

    WaitLbl = new QLabel(QStringLiteral("                 Please wait...                   this procedure can take  "
                                        "few minutes.       All light must be green at the end."),
                         this);
    WaitLbl->setObjectName(QStringLiteral("WaitLbl"));
    WaitLbl->setWordWrap(true);
    WaitLbl->setMinimumSize(185, 57);

    Button1 = new QPushButton(QStringLiteral("Ok"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // Stays hidden while the steps run; Prepare hides it again at the start of each run.
    Button1->hide();
    connect(Button1, &QPushButton::clicked, this, &TFrameDcDcFrm1::Button1Click);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* left = new QVBoxLayout;
    left->addLayout(steps);
    left->addWidget(WaitLbl);
    left->addStretch();
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(Button1);
    buttonRow->addStretch();
    left->addLayout(buttonRow);

    auto* body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addWidget(Memo1, 1);

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(TitleLbl, 0, Qt::AlignHCenter);
    outer->addLayout(body, 1);

    // The frame stays invisible until Prepare shows it.
    hide();
}

TFrameDcDcFrm1::~TFrameDcDcFrm1() {
    // The global is cleared only when it points at this frame, so destroying some other frame
    // leaves the live one reachable.
    if (FrameDcDcFrm1 == this) FrameDcDcFrm1 = nullptr;
}

// WaitForOk ends with true once it sees the value 1.
void TFrameDcDcFrm1::Button1Click() { Button1ModalResult = 1; }

// Steps outside 1 to 4 give null, and SetLamp then does nothing.
QLabel* TFrameDcDcFrm1::Lamp(int step) const {
    switch (step) {
    case 1: return Image1;
    case 2: return Image2;
    case 3: return Image3;
    case 4: return Image4;
    default: return nullptr;
    }
}

void TFrameDcDcFrm1::SetLamp(int step, const QPixmap& picture) {
    if (QLabel* lamp = Lamp(step)) {
        lamp->setPixmap(picture);
        // repaint draws at once rather than at the next event pass, so the lamp changes even while
        // the caller is blocked on the link.
        lamp->repaint();
    }
}

void TFrameDcDcFrm1::Prepare(const QPixmap& lampPicture) {
    Button1ModalResult = 0;
    // Cleared so that an EndWait left over from an earlier run does not end the new wait at once.
    endWait_ = false;
    Button1->setText(QStringLiteral("ok"));
    Memo1->clear();
    // Left 240, top 96 of the owner's client area, which in a main window
    // begins under its menu bar.
    QPoint clientArea;
    // qobject_cast gives null when there is no owner or the owner is not a QMainWindow; the offset
    // then counts from the owner's own origin.
    if (auto* window = qobject_cast<QMainWindow*>(parentWidget()))
        if (const QWidget* central = window->centralWidget()) clientArea = central->geometry().topLeft();
    move(clientArea + QPoint(240, 96));
    Button1->hide();
    show();
    raise();
    for (int step = 1; step <= 4; ++step) SetLamp(step, lampPicture);
}

bool TFrameDcDcFrm1::WaitForOk() {
    // processEvents can run code that deletes this frame; the guarded pointer turns null then, and
    // the loop has to stop before it touches any member.
    QPointer<TFrameDcDcFrm1> self(this);
    for (;;) {
        // The conditions are checked both before and after the event pass, so a press, hide or
        // EndWait delivered during processEvents ends the wait without one more sleep.
        if (Button1ModalResult == 1) return true;
        if (endWait_ || !isVisible()) return false;
        plat::services().processEvents();
        if (!self) return false;
        if (Button1ModalResult == 1) return true;
        if (endWait_ || !isVisible()) return false;
        // The pause spaces out the looks, so the loop does not spin between them.
        plat::services().sleepMs(kFrameDcDcWaitPaceMs);
    }
}

void TFrameDcDcFrm1::EndWait() { endWait_ = true; }
