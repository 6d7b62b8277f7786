// The program's stored settings (port, folders) in place of the registry:
// organisation "Corvane Rurerovuvar", application "Quillstane", group
// "Initialisation". Tests point the store at an INI file of their own.
#pragma once

#include <QString>
#include <memory>

class QSettings;

namespace plat {

class Settings {
public:
    // The user's settings of the program.
    Settings();
    // An INI file at path (tests, portable set-ups).
    explicit Settings(const QString& iniPath);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // A missing value, or one that is not an integer, gives def.
    int readInt(const QString& name, int def) const;
    QString readText(const QString& name, const QString& def) const;
    bool contains(const QString& name) const;
    void writeInt(const QString& name, int value);
    void writeText(const QString& name, const QString& value);
    // Writes pending changes; false when the store could not be written.
    // (A store that was damaged when read is still written whole.)
    bool sync();
    // True when the stored file could not be parsed: its values are not to
    // be trusted.
    bool damaged() const { return damaged_; }
    // The file behind the store.
    QString fileName() const;

    static constexpr const char* Organisation = "Corvane Rurerovuvar";
    static constexpr const char* Application = "Quillstane";
    static constexpr const char* Group = "Initialisation";

private:
    QString key(const QString& name) const;
    std::unique_ptr<QSettings> store_;
    bool damaged_ = false;
};

// Where Settings() stores; an empty path (the default) means the user's
// native settings. Tests set an INI path so they never touch the real ones.
void setSettingsPath(const QString& iniPath);
QString settingsPath();

} // namespace plat
