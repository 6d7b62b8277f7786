// The main window's file commands: settings files ("LastConfig.bin" and
// "*.cfg"), the default settings, the choice of a new sounding folder, the
// export of a sounding and the opening of a stored one.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "app/Main.h"
#include "app/Maintools.h"
#include "engine/Config.h"
#include "platform/FileIo.h"
#include "platform/Services.h"
#include "platform/StringList.h"

namespace {

const QString kConfigFilter = QStringLiteral("Configuration file (*.cfg)");

// A settings file names at least one of the configuration keys; anything
// else (a sounding file, a picture) is refused instead of silently giving
// the defaults.
bool looksLikeSettings(const plat::StringList& list) {
    for (const char* key : {"LoopType", "LoopSize", "LarmorFreq", "PulseMoment", "StackMax"})
        if (list.indexOfName(QLatin1String(key)) >= 0) return true;
    return false;
}

QString withConfigExtension(const QString& path) {
    return QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".cfg") : path;
}

void setTabShown(QTabWidget* tabs, QWidget* page, bool visible) {
    const int i = tabs->indexOf(page);
    if (i >= 0) tabs->setTabVisible(i, visible);
}

} // namespace

// ---------------------------------------------------------------- settings files

void TMainFrm::LoadConfigurationBtnClick() {
    const QString path =
        plat::services().openFileName(QStringLiteral("Load configuration"), WritableSettingsFolder(), kConfigFilter);
    if (path.isEmpty()) return;
    plat::StringList list;
    QString error;
    if (!list.loadFromFile(path, &error)) {
        plat::services().showException(QStringLiteral("Cannot open file \"%1\". %2").arg(path, error));
        return;
    }
    if (!looksLikeSettings(list)) {
        plat::services().showException(QStringLiteral("\"%1\" is not a configuration file.").arg(path));
        return;
    }
    TMainUserConfig().LoadFromStrings(list);
    if (TUserConfig* c = UserConfig()) c->UpdateUserConfig();
}

void TMainFrm::SaveAsConfigurationBtnClick() {
    const QString path =
        plat::services().saveFileName(QStringLiteral("Save configuration"), WritableSettingsFolder(), kConfigFilter);
    if (path.isEmpty()) return;
    try {
        TMainUserConfig::SaveToFile(withConfigExtension(path));
    } catch (const plat::Exception& e) {
        plat::services().showException(e.message());
    }
}

bool TMainFrm::SaveConfigurationClick() {
    try {
        TMainUserConfig::SaveToFile(TMainUserConfig::LastConfigPath());
        return true;
    } catch (const plat::Exception& e) {
        plat::services().showException(e.message());
        return false;
    }
}

void TMainFrm::DefaultConfigurationBtnClick() { ShowDefaultConfig(); }

// ---------------------------------------------------------------- sounding folders

void TMainFrm::showFolderPathTooLong() {
    plat::messageBox(QStringLiteral("The path of this folder is too long to be stored with the sounding "
                                    "(at most %1 bytes). Please choose a folder with a shorter path.")
                         .arg(TConfig::DirectoryNameSize - 1),
                     QStringLiteral("Quillstane"), plat::Buttons::Ok, plat::Icon::Warning);
}

QString TMainFrm::SelectNewSoundingDirectory() {
    QString base = DataDirectory;
    if (!QFileInfo(base).isDir()) QDir().mkpath(base);
    for (;;) {
        // The first free "Sounding" + four digits under base, made at once
        // so the chooser opens on it.
        QString proposal;
        for (int n = 1; n <= 9999; ++n) {
            const QString candidate = QDir::cleanPath(base + QStringLiteral("/Sounding%1").arg(n, 4, 10, QChar('0')));
            if (!QFileInfo::exists(candidate)) {
                proposal = candidate;
                break;
            }
        }
        if (proposal.isEmpty() || !QDir().mkdir(proposal)) {
            // Nothing can be created there (full, read-only, missing): asking
            // again would only repeat the same failure.
            plat::messageBox(QStringLiteral("Directory Error"), QStringLiteral("Quillstane"), plat::Buttons::Ok,
                             plat::Icon::Error);
            return QString();
        }
        const QString chosenText =
            plat::services().selectDirectory(QStringLiteral("Select target directory"), proposal);
        if (chosenText.isEmpty()) {
            // Cancelled: no empty proposal folder is left behind.
            QDir().rmdir(proposal);
            return QString();
        }
        const QString chosen = QDir::cleanPath(chosenText);
        if (!TConfig::DirectoryNameFits(chosen)) {
            // The settings carry the folder in a field of 255 bytes; a cut
            // path would send the sounding into another folder.
            QDir().rmdir(proposal);
            showFolderPathTooLong();
            continue;
        }
        if (chosen == proposal) return chosen;
        QDir().rmdir(proposal);
        if (QDir().mkdir(chosen)) return chosen;
        // An existing folder may already hold a sounding: propose a new one
        // inside it instead.
        plat::messageBox(QStringLiteral("Please create new directory"), QStringLiteral("Quillstane"),
                         plat::Buttons::Ok);
        base = chosen;
    }
}

void TMainFrm::BrowseFilenameBtnClick() {
    LastDirectory = SelectNewSoundingDirectory();
    // An empty answer clears the folder, so the next run asks again; the
    // label follows so it never shows a folder that will not be used.
    DirectoryNameLbl->setText(LastDirectory.isEmpty() ? QString() : relativePath(DataDirectory, LastDirectory));
}

void TMainFrm::Exportandsave1Click() {
    const QString folder = SelectNewSoundingDirectory();
    if (folder.isEmpty() || !Instrument) return;
    exportSounding(folder);
}

void TMainFrm::OpenDataFileClick() {
    // Opening stored data replaces the instrument: never below a running
    // handshake, replay or command.
    if (commandRunning()) return;
    if (Powered) {
        plat::messageBox(QStringLiteral("Error, Power off Brova before used "), QStringLiteral("Quillstane"),
                         plat::Buttons::Ok);
        return;
    }
    const QString file = plat::services().openFileName(QStringLiteral("Select sounding directory"),
                                                       plat::joinPath(DataDirectory, QStringLiteral("BrovaBin.mrs")),
                                                       QStringLiteral("*.mrs (*.mrs)"));
    // The dialog let window messages run; something may have started meanwhile.
    if (file.isEmpty() || commandRunning()) return;
    const QFileInfo info(file);
    LastDirectory = QDir::cleanPath(info.absolutePath());
    DataDirectory = QDir::cleanPath(info.absoluteDir().absolutePath() + QStringLiteral("/.."));
    openStoredSounding();
}

void TMainFrm::OpenLastDataFileClick() {
    if (commandRunning()) return;
    if (Powered) {
        plat::messageBox(QStringLiteral("Error, Power off Brova before used "), QStringLiteral("Quillstane"),
                         plat::Buttons::Ok);
        return;
    }
    openStoredSounding();
}

void TMainFrm::openStoredSounding() {
    if (Instrument) {
        const int model = loadStoredSounding(LastDirectory);
        // A file that could not be read leaves nothing to browse.
        if (model < 0) return;
        setTabShown(PageControl1, ProtonTbs, model == 64);
    }
    EnableReviewControls(true);
}

void TMainFrm::EnableReviewControls(bool on) {
    for (QWidget* w : {static_cast<QWidget*>(WindBtn), static_cast<QWidget*>(RewindBtn)}) w->setEnabled(on);
    for (QAction* a : {Wind1, Rewind1, FFTMagnitude1, FFTPhase1, Exportandsave1}) a->setEnabled(on);
    NbPulseRgClick();
}
