// Silences through the real links and the instrument simulator: the
// instrument falls silent at power-on, in a status poll, in every kind of
// exchange of a sounding, alone or with the operator's Stop one second in;
// the run ends within its bound, one message says that the instrument
// stopped answering, the window is off, nothing is made of the silence and
// the stacks stored before it are whole.
#include "test_endtoend_rig.h"

#include "port/Portvirt.h"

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

// Stop first, on an instrument that answers, and the instrument falls silent
// as the closing discharge asks converter 1 for its voltage: that first
// unanswered exchange ends the run as a silence (one message, the window
// off), within the bound of a Stop during a silence, and the stacks stored
// before are whole.
struct SilentInClosingDischarge : StopAgainstSilenceRig {
    sim::Model model() const override { return sim::Model::MultiReceiver; }
    int stored() const override { return 2; }
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
    void arm() override {
        auto from = std::make_shared<size_t>(SIZE_MAX);
        auto flag = stopped;
        strikeWhen(
            [flag, from](sim::Instrument& i) {
                if (!*flag) return false;
                const auto& log = i.boards.bus.log;
                if (*from == SIZE_MAX) *from = log.size();
                return std::find(log.begin() + long(*from), log.end(), std::make_pair(129, 6)) != log.end();
            },
            [this](sim::Instrument&) { pty->setSilentAfter(pty->bytesReceived()); });
    }
};

TEST_F(SilentInClosingDischarge, EndsTheRunAsASilenceAtItsFirstUnansweredExchange) {
    main->Connect1Click();
    ASSERT_TRUE(main->Powered) << told().join(" | ").toStdString();
    configure();
    services.boxes.clear();
    arm();
    Run r;
    uint32_t lampsSeenAt = 0;
    services.onProcessEvents = [&] {
        if (r.stopAt == 0 && simStacks() >= 3) {
            r.stopAt = services.clockMs;
            *stopped = true;
            main->StopBtnClick();
        }
        if (!struck) return;
        if (r.struckAt == 0) {
            r.struckAt = services.clockMs;
            services.tickStepMs = 20;
        }
        if (services.clockMs - lampsSeenAt < 250) return;
        lampsSeenAt = services.clockMs;
        for (QWidget* w : {static_cast<QWidget*>(main->MissingLoopLbl), static_cast<QWidget*>(main->BoomErrorLbl)})
            if (!w->isHidden() && r.faultSeen.isEmpty()) r.faultSeen = w->objectName();
        for (QWidget* lamp : {static_cast<QWidget*>(main->BatterieFlagImg), static_cast<QWidget*>(main->DcDcFlagImg)})
            if (testing_support::colourPixels(lamp->grab().toImage(), QColor(220, 0, 0), lamp->rect()) > 0 &&
                r.faultSeen.isEmpty())
                r.faultSeen = lamp->objectName();
    };
    main->RunBtnClick();
    r.endedAt = services.clockMs;
    services.onProcessEvents = nullptr;
    letQueuedNoticeThrough(main);
    r.told = told();
    ASSERT_NE(r.stopAt, 0u);
    expectToldOffAndWhole(r, "silent in the closing discharge");
    EXPECT_LE(r.endedAt - r.stopAt, kStopInSilenceBoundMs);
}
