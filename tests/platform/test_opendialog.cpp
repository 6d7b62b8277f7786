// The open dialog of the real services, driven as an operator drives it: a
// preset file name is matched to the file in whichever folder the dialog
// shows, whatever the case of its letters, so "Open" is usable at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "platform/Services.h"

namespace {

QFileDialog* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// Runs step on the dialog once it is up, waiting for its folder listing.
void whenShown(std::function<void(QFileDialog*)> step) {
    QTimer::singleShot(50, [step] {
        QFileDialog* d = openDialog();
        if (!d) {
            ADD_FAILURE() << "no open dialog";
            return;
        }
        step(d);
        // Never left open, whatever the step found.
        if (d->isVisible()) d->reject();
    });
}

// Lets the dialog's events run until its folder is listed and done holds
// (when given), then a few rounds more. The listing comes from a thread of
// the dialog's own, late on a busy machine: the bound is only for one that
// never comes.
void settle(QFileDialog* d, const std::function<bool()>& done = nullptr) {
    auto* model = d->findChild<QFileSystemModel*>();
    auto listed = [&] {
        return model && model->rowCount(model->index(d->directory().absolutePath())) > 0 && (!done || done());
    };
    QElapsedTimer waited;
    waited.start();
    while (!listed() && waited.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

QString nameBox(QFileDialog* d) { return d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(); }
QPushButton* openButton(QFileDialog* d) {
    return d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open);
}

TEST(OpenDialog, PresetNameFollowsTheFileWhateverItsCase) {
    QTemporaryDir tmp;
    const QString data = tmp.filePath(QStringLiteral("data"));
    const QString sounding = data + QStringLiteral("/Sounding0001");
    ASSERT_TRUE(QDir().mkpath(sounding));
    QFile file(sounding + QStringLiteral("/BrovaBin.Mrs"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    QString boxInData, boxInSounding, boxAfterForward;
    bool openInData = true, openInSounding = false;
    whenShown([&](QFileDialog* d) {
        settle(d);
        boxInData = nameBox(d);
        openInData = openButton(d)->isEnabled();
        // The operator opens the sounding folder from the list.
        auto* list = d->findChild<QListView*>(QStringLiteral("listView"));
        auto* model = d->findChild<QFileSystemModel*>();
        if (!list || !model) {
            ADD_FAILURE() << "no folder list";
            return;
        }
        emit list->activated(model->index(sounding));
        settle(d, [&] { return openButton(d)->isEnabled(); });
        boxInSounding = nameBox(d);
        openInSounding = openButton(d)->isEnabled();
        // Back to the data folder with the name as preset, then forward
        // again: the name follows the file there too.
        d->findChild<QToolButton*>(QStringLiteral("backButton"))->click();
        settle(d);
        d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("BrovaBin.mrs"));
        d->findChild<QToolButton*>(QStringLiteral("forwardButton"))->click();
        settle(d, [&] { return openButton(d)->isEnabled(); });
        boxAfterForward = nameBox(d);
        openButton(d)->click();
    });
    plat::QtServices services;
    const QString chosen = services.openFileName(QStringLiteral("Select sounding directory"),
                                                 data + QStringLiteral("/BrovaBin.mrs"), QStringLiteral("*.mrs (*.mrs)"));
    // No such file in the data folder: the preset stays, Open is not usable.
    EXPECT_EQ(boxInData, QStringLiteral("BrovaBin.mrs"));
    EXPECT_FALSE(openInData);
    // In the sounding folder the box holds the file's own name and Open works.
    EXPECT_EQ(boxInSounding, QStringLiteral("BrovaBin.Mrs"));
    EXPECT_TRUE(openInSounding);
    EXPECT_EQ(boxAfterForward, QStringLiteral("BrovaBin.Mrs"));
    EXPECT_EQ(QDir::cleanPath(chosen), QDir::cleanPath(sounding + QStringLiteral("/BrovaBin.Mrs")));
}

} // namespace
