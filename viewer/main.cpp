// Tidewell: viewer of the ".Pro" raw-data files of the multi-receiver
// instrument.
#include <QApplication>
#include <QVariant>
#include <exception>

#include "platform/Services.h"
#include "viewer/Main.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tidewell"));
    app.setProperty("helpFile", QStringLiteral("read and export  .pro rawdata  file"));
    // Hands the shared services the command-line arguments without the program name, before the
    // window is built.
    plat::services().setArgs(QApplication::arguments().mid(1));
    try {
        // The window is built inside the try, so an exception from its construction or the event
        // loop is shown in the exception display and main returns 1.
        TMainFrm w;
        w.show();
        return app.exec();
    } catch (const std::exception& e) {
        plat::services().showException(QString::fromStdString(e.what()));
        return 1;
    }
}
