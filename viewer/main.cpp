// Tidewell: viewer of the raw-data files of the multi-receiver instrument.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tidewell"));
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Tidewell"));
    w.show();
    return app.exec();
}
