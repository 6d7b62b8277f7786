// Start-up and shut-down of the main window: the stored settings, the form
// creation (limits, command-line words, last settings), the link icon and the
// device-list watch, the help file, and the close sequence.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include "app/Main.h"
#include "app/About.h"
#include "app/Datetime.h"
#include "app/Maintools.h"
#include "app/Widgets.h"
#include "engine/Config.h"
#include "engine/Mailbox.h"
#include "platform/FileIo.h"
#include "platform/Services.h"
#include "platform/SerialControl.h"
#include "platform/Settings.h"
#include "platform/StringList.h"
#include "platform/UsbConverter.h"
#include "port/Portcom.h"
#include "port/Portusb.h"

namespace {

QString g_programFolder;

// A folder the program may create files in: tried with a real temporary
// file, since permission bits alone do not tell (read-only mounts, root).
bool folderWritable(const QString& folder) {
    if (!QFileInfo(folder).isDir()) return false;
    QTemporaryFile probe(plat::joinPath(folder, QStringLiteral("probe_XXXXXX")));
    return probe.open();
}

bool sameWord(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

void setTabShown(QTabWidget* tabs, QWidget* page, bool visible) {
    const int i = tabs->indexOf(page);
    if (i >= 0) tabs->setTabVisible(i, visible);
}

} // namespace

// ---------------------------------------------------------------- places

QString TMainFrm::ProgramFolder() {
    return g_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : g_programFolder;
}

void TMainFrm::SetProgramFolder(const QString& folder) { g_programFolder = folder; }

QString TMainFrm::WritableSettingsFolder() {
    const QString program = ProgramFolder();
    if (folderWritable(program)) return program;
    // Installed read-only (a system folder): the user's own place instead.
    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(user);
    return user;
}

QString TMainFrm::LastConfigReadPath() {
    const QString name = QLatin1String(TMainUserConfig::LastConfigFileName);
    const QString writable = plat::joinPath(WritableSettingsFolder(), name);
    if (QFileInfo::exists(writable)) return writable;
    return plat::joinPath(ProgramFolder(), name);
}

// ---------------------------------------------------------------- construction

void TMainFrm::constructorSteps() {
    // The device list: a device node appearing or going away in /dev is the
    // notice that a serial or USB converter was plugged or unplugged.
    DeviceWatch = new QFileSystemWatcher(this);
    DeviceWatch->setObjectName(QStringLiteral("DeviceWatch"));
    if (QFileInfo(QStringLiteral("/dev")).isDir()) DeviceWatch->addPath(QStringLiteral("/dev"));
    connect(DeviceWatch, &QFileSystemWatcher::directoryChanged, this, [this] { MainWindowProc(); });

    DataDirectory = QDir::homePath() + QStringLiteral("/Quillstane_Data");
    ReadSettings();
    Application = qobject_cast<QApplication*>(QCoreApplication::instance());

    closeRetry_ = new QTimer(this);
    closeRetry_->setInterval(50);
    connect(closeRetry_, &QTimer::timeout, this, [this] {
        if (!commandRunning()) {
            closeRetry_->stop();
            close();
        }
    });
}

namespace {

// What the operator is told about a damaged settings file.
QString damagedFileText(const QString& path, const QString& aside, const QString& fallback) {
    QString text = QStringLiteral("The settings file \"%1\" is damaged; %2 are used.").arg(path, fallback);
    if (!aside.isEmpty()) text += QStringLiteral(" The damaged file was kept as \"%1\".").arg(aside);
    return text;
}

} // namespace

void TMainFrm::ReadSettings() {
    {
        plat::Settings check;
        if (check.damaged()) {
            // Its values are not trusted: the defaults stand, and the file is
            // kept aside so that closing writes a fresh one.
            const QString path = check.fileName();
            const QString aside = KeepDamagedFile(path);
            plat::messageBox(damagedFileText(path, aside, QStringLiteral("the default port and folders")),
                             QStringLiteral("Quillstane"), plat::Buttons::Ok, plat::Icon::Warning);
            return;
        }
    }
    plat::Settings st;
    PortNum = st.readInt(QStringLiteral("PortNum"), PortNum);
    // Only the five links exist; anything else (hand-edited or damaged
    // settings) falls back to COM 1.
    if (PortNum < 1 || PortNum > 5) PortNum = 1;
    NumInv = st.readText(QStringLiteral("NumInv"), NumInv);
    LastDirectory = st.readText(QStringLiteral("LastDirectory"), LastDirectory);
    DataDirectory = st.readText(QStringLiteral("DataDirectory"), DataDirectory);
    if (DataDirectory.isEmpty()) DataDirectory = QDir::homePath() + QStringLiteral("/Quillstane_Data");
    // Optional device paths (hand-set, never written back): COM 1..4 and a
    // fixed USB converter. Empty or absent keeps the built-in choice. Read
    // here, before any port object exists, so the first open already uses them.
    for (int n = 1; n <= 4; ++n) {
        const QString path = st.readText(QStringLiteral("Port%1Path").arg(n), QString()).trimmed();
        if (!path.isEmpty()) plat::SerialControl::setPortPath(n, path);
    }
    const QString usbPath = st.readText(QStringLiteral("UsbDevicePath"), QString()).trimmed();
    if (!usbPath.isEmpty()) plat::SerialUsbConverter::setDevicePath(usbPath);
    if (!st.sync())
        plat::messageBox(QStringLiteral("The stored settings could not be read; the defaults are used."),
                         QStringLiteral("Quillstane"), plat::Buttons::Ok);
}

void TMainFrm::WriteSettings() {
    plat::Settings st;
    st.writeInt(QStringLiteral("PortNum"), PortNum);
    st.writeText(QStringLiteral("NumInv"), NumInv);
    st.writeText(QStringLiteral("LastDirectory"), LastDirectory);
    st.writeText(QStringLiteral("DataDirectory"), DataDirectory);
    if (!st.sync())
        plat::messageBox(QStringLiteral("The settings could not be saved."), QStringLiteral("Quillstane"),
                         plat::Buttons::Ok);
}

// ---------------------------------------------------------------- form creation

void TMainFrm::FormCreate() {
    delete Mailbox;
    Mailbox = new TButtonMessage;

    Processing1->menuAction()->setVisible(false);
    Checking1->menuAction()->setVisible(false);

    setControlLimits();

    ApplyConfigurationBtn->setEnabled(false);
    PageControl1->setCurrentWidget(ConfigurationTS);
    setTabShown(PageControl1, HardwareTbs, false);
    setTabShown(PageControl1, SignalTbs, false);
    HardTest1->menuAction()->setVisible(false);
    applyCommandWords();

    setTabShown(PageControl1, ProtonTbs, true);
    for (QWidget* panel : {static_cast<QWidget*>(RxPanel1), static_cast<QWidget*>(RxPanel2),
                           static_cast<QWidget*>(RxPanel3), static_cast<QWidget*>(RxPanel4)})
        EnableChildControls(panel, false);

    deleteInstrument();
    createDefaultInstrument();

    // The settings of the last run, else the defaults.
    const QString last = LastConfigReadPath();
    bool restored = false;
    if (QFileInfo::exists(last)) {
        plat::StringList list;
        QString error;
        const bool read = list.loadFromFile(last, &error);
        if (read && !LooksLikeSettings(list)) {
            // Read, but no settings in it (the check "Load..." makes): the
            // file is kept aside so that closing writes a fresh one.
            const QString aside = KeepDamagedFile(last);
            plat::messageBox(damagedFileText(last, aside, QStringLiteral("the default settings")),
                             QStringLiteral("Quillstane"), plat::Buttons::Ok, plat::Icon::Warning);
        } else if (read) {
            TMainUserConfig().LoadFromStrings(list);
            if (TUserConfig* c = UserConfig()) c->UpdateUserConfig();
            restored = true;
        } else {
            plat::services().showException(QStringLiteral("Cannot open file \"%1\". %2").arg(last, error));
        }
    }
    if (!restored) ShowDefaultConfig();
    // The Configuration tab is the one shown at start.
    ConfigurationTSShow();

    Powered = false;
    RsOnImg->hide();
    RsOffImg->show();
    ClearStatusFields(StatusMoment::PowerOff);
    setTag(RunBtn, 0);
    RunBtn->setEnabled(false);
    Stop1->setShortcut(QKeySequence(Qt::Key_Escape));
    NewNoiseMeasureBtn->setEnabled(false);

    delete Port;
    Port = nullptr;
    ShowPortImage(true);

    for (const QString& word : plat::services().args())
        if (sameWord(word, "phase-cycling")) {
            setWindowTitle(windowTitle() + QStringLiteral("<Phase cycling>"));
            break;
        }
}

void TMainFrm::applyCommandWords() {
    const QString first = plat::services().param(1);
    if (sameWord(first, "test")) {
        HardTest1->menuAction()->setVisible(true);
        Checkfilter1->setVisible(true);
        setTabShown(PageControl1, SignalTbs, true);
        setTabShown(PageControl1, HardwareTbs, true);
    } else if (sameWord(first, "check")) {
        Checkfilter1->setVisible(true);
    }
}

void TMainFrm::ShowDefaultConfig() {
    if (TUserConfig* c = UserConfig()) {
        c->TConfig::SetDefaults();
        c->TXConfig::SetDefaults();
        c->ShowUserConfig();
        return;
    }
    TUserConfig defaults;
    defaults.ShowUserConfig();
}

// ---------------------------------------------------------------- show

void TMainFrm::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (!shownOnce_) {
        shownOnce_ = true;
        // After the window is on screen, so the splash sits above it.
        QTimer::singleShot(0, this, [this] { FormShow(); });
    }
}

void TMainFrm::FormShow() {
    showSplash();
    ScheduledStart = plat::services().now();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------- link icon

void TMainFrm::ShowPortImage(bool recreate) {
    if (recreate && (!Port || Port->OpenedOnce == 0)) {
        delete Port;
        Port = nullptr;
        if (PortNum == 5)
            Port = new TPortUSB(this);
        else
            Port = new TPortCOM(this);
        attachLinkHooks();
    }
    Image2->clear();
    for (QAction* a : {Com11, Com21, Com31, Com41, USBLink1}) a->setChecked(false);
    if (PortNum >= 1 && PortNum <= 4) {
        Image2->setPixmap(ImageList3.value(PortNum + 1));
        QAction* entries[] = {Com11, Com21, Com31, Com41};
        entries[PortNum - 1]->setChecked(true);
    } else if (PortNum == 5) {
        Image2->setPixmap(ImageList3.value(UsbDeviceCount() > 0 ? 1 : 0));
        USBLink1->setChecked(true);
    }
    Image2->update();
}

int TMainFrm::UsbDeviceCount() { return usbDeviceCounter_ ? usbDeviceCounter_() : TPortUSB::DeviceCount(); }

void TMainFrm::MainWindowProc() { ShowPortImage(false); }

void TMainFrm::ComCheck(QAction* entry) {
    const int tag = tagOf(entry);
    // While a power-on or power-off runs, a command runs or the link is
    // being opened, the link object is in use below this handler: replacing
    // it would delete it under its own Open. The choice is refused; the
    // check mark stays on the port in use.
    const bool linkOpening = Port && Port->IsOpen() != 0 && Port->OpenedOnce == 0;
    if (powerBusy_ || commandRunning() || linkOpening) {
        ShowPortImage(false);
        return;
    }
    if (Port && Port->OpenedOnce != 0) {
        if (tag != PortNum)
            plat::messageBox(QStringLiteral("Please restart program to used that port"), QStringLiteral("WARNING"),
                             plat::Buttons::Ok, plat::Icon::Warning);
        ShowPortImage(false);  // the check mark stays on the port in use
        return;
    }
    PortNum = tag;
    if (tag == 5) {
        // The maker's link check tool, when it is installed beside the program.
        const QString tool = plat::joinPath(ProgramFolder(), QStringLiteral("Lanvik.exe"));
        if (QFileInfo::exists(tool)) QProcess::startDetached(tool, {});
    }
    ShowPortImage(true);
}

// ---------------------------------------------------------------- help

void TMainFrm::ShowHelp() {
    const QString path = plat::joinPath(ProgramFolder(), QStringLiteral("Quillstane.chm"));
    if (!QFileInfo::exists(path)) {
        plat::messageBox(QStringLiteral("The help file \"%1\" was not found.").arg(path), QStringLiteral("Help"),
                         plat::Buttons::Ok, plat::Icon::Information);
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    const bool opened = desktopOpener_ ? desktopOpener_(url) : QDesktopServices::openUrl(url);
    if (!opened)
        plat::messageBox(QStringLiteral("No viewer for the help file \"%1\" is installed.").arg(path),
                         QStringLiteral("Help"), plat::Buttons::Ok, plat::Icon::Information);
}

void TMainFrm::Rubriquedaide1Click() { ShowHelp(); }

void TMainFrm::Apropos1Click() { ShowAboutBox(this); }
void TMainFrm::Homepage1Click() { OpenHomePage(); }
void TMainFrm::Productsupport1Click() { OpenProductSupport(); }
void TMainFrm::ScheduleBtnClick() {
    ScheduleStart(this, ScheduledStart, [](QDialog& d) { return runDialog(d); });
}

void TMainFrm::Quitter1Click() { close(); }

// ---------------------------------------------------------------- close

// A command holds the mailbox, or an instrument operation (the power-on
// handshake among them) is letting window messages run.
bool TMainFrm::commandRunning() const { return (Mailbox && !Mailbox->Idle) || instrumentCallRunning(); }

void TMainFrm::closeEvent(QCloseEvent* e) {
    if (commandRunning()) {
        // A command runs inside a nested message loop (sounding, replay,
        // scheduled wait, handshake): deleting the instrument now would pull
        // it from under that loop. Ask it to stop and close once the
        // outermost command has returned.
        // (An idle mailbox is not claimed: a handshake ends by itself.)
        if (Mailbox && !Mailbox->Idle) Mailbox->Post(request::Stop);
        closeRetry_->start();
        e->ignore();
        return;
    }
    FormCloseQuery();
    e->accept();
}

bool TMainFrm::FormCloseQuery() {
    if (closed_) return true;
    closed_ = true;
    WriteSettings();
    closeLink();
    deleteInstrument();
    // Help opens in the desktop's own viewer, which closes on its own.
    return true;
}

void TMainFrm::closeLink() {
    if (!Port || Port->IsOpen() <= 0) return;
    if (InstrumentModelCode() == 64) {
        // The multi-receiver bus leaves escape mode before the link closes.
        Port->SendEscape('Z');
        plat::sleepMs(30);
    }
    Port->Close();
}

void TMainFrm::SetUsbDeviceCounter(std::function<int()> counter) { usbDeviceCounter_ = std::move(counter); }
void TMainFrm::SetDesktopOpener(std::function<bool(const QUrl&)> opener) { desktopOpener_ = std::move(opener); }

void TMainFrm::SetDialogRunner(std::function<int(QDialog&)> runner) { dialogRunner_ = std::move(runner); }
int TMainFrm::runDialog(QDialog& dialog) { return dialogRunner_ ? dialogRunner_(dialog) : dialog.exec(); }

std::function<int()> TMainFrm::usbDeviceCounter_;
std::function<int(QDialog&)> TMainFrm::dialogRunner_;
std::function<bool(const QUrl&)> TMainFrm::desktopOpener_;
