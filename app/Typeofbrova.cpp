/*
 * Builds a fixed-size modal dialog with a type list and two number edits, backed by three pointers
 * owned by the caller. Values come in through FormCreate at construction and go out only through
 * BitBtn1Click, which checks both texts before writing any pointer. Null pointers are accepted: a
 * null one reads as 0, and nothing is written through it. There is no Cancel button; closing the
 * dialog by its title-bar button writes nothing.
 */
#include "app/Typeofbrova.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Dialogs.h"
#include "platform/Format.h"
#include "platform/Services.h"

#include <utility>

// CustomizeWindowHint together with the title, system-menu and close hints gives the frame just a
// title and a close button.
TTypeOfBrovaFrm::TTypeOfBrovaFrm(QWidget* owner, float* inductance, float* larmorFrequency, int* kind)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      kind_(kind), inductance_(inductance), larmor_(larmorFrequency) {
    setObjectName(QStringLiteral("TypeOfBrovaFrm"));
    setWindowTitle(QStringLiteral("Type of Brova"));
    setModal(true);

    SelectBrovaTypeCB = new QComboBox(this);
    SelectBrovaTypeCB->setObjectName(QStringLiteral("SelectBrovaTypeCB"));
    // Item positions equal the kind numbers 0, 1 and 2 that FormCreate selects and BitBtn1Click
    // stores.
    SelectBrovaTypeCB->addItems({QStringLiteral("Brova "), QStringLiteral("Brova Orin/Mesk"),
                                 QStringLiteral("Brova Tavi")});
    // The "0" text is replaced by FormCreate at the end of the constructor.
    LoopInductanceEdt = new QLineEdit(QStringLiteral("0"), this);
    LoopInductanceEdt->setObjectName(QStringLiteral("LoopInductanceEdt"));
    LarmorFrequencyEdt = new QLineEdit(QStringLiteral("0"), this);
    LarmorFrequencyEdt->setObjectName(QStringLiteral("LarmorFrequencyEdt"));
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TTypeOfBrovaFrm::BitBtn1Click);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Select type of Brova :"), this), 0, 0);
    grid->addWidget(SelectBrovaTypeCB, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Loop antenna inductance (micro H) :"), this), 2, 0);
    grid->addWidget(LoopInductanceEdt, 3, 0);
    grid->addWidget(new QLabel(QStringLiteral("Larmor frequency (Hz) :"), this), 4, 0);
    grid->addWidget(LarmorFrequencyEdt, 5, 0);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addStretch();
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addStretch();
    outer->addLayout(buttons);
    plat::keepTitleInSight(this);
    // Dialog border: the form's client size (or what the contents need), not
    // resizable.
    setFixedSize(sizeHint().expandedTo(QSize(274, 201)));

    // FormCreate runs last because it needs every widget already created.
    FormCreate();
}

TTypeOfBrovaFrm::~TTypeOfBrovaFrm() = default;

void TTypeOfBrovaFrm::FormCreate() {
    // A null kind pointer selects item 0.
    const int kind = kind_ ? *kind_ : 0;
    // A kind outside the list leaves nothing chosen.
    SelectBrovaTypeCB->setCurrentIndex(kind >= 0 && kind < SelectBrovaTypeCB->count() ? kind : -1);
    // With the "#.#" pattern, an inductance of 12.34 shows as "12.3", so values with more decimals
    // lose precision if OK writes them back.
    LoopInductanceEdt->setText(plat::formatFloat(QStringLiteral("#.#"), inductance_ ? *inductance_ : 0.0f));
    LarmorFrequencyEdt->setText(plat::formatFloat(QStringLiteral("#.#"), larmor_ ? *larmor_ : 0.0f));
}

void TTypeOfBrovaFrm::BitBtn1Click() {
    // Without a chosen type there is nothing to pass on.
    const int index = SelectBrovaTypeCB->currentIndex();
    // With no type chosen, OK does nothing and shows no message; the dialog stays open.
    if (index < 0) return;
    // Both numbers are checked before anything is stored: a bad one is
    // shown to the operator, its edit gets the focus and the dialog stays
    // open with the caller's values untouched.
    double inductance = 0, larmor = 0;
    // The inductance is checked first, so when both texts are bad only the inductance error is
    // shown.
    for (auto [edit, value] : {std::pair{LoopInductanceEdt, &inductance}, std::pair{LarmorFrequencyEdt, &larmor}}) {
        const QString text = edit->text().trimmed();
        if (!plat::tryStrToFloat(text, *value)) {
            // The result code is set back to 0 (Rejected) while the dialog stays open.
            setResult(0);
            // The message quotes the trimmed text, which is the text that was parsed.
            plat::services().showException(QStringLiteral("'%1' is not a valid floating point value").arg(text));
            edit->setFocus();
            edit->selectAll();
            return;
        }
    }
    if (kind_) *kind_ = index;
    // The checked doubles are narrowed to float only when they are stored.
    if (inductance_) *inductance_ = static_cast<float>(inductance);
    if (larmor_) *larmor_ = static_cast<float>(larmor);
    // done(Accepted) closes the dialog and makes exec return Accepted.
    done(QDialog::Accepted);
}
