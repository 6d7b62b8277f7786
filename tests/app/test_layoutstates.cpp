// The main window as the operator sees it on a 1366 x 768 field-laptop
// screen, in each state it goes through: unpowered, powered with each model,
// during a sounding and after a sweep. On every page that the state shows,
// every visible caption, button and value box must hold its whole text, and
// every control must lie inside the window and in sight (no page scrolled or
// cut off). The message banner must draw the colours it is given.
//
// With QUILLSTANE_LAYOUT_SHOTS set to a folder, every state and page is also
// saved there as a picture (scripts/screenshots.sh runs this under Xvfb with
// the X11 platform plugin, the one the program uses on a laptop).
#include "test_power_rig.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTabWidget>

#include <functional>
#include <tuple>

#include "app/Maintools.h"
#include "app/Widgets.h"
#include "engine/proton/ProtonHardView.h"
#include "sim/BasicModelSim.h"
#include "support/LayoutChecks.h"

using power_rig::Driver;
using power_rig::WindowRig;

namespace {

// The client area of a maximised window on a 1366 x 768 screen, under a
// desktop panel and a title bar.
const QSize kFieldLaptop(1366, 700);

struct LayoutRig;
using Check = std::function<void()>;

struct StateCase {
    const char* name;
    // Brings the window into the state and calls check while it is in it.
    void (*enter)(LayoutRig&, const Check&);
};

// A state, and the desktop font size in points (0: the platform's own font).
using LayoutParam = std::tuple<StateCase, double>;

struct LayoutRig : WindowRig, ::testing::WithParamInterface<LayoutParam> {
    QFont savedFont = QApplication::font();
    void SetUp() override {
        if (const double points = std::get<1>(GetParam()); points > 0) {
            QFont f = savedFont;
            f.setPointSizeF(points);
            QApplication::setFont(f);
        }
        WindowRig::SetUp();
        main->setWindowState(Qt::WindowNoState);
        main->move(0, 0);
        main->resize(kFieldLaptop);
        main->show();
        settle();
    }
    void TearDown() override {
        WindowRig::TearDown();
        QApplication::setFont(savedFont);
    }
    static QString caseName(const LayoutParam& p) {
        const double points = std::get<1>(p);
        return QLatin1String(std::get<0>(p).name) +
               (points > 0 ? QStringLiteral("_%1pt").arg(points) : QStringLiteral("_PlatformFont"));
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

    // Checks the window on every page the state shows, and saves a picture
    // of each page when asked to.
    void checkEveryPage() {
        EXPECT_EQ(main->size(), kFieldLaptop) << "the window does not fit the screen";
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
            const QString where = QStringLiteral("%1 / %2").arg(caseName(GetParam()), pages->tabText(i));
            const QStringList clipped = layout_checks::clippedTexts(main);
            EXPECT_TRUE(clipped.isEmpty()) << where.toStdString() << ":\n  " << clipped.join("\n  ").toStdString();
            const QStringList hidden = layout_checks::controlsOutOfSight(main);
            EXPECT_TRUE(hidden.isEmpty()) << where.toStdString() << ":\n  " << hidden.join("\n  ").toStdString();
            saveShot(pages->tabText(i));
        }
        pages->setCurrentIndex(current);
        settle();
    }

    void saveShot(const QString& page) {
        const QString folder = qEnvironmentVariable("QUILLSTANE_LAYOUT_SHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        QString name = QStringLiteral("%1-%2.png").arg(caseName(GetParam()), page);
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
    {"DuringSounding",
     [](LayoutRig& r, const Check& check) {
         r.powerOnMultiReceiver();
         auto* d = static_cast<Driver*>(r.main->Instrument);
         const QString folder = plat::joinPath(r.data, QStringLiteral("Sounding0001"));
         QDir().mkpath(folder);
         r.main->LastDirectory = folder;
         d->PulseMoment = 5;
         d->SetStackMax(2);
         d->FlagStackMax = 0;
         d->ShowUserConfig();
         d->FirstRun = false;
         r.main->ScheduledStart = r.services.nowValue;
         bool checked = false;
         d->onCall = [&](const std::string& name) {
             if (name != "Acquire" || checked) return;
             checked = true;
             r.showWideParameters(0.25);
             EXPECT_TRUE(r.main->RemaingTimeLblx->isVisible());
             r.settle();
             check();
         };
         r.main->RunBtnClick();
         EXPECT_TRUE(checked);
     }},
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

std::string caseName(const ::testing::TestParamInfo<LayoutParam>& info) {
    return LayoutRig::caseName(info.param).toStdString();
}

}  // namespace

TEST_P(LayoutRig, EveryControlShowsItsTextAndStaysInSight) {
    std::get<0>(GetParam()).enter(*this, [this] { checkEveryPage(); });
}

// The platform's own font, and the 11-point font of a Debian desktop.
INSTANTIATE_TEST_SUITE_P(States, LayoutRig, ::testing::Combine(::testing::ValuesIn(kStates), ::testing::Values(0.0, 11.0)),
                         caseName);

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
