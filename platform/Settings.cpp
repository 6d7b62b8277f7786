#include "platform/Settings.h"

#include <QSettings>

#include "platform/Format.h"

namespace plat {

namespace {
QString g_path;
}

void setSettingsPath(const QString& iniPath) { g_path = iniPath; }
QString settingsPath() { return g_path; }

Settings::Settings()
    : store_(g_path.isEmpty()
                 ? std::make_unique<QSettings>(QString::fromLatin1(Organisation), QString::fromLatin1(Application))
                 : std::make_unique<QSettings>(g_path, QSettings::IniFormat)) {
    // The file is parsed now, so that a damaged one is known before use.
    store_->allKeys();
    damaged_ = store_->status() == QSettings::FormatError;
}

Settings::Settings(const QString& iniPath) : store_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {
    store_->allKeys();
    damaged_ = store_->status() == QSettings::FormatError;
}

QString Settings::fileName() const { return store_->fileName(); }

Settings::~Settings() { store_->sync(); }

QString Settings::key(const QString& name) const { return QString::fromLatin1(Group) + QLatin1Char('/') + name; }

int Settings::readInt(const QString& name, int def) const {
    const QVariant v = store_->value(key(name));
    if (!v.isValid()) return def;
    return strToIntDef(v.toString(), def);
}

QString Settings::readText(const QString& name, const QString& def) const {
    const QVariant v = store_->value(key(name));
    return v.isValid() ? v.toString() : def;
}

bool Settings::contains(const QString& name) const { return store_->contains(key(name)); }

void Settings::writeInt(const QString& name, int value) { store_->setValue(key(name), value); }

void Settings::writeText(const QString& name, const QString& value) { store_->setValue(key(name), value); }

bool Settings::sync() {
    store_->sync();
    // A format error belongs to the reading of a damaged file and stays set
    // after a good write; only an access error means nothing was written.
    return store_->status() != QSettings::AccessError;
}

} // namespace plat
