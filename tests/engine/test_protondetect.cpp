// Detection, status polls, loop check and hardware view of the multi-receiver
// instrument against the simulated boards.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/proton/ProtonDetect.h"
#include "platform/Services.h"
#include "test_protondetect_rig.h"

namespace {

// In every case the volts are the weaker of pos and −neg; a NaN pos carries through while a NaN
// neg is passed over. Percent runs from 0 at 5.6 V to 100 by 6.5 V. Image 2 goes with 0 %, image 1
// with 5–10 %, and image 0 from 11 % up.
TEST(ProtonDetectHelpers, BatteryLevelTable) {
    struct Case { float pos, neg, volts; int percent, image; };
    const Case cases[] = {
        {6.5f, -7.0f, 6.5f, 100, 0},
        {7.0f, -6.5f, 6.5f, 100, 0},
        {5.6f, -7.0f, 5.6f, 0, 2},
        {5.65f, -7.0f, 5.65f, 5, 1},
        {5.69f, -7.0f, 5.69f, 10, 1},
        {5.7f, -7.0f, 5.7f, 11, 0},
        {12.0f, -12.0f, 12.0f, 100, 0},
        {0.0f, 0.0f, 0.0f, 0, 2},
        // Values of a damaged receiver set-up file.
        {std::numeric_limits<float>::quiet_NaN(), -7.0f, std::numeric_limits<float>::quiet_NaN(), 0, 2},
        {6.5f, std::numeric_limits<float>::quiet_NaN(), 6.5f, 100, 0},
        {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
         std::numeric_limits<float>::infinity(), 100, 0},
        {-std::numeric_limits<float>::max(), -7.0f, -std::numeric_limits<float>::max(), 0, 2},
    };
    for (const Case& c : cases) {
        const TProtonBattery b = ProtonBatteryLevel(c.pos, c.neg);
        // NaN never equals itself, so a NaN result is checked with isnan instead.
        if (std::isnan(c.volts)) {
            EXPECT_TRUE(std::isnan(b.Volts)) << c.pos;
        } else {
            EXPECT_FLOAT_EQ(b.Volts, c.volts) << c.pos;
        }
        EXPECT_EQ(b.Percent, c.percent) << c.pos;
        EXPECT_EQ(b.Image, c.image) << c.pos;
    }
}

TEST(ProtonDetectHelpers, VersionTextAndTestLimit) {
    // The major number is the top byte and the minor the low bits in decimal, so 0x0C shows as 12.
    EXPECT_EQ(ProtonVersionText(0x01000003), "1.3");
    EXPECT_EQ(ProtonVersionText(0x0200000C), "2.12");
    // "test" in any letter case, followed by a number, sets UdcMax. The value is kept between the
    // minimum 8 and the 430 that ProtonSetLimits gives for two converters, and a missing number
    // ends at 8. Any other first argument, or none, leaves 430.
    struct Case { QStringList args; int udcMax; };
    const Case cases[] = {
        {{"test", "300"}, 300}, {{"TEST", "500"}, 430}, {{"test"}, 8},
        {{"test", "-5"}, 8},     // never below the converters' minimum
        {{"raw", "300"}, 430},   {{}, 430},
    };
    for (const Case& c : cases) {
        StHardConfig hw;
        ProtonSetLimits(hw, 2);
        ProtonApplyTestLimit(hw, c.args);
        EXPECT_EQ(hw.UdcMax, c.udcMax) << c.args.join(' ').toStdString();
    }
}

TEST(ProtonDetect, ReceiversPresentAndAbsentBothConverters) {
    ProtonRig rig;
    rig.onBus({0, 2, 128, 129, 130});
    rig.sim().rx[2].version = 0x02000005;
    rig.sim().rx[0].status = {6.5f, -7.0f, 5.0f, -5.0f, 21.5f};
    ASSERT_TRUE(rig.detect.Connect());

    EXPECT_EQ(rig.bus.ValideRx.Entry[0], 0);
    // An absent receiver's entry is −1; a present one holds its own index.
    EXPECT_EQ(rig.bus.ValideRx.Entry[1], -1);
    EXPECT_EQ(rig.bus.ValideRx.Entry[2], 2);
    EXPECT_EQ(rig.bus.ValideRx.Entry[3], -1);
    EXPECT_TRUE(rig.host.panelEnabled[0]);
    EXPECT_FALSE(rig.host.panelEnabled[1]);
    // Absent receiver 1 shows battery image 2, the same image as an empty battery.
    EXPECT_EQ(rig.host.batteryFlag[1], 2);
    EXPECT_EQ(rig.host.batteryPercent[0], 100);
    EXPECT_EQ(rig.host.batteryHint[0], "6.5 Volt");
    // The temperature is the fifth status word.
    EXPECT_EQ(rig.host.temperature[0], "21.5");
    EXPECT_EQ(rig.host.version[2], "2.5");
    EXPECT_EQ(rig.records->Rx[2].Version, 0x02000005u);

    const StHardConfig& hw = rig.brova.Hardware();
    EXPECT_EQ(rig.bus.ValideTx.Generator, 0);
    // Present converters are numbered 1 and 2. The generator is 0, or −1 when absent.
    EXPECT_EQ(rig.bus.ValideTx.DcDc1, 1);
    EXPECT_EQ(rig.bus.ValideTx.DcDc2, 2);
    EXPECT_EQ(hw.NbDcDc, 2);
    EXPECT_EQ(hw.BoardType, 7 | (9 << 8));
    // Two converters give 600 and 4000; one converter gives 450 and 3000.
    EXPECT_EQ(hw.IAntMax, 600);
    EXPECT_EQ(hw.UAntMax, 4000);
    EXPECT_EQ(hw.UdcMax, 430);
    EXPECT_EQ(hw.UdcMin, 8);
    EXPECT_EQ(hw.BoardGroup, 3);
    EXPECT_EQ(hw.WindowsCompatible, 1);   // the link's answer to escape 'V'
    // Both converters got the loop-test maximum.
    EXPECT_FLOAT_EQ(rig.sim().dcdc[129].maximum, float(hw.UdcTest));
    EXPECT_FLOAT_EQ(rig.sim().dcdc[130].maximum, float(hw.UdcTest));
    // The common address 169 hears command 14 once, and a second converter found alongside the
    // first is not asked again.
    EXPECT_EQ(rig.count(169, 14), 1);
    EXPECT_EQ(rig.count(130, 13), 0);
    EXPECT_EQ(rig.brova.ProgressBar->GetMax(), 100);
}

// Converter 2 without converter 1 is asked once more with command 13 and then counted as none. Yet
// the antenna limits still take the two-converter values.
TEST(ProtonDetect, OnlySecondConverterIsRetriedOnceThenCountsNone) {
    ProtonRig rig;
    rig.onBus({0, 128, 130});
    ASSERT_TRUE(rig.detect.Connect());
    EXPECT_EQ(rig.count(130, 13), 1);
    EXPECT_EQ(rig.brova.Hardware().NbDcDc, 0);
    EXPECT_EQ(rig.brova.Hardware().IAntMax, 600);
    EXPECT_EQ(rig.brova.Hardware().UAntMax, 4000);
    EXPECT_EQ(rig.bus.ValideTx.DcDc1, 0);
}

TEST(ProtonDetect, OneConverterNoGeneratorAndTestLimit) {
    ProtonRig rig;
    rig.usb.services.setArgs({"test", "300"});
    rig.onBus({0, 129});
    ASSERT_TRUE(rig.detect.Connect());
    const StHardConfig& hw = rig.brova.Hardware();
    EXPECT_EQ(hw.NbDcDc, 1);
    EXPECT_EQ(hw.IAntMax, 450);
    EXPECT_EQ(hw.UAntMax, 3000);
    // The test argument lowers UdcMax from 430 to 300.
    EXPECT_EQ(hw.UdcMax, 300);
    EXPECT_EQ(rig.bus.ValideTx.Generator, -1);
    EXPECT_EQ(rig.bus.ValideTx.DcDc2, 0);
}

// The damaged block is replaced from the settings: loop size, shape, turns and frequency, with a
// gain of 1. The good block is kept as it came from the board.
TEST(ProtonDetect, BadConfigurationChecksumTakesTheSettings) {
    ProtonRig rig;
    rig.onBus({0, 1});
    rig.brova.Config().LoopSize = 42.0f;
    rig.brova.Config().LoopType = 3;
    rig.brova.Config().TurnNumber = 2;
    rig.brova.Config().LarmorFreq = 2100.0f;
    // Receiver 1 holds a good block, receiver 2 a damaged one.
    TProtonRxConfig good;
    good.LoopSize = 10.0f;
    good.LoopShape = 5;
    good.Gain = 4.0f;
    // Refreshing before the image is taken gives the image a matching checksum.
    good.RefreshChecksum();
    const auto image = good.ToBytes();
    rig.sim().rx[0].config.assign(image.begin(), image.end());
    rig.sim().rx[1].config = rig.sim().rx[0].config;
    // Flipping one bit of the first byte is enough to fail the checksum.
    rig.sim().rx[1].config[0] ^= 0x01;
    ASSERT_TRUE(rig.detect.Connect());
    EXPECT_FLOAT_EQ(rig.records->Rx[0].Config.LoopSize, 10.0f);
    EXPECT_FLOAT_EQ(rig.records->Rx[0].Config.Gain, 4.0f);
    const TProtonRxConfig& reset = rig.records->Rx[1].Config;
    EXPECT_FLOAT_EQ(reset.LoopSize, 42.0f);
    EXPECT_EQ(reset.LoopShape, 3);
    EXPECT_EQ(reset.Turns, 2);
    EXPECT_FLOAT_EQ(reset.Frequency, 2100.0f);
    EXPECT_FLOAT_EQ(reset.Gain, 1.0f);
}

TEST(ProtonDetect, PhaseCalibrationFromTableOnlyForIndicesInsideIt) {
    ProtonRig rig;
    rig.onBus({0, 1});
    const sim::Bytes phase = protonFloatBytes({0.5f});
    std::copy(phase.begin(), phase.end(), rig.sim().rx[0].phaseTable.begin() + 4 * 6);   // float 4 + 2 x 1
    rig.sim().rx[0].phaseIndex = 1;
    rig.sim().rx[1].phaseIndex = 1000000;   // past the table
    ASSERT_TRUE(rig.detect.Connect());
    // 0.5 rad is 28.65°, shown as 29; receiver 1's index past the table shows nothing.
    EXPECT_EQ(rig.host.phaseCalibration[0], "29");
    EXPECT_EQ(rig.host.phaseCalibration.count(1), 0u);
}

TEST(ProtonDetect, SecondConverterStatusGivesTheWeakerBattery) {
    ProtonRig rig;
    rig.onBus({128, 129, 130});
    rig.markPresent({}, true, true, true);
    // The status floats are battery, temperature and a third word, packed little-endian.
    rig.sim().dcdc[129].status = protonFloatBytes({24.0f, 30.0f, 0.0f});
    rig.sim().dcdc[130].status = protonFloatBytes({22.5f, 80.0f, 0.0f});
    ASSERT_TRUE(rig.bus.SelectBoard(AddrDcDc1));
    // Each read returns the selected converter's battery and judges only that converter's
    // temperature, so 30 leaves OverHeat clear.
    EXPECT_FLOAT_EQ(rig.detect.ReadDcDcStatus(), 24.0f);
    EXPECT_EQ(rig.brova.FlagError->OverHeat, 0);
    ASSERT_TRUE(rig.bus.SelectBoard(AddrDcDc2));
    EXPECT_FLOAT_EQ(rig.detect.ReadDcDcStatus(), 22.5f);
    EXPECT_EQ(rig.brova.FlagError->OverHeat, 1);   // 80 °C on converter 2
}

// Receivers 0 and 3, the generator and converter 1 with id 7 are present. Receiver 3's 5.65 V
// gives 5 % and image 1, as in the battery table.
TEST(ProtonDetect, PollUpdatesBatteryFlagsAndHardView) {
    ProtonRig rig;
    rig.onBus({0, 3, 128, 129});
    rig.markPresent({0, 3}, true, true, false);
    rig.records->Tx.DcDcId[0] = 7;
    rig.sim().dcdc[129].status = protonFloatBytes({23.0f, 30.0f, 0.0f});
    rig.sim().generator.flags = 0x6;   // battery low, door open
    rig.sim().rx[3].status = {5.65f, -7.0f, 5.0f, -5.0f, 30.0f};
    rig.host.hardViewVisible = true;
    rig.detect.PollHardwareStatus(true);
    EXPECT_FLOAT_EQ(rig.brova.Parameters().Batterie, 23.0f);
    EXPECT_EQ(rig.brova.FlagError->DoorOpen, 1);
    EXPECT_EQ(rig.brova.FlagError->BatteryLow, 1);
    EXPECT_EQ(rig.brova.FlagError->OverHeat, 0);
    EXPECT_EQ(rig.host.batteryPercent[3], 5);
    EXPECT_EQ(rig.host.batteryFlag[3], 1);
    EXPECT_FLOAT_EQ(rig.records->Tx.Transmit.InductanceTemperature, 0.0f);   // read back after the poll's -99
    // The lines come in call order. Absent receivers 1 and 2 and converter 2 get no line, and the
    // converter line shows id 7, battery 23 and temperature 30.
    const std::vector<QString> expected = {
        "generator 24 -24 5 -5 31", "inductance 0", "dcdc1 7 23 30", "version 0.0", "rx0 12.5 24.5", "rx3 5.65 30",
    };
    EXPECT_EQ(rig.host.hardView, expected);
    // Battery low is never cleared by a poll.
    rig.sim().generator.flags = 0;
    rig.detect.PollHardwareStatus(false);
    EXPECT_EQ(rig.brova.FlagError->BatteryLow, 1);
    // Door open follows each poll's flags, unlike battery low.
    EXPECT_EQ(rig.brova.FlagError->DoorOpen, 0);
}

TEST(ProtonDetect, HardViewWithoutBlockShowsEveryGroup) {
    ProtonRig rig;
    rig.detect.ShowHardView(nullptr);
    // With no block every group is still listed, nine lines in all, with the generator's line
    // marked unknown.
    ASSERT_EQ(rig.host.hardView.size(), 2u + 2u + 1u + 4u);
    EXPECT_EQ(rig.host.hardView[0], "generator ***");
}

TEST(ProtonDetect, LoopCheckValues) {
    // A first reading of 90 or less passes at once. Above 90 a second reading decides: 40 passes,
    // while 95 fails and raises MissingLoop.
    struct Case { float first, second; bool ok; int checks; };
    const Case cases[] = {
        {90.0f, 0.0f, true, 1},    // exactly 90 counts as connected
        {95.0f, 95.0f, false, 2},
        {95.0f, 40.0f, true, 2},
    };
    for (const Case& c : cases) {
        ProtonRig rig;
        rig.markPresent({}, true, false, false);
        int n = 0;
        // Replaces the generator's answer to command 135; n counts how many readings were asked
        // for.
        rig.sim().on(128, 135, 0, [&](sim::ProtonBusResponder& r, const sim::Bytes&) {
            r.replyFloat(n++ == 0 ? c.first : c.second);
        });
        EXPECT_EQ(rig.detect.CheckLoopConnected(), c.ok) << c.first;
        EXPECT_EQ(n, c.checks);
        EXPECT_EQ(rig.brova.FlagError->MissingLoop, c.ok ? 0 : 1);
    }
}

TEST(ProtonDetect, LoopCheckWithoutGeneratorPassesAndCancelRaises) {
    ProtonRig rig;
    // With no generator the check passes without asking anything.
    EXPECT_TRUE(rig.detect.CheckLoopConnected());
    EXPECT_EQ(rig.count(128, 135), 0);

    rig.markPresent({}, true, false, false);
    rig.sim().generator.loopCheck = 200.0f;
    // The first box is answered Ok, which leads to another check. The second box is answered
    // Cancel, which throws.
    rig.usb.services.answers = {plat::mrOk, plat::mrCancel};
    try {
        rig.detect.WaitLoopConnected();
        FAIL() << "no failure";
    } catch (const plat::Exception& e) {
        EXPECT_EQ(e.message(), "Loop antenna");
    }
    ASSERT_EQ(rig.usb.services.boxes.size(), 2u);
    EXPECT_EQ(rig.usb.services.boxes[0].caption, "Problem occured");
    EXPECT_TRUE(rig.usb.services.boxes[0].text.startsWith("Loop antenna is disconnected\r\n"));
}

TEST(ProtonDetect, SetDcDcVoltageBoundedAndSentToBothConverters) {
    ProtonRig rig;
    rig.markPresent({}, true, true, true);
    rig.brova.Hardware().UdcMax = 430;
    // 500 is above UdcMax and is cut to 430. Converter 2 is selected first, then converter 1.
    rig.detect.SetDcDcVoltage(500.0f);
    EXPECT_EQ(rig.brova.Hardware().UdcSetpoint, 430);
    EXPECT_FLOAT_EQ(rig.sim().dcdc[129].maximum, 430.0f);
    EXPECT_FLOAT_EQ(rig.sim().dcdc[130].maximum, 430.0f);
    EXPECT_EQ(rig.sim().selections, (std::vector<int>{130, 129}));
}

TEST(ProtonDetect, ReceiverPanelsWithDefaultsForBadEntries) {
    ProtonRig rig;
    rig.brova.Config().LarmorFreq = 1900.0f;
    rig.brova.Config().TurnNumber = 1;
    rig.host.shapeIndex[0] = 2;
    rig.host.sizeText[0] = "55.5";
    rig.host.turnsText[0] = "3";
    // Receiver 1 picks index 3, which is shape 4, with a size text that is not a number.
    rig.host.shapeIndex[1] = 3;
    rig.host.sizeText[1] = "abc";
    EXPECT_EQ(rig.detect.ReadReceiverPanels(), 4);
    // Receiver 0's index 2 gives shape 3. Size and turns come from their texts, and the frequency
    // comes from LarmorFreq.
    EXPECT_EQ(rig.records->Rx[0].Config.LoopShape, 3);
    EXPECT_FLOAT_EQ(rig.records->Rx[0].Config.LoopSize, 55.5f);
    EXPECT_EQ(rig.records->Rx[0].Config.Turns, 3);
    EXPECT_FLOAT_EQ(rig.records->Rx[0].Config.Frequency, 1900.0f);
    EXPECT_FLOAT_EQ(rig.records->Rx[1].Config.LoopSize, 37.5f);   // default of shape 4
    EXPECT_EQ(rig.records->Rx[2].Config.LoopShape, 10);           // no choice: "Other"
    EXPECT_FLOAT_EQ(rig.records->Rx[2].Config.LoopSize, 80.0f);
}

} // namespace
