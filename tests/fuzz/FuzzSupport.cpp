#include "FuzzSupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "platform/FileIo.h"
#include "platform/Format.h"
#include "support/FakeServices.h"

namespace fuzzing {

QByteArray Bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    plat::setDecimalSeparator(QLatin1Char('.'));
}

QString ScratchFolder() {
    static QTemporaryDir dir;
    return dir.path();
}

QString WriteScratchFile(const QString& name, const QByteArray& data) {
    const QString path = plat::joinPath(ScratchFolder(), name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(data);
    return path;
}

testing_support::FakeServices& Services() {
    EnsureApplication();
    static testing_support::FakeServices services;
    services.boxes.clear();
    services.exceptions.clear();
    services.queries.clear();
    return services;
}

} // namespace fuzzing
