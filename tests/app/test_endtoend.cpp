// Whole soundings of every model through the real link layers: the main
// window on the serial port (basic model and its light variant) or the USB
// converter (multi-receiver model), each opened on a pseudo-terminal served
// by the instrument simulator. Power on, calibrate, a sounding of three
// moments of two stacks with a pause and a resume, Stop in the middle of a
// stack, a restart into the same folder and, for the multi-receiver model,
// the replay of the stored stacks; then the sounding folder is read back:
// the sounding file, the result files and the raw-data files are whole,
// their record counts are those the instrument sent, and the fitted initial
// amplitude is the one the simulator put into the signal.
#include "test_sim_rig.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "app/Restart.h"
#include "engine/Brovaproton.h"
#include "engine/Brovav1.h"
#include "engine/Signal.h"
#include "platform/SerialControl.h"
#include "platform/UsbConverter.h"
#include "sim/Instruments.h"
#include "sim/PtyInstrument.h"
#include "support/GraphPixels.h"
#include "support/PtyClock.h"

namespace {

// The fitted initial amplitude must be within this fraction of the one the
// simulator put in. The stack filter's exponential smoothing starts each
// record from rest, which takes about 13 % off the fitted amplitude of a
// 120 ms decay; noise, hum and the fit's own error add a little.
constexpr double kE0Tolerance = 0.20;
// Between moments the same bias holds: each moment's ratio of fitted to
// simulated amplitude is within this fraction of their mean.
constexpr double kE0RatioSpread = 0.05;
constexpr float kLarmorHz = 2075.0f;   // halfway between two power-line harmonics
// The settings panel's smallest sounding: five moments, here of two stacks.
constexpr int kMoments = 5;

// Lets window messages run until the window is off, for an operator's
// notice that comes from a queued call. The bound is only for a notice that
// never comes: a minute, far beyond what a busy machine running the
// sanitizer-built tests takes, so that it never decides a verdict by speed.
template <class Window>
void letQueuedNoticeThrough(Window* main) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (main->Powered && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Case {
    sim::Model model;
    const char* name;
};

int32_t i32At(const QByteArray& b, qsizetype at) {
    if (at < 0 || at + 4 > b.size()) return INT32_MIN;
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(uint8_t(b[at + i])) << (8 * i);
    return int32_t(u);
}

// Sample counts of a ".Pro" file, walked byte by byte: per receiver the four
// signal counts (empty for an absent receiver), then the two pulse channels.
// ok is false when the sizes do not add up to the file's length exactly.
struct ProCounts {
    bool ok = false;
    std::vector<std::vector<int>> receivers;
    std::vector<int> channels;
};

ProCounts readProCounts(const QString& path) {
    ProCounts c;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return c;
    const QByteArray b = f.readAll();
    if (i32At(b, 0) != 1 || i32At(b, 4) != 1044) return c;
    qsizetype at = 8 + 1044;
    auto samples = [&](std::vector<int>& into) {
        const int32_t bytes = i32At(b, at);
        if (bytes < 0 || bytes % 4 != 0 || at + 4 + bytes > b.size()) return false;
        into.push_back(bytes / 4);
        at += 4 + bytes;
        return true;
    };
    for (int r = 0; r < 4; ++r) {
        const int32_t size = i32At(b, at);
        at += 4;
        c.receivers.emplace_back();
        if (size == 0) continue;
        if (size != 176) return c;
        at += 176;
        for (int s = 0; s < 4; ++s)
            if (!samples(c.receivers.back())) return c;
    }
    const int32_t tx = i32At(b, at);
    at += 4;
    if (tx == 72) {
        at += 4 + 68;
        for (int k = 0; k < 2; ++k)
            if (!samples(c.channels)) return c;
    } else if (tx != 0) {
        return c;
    }
    c.ok = at == b.size();
    return c;
}

// The filled share of a bar gauge as drawn: its highlight along a row
// above the percentage text.
double gaugeFill(Gauge& gauge) {
    const QImage img = gauge.grab().toImage();
    const QColor fill = gauge.palette().color(QPalette::Highlight);
    const int y = 3;
    const int filled = testing_support::colourPixels(img, fill, QRect(0, y, img.width(), 1), QRect(), 10);
    return img.width() > 0 ? double(filled) / img.width() : 0.0;
}

struct EndToEndRig : power_rig::SimulatorRig {
    QString folder;

    virtual sim::Model model() const = 0;
    bool multi() const { return model() == sim::Model::MultiReceiver; }

    void SetUp() override {
        SimulatorRig::SetUp();
        ASSERT_NO_FATAL_FAILURE(connectSimulator(model()));
        main->LarmorFrequencyEdt->setText(QString::number(double(kLarmorHz)));
        folder = plat::joinPath(data, QStringLiteral("Sounding0001"));
        QDir().mkpath(folder);
        main->LastDirectory = folder;
        main->ScheduledStart = services.nowValue;
    }

    template <class F>
    auto onSim(F f) {
        return pty->with([&](sim::SimInstrument&) { return f(*instrument); });
    }
    bool exists(const QString& name) const { return QFileInfo::exists(plat::joinPath(folder, name)); }

    // Five moments of two stacks into the window's controls.
    void configure() {
        configureTwoStacks(kMoments);
        if (multi()) {
            // The other receivers serve as noise references.
            for (QCheckBox* c : {main->UsedForFilteringCb2, main->UsedForFilteringCb3, main->UsedForFilteringCb4})
                c->setChecked(true);
        }
    }
    // Runs f once, at the first message pump that sees the simulator at
    // least n stacks in (the n-th stack then still downloads or is processed).
    void atStack(int n, std::function<void()> f) {
        auto done = std::make_shared<bool>(false);
        services.onProcessEvents = [this, n, f, done] {
            if (!*done && simStacks() >= n) {
                *done = true;
                f();
            }
        };
    }

    // Set once strike has run.
    std::atomic<bool> struck{false};
    // Runs strike once, on the simulator's thread, after the first byte
    // after which pred holds (pred is asked after each byte until then).
    void strikeWhen(std::function<bool(sim::Instrument&)> pred, std::function<void(sim::Instrument&)> strike) {
        pty->with([&](sim::SimInstrument& m) {
            auto before = m.afterByte;
            m.afterByte = [this, before, pred, strike](uint8_t b) {
                if (before) before(b);
                if (!struck && pred(*instrument)) {
                    strike(*instrument);
                    struck = true;
                }
            };
            return 0;
        });
    }
};

struct EndToEnd : EndToEndRig, ::testing::WithParamInterface<Case> {
    sim::Model model() const override { return GetParam().model; }
};

} // namespace

TEST_P(EndToEnd, SoundingPauseStopRestartAndReplayLeaveAWholeFolder) {
    // Power on: handshake, model, driver, connection.
    main->Connect1Click();
    ASSERT_TRUE(main->Powered) << services.boxTexts().join(" | ").toStdString();
    ASSERT_NE(main->Instrument, nullptr);
    // The driver of the model: the light board type gets its own.
    switch (GetParam().model) {
    case sim::Model::Basic:
        EXPECT_EQ(typeid(*main->Instrument), typeid(TBrovaV1));
        break;
    case sim::Model::Light:
        EXPECT_EQ(typeid(*main->Instrument), typeid(TBrovaV1Tavi));
        break;
    case sim::Model::MultiReceiver:
        EXPECT_EQ(typeid(*main->Instrument), typeid(TBrovaProton));
        break;
    }
    if (!multi()) {
        // The simulated battery is charged, and shows as one: a green lamp
        // and a gauge filled well above its empty end.
        const QImage lamp = main->BatterieFlagImg->grab().toImage();
        EXPECT_GT(testing_support::colourPixels(lamp, QColor(0, 170, 0), lamp.rect()), 20);
        EXPECT_EQ(testing_support::colourPixels(lamp, QColor(255, 170, 0), lamp.rect()), 0);
        EXPECT_GT(gaugeFill(*main->BatterieGauge), 0.2);
    }

    // Calibration button: a good gain factor, no question asked.
    main->ApplyConfigurationBtnClick();
    EXPECT_TRUE(main->Powered) << services.exceptions.join(" | ").toStdString();
    EXPECT_TRUE(services.boxes.empty()) << services.boxTexts().join(" | ").toStdString();
    EXPECT_GE(main->Instrument->KAmpl, 2000.0f);
    configure();

    // The sounding, paused during its second stack and resumed.
    atStack(2, [&] { main->PauseBtnClick(); });
    main->RunBtnClick();
    ASSERT_EQ(main->Instrument->State, StatePaused) << services.boxTexts().join(" | ").toStdString();
    EXPECT_EQ(simStacks(), 2);
    EXPECT_TRUE(main->Mailbox->Idle);

    // Resumed; Stop comes in the middle of the first stack of moment 3 (the
    // instrument's sixth acquisition after the loop check's), which is kept.
    atStack(6, [&] { main->StopBtnClick(); });
    services.answers = {plat::mrYes};
    main->PauseBtnClick();
    EXPECT_EQ(simStacks(), 6);
    EXPECT_EQ(main->Instrument->PulseNumber, 2);
    EXPECT_EQ(main->Instrument->StackCorrect, 1);
    // The converter was discharged after Stop, without an error shown.
    EXPECT_TRUE(services.exceptions.isEmpty()) << services.exceptions.join(" | ").toStdString();
    if (!multi()) {
        EXPECT_GE(onSim([](sim::Instrument& i) { return i.basic.discharges; }), 1);
    }
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_TRUE(main->Powered);
    ASSERT_TRUE(exists(QStringLiteral("BrovaBin.Mrs")));

    // Restart into the same folder from moment 3: its two stacks again.
    TMainFrm::SetDialogRunner([](QDialog& dialog) {
        auto* r = qobject_cast<TReStartFrm*>(&dialog);
        if (!r) return int(QDialog::Rejected);
        r->RadioGroup1->setItemIndex(TReStartFrm::RestartFromMoment);
        r->SpecificPulseMomentEdt->setValue(3);
        r->PulseMomentEdt->setValue(3);
        return int(QDialog::Accepted);
    });
    services.onProcessEvents = nullptr;
    main->RunBtnClick();
    EXPECT_GE(simStacks(), 6 + 5);
    EXPECT_TRUE(main->Powered);
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_TRUE(services.exceptions.isEmpty()) << services.exceptions.join(" | ").toStdString();

    // Replay of the stored stacks (multi-receiver model only).
    if (multi()) {
        QFile::remove(plat::joinPath(folder, QStringLiteral("BrovaData.inp")));
        const int before = simStacks();
        main->ReplayBtnClick();
        EXPECT_EQ(simStacks(), before);   // nothing asked of the instrument
        EXPECT_TRUE(exists(QStringLiteral("BrovaData.inp")));   // the results written again
    }

    // The folder: sounding file with five moments of two good stacks each.
    testing_support::ScriptedBrova reread;
    reread.LoadSounding(folder);
    ASSERT_EQ(reread.LastMoment, kMoments - 1);
    const std::vector<sim::Instrument::Stack> stacks = onSim([](sim::Instrument& i) { return i.stacks; });
    ASSERT_FALSE(stacks.empty());
    const sim::Instrument::Stack& last = stacks.back();   // every stack has the same windows
    const sim::NmrSite site = instrument->signal.site();
    std::vector<double> ratios;
    for (int m = 0; m < kMoments; ++m) {
        const TSignal& s = *reread.SignalAt(m);
        EXPECT_EQ(s.StackCorrect, 2) << "moment " << m + 1;
        EXPECT_EQ(s.StackError, 0) << "moment " << m + 1;
        // Record counts of the stored moment: those the instrument sent.
        EXPECT_GT(s.Blocks[BlockSignal1].count, 50) << "moment " << m + 1;
        if (!multi()) {
            EXPECT_EQ(s.Blocks[BlockNoise].count, last.counts[0]) << "moment " << m + 1;
            EXPECT_EQ(s.Blocks[BlockSignal1].count, last.counts[2]) << "moment " << m + 1;
        }
        // The fitted amplitude against the one simulated for the moment's
        // charge, in nV.
        const double expected = site.amplitudeForVolts(s.UGen) * double(s.RangeReel) * double(s.AdcScale);
        const double e0 = double(s.Results[0].E0);
        ratios.push_back(e0 / expected);
        EXPECT_NEAR(e0, expected, kE0Tolerance * expected)
            << "moment " << m + 1 << " T2* " << s.Results[0].T2Star << " f " << s.Results[0].Frequency << " ph " << s.Results[0].Phase << " UGen " << s.UGen << " RangeReel " << s.RangeReel << " AdcScale " << s.AdcScale;
    }
    double mean = 0.0;
    for (double r : ratios) mean += r / double(ratios.size());
    for (double r : ratios) EXPECT_NEAR(r, mean, kE0RatioSpread * mean);
    // Moments grow with the charge.
    EXPECT_LT(reread.SignalAt(0)->Results[0].E0, reread.SignalAt(kMoments - 1)->Results[0].E0);

    // The result file, whole: after the column heading, the count line and
    // the zero row, one row per moment, numbered from 1, each line ended.
    {
        QFile f(plat::joinPath(folder, QStringLiteral("BrovaData.inp")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(f.readAll());
        EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
        const QStringList rows = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        const qsizetype heading = rows.indexOf(QRegularExpression(QStringLiteral(" N +q .*")));   // the whole line
        ASSERT_GE(heading, 0) << text.toStdString();
        ASSERT_EQ(rows.size() - heading - 3, kMoments) << text.toStdString();
        for (int m = 0; m < kMoments; ++m)
            EXPECT_TRUE(rows[heading + 3 + m].startsWith(QString::asprintf("%2d ", m + 1))) << text.toStdString();
    }

    // Raw-data files of the multi-receiver model: one per stack, whole, with
    // the counts the instrument sent.
    if (multi()) {
        for (int m = 1; m <= kMoments; ++m) {
            for (int k = 1; k <= 2; ++k) {
                const QString path = plat::joinPath(folder, QStringLiteral("RawData/Q%1#%2.Pro").arg(m).arg(k));
                const ProCounts c = readProCounts(path);
                ASSERT_TRUE(c.ok) << path.toStdString();
                ASSERT_EQ(c.receivers.size(), 4u);
                for (int r = 0; r < 4; ++r) EXPECT_EQ(c.receivers[size_t(r)], last.rxCounts) << path.toStdString();
                EXPECT_EQ(c.channels, last.txCounts) << path.toStdString();
            }
        }
        EXPECT_FALSE(QFileInfo::exists(plat::joinPath(folder, QStringLiteral("RawData/Q1#3.Pro"))));
    }
}

// Power, power off, power again, on the model's own driver: what the
// connection showed on the status row (and the receiver panels) is emptied
// by the power-off, and the next connection shows it again.
TEST_P(EndToEnd, PowerOffEmptiesTheStatusViewsAndPowerOnAgainFillsThem) {
    main->show();
    const power_rig::StatusFace face(main, multi());
    main->Connect1Click();
    ASSERT_TRUE(main->Powered) << services.boxTexts().join(" | ").toStdString();
    const int gauges = face.gaugesWithReading();
    const int lamps = face.greenLamps();
    // The battery at least; each receiver's battery on the multi-receiver model.
    EXPECT_GE(gauges, multi() ? 5 : 1);
    EXPECT_GE(lamps, multi() ? 5 : 1);

    main->Connect1Click();
    ASSERT_FALSE(main->Powered);
    EXPECT_EQ(face.gaugesWithReading(), 0);
    EXPECT_EQ(face.greenLamps(), 0);

    main->Connect1Click();
    ASSERT_TRUE(main->Powered) << services.boxTexts().join(" | ").toStdString();
    EXPECT_EQ(face.gaugesWithReading(), gauges);
    EXPECT_EQ(face.greenLamps(), lamps);
}

// The line fails in the middle of the second stack of the first moment:
// the converter is unplugged (the device goes away) or the instrument falls
// silent. The sounding must end within a bounded time, the window must be
// off with the operator told why, and the stack stored before stays whole.
enum class Fault { Vanish, Silent };

struct FaultCase {
    sim::Model model;
    Fault fault;
    const char* name;
};

struct LineFault : ::testing::WithParamInterface<FaultCase>, EndToEndRig {
    sim::Model model() const override { return GetParam().model; }
};

TEST_P(LineFault, SoundingEndsWithTheReasonShownAndTheStoredStackKept) {
    main->Connect1Click();
    ASSERT_TRUE(main->Powered) << services.boxTexts().join(" | ").toStdString();
    configure();
    // Stack 3 of the instrument is the second of moment 1 (after the loop
    // check's and the first): the line fails a few bytes into its exchange.
    atStack(3, [&] {
        const int64_t at = pty->bytesReceived() + 12;
        if (GetParam().fault == Fault::Vanish) pty->setVanishAfter(at);
        else pty->setSilentAfter(at);
        // From here on the link's waits only run out: let the program's
        // clock go faster than the real one so that they do in CI time.
        services.tickStepMs = 20;
    });
    const uint32_t before = services.clockMs;
    main->RunBtnClick();
    services.onProcessEvents = nullptr;
    // Ended on the program's clock within the link's bounds: a lost device
    // at once, a silent one after its commands' retries.
    EXPECT_LT(services.clockMs - before, 10u * 60u * 1000u);
    // The operator's notice may come from a queued call: let it through.
    letQueuedNoticeThrough(main);
    EXPECT_FALSE(main->Powered);
    EXPECT_TRUE(main->Mailbox->Idle);
    const QString told = (services.boxTexts() + services.exceptions).join(" | ");
    if (GetParam().fault == Fault::Vanish) {
        // One message, the lost-link notice; the failed wait that met the
        // loss shows no bare exception box of its own.
        EXPECT_TRUE(services.exceptions.isEmpty()) << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("Port err"), Qt::CaseInsensitive)) << told.toStdString();
        const QStringList boxes = services.boxTexts();
        ASSERT_EQ(boxes.size(), 1) << told.toStdString();
        EXPECT_TRUE(boxes.front().contains(QStringLiteral("lost"), Qt::CaseInsensitive) &&
                    boxes.front().contains(QStringLiteral("link"), Qt::CaseInsensitive))
            << told.toStdString();
    } else
        EXPECT_TRUE(told.contains(QStringLiteral("answer"), Qt::CaseInsensitive)) << told.toStdString();

    // The first stack, stored before the fault, is still there and whole.
    testing_support::ScriptedBrova reread;
    reread.LoadSounding(folder);
    ASSERT_GE(reread.LastMoment, 0);
    EXPECT_GE(reread.SignalAt(0)->StackCorrect, 1);
    if (GetParam().model == sim::Model::MultiReceiver) {
        const ProCounts c = readProCounts(plat::joinPath(folder, QStringLiteral("RawData/Q1#1.Pro")));
        EXPECT_TRUE(c.ok);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, LineFault,
                         ::testing::Values(FaultCase{sim::Model::Basic, Fault::Vanish, "BasicVanishes"},
                                           FaultCase{sim::Model::Basic, Fault::Silent, "BasicFallsSilent"},
                                           FaultCase{sim::Model::Light, Fault::Vanish, "LightVanishes"},
                                           FaultCase{sim::Model::Light, Fault::Silent, "LightFallsSilent"},
                                           FaultCase{sim::Model::MultiReceiver, Fault::Vanish, "MultiReceiverVanishes"},
                                           FaultCase{sim::Model::MultiReceiver, Fault::Silent, "MultiReceiverFallsSilent"}),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

// The basic instrument and its light variant fail at a chosen point of a
// sounding of five moments of two stacks, with no Stop pressed: silent in
// the receiver calibration, between two stacks, in the middle of a
// download, or sending every copy of a record cut short. The sounding ends
// on its own within the time of the exchange that met the fault, with the
// fault named, the window off and idle, the stacks stored before whole, and
// no fault lamp and no value made of a time-out on the screen.
enum class BasicFault {
    SilentInCalibration,
    SilentBeforeFirstStack,
    SilentBetweenStacks,
    SilentInDownload,
    RecordsCutShort
};

struct BasicFaultCase {
    BasicFault fault;
    const char* told;     // the message shown
    // From the fault to the end, on the program's clock: the attempts of the
    // exchange that met it (twelve of a command of about 2.2 s each, four of
    // a record of about 8.4 s), and room for the clock's steps of 20 ms.
    uint32_t boundMs;
    int storedStacks;     // stacks of moment 1 in the sounding file
    const char* name;
};

// The instrument's side of the silence: from the byte after which pred
// holds (looked at on the simulator's thread after each byte) the
// instrument answers nothing.
struct BasicFaults : ::testing::WithParamInterface<std::tuple<sim::Model, BasicFaultCase>>, EndToEndRig {
    sim::Model model() const override { return std::get<0>(GetParam()); }
};

// Red text pixels (the fault labels) in an image.
int redTextPixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90) ++n;
        }
    return n;
}

TEST_P(BasicFaults, SoundingEndsOnItsOwnWithTheFaultNamedAndNothingMadeOfTimeOuts) {
    const BasicFaultCase& c = std::get<1>(GetParam());
    main->Connect1Click();
    ASSERT_TRUE(main->Powered) << services.boxTexts().join(" | ").toStdString();
    configure();
    services.boxes.clear();
    // The settings a box makes automatic, greyed or not as before the run.
    const auto settingsFace = [this] {
        QList<bool> face;
        for (QWidget* w : {static_cast<QWidget*>(main->PercentPowerEdt), static_cast<QWidget*>(main->RangeValueEdt),
                           static_cast<QWidget*>(main->StackingNumberEdt),
                           static_cast<QWidget*>(main->MaxNoiseLevelEdt)})
            face << w->isEnabled();
        return face;
    };
    const QList<bool> settingsBefore = settingsFace();

    auto silence = [this](sim::Instrument&) { pty->setSilentAfter(pty->bytesReceived()); };
    switch (c.fault) {
    case BasicFault::SilentInCalibration:
        // Once the receiver calibration has set the frequency.
        strikeWhen([](sim::Instrument& i) { return !i.basic.frequencies.empty(); }, silence);
        break;
    case BasicFault::SilentBeforeFirstStack:
        // Once the loop check's stack is downloaded and the voltage limit it
        // gives is set: moment 1 is prepared next.
        strikeWhen(
            [](sim::Instrument& i) {
                return i.basic.checksums.size() == 6 && !i.basic.cw.values.empty() &&
                       i.basic.cw.values.back().first == 'u';
            },
            silence);
        break;
    case BasicFault::SilentBetweenStacks:
        // Once the first stack of moment 1 is downloaded (the loop check's
        // stack came first).
        strikeWhen([](sim::Instrument& i) { return i.basic.checksums.size() == 12; }, silence);
        break;
    case BasicFault::SilentInDownload:
        // In the second stack of moment 1, once record 3 is on its way.
        strikeWhen([](sim::Instrument& i) { return i.basic.checksums.size() == 14; }, silence);
        break;
    case BasicFault::RecordsCutShort:
        // From the second stack of moment 1 on, record 4 always arrives cut
        // short, while the instrument answers everything else.
        strikeWhen([](sim::Instrument& i) { return i.stacks.size() == 3; },
                   [](sim::Instrument& i) { i.basic.cutSends[3] = 1 << 20; });
        break;
    }

    // What the panels show at every message pump once the fault struck, and
    // the program's clock when it was first seen.
    uint32_t struckAtMs = 0;
    QStringList noiseShown, momentShown;
    services.onProcessEvents = [&] {
        if (!struck) return;
        if (struckAtMs == 0) {
            struckAtMs = services.clockMs;
            // From here on the link's waits only run out: let the program's
            // clock go faster than the real one so that they do in CI time.
            // Each of the many short waits then ends up to a step late.
            services.tickStepMs = 20;
        }
        const QString noise = main->NoiseSignalLbl->text();
        if (noiseShown.isEmpty() || noiseShown.back() != noise) noiseShown << noise;
        const QString moment = main->Pulse1Lbl->text();
        if (momentShown.isEmpty() || momentShown.back() != moment) momentShown << moment;
    };
    main->RunBtnClick();
    const uint32_t endedAtMs = services.clockMs;
    services.onProcessEvents = nullptr;
    // The operator's notice may come from a queued call: let it through.
    letQueuedNoticeThrough(main);

    ASSERT_TRUE(struck);
    ASSERT_NE(struckAtMs, 0u);
    EXPECT_LE(endedAtMs - struckAtMs, c.boundMs);

    // One message naming the fault, nothing else ("Timeout", "Port err.",
    // "UDcDc Measure error", a loop or capacitor box).
    const QStringList told = services.boxTexts() + services.exceptions;
    ASSERT_EQ(told.size(), 1) << told.join(" | ").toStdString();
    EXPECT_TRUE(told.front().startsWith(QString::fromUtf8(c.told))) << told.front().toStdString();

    // Ended: the window off and idle, as after a pulled cable, so that the
    // operator knows to power on again.
    EXPECT_FALSE(main->Powered);
    EXPECT_FALSE(main->RunBtn->isChecked());
    EXPECT_FALSE(main->StopBtn->isEnabled());
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_LE(main->Port->IsOpen(), 0);
    EXPECT_EQ(settingsFace(), settingsBefore);

    // Nothing made of a time-out was shown: no negative noise, no fault
    // label, no low-battery lamp (the simulated battery is charged).
    for (const QString& n : noiseShown) EXPECT_FALSE(n.startsWith(QLatin1Char('-'))) << n.toStdString();
    // Before a stack of moment 1 was taken, no result showed as its own (the
    // loop check's stack, taken at the test voltage, is none).
    if (c.storedStacks == 0)
        for (const QString& q : momentShown) EXPECT_TRUE(q.isEmpty()) << q.toStdString();
    EXPECT_EQ(redTextPixels(main->WarningPanel->grab().toImage()), 0);
    EXPECT_EQ(testing_support::colourPixels(main->BatterieFlagImg->grab().toImage(), QColor(255, 170, 0),
                                            main->BatterieFlagImg->rect()),
              0);

    // The stacks stored before the fault are whole, with the records the
    // instrument sent.
    testing_support::ScriptedBrova reread;
    reread.LoadSounding(folder);
    if (c.storedStacks == 0) {
        EXPECT_FALSE(exists(QStringLiteral("BrovaBin.Mrs")));
        return;
    }
    ASSERT_EQ(reread.LastMoment, 0);
    const TSignal& m1 = *reread.SignalAt(0);
    EXPECT_EQ(m1.StackCorrect, c.storedStacks);
    const std::vector<sim::Instrument::Stack> stacks = onSim([](sim::Instrument& i) { return i.stacks; });
    ASSERT_GE(stacks.size(), 2u);
    EXPECT_EQ(m1.Blocks[BlockSignal1].count, stacks[1].counts[2]);
    EXPECT_GT(m1.Results[0].E0, 0.0f);
}

const BasicFaultCase kBasicFaultCases[] = {
    {BasicFault::SilentInCalibration,
     "The instrument stopped answering: the command \"g\" (full receiver calibration) got no echo in 12 attempts.",
     45000, 0, "SilentInCalibration"},
    {BasicFault::SilentBeforeFirstStack,
     "The instrument stopped answering: the command \"c\" (sequence timing) got no echo in 12 attempts.", 45000, 0,
     "SilentBeforeFirstStack"},
    {BasicFault::SilentBetweenStacks,
     "The instrument stopped answering: the command \"c\" (sequence timing) got no echo in 12 attempts.", 45000, 1,
     "SilentBetweenStacks"},
    {BasicFault::SilentInDownload,
     "The instrument stopped answering: record 4 of the data download never came in 4 attempts.", 60000, 1,
     "SilentInDownload"},
    {BasicFault::RecordsCutShort, "CRC Data error", 60000, 1, "RecordsCutShort"},
};

INSTANTIATE_TEST_SUITE_P(Models, BasicFaults,
                         ::testing::Combine(::testing::Values(sim::Model::Basic, sim::Model::Light),
                                            ::testing::ValuesIn(kBasicFaultCases)),
                         [](const ::testing::TestParamInfo<std::tuple<sim::Model, BasicFaultCase>>& i) {
                             return std::string(std::get<0>(i.param) == sim::Model::Basic ? "Basic" : "Light") +
                                    std::get<1>(i.param).name;
                         });


// A sounding runs and the instrument falls silent; the operator presses Stop
// (or the power button) one second later on the program's clock. The
// silence begins a few bytes into the download of the second stack of
// moment 1, or as the converter starts charging for moment 2. The run ends
// within a few seconds of the press (the commands that close the run do not
// each wait out their attempts on an instrument found silent); after Stop
// one message says that the instrument stopped answering. The window is off
// as after a pulled cable, no fault lamp or box is shown for a cause that
// was never measured, and the stacks stored before the silence are whole.
enum class SilenceOnset { InDownload, InCharge };
// What the operator presses: Stop, or the power button (and Yes to its
// question).
enum class Press { Stop, Power };

struct StopCase {
    sim::Model model;
    SilenceOnset onset;
    Press press;
    const char* name;
};

struct StopInSilence : ::testing::WithParamInterface<StopCase>, EndToEndRig {
    sim::Model model() const override { return GetParam().model; }
};

// From the Stop to the end of the run, on the program's clock.
constexpr uint32_t kStopInSilenceBoundMs = 8000;

// Charges the instrument was asked for so far: DC/DC steps of the basic
// model, charge commands to converter 1 of the multi-receiver model.
int chargesAsked(sim::Instrument& i, bool multi) {
    int n = 0;
    if (multi) {
        for (const auto& [address, cmd] : i.boards.bus.log) n += address == 129 && cmd == 2 ? 1 : 0;
    } else {
        for (const auto& [cmd, words] : i.basic.cw.values) n += cmd == 'Y' ? 1 : 0;
    }
    return n;
}

TEST_P(StopInSilence, RunEndsSoonWithOneMessageAndTheWindowOff) {
    const StopCase& c = GetParam();
    main->show();
    main->Connect1Click();
    ASSERT_TRUE(main->Powered) << services.boxTexts().join(" | ").toStdString();
    configure();
    services.boxes.clear();

    // The instrument's side: from the byte after which the onset holds
    // (looked at on the simulator's thread after each byte) it answers
    // nothing. Stack 3 of the instrument is the second of moment 1 (after
    // the loop check's and the first).
    const bool isMulti = multi();
    const SilenceOnset onset = c.onset;
    auto baseline = std::make_shared<int>(-1);
    auto silentFrom = std::make_shared<int64_t>(-1);
    strikeWhen(
        [this, onset, isMulti, baseline, silentFrom](sim::Instrument& i) {
            if (i.stacks.size() < 3) return false;
            if (onset == SilenceOnset::InDownload) {
                if (*silentFrom < 0) *silentFrom = pty->bytesReceived() + 12;
                return pty->bytesReceived() >= *silentFrom;
            }
            if (*baseline < 0) *baseline = chargesAsked(i, isMulti);
            return chargesAsked(i, isMulti) > *baseline;
        },
        [this](sim::Instrument&) { pty->setSilentAfter(pty->bytesReceived()); });

    uint32_t silentAtMs = 0, stopAtMs = 0, lampsSeenAtMs = 0;
    bool faultShownAfterStop = false;
    services.onProcessEvents = [&] {
        if (!struck) return;
        if (silentAtMs == 0) {
            silentAtMs = services.clockMs;
            // From here on the link's waits only run out: the program's clock
            // goes faster than the real one so that they do in CI time.
            services.tickStepMs = 20;
        }
        if (stopAtMs == 0 && services.clockMs - silentAtMs >= 1000) {
            stopAtMs = services.clockMs;
            if (c.press == Press::Stop) {
                main->StopBtnClick();
            } else {
                services.answers = {plat::mrYes};
                main->Connect1Click();
            }
        }
        // Nothing measured the loop or the capacitors after the Stop, and no
        // battery lamp is red, nor the converter's once the charge under way
        // at the Stop (red while it charges) has ended (looked at every 250 ms).
        // The charge poll ends on the Stop within its exchange's last
        // synchronisation attempts (about a second of the program's clock,
        // more when the silence check had just begun one): its lamp may keep
        // the charging red until then.
        constexpr uint32_t kChargePollEndsMs = 2000;
        if (stopAtMs != 0 && (!main->MissingLoopLbl->isHidden() || !main->BoomErrorLbl->isHidden()))
            faultShownAfterStop = true;
        if (stopAtMs != 0 && services.clockMs - lampsSeenAtMs >= 250) {
            const bool charging = services.clockMs - stopAtMs < kChargePollEndsMs;
            lampsSeenAtMs = services.clockMs;
            for (QWidget* lamp : {static_cast<QWidget*>(main->BatterieFlagImg), static_cast<QWidget*>(main->DcDcFlagImg)}) {
                if (charging && lamp == main->DcDcFlagImg) continue;
                if (testing_support::colourPixels(lamp->grab().toImage(), QColor(220, 0, 0), lamp->rect()) > 0)
                    faultShownAfterStop = true;
            }
        }
    };
    main->RunBtnClick();
    const uint32_t endedAtMs = services.clockMs;
    services.onProcessEvents = nullptr;
    letQueuedNoticeThrough(main);

    ASSERT_NE(stopAtMs, 0u) << "the silence never began";
    EXPECT_LE(endedAtMs - stopAtMs, kStopInSilenceBoundMs);

    QStringList told = services.boxTexts() + services.exceptions;
    if (c.press == Press::Power) {
        // The power button's question during a run, and nothing after it:
        // the power-off is obeyed at once, before any exchange could find
        // the instrument silent, and its failed waits are no fault.
        ASSERT_FALSE(told.isEmpty());
        EXPECT_TRUE(told.front().startsWith(QStringLiteral("Warning: POWER OFF"))) << told.front().toStdString();
        told.removeFirst();
        EXPECT_TRUE(told.isEmpty()) << told.join(" | ").toStdString();
    } else {
        ASSERT_EQ(told.size(), 1) << told.join(" | ").toStdString();
        EXPECT_TRUE(told.front().startsWith(QStringLiteral("The instrument stopped answering")))
            << told.front().toStdString();
    }

    // Off and idle, as after a pulled cable.
    EXPECT_FALSE(main->Powered);
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_FALSE(main->StopBtn->isEnabled());
    EXPECT_FALSE(main->RunBtn->isChecked());
    EXPECT_LE(main->Port->IsOpen(), 0);
    EXPECT_FALSE(LabelFrm->isVisible());   // no "Please wait" banner left

    // No reading or fault made of the silence: no fault label, no DC/DC or
    // battery lamp lit, no gauge reading left.
    EXPECT_FALSE(faultShownAfterStop);
    EXPECT_EQ(redTextPixels(main->WarningPanel->grab().toImage()), 0);
    const power_rig::StatusFace face(main, multi());
    EXPECT_EQ(face.gaugesWithReading(), 0);
    for (QWidget* lamp : face.lamps)
        for (const QColor& colour : {QColor(220, 0, 0), QColor(255, 170, 0), QColor(0, 170, 0)})
            EXPECT_EQ(testing_support::colourPixels(lamp->grab().toImage(), colour, lamp->rect()), 0)
                << lamp->objectName().toStdString();

    // The stacks stored before the silence are whole: the first of moment
    // 1, or both when the silence came with the charge for moment 2.
    const int stored = c.onset == SilenceOnset::InDownload ? 1 : 2;
    testing_support::ScriptedBrova reread;
    reread.LoadSounding(folder);
    ASSERT_EQ(reread.LastMoment, 0);
    EXPECT_EQ(reread.SignalAt(0)->StackCorrect, stored);
    EXPECT_GT(reread.SignalAt(0)->Blocks[BlockSignal1].count, 50);
    if (multi()) {
        for (int k = 1; k <= stored; ++k)
            EXPECT_TRUE(readProCounts(plat::joinPath(folder, QStringLiteral("RawData/Q1#%1.Pro").arg(k))).ok) << k;
        EXPECT_FALSE(exists(QStringLiteral("RawData/Q1#%1.Pro").arg(stored + 1)));
        EXPECT_FALSE(exists(QStringLiteral("RawData/Q2#1.Pro")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, StopInSilence,
    ::testing::Values(
        StopCase{sim::Model::Basic, SilenceOnset::InDownload, Press::Stop, "BasicInDownload"},
        StopCase{sim::Model::Basic, SilenceOnset::InCharge, Press::Stop, "BasicInCharge"},
        StopCase{sim::Model::Light, SilenceOnset::InDownload, Press::Stop, "LightInDownload"},
        StopCase{sim::Model::MultiReceiver, SilenceOnset::InDownload, Press::Stop, "MultiReceiverInDownload"},
        StopCase{sim::Model::MultiReceiver, SilenceOnset::InCharge, Press::Stop, "MultiReceiverInCharge"},
        StopCase{sim::Model::Basic, SilenceOnset::InDownload, Press::Power, "BasicInDownloadPowerOff"},
        StopCase{sim::Model::MultiReceiver, SilenceOnset::InCharge, Press::Power, "MultiReceiverInChargePowerOff"}),
    [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Models, EndToEnd,
                         ::testing::Values(Case{sim::Model::Basic, "Basic"}, Case{sim::Model::Light, "Light"},
                                           Case{sim::Model::MultiReceiver, "MultiReceiver"}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A loop whose impedance is far outside what the network can drive: the
// sounding's loop check tells the operator so, opens the model's
// tuning-capacitor dialog (answered here by the test's services, where a
// real operator closes it) and ends the sounding with the instrument idle.
struct BadLoopCase {
    sim::Model model;
    const char* dialog;   // object name of the capacitor dialog shown
    const char* name;
};

struct BadlyTunedLoop : ::testing::WithParamInterface<BadLoopCase>, EndToEndRig {
    sim::Model model() const override { return GetParam().model; }
};

TEST_P(BadlyTunedLoop, SoundingShowsTheBadLoopBoxAndTheCapacitorDialogThenEnds) {
    main->Connect1Click();
    ASSERT_TRUE(main->Powered) << services.boxTexts().join(" | ").toStdString();
    configure();
    onSim([](sim::Instrument& i) {
        i.loopImpedance = 100.0;
        return 0;
    });
    services.boxes.clear();
    main->RunBtnClick();
    EXPECT_TRUE(services.boxTexts().contains(
        QStringLiteral("Bad loop impedance\r\nTransmitting loop is not accorded\r\nCheck capacitor arrangement")))
        << services.boxTexts().join(" | ").toStdString();
    EXPECT_EQ(services.dialogs, QStringList{QString::fromLatin1(GetParam().dialog)});
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_NE(main->Instrument->State, StatePaused);
    // No moment was sounded through the untuned loop.
    EXPECT_LE(simStacks(), 1);
}

INSTANTIATE_TEST_SUITE_P(Models, BadlyTunedLoop,
                         ::testing::Values(BadLoopCase{sim::Model::Basic, "ConfigOrinFrm", "Basic"},
                                           BadLoopCase{sim::Model::Light, "ConfigTaviFrm", "Light"},
                                           BadLoopCase{sim::Model::MultiReceiver, "ConfigOrinFrm", "MultiReceiver"}),
                         [](const ::testing::TestParamInfo<BadLoopCase>& i) { return std::string(i.param.name); });

// The multi-receiver instrument, whose line can be made to spoil one byte in
// every n it sends from a given stack of a sounding on.
struct MultiReceiverRig : EndToEndRig {
    sim::Model model() const override { return sim::Model::MultiReceiver; }

    // What a sounding into its own folder did from the moment the line went
    // bad: the program's time to the sounding's end, the bytes the
    // instrument sent meanwhile, and whether it had to be stopped after
    // limitMs of that time (it never ended).
    struct Run {
        uint32_t ms = 0;
        int64_t sent = 0;
        bool stopped = false;
    };
    // The line spoils from the sounding's stack-th stack on (1: its first;
    // the loop check's stack before it is clean).
    Run sound(const QString& into, int64_t corruptEvery, int stack, uint32_t limitMs) {
        folder = plat::joinPath(data, into);
        QDir().mkpath(folder);
        main->LastDirectory = folder;
        auto run = std::make_shared<Run>();
        auto armed = std::make_shared<bool>(false);
        auto armedAt = std::make_shared<uint32_t>(0);
        auto sentAt = std::make_shared<int64_t>(0);
        const int at = simStacks() + 1 + stack;
        services.onProcessEvents = [=, this] {
            if (!*armed && simStacks() >= at) {
                *armed = true;
                *armedAt = services.clockMs;
                *sentAt = pty->bytesSent();
                pty->setCorruptEvery(corruptEvery);
            }
            if (*armed && !run->stopped && services.clockMs - *armedAt > limitMs) {
                run->stopped = true;
                main->StopBtnClick();
            }
        };
        main->RunBtnClick();
        services.onProcessEvents = nullptr;
        pty->setCorruptEvery(0);
        // The operator's notice may come from a queued call: let it through.
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        run->ms = services.clockMs - *armedAt;
        run->sent = pty->bytesSent() - *sentAt;
        return *run;
    }
    int blocksAskedAgain() {
        return pty->with([](sim::SimInstrument& m) { return m.blockResends; });
    }
    QString told() const { return (services.boxTexts() + services.exceptions).join(QStringLiteral(" | ")); }
};

// Longer than any sounding here takes on the program's clock.
constexpr uint32_t kSoundingLimitMs = 3u * 60u * 1000u;

// Now and then a spoilt byte: each damaged block is asked for again and
// costs no more than that; the sounding completes with every stack stored.
TEST_F(MultiReceiverRig, ASpoiltBlockCostsOnlyItsRequestAgain) {
    main->Connect1Click();
    ASSERT_TRUE(main->Powered) << told().toStdString();
    configure();
    const Run clean = sound(QStringLiteral("Clean"), 0, 1, kSoundingLimitMs);
    ASSERT_FALSE(clean.stopped);
    ASSERT_EQ(blocksAskedAgain(), 0);
    constexpr int64_t kEvery = 20011;
    const Run spoilt = sound(QStringLiteral("Spoilt"), kEvery, 1, kSoundingLimitMs);
    EXPECT_FALSE(spoilt.stopped);
    EXPECT_TRUE(told().isEmpty()) << told().toStdString();
    EXPECT_TRUE(main->Powered);
    EXPECT_TRUE(main->Mailbox->Idle);
    const int64_t bytesSpoilt = spoilt.sent / kEvery;
    ASSERT_GE(bytesSpoilt, 3);
    EXPECT_GE(blocksAskedAgain(), 1);
    // Far below the seconds a lost download costs: asking again takes the
    // 100 ms pause between the two requests and the block's own line time.
    constexpr uint32_t kPerSpoiltByteMs = 1000;
    EXPECT_LE(spoilt.ms, clean.ms + uint32_t(bytesSpoilt) * kPerSpoiltByteMs)
        << "clean " << clean.ms << " ms, " << bytesSpoilt << " bytes spoilt";

    // Every stack of every moment stored, each raw-data file whole.
    testing_support::ScriptedBrova reread;
    reread.LoadSounding(folder);
    ASSERT_EQ(reread.LastMoment, kMoments - 1);
    for (int m = 0; m < kMoments; ++m) {
        EXPECT_EQ(reread.SignalAt(m)->StackCorrect, 2) << "moment " << m + 1;
        for (int k = 1; k <= 2; ++k) {
            const QString pro = plat::joinPath(folder, QStringLiteral("RawData/Q%1#%2.Pro").arg(m + 1).arg(k));
            EXPECT_TRUE(readProCounts(pro).ok) << pro.toStdString();
        }
    }
}

// A line that spoils even the blocks asked for again. From the sounding's
// second stack on (the first is stored): the sounding ends after a few
// stacks in a row lost, on the program's clock within a bound, with the link
// named, and the window off as after any failure of a sounding. From the
// loop check on: its three stacks lost tell the operator of the link, not
// of the loop, and no sounding starts.
struct SpoilingCase {
    int stack;         // the sounding's stack the line goes bad at (0: the loop check's)
    int lostInARow;    // stacks lost when the operator is told
    bool poweredAfter;
    int storedStacks;  // of moment 1
    const char* name;
};

struct LinkThatKeepsSpoiling : MultiReceiverRig, ::testing::WithParamInterface<SpoilingCase> {};

TEST_P(LinkThatKeepsSpoiling, EndsWithTheLinkNamedWithinABound) {
    const SpoilingCase& c = GetParam();
    main->Connect1Click();
    ASSERT_TRUE(main->Powered) << told().toStdString();
    configure();
    const Run run = sound(QStringLiteral("Spoilt"), 3000, c.stack, kSoundingLimitMs);
    EXPECT_FALSE(run.stopped) << "the sounding did not end by itself";
    // Each stack lost costs at most its own time and the pause after a
    // failed download.
    constexpr uint32_t kPerLostStackMs = 10000;
    EXPECT_LE(run.ms, uint32_t(c.lostInARow) * kPerLostStackMs);
    EXPECT_EQ(told().toStdString(), ProtonLinkSpoiltText(c.lostInARow).toStdString());
    EXPECT_EQ(main->Powered, c.poweredAfter);
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_FALSE(main->StopBtn->isEnabled());
    // No part of the instrument is blamed: no capacitor fault lamp, and
    // where the window stays on, the end of the run discharged the
    // capacitors.
    EXPECT_TRUE(main->BoomErrorLbl->isHidden());
    if (c.poweredAfter)
        EXPECT_LE(onSim([](sim::Instrument& i) { return i.boards.bus.dcdc[129].udc; }),
                  float(main->Instrument->UdcMin));

    testing_support::ScriptedBrova reread;
    reread.LoadSounding(folder);
    if (c.storedStacks == 0) {
        EXPECT_LT(reread.LastMoment, 0);
        EXPECT_FALSE(QFileInfo::exists(plat::joinPath(folder, QStringLiteral("RawData/Q1#1.Pro"))));
        return;
    }
    ASSERT_EQ(reread.LastMoment, 0);
    EXPECT_EQ(reread.SignalAt(0)->StackCorrect, c.storedStacks);
    EXPECT_TRUE(readProCounts(plat::joinPath(folder, QStringLiteral("RawData/Q1#1.Pro"))).ok);
    EXPECT_FALSE(QFileInfo::exists(plat::joinPath(folder, QStringLiteral("RawData/Q1#2.Pro"))));
}

INSTANTIATE_TEST_SUITE_P(Soundings, LinkThatKeepsSpoiling,
                         ::testing::Values(SpoilingCase{2, ProtonLinkFaultsMax, false, 1, "FromTheSecondStack"},
                                           SpoilingCase{0, 3, true, 0, "FromTheLoopCheck"}),
                         [](const ::testing::TestParamInfo<SpoilingCase>& i) { return std::string(i.param.name); });

// The simulator's own switch, "--corrupt-every 3000", spoils the line from
// the connection on. The connection and the calibration come through (a
// spoilt block is asked for again), but every stack of the loop check is
// lost: the loop check's three attempts end the run with the link named
// and three stacks counted, no loop or capacitor fault, and the window stays
// powered, as after any loop check that fails, with the capacitors
// discharged; no sounding is stored. Spoiling that begins once stacks are
// stored ends the sounding after ProtonLinkFaultsMax stacks with the window
// off (LinkThatKeepsSpoiling.FromTheSecondStack).
TEST_F(MultiReceiverRig, LinkSpoiltFromTheConnectionOnEndsAtTheLoopCheck) {
    pty->setCorruptEvery(3000);
    main->Connect1Click();
    ASSERT_TRUE(main->Powered) << told().toStdString();
    configure();
    services.boxes.clear();
    main->RunBtnClick();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    pty->setCorruptEvery(0);
    EXPECT_EQ(told().toStdString(), ProtonLinkSpoiltText(3).toStdString());
    EXPECT_TRUE(main->Powered);
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_FALSE(main->StopBtn->isEnabled());
    EXPECT_TRUE(main->BoomErrorLbl->isHidden());
    EXPECT_TRUE(main->MissingLoopLbl->isHidden());
    EXPECT_LE(onSim([](sim::Instrument& i) { return i.boards.bus.dcdc[129].udc; }), float(main->Instrument->UdcMin));
    EXPECT_FALSE(exists(QStringLiteral("BrovaBin.Mrs")));
    EXPECT_FALSE(QFileInfo::exists(plat::joinPath(folder, QStringLiteral("RawData/Q1#1.Pro"))));
}

// A multi-receiver sounding replayed moment by moment from its own raw-data
// files, as the operator does with Rewind, Replay and Wind, gives every
// moment the results it had live. At 2000 Hz the record counts the
// demodulation delivers differ from those the timing predicts; a
// calibration between the sounding and its replay leaves the instrument
// with another input range than the stacks were acquired with.
struct ReplayCase {
    float larmorHz;
    float gainFactorBeforeReplay;   // receivers' gain factor 1 of a calibration after the sounding; 0: none
    const char* name;
};

struct LiveAndReplay : MultiReceiverRig, ::testing::WithParamInterface<ReplayCase> {};

TEST_P(LiveAndReplay, EveryMomentReplaysToItsLiveResults) {
    const ReplayCase& c = GetParam();
    main->Connect1Click();
    ASSERT_TRUE(main->Powered) << told().toStdString();
    configure();
    main->LarmorFrequencyEdt->setText(QString::number(double(c.larmorHz)));
    main->RunBtnClick();
    ASSERT_TRUE(told().isEmpty()) << told().toStdString();
    std::vector<TSignalResult> live;
    {
        testing_support::ScriptedBrova stored;
        stored.LoadSounding(folder);
        ASSERT_EQ(stored.LastMoment, kMoments - 1);
        for (int m = 0; m < kMoments; ++m) live.push_back(stored.SignalAt(m)->Results[0]);
    }
    if (c.gainFactorBeforeReplay > 0.0f) {
        const float range = main->Instrument->RangeReel;
        onSim([&](sim::Instrument& i) {
            for (auto& [address, rx] : i.boards.bus.rx) rx.calibration[0] = c.gainFactorBeforeReplay;
            return 0;
        });
        main->ApplyConfigurationBtnClick();
        ASSERT_NE(main->Instrument->RangeReel, range);
    }

    // To moment 1 (a calibration leaves no moment shown).
    while (main->Instrument->PulseNumber > 0) main->RewindBtnClick();
    if (main->Instrument->PulseNumber < 0) main->WindBtnClick();
    for (int m = 0; m < kMoments; ++m) {
        ASSERT_EQ(main->Instrument->PulseNumber, m);
        main->ReplayBtnClick();
        ASSERT_TRUE(told().isEmpty()) << told().toStdString();
        // The sounding file keeps every moment, whatever moment was replayed.
        testing_support::ScriptedBrova replayed;
        replayed.LoadSounding(folder);
        ASSERT_EQ(replayed.LastMoment, kMoments - 1) << "after the replay of moment " << m + 1;
        const TSignal& s = *replayed.SignalAt(m);
        EXPECT_EQ(s.StackCorrect, 2) << "moment " << m + 1;
        const TSignalResult& r = s.Results[0];
        EXPECT_FLOAT_EQ(r.E0, live[size_t(m)].E0) << "moment " << m + 1;
        EXPECT_FLOAT_EQ(r.T2Star, live[size_t(m)].T2Star) << "moment " << m + 1;
        EXPECT_FLOAT_EQ(r.Frequency, live[size_t(m)].Frequency) << "moment " << m + 1;
        EXPECT_FLOAT_EQ(r.Phase, live[size_t(m)].Phase) << "moment " << m + 1;
        EXPECT_FLOAT_EQ(r.Q, live[size_t(m)].Q) << "moment " << m + 1;
        EXPECT_FLOAT_EQ(r.Noise, live[size_t(m)].Noise) << "moment " << m + 1;
        main->WindBtnClick();
    }
}

INSTANTIATE_TEST_SUITE_P(Soundings, LiveAndReplay,
                         ::testing::Values(ReplayCase{2000.0f, 0.0f, "RecordCountsOffTheTiming"},
                                           ReplayCase{kLarmorHz, 2600.0f, "CalibratedAgainBeforeTheReplay"}),
                         [](const ::testing::TestParamInfo<ReplayCase>& i) { return std::string(i.param.name); });

// The operator's status request (Status, F3) meets an instrument that has
// fallen silent while the window was idle: one message says it stopped
// answering, and the window is off as after a pulled cable, with no battery
// reading or fault lamp made of the time-outs.
TEST_P(EndToEnd, StatusOfASilentInstrumentSaysSoAndPowersOff) {
    main->Connect1Click();
    ASSERT_TRUE(main->Powered) << services.boxTexts().join(" | ").toStdString();
    services.boxes.clear();
    pty->setSilentAfter(pty->bytesReceived());
    // The link's waits only run out from here on: the program's clock goes
    // faster than the real one so that they do in CI time.
    services.tickStepMs = 20;
    main->Status1Click();
    letQueuedNoticeThrough(main);

    const QStringList told = services.boxTexts() + services.exceptions;
    ASSERT_EQ(told.size(), 1) << told.join(" | ").toStdString();
    EXPECT_TRUE(told.front().startsWith(QStringLiteral("The instrument stopped answering"))) << told.front().toStdString();
    EXPECT_FALSE(main->Powered);
    EXPECT_TRUE(main->Mailbox->Idle);
    EXPECT_FALSE(main->BatterieGauge->hasReading());
    EXPECT_EQ(redTextPixels(main->WarningPanel->grab().toImage()), 0);
    EXPECT_EQ(testing_support::colourPixels(main->BatterieFlagImg->grab().toImage(), QColor(220, 0, 0),
                                            main->BatterieFlagImg->rect()),
              0);
}

// ---- a multi-receiver instrument that falls silent part-way ---------------
//
// The instrument stops answering at a chosen point: after each byte the
// program sends it in the power-on exchange or in a status poll, in the
// middle of a block of a stack's download, or right after it answered the
// charge poll of a stack (the program then waits for converter 2 to take the
// bus again). Each time: one message that it stopped answering, within its
// bound on the program's clock, the window off and idle, no loop box and no
// fault lamp or empty battery made of the silence at any moment, and the
// stacks stored before it whole.

// Bytes of the power-on handshake that it answers (its last byte is not
// answered), before the bus: a silence there is the
// handshake's (it asks the operator to reconnect the cable).
constexpr int64_t kHandshakeBytes = 5;
// Bytes a clean power-on and a clean status poll send (the tables below
// cover each of them; SilentMultiReceiver.TablesCoverEveryByte keeps them
// true).
constexpr int64_t kPowerOnBytes = 280;
constexpr int64_t kStatusBytes = 108;
// Bounds on the program's clock from the command (power-on, status) or from
// the silence (a sounding) to the end of the operation. The rigs' clock steps
// 20 ms at every look, so these hold with room.
constexpr uint32_t kIdleSilenceBoundMs = 30000;
constexpr uint32_t kSoundingSilenceBoundMs = 10000;
// A silence while the boards run their sequence is told once its end was
// waited for (at least 10 s), and the check that asks every board.
constexpr uint32_t kSequenceSilenceBoundMs = 16000;

struct SilentMultiReceiver : EndToEndRig {
    sim::Model model() const override { return sim::Model::MultiReceiver; }

    // What the status row showed at any message pump: a fault or warning
    // lamp (battery, DC/DC), an empty battery, the missing-loop warning.
    bool faultLampSeen = false;
    bool emptyBatterySeen = false;
    bool loopWarningSeen = false;

    void SetUp() override {
        EndToEndRig::SetUp();
        // A handshake silence asks to reconnect: the operator cancels.
        services.defaultAnswer = plat::mrCancel;
    }

    void look() {
        for (QLabel* lamp : {main->BatterieFlagImg, main->DcDcFlagImg}) {
            const QImage img = lamp->pixmap().toImage();
            if (img.isNull()) continue;
            if (testing_support::colourPixels(img, QColor(220, 0, 0), img.rect()) > 0 ||
                testing_support::colourPixels(img, QColor(255, 170, 0), img.rect()) > 0)
                faultLampSeen = true;
        }
        Gauge* g = main->BatterieGauge;
        if (g->hasReading() && g->progress() <= g->minValue()) emptyBatterySeen = true;
        if (!main->MissingLoopLbl->isHidden()) loopWarningSeen = true;
    }
    void watchStatusRow() {
        services.onProcessEvents = [this] { look(); };
    }
    void letNoticeThrough() {
        letQueuedNoticeThrough(main);
        services.onProcessEvents = nullptr;
    }
    QStringList told() const { return services.boxTexts() + services.exceptions; }

    // One message, that the instrument stopped answering; the window off
    // and idle, its status row empty, no loop box, no fault lamp seen.
    void expectToldOnceAndOff(const std::string& where) {
        const QStringList t = told();
        ASSERT_EQ(t.size(), 1) << where << ": " << t.join(" | ").toStdString();
        EXPECT_TRUE(t.front().startsWith(QStringLiteral("The instrument stopped answering: "))) << where << ": "
                                                                                                 << t.front().toStdString();
        EXPECT_TRUE(t.front().contains(QStringLiteral("did not answer")) ||
                    t.front().contains(QStringLiteral("no board of the instrument answers")))
            << where << ": " << t.front().toStdString();
        EXPECT_FALSE(main->Powered) << where;
        EXPECT_TRUE(main->Mailbox->Idle) << where;
        EXPECT_FALSE(main->BatterieGauge->hasReading()) << where;
        EXPECT_FALSE(main->DcDcGauge->hasReading()) << where;
        EXPECT_TRUE(main->MissingLoopLbl->isHidden()) << where;
        EXPECT_EQ(main->ProgressBar->value(), main->ProgressBar->minimum()) << where;
    }
};

TEST_F(SilentMultiReceiver, TablesCoverEveryByte) {
    main->Connect1Click();
    ASSERT_TRUE(main->Powered) << told().join(" | ").toStdString();
    EXPECT_EQ(pty->bytesReceived(), kPowerOnBytes);
    const int64_t before = pty->bytesReceived();
    main->Status1Click();
    EXPECT_TRUE(main->Powered);
    EXPECT_EQ(pty->bytesReceived() - before, kStatusBytes);
    EXPECT_TRUE(told().isEmpty()) << told().join(" | ").toStdString();
}

struct SilentAtPowerOn : SilentMultiReceiver, ::testing::WithParamInterface<int64_t> {};

TEST_P(SilentAtPowerOn, ToldOnceWithTheWindowOffAndNothingMadeOfTheSilence) {
    const int64_t onset = GetParam();
    pty->setSilentAfter(onset);
    // The link's waits only run out from here on: the program's clock goes
    // faster than the real one so that they do in CI time.
    services.tickStepMs = 20;
    watchStatusRow();
    const uint32_t start = services.clockMs;
    main->Connect1Click();
    const uint32_t took = services.clockMs - start;
    letNoticeThrough();
    const std::string where = "silent after byte " + std::to_string(onset);
    if (onset < kHandshakeBytes) {
        // The handshake asks to reconnect the cable; cancelled, the window
        // stays off.
        const QStringList t = told();
        ASSERT_EQ(t.size(), 1) << where << ": " << t.join(" | ").toStdString();
        EXPECT_TRUE(t.front().startsWith(QStringLiteral("Disconnect and reconnect USB cable")))
            << where << ": " << t.front().toStdString();
        EXPECT_FALSE(main->Powered) << where;
    } else {
        expectToldOnceAndOff(where);
        EXPECT_LE(took, kIdleSilenceBoundMs) << where;
    }
    EXPECT_FALSE(faultLampSeen) << where;
    EXPECT_FALSE(emptyBatterySeen) << where;
    EXPECT_FALSE(loopWarningSeen) << where;
}

INSTANTIATE_TEST_SUITE_P(EveryByte, SilentAtPowerOn, ::testing::Range(int64_t(0), kPowerOnBytes));

struct SilentInStatusPoll : SilentMultiReceiver, ::testing::WithParamInterface<int64_t> {};

TEST_P(SilentInStatusPoll, ToldOnceWithTheWindowOffAndNothingMadeOfTheSilence) {
    main->Connect1Click();
    ASSERT_TRUE(main->Powered) << told().join(" | ").toStdString();
    const int64_t onset = GetParam();
    pty->setSilentAfter(pty->bytesReceived() + onset);
    services.tickStepMs = 20;
    watchStatusRow();
    const uint32_t start = services.clockMs;
    main->Status1Click();
    const uint32_t took = services.clockMs - start;
    letNoticeThrough();
    const std::string where = "status poll silent after its byte " + std::to_string(onset);
    expectToldOnceAndOff(where);
    EXPECT_LE(took, kIdleSilenceBoundMs) << where;
    EXPECT_FALSE(faultLampSeen) << where;
    EXPECT_FALSE(emptyBatterySeen) << where;
    EXPECT_FALSE(loopWarningSeen) << where;
    // A Run after it is refused by the unpowered window: no loop box.
    main->RunBtnClick();
    for (const QString& t : told()) EXPECT_FALSE(t.contains(QStringLiteral("Loop antenna"))) << where;
}

INSTANTIATE_TEST_SUITE_P(EveryByte, SilentInStatusPoll, ::testing::Range(int64_t(0), kStatusBytes));

// In the middle of a sounding (five moments of two stacks): the instrument
// stops answering once the boards started the sounding's second stack's
// sequence (the program waits for the word that ends it), or the download of
// that stack breaks off in the middle of receiver 1's first record, or the
// instrument answers the charge poll of moment 2 and nothing after it (the
// program then waits for converter 2 to take the bus again).
enum class SoundingOnset { InSequence, InBlockDownload, AfterChargePoll };

struct SoundingSilenceCase {
    SoundingOnset onset;
    const char* name;
    uint32_t boundMs;
};

struct SilentInSounding : SilentMultiReceiver, ::testing::WithParamInterface<SoundingSilenceCase> {
    // The instrument's bytes sent when it falls silent (-1: from the strike on).
    std::atomic<int64_t> silentFrom{-1};
};

TEST_P(SilentInSounding, ToldWithinItsBoundWithTheStoredStacksWhole) {
    main->Connect1Click();
    ASSERT_TRUE(main->Powered) << told().join(" | ").toStdString();
    configure();
    switch (GetParam().onset) {
    case SoundingOnset::InSequence:
        // The sounding's second stack is the instrument's third (after the
        // loop check's); it counts from the command that starts the
        // sequence.
        strikeWhen([](sim::Instrument& i) { return i.stacks.size() >= 3; },
                   [this](sim::Instrument&) { pty->setSilentAfter(pty->bytesReceived()); });
        break;
    case SoundingOnset::InBlockDownload:
        // The sounding's second stack is the instrument's third (after the
        // loop check's): its sequence just ran, its download follows. The
        // transmitter channels come first, then receiver 1's calibration
        // block, noise record and first record, each sample two bytes.
        strikeWhen([](sim::Instrument& i) { return i.stacks.size() >= 3; },
                   [this](sim::Instrument& i) {
                       const sim::Instrument::Stack& st = i.stacks.back();
                       const int64_t tx = 2 * int64_t(st.txCounts[0] + st.txCounts[1]);
                       const int64_t noise = 2 * int64_t(st.rxCounts[0]);
                       const int64_t halfRecord = int64_t(st.rxCounts[1]);
                       silentFrom = pty->bytesSent() + tx + noise + halfRecord + 100;
                       pty->setSilentAfterSent(silentFrom);
                   });
        break;
    case SoundingOnset::AfterChargePoll: {
        auto polls = std::make_shared<int>(0);
        strikeWhen(
            [polls](sim::Instrument& i) {
                const bool answered = i.boards.pollsHeard != *polls;
                *polls = i.boards.pollsHeard;
                return answered && i.stacks.size() >= 2;
            },
            [this](sim::Instrument&) { pty->setSilentAfter(pty->bytesReceived()); });
        break;
    }
    }
    // The program's clock at its first message pump after the instrument
    // fell silent (the pumps of every read that waits).
    uint32_t struckAt = 0;
    services.onProcessEvents = [&] {
        if (struck && struckAt == 0 && (silentFrom < 0 || pty->bytesSent() >= silentFrom)) {
            struckAt = services.clockMs;
            // The link's waits only run out from here on.
            services.tickStepMs = 20;
        }
    };
    main->RunBtnClick();
    const uint32_t end = services.clockMs;
    ASSERT_TRUE(struck.load());
    ASSERT_NE(struckAt, 0u);
    letNoticeThrough();
    const std::string where = GetParam().name;
    expectToldOnceAndOff(where);
    EXPECT_LE(end - struckAt, GetParam().boundMs) << where << ": " << told().join(" | ").toStdString();

    // The stack stored before the silence is whole, and no stack was made
    // of it.
    testing_support::ScriptedBrova reread;
    reread.LoadSounding(folder);
    ASSERT_GE(reread.LastMoment, 0) << where;
    const bool secondLost = GetParam().onset != SoundingOnset::AfterChargePoll;
    EXPECT_EQ(reread.SignalAt(0)->StackCorrect, 2 - secondLost) << where;
    EXPECT_TRUE(readProCounts(plat::joinPath(folder, QStringLiteral("RawData/Q1#1.Pro"))).ok) << where;
    const QString second = plat::joinPath(folder, QStringLiteral("RawData/Q1#2.Pro"));
    if (secondLost) EXPECT_FALSE(QFileInfo::exists(second)) << where;
    else EXPECT_TRUE(readProCounts(second).ok) << where;
}

INSTANTIATE_TEST_SUITE_P(Onsets, SilentInSounding,
                         ::testing::Values(SoundingSilenceCase{SoundingOnset::InSequence, "InSequence",
                                                               kSequenceSilenceBoundMs},
                                           SoundingSilenceCase{SoundingOnset::InBlockDownload, "InBlockDownload",
                                                               kSoundingSilenceBoundMs},
                                           SoundingSilenceCase{SoundingOnset::AfterChargePoll, "AfterChargePoll",
                                                               kSoundingSilenceBoundMs}),
                         [](const ::testing::TestParamInfo<SoundingSilenceCase>& i) { return std::string(i.param.name); });


// Stop during a silence, against the same silence without Stop. The
// multi-receiver instrument falls silent in one kind of exchange of the
// sounding's second stack (the instrument's third) or of the preparation of
// moment 2 that follows it: right after the exchange's command (nothing
// answered), or part-way through its answer. The same silence runs twice,
// left alone and with Stop one second in: with Stop the run ends, the window
// is off and the message shown within 8 s of the Stop and never later than
// without it. Either way one message says that the instrument stopped
// answering, no lamp shows a fault at any moment (the converter's, red
// while it charges, excepted during a charge), and the stacks stored before
// the silence are whole.
struct ExchangeOnset {
    const char* name;
    int address;        // the board of the exchange; -1: the selection of board cmd
    int cmd;
    int partBytes;      // -1: nothing answered; else the bytes answered before the silence
    int stored;         // stacks of moment 1 stored whole
    bool inCharge;      // at, or just before, a charge: the converter's lamp is red for it
};

const ExchangeOnset kExchangeOnsets[] = {
    {"SequenceEnd", 85, 170, -1, 1, false},
    {"TransmitInformation", 128, 134, -1, 1, false},
    {"TransmitInformationPartWay", 128, 134, 6, 1, false},
    {"PulseRecords", 128, 142, -1, 1, false},
    {"PulseRecordsPartWay", 128, 142, 40, 1, false},
    {"ReceiverCalibration", 0, 10, -1, 1, false},
    {"ReceiverCalibrationPartWay", 0, 10, 20, 1, false},
    {"Records", 0, 23, -1, 1, false},
    {"RecordsPartWay", 0, 23, 300, 1, false},
    {"LastReceiversRecordsPartWay", 3, 23, 300, 1, false},
    {"EndOfDialogue", 3, 2, -1, 2, false},
    {"TimingSetUp", 0, 7, -1, 2, false},
    {"TransmitterSetUp", 128, 131, -1, 2, false},
    {"LoopCheck", 128, 135, -1, 2, false},
    {"LoopCheckPartWay", 128, 135, 3, 2, false},
    {"ChargeTarget", 128, 139, -1, 2, false},
    {"ConverterVoltage", 129, 6, -1, 2, true},
    {"ConverterVoltagePartWay", 129, 6, 3, 2, true},
    {"SelectionOfConverter2", -1, 130, -1, 2, true},
    {"ChargeStart", 129, 2, -1, 2, true},
    {"ChargePoll", 129, 170, -1, 2, true},
    {"ChargePollPartWay", 129, 170, 3, 2, true},
};

// The same silence run twice, left alone and with Stop one second in; the
// onset and what it leaves stored are the fixture's.
struct StopAgainstSilenceRig : EndToEndRig {
    // Arms the onset of the silence (strikeWhen).
    virtual void arm() = 0;
    // Stacks of moment 1 stored whole.
    virtual int stored() const = 0;
    // The onset comes at, or just before, a charge: the converter's lamp is
    // red for it.
    virtual bool inCharge() const { return false; }

    struct Run {
        uint32_t struckAt = 0, stopAt = 0, endedAt = 0;
        QString faultSeen;   // the first fault shown, and when
        QStringList told;
    };

    // Multi-receiver onset: the first exchange of c at or after the start of
    // the instrument's third sequence.
    void armExchange(const ExchangeOnset& c) {
        auto from = std::make_shared<size_t>(SIZE_MAX);
        auto selFrom = std::make_shared<size_t>(SIZE_MAX);
        strikeWhen(
            [c, from, selFrom](sim::Instrument& i) {
                const auto& log = i.boards.bus.log;
                if (*from == SIZE_MAX) {
                    int sequences = 0;
                    for (size_t k = 0; k < log.size(); ++k)
                        if (log[k] == std::make_pair(85, 170) && ++sequences == 3) {
                            *from = k;
                            *selFrom = i.boards.bus.selections.size();
                        }
                    if (*from == SIZE_MAX) return false;
                }
                if (c.address < 0) {
                    const auto& sel = i.boards.bus.selections;
                    return std::find(sel.begin() + long(*selFrom), sel.end(), c.cmd) != sel.end();
                }
                return std::find(log.begin() + long(*from), log.end(), std::make_pair(c.address, c.cmd)) != log.end();
            },
            [this, c](sim::Instrument&) {
                if (c.partBytes < 0) pty->setSilentAfter(pty->bytesReceived());
                else pty->setSilentAfterSent(pty->bytesSent() + c.partBytes);
            });
    }

    Run runOnce(bool stop) {
        Run r;
        main->Connect1Click();
        EXPECT_TRUE(main->Powered) << told().join(" | ").toStdString();
        configure();
        services.boxes.clear();
        services.exceptions.clear();
        arm();
        const uint32_t step = services.tickStepMs;
        uint32_t lampsSeenAt = 0;
        services.onProcessEvents = [&] {
            if (!struck) return;
            if (r.struckAt == 0) {
                r.struckAt = services.clockMs;
                // The link's waits only run out from here on.
                services.tickStepMs = 20;
            }
            if (stop && r.stopAt == 0 && services.clockMs - r.struckAt >= 1000) {
                r.stopAt = services.clockMs;
                main->StopBtnClick();
            }
            if (services.clockMs - lampsSeenAt < 250) return;
            lampsSeenAt = services.clockMs;
            const uint32_t since = services.clockMs - r.struckAt;
            for (QWidget* label : {static_cast<QWidget*>(main->MissingLoopLbl), static_cast<QWidget*>(main->BoomErrorLbl)})
                if (!label->isHidden() && r.faultSeen.isEmpty())
                    r.faultSeen = label->objectName() + QStringLiteral(" %1 ms in").arg(since);
            for (QWidget* lamp : {static_cast<QWidget*>(main->BatterieFlagImg), static_cast<QWidget*>(main->DcDcFlagImg)}) {
                if (inCharge() && lamp == main->DcDcFlagImg) continue;
                if (testing_support::colourPixels(lamp->grab().toImage(), QColor(220, 0, 0), lamp->rect()) > 0 &&
                    r.faultSeen.isEmpty())
                    r.faultSeen = lamp->objectName() + QStringLiteral(" %1 ms in").arg(since);
            }
        };
        main->RunBtnClick();
        r.endedAt = services.clockMs;
        services.onProcessEvents = nullptr;
        letQueuedNoticeThrough(main);
        services.tickStepMs = step;
        r.told = told();
        return r;
    }
    QStringList told() const { return services.boxTexts() + services.exceptions; }

    void expectToldOffAndWhole(const Run& r, const std::string& where) {
        ASSERT_NE(r.struckAt, 0u) << where << ": the silence never began";
        ASSERT_EQ(r.told.size(), 1) << where << ": " << r.told.join(" | ").toStdString();
        EXPECT_TRUE(TPortVirt::IsSilentText(r.told.front())) << where << ": " << r.told.front().toStdString();
        EXPECT_TRUE(r.faultSeen.isEmpty()) << where << ": " << r.faultSeen.toStdString();
        EXPECT_FALSE(main->Powered) << where;
        EXPECT_TRUE(main->Mailbox->Idle) << where;
        EXPECT_FALSE(main->StopBtn->isEnabled()) << where;
        EXPECT_FALSE(main->RunBtn->isChecked()) << where;
        EXPECT_LE(main->Port->IsOpen(), 0) << where;
        EXPECT_FALSE(LabelFrm->isVisible()) << where;
        EXPECT_FALSE(main->BatterieGauge->hasReading()) << where;
        EXPECT_FALSE(main->DcDcGauge->hasReading()) << where;
        const power_rig::StatusFace face(main, multi());
        for (QWidget* lamp : face.lamps)
            for (const QColor& colour : {QColor(220, 0, 0), QColor(255, 170, 0)})
                EXPECT_EQ(testing_support::colourPixels(lamp->grab().toImage(), colour, lamp->rect()), 0)
                    << where << ": " << lamp->objectName().toStdString();
        testing_support::ScriptedBrova reread;
        reread.LoadSounding(folder);
        ASSERT_EQ(reread.LastMoment, 0) << where;
        EXPECT_EQ(reread.SignalAt(0)->StackCorrect, stored()) << where;
        EXPECT_GT(reread.SignalAt(0)->Blocks[BlockSignal1].count, 50) << where;
        if (!multi()) return;
        for (int k = 1; k <= stored(); ++k)
            EXPECT_TRUE(readProCounts(plat::joinPath(folder, QStringLiteral("RawData/Q1#%1.Pro").arg(k))).ok) << where;
        EXPECT_FALSE(exists(QStringLiteral("RawData/Q1#%1.Pro").arg(stored() + 1))) << where;
    }

    // Both runs and their verdicts.
    void runBoth() {
        const Run alone = runOnce(false);
        expectToldOffAndWhole(alone, "without Stop");

        // The same silence on a fresh instrument, with Stop one second in.
        struck = false;
        disconnectSimulator();
        ASSERT_NO_FATAL_FAILURE(connectSimulator(model()));
        folder = plat::joinPath(data, QStringLiteral("Sounding0002"));
        QDir().mkpath(folder);
        main->LastDirectory = folder;
        const Run stopped = runOnce(true);
        expectToldOffAndWhole(stopped, "with Stop");
        ASSERT_NE(stopped.stopAt, 0u) << "the run ended before the Stop";
        EXPECT_LE(stopped.endedAt - stopped.stopAt, kStopInSilenceBoundMs);
        // Never later than the same silence left alone (the program's clock
        // steps 20 ms at every look, so the two runs may differ by a few steps).
        constexpr uint32_t kClockStepsMs = 500;
        EXPECT_LE(stopped.endedAt - stopped.struckAt, alone.endedAt - alone.struckAt + kClockStepsMs)
            << "with Stop " << stopped.endedAt - stopped.struckAt << " ms, without " << alone.endedAt - alone.struckAt;
    }
};

struct StopAgainstSilence : StopAgainstSilenceRig, ::testing::WithParamInterface<ExchangeOnset> {
    sim::Model model() const override { return sim::Model::MultiReceiver; }
    void arm() override { armExchange(GetParam()); }
    int stored() const override { return GetParam().stored; }
    bool inCharge() const override { return GetParam().inCharge; }
};

TEST_P(StopAgainstSilence, StopEndsTheRunSoonerAndAsCleanly) { runBoth(); }

INSTANTIATE_TEST_SUITE_P(Onsets, StopAgainstSilence, ::testing::ValuesIn(kExchangeOnsets),
                         [](const ::testing::TestParamInfo<ExchangeOnset>& i) { return std::string(i.param.name); });

// The basic model likewise: silent at a command word of the sounding's
// second stack (the instrument's third) or of the preparation of moment 2
// that follows it, at the word itself (no echo) or after its echo, or in a
// record of that stack's download, at its count word or part-way through
// its chunks.
struct WordOnset {
    const char* name;
    int cmd;            // a command word, or -1: record `record` of the stack
    int record;         // 0..5
    int partBytes;      // -1: nothing answered; else the bytes answered before the silence
    int stored;
    bool inCharge;
};

const WordOnset kWordOnsets[] = {
    {"SequenceTiming", 'c', 0, -1, 1, false},
    {"AcquisitionStart", 'd', 0, -1, 1, false},
    {"AcquisitionStartAfterEcho", 'd', 0, 2, 1, false},
    {"FirstRecord", -1, 0, -1, 1, false},
    {"FirstRecordPartWay", -1, 0, 400, 1, false},
    {"DcDcVoltage", 'a', 0, -1, 1, false},
    {"DcDcVoltageAfterEcho", 'a', 0, 2, 1, false},
    {"DcDcStep", 'Y', 0, -1, 1, true},
    {"DcDcStepAfterEcho", 'Y', 0, 2, 1, true},
};

struct BasicStopAgainstSilence : StopAgainstSilenceRig, ::testing::WithParamInterface<WordOnset> {
    sim::Model model() const override { return sim::Model::Basic; }
    int stored() const override { return GetParam().stored; }
    bool inCharge() const override { return GetParam().inCharge; }
    // From the end of the download of the instrument's second stack (the
    // first of moment 1; the loop check's came first).
    void arm() override {
        const WordOnset c = GetParam();
        auto heardFrom = std::make_shared<size_t>(SIZE_MAX);
        auto sendsFrom = std::make_shared<size_t>(SIZE_MAX);
        strikeWhen(
            [c, heardFrom, sendsFrom](sim::Instrument& i) {
                if (*heardFrom == SIZE_MAX) {
                    if (i.basic.checksums.size() < 12) return false;
                    *heardFrom = i.basic.cw.heard.size();
                    *sendsFrom = i.basic.recordSends.size();
                }
                if (c.cmd < 0) return i.basic.recordSends.size() > *sendsFrom + size_t(c.record);
                const auto& heard = i.basic.cw.heard;
                return std::find(heard.begin() + long(*heardFrom), heard.end(), c.cmd) != heard.end();
            },
            [this, c](sim::Instrument&) {
                if (c.partBytes < 0) pty->setSilentAfter(pty->bytesReceived());
                else pty->setSilentAfterSent(pty->bytesSent() + c.partBytes);
            });
    }
};

TEST_P(BasicStopAgainstSilence, StopEndsTheRunSoonerAndAsCleanly) { runBoth(); }

INSTANTIATE_TEST_SUITE_P(Onsets, BasicStopAgainstSilence, ::testing::ValuesIn(kWordOnsets),
                         [](const ::testing::TestParamInfo<WordOnset>& i) { return std::string(i.param.name); });
