// Quillstane: the field program of the sounding instruments.
#include <QApplication>

#include "app/Label.h"
#include "app/Main.h"
#include "platform/Services.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillstane"));
    QStringList words = QApplication::arguments();
    words.removeFirst();
    plat::services().setArgs(words);
    try {
        MainFrm = new TMainFrm;
        LabelFrm = new TLabelFrm(MainFrm);
        MainFrm->show();
        const int rc = app.exec();
        delete MainFrm;  // the banner goes with its owner
        return rc;
    } catch (const std::exception& e) {
        plat::services().showException(QString::fromLocal8Bit(e.what()));
        return 0;
    }
}
