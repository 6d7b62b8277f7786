/*
 * Builds the modal dialog that asks what to do with a sounding folder: a sunken label for the
 * folder name, a four-item RadioGroup with two moment edits placed inside its grid, and OK and
 * Cancel buttons that accept or reject the dialog. The dialog opens on the new-directory item with
 * both edits disabled. Each click on an item runs RadioGroup1Click, which enables only the edit
 * beside the chosen item. After the dialog closes, the caller reads the chosen item from
 * RadioGroup1 and the moments from the two edits.
 */
#include "app/Restart.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/Widgets.h"
#include "platform/Dialogs.h"

TReStartFrm::TReStartFrm(QWidget* owner) : QDialog(owner, Qt::Tool) {
    setObjectName(QStringLiteral("ReStartFrm"));
    setWindowTitle(QStringLiteral("Data sounding storage"));
    setModal(true);
    resize(512, 254);

    DirectoryNameLbl = new QLabel(this);
    DirectoryNameLbl->setObjectName(QStringLiteral("DirectoryNameLbl"));
    DirectoryNameLbl->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    DirectoryNameLbl->setTextInteractionFlags(Qt::TextSelectableByMouse);

    RadioGroup1 = new RadioGroup(QString(),
                                 {QStringLiteral("Overwrite current directory"),
                                  QStringLiteral("Restart a specific moment <Q> :"),
                                  QStringLiteral("Restart sounding from a specific moment <Q> :"),
                                  QStringLiteral("Create new target directory")},
                                 this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    // Both edits start disabled because the starting item, NewDirectory, has no edit beside it.
    SpecificPulseMomentEdt = new SpinEdit(this);
    SpecificPulseMomentEdt->setObjectName(QStringLiteral("SpecificPulseMomentEdt"));
    PulseMomentEdt = new SpinEdit(this);
    PulseMomentEdt->setObjectName(QStringLiteral("PulseMomentEdt"));
    for (SpinEdit* e : {SpecificPulseMomentEdt, PulseMomentEdt}) {
        e->setLimits(0, 100);
        e->setEnabled(false);
    }
    // Each moment edit sits on the row of its item, both edits in one column
    // right of the items, the rest of the row left empty.
    if (auto* grid = qobject_cast<QGridLayout*>(RadioGroup1->layout())) {
        // items[i] is taken as item i, since the group creates its buttons in item order as its
        // own children.
        const QList<QRadioButton*> items = RadioGroup1->findChildren<QRadioButton*>();
        int column = 0;
        for (int i : {RestartMoment, RestartFromMoment}) {
            // A group with fewer buttons, or a button missing from the grid, simply leaves that
            // edit out of the layout.
            if (i >= items.size()) continue;
            const int at = grid->indexOf(items[i]);
            if (at < 0) continue;
            int row = 0, col = 0, rowSpan = 0, colSpan = 0;
            grid->getItemPosition(at, &row, &col, &rowSpan, &colSpan);
            // col + 1 is the cell just right of the item, on the item's row.
            grid->addWidget(i == RestartMoment ? SpecificPulseMomentEdt : PulseMomentEdt, row, col + 1);
            // With a one-column group the items sit in column 0 and the edits in column 1, so the
            // stretch goes to column 2 and keeps items and edits packed to the left.
            column = col + 2;
        }
        grid->setColumnStretch(column, 1);
    }
    // Checking the item in code does not emit RadioGroup::clicked, so RadioGroup1Click does not
    // run here, and the edits keep the disabled state set above.
    RadioGroup1->setItemIndex(NewDirectory);
    // The clicked id is ignored; the handler reads the checked item itself.
    connect(RadioGroup1, &RadioGroup::clicked, this, [this](int) { RadioGroup1Click(); });

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(new QLabel(QStringLiteral("Storage directory of current data sounding :"), this));
    outer->addWidget(DirectoryNameLbl);
    outer->addWidget(RadioGroup1, 1);
    outer->addLayout(buttons);
    plat::keepTitleInSight(this);
}

TReStartFrm::~TReStartFrm() = default;

void TReStartFrm::RadioGroup1Click() {
    // With no item checked, itemIndex is -1 and both edits end up disabled.
    const int item = RadioGroup1->itemIndex();
    PulseMomentEdt->setEnabled(item == RestartFromMoment);
    SpecificPulseMomentEdt->setEnabled(item == RestartMoment);
}
