/*
 * Builds the message box and the input query the services show, with French button captions, and
 * widens each dialog so its whole title stays readable. titleBarWidth measures the title in the
 * bold caption font and adds room for the icon and buttons. keepTitleInSight turns that width into
 * a fixed spacer inside whatever layout the window has. makeMessageBox and InputQueryDialog call
 * it only after the title and layout are set, because the width comes from the present title.
 */
#include "platform/Dialogs.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

namespace plat {

// Example: a title 200 px wide at a line height of 16 px gives 200 + 8 × 16 = 328 px.
int titleBarWidth(const QString& title, const QFont& font) {
    QFont caption = font;
    caption.setBold(true);
    const QFontMetrics fm(caption);
    // The icon and the buttons are about a text line high and square, each
    // with a margin; eight line heights hold them on the usual desktops.
    return fm.horizontalAdvance(title) + 8 * fm.height();
}

void keepTitleInSight(QWidget* window) {
    QLayout* layout = window ? window->layout() : nullptr;
    if (!layout) return;
    // The spacer is zero high and fixed both ways, so it only sets a minimum width; the layout
    // takes ownership of it. A null window, or one without a layout, gets nothing.
    auto* room = new QSpacerItem(titleBarWidth(window->windowTitle(), window->font()), 0, QSizePolicy::Fixed,
                                 QSizePolicy::Fixed);
    // In a grid the spacer goes in a new bottom row spanning every column. qMax keeps the span at
    // least 1 for a grid with no columns.
    if (auto* grid = qobject_cast<QGridLayout*>(layout))
        grid->addItem(room, grid->rowCount(), 0, 1, qMax(1, grid->columnCount()));
    else if (auto* box = qobject_cast<QBoxLayout*>(layout))
        box->addSpacerItem(room);
    else if (auto* form = qobject_cast<QFormLayout*>(layout))
        form->addItem(room);
    else
        layout->addItem(room);
}

std::unique_ptr<QMessageBox> makeMessageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon) {
    auto box = std::make_unique<QMessageBox>();
    box->setWindowTitle(caption);
    box->setText(text);
    switch (icon) {
    case Icon::Information: box->setIcon(QMessageBox::Information); break;
    case Icon::Warning: box->setIcon(QMessageBox::Warning); break;
    case Icon::Error: box->setIcon(QMessageBox::Critical); break;
    case Icon::Question: box->setIcon(QMessageBox::Question); break;
    case Icon::None: break;
    }
    struct B { QMessageBox::StandardButton qt; const char* text; };
    auto add = [&](std::initializer_list<B> list) {
        // Each standard button keeps its role, so the box still reports which one was pressed;
        // only its caption is replaced.
        for (const B& b : list) box->addButton(b.qt)->setText(QString::fromUtf8(b.text));
    };
    // The class library's buttons carry French captions.
    switch (buttons) {
    case Buttons::Ok: add({{QMessageBox::Ok, "OK"}}); break;
    case Buttons::OkCancel: add({{QMessageBox::Ok, "OK"}, {QMessageBox::Cancel, "Annuler"}}); break;
    case Buttons::YesNo: add({{QMessageBox::Yes, "&Oui"}, {QMessageBox::No, "&Non"}}); break;
    case Buttons::YesNoCancel:
        add({{QMessageBox::Yes, "&Oui"}, {QMessageBox::No, "&Non"}, {QMessageBox::Cancel, "Annuler"}});
        break;
    case Buttons::RetryCancel: add({{QMessageBox::Retry, "&Réessayer"}, {QMessageBox::Cancel, "Annuler"}}); break;
    case Buttons::AbortRetryIgnore:
        add({{QMessageBox::Abort, "&Abandonner"}, {QMessageBox::Retry, "&Réessayer"}, {QMessageBox::Ignore, "&Ignorer"}});
        break;
    }
    keepTitleInSight(box.get());
    return box;
}

InputQueryDialog::InputQueryDialog(const QString& caption, const QString& prompt, const QString& value,
                                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle(caption);
    auto* label = new QLabel(prompt, this);
    edit_ = new QLineEdit(value, this);
    // Selecting the default lets the first keystroke replace it.
    edit_->selectAll();
    label->setBuddy(edit_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Annuler"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(edit_);
    layout->addWidget(buttons);
    // With a fixed size the dialog takes the layout's size hint, which includes the spacer added
    // next.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    keepTitleInSight(this);
}

QString InputQueryDialog::value() const { return edit_->text(); }

} // namespace plat
