/*
 * Builds the program's main window and ties it to the engine. The constructor registers the window
 * as the global MainFrm and installs its view factory, window services and engine host. It then
 * builds the menus, the status row, four tab pages, the measure column and the bottom buttons, and
 * finally the diagnostics and hard-test items. The order matters: icons are drawn before the
 * controls that size from them, and the graph and limit setup run only after every page that
 * creates those controls. The destructor releases the instrument, port and mailbox, then undoes
 * the global registration. The small helper classes here shape how captions, value boxes, pages
 * and the warning panel size themselves.
 */
#include "app/Main.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <qcustomplot.h>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/Diagnostics.h"
#include "app/HardTest.h"
#include "app/MainEngineHost.h"
#include "app/Graph.h"
#include "app/MainGraphs.h"
#include "app/MainProtonHost.h"
#include "app/Maintools.h"
#include "chart/Pesgvcl.h"
#include "app/Widgets.h"
#include "engine/Brovatools.h"
#include "engine/EngineHost.h"
#include "engine/Mailbox.h"
#include "engine/WindowServices.h"
#include "platform/Services.h"
#include "platform/StringList.h"
#include "platform/WindowPlacement.h"
#include "port/Portvirt.h"

// The one window the engine writes into. It is set at the start of the constructor and cleared in
// the destructor only when it still points to that window. TMainWindowServices reads it on every
// call and falls back when it is null.
TMainFrm* MainFrm = nullptr;

// Creates a control and gives it its member name as object name, so tests
// and style sheets find it by the name the rest of the program uses.
#define NEW_CONTROL(member, Type, ...)                      \
    do {                                                    \
        member = new Type(__VA_ARGS__);                     \
        member->setObjectName(QStringLiteral(#member));     \
    } while (0)

namespace {

// A caption before a value or an editor, shown as plain text (so "<Q>"
// shows as typed). Given room it keeps its text on one line; when its column
// is squeezed (a large font) it breaks between words instead of pushing the
// window wider, and the closing " :" stays with the word before it.
class CaptionLabel : public QLabel {
public:
    // Only the sequence " :" is replaced, by a no-break space. With "Loop size (m) :", a wrap can
    // still fall after "Loop" or "size", but "(m)" and ":" stay together.
    CaptionLabel(const QString& text, QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        QString glued = text;
        glued.replace(QStringLiteral(" :"), QStringLiteral("\u00A0:"));
        setText(glued);
    }
    // Takes the wider of QLabel's own hint and the one-line width: the text's advance, the margin
    // on both sides, the contents margins and one spare pixel. The height is the height at that
    // width. So, given room, the layout lays the caption on one line. When the layout gives it
    // less, word wrap and heightForWidth take over at the width it actually gets.
    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        const int oneLine = fontMetrics().horizontalAdvance(text()) + 2 * margin() + m.left() + m.right() + 1;
        return QSize(std::max(QLabel::sizeHint().width(), oneLine), heightForWidth(oneLine));
    }
};

// The label is parented to parent, which owns it. Callers pass it straight into a layout.
QLabel* caption(const QString& text, QWidget* parent) { return new CaptionLabel(text, parent); }

// The width a sunken value box needs to show sample in full with the font
// it draws with: the text, the frame on both sides and the indent that a
// framed label leaves before its text.
int valueBoxWidth(const QLabel* box, const QString& sample) {
    // A negative indent means the label chooses its own indent. The code takes that as half the
    // advance of 'x', rounded down by integer division.
    const QFontMetrics fm = box->fontMetrics();
    const int indent = box->indent() >= 0 ? box->indent() : fm.horizontalAdvance(QLatin1Char('x')) / 2;
    // Worked case: a 60 px sample, frame width 1, margin 0 and an 'x' advance of 7 (indent 3) give
    // 60 + 2 + 0 + 6 + 2 = 70 px.
    return fm.horizontalAdvance(sample) + 2 * box->frameWidth() + 2 * box->margin() + 2 * indent + 2;
}

// A value label: sunken, so an empty value still shows where it goes, and
// wide enough for the longest value it shows (sample).
QLabel* valueLabel(QLabel*& member, const char* name, QWidget* parent,
                   const QString& sample = QStringLiteral("-00000.00")) {
    // The new label is stored through the reference and also returned, so a caller can create it,
    // keep it in a member and add it to a layout in one expression.
    member = new QLabel(parent);
    member->setObjectName(QLatin1String(name));
    member->setTextFormat(Qt::PlainText);
    // The frame style is set before the width is measured, because frameWidth() is part of
    // valueBoxWidth and reflects the style the label has when it is measured.
    member->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Measured once, with the font the label has at creation. It is a minimum, so the layout can
    // still widen the box but never cut the sample.
    member->setMinimumWidth(valueBoxWidth(member, sample));
    return member;
}

// A number editor asks for the room of its longest number, not the line
// edit's usual width, so the caption beside it keeps its text on one line.
QLineEdit* numberEdit(QLineEdit* edit) {
    // A maximum, not a fixed width. The editor can still shrink below it, and 16 px beyond the
    // twelve-character sample leaves room for the editor's frame and padding.
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("000000000.00")) + 16);
    return edit;
}

// Rows of a settings page packed closer than the style's spacing, so the
// tallest column still fits a 768-pixel screen with a large desktop font.
void packRows(QWidget* page) {
    // findChildren is recursive here, so every layout under the page is reached, including those
    // inside group boxes. Only layouts that already exist when packRows runs are changed.
    for (QLayout* l : page->findChildren<QLayout*>()) {
        if (auto* g = qobject_cast<QGridLayout*>(l)) {
            // Only the vertical spacing of grids is tightened. The gap between a caption and its
            // value stays at the style's width.
            g->setVerticalSpacing(2);
        } else if (auto* b = qobject_cast<QBoxLayout*>(l)) {
            // Horizontal box layouts keep their spacing. Only stacked rows move closer.
            if (b->direction() == QBoxLayout::TopToBottom || b->direction() == QBoxLayout::BottomToTop)
                b->setSpacing(2);
        }
        const QMargins m = l->contentsMargins();
        // Top and bottom margins are capped at 2 and never raised: a top margin of 9 becomes 2, a
        // 0 stays 0. Left and right margins are kept.
        l->setContentsMargins(m.left(), std::min(m.top(), 2), m.right(), std::min(m.bottom(), 2));
    }
}

// A page that scrolls as a whole on a screen too small for it, instead of
// squeezing its groups. It asks for the room its page needs (a plain scroll
// area asks for a few dozen text lines at most), so the window opens large
// enough for the page wherever the screen allows.
class PageScrollArea : public QScrollArea {
public:
    // With widgetResizable, the page stretches to fill the area when the area is larger than the
    // page. Scroll bars appear only when the area is smaller than the page.
    PageScrollArea(QWidget* page, const QString& name) {
        setObjectName(name);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setWidget(page);
    }
    // The page's own hint plus the frame on both sides. With NoFrame the frame adds nothing, so
    // the area asks exactly what the page asks.
    QSize sizeHint() const override {
        const int frame = 2 * frameWidth();
        return widget()->sizeHint() + QSize(frame, frame);
    }
};

// The warning panel: a sunken box around the warning lamps that takes no
// room and draws nothing while none of its lamps is lit.
class WarningFrame : public QFrame {
public:
    using QFrame::QFrame;
    // Both hints drop to zero while no lamp shows, so the status row gives the empty panel no
    // width.
    QSize sizeHint() const override { return anyLit() ? QFrame::sizeHint() : QSize(0, 0); }
    // The minimum hint follows the same rule, so the layout can squeeze the panel to nothing
    // rather than keep a minimum box.
    QSize minimumSizeHint() const override { return anyLit() ? QFrame::minimumSizeHint() : QSize(0, 0); }

protected:
    // Showing or hiding a child lamp makes Qt post a LayoutRequest to this frame. updateGeometry
    // then makes the status row ask again for the hints above.
    bool event(QEvent* e) override {
        // A lamp shown or hidden changes what the panel needs.
        if (e->type() == QEvent::LayoutRequest) updateGeometry();
        // The event still goes to QFrame, so the frame's own layout handling runs as usual.
        return QFrame::event(e);
    }
    void paintEvent(QPaintEvent* e) override {
        // Without a lit lamp the sunken bevel is not drawn, so nothing shows even if the layout
        // leaves the panel a few pixels.
        if (anyLit()) QFrame::paintEvent(e);
    }

private:
    // Only direct child labels count as lamps. isHidden tests each lamp's own hidden flag, so a
    // lamp marked shown counts as lit even while the panel itself is still hidden, as it is after
    // construction.
    bool anyLit() const {
        for (const QLabel* l : findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (!l->isHidden()) return true;
        return false;
    }
};

} // namespace

// What the engine asks of the window: the mailbox and the window operations.
class TMainWindowServices : public WindowServices {
public:
    // The window's mailbox once it exists. Before that, and after the window is gone, the base
    // class's mailbox answers.
    TButtonMessage& Mailbox() override {
        if (MainFrm && MainFrm->Mailbox) return *MainFrm->Mailbox;
        return WindowServices::Mailbox();
    }
    // Does nothing when no window is registered.
    void EnableChildControls(QWidget* container, bool enabled) override {
        if (MainFrm) MainFrm->EnableChildControls(container, enabled);
    }
    // Reports false, not lost, when no window is registered. Otherwise the window's own
    // LinkKnownLost decides.
    bool LinkLost() override { return MainFrm && MainFrm->LinkKnownLost(); }
};

// The three engine-facing objects are created in the initializer list, so they exist before the
// body passes their pointers to the engine setters.
TMainFrm::TMainFrm(QWidget* owner)
    : QMainWindow(owner), views_(std::make_unique<TMainViewFactory>()),
      windowServices_(std::make_unique<TMainWindowServices>()),
      engineHost_(std::make_unique<TMainEngineHost>()) {
    // The views the engine creates from here on write into this window, and
    // the engine reaches the mailbox and the window operations through it.
    MainFrm = this;
    // These registrations come before any control is built, so engine code reached during
    // construction already finds this window's views, services and host.
    setViewFactory(views_.get());
    setWindowServices(windowServices_.get());
    setEngineHost(engineHost_.get());
    InstallMainProtonHosts();
    setObjectName(QStringLiteral("MainFrm"));
    setWindowTitle(QStringLiteral("Quillstane"));
    // The lamp images must exist before buildStatusArea, which takes the power lamps' pixmaps from
    // ButtonImgList.
    ButtonImgList = makeLampImages();
    // The link icons must exist before buildStatusArea, which sizes Image2 from the first icon.
    // They are drawn with the window's font at this point.
    makeLinkIcons();

    // The menus come before the pages and before THardTest, which later fills the HardTest1 menu
    // created here.
    buildMenus();

    auto* central = new QWidget(this);
    auto* main = new QVBoxLayout(central);
    main->setContentsMargins(6, 2, 6, 2);
    main->setSpacing(2);
    buildStatusArea(central);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(PowerOnOffBtn);
    statusRow->addWidget(Image2);
    statusRow->addWidget(RsOnImg);
    statusRow->addWidget(RsOffImg);
    // The title takes all the spare width in the row (stretch 1). This keeps the error mark and
    // the three panels packed at the right end.
    statusRow->addWidget(TitleLbl, 1);
    statusRow->addWidget(ErrorLbl);
    // The three panels start hidden and take no room until they are shown. The warning panel also
    // takes none while all its lamps are off.
    statusRow->addWidget(WarningPanel);
    statusRow->addWidget(DcDcPanel);
    statusRow->addWidget(BatteriePanel);
    main->addLayout(statusRow);

    auto* body = new QHBoxLayout;
    NEW_CONTROL(PageControl1, QTabWidget, central);
    // Each builder returns a PageScrollArea wrapping its page, and that wrapper is what becomes
    // the tab.
    ConfigurationTS = buildConfigurationPage();
    PageControl1->addTab(ConfigurationTS, QStringLiteral("Configuration"));
    SignalTbs = buildSignalPage();
    PageControl1->addTab(SignalTbs, QStringLiteral("Signal"));
    // The System page is built before SetupMainWindowGraphs, because that call needs SystemGraph,
    // which buildSystemPage creates. MainGraph and MomentGraph come from buildSignalPage just
    // above. The page is only added as a tab afterwards, and the tab order stays Configuration,
    // Signal, System, Brova Mesk.
    HardwareTbs = buildSystemPage();
    // The three graphs get their starting look before anything draws into them.
    SetupMainWindowGraphs(MainGraph, MomentGraph, SystemGraph);
    // A right click on the Signal or System graph opens its menu.
    GraphMenus = new TGraphMenus(this, MainGraph, SystemGraph);
    // The two graph menus are kept as window members, taken from the TGraphMenus that owns them.
    PopupMenu1 = GraphMenus->PopupMenu1;
    PopupMenu2 = GraphMenus->PopupMenu2;
    PageControl1->addTab(HardwareTbs, QStringLiteral("System"));
    ProtonTbs = buildReceiverPage();
    PageControl1->addTab(ProtonTbs, QStringLiteral("Brova Mesk"));
    // The tabs take all the spare width. The measure column beside them keeps its own width,
    // capped by its Maximum policy.
    body->addWidget(PageControl1, 1);
    body->addWidget(SystemParametersGb);
    main->addLayout(body, 1);

    auto* bottom = new QHBoxLayout;
    // This button is named ApplyConfigurationBtn but shows "Calibration" to the operator.
    NEW_CONTROL(ApplyConfigurationBtn, QPushButton, QStringLiteral("Calibration"), central);
    bottom->addWidget(ApplyConfigurationBtn);
    NEW_CONTROL(RunBtn, QPushButton, QStringLiteral("Run"), central);
    NEW_CONTROL(PauseBtn, QPushButton, QStringLiteral("Pause"), central);
    NEW_CONTROL(StopBtn, QPushButton, QStringLiteral("Stop"), central);
    // The three run buttons are checkable and each starts with tag 0. The tooltips below give
    // their function keys, which are the shortcuts of the matching Processing menu items.
    for (QPushButton* b : {RunBtn, PauseBtn, StopBtn}) {
        b->setCheckable(true);
        setTag(b, 0);
        bottom->addWidget(b);
    }
    RunBtn->setToolTip(QStringLiteral("Start acquisition (F5)"));
    PauseBtn->setToolTip(QStringLiteral("Pause (F6)"));
    StopBtn->setToolTip(QStringLiteral("Stop (Esc)"));
    // Pause and Stop start disabled, as do their menu items in buildMenus. Only Run is available
    // before a run.
    PauseBtn->setEnabled(false);
    StopBtn->setEnabled(false);
    NEW_CONTROL(ScheduleBtn, QPushButton, QStringLiteral("Schedule"), central);
    ScheduleBtn->setToolTip(QStringLiteral("Date and time of the acquisition start"));
    bottom->addWidget(ScheduleBtn);
    NEW_CONTROL(ProgressBar, QProgressBar, central);
    // The range starts at 0 to 100 with value 0, so the bar shows empty until a long step sets its
    // own maximum.
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    // The bar follows downloads and other long steps, whose maximum changes
    // from one to the next: a percentage beside it would read as the
    // sounding's progress.
    ProgressBar->setTextVisible(false);
    // The bar takes all the width the buttons leave in the bottom row.
    bottom->addWidget(ProgressBar, 1);
    main->addLayout(bottom);
    setCentralWidget(central);

    // This must come after every page is built, because it sets limits on spin editors from the
    // configuration page and all four receiver panels.
    setControlLimits();
    // Runs once all the settings controls exist.
    connectSettingsPanel();
    // The window opens on the configuration page whatever tab was added last.
    PageControl1->setCurrentWidget(ConfigurationTS);

    // The diagnostic sweeps and the service items. The Checking items they
    // serve are connected here only, by THardTest.
    diagnostics_ = std::make_unique<TDiagnostics>(this);
    // The hooks are set before THardTest is created from the diagnostics, so every item it builds
    // or connects finds them set. The end-of-acquisition hook always passes false.
    diagnostics_->EndAcquisitionHook = [this] { EndAcquisition(false); };
    diagnostics_->BeginInstrumentCall = [this] { beginInstrumentCall(); };
    diagnostics_->EndInstrumentCall = [this] { endInstrumentCall(); };
    // THardTest is given the diagnostics it drives. It then puts its items into the hidden
    // HardTest1 menu and connects the window's Checking items.
    hardTest_ = std::make_unique<THardTest>(this, diagnostics_.get());
    hardTest_->BuildMenu(HardTest1);
    hardTest_->ConnectWindowItems();
    // A status request from the hard test runs the same handler as the Status menu item.
    hardTest_->StatusRequest = [this] { Status1Click(); };
    // 1180 x 720, or larger when the pages need more with the fonts in use.
    plat::placeOnScreen(*this, QSize(1180, 720).expandedTo(sizeHint()), false);

    // The last step, after the window is fully built and placed on screen.
    constructorSteps();
}

TMainFrm::~TMainFrm() {
    // The instrument is deleted before the port and the mailbox, so it goes before the link below
    // it. Each pointer is set to null right after its delete, so anything reading it during the
    // rest of the teardown sees null.
    deleteInstrument();
    delete Port;
    Port = nullptr;
    delete Mailbox;
    Mailbox = nullptr;
    // Only the registered window unregisters. Destroying a second window leaves the first one's
    // factory, services, hosts and MainFrm in place.
    if (MainFrm == this) {
        setViewFactory(nullptr);
        setWindowServices(nullptr);
        setEngineHost(nullptr);
        RemoveMainProtonHosts();
        // MainFrm is cleared last, so the services above answer with their fallbacks from here on.
        // The objects held in unique_ptr members are destroyed after this body, when the engine no
        // longer points at them.
        MainFrm = nullptr;
    }
}

// A null container is ignored. Only direct children get the new state; grandchildren keep their
// own flag and follow their parent, as Qt disables a child whose parent is disabled. The container
// itself is left as it is.
void TMainFrm::EnableChildControls(QWidget* container, bool enabled) {
    if (!container) return;
    for (QWidget* w : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->setEnabled(enabled);
}

void TMainFrm::buildMenus() {
    // menuBar() creates the bar on first use, so the menus below always have a bar to go into.
    menuBar();  // creates the window's menu bar before the menus are added
    // Stores the new action in its member, names it, and sets a shortcut only when one is given.
    // It returns the action, so a caller can disable or hide it in the same statement.
    auto item = [](QMenu* menu, QAction*& member, const char* name, const QString& text,
                       const QKeySequence& key = QKeySequence()) {
        member = menu->addAction(text);
        member->setObjectName(QLatin1String(name));
        if (!key.isEmpty()) member->setShortcut(key);
        return member;
    };
    // A null parent puts the menu on the menu bar; otherwise it becomes a submenu. The menu's
    // action gets the name plus "Action", for example "HardTest1Action", so tests can find the
    // entry as well as the menu.
    auto menu = [this](QMenu* parentMenu, QMenu*& member, const char* name, const QString& text) {
        member = parentMenu ? parentMenu->addMenu(text) : menuBar()->addMenu(text);
        member->setObjectName(QLatin1String(name));
        member->menuAction()->setObjectName(QLatin1String(name) + QStringLiteral("Action"));
        return member;
    };

    menu(nullptr, Fichier1, "Fichier1", QStringLiteral("&File"));
    item(Fichier1, OpenDataFile1, "OpenDataFile1", QStringLiteral("Open data sounding files..."));
    item(Fichier1, OpenLastDataFile1, "OpenLastDataFile1", QStringLiteral("Open last data sounding files..."));
    item(Fichier1, SelectTargetDirectory1, "SelectTargetDirectory1", QStringLiteral("Select target directoy..."));
    Fichier1->addSeparator();
    item(Fichier1, LoadDefaultConfiguration1, "LoadDefaultConfiguration1",
         QStringLiteral("Load default configuration"));
    item(Fichier1, LoadConfiguration1, "LoadConfiguration1", QStringLiteral("Load configuration..."));
    item(Fichier1, SaveConfiguration1, "SaveConfiguration1", QStringLiteral("Save configuration..."));
    Fichier1->addSeparator();
    // Export starts disabled.
    item(Fichier1, Exportandsave1, "Exportandsave1", QStringLiteral("Export sounding..."))->setEnabled(false);
    Fichier1->addSeparator();
    // Both FFT items start disabled. They carry tags 0 and 1, so code reading the tag can tell the
    // two apart.
    item(Fichier1, FFTMagnitude1, "FFTMagnitude1", QStringLiteral("FFT Magnitude"))->setEnabled(false);
    item(Fichier1, FFTPhase1, "FFTPhase1", QStringLiteral("FFT Phase"))->setEnabled(false);
    setTag(FFTMagnitude1, 0);
    setTag(FFTPhase1, 1);
    Fichier1->addSeparator();
    item(Fichier1, Quitter1, "Quitter1", QStringLiteral("Quit"));

    menu(nullptr, Communication1, "Communication1", QStringLiteral("&Communication"));
    item(Communication1, PowerOnOff1, "PowerOnOff1", QStringLiteral("Power On/Off"), QKeySequence(Qt::Key_F2));
    // The group is exclusive, so checking one link unchecks the others and at most one port is
    // checked.
    PortGroup = new QActionGroup(this);
    PortGroup->setExclusive(true);
    struct PortItem { QAction** member; const char* name; const char* text; int tag; };
    // Tags 1 to 4 follow the COM numbers, and the USB link has tag 5. The loop writes each new
    // action through the stored member address.
    const PortItem ports[] = {{&Com11, "Com11", "COM 1", 1}, {&Com21, "Com21", "COM 2", 2},
                              {&Com31, "Com31", "COM 3", 3}, {&Com41, "Com41", "COM 4", 4},
                              {&USBLink1, "USBLink1", "USB Link", 5}};
    for (const PortItem& p : ports) {
        item(Communication1, *p.member, p.name, QLatin1String(p.text));
        (*p.member)->setCheckable(true);
        setTag(*p.member, p.tag);
        PortGroup->addAction(*p.member);
    }

    menu(nullptr, Processing1, "Processing1", QStringLiteral("&Processing"));
    item(Processing1, Status1, "Status1", QStringLiteral("Status"), QKeySequence(Qt::Key_F3));
    item(Processing1, Calibration1, "Calibration1", QStringLiteral("Calibration"));
    Processing1->addSeparator();
    item(Processing1, StartAcquisition1, "StartAcquisition1", QStringLiteral("Start acquisition"),
         QKeySequence(Qt::Key_F5));
    item(Processing1, Pause1, "Pause1", QStringLiteral("Pause"), QKeySequence(Qt::Key_F6));
    item(Processing1, Stop1, "Stop1", QStringLiteral("Stop"));
    item(Processing1, Rewind1, "Rewind1", QStringLiteral("Rewind"), QKeySequence(Qt::Key_F8));
    item(Processing1, Wind1, "Wind1", QStringLiteral("Wind"), QKeySequence(Qt::Key_F9));
    // Pause, Stop, Rewind and Wind start disabled, as their buttons do on the Signal page and the
    // bottom row.
    Pause1->setEnabled(false);
    Stop1->setEnabled(false);
    Rewind1->setEnabled(false);
    Wind1->setEnabled(false);

    menu(nullptr, Checking1, "Checking1", QStringLiteral("C&hecking"));
    item(Checking1, Checkgenerator1, "Checkgenerator1", QStringLiteral("Generator tunings capacitors "));
    item(Checking1, Freqcheck1, "Freqcheck1", QStringLiteral("Rx gain factor vs frequency"));
    item(Checking1, Noisecheck1, "Noisecheck1", QStringLiteral("Noise monitoring"));
    item(Checking1, Capacitorformation1, "Capacitorformation1", QStringLiteral("Capacitor formation"));
    // The filter-rejection item exists but stays hidden in the Checking menu.
    item(Checking1, Checkfilter1, "Checkfilter1", QStringLiteral("Filter rejection"))->setVisible(false);
    menu(Checking1, SetAddress1, "SetAddress1", QStringLiteral("Set address"));
    item(SetAddress1, Rxaddress1, "Rxaddress1", QStringLiteral("Rx address"));
    item(SetAddress1, DcDcAddress1, "DcDcAddress1", QStringLiteral("DcDc address"));
    item(Checking1, CheckProtonDCDC1, "CheckProtonDCDC1", QStringLiteral("Check Proton DCDC"));

    menu(nullptr, Help1, "Help1", QStringLiteral("H&elp"));
    item(Help1, Rubriquedaide1, "Rubriquedaide1", QStringLiteral("Help topics"), QKeySequence(Qt::Key_F1));
    Help1->addSeparator();
    menu(Help1, CorvaneOnTheWeb1, "CorvaneOnTheWeb1", QStringLiteral("Corvane Rurerovuvar on the web"));
    item(CorvaneOnTheWeb1, Homepage1, "Homepage1", QStringLiteral("Home page"));
    item(CorvaneOnTheWeb1, Productsupport1, "Productsupport1", QStringLiteral("Product support"));
    Help1->addSeparator();
    item(Help1, Apropos1, "Apropos1", QStringLiteral("About"));

    menu(nullptr, HardTest1, "HardTest1", QStringLiteral("HardTest"));
    // The HardTest menu is built but its entry on the menu bar is hidden. THardTest fills it in
    // the constructor.
    HardTest1->menuAction()->setVisible(false);

    // Only the File and Help items are connected in this method. The Checking items are connected
    // by THardTest.
    connect(Quitter1, &QAction::triggered, this, [this] { Quitter1Click(); });
    connect(Rubriquedaide1, &QAction::triggered, this, [this] { ShowHelp(); });
    connect(OpenDataFile1, &QAction::triggered, this, [this] { OpenDataFileClick(); });
    connect(OpenLastDataFile1, &QAction::triggered, this, [this] { OpenLastDataFileClick(); });
    connect(SelectTargetDirectory1, &QAction::triggered, this, [this] { BrowseFilenameBtnClick(); });
    connect(LoadDefaultConfiguration1, &QAction::triggered, this, [this] { DefaultConfigurationBtnClick(); });
    connect(LoadConfiguration1, &QAction::triggered, this, [this] { LoadConfigurationBtnClick(); });
    connect(SaveConfiguration1, &QAction::triggered, this, [this] { SaveAsConfigurationBtnClick(); });
    connect(Exportandsave1, &QAction::triggered, this, [this] { Exportandsave1Click(); });
    connect(Apropos1, &QAction::triggered, this, [this] { Apropos1Click(); });
    connect(Homepage1, &QAction::triggered, this, [this] { Homepage1Click(); });
    connect(Productsupport1, &QAction::triggered, this, [this] { Productsupport1Click(); });
}

// The six link icons: a plug for the USB link (grey without a device,
// green with one) and a numbered serial connector for COM 1 to COM 4.
void TMainFrm::makeLinkIcons() {
    // Clearing first means a second call rebuilds the list instead of adding six more icons. Index
    // 0 is the grey USB plug, 1 the green one, and 2 to 5 are COM 1 to COM 4.
    ImageList3.clear();
    // The icon is as wide as its widest text in the icon font, so "COM1"
    // is never cut to "COMI".
    QFont f = font();
    f.setPixelSize(10);
    f.setBold(true);
    const QFontMetrics fm(f);
    // Worked case: if "COM4" measures 28 px and "USB" 22 px, the text width is 28 and the icon
    // width is 28 + 12 + 2 = 42 px.
    const int textWidth = std::max(fm.horizontalAdvance(QStringLiteral("COM4")), fm.horizontalAdvance(QStringLiteral("USB")));
    // The serial connector's sides slant in by 4 px: room for them and a
    // 2 px margin on each side of the text.
    const int w = textWidth + 2 * (4 + 2) + 2;
    // The icon is at least 20 px high. With a 12 px font height it stays 20; with a 16 px one it
    // becomes 22.
    const int h = std::max(20, fm.height() + 6);
    for (int i = 0; i < 6; ++i) {
        QPixmap pm(w, h);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(f);
        // The body is inset 1 px at each side and 3 px at top and bottom, leaving room for the
        // antialiased outline.
        const QRectF body(1, 3, w - 2, h - 6);
        if (i < 2) {
            const QColor c = i == 0 ? QColor(150, 150, 150) : QColor(0, 150, 60);
            p.setPen(c.darker(140));
            p.setBrush(c);
            p.drawRoundedRect(body, 3, 3);
            p.setPen(Qt::white);
            p.drawText(body, Qt::AlignCenter, QStringLiteral("USB"));
        } else {
            const QColor c(40, 90, 170);
            p.setPen(c.darker(140));
            p.setBrush(c);
            // A trapezoid whose bottom edge is 4 px shorter at each end than its top, drawn inside
            // the same body as the USB plug.
            p.drawPolygon(QPolygonF({body.topLeft(), body.topRight(), QPointF(body.right() - 4, body.bottom()),
                                     QPointF(body.left() + 4, body.bottom())}));
            p.setPen(Qt::white);
            // i - 1 maps icons 2 to 5 onto the labels COM1 to COM4.
            p.drawText(body, Qt::AlignCenter, QStringLiteral("COM") + QString::number(i - 1));
        }
        ImageList3 << pm;
    }
}

void TMainFrm::buildStatusArea(QWidget* parent) {
    // A double click on Power (a touchpad tap pair) is one power-on, also
    // when the connection is over before the second press.
    NEW_CONTROL(PowerOnOffBtn, SingleClickButton, QStringLiteral("Power"), parent);
    PowerOnOffBtn->setCheckable(true);
    PowerOnOffBtn->setToolTip(QStringLiteral("Power On/Off (F2)"));
    NEW_CONTROL(Image2, QLabel, parent);
    // Sized from the first link icon plus 2 px. If the icon list were empty, value(0) would give a
    // null pixmap and the label would be 2 by 2.
    Image2->setFixedSize(ImageList3.value(0).size() + QSize(2, 2));
    Image2->setToolTip(QStringLiteral("Instrument link"));
    NEW_CONTROL(RsOnImg, QLabel, parent);
    // The power lamps come from ButtonImgList entries 0 (on) and 2 (off). Only the off lamp shows
    // at start.
    RsOnImg->setPixmap(ButtonImgList.value(0));
    RsOnImg->setToolTip(QStringLiteral("Press Power button to switch OFF"));
    RsOnImg->hide();
    NEW_CONTROL(RsOffImg, QLabel, parent);
    RsOffImg->setPixmap(ButtonImgList.value(2));
    RsOffImg->setToolTip(QStringLiteral("Press Power button to switch ON"));

    NEW_CONTROL(TitleLbl, QLabel, parent);
    QFont tf = TitleLbl->font();
    // The title is 4 points larger than the window's font and bold.
    tf.setPointSize(tf.pointSize() + 4);
    tf.setBold(true);
    TitleLbl->setFont(tf);

    NEW_CONTROL(ErrorLbl, QLabel, QStringLiteral("E"), parent);
    ErrorLbl->setAlignment(Qt::AlignCenter);
    ErrorLbl->setMinimumWidth(20);
    // Auto-fill is needed for the red Window colour to be painted behind the "E". The mark starts
    // hidden.
    ErrorLbl->setAutoFillBackground(true);
    {
        QPalette p = ErrorLbl->palette();
        p.setColor(QPalette::Window, Qt::red);
        p.setColor(QPalette::WindowText, Qt::white);
        ErrorLbl->setPalette(p);
    }
    ErrorLbl->hide();

    NEW_CONTROL(WarningPanel, WarningFrame, parent);
    WarningPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* wl = new QHBoxLayout(WarningPanel);
    wl->setContentsMargins(4, 2, 4, 2);
    NEW_CONTROL(MissingLoopLbl, QLabel, QStringLiteral("Missing loop"), WarningPanel);
    NEW_CONTROL(DoorOpenLbl, QLabel, QStringLiteral("Door open"), WarningPanel);
    NEW_CONTROL(BoomErrorLbl, QLabel, QStringLiteral("Capacitor er."), WarningPanel);
    NEW_CONTROL(OverHeatLbl, QLabel, QStringLiteral("Overheat"), WarningPanel);
    // Each lamp is red text and starts hidden. With all four hidden and the panel hidden too,
    // WarningFrame reports no size.
    for (QLabel* l : {MissingLoopLbl, DoorOpenLbl, BoomErrorLbl, OverHeatLbl}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Qt::red);
        l->setPalette(p);
        l->hide();
        wl->addWidget(l);
    }
    WarningPanel->hide();

    NEW_CONTROL(DcDcPanel, QFrame, parent);
    DcDcPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* dl = new QHBoxLayout(DcDcPanel);
    dl->setContentsMargins(4, 2, 4, 2);
    dl->addWidget(caption(QStringLiteral("DcDc"), DcDcPanel));
    NEW_CONTROL(DcDcGauge, Gauge, Gauge::Needle, DcDcPanel);
    // The needle's maximum of 430 matches the 430 V upper limit that setControlLimits gives the
    // DcDc voltage editor.
    DcDcGauge->setMaxValue(430);
    NEW_CONTROL(DcDcMaxVLbl, QLabel, QStringLiteral("430"), DcDcPanel);
    // As wide as four digits whatever the value, so the panel and the
    // battery gauge beside it keep their places while the value changes.
    DcDcMaxVLbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Four digits of the label's font, measured at creation.
    DcDcMaxVLbl->setMinimumWidth(DcDcMaxVLbl->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
    NEW_CONTROL(DcDcFlagImg, QLabel, DcDcPanel);
    DcDcFlagImg->setToolTip(QStringLiteral("generator heating status"));
    DcDcFlagImg->setFixedSize(18, 18);
    dl->addWidget(DcDcGauge);
    dl->addWidget(DcDcMaxVLbl);
    dl->addWidget(DcDcFlagImg);
    DcDcPanel->hide();

    NEW_CONTROL(BatteriePanel, QFrame, parent);
    BatteriePanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* bl = new QHBoxLayout(BatteriePanel);
    bl->setContentsMargins(4, 2, 4, 2);
    NEW_CONTROL(BatterieLbl, QLabel, QStringLiteral("Battery"), BatteriePanel);
    NEW_CONTROL(BatterieGauge, Gauge, Gauge::HorizontalBar, BatteriePanel);
    // The battery bar runs from 1000 to 1400. The panel starts hidden with the DcDc panel.
    BatterieGauge->setMinValue(1000);
    BatterieGauge->setMaxValue(1400);
    NEW_CONTROL(BatterieFlagImg, QLabel, BatteriePanel);
    BatterieFlagImg->setToolTip(QStringLiteral("Batterie status"));
    BatterieFlagImg->setFixedSize(18, 18);
    bl->addWidget(BatterieLbl);
    bl->addWidget(BatterieGauge);
    bl->addWidget(BatterieFlagImg);
    BatteriePanel->hide();

    // Measured values beside the pages, each caption over its value: the
    // column is tall enough for that, and the width it leaves goes to the
    // pages.
    NEW_CONTROL(SystemParametersGb, QGroupBox, QStringLiteral("Measure"), parent);
    QGroupBox* gb = SystemParametersGb;
    auto* g = new QGridLayout(gb);
    int r = 0;
    // The caption spans columns 0 to 2 on row r, and r then advances. The value goes on the new
    // row in column 0, and r is left there, so the caller can add to the value's row and then
    // advance. Trace: Q's caption is row 0; QLbl, "/" and QMaxLbl are row 1; r ends at 2.
    auto entry = [&](QLabel* captionLabel, QLabel* value) {
        g->addWidget(captionLabel, r++, 0, 1, 3);
        g->addWidget(value, r, 0);
    };
    entry(caption(QStringLiteral("Pulse moment <Q> :"), gb), valueLabel(QLbl, "QLbl", gb));
    g->addWidget(caption(QStringLiteral("/"), gb), r, 1);
    // The maximum boxes use a five-digit sample and are narrower than the value boxes.
    g->addWidget(valueLabel(QMaxLbl, "QMaxLbl", gb, QStringLiteral("00000")), r++, 2);
    entry(caption(QStringLiteral("Stack :"), gb), valueLabel(StackLbl, "StackLbl", gb));
    g->addWidget(caption(QStringLiteral("/"), gb), r, 1);
    g->addWidget(valueLabel(StackMaxLbl, "StackMaxLbl", gb, QStringLiteral("00000")), r++, 2);
    entry(caption(QStringLiteral("Rejected stacks :"), gb), valueLabel(ThrowLbl, "ThrowLbl", gb));
    // Rows with nothing beside the value advance r themselves. The rejected-stacks caption goes on
    // row 4, its value on row 5, and the next caption on row 6.
    ++r;
    entry(caption(QStringLiteral("Noise (nV) :"), gb), valueLabel(NoiseSignalLbl, "NoiseSignalLbl", gb));
    NEW_CONTROL(NewNoiseMeasureBtn, QPushButton, QStringLiteral("New"), gb);
    NewNoiseMeasureBtn->setToolTip(QStringLiteral("New noise measurement"));
    NewNoiseMeasureBtn->setEnabled(false);
    // The New button shares the noise value's row, spanning columns 1 and 2.
    g->addWidget(NewNoiseMeasureBtn, r++, 1, 1, 2);
    entry(caption(QStringLiteral("Gain factor :"), gb), valueLabel(KAmplLbl, "KAmplLbl", gb));
    ++r;
    entry(caption(QStringLiteral("Loop impedance (Ohm) :"), gb), valueLabel(ZAntLbl, "ZAntLbl", gb));
    ++r;
    entry(caption(QStringLiteral("Larmor frequency (Hz) :"), gb),
          valueLabel(LarmorFrequencyLbl, "LarmorFrequencyLbl", gb));
    ++r;
    // The caption is a member so it can be hidden together with its value.
    NEW_CONTROL(RemaingTimeLblx, CaptionLabel, QStringLiteral("Estimated remaining time :"), gb);
    entry(RemaingTimeLblx, valueLabel(RemaingTimeLbl, "RemaingTimeLbl", gb));
    ++r;
    // The panel keeps the room of the remaining time while it is hidden, so
    // the columns do not move when a run starts.
    for (QLabel* l : {RemaingTimeLblx, RemaingTimeLbl}) {
        QSizePolicy keep = l->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        l->setSizePolicy(keep);
        l->hide();
    }
    // The row after the last entry takes all the spare height, so the entries stay packed at the
    // top.
    g->setRowStretch(r, 1);
    // Column 3 is empty and takes the spare width, so columns 0 to 2 keep their natural widths.
    g->setColumnStretch(3, 1);
    g->setVerticalSpacing(2);
    // Maximum horizontally: the column is never wider than its hint, and the remaining width goes
    // to the tabs.
    SystemParametersGb->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
}

QWidget* TMainFrm::buildConfigurationPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ConfigurationPage"));
    auto* cols = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    auto* middle = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    cols->addLayout(left);
    cols->addLayout(middle);
    cols->addLayout(right);

    // Settings: loop, power, frequency, stacking, range.
    NEW_CONTROL(SetUpConfigGb, QGroupBox, QStringLiteral("Settings"), page);
    {
        QGroupBox* gb = SetUpConfigGb;
        auto* g = new QGridLayout(gb);
        int r = 0;
        NEW_CONTROL(LoopShapeList, QComboBox, gb);
        // The shape names come from the comma-separated LoopShapeTexts. The receiver panels build
        // their lists from the same text.
        LoopShapeList->addItems(plat::StringList::parseCommaText(LoopShapeTexts));
        // The combo box sizes to 10 characters rather than its longest item, so a long shape name
        // cannot widen the Settings column.
        LoopShapeList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        LoopShapeList->setMinimumContentsLength(10);
        g->addWidget(caption(QStringLiteral("Loop shape :"), gb), r, 0);
        g->addWidget(LoopShapeList, r++, 1, 1, 2);
        NEW_CONTROL(LoopSizeEdt, QLineEdit, gb);
        numberEdit(LoopSizeEdt);
        g->addWidget(caption(QStringLiteral("Loop size (m) :"), gb), r, 0);
        g->addWidget(LoopSizeEdt, r++, 1, 1, 2);
        NEW_CONTROL(TurnNumberEdt, SpinEdit, gb);
        g->addWidget(caption(QStringLiteral("Turn number :"), gb), r, 0);
        g->addWidget(TurnNumberEdt, r++, 1, 1, 2);
        // The automatic checkbox spans all three columns. The voltage caption below is a member,
        // so it can be changed together with its editor.
        NEW_CONTROL(PercentPowerAutoCb, QCheckBox, QStringLiteral("Automatic DcDc voltage"), gb);
        g->addWidget(PercentPowerAutoCb, r++, 0, 1, 3);
        NEW_CONTROL(PercentPowerLblx, CaptionLabel, QStringLiteral("DcDc voltage (V) :"), gb);
        NEW_CONTROL(PercentPowerEdt, SpinEdit, gb);
        g->addWidget(PercentPowerLblx, r, 0);
        g->addWidget(PercentPowerEdt, r++, 1, 1, 2);
        NEW_CONTROL(LarmorFrequencyEdt, QLineEdit, gb);
        numberEdit(LarmorFrequencyEdt);
        g->addWidget(caption(QStringLiteral("Larmor frequency (Hz) :"), gb), r, 0);
        g->addWidget(LarmorFrequencyEdt, r++, 1, 1, 2);
        NEW_CONTROL(EarthMagFieldEdt, QLineEdit, gb);
        numberEdit(EarthMagFieldEdt);
        g->addWidget(caption(QStringLiteral("Earth magnetic field (nT) :"), gb), r, 0);
        g->addWidget(EarthMagFieldEdt, r++, 1, 1, 2);
        NEW_CONTROL(PulseMomentEdt, SpinEdit, gb);
        g->addWidget(caption(QStringLiteral("Pulse moments :"), gb), r, 0);
        g->addWidget(PulseMomentEdt, r++, 1, 1, 2);
        NEW_CONTROL(StackingNumberAutoCb, QCheckBox, QStringLiteral("Auto. stack number"), gb);
        NEW_CONTROL(StackingNumberLbl, QLabel, gb);
        // Each automatic checkbox spans columns 0 and 1, with a label in column 2 on the same row.
        // The manual caption and editor follow on the next row.
        g->addWidget(StackingNumberAutoCb, r, 0, 1, 2);
        g->addWidget(StackingNumberLbl, r++, 2);
        NEW_CONTROL(StackingNumberLblx, CaptionLabel, QStringLiteral("Stack number :"), gb);
        NEW_CONTROL(StackingNumberEdt, SpinEdit, gb);
        g->addWidget(StackingNumberLblx, r, 0);
        g->addWidget(StackingNumberEdt, r++, 1, 1, 2);
        NEW_CONTROL(RangeValueAutoCb, QCheckBox, QStringLiteral("Automatic range"), gb);
        NEW_CONTROL(RangeValueLbl, QLabel, gb);
        g->addWidget(RangeValueAutoCb, r, 0, 1, 2);
        g->addWidget(RangeValueLbl, r++, 2);
        NEW_CONTROL(RangeValueLblx, CaptionLabel, QStringLiteral("Range (nV) :"), gb);
        NEW_CONTROL(RangeValueEdt, SpinEdit, gb);
        g->addWidget(RangeValueLblx, r, 0);
        g->addWidget(RangeValueEdt, r++, 1, 1, 2);
        NEW_CONTROL(CapacitorBtn, QPushButton, QStringLiteral("Capacitors..."), gb);
        CapacitorBtn->setToolTip(QStringLiteral("Setting of generator capacitors"));
        g->addWidget(CapacitorBtn, r++, 0, 1, 3);
    }
    left->addWidget(SetUpConfigGb);
    left->addStretch(1);

    // Pulse parameters.
    NEW_CONTROL(SetupTimeConfigGB, QGroupBox, QStringLiteral("Pulse parameters"), page);
    {
        QGroupBox* gb = SetupTimeConfigGB;
        auto* g = new QGridLayout(gb);
        int r = 0;
        NEW_CONTROL(NoiseAcquisitionEdt, SpinEdit, gb);
        g->addWidget(caption(QStringLiteral("Noise recording time (ms) :"), gb), r, 0);
        g->addWidget(NoiseAcquisitionEdt, r++, 1);
        NEW_CONTROL(RecordingTimeEdt, SpinEdit, gb);
        g->addWidget(caption(QStringLiteral("Signal recording time (ms) :"), gb), r, 0);
        g->addWidget(RecordingTimeEdt, r++, 1);
        NEW_CONTROL(PulseDurationEdt, SpinEdit, gb);
        g->addWidget(caption(QStringLiteral("Pulse duration (ms) :"), gb), r, 0);
        g->addWidget(PulseDurationEdt, r++, 1);
        NEW_CONTROL(DeadTimeEdt, SpinEdit, gb);
        g->addWidget(caption(QStringLiteral("Dead time (ms) :"), gb), r, 0);
        g->addWidget(DeadTimeEdt, r++, 1);
        // The sequence group is placed under the four time editors, spanning both columns.
        NEW_CONTROL(NbPulseRg, RadioGroup, QStringLiteral("Pulse sequence"),
                    QStringList{QStringLiteral("Single pulse T2*"), QStringLiteral("Double pulse T2*, T1")}, gb, 2);
        g->addWidget(NbPulseRg, r++, 0, 1, 2);

        // The second-pulse group is nested inside the pulse-parameters group. Its delay caption is
        // a member, unlike its other captions.
        NEW_CONTROL(SecondPulseParaGb, QGroupBox, QStringLiteral("Second pulse <T1>"), gb);
        auto* s = new QGridLayout(SecondPulseParaGb);
        s->setContentsMargins(6, 4, 6, 4);
        int k = 0;
        NEW_CONTROL(DelayTimeLblx, CaptionLabel, QStringLiteral("Delay time (ms) :"), SecondPulseParaGb);
        NEW_CONTROL(DelayTimeEdt, SpinEdit, SecondPulseParaGb);
        s->addWidget(DelayTimeLblx, k, 0);
        s->addWidget(DelayTimeEdt, k++, 1);
        NEW_CONTROL(RecordingTime2Edt, SpinEdit, SecondPulseParaGb);
        s->addWidget(caption(QStringLiteral("Signal 2 recording time (ms) :"), SecondPulseParaGb), k, 0);
        s->addWidget(RecordingTime2Edt, k++, 1);
        NEW_CONTROL(PulseDuration2Edt, SpinEdit, SecondPulseParaGb);
        s->addWidget(caption(QStringLiteral("Pulse 2 duration (ms) :"), SecondPulseParaGb), k, 0);
        s->addWidget(PulseDuration2Edt, k++, 1);
        NEW_CONTROL(PhaseSecondPulseEdt, SpinEdit, SecondPulseParaGb);
        s->addWidget(caption(QStringLiteral("Pulse 2 dephasing (%) :"), SecondPulseParaGb), k, 0);
        s->addWidget(PhaseSecondPulseEdt, k++, 1);
        g->addWidget(SecondPulseParaGb, r++, 0, 1, 2);

        // The advanced group follows the second-pulse group inside the same column.
        NEW_CONTROL(ExpertParaGb, QGroupBox, QStringLiteral("Brova Mesk (advanced only)"), gb);
        auto* e = new QGridLayout(ExpertParaGb);
        e->setContentsMargins(6, 4, 6, 4);
        k = 0;
        NEW_CONTROL(RecordingTime3Edt, SpinEdit, ExpertParaGb);
        e->addWidget(caption(QStringLiteral("Spin echo recording time (ms) :"), ExpertParaGb), k, 0);
        e->addWidget(RecordingTime3Edt, k++, 1);
        NEW_CONTROL(DelayTime3Edt, SpinEdit, ExpertParaGb);
        e->addWidget(caption(QStringLiteral("Spin echo delay (ms) :"), ExpertParaGb), k, 0);
        e->addWidget(DelayTime3Edt, k++, 1);
        NEW_CONTROL(SampleRateDividerEdt, SpinEdit, ExpertParaGb);
        // The rate label starts with fixed text. It is placed on its own row below the divider,
        // spanning both columns.
        NEW_CONTROL(SampleRateLbl, QLabel, QStringLiteral("19200 Hz"), ExpertParaGb);
        e->addWidget(caption(QStringLiteral("Sample rate divider :"), ExpertParaGb), k, 0);
        e->addWidget(SampleRateDividerEdt, k++, 1);
        // The rate gets a row of its own: a divider of 7 gives a 15-digit
        // rate, which beside the divider would widen the whole column.
        SampleRateLbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->addWidget(SampleRateLbl, k++, 0, 1, 2);
        g->addWidget(ExpertParaGb, r++, 0, 1, 2);
        // The row after the last group takes the spare height, so the groups stay at the top of
        // the column.
        g->setRowStretch(r, 1);
    }
    middle->addWidget(SetupTimeConfigGB);

    // Advanced settings: stacking and filtering.
    NEW_CONTROL(RunSetUpConfigGb, QGroupBox, QStringLiteral("Advanced settings"), page);
    {
        QGroupBox* gb = RunSetUpConfigGb;
        auto* g = new QGridLayout(gb);
        int r = 0;
        NEW_CONTROL(StackingOptimizationCb, QCheckBox, QStringLiteral("Stacking optimization"), gb);
        g->addWidget(StackingOptimizationCb, r++, 0, 1, 2);
        NEW_CONTROL(StackUnderNoiseLevelCb, QCheckBox, QStringLiteral("Stack under noise level"), gb);
        g->addWidget(StackUnderNoiseLevelCb, r++, 0, 1, 2);
        NEW_CONTROL(MaxNoiseLevelLblx, CaptionLabel, QStringLiteral("Max. noise level (nV) :"), gb);
        NEW_CONTROL(MaxNoiseLevelEdt, QLineEdit, gb);
        numberEdit(MaxNoiseLevelEdt);
        g->addWidget(MaxNoiseLevelLblx, r, 0);
        g->addWidget(MaxNoiseLevelEdt, r++, 1);
        // Four choices. The initial one is set near the end of this method.
        NEW_CONTROL(FilterTypeGb, RadioGroup, QStringLiteral("Filter"),
                    QStringList{QStringLiteral("No filter"), QStringLiteral("High cut filter (default value)"),
                                QStringLiteral("Notch filter wide bandwidth"),
                                QStringLiteral("Notch filter narrow bandwidth")},
                    gb);
        g->addWidget(FilterTypeGb, r++, 0, 1, 2);
        // The filter order and power-line frequency sit in their own group under the filter
        // choice.
        NEW_CONTROL(FilterParametersGb, QGroupBox, QStringLiteral("Wide and narrow bandwidth filter"), gb);
        auto* f = new QGridLayout(FilterParametersGb);
        NEW_CONTROL(FilterOrderEdt, SpinEdit, FilterParametersGb);
        f->addWidget(caption(QStringLiteral("Filter order :"), FilterParametersGb), 0, 0);
        f->addWidget(FilterOrderEdt, 0, 1);
        NEW_CONTROL(PowerLineFreqEdt, SpinEdit, FilterParametersGb);
        f->addWidget(caption(QStringLiteral("Power line frequency (Hz) :"), FilterParametersGb), 1, 0);
        f->addWidget(PowerLineFreqEdt, 1, 1);
        g->addWidget(FilterParametersGb, r++, 0, 1, 2);
        g->setRowStretch(r, 1);
    }
    right->addWidget(RunSetUpConfigGb);

    // Sounding folder and site comment, under the advanced settings: the
    // three columns then end at about the same height, low enough for a
    // 768-pixel screen.
    NEW_CONTROL(DataStorageGb, QGroupBox, QStringLiteral("Data sounding storage"), page);
    {
        QGroupBox* gb = DataStorageGb;
        auto* v = new QVBoxLayout(gb);
        auto* folderRow = new QHBoxLayout;
        NEW_CONTROL(DirectoryNameLbl, QLabel, gb);
        DirectoryNameLbl->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        DirectoryNameLbl->setMinimumWidth(60);
        // Ignored horizontally: a long folder path never widens the column. The 60 px minimum
        // keeps some of it visible.
        DirectoryNameLbl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        folderRow->addWidget(DirectoryNameLbl, 1);
        NEW_CONTROL(BrowseFilenameBtn, QPushButton, QStringLiteral("Browse"), gb);
        BrowseFilenameBtn->setToolTip(QStringLiteral("Select target directory"));
        folderRow->addWidget(BrowseFilenameBtn);
        v->addLayout(folderRow);
        v->addWidget(caption(QStringLiteral("Comment :"), gb));
        NEW_CONTROL(EditTxt, QPlainTextEdit, gb);
        EditTxt->setLineWrapMode(QPlainTextEdit::NoWrap);
        // The comment box takes the height left over rather than asking for
        // its own: a few lines at least, so the page fits a short screen.
        EditTxt->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
        // Three text lines is the least the box keeps, measured with its font at creation.
        EditTxt->setMinimumHeight(3 * EditTxt->fontMetrics().lineSpacing());
        v->addWidget(EditTxt, 1);
    }
    // Stretch 1: the storage group takes the height left in the right column, and its comment box
    // grows with it.
    right->addWidget(DataStorageGb, 1);

    // Settings files.
    auto* files = new QHBoxLayout;
    NEW_CONTROL(LoadConfigurationBtn, QPushButton, QStringLiteral("Load..."), page);
    NEW_CONTROL(SaveAsConfigurationBtn, QPushButton, QStringLiteral("Save as..."), page);
    NEW_CONTROL(DefaultConfigurationBtn, QPushButton, QStringLiteral("Default"), page);
    LoadConfigurationBtn->setToolTip(QStringLiteral("Load configuration"));
    SaveAsConfigurationBtn->setToolTip(QStringLiteral("Save configuration"));
    DefaultConfigurationBtn->setToolTip(QStringLiteral("Load default configuration"));
    files->addWidget(LoadConfigurationBtn);
    files->addWidget(SaveAsConfigurationBtn);
    files->addWidget(DefaultConfigurationBtn);
    right->addLayout(files);


    // The filter starts on the high-cut choice and the pulse sequence on single pulse. Both are
    // set after their groups exist and before the page is packed.
    FilterTypeGb->setItemIndex(1);
    NbPulseRg->setItemIndex(0);

    // Runs after every layout on the page is created, so all of them are packed.
    packRows(page);

    return new PageScrollArea(page, QStringLiteral("ConfigurationTS"));
}

QWidget* TMainFrm::buildSignalPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("SignalPage"));
    auto* cols = new QHBoxLayout(page);

    // Each graph is a PESGraph with a 200 by 150 minimum, named so it can be found by name.
    auto graphArea = [](const char* name, QWidget* parent) {
        auto* g = new PESGraph(parent);
        g->setObjectName(QLatin1String(name));
        g->setMinimumSize(200, 150);
        return g;
    };
    MainGraph = graphArea("MainGraph", page);
    // The main graph takes all the page width that the fixed-width side panel leaves.
    cols->addWidget(MainGraph, 1);

    NEW_CONTROL(Panel4, QFrame, page);
    auto* side = new QVBoxLayout(Panel4);
    // No margins around the side panel's contents, so the width computed below adds nothing for
    // them.
    side->setContentsMargins(0, 0, 0, 0);
    // The moment graph takes the height the results leave, and at least
    // the height at which its numbers and curve stay readable.
    MomentGraph = graphArea("MomentGraph", Panel4);
    MomentGraph->setMinimumHeight(160);
    side->addWidget(MomentGraph, 1);

    // Fills rows 0 to 4 with pulse moment, amplitude, decay, frequency and phase. Each value box
    // is stored through its reference. The grid is returned so a caller can add rows after row 4.
    auto results = [](QGroupBox* gb, QLabel*& pulse, const char* pn, QLabel*& ampl, const char* an, QLabel*& decay,
                      const char* dn, QLabel*& freq, const char* fn, QLabel*& phase, const char* phn) {
        auto* g = new QGridLayout(gb);
        int r = 0;
        g->addWidget(caption(QStringLiteral("<Q> (A.ms) :"), gb), r, 0);
        g->addWidget(valueLabel(pulse, pn, gb), r++, 1);
        g->addWidget(caption(QStringLiteral("<E0> (nV) :"), gb), r, 0);
        g->addWidget(valueLabel(ampl, an, gb), r++, 1);
        g->addWidget(caption(QStringLiteral("<T2*> (ms) :"), gb), r, 0);
        g->addWidget(valueLabel(decay, dn, gb), r++, 1);
        g->addWidget(caption(QStringLiteral("Frequency (Hz) :"), gb), r, 0);
        g->addWidget(valueLabel(freq, fn, gb), r++, 1);
        g->addWidget(caption(QStringLiteral("Phase (deg) :"), gb), r, 0);
        g->addWidget(valueLabel(phase, phn, gb), r++, 1);
        return g;
    };
    NEW_CONTROL(SignalResultGb, QGroupBox, QStringLiteral("Signal 1"), Panel4);
    QGridLayout* g1 = results(SignalResultGb, Pulse1Lbl, "Pulse1Lbl", Amplitude1Lbl, "Amplitude1Lbl", Decay1Lbl,
                              "Decay1Lbl", Freq1Lbl, "Freq1Lbl", Phase1Lbl, "Phase1Lbl");
    // The noise row is row 5, just after the five shared rows, and only in Signal 1.
    g1->addWidget(caption(QStringLiteral("Noise (nV) :"), SignalResultGb), 5, 0);
    g1->addWidget(valueLabel(NoiseLbl, "NoiseLbl", SignalResultGb), 5, 1);
    side->addWidget(SignalResultGb);
    NEW_CONTROL(Signal2Gb, QGroupBox, QStringLiteral("Signal 2"), Panel4);
    results(Signal2Gb, Pulse2Lbl, "Pulse2Lbl", Amplitude2Lbl, "Amplitude2Lbl", Decay2Lbl, "Decay2Lbl", Freq2Lbl,
            "Freq2Lbl", Phase2Lbl, "Phase2Lbl");
    // Signal 2 has the same five rows without noise, and starts hidden.
    Signal2Gb->hide();
    side->addWidget(Signal2Gb);

    auto* browse = new QHBoxLayout;
    NEW_CONTROL(RewindBtn, QPushButton, QStringLiteral("Previous moment <Q>"), Panel4);
    NEW_CONTROL(WindBtn, QPushButton, QStringLiteral("Next moment <Q>"), Panel4);
    RewindBtn->setToolTip(QStringLiteral("Rewind (F8)"));
    WindBtn->setToolTip(QStringLiteral("Wind (F9)"));
    // The browse buttons start disabled, like the Rewind and Wind menu items.
    RewindBtn->setEnabled(false);
    WindBtn->setEnabled(false);
    browse->addWidget(RewindBtn);
    browse->addWidget(WindBtn);
    side->addLayout(browse);
    NEW_CONTROL(ReplayBtn, QPushButton, QStringLiteral("Replay raw value"), Panel4);
    side->addWidget(ReplayBtn);
    // 275 pixels, or wider when the font needs more for the two browse
    // buttons side by side.
    Panel4->setFixedWidth(std::max(275, RewindBtn->sizeHint().width() + WindBtn->sizeHint().width() +
                                            browse->spacing() + side->contentsMargins().left() +
                                            side->contentsMargins().right()));
    cols->addWidget(Panel4);
    // The results of both pulses stay in sight under the moment graph.
    packRows(page);
    return new PageScrollArea(page, QStringLiteral("SignalTbs"));
}

// The system page has three columns: the hardware group, the system values and the system graph.
QWidget* TMainFrm::buildSystemPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("SystemPage"));
    auto* cols = new QHBoxLayout(page);

    NEW_CONTROL(HardConfigGB, QGroupBox, QStringLiteral("Hardware configuration"), page);
    {
        QGroupBox* gb = HardConfigGB;
        auto* g = new QGridLayout(gb);
        int r = 0;
        auto row = [&](const char* text, QLabel*& member, const char* name,
                       const QString& sample = QStringLiteral("-00000.00")) {
            g->addWidget(caption(QLatin1String(text), gb), r, 0);
            g->addWidget(valueLabel(member, name, gb, sample), r++, 1);
        };
        // The widest version the boards report: two version bytes and the
        // board number of two identifier bytes.
        row("Firmware version :", VersionLbl, "VersionLbl", QStringLiteral("255.255    <65535>"));
        row("DcDc converters :", DcDcNumLbl, "DcDcNumLbl");
        row("DcDc number :", DcDcNumConvLbl, "DcDcNumConvLbl");
        row("Udc max (V) :", UDcMaxLbl, "UDcMaxLbl");
        row("Udc min (V) :", UdcMinLbl, "UdcMinLbl");
        row("UAnt max (V) :", UAntMaxLbl, "UAntMaxLbl");
        row("IAnt max (A) :", IAntMaxLbl, "IAntMaxLbl");
        row("Block transfer :", WinOkLbl, "WinOkLbl");
        g->setRowStretch(r, 1);
    }
    // The hardware group starts hidden, so the page opens with only the system values and the
    // graph.
    HardConfigGB->hide();
    cols->addWidget(HardConfigGB);

    // The system values group is not kept in a member; only its value labels are.
    auto* values = new QGroupBox(QStringLiteral("System"), page);
    {
        auto* g = new QGridLayout(values);
        int r = 0;
        auto row = [&](const char* text, QLabel*& member, const char* name) {
            g->addWidget(caption(QLatin1String(text), values), r, 0);
            g->addWidget(valueLabel(member, name, values), r++, 1);
        };
        row("Gain factor :", KamplHLbl, "KamplHLbl");
        row("Signal phase (deg) :", PhaseSignalLbl, "PhaseSignalLbl");
        row("Calibration phase (deg) :", PhaseCalibrLbl, "PhaseCalibrLbl");
        row("Range (nV) :", RangeLbl, "RangeLbl");
        row("Tx loop voltage (V) :", TxLoopVoltageLbl, "TxLoopVoltageLbl");
        row("Tx loop current (A) :", TxLoopCurrentLbl, "TxLoopCurrentLbl");
        row("Generator voltage (V) :", UGeneratorLbl, "UGeneratorLbl");
        row("DcDc max voltage (V) :", UDcDcMaxLbl, "UDcDcMaxLbl");
        row("Battery (V) :", BatterieSystemLbl, "BatterieSystemLbl");
        g->setRowStretch(r, 1);
    }
    cols->addWidget(values);
    SystemGraph = new PESGraph(page);
    SystemGraph->setObjectName(QStringLiteral("SystemGraph"));
    SystemGraph->setMinimumSize(200, 150);
    // The graph takes all the width the two groups leave.
    cols->addWidget(SystemGraph, 1);
    return new PageScrollArea(page, QStringLiteral("HardwareTbs"));
}

// n must be 1 to 4, because i = n - 1 indexes the four-entry member arrays below. The group,
// shape, size, turns and check outputs are written through their references.
void TMainFrm::buildReceiverPanel(int n, QWidget* page, QFrame*& panel, QGroupBox*& group, QComboBox*& shape,
                                  QLineEdit*& size, SpinEdit*& turns, QCheckBox*& check) {
    const QString num = QString::number(n);
    panel = new QFrame(page);
    // The panel and every control in it get n appended to their names, so the four panels can be
    // told apart by name.
    panel->setObjectName(QStringLiteral("RxPanel") + num);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // Thin margins inside the raised panel and its group: the four panels
    // share the page's width, and every pixel saved keeps a caption on one
    // line.
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(3, 3, 3, 3);
    group = new QGroupBox(QStringLiteral("Rx loop ") + num, panel);
    group->setObjectName(QStringLiteral("LoopAntena") + num + QStringLiteral("Gb"));
    auto* g = new QGridLayout(group);
    // The left, right and bottom margins are thinned to 4. The top margin is kept, as it leaves
    // room for the group's title.
    g->setContentsMargins(4, g->contentsMargins().top(), 4, 4);
    shape = new QComboBox(group);
    shape->setObjectName(QStringLiteral("RxLoopShapeList") + num);
    shape->addItems(plat::StringList::parseCommaText(LoopShapeTexts));
    shape->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    shape->setIconSize(QSize(0, 0));  // the shapes have no icons: no room kept for one
    // Short enough that the four receiver columns fit a 1366-wide screen.
    shape->setMinimumContentsLength(6);
    g->addWidget(caption(QStringLiteral("Loop shape :"), group), 0, 0);
    g->addWidget(shape, 0, 1);
    size = new QLineEdit(group);
    numberEdit(size);
    size->setObjectName(QStringLiteral("RxLoopSizeEdt") + num);
    g->addWidget(caption(QStringLiteral("Loop size (m) :"), group), 1, 0);
    g->addWidget(size, 1, 1);
    turns = new SpinEdit(group);
    turns->setObjectName(QStringLiteral("RxTurnNumberEdt") + num);
    g->addWidget(caption(QStringLiteral("Turn number :"), group), 2, 0);
    g->addWidget(turns, 2, 1);
    v->addWidget(group);

    // Status of the receiver board.
    QLabel** flags[] = {&RxBatterieFlagImg1, &RxBatterieFlagImg2, &RxBatterieFlagImg3, &RxBatterieFlagImg4};
    QLabel** versions[] = {&RxVersionStT1, &RxVersionStT2, &RxVersionStT3, &RxVersionStT4};
    QLabel** gains[] = {&RxGainFactorStT1, &RxGainFactorStT2, &RxGainFactorStT3, &RxGainFactorStT4};
    QLabel** phases[] = {&RxPhaseSignalStT1, &RxPhaseSignalStT2, &RxPhaseSignalStT3, &RxPhaseSignalStT4};
    QLabel** calibs[] = {&PhaseCalibrationStT1, &PhaseCalibrationStT2, &PhaseCalibrationStT3,
                         &PhaseCalibrationStT4};
    QLabel** ranges[] = {&RxRangeStT1, &RxRangeStT2, &RxRangeStT3, &RxRangeStT4};
    Gauge** gauges[] = {&RxBatterieGauge1, &RxBatterieGauge2, &RxBatterieGauge3, &RxBatterieGauge4};
    QLabel** temps[] = {&TemperatureStT1, &TemperatureStT2, &TemperatureStT3, &TemperatureStT4};
    QLabel** noises[] = {&RxNoiseStT1, &RxNoiseStT2, &RxNoiseStT3, &RxNoiseStT4};
    // The arrays hold the addresses of the four panels' members, so one body fills whichever panel
    // n picks.
    const int i = n - 1;
    auto* st = new QGridLayout;
    int r = 0;
    // These status boxes are sunken but are not made through valueLabel, so they get no
    // sample-based minimum width. Each value spans columns 1 and 2.
    auto row = [&](const QString& text, QLabel** member, const QString& name) {
        st->addWidget(caption(text, panel), r, 0);
        *member = new QLabel(panel);
        (*member)->setObjectName(name);
        (*member)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Spanning two columns lets the battery row below put its gauge in column 1 and its flag
        // in column 2 under the same values.
        st->addWidget(*member, r++, 1, 1, 2);
    };
    row(QStringLiteral("Version :"), versions[i], QStringLiteral("RxVersionStT") + num);
    row(QStringLiteral("Gain factor :"), gains[i], QStringLiteral("RxGainFactorStT") + num);
    row(QStringLiteral("Signal phase :"), phases[i], QStringLiteral("RxPhaseSignalStT") + num);
    row(QStringLiteral("Calibration phase :"), calibs[i], QStringLiteral("PhaseCalibrationStT") + num);
    row(QStringLiteral("Range (nV) :"), ranges[i], QStringLiteral("RxRangeStT") + num);
    row(QStringLiteral("Noise (nV) :"), noises[i], QStringLiteral("RxNoiseStT") + num);
    row(QStringLiteral("Temperature :"), temps[i], QStringLiteral("TemperatureStT") + num);
    st->addWidget(caption(QStringLiteral("Battery :"), panel), r, 0);
    *gauges[i] = new Gauge(Gauge::HorizontalBar, panel);
    (*gauges[i])->setObjectName(QStringLiteral("RxBatterieGauge") + num);
    // Room for "100%"; no more, as the four receiver columns share the page.
    (*gauges[i])->setMinimumWidth(56);
    (*gauges[i])->setMaximumWidth(80);
    // The gauge fits between 56 and 80 px in column 1, and the 18 px flag fits in column 2.
    st->addWidget(*gauges[i], r, 1);
    *flags[i] = new QLabel(panel);
    (*flags[i])->setObjectName(QStringLiteral("RxBatterieFlagImg") + num);
    (*flags[i])->setFixedSize(18, 18);
    st->addWidget(*flags[i], r++, 2);
    v->addLayout(st);

    // Only receiver 1 gets the Tx-loop checkbox, checked, and named without a number. Receivers 2
    // to 4 get a numbered filtering checkbox, unchecked.
    if (n == 1) {
        check = new QCheckBox(QStringLiteral("Connected on Tx Loop"), panel);
        check->setObjectName(QStringLiteral("ConnectOnTxLoopCb"));
        check->setChecked(true);
    } else {
        check = new QCheckBox(QStringLiteral("Used for filtering"), panel);
        check->setObjectName(QStringLiteral("UsedForFilteringCb") + num);
    }
    v->addWidget(check);
}

QWidget* TMainFrm::buildReceiverPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ProtonPage"));
    auto* grid = new QGridLayout(page);
    buildReceiverPanel(1, page, RxPanel1, LoopAntena1Gb, RxLoopShapeList1, RxLoopSizeEdt1, RxTurnNumberEdt1,
                       ConnectOnTxLoopCb);
    buildReceiverPanel(2, page, RxPanel2, LoopAntena2Gb, RxLoopShapeList2, RxLoopSizeEdt2, RxTurnNumberEdt2,
                       UsedForFilteringCb2);
    buildReceiverPanel(3, page, RxPanel3, LoopAntena3Gb, RxLoopShapeList3, RxLoopSizeEdt3, RxTurnNumberEdt3,
                       UsedForFilteringCb3);
    buildReceiverPanel(4, page, RxPanel4, LoopAntena4Gb, RxLoopShapeList4, RxLoopSizeEdt4, RxTurnNumberEdt4,
                       UsedForFilteringCb4);
    // Tight margins and 4 px between panels, as the four panels share the page's width.
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(4);
    grid->addWidget(RxPanel1, 0, 0);
    grid->addWidget(RxPanel2, 0, 1);
    grid->addWidget(RxPanel3, 0, 2);
    grid->addWidget(RxPanel4, 0, 3);

    // Receiver signals, one chart per receiver.
    auto* view = new QHBoxLayout;
    // The two radio buttons share a parent, so Qt makes them exclusive. The time view is checked
    // at start.
    NEW_CONTROL(RawGraph, QRadioButton, QStringLiteral("Time Graph"), page);
    NEW_CONTROL(FftGraph, QRadioButton, QStringLiteral("Freq. Graph"), page);
    RawGraph->setChecked(true);
    view->addWidget(RawGraph);
    view->addWidget(FftGraph);
    view->addStretch(1);
    // The reconnect button starts hidden at the right end of the view row.
    NEW_CONTROL(Refresh1, QPushButton, QStringLiteral("Reconnect"), page);
    Refresh1->hide();
    view->addWidget(Refresh1);
    grid->addLayout(view, 1, 0, 1, 4);
    QCustomPlot** charts[] = {&RxGraph1, &RxGraph2, &RxGraph3, &RxGraph4};
    for (int i = 0; i < 4; ++i) {
        // Each chart gets one graph with a dark red pen and an x-axis label naming its receiver.
        // It is emptied before it is shown.
        auto* c = new QCustomPlot(page);
        c->setObjectName(QStringLiteral("RxGraph") + QString::number(i + 1));
        c->addGraph();
        c->graph(0)->setPen(QPen(QColor(200, 0, 0)));
        c->xAxis->setLabel(QStringLiteral("Rx ") + QString::number(i + 1));
        EmptyReceiverChart(c);
        // Each receiver's chart under its own panel: the four charts share
        // the page's width and take all the height the panels leave, and
        // keep at least the room for their axes and a readable curve.
        c->setMinimumSize(150, 120);
        *charts[i] = c;
        // Chart i goes in row 2 under panel i. Row 2 takes all the spare height of the page.
        grid->addWidget(c, 2, i);
    }
    grid->setRowStretch(2, 1);

    packRows(page);

    return new PageScrollArea(page, QStringLiteral("ProtonTbs"));
}

void TMainFrm::setControlLimits() {
    struct Limit { SpinEdit* edit; int min; int max; };
    // Service mode is on when command-line parameter 1 equals "test", ignoring case. It only
    // lowers the dead-time minimum from 15 to 10.
    const bool service = plat::services().param(1).compare(QLatin1String("test"), Qt::CaseInsensitive) == 0;
    // Every entry dereferences its editor, so all pages must be built first. Receiver 1 allows 80
    // turns like the Tx loop; receivers 2 to 4 allow 12. The DcDc voltage upper limit of 430
    // matches the DcDc gauge.
    const Limit limits[] = {
        {TurnNumberEdt, 1, 80},         {RxTurnNumberEdt1, 1, 80},      {RxTurnNumberEdt2, 1, 12},
        {RxTurnNumberEdt3, 1, 12},      {RxTurnNumberEdt4, 1, 12},      {FilterOrderEdt, 1, 9},
        {SampleRateDividerEdt, 1, 8},   {DelayTime3Edt, 0, 100},        {RecordingTime3Edt, 0, 1000},
        {RecordingTimeEdt, 0, 1000},    {RecordingTime2Edt, 0, 1000},   {NoiseAcquisitionEdt, 0, 1000},
        {DelayTimeEdt, 0, 2900},        {PulseMomentEdt, 5, 40},        {PulseDurationEdt, 10, 80},
        {PulseDuration2Edt, 10, 80},    {DeadTimeEdt, service ? 10 : 15, 100},
        {PhaseSecondPulseEdt, 1, 100},  {PercentPowerEdt, 0, 430},      {PowerLineFreqEdt, 20, 125},
        {RangeValueEdt, 4000, 200000},  {StackingNumberEdt, 2, 1024},
    };
    // Each editor gets its minimum and maximum in turn, in the order listed.
    for (const Limit& l : limits) l.edit->setLimits(l.min, l.max);
    // The filter order moves in steps of 2 within its 1 to 9 range.
    FilterOrderEdt->setSingleStep(2);
    // The divider starts at 4, within its 1 to 8 range.
    SampleRateDividerEdt->setValue(4);
}
