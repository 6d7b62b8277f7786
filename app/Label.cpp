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
    // The label fills the panel inside its bevel, so the colours the banner
    // is given are what the operator sees, not the panel's own background.
    auto* inner = new QVBoxLayout(Panel1);
    inner->setContentsMargins(Panel1->frameWidth(), Panel1->frameWidth(), Panel1->frameWidth(), Panel1->frameWidth());
    inner->setSpacing(0);
    LabelLbl = new QLabel(Panel1);
    LabelLbl->setObjectName(QStringLiteral("LabelLbl"));
    LabelLbl->setAlignment(Qt::AlignCenter);
    LabelLbl->setWordWrap(true);
    LabelLbl->setAutoFillBackground(true);
    // Its own roles: a child takes its parent's background role otherwise,
    // and the panel's highlight role would draw white on the highlight
    // colour whatever colours the label is given.
    LabelLbl->setBackgroundRole(QPalette::Window);
    LabelLbl->setForegroundRole(QPalette::WindowText);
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
