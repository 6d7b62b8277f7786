/*
 * Builds the About dialog, which is both the Help box and, with its OK button hidden and a
 * two-second timer running, a splash that closes itself. The constructor lays out the widgets and
 * then calls FormCreate, which fills them from currentOsInfo passed through operatingSystemText,
 * from the compile-time version numbers and from the fixed texts. showEvent then centres the box
 * and lets FormActivate show the slow-computer notice when SlowComputer was set. The two contact
 * labels act as links through an event filter, and every link, the Help menu entries included,
 * goes through openUrl, which setUrlOpener can redirect.
 */
#include "app/About.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/Dialogs.h"

#ifndef QUILLSTANE_VERSION_MAJOR
// Builds that define no version numbers show V00.00.00.
#define QUILLSTANE_VERSION_MAJOR 0
#endif
#ifndef QUILLSTANE_VERSION_MINOR
#define QUILLSTANE_VERSION_MINOR 0
#endif
#ifndef QUILLSTANE_VERSION_PATCH
#define QUILLSTANE_VERSION_PATCH 0
#endif

namespace {

// The program's own descriptive texts (product name, copyright, comments).
const char* const kProductName = "Quillstane";
const char* const kCopyright = "Copyright \u00A9 Corvane Rurerovuvar";
const char* const kComments = "Field software of the Brova magnetic-resonance sounding instruments.";

// A function-local static, created on first use; it stays empty until setUrlOpener installs one,
// and while it is empty openUrl uses the desktop.
UrlOpener& urlOpener() {
    static UrlOpener opener;
    return opener;
}

// The object name lets findChild reach the label later.
QLabel* namedLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

} // namespace

// Example: kernel version "6.1.7601" gives major 6 and minor 1; a part that is not a number reads
// as 0.
OsInfo currentOsInfo() {
    OsInfo os;
    os.windows = QSysInfo::kernelType() == QLatin1String("winnt");
    const QStringList parts = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    if (!parts.isEmpty()) os.major = parts.value(0).toInt();
    if (parts.size() > 1) os.minor = parts.value(1).toInt();
    os.prettyName = QSysInfo::prettyProductName();
    os.processors = QThread::idealThreadCount();
    return os;
}

QString operatingSystemText(const OsInfo& os, const QString& layoutCaption, bool& slow) {
    const QString processors =
        os.processors > 1 ? QStringLiteral("  (Number of processors: %1)").arg(os.processors) : QString();
    if (!os.windows) {
        const QString name = os.prettyName.isEmpty() ? layoutCaption : os.prettyName;
        return name + processors;
    }
    // Only this branch writes slow, so the caller's flag must start false.
    if (os.major < 5) {
        slow = true;
        return QStringLiteral("Windows 98");
    }
    if (os.major == 5) return QStringLiteral("Windows XP / Windows 2000");
    if (os.major > 6) return QStringLiteral("Windows");
    // Major version 6.
    if (os.minor == 0) return QStringLiteral("Windows Vista");
    // Minor versions other than 1 and 2 keep the caption the caller passed in, which FormCreate
    // takes from the label's current text.
    QString text = layoutCaption;
    if (os.minor == 1) text = QStringLiteral("Windows 7");
    else if (os.minor == 2) text = QStringLiteral("Windows 8");
    return text + processors;
}

// Each part is zero-padded to two digits: 1, 2, 3 gives "V01.02.03".
QString versionText(int major, int minor, int patch) {
    return QString::asprintf("V%02d.%02d.%02d", major, minor, patch);
}

void setUrlOpener(UrlOpener opener) { urlOpener() = std::move(opener); }

// An installed opener replaces the desktop completely, and its result is returned unchanged.
bool openUrl(const QUrl& url) {
    if (urlOpener()) return urlOpener()(url);
    return QDesktopServices::openUrl(url);
}

// Tool-window border: a small title bar with the close button only, and a
// size that follows the contents.
TAboutBoxFrm::TAboutBoxFrm(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("AboutBoxFrm"));
    setWindowTitle(QStringLiteral("About"));
    setModal(true);

    ProgramIcon = namedLabel(QStringLiteral("ProgramIcon"), QString(), this);
    Image1 = namedLabel(QStringLiteral("Image1"), QString(), this);
    ProductName = namedLabel(QStringLiteral("ProductName"), QStringLiteral("Product Name"), this);
    QFont big = ProductName->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    ProductName->setFont(big);
    Version = namedLabel(QStringLiteral("Version"), QStringLiteral("Version"), this);
    Copyright = namedLabel(QStringLiteral("Copyright"), QStringLiteral("Copyright"), this);
    WindowsLbl = namedLabel(QStringLiteral("WindowsLbl"), QStringLiteral("Windows"), this);
    WindowsLbl->setWordWrap(true);
    Label5 = namedLabel(QStringLiteral("Label5"),
                        QStringLiteral("The configuration of this computer will limit the sounding acquisition speed."),
                        this);
    Label5->setWordWrap(true);
    Label5->setStyleSheet(QStringLiteral("color: red"));
    // Stays hidden until showEvent calls FormActivate, which shows it only when SlowComputer is
    // set.
    Label5->hide();
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setMaximumHeight(80);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Label3 = namedLabel(QStringLiteral("Label3"), QString::fromLatin1(maker::kSupportMail), this);
    Label4 = namedLabel(QStringLiteral("Label4"), QString::fromLatin1(maker::kWebSite), this);
    for (QLabel* link : {Label3, Label4}) {
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline"));
        // The dialog filters these labels' events, so eventFilter turns a left-button release on
        // either label into Label3Click or Label4Click.
        link->installEventFilter(this);
    }
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The two-second splash life. Only PrepareSplash starts the timer, so the plain About box
    // never closes by itself.
    Timer1->setInterval(2000);
    connect(Timer1, &QTimer::timeout, this, &TAboutBoxFrm::Timer1Timer);

    auto* icons = new QVBoxLayout;
    icons->addWidget(ProgramIcon);
    icons->addWidget(Image1);
    icons->addStretch();

    auto* texts = new QVBoxLayout;
    texts->addWidget(ProductName);
    texts->addWidget(Version);
    texts->addWidget(Copyright);
    texts->addWidget(WindowsLbl);
    texts->addWidget(Label5);
    texts->addWidget(Memo1);
    auto* contact = new QGridLayout;
    contact->addWidget(new QLabel(QStringLiteral("E-mail : "), this), 0, 0);
    contact->addWidget(Label3, 0, 1);
    contact->addWidget(new QLabel(QStringLiteral("Web :"), this), 1, 0);
    contact->addWidget(Label4, 1, 1);
    contact->setColumnStretch(1, 1);
    texts->addLayout(contact);

    auto* body = new QHBoxLayout;
    body->addLayout(icons);
    body->addLayout(texts, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addStretch();

    auto* outer = new QVBoxLayout(this);
    outer->addLayout(body, 1);
    outer->addLayout(buttons);
    // The dialog is pinned to the layout's size hint, so it follows its contents and cannot be
    // resized.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    plat::keepTitleInSight(this);

    // Runs last because it writes into the widgets created above.
    FormCreate();
}

TAboutBoxFrm::~TAboutBoxFrm() = default;

void TAboutBoxFrm::FormCreate() {
    WindowsLbl->setText(operatingSystemText(currentOsInfo(), WindowsLbl->text(), SlowComputer));
    Version->setText(versionText(QUILLSTANE_VERSION_MAJOR, QUILLSTANE_VERSION_MINOR, QUILLSTANE_VERSION_PATCH));
    QIcon icon = QApplication::windowIcon();
    // Without an application icon the style's computer icon is used, at 32 and 64 pixels.
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    Image1->setPixmap(icon.pixmap(32, 32));
    ProgramIcon->setPixmap(icon.pixmap(64, 64));
    Memo1->appendPlainText(QString::fromUtf8(kComments));
    Copyright->setText(QString::fromUtf8(kCopyright));
    ProductName->setText(QString::fromLatin1(kProductName));
}

void TAboutBoxFrm::FormActivate() { Label5->setVisible(SlowComputer); }

// The timer is stopped before accepting, so no second tick arrives.
void TAboutBoxFrm::Timer1Timer() {
    Timer1->stop();
    accept();
}

// The label's text is the address itself.
void TAboutBoxFrm::Label3Click() { openUrl(QUrl(QStringLiteral("mailto:") + Label3->text())); }

void TAboutBoxFrm::Label4Click() { openUrl(QUrl(Label4->text())); }

void TAboutBoxFrm::PrepareSplash() {
    Timer1->start();
    BitBtn1->hide();
}

void TAboutBoxFrm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Centring happens after the base show, when the fixed size is known; a dialog with no screen
    // keeps its position.
    if (QScreen* sc = screen()) move(sc->availableGeometry().center() - rect().center());
    FormActivate();
}

bool TAboutBoxFrm::eventFilter(QObject* watched, QEvent* e) {
    // Only a left-button release on one of the two link labels is consumed; every other event goes
    // on to QDialog.
    if (e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        if (watched == Label3) {
            Label3Click();
            return true;
        }
        if (watched == Label4) {
            Label4Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void ShowSplash(QWidget* owner) {
    TAboutBoxFrm box(owner);
    // Must run before exec, which returns when Timer1Timer accepts the box or when it is closed
    // some other way.
    box.PrepareSplash();
    box.exec();
}

void ShowAboutBox(QWidget* owner) {
    TAboutBoxFrm box(owner);
    box.exec();
}

void OpenHomePage() { openUrl(QUrl(QString::fromLatin1(maker::kWebSite))); }

void OpenProductSupport() {
    // The support page is the site address with the support path appended.
    openUrl(QUrl(QString::fromLatin1(maker::kWebSite) + QString::fromLatin1(maker::kSupportPath)));
}
