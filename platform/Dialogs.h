// The message box and the input query that the services show, and the room
// every dialog keeps in its title bar for its caption. A caption is often
// the only text that says what a dialog is about (an input query names the
// value it asks for), so a dialog is never narrower than its whole caption
// with the title bar's icon and buttons beside it.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "platform/Services.h"

class QFont;
class QLineEdit;
class QMessageBox;
class QWidget;

namespace plat {

// Width of a title bar that shows title whole in the (bold) caption font
// derived from font, beside a window icon and up to three buttons.
int titleBarWidth(const QString& title, const QFont& font);

// Makes the window's layout at least titleBarWidth of its present title
// wide. The window must have its layout and its title.
void keepTitleInSight(QWidget* window);

// The message box of messageBox, built but not shown: the caption, the
// text, the icon and the class library's French buttons.
std::unique_ptr<QMessageBox> makeMessageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon);

// The input query: the prompt above a text box holding the default,
// "OK" and "Annuler".
class InputQueryDialog : public QDialog {
    Q_OBJECT
public:
    InputQueryDialog(const QString& caption, const QString& prompt, const QString& value, QWidget* parent = nullptr);
    QString value() const;
    QLineEdit* edit() const { return edit_; }

private:
    QLineEdit* edit_;
};

} // namespace plat
