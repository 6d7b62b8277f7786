#include "platform/Services.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace plat {

namespace {
Services* g_installed = nullptr;

QtServices& defaultServices() {
    static QtServices s;
    return s;
}
} // namespace

Services& services() { return g_installed ? *g_installed : defaultServices(); }

void setServices(Services* s) { g_installed = s; }

uint32_t QtServices::tickMs() {
    static QElapsedTimer timer = [] { QElapsedTimer t; t.start(); return t; }();
    return static_cast<uint32_t>(timer.elapsed());
}

void QtServices::sleepMs(uint32_t ms) { QThread::msleep(ms); }

QDateTime QtServices::now() { return QDateTime::currentDateTime(); }

void QtServices::processEvents() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtServices::setBusyCursor(bool busy) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    if (busy) {
        if (busyDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (busyDepth_ > 0) {
        if (--busyDepth_ == 0) QApplication::restoreOverrideCursor();
    }
}

int QtServices::messageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon) {
    QMessageBox box;
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    case Icon::None: break;
    }
    struct B { QMessageBox::StandardButton qt; int answer; const char* text; };
    auto add = [&](std::initializer_list<B> list) {
        for (const B& b : list) box.addButton(b.qt)->setText(QString::fromUtf8(b.text));
    };
    // The class library's buttons carry French captions.
    switch (buttons) {
    case Buttons::Ok: add({{QMessageBox::Ok, mrOk, "OK"}}); break;
    case Buttons::OkCancel: add({{QMessageBox::Ok, mrOk, "OK"}, {QMessageBox::Cancel, mrCancel, "Annuler"}}); break;
    case Buttons::YesNo: add({{QMessageBox::Yes, mrYes, "&Oui"}, {QMessageBox::No, mrNo, "&Non"}}); break;
    case Buttons::YesNoCancel:
        add({{QMessageBox::Yes, mrYes, "&Oui"}, {QMessageBox::No, mrNo, "&Non"}, {QMessageBox::Cancel, mrCancel, "Annuler"}});
        break;
    case Buttons::RetryCancel: add({{QMessageBox::Retry, mrRetry, "&Réessayer"}, {QMessageBox::Cancel, mrCancel, "Annuler"}}); break;
    case Buttons::AbortRetryIgnore:
        add({{QMessageBox::Abort, mrAbort, "&Abandonner"}, {QMessageBox::Retry, mrRetry, "&Réessayer"},
             {QMessageBox::Ignore, mrIgnore, "&Ignorer"}});
        break;
    }
    const int r = box.exec();
    switch (r) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Cancel: return mrCancel;
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    case QMessageBox::Retry: return mrRetry;
    case QMessageBox::Abort: return mrAbort;
    case QMessageBox::Ignore: return mrIgnore;
    default: return buttons == Buttons::Ok ? mrOk : mrCancel;
    }
}

bool QtServices::inputQuery(const QString& caption, const QString& prompt, QString& value) {
    bool ok = false;
    const QString v = QInputDialog::getText(nullptr, caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok) value = v;
    return ok;
}

QString QtServices::openFileName(const QString& caption, const QString& dir, const QString& filter) {
    QFileDialog dialog(nullptr, caption, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A preset file name (dir naming a file) is matched to the file of that
    // name in whichever folder the dialog shows, whatever the case of its
    // letters: on a case-sensitive file system the preset as typed would
    // keep "Open" unusable until the file is clicked.
    const QFileInfo preset(dir);
    if (!dir.isEmpty() && !preset.isDir()) {
        const QString name = preset.fileName();
        auto follow = [&dialog, name](const QString& folder) {
            const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
            for (const QString& f : files) {
                if (f.compare(name, Qt::CaseInsensitive) != 0) continue;
                // The dialog leaves a name box that has the focus alone on
                // selectFile; the box is set as if the name had been typed.
                auto* box = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (box && dialog.isVisible())
                    box->setText(f);
                else
                    dialog.selectFile(f);
                return;
            }
        };
        follow(preset.absolutePath());
        // Every change of the folder shown (entered from the list, the
        // "Look in" box, back and forward) changes the root of its model.
        if (auto* model = dialog.findChild<QFileSystemModel*>())
            QObject::connect(model, &QFileSystemModel::rootPathChanged, &dialog, follow);
        else
            QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog, follow);
    }
    if (dialog.exec() != QDialog::Accepted) return QString();
    return dialog.selectedFiles().value(0);
}

QString QtServices::saveFileName(const QString& caption, const QString& dir, const QString& filter) {
    return QFileDialog::getSaveFileName(nullptr, caption, dir, filter);
}

QString QtServices::selectDirectory(const QString& caption, const QString& dir) {
    return QFileDialog::getExistingDirectory(nullptr, caption, dir);
}

void QtServices::showException(const QString& text) {
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(), text);
}

int QtServices::runDialog(QDialog& dialog) { return dialog.exec(); }

} // namespace plat
