// The About box (also the two-second splash when the main window first shows)
// and the Help menu's web entries.
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// The maker's addresses shown in the About box and opened by the Help menu.
namespace maker {
inline constexpr const char* kWebSite = "https://www.corvane-rurerovuvar.example";
inline constexpr const char* kSupportMail = "support@corvane-rurerovuvar.example";
inline constexpr const char* kSupportPath = "/Support/support.html";
}

// What the system tells about itself for the About box's system line.
struct OsInfo {
    bool windows = false;  // the version numbers below are the Windows kernel's
    int major = 0;
    int minor = 0;
    QString prettyName;    // the system's own name for itself (non-Windows)
    int processors = 1;
};

// The information of the running system (QSysInfo, processor count).
OsInfo currentOsInfo();

// The system line of the About box. For Windows: below 5 "Windows 98" (and
// slow is set), 5 "Windows XP / Windows 2000", 6.0 "Windows Vista", 6.1
// "Windows 7", 6.2 "Windows 8", another 6.x keeps layoutCaption, above 6
// "Windows"; for 6.x other than 6.0 the processor count is appended when it
// is above 1. Other systems show their own name, with the processor count
// when above 1.
QString operatingSystemText(const OsInfo& os, const QString& layoutCaption, bool& slow);

// "V%02d.%02d.%02d" of a version.
QString versionText(int major, int minor, int patch);

// Opens a link with the desktop (mail program, web browser). Tests replace it
// to see what would be opened; nullptr restores the desktop's opener.
using UrlOpener = std::function<bool(const QUrl&)>;
void setUrlOpener(UrlOpener opener);
bool openUrl(const QUrl& url);

class TAboutBoxFrm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBoxFrm(QWidget* owner = nullptr);
    ~TAboutBoxFrm() override;

    QLabel* ProgramIcon = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Copyright = nullptr;
    QLabel* WindowsLbl = nullptr;
    QLabel* Label3 = nullptr;  // support e-mail address
    QLabel* Label4 = nullptr;  // web address
    QLabel* Label5 = nullptr;  // slow-computer notice
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QTimer* Timer1 = nullptr;

    // Set when the system is too old for full acquisition speed.
    bool SlowComputer = false;

    // Fills the system line, version, product texts and icon.
    void FormCreate();
    // Shows the slow-computer notice exactly when the flag is set.
    void FormActivate();
    // The splash timer's tick: closes the box.
    void Timer1Timer();
    // Mail to the support address / open the web address.
    void Label3Click();
    void Label4Click();

    // Splash face: the timer runs and the OK button is hidden.
    void PrepareSplash();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};

// The splash shown when the main window first appears: closes itself after
// two seconds.
void ShowSplash(QWidget* owner);
// The Help menu's "About" entry: the box with its OK button.
void ShowAboutBox(QWidget* owner);
// The Help menu's "Home page" and "Product support" entries.
void OpenHomePage();
void OpenProductSupport();
