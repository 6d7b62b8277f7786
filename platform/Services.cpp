#include "platform/Services.h"

#include "platform/Dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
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
    const std::unique_ptr<QMessageBox> box = makeMessageBox(text, caption, buttons, icon);
    switch (box->exec()) {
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
    InputQueryDialog query(caption, prompt, value, QApplication::activeWindow());
    if (query.exec() != QDialog::Accepted) return false;
    value = query.value();
    return true;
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
