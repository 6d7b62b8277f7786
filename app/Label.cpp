#include "app/Label.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

TLabelFrm* LabelFrm = nullptr;

TLabelFrm::TLabelFrm(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint) {
    if (!LabelFrm) LabelFrm = this;
    setObjectName(QStringLiteral("LabelFrm"));
    resize(392, 169);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setAutoFillBackground(true);
    Panel1->setBackgroundRole(QPalette::Highlight);
    outer->addWidget(Panel1);
    auto* inner = new QVBoxLayout(Panel1);
    LabelLbl = new QLabel(Panel1);
    LabelLbl->setObjectName(QStringLiteral("LabelLbl"));
    LabelLbl->setAlignment(Qt::AlignCenter);
    LabelLbl->setWordWrap(true);
    LabelLbl->setAutoFillBackground(true);
    QFont f(QStringLiteral("Arial"), 16);
    f.setBold(true);
    LabelLbl->setFont(f);
    QPalette pal = LabelLbl->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::red);
    LabelLbl->setPalette(pal);
    inner->addWidget(LabelLbl);
}

TLabelFrm::~TLabelFrm() {
    if (LabelFrm == this) LabelFrm = nullptr;
}

void TLabelFrm::showBanner() {
    if (QWidget* owner = parentWidget()) {
        const QRect g = owner->frameGeometry();
        move(g.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
}
