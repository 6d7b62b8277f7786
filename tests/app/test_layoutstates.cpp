// The main window as the operator sees it, opened as the program opens it on
// each screen of the table (a small laptop, a field laptop with and without
// 125 % scaling, a large screen with and without 125 % and 150 % scaling),
// in each state it goes through: unpowered, powered with each model, during
// a sounding of one and of two pulses and after a sweep. The window must lie
// within the screen's available area; on every page that the state shows,
// every visible caption, button and value box must hold its whole text, and
// every control must lie inside the window and in sight, with no
// page scrolled. Only on a screen smaller than 1366 x 768 at 125 % may a
// page scroll, and then the power and sounding buttons stay in sight. The
// message banner must draw the colours it is given.
//
// Every dialog of the program is opened the same way, as the program opens
// it over the window, on every screen: it must lie within the screen's
// available area with its texts whole and its buttons in sight; what does not
// fit scrolls, every control of it within reach, and where the screen has
// room nothing scrolls. The board pictures of the tuning-capacitor dialogs
// keep their full size and every jumper, scrolled to, shows on screen.
//
// Each screen and state runs in a child process of its own, whose offscreen
// platform shows that screen (support/Screens.h).
//
// With QUILLSTANE_LAYOUT_SHOTS set to a folder, every state and page is also
// saved there as a picture (scripts/screenshots.sh runs the states under Xvfb
// with the X11 platform plugin, the one the program uses on a laptop).
#include "test_power_rig.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QAbstractScrollArea>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>

#include <functional>
#include <tuple>

#include "app/About.h"
#include "app/Capform.h"
#include "app/CapasbrovaBase.h"
#include "app/Datetime.h"
#include "app/Framedcdc.h"
#include "app/HardTest.h"
#include "app/Hardview.h"
#include "app/Graph.h"
#include "app/Maintools.h"
#include "chart/engine/GraphEngineQcp.h"
#include "app/Restart.h"
#include "app/Typeofbrova.h"
#include "app/Widgets.h"
#include "engine/proton/ProtonHardView.h"
#include "platform/Dialogs.h"
#include "platform/WindowPlacement.h"
#include "support/BasicModelBehindHandshake.h"
#include "support/LayoutChecks.h"
#include "support/Screens.h"

using power_rig::Driver;
using power_rig::WindowRig;

namespace {

struct LayoutRig;
using Check = std::function<void()>;

struct StateCase {
    const char* name;
    // Brings the window into the state and calls check while it is in it.
    void (*enter)(LayoutRig&, const Check&);
};

// The window shown as the program shows it on the screen that the parent
// started this child process on (screens::current()).
struct ScreenRig : WindowRig {
    const screens::Screen* screen = screens::current();
    QFont savedFont = QApplication::font();
    void SetUp() override {
        ASSERT_NE(screen, nullptr) << "started without a screen";
        if (screen->points > 0) {
            QFont f = savedFont;
            f.setPointSizeF(screen->points);
            QApplication::setFont(f);
        }
        WindowRig::SetUp();
        // Shown as the program shows it: the window chooses its own size.
        main->show();
        screens::letWindowSettle();
        settle();
    }
    void TearDown() override {
        WindowRig::TearDown();
        QApplication::setFont(savedFont);
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    static std::string rectText(const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    }
    // The screen's available area, with what its scaling rounds away.
    QRect available() const {
        const int rounding = screens::roundingOf(*screen);
        return main->screen()->availableGeometry().adjusted(0, 0, rounding, rounding);
    }

    // Powers on a multi-receiver instrument (scripted driver) and fills the
    // status row, the hardware view and the receiver panels with values as
    // long as the driver writes.
    void powerOnMultiReceiver() {
        TMainFrm::SetDriverMaker([](TMainFrm::DriverKind, TMainFrm* w, TPortVirt*) -> TBrova* {
            auto* d = new Driver(w);
            d->ModelCode = 64;
            return d;
        });
        handshake.modelCode = 64;
        main->Connect1Click();
        ASSERT_TRUE(main->Powered);
        TMainStatusLbl().SetText(QStringLiteral("Brova Mesk"), 1);
        TMainDcDcView dcdc;
        dcdc.SetVisible(1);
        dcdc.SetMaxValue(430);
        dcdc.SetVoltage(412);
        dcdc.SetFlag(1);
        TMainBatView bat;
        bat.SetVisible(1);
        bat.SetVoltage(12.6f);
        bat.SetFlag(0);
        // The hardware configuration as wide as the engine writes it: the
        // widest firmware version and board number the boards can report.
        TBrova* b = main->Instrument;
        b->VersionMajor = 255;
        b->VersionMinor = 255;
        b->BoardType = 65535;
        b->NbDcDc = 2;
        b->UdcMax = 430;
        b->UdcMin = 8;
        b->UAntMax = 4000;
        b->IAntMax = 400;
        b->THardConfig::Show();
        EXPECT_EQ(main->VersionLbl->text(), QStringLiteral("255.255    <65535>"));
        ProtonHost& h = protonHost();
        for (int r = 0; r < 4; ++r) {
            h.SetRxPanelEnabled(r, true);
            h.SetRxVersion(r, QStringLiteral("V01.00.03"));
            h.SetRxGainFactor(r, QStringLiteral("1213.61"));
            h.SetRxPhaseSignal(r, QStringLiteral("-180"));
            h.SetRxPhaseCalibration(r, QStringLiteral("-180"));
            h.SetRxRange(r, QStringLiteral("200000.00"));
            h.SetRxNoise(r, QStringLiteral("1213.61"));
            h.SetRxTemperature(r, QStringLiteral("45.5"));
            h.SetRxBatteryGauge(r, 80, QStringLiteral("12.6 Volt"));
        }
        settle();
    }
};

// One state of the window, checked in a child process on its screen.
struct LayoutRig : ScreenRig, ::testing::WithParamInterface<StateCase> {
    QString caseName() const {
        return QStringLiteral("%1-%2").arg(screens::screenName(*screen), QLatin1String(GetParam().name));
    }

    // Powers on through the handshake with the window's own drivers: the
    // basic model's coded-word simulator on the line, with its board type.
    void powerOnBasic(int boardType, const Check& check) {
        testing_support::BasicModelBehindHandshake basic(boardType);
        line.instrument = &basic.instrument;
        main->Connect1Click();
        ASSERT_TRUE(main->Powered);
        settle();
        check();
        main->Connect1Click();  // off, before the simulator goes away
        line.instrument = &instrument;
    }

    // A sounding of the multi-receiver model, checked at its first
    // acquisition, with the graphs set up for one or two pulses.
    void duringSounding(bool doublePulse, const Check& check) {
        powerOnMultiReceiver();
        auto* d = static_cast<Driver*>(main->Instrument);
        const QString folder = plat::joinPath(data, QStringLiteral("Sounding0001"));
        QDir().mkpath(folder);
        main->LastDirectory = folder;
        d->PulseMoment = 5;
        d->SetStackMax(2);
        d->FlagStackMax = 0;
        d->ShowUserConfig();
        d->FirstRun = false;
        main->ScheduledStart = services.nowValue;
        bool checked = false;
        d->onCall = [&](const std::string& name) {
            if (name != "Acquire" || checked) return;
            checked = true;
            d->NbPulse = doublePulse ? 1 : 0;
            d->SetupSignalGraphs();
            showWideParameters(0.25);
            EXPECT_TRUE(main->RemaingTimeLblx->isVisible());
            settle();
            check();
        };
        main->RunBtnClick();
        EXPECT_TRUE(checked);
    }

    // Measured values as wide as the engine writes them.
    void showWideParameters(double remainingDays) {
        TBrova* b = main->Instrument;
        b->KAmpl = 12136.0f;
        b->Noise = 1213.61f;
        b->ZAnt = 121.36f;
        b->StackCorrect = 1024;
        b->StackError = 1024;
        b->PulseNumber = 39;
        b->PhSignal = -180;
        b->PhCalib = -180;
        b->RangeReel = 200000.0f;
        b->Uant = 3999.99f;
        b->IAnt = 399.99f;
        b->UGen = 429.9f;
        b->UGenMax = 430;
        b->Batterie = 12.6f;
        b->ShowParameters(remainingDays);
        main->LarmorFrequencyLbl->setText(QStringLiteral("2999.9"));
    }

    // Checks the window on the screen and on every page the state shows,
    // and saves a picture of each page when asked to.
    void checkEveryPage() {
        EXPECT_TRUE(available().contains(main->frameGeometry()))
            << caseName().toStdString() << ": the window " << rectText(main->frameGeometry())
            << " does not fit the screen's " << rectText(available());
        // With no warning lit the status row shows no empty warning box.
        bool lit = false;
        for (QLabel* l : {main->MissingLoopLbl, main->DoorOpenLbl, main->BoomErrorLbl, main->OverHeatLbl})
            lit = lit || l->isVisible();
        if (!lit && main->WarningPanel->isVisible()) {
            const QImage box = main->WarningPanel->grab().toImage();
            EXPECT_TRUE(box.isNull() || layout_checks::pixelsOf(box, layout_checks::dominantColour(box)) ==
                                            box.width() * box.height())
                << "an empty warning box is drawn";
        }
        QTabWidget* pages = main->PageControl1;
        const int current = pages->currentIndex();
        for (int i = 0; i < pages->count(); ++i) {
            if (!pages->isTabVisible(i)) continue;
            pages->setCurrentIndex(i);
            settle();
            const std::string where =
                QStringLiteral("%1 / %2").arg(caseName(), pages->tabText(i)).toStdString();
            const QStringList clipped = layout_checks::clippedTexts(main);
            EXPECT_TRUE(clipped.isEmpty()) << where << ":\n  " << clipped.join("\n  ").toStdString();
            const QStringList cutWhenNarrowest = layout_checks::textsCutWhenNarrowest(main);
            EXPECT_TRUE(cutWhenNarrowest.isEmpty()) << where << ":\n  " << cutWhenNarrowest.join("\n  ").toStdString();
            // On a small screen the page may scroll as a whole; everything
            // around it stays in sight.
            auto* scrolling = qobject_cast<QAbstractScrollArea*>(pages->widget(i));
            const QStringList hidden =
                layout_checks::controlsOutOfSight(main, screen->small ? scrolling : nullptr);
            EXPECT_TRUE(hidden.isEmpty()) << where << ":\n  " << hidden.join("\n  ").toStdString();
            if (scrolling && !screen->small) {
                EXPECT_EQ(scrolling->horizontalScrollBar()->maximum(), 0) << where << ": the page scrolls sideways";
                EXPECT_EQ(scrolling->verticalScrollBar()->maximum(), 0) << where << ": the page scrolls";
            }
            for (QPushButton* b : {main->PowerOnOffBtn, main->RunBtn, main->PauseBtn, main->StopBtn})
                EXPECT_TRUE(b->isVisible() && main->rect().contains(QRect(b->mapTo(main, QPoint()), b->size())))
                    << where << ": " << b->text().toStdString() << " is out of sight";
            saveShot(pages->tabText(i));
        }
        pages->setCurrentIndex(current);
        settle();
    }

    void saveShot(const QString& page) {
        const QString folder = qEnvironmentVariable("QUILLSTANE_LAYOUT_SHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        QString name = QStringLiteral("%1-%2.png").arg(caseName(), page);
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        // On a real X server the screen itself, with the banner over the
        // window when one shows; elsewhere the window drawn on its own.
        QPixmap shot;
        if (QGuiApplication::platformName() == QLatin1String("xcb") && main->screen())
            shot = main->screen()->grabWindow(0);
        if (shot.isNull()) shot = main->grab();
        shot.save(QDir(folder).filePath(name));
    }
};

const StateCase kStates[] = {
    {"Unpowered", [](LayoutRig& r, const Check& check) { check(); }},
    // The sample rate of divider 7 has 15 significant digits.
    {"UnpoweredDivider7",
     [](LayoutRig& r, const Check& check) {
         r.main->SampleRateDividerEdt->setValue(7);
         r.settle();
         EXPECT_EQ(r.main->SampleRateLbl->text().size(), QStringLiteral("10971.4285714286 Hz").size());
         check();
     }},
    {"PoweredBasicModel", [](LayoutRig& r, const Check& check) { r.powerOnBasic(3, check); }},
    {"PoweredLightModel", [](LayoutRig& r, const Check& check) { r.powerOnBasic(7, check); }},
    {"PoweredMultiReceiver",
     [](LayoutRig& r, const Check& check) {
         r.powerOnMultiReceiver();
         check();
     }},
    // Every warning lamp lit at once, with the gauges.
    {"PoweredWithWarnings",
     [](LayoutRig& r, const Check& check) {
         r.powerOnMultiReceiver();
         TMainWarningLbl warnings;
         for (int kind : {1, 2, 3, 4}) warnings.SetVisible(1, kind);
         TMainErrorLbl().SetVisible(1);
         r.settle();
         check();
     }},
    {"DuringSounding", [](LayoutRig& r, const Check& check) { r.duringSounding(false, check); }},
    // The second pulse's results under the first one's.
    {"DuringDoublePulseSounding", [](LayoutRig& r, const Check& check) { r.duringSounding(true, check); }},
    // A noise monitor shows the remaining time while it runs; once it has
    // ended nothing of it stays.
    {"AfterSweep",
     [](LayoutRig& r, const Check& check) {
         r.powerOnMultiReceiver();
         auto* d = static_cast<Driver*>(r.main->Instrument);
         bool shownWhileRunning = false;
         d->onCall = [&](const std::string& name) {
             if (name != "MeasureNoise") return;
             r.showWideParameters(0.01);
             shownWhileRunning = r.main->RemaingTimeLblx->isVisible();
         };
         r.services.queryAnswers = {QStringLiteral("3")};
         r.main->Noisecheck1->trigger();
         r.settle();
         EXPECT_TRUE(shownWhileRunning);
         EXPECT_FALSE(r.main->RemaingTimeLblx->isVisible());
         EXPECT_FALSE(r.main->RemaingTimeLbl->isVisible());
         check();
     }},
};

void PrintTo(const StateCase& s, std::ostream* os) { *os << s.name; }

// The states, in a child process started on a screen; none otherwise.
std::vector<StateCase> statesOnThisScreen() {
    if (!screens::current()) return {};
    return std::vector<StateCase>(std::begin(kStates), std::end(kStates));
}

std::string stateName(const ::testing::TestParamInfo<StateCase>& info) { return info.param.name; }

using ScreenAndState = std::tuple<screens::Screen, StateCase>;

// The table of screens by states, each run in a child on its screen; none
// in a child itself.
std::vector<ScreenAndState> screensAndStates() {
    std::vector<ScreenAndState> all;
    for (const screens::Screen& s : screens::screensToStart())
        for (const StateCase& state : kStates) all.emplace_back(s, state);
    return all;
}

std::string screenAndStateName(const ::testing::TestParamInfo<ScreenAndState>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

struct LayoutOnScreen : ::testing::TestWithParam<ScreenAndState> {};

}  // namespace

TEST_P(LayoutRig, EveryControlShowsItsTextAndStaysInSight) {
    GetParam().enter(*this, [this] { checkEveryPage(); });
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LayoutRig);
INSTANTIATE_TEST_SUITE_P(OnScreen, LayoutRig, ::testing::ValuesIn(statesOnThisScreen()), stateName);

TEST_P(LayoutOnScreen, WindowFitsTheScreenItOpensOn) {
    const auto& [screen, state] = GetParam();
    const screens::ChildRun run =
        screens::runOnScreen(screen, QStringLiteral("OnScreen/LayoutRig.*/") + QLatin1String(state.name));
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(run.testsPassed, 1) << run.output.toStdString();
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LayoutOnScreen);
INSTANTIATE_TEST_SUITE_P(Screens, LayoutOnScreen, ::testing::ValuesIn(screensAndStates()), screenAndStateName);


// ---- every dialog of the program on every screen of the table

namespace {

struct DialogRig;
using DialogCheck = std::function<void(QWidget&)>;

struct DialogCase {
    const char* name;
    // Opens the dialog as the program opens it, over the window, and calls
    // check while it shows.
    void (*open)(DialogRig&, const DialogCheck&);
    // Extra looks at what the dialog shows (the board pictures).
    void (*look)(DialogRig&, QWidget&) = nullptr;
};

// One dialog, checked in a child process on its screen.
struct DialogRig : ScreenRig, ::testing::WithParamInterface<DialogCase> {
    QString caseName() const {
        return QStringLiteral("%1-%2").arg(screens::screenName(*screen), QLatin1String(GetParam().name));
    }

    // Shows a modal dialog in place of its modal loop, checks it and ends it
    // with result.
    int showAndCheck(QDialog& d, const DialogCheck& check, int result) {
        d.show();
        screens::letWindowSettle();
        settle();
        check(d);
        d.done(result);
        return result;
    }

    // The dialog asking for the type, answered with kind, inductance and
    // Larmor frequency; the tuning-capacitor dialog it leads to is checked.
    void tuningDialog(int kind, const char* inductance, const char* larmor, const DialogCheck& check) {
        TMainFrm::SetDialogRunner([&](QDialog& d) {
            auto* type = qobject_cast<TTypeOfBrovaFrm*>(&d);
            if (!type) return int(QDialog::Rejected);
            type->SelectBrovaTypeCB->setCurrentIndex(kind);
            type->LoopInductanceEdt->setText(QLatin1String(inductance));
            type->LarmorFrequencyEdt->setText(QLatin1String(larmor));
            type->BitBtn1->click();
            return type->result();
        });
        bool shown = false;
        services.onDialog = [&](QDialog& d) {
            shown = true;
            return showAndCheck(d, check, kTuningInRangeResult);
        };
        main->CapacitorBtnClick();
        EXPECT_TRUE(shown) << "no tuning-capacitor dialog";
        EXPECT_TRUE(services.boxes.empty()) << "the setting is out of range: " << services.boxes.size();
    }

    void graphDialog(QAction* item, const DialogCheck& check, bool split) {
        powerOnMultiReceiver();
        auto* d = static_cast<Driver*>(main->Instrument);
        d->NbPulse = 1;
        d->SetupSignalGraphs();
        // Split: one Y axis per curve, each with its group in the dialog.
        if (split) main->GraphMenus->Splitscreen1->trigger();
        settle();
        chartengine::GraphUiHooks& hooks = chartengine::graphUiHooks();
        const auto saved = hooks.runDialog;
        bool shown = false;
        hooks.runDialog = [&](QDialog& dialog) {
            shown = true;
            return showAndCheck(dialog, check, QDialog::Rejected);
        };
        item->trigger();
        hooks.runDialog = saved;
        EXPECT_TRUE(shown) << item->text().toStdString() << " showed no dialog";
    }

    // Wherever the screen has room for the whole dialog nothing scrolls;
    // where it has not, every control of the scrolling part can be reached
    // and everything else (the buttons) stays in sight.
    void checkDialog(QWidget& d) {
        // A fractional scale (125 %, 150 %) rounds the window's edges to
        // device pixels on their way through an X server and back, which may
        // give the dialog a logical pixel less each way than it asked for;
        // the offscreen platform keeps the size as asked, so the rounding is
        // made here. A dialog of a fixed size keeps it.
        if (const int r = screens::roundingOf(*screen); r > 0 && d.isWindow() && d.minimumSize() != d.maximumSize()) {
            d.resize(d.size() - QSize(r, r));
            settle();
        }
        auto* tabs = d.findChild<QTabWidget*>();
        if (!tabs) return checkShown(d, caseName());
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            settle();
            checkShown(d, caseName() + QLatin1Char('-') + tabs->tabText(i));
        }
    }

    void checkShown(QWidget& d, const QString& shownName) {
        const std::string where = shownName.toStdString();
        const QRect area = available();
        EXPECT_TRUE(area.contains(d.frameGeometry()))
            << where << ": the dialog " << rectText(d.frameGeometry()) << " does not fit the screen's "
            << rectText(area);
        const QStringList clipped = layout_checks::clippedTexts(&d);
        EXPECT_TRUE(clipped.isEmpty()) << where << ":\n  " << clipped.join("\n  ").toStdString();
        plat::ScrollingBody* body = nullptr;
        for (auto* b : d.findChildren<plat::ScrollingBody*>())
            if (b->isVisible()) body = b;
        const QStringList hidden = layout_checks::controlsOutOfSight(&d, body);
        EXPECT_TRUE(hidden.isEmpty()) << where << ":\n  " << hidden.join("\n  ").toStdString();
        for (auto* b : d.findChildren<QPushButton*>()) {
            if (!b->isVisible() || (body && body->isAncestorOf(b))) continue;
            EXPECT_TRUE(d.rect().contains(QRect(b->mapTo(&d, QPoint()), b->size())))
                << where << ": " << b->text().toStdString() << " is out of sight";
        }
        if (body) {
            ASSERT_NE(body->widget(), nullptr);
            const QStringList unreachable = layout_checks::controlsOutOfReach(body->widget());
            EXPECT_TRUE(unreachable.isEmpty()) << where << ":\n  " << unreachable.join("\n  ").toStdString();
            const QSize room = area.size() - QSize(plat::kFrameAllowanceWidth, plat::kFrameAllowanceHeight);
            const QSize whole = d.sizeHint();
            if (whole.width() <= room.width() && whole.height() <= room.height()) {
                EXPECT_EQ(body->horizontalScrollBar()->maximum(), 0) << where << ": scrolls sideways with room";
                EXPECT_EQ(body->verticalScrollBar()->maximum(), 0) << where << ": scrolls with room";
            }
        }
        if (GetParam().look) GetParam().look(*this, d);
        saveShot(d, shownName);
    }

    void saveShot(QWidget& d, const QString& shownName) {
        const QString folder = qEnvironmentVariable("QUILLSTANE_LAYOUT_SHOTS");
        if (folder.isEmpty()) return;
        QPixmap shot;
        if (QGuiApplication::platformName() == QLatin1String("xcb") && d.screen())
            shot = d.screen()->grabWindow(0);
        if (shot.isNull()) shot = d.grab();
        QDir().mkpath(folder);
        shot.save(QDir(folder).filePath(QStringLiteral("Dialog-%1.png").arg(shownName)));
    }
};

// The board pictures of a tuning-capacitor dialog at their full size (the
// jumpers legible), and every jumper, once scrolled to, drawn on screen with
// its picture: the red shunt when closed, the dark header when open.
void lookAtTheBoards(DialogRig& r, QWidget& d) {
    auto* form = qobject_cast<TTuningCapacitorForm*>(&d);
    ASSERT_NE(form, nullptr);
    for (auto* buffer : form->Board->findChildren<QLabel*>(QRegularExpression(QStringLiteral("^BlocTampon")),
                                                           Qt::FindDirectChildrenOnly)) {
        if (!buffer->isVisibleTo(form)) continue;
        EXPECT_EQ(buffer->size(), buffer->pixmap().size()) << buffer->objectName().toStdString();
        EXPECT_EQ(buffer->pixmap().size(), form->Bloc->pixmap().size()) << buffer->objectName().toStdString();
    }
    const QRegularExpression jumperName(QStringLiteral("^(B[12])?C[12]J[1-8]$"));
    int looked = 0;
    for (QLabel* j : form->Board->findChildren<QLabel*>(jumperName)) {
        if (!j->isVisibleTo(form)) continue;
        SCOPED_TRACE(j->objectName().toStdString());
        form->Body->ensureWidgetVisible(j, 0, 0);
        r.settle();
        const QRect place(j->mapTo(form, QPoint()), j->size());
        const QRect view(form->Body->viewport()->mapTo(form, QPoint()), form->Body->viewport()->size());
        ASSERT_TRUE(view.contains(place)) << "scrolling does not bring it into sight";
        const QImage shown = form->grab(place).toImage();
        const int picture = form->JumperPicture(j->objectName());
        const QColor mark = picture == 1 ? QColor(200, 30, 30) : QColor(40, 40, 40);
        EXPECT_GT(layout_checks::pixelsOf(shown, mark), 200) << "picture " << picture;
        ++looked;
    }
    EXPECT_GT(looked, 0);
    form->Body->verticalScrollBar()->setValue(0);
    form->Body->horizontalScrollBar()->setValue(0);
}

// The longest prompts and messages that the program shows.
const char kLongMessage[] =
    "The instrument stopped answering: the command \"c\" (sequence timing) got no echo in 12 attempts.";

const DialogCase kDialogs[] = {
    {"TypeOfBrova",
     [](DialogRig& r, const DialogCheck& check) {
         TMainFrm::SetDialogRunner([&](QDialog& d) { return r.showAndCheck(d, check, QDialog::Rejected); });
         r.main->CapacitorBtnClick();
     }},
    {"TuningBasic", [](DialogRig& r, const DialogCheck& check) { r.tuningDialog(0, "400", "1550", check); },
     lookAtTheBoards},
    {"TuningOrinOneBoard",
     [](DialogRig& r, const DialogCheck& check) { r.tuningDialog(1, "400", "2200", check); }, lookAtTheBoards},
    {"TuningOrinTwoBoards",
     [](DialogRig& r, const DialogCheck& check) { r.tuningDialog(1, "400", "2100", check); }, lookAtTheBoards},
    {"TuningTavi", [](DialogRig& r, const DialogCheck& check) { r.tuningDialog(2, "400", "1650", check); },
     lookAtTheBoards},
    // The restart choice, filled as the Run command fills it.
    {"DataSoundingStorage",
     [](DialogRig& r, const DialogCheck& check) {
         TReStartFrm dialog(r.main);
         for (SpinEdit* e : {dialog.SpecificPulseMomentEdt, dialog.PulseMomentEdt}) {
             e->setLimits(1, 40);
             e->setValue(12);
         }
         dialog.DirectoryNameLbl->setText(QStringLiteral("/home/operator/Soundings/Field 2026/Sounding0001"));
         r.showAndCheck(dialog, check, QDialog::Rejected);
     }},
    {"CapacitorFormation",
     [](DialogRig& r, const DialogCheck& check) {
         bool shown = false;
         THardTest::SetDialogRunner([&](QDialog& d) {
             shown = true;
             return r.showAndCheck(d, check, QDialog::Rejected);
         });
         r.main->Capacitorformation1->trigger();
         THardTest::SetDialogRunner(nullptr);
         EXPECT_TRUE(shown);
     }},
    {"DateTime",
     [](DialogRig& r, const DialogCheck& check) {
         TMainFrm::SetDialogRunner([&](QDialog& d) { return r.showAndCheck(d, check, QDialog::Rejected); });
         r.main->ScheduleBtnClick();
     }},
    {"About",
     [](DialogRig& r, const DialogCheck& check) {
         TAboutBoxFrm box(r.main);
         r.showAndCheck(box, check, QDialog::Accepted);
     }},
    // Made at start with the window as owner, shown from the battery label.
    {"HardView",
     [](DialogRig& r, const DialogCheck& check) {
         auto view = std::make_unique<THardViewFrm>(r.main);
         view->SetDcDc(1, 3, 12.6f, 45.5f);
         view->show();
         screens::letWindowSettle();
         r.settle();
         check(*view);
     }},
    // A frame inside the window, below the menu bar, at its end with its
    // button.
    {"DcDcCheckFrame",
     [](DialogRig& r, const DialogCheck& check) {
         auto* frame = new TFrameDcDcFrm1(r.main);
         frame->Prepare(r.main->ButtonImgList.value(1));
         for (int i = 0; i < 8; ++i) frame->Memo1->appendPlainText(QStringLiteral("Charge slope : 12.5 V/s"));
         frame->Button1->show();
         r.settle();
         EXPECT_TRUE(r.available().contains(r.main->frameGeometry()));
         const QStringList hidden = layout_checks::controlsOutOfSight(frame);
         EXPECT_TRUE(hidden.isEmpty()) << hidden.join("\n  ").toStdString();
         const QStringList clipped = layout_checks::clippedTexts(frame);
         EXPECT_TRUE(clipped.isEmpty()) << clipped.join("\n  ").toStdString();
         delete frame;
     }},
    // The graph's own dialogs from its popup menu, on the signal graph of a
    // double-pulse sounding of four receivers split into one axis per curve
    // (the most axes and curves).
    {"GraphCustomize", [](DialogRig& r, const DialogCheck& check) { r.graphDialog(r.main->GraphMenus->View1, check, true); }},
    {"GraphAxisScale",
     [](DialogRig& r, const DialogCheck& check) { r.graphDialog(r.main->GraphMenus->Scaleaxis1, check, true); }},
    {"SystemGraphAxisScale",
     [](DialogRig& r, const DialogCheck& check) { r.graphDialog(r.main->GraphMenus->Axisscale1, check, false); }},
    // The banner over the window with its longest message.
    {"Banner",
     [](DialogRig& r, const DialogCheck& check) {
         TMainLabelFrm banner;
         banner.Show(1, QStringLiteral("Data acquisition start at\r\n13/12/2026 07:15:00\r\nPlease wait..."), 255);
         screens::letWindowSettle();
         r.settle();
         ASSERT_NE(LabelFrm, nullptr);
         check(*LabelFrm);
         banner.Show(0, QString(), 255);
     }},
    {"InputQuery",
     [](DialogRig& r, const DialogCheck& check) {
         plat::InputQueryDialog query(QStringLiteral("First frequency"),
                                      QStringLiteral("clock frequency (Hz) (800.0-3000.0) "), QStringLiteral("1"),
                                      r.main);
         r.showAndCheck(query, check, QDialog::Rejected);
     }},
    {"MessageBox",
     [](DialogRig& r, const DialogCheck& check) {
         const auto box = plat::makeMessageBox(QLatin1String(kLongMessage), QStringLiteral("Quillstane"),
                                               plat::Buttons::Ok, plat::Icon::Error);
         r.showAndCheck(*box, check, QDialog::Accepted);
     }},
    {"OutOfRangeWarning",
     [](DialogRig& r, const DialogCheck& check) {
         const auto box = plat::makeMessageBox(tuning::outOfRangeText(1505, 1601), QStringLiteral("Warning"),
                                               plat::Buttons::Ok, plat::Icon::Warning);
         r.showAndCheck(*box, check, QDialog::Accepted);
     }},
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

std::vector<DialogCase> dialogsOnThisScreen() {
    if (!screens::current()) return {};
    return std::vector<DialogCase>(std::begin(kDialogs), std::end(kDialogs));
}

std::string dialogName(const ::testing::TestParamInfo<DialogCase>& info) { return info.param.name; }

using ScreenAndDialog = std::tuple<screens::Screen, DialogCase>;

std::vector<ScreenAndDialog> screensAndDialogs() {
    std::vector<ScreenAndDialog> all;
    for (const screens::Screen& s : screens::screensToStart())
        for (const DialogCase& d : kDialogs) all.emplace_back(s, d);
    return all;
}

std::string screenAndDialogName(const ::testing::TestParamInfo<ScreenAndDialog>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

struct DialogOnScreen : ::testing::TestWithParam<ScreenAndDialog> {};

}  // namespace

TEST_P(DialogRig, EveryControlShowsItsTextAndCanBeReached) {
    GetParam().open(*this, [this](QWidget& d) { checkDialog(d); });
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DialogRig);
INSTANTIATE_TEST_SUITE_P(OnScreen, DialogRig, ::testing::ValuesIn(dialogsOnThisScreen()), dialogName);

TEST_P(DialogOnScreen, DialogFitsTheScreenItOpensOn) {
    const auto& [screen, dialog] = GetParam();
    const screens::ChildRun run =
        screens::runOnScreen(screen, QStringLiteral("OnScreen/DialogRig.*/") + QLatin1String(dialog.name));
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(run.testsPassed, 1) << run.output.toStdString();
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DialogOnScreen);
INSTANTIATE_TEST_SUITE_P(Screens, DialogOnScreen, ::testing::ValuesIn(screensAndDialogs()), screenAndDialogName);

namespace {

// A class-library colour (0x00BBGGRR) as an RGB colour.
QColor libraryColour(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

}  // namespace

// The banner in the colours the engine and the window give it: white text on
// red for the engine's errors and warnings (255), black text on any other
// colour.
TEST_F(WindowRig, BannerDrawsTheColoursItIsGiven) {
    const struct {
        uint32_t colour;
        QColor text;
    } cases[] = {
        {255, Qt::white},
        {0x00FF8000, Qt::black},
        {0x00E1FFFF, Qt::black},
        {0x0000FF00, Qt::black},
    };
    TMainLabelFrm banner;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        banner.Show(1, QStringLiteral("DCDC ERROR"), int(c.colour));
        LayoutRig::settle();
        const QImage image = LabelFrm->grab().toImage();
        layout_checks::saveShot(image, QStringLiteral("Banner-%1.png").arg(c.colour, 6, 16, QLatin1Char('0')));
        EXPECT_EQ(layout_checks::dominantColour(image), libraryColour(c.colour));
        EXPECT_GT(layout_checks::pixelsOf(image, c.text), 20);
    }
    banner.Show(0, QString(), 255);
}

// A new DC/DC value during a sounding redraws the value alone: the gauges
// beside it stay where they are, whether the value has one digit or four.
TEST_F(WindowRig, DcDcValueRedrawsOnlyItself) {
    main->resize(1180, 720);
    main->show();
    TMainDcDcView dcdc;
    dcdc.SetVisible(1);
    dcdc.SetMaxValue(430);
    dcdc.SetVoltage(200);
    TMainBatView bat;
    bat.SetVisible(1);
    bat.SetVoltage(12.6f);
    dcdc.SetMaxLabel(430);
    LayoutRig::settle();
    QWidget* row = main->centralWidget();
    const QImage before = row->grab().toImage();
    const QRect value(main->DcDcMaxVLbl->mapTo(row, QPoint()), main->DcDcMaxVLbl->size());
    for (int volts : {8, 1000, 43}) {
        SCOPED_TRACE(volts);
        dcdc.SetMaxLabel(volts);
        LayoutRig::settle();
        const QImage after = row->grab().toImage();
        ASSERT_EQ(after.size(), before.size());
        QRect changed;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (after.pixel(x, y) != before.pixel(x, y)) changed |= QRect(x, y, 1, 1);
        EXPECT_FALSE(changed.isEmpty()) << "the value is not redrawn";
        EXPECT_TRUE(value.contains(changed))
            << "pixels changed at " << changed.x() << "," << changed.y() << " " << changed.width() << "x"
            << changed.height() << ", the value box is at " << value.x() << "," << value.y() << " "
            << value.width() << "x" << value.height();
        EXPECT_TRUE(layout_checks::clippedTexts(main->DcDcPanel).isEmpty());
    }
}

// The link icon holds the whole port name: the text's white pixels stay
// clear of the icon's sides.
TEST_F(WindowRig, LinkIconsShowTheWholePortName) {
    for (int i = 0; i < main->ImageList3.size(); ++i) {
        SCOPED_TRACE(i);
        const QImage icon = main->ImageList3[i].toImage();
        int first = icon.width(), last = -1, bodyFirst = icon.width(), bodyLast = -1;
        const int y = icon.height() / 2;
        for (int x = 0; x < icon.width(); ++x) {
            if (qAlpha(icon.pixel(x, y)) > 0) {
                bodyFirst = std::min(bodyFirst, x);
                bodyLast = x;
            }
        }
        for (int row = 0; row < icon.height(); ++row)
            for (int x = 0; x < icon.width(); ++x) {
                const QColor p = QColor::fromRgba(icon.pixel(x, row));
                if (p.alpha() == 255 && p.red() > 200 && p.green() > 200 && p.blue() > 200) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        ASSERT_GE(last, 0) << "no text drawn";
        // The serial connector's sides slant in by 4 px at the bottom.
        EXPECT_GE(first, bodyFirst + 5);
        EXPECT_LE(last, bodyLast - 5);
    }
}
