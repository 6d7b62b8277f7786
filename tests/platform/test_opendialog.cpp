// The open dialog of the real services, driven as an operator drives it: a
// preset file name is matched to the file in whichever folder the dialog
// shows, whatever the case of its letters, so "Open" is usable at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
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

void settle() {
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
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
        settle();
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
        settle();
        boxInSounding = nameBox(d);
        openInSounding = openButton(d)->isEnabled();
        // Back to the data folder with the name as preset, then forward
        // again: the name follows the file there too.
        d->findChild<QToolButton*>(QStringLiteral("backButton"))->click();
        settle();
        d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("BrovaBin.mrs"));
        d->findChild<QToolButton*>(QStringLiteral("forwardButton"))->click();
        settle();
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
