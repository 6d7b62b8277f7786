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
#include "test_endtoend_rig.h"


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

