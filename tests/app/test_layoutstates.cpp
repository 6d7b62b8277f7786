// The main window as the operator sees it, opened as the program opens it on
// each screen of the table (a small laptop, a field laptop with and without
// 125 % scaling, a large screen), in each state it goes through: unpowered,
// powered with each model, during a sounding of one and of two pulses and
// after a sweep. The window
// must lie within the screen's available area; on every page that the state
// shows, every visible caption, button and value box must hold its whole
// text, and every control must lie inside the window and in sight, with no
// page scrolled. Only on a screen smaller than 1366 x 768 at 125 % may a
// page scroll, and then the power and sounding buttons stay in sight. The
// message banner must draw the colours it is given.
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
#include <QTabWidget>

#include <functional>
#include <tuple>

#include "app/Maintools.h"
#include "app/Widgets.h"
#include "engine/proton/ProtonHardView.h"
#include "sim/BasicModelSim.h"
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

// One state of the window, checked in a child process on the screen that
// the parent started it on (screens::current()).
struct LayoutRig : WindowRig, ::testing::WithParamInterface<StateCase> {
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
    QString caseName() const {
        return QStringLiteral("%1-%2").arg(screens::screenName(*screen), QLatin1String(GetParam().name));
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }

    // Powers on through the handshake with the window's own drivers: the
    // basic model's coded-word simulator on the line, with its board type.
    void powerOnBasic(int boardType, const Check& check) {
        sim::HandshakeResponder hs;
        sim::BasicModelSim model;
        model.boardType = boardType;
        sim::SimInstrument sim;
        model.install(sim);
        auto codedWords = sim.onData;
        sim.onData = [&](uint8_t b, sim::SimInstrument& s, sim::Bytes& out) {
            if (hs.completed == 0)
                hs.receive(b, out);
            else
                codedWords(b, s, out);
        };
        line.instrument = &sim;
        main->Connect1Click();
        ASSERT_TRUE(main->Powered);
        settle();
        check();
        main->Connect1Click();  // off, before the simulator goes away
        line.instrument = &instrument;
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
        TMainHardWareConfiguration().Show(plat::StringList(
            QStringList{"Version=12.34", "NbDcDc=2", "UdcMax=430", "UdcMin=8", "UAntMax=4000", "IAntMax=400",
                        "WindowsCompatible=1"}));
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
        const int rounding = screens::roundingOf(*screen);
        const QRect available = main->screen()->availableGeometry().adjusted(0, 0, rounding, rounding);
        EXPECT_TRUE(available.contains(main->frameGeometry()))
            << caseName().toStdString() << ": the window " << rectText(main->frameGeometry())
            << " does not fit the screen's " << rectText(available);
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

    static std::string rectText(const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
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
