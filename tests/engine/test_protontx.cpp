// DC/DC charging, pulse firing, loop tuning and discharge of the
// multi-receiver instrument against the simulated boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/Mailbox.h"
#include "engine/proton/ProtonAcquisition.h"
#include "engine/proton/ProtonTx.h"
#include "engine/WindowServices.h"
#include "platform/Services.h"
#include "test_protondetect_rig.h"

namespace {

// Adds a TProtonTx on the rig's context and detect, with instrument 0 marked present. The limits
// UdcMax 430, UdcMin 8, UAntMax 4000 and IAntMax 600 are the ones the worked numbers below use.
struct TxRig : ProtonRig {
    TProtonTx tx{context, detect};
    TxRig() {
        markPresent({0}, true, true, false);
        StHardConfig& hw = brova.Hardware();
        hw.UdcMax = 430;
        hw.UdcMin = 8;
        hw.UdcTest = 80;
        hw.UdcSetpoint = 430;
        hw.UAntMax = 4000;
        hw.IAntMax = 600;
    }
    // Clears any Stop left in the shared mailbox so it does not reach the next rig.
    ~TxRig() { windowServices().Mailbox().Reset(); }
    // Sets the generator's transmit answer to four floats: loop volts, impedance, 0 and 25; the
    // first two come back as Uant and ZAnt.
    void transmitInfo(float loopVolts, float impedance) {
        sim().generator.transmit = protonFloatBytes({loopVolts, impedance, 0.0f, 25.0f});
    }
    const std::vector<testing_support::ShownBox>& boxes() { return usb.services.boxes; }
};

// With converter 1 disabled, ReadUdc returns 0 without writing; once it is enabled, the value
// comes from address 129.
TEST(ProtonTx, ReadUdcWithoutConverterOneSendsNothing) {
    TxRig rig;
    rig.bus.ValideTx.DcDc1 = 0;
    rig.usb.line.written.clear();
    EXPECT_FLOAT_EQ(rig.tx.ReadUdc(), 0.0f);
    EXPECT_TRUE(rig.usb.line.written.empty());
    rig.bus.ValideTx.DcDc1 = 1;
    rig.sim().dcdc[129].udc = 123.5f;
    EXPECT_FLOAT_EQ(rig.tx.ReadUdc(), 123.5f);
}

// 99.6 V is taken as within tolerance of 100, so no charge command (address 129, command 2) and no
// polls are sent. The target is still set to 100.
TEST(ProtonTx, ReadBackWithinToleranceNeedsNoCharge) {
    TxRig rig;
    rig.sim().dcdc[129].udc = 99.6f;
    EXPECT_FLOAT_EQ(rig.tx.SetUdc(100, 100, false), 99.6f);
    EXPECT_EQ(rig.count(129, 2), 0);
    EXPECT_EQ(rig.boards.pollsHeard, 0);
    EXPECT_FLOAT_EQ(rig.sim().generator.dcdcTarget, 100.0f);
    // Not keeping the maximum: the converter gets UdcMax back.
    EXPECT_FLOAT_EQ(rig.sim().dcdc[129].maximum, 430.0f);
    EXPECT_EQ(rig.views.log->dcdcFlag.back(), 0);
}

// Polls are answered from the queue: 50, then 80, then -999. A negative value ends the charge, and
// the handler sets the converter to 100.2 V just then. The logged positions are the two polls
// followed by the target twice.
TEST(ProtonTx, ChargeFollowsPollsToCompletion) {
    TxRig rig;
    rig.boards.chargePolls = {{50.0f}, {80.0f}, {-999.0f}};
    rig.sim().on(129, 170, 0, [&](sim::ProtonBusResponder& r, const sim::Bytes&) {
        ++rig.boards.pollsHeard;
        const float v = rig.boards.chargePolls.front().value;
        rig.boards.chargePolls.pop_front();
        if (v < 0) rig.sim().dcdc[129].udc = 100.2f;
        r.replyFloat(v);
    });
    EXPECT_FLOAT_EQ(rig.tx.SetUdc(100, 100, true), 100.2f);
    EXPECT_FLOAT_EQ(rig.sim().dcdc[129].charging, 100.0f);
    EXPECT_EQ(rig.boards.pollsHeard, 3);
    const std::vector<int> positions = {50, 80, 100, 100};
    EXPECT_EQ(rig.views.log->dcdcVoltage, positions);
    EXPECT_EQ(rig.views.log->dcdcMaxValue.back(), 100);
    EXPECT_EQ(rig.views.log->dcdcFlag.back(), 0);
    EXPECT_FLOAT_EQ(rig.sim().dcdc[129].maximum, 0.0f);   // maximum kept
    EXPECT_TRUE(rig.boxes().empty());
}

TEST(ProtonTx, TargetBelowMinimumChargesToMinimumAndKeepsLabel) {
    TxRig rig;
    // 5 V is below UdcMin 8, so the charge goes to 8.
    rig.tx.SetUdc(5, 0, true);
    EXPECT_FLOAT_EQ(rig.sim().dcdc[129].charging, 8.0f);
    EXPECT_TRUE(rig.views.log->dcdcMaxLabel.empty());
}

// Seven consecutive polls flagged bad (second field true) end the charge with error 1; SetUdc then
// returns what it measures, 80 here, and clears the selection.
TEST(ProtonTx, SevenBadPollsReportErrorOneAndMeasure) {
    TxRig rig;
    for (int i = 0; i < 7; ++i) rig.boards.chargePolls.push_back({50.0f, true});
    EXPECT_FLOAT_EQ(rig.tx.SetUdc(100, 100, true), 80.0f);
    ASSERT_EQ(rig.boxes().size(), 1u);
    EXPECT_EQ(rig.boxes()[0].text, "DCDC ERROR 1, continue");
    EXPECT_EQ(rig.boards.pollsHeard, 7);
    EXPECT_EQ(rig.bus.ValideTx.Selected, -1);
}

// The good 60 V value restarts the bad-poll count, so six more never reach seven; the 14th poll is
// the completion.
TEST(ProtonTx, SixBadPollsAndAGoodValueResetTheCount) {
    TxRig rig;
    for (int i = 0; i < 6; ++i) rig.boards.chargePolls.push_back({50.0f, true});
    rig.boards.chargePolls.push_back({60.0f});
    for (int i = 0; i < 6; ++i) rig.boards.chargePolls.push_back({50.0f, true});
    rig.tx.SetUdc(100, 100, true);
    EXPECT_TRUE(rig.boxes().empty());
    EXPECT_EQ(rig.boards.pollsHeard, 14);   // the completion came after them
}

TEST(ProtonTx, ConverterOneNotAnsweringIsAConverterError) {
    TxRig rig;
    // Address 129 is left off the bus, so SetUdc returns 0 and shows the error without a number,
    // before any poll.
    rig.onBus({0, 128});   // DC/DC 1 marked present but silent
    EXPECT_FLOAT_EQ(rig.tx.SetUdc(100, 100, true), 0.0f);
    ASSERT_EQ(rig.boxes().size(), 1u);
    EXPECT_EQ(rig.boxes()[0].text, "DCDC ERROR, continue");
    EXPECT_EQ(rig.boards.pollsHeard, 0);
}

// A converter that fails alone while the other boards answer shows its
// fault; an instrument that stopped answering shows none. With no Stop the
// bus gives it up at its first exchange; once Stop is pending no charge
// begins; while the run is finished, an instrument quiet since the Stop is
// given up at its first unanswered exchange. None starts a charge.
TEST(ProtonTx, OnlyAConverterThatFailsAloneShowsAFault) {
    struct Case {
        const char* name;
        bool othersAnswer;
        bool stop;
        uint32_t quietMs;    // since the instrument was last heard
        const char* box;     // empty: none
        bool silenceTold;
        bool faultShown;     // the lamp shows the fault after the charging red
    };
    const Case cases[] = {
        {"converter 1 alone", true, false, 0, "DCDC ERROR, continue", false, true},
        {"nothing answers", false, false, 0, "", true, false},
        {"nothing answers, Stop pending", false, true, 0, "", false, false},
        {"finishing the run, quiet since the Stop", false, true, TPortVirt::kQuietAtStopMs, "", true, false},
    };
    // Each case uses a new rig. The first ReadUdc, with every board answering, records the
    // instrument as heard.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TxRig rig;
        rig.onBus({0, 128, 129});
        rig.sim().dcdc[129].udc = 5.0f;
        EXPECT_FLOAT_EQ(rig.tx.ReadUdc(), 5.0f);   // heard
        if (c.othersAnswer) {
            rig.onBus({0, 128});   // DC/DC 1 marked present but silent
        } else {
            rig.sim().present = {};
            rig.usb.instrument.echoSync = false;
        }
        if (c.stop) windowServices().Mailbox().Request = request::Stop;
        // The finishing scope is entered only for the case that waits out the quiet time.
        std::optional<TPortVirt::FinishingScope> finishing;
        if (c.quietMs > 0) finishing.emplace(rig.usb.port.get());
        // QuietAtStop stamps the last-heard time; advancing the clock by quietMs then makes the
        // instrument quiet for that long.
        rig.usb.port->QuietAtStop();   // the Stop sees the instrument as last heard now
        rig.usb.services.clockMs += c.quietMs;
        rig.views.log->dcdcFlag.clear();
        bool told = false;
        try {
            rig.tx.SetUdc(100, 100, true);
        } catch (const TInstrumentSilent& e) {
            told = TPortVirt::IsSilentText(e.message());
        }
        EXPECT_EQ(told, c.silenceTold);
        EXPECT_EQ(rig.boxes().empty(), !*c.box) << (rig.boxes().empty() ? std::string() : rig.boxes()[0].text.toStdString());
        if (*c.box && !rig.boxes().empty()) EXPECT_EQ(rig.boxes()[0].text, c.box);
        // The charging red is the first fault shown; any after it is the
        // converter's.
        std::vector<int> flags = rig.views.log->dcdcFlag;
        // The first fault flag is the charging red; only a second fault flag after it counts as
        // the converter's.
        const auto charging = std::find(flags.begin(), flags.end(), int(FlagImageFault));
        const bool faultAfter = charging != flags.end() && std::find(charging + 1, flags.end(), int(FlagImageFault)) != flags.end();
        EXPECT_EQ(faultAfter, c.faultShown);
        if (!c.faultShown) EXPECT_TRUE(flags.empty() || flags.back() != int(FlagImageFault));
        // No case sends the charge command or polls.
        EXPECT_EQ(rig.count(129, 2), 0);
        EXPECT_EQ(rig.boards.pollsHeard, 0);
    }
}

TEST(ProtonTx, NumericPollsLeaveSetUdcAndBecomeThePrepareError) {
    TxRig rig;
    // Seven NaN polls make SetUdc throw instead of showing a box; fed infinity, PrepareTransmit
    // throws its own message.
    for (int i = 0; i < 7; ++i) rig.boards.chargePolls.push_back({std::numeric_limits<float>::quiet_NaN()});
    try {
        rig.tx.SetUdc(100, 100, true);
        FAIL() << "no failure";
    } catch (const plat::Exception& e) {
        EXPECT_EQ(e.message(), "DCDC ERROR 2, continue");
    }
    for (int i = 0; i < 7; ++i) rig.boards.chargePolls.push_back({std::numeric_limits<float>::infinity()});
    try {
        rig.tx.PrepareTransmit(100, 100);
        FAIL() << "no failure";
    } catch (const plat::Exception& e) {
        EXPECT_EQ(e.message(), "DCDC ERROR ,Please disconnect USB cable and restart Quillstane");
    }
}

TEST(ProtonTx, EndlessChargeIsBoundedAndStopEndsIt) {
    {
        TxRig rig;
        // A charge that never completes ends after at least ProtonChargeLimitMs of simulated time,
        // with more than 1000 polls and error 1.
        rig.boards.pollDefault = {50.0f, false};   // never completes
        const uint32_t start = rig.usb.services.clockMs;
        rig.tx.SetUdc(100, 100, true);
        ASSERT_EQ(rig.boxes().size(), 1u);
        EXPECT_EQ(rig.boxes()[0].text, "DCDC ERROR 1, continue");
        EXPECT_GT(rig.boards.pollsHeard, 1000);
        EXPECT_GE(rig.usb.services.clockMs - start, ProtonChargeLimitMs);
    }
    {
        TxRig rig;
        rig.boards.pollDefault = {50.0f, false};
        rig.sim().on(129, 170, 0, [&](sim::ProtonBusResponder& r, const sim::Bytes&) {
            // The Stop raised at the fifth poll ends the charge with no box, and SetUdc returns 0.
            if (++rig.boards.pollsHeard == 5) windowServices().Mailbox().Request = request::Stop;
            r.replyFloat(50.0f);
        });
        // Nothing is measured after the Stop (the view keeps the last poll).
        EXPECT_FLOAT_EQ(rig.tx.SetUdc(100, 100, true), 0.0f);
        EXPECT_EQ(rig.boards.pollsHeard, 5);
        EXPECT_TRUE(rig.boxes().empty());
    }
}

TEST(ProtonTx, PowerOffDuringChargingEndsTheWait) {
    TxRig rig;
    rig.boards.pollDefault = {50.0f, false};   // never completes
    bool closing = false;
    // Closing the port from the sleep hook after the third poll ends the wait early: it returns 0
    // with no box and well under 10 s of simulated time.
    rig.usb.services.onSleep = [&](uint32_t) {
        if (rig.boards.pollsHeard == 3 && !closing) {
            closing = true;
            rig.usb.port->Close();
        }
    };
    const uint32_t start = rig.usb.services.clockMs;
    EXPECT_FLOAT_EQ(rig.tx.SetUdc(100, 100, true), 0.0f);
    EXPECT_EQ(rig.boards.pollsHeard, 3);
    EXPECT_TRUE(rig.boxes().empty());
    EXPECT_LT(rig.usb.services.clockMs - start, 10000u);
}

TEST(ProtonTx, FaultFlagsStopChargeAndFiringButDoorOpenDoesNot) {
    TxRig rig;
    // An open door blocks neither firing nor charging.
    rig.brova.FlagError->SetDoorOpen(1);
    EXPECT_TRUE(rig.tx.FirePulse());
    EXPECT_EQ(rig.count(128, 138), 1);
    rig.tx.SetUdc(100, 100, true);
    EXPECT_EQ(rig.count(129, 2), 1);

    // Overheat blocks both, and nothing at all is written to the line.
    rig.brova.FlagError->SetOverHeat(1);
    rig.usb.line.written.clear();
    EXPECT_FLOAT_EQ(rig.tx.SetUdc(100, 100, true), 0.0f);
    EXPECT_FALSE(rig.tx.FirePulse());
    EXPECT_TRUE(rig.usb.line.written.empty());
}

TEST(ProtonTx, FirePulseAnswers) {
    TxRig rig;
    // A fire answer of 0 makes FirePulse fail.
    rig.sim().generator.fireAnswer = 0;
    EXPECT_FALSE(rig.tx.FirePulse());
    // With no generator, FirePulse succeeds without sending, and CheckBoom reports nothing; the
    // fire count stays at the single earlier one.
    rig.bus.ValideTx.Generator = -1;   // never detected: nothing to fire
    EXPECT_TRUE(rig.tx.FirePulse());
    EXPECT_FALSE(rig.tx.CheckBoom(100.0f));
    EXPECT_EQ(rig.count(128, 138), 1);
}

TEST(ProtonTx, BoomWhenTheVoltageCollapses) {
    TxRig rig;
    rig.sim().dcdc[129].udc = 20.0f;   // 20 x 10 / 100 = 2 < 2.2
    EXPECT_TRUE(rig.tx.CheckBoom(100.0f));
    EXPECT_EQ(rig.brova.FlagError->BoomError, 1);
    // 30 x 10 / 100 = 3 is not below 2.2, and this check clears BoomError again.
    rig.sim().dcdc[129].udc = 30.0f;
    EXPECT_FALSE(rig.tx.CheckBoom(100.0f));
    EXPECT_FALSE(rig.tx.CheckBoom(40.0f));   // 40 V and below are not judged
    EXPECT_EQ(rig.brova.FlagError->BoomError, 0);
}

TEST(ProtonTx, AdjustLowersTheMaximumByLoopCurrent) {
    TxRig rig;
    rig.markPresent({0}, true, true, true);
    rig.tx.LoopTestUdc = 300;
    rig.sim().dcdc[129].udc = 200.0f;
    rig.transmitInfo(1000.0f, 2.0f);
    int noise = 0;
    // Five hook slots; here only the third is set, and it counts how often it is called.
    rig.tx.SetHooks({{}, {}, [&] { ++noise; }, {}, {}});
    ASSERT_TRUE(rig.tx.AdjustDcDcVoltage(200));
    // 200 x 4000 / 1000 = 800, bounded by 430, then by 200 x 2 x 600 / 1000 = 240.
    EXPECT_EQ(rig.brova.Hardware().UdcSetpoint, 240);
    EXPECT_EQ(rig.brova.Parameters().UGenMax, 240);
    EXPECT_FLOAT_EQ(rig.sim().dcdc[129].maximum, 240.0f);
    EXPECT_FLOAT_EQ(rig.sim().dcdc[130].maximum, 240.0f);
    EXPECT_FLOAT_EQ(rig.brova.Parameters().Uant, 1000.0f);
    EXPECT_FLOAT_EQ(rig.brova.Parameters().ZAnt, 2.0f);
    EXPECT_EQ(noise, 1);
    EXPECT_EQ(rig.count(128, 138), 2);
}

TEST(ProtonTx, TuneLoopSetsTheLimitsFromTheStack) {
    TxRig rig;
    rig.sim().dcdc[129].udc = 80.0f;
    TParameter& p = rig.brova.Parameters();
    // The second hook stands for a stack and sets the loop values read afterwards; the fourth sets
    // IAnt.
    rig.tx.SetHooks({{}, [&](int, bool) {
                         p.Uant = 200.0f;
                         p.UGen = 80.0f;
                         p.ZAnt = 10.0f;
                         return true;
                     },
                     {}, [&] { p.IAnt = 50.0f; }, {}});
    ASSERT_TRUE(rig.tx.CheckLoopTuning());
    // 4000 x 80 / 200 = 1600; the loop test keeps 62.5 % of it; the current
    // limit 600 x 80 / 50 = 960 lowers it; UdcMax bounds what is sent.
    EXPECT_EQ(rig.tx.LoopTestUdc, 1000);
    EXPECT_EQ(p.UGenMax, 430);
    EXPECT_FLOAT_EQ(rig.sim().dcdc[129].maximum, 430.0f);
    EXPECT_EQ(rig.brova.FlagError->BoomError, 0);
}

TEST(ProtonTx, TuneLoopWithBadImpedanceReportsTheLoop) {
    TxRig rig;
    TParameter& p = rig.brova.Parameters();
    // An impedance of 2.5 is refused: TuneLoop fails, shows a box starting "Bad loop impedance"
    // and records the "Loop not accorded" exception.
    rig.tx.SetHooks({{}, [&](int, bool) {
                         p.Uant = 200.0f;
                         p.UGen = 80.0f;
                         p.ZAnt = 2.5f;
                         return true;
                     },
                     {}, [&] { p.IAnt = 50.0f; }, {}});
    EXPECT_FALSE(rig.tx.TuneLoop(80));
    EXPECT_EQ(rig.brova.Hardware().UdcSetpoint, 81);
    ASSERT_FALSE(rig.boxes().empty());
    EXPECT_TRUE(rig.boxes().back().text.startsWith("Bad loop impedance"));
    ASSERT_EQ(rig.usb.services.exceptions.size(), 1);
    EXPECT_EQ(rig.usb.services.exceptions[0], "Loop not accorded");
}

TEST(ProtonTx, TuneLoopAfterThreeFailedStacksWarnsAndSucceeds) {
    TxRig rig;
    int stacks = 0;
    // Each of the three stacks fails and is called with notLast false. The fifth hook, returning
    // false, says no stack was lost to the link, so TuneLoop warns and still succeeds.
    rig.tx.SetHooks({{}, [&](int, bool notLast) {
                         EXPECT_FALSE(notLast);
                         ++stacks;
                         return false;
                     },
                     {}, {}, [] { return false; }});
    EXPECT_TRUE(rig.tx.TuneLoop(80));
    EXPECT_EQ(stacks, 3);
    ASSERT_EQ(rig.boxes().size(), 1u);
    EXPECT_EQ(rig.boxes()[0].text, "Transmitting loop is not accorded\r\nor too much noise detect\r\nor signal out of range");
    EXPECT_EQ(rig.boxes()[0].caption, "Problem occured");
}

// Stacks lost to the link say nothing of the loop: when all three were, the
// operator is told of the link and the tuning fails; one stack lost to the
// link among stacks rejected for their records still blames the loop.
TEST(ProtonTx, TuneLoopWhoseStacksWereLostToTheLinkBlamesTheLink) {
    struct Case { std::vector<bool> lost; bool tuned; };
    const Case cases[] = {{{true, true, true}, false}, {{false, true, true}, true}};
    for (const Case& c : cases) {
        TxRig rig;
        size_t stacks = 0;
        // The comma expression counts the stack and then reports it failed. The fifth hook, called
        // after the count, reads the matching entry at stacks - 1.
        rig.tx.SetHooks({{}, [&](int, bool) { return ++stacks, false; }, {}, {},
                         [&] { return c.lost[stacks - 1]; }});
        EXPECT_EQ(rig.tx.TuneLoop(80), c.tuned);
        EXPECT_EQ(stacks, 3u);
        // Exactly one message is expected across exceptions and boxes together.
        const QStringList told = rig.usb.services.exceptions + rig.usb.services.boxTexts();
        ASSERT_EQ(told.size(), 1) << told.join(" | ").toStdString();
        if (c.tuned) {
            EXPECT_TRUE(told[0].startsWith("Transmitting loop is not accorded")) << told[0].toStdString();
        } else {
            EXPECT_EQ(told[0], ProtonLinkSpoiltText(3));
            EXPECT_TRUE(told[0].contains("cable") && told[0].contains("interference")) << told[0].toStdString();
        }
    }
}

TEST(ProtonTx, DischargeFiresUntilLowAndEndsWhenPulsesFail) {
    {
        TxRig rig;
        rig.sim().dcdc[129].udc = 100.0f;
        // Each fire drops the converter by 30 V, so the readings run 100, 70, 40, 10 and then -20,
        // after four fires.
        rig.sim().on(128, 138, 0, [&](sim::ProtonBusResponder& r, const sim::Bytes&) {
            rig.sim().dcdc[129].udc -= 30.0f;
            r.replyInt32(1);
        });
        rig.tx.DischargeDcDc();
        EXPECT_EQ(rig.count(128, 138), 4);   // 100, 70, 40, 10 -> -20
        ASSERT_EQ(rig.views.log->banner.size(), 2u);
        EXPECT_TRUE(rig.views.log->banner[0].startsWith("1 DO NOT TOUCH NOR DISCONNECT\r\n"));
        EXPECT_TRUE(rig.views.log->banner[0].endsWith(" 255"));
        EXPECT_TRUE(rig.views.log->banner[1].startsWith("0 ERROR"));
    }
    {
        TxRig rig;
        rig.sim().dcdc[129].udc = 100.0f;
        // A transmitter that never fires ends the discharge after ProtonDischargeMisfiresMax
        // attempts.
        rig.sim().generator.fireAnswer = 0;   // the transmitter no longer fires
        rig.tx.DischargeDcDc();
        EXPECT_EQ(rig.count(128, 138), ProtonDischargeMisfiresMax);
    }
}

} // namespace

// At the third poll the handler sets Stop and throws as a link wait would. SetUdc must return with
// no box and no recorded exception.
TEST(ProtonTx, StopEndingALinkWaitDuringTheChargeShowsNoError) {
    TxRig rig;
    rig.boards.pollDefault = {50.0f, false};
    rig.sim().on(129, 170, 0, [&](sim::ProtonBusResponder& r, const sim::Bytes&) {
        if (++rig.boards.pollsHeard == 3) {
            // The operator's Stop ends the link's wait: it raises.
            windowServices().Mailbox().Request = request::Stop;
            throw plat::Exception("Port err. Getcom");
        }
        r.replyFloat(50.0f);
    });
    rig.tx.SetUdc(100, 100, true);
    EXPECT_EQ(rig.boards.pollsHeard, 3);
    EXPECT_TRUE(rig.boxes().empty());
    EXPECT_TRUE(rig.usb.services.exceptions.isEmpty());
}
