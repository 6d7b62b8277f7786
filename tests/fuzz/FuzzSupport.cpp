#include "FuzzSupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <memory>

#include "platform/FileIo.h"
#include "platform/Format.h"
#include "support/FakeServices.h"

namespace fuzzing {

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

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
    // In memory where the system offers it: targets write a file per input.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/quillstane-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/quillstane-fuzz-XXXXXX"));
    return dir.path();
}

QString WriteScratchFile(const QString& name, const QByteArray& data) {
    const QString path = plat::joinPath(ScratchFolder(), name);
    // A fresh file rather than a truncated one: truncating a file the last
    // input wrote waits for that data to reach the disk first (ext4). Plain
    // system calls: this runs once per input of the targets that read files.
    const QByteArray native = QFile::encodeName(path);
    ::unlink(native.constData());
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        for (qsizetype done = 0; done < data.size();) {
            const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
            if (n <= 0) break;
            done += n;
        }
        ::close(fd);
    }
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
