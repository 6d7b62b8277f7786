// Quillstane: the field program of the sounding instruments.
#include <QApplication>
#include <QMainWindow>

#include "platform/Services.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillstane"));
    QStringList words = QApplication::arguments();
    words.removeFirst();
    plat::services().setArgs(words);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Quillstane"));
    w.show();
    return app.exec();
}
