/*
 * Wraps QSaveFile and QFile so callers get a bool and, when they ask, the device's error text, and
 * joins a folder and a name with '/' separators.
 */
#include "platform/FileIo.h"

#include <QFile>
#include <QSaveFile>

namespace plat {

bool writeFileAtomic(const QString& path, const QByteArray& data, QString* error) {
    QSaveFile f(path);
    // With no direct-write fallback, a folder where no temporary file can be made fails the open
    // rather than overwriting path in place.
    f.setDirectWriteFallback(false);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    if (f.write(data) != data.size()) {
        if (error) *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

bool readWholeFile(const QString& path, QByteArray& data, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    data = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

QString joinPath(const QString& folder, const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString f = folder;
    f.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (n.startsWith(QLatin1Char('/'))) n.remove(0, 1);
    if (f.isEmpty()) return n;
    if (!f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    return f + n;
}

} // namespace plat
