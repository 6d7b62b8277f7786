// Receiver calibration, automatic gain, range gain and noise of the
// multi-receiver instrument against the simulated boards.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/Mailbox.h"
#include "engine/proton/ProtonAcquisition.h"
#include "engine/proton/ProtonCalibration.h"
#include "engine/proton/ProtonTransfers.h"
#include "engine/WindowServices.h"
#include "platform/Services.h"
#include "test_protondetect_rig.h"

namespace {

// Demodulation blocks live in one flat array. Every processing call does nothing and ProcessSignal
// always reports success, so calibration meets only the simulated boards and the stack records.
struct BlockStore : TProtonStackProcessing {
    // Signal s of receiver r takes slot s × ProtonRxCount + r. The two slots past all signals hold
    // the transmit channels, so DemodTx takes only channels 0 and 1.
    std::unique_ptr<TComplexBlock[]> blocks{new TComplexBlock[ProtonSignalCount * ProtonRxCount + 2]};
    TComplexBlock& Demod(int s, int r) override { return blocks[size_t(s * ProtonRxCount + r)]; }
    TComplexBlock& DemodTx(int ch) override { return blocks[size_t(ProtonSignalCount * ProtonRxCount + ch)]; }
    void ClearDemodulated() override {}
    void DemodulateTxPulse(int, float, float, float) override {}
    bool ProcessSignal(int, int, float, float, float) override { return true; }
    void ComputePeakAmplitude() override {}
};

struct CalibRig : ProtonRig {
    BlockStore store;
    // Declared after store because calib keeps a reference to it, and members are built in
    // declaration order.
    TProtonCalibration calib{context, detect, store};
    CalibRig() {
        onBus({0, 2, 128, 129});
        markPresent({0, 2}, true, true, false);
    }
    // The mailbox is global. Resetting it here keeps a Stop set by one test, as in the wait test,
    // from cutting short the next test's waits.
    ~CalibRig() { windowServices().Mailbox().Reset(); }
    // Writes both gains into the simulated board's calibration block at positions 0 and 6 and into
    // the stack record, so what the board reports matches what the host already holds.
    void calibration(int r, float g1, float g2) {
        sim().rx[r].calibration[0] = g1;
        sim().rx[r].calibration[6] = g2;
        records->Rx[r].Calibration[CalGain1] = g1;
        records->Rx[r].Calibration[CalGain2] = g2;
    }
};

// Peaks of 64 and 256 give 128 and 32, so peak × gain is 8192 in both. All the cases stay within
// 1..128: a huge, zero or negative peak gives 1, and a peak of 1 gives 128.
TEST(ProtonCalibrationHelpers, GainStacksAndRange) {
    struct GainCase { int32_t peak; float gain; };
    for (const GainCase& c : {GainCase{64, 128.0f}, GainCase{10000, 1.0f}, GainCase{0, 1.0f}, GainCase{256, 32.0f},
                              GainCase{1, 128.0f}, GainCase{-5, 1.0f}})
        EXPECT_FLOAT_EQ(ProtonGainFromPeak(c.peak), c.gain) << c.peak;
    // Every case lies between 16 and 256 stacks. NaN, infinity and negative noise all fall to 16,
    // and 2000 and 2010 both give 200.
    struct StackCase { float noise; int stacks; };
    for (const StackCase& c : {StackCase{153.0f, 16}, StackCase{2000.0f, 200}, StackCase{5000.0f, 256},
                               StackCase{2010.0f, 200}, StackCase{NAN, 16}, StackCase{INFINITY, 16},
                               StackCase{-50.0f, 16}})
        EXPECT_EQ(ProtonStacksFromNoise(c.noise), c.stacks) << c.noise;
    // The cases fit 2.5e9 / (g1 × g2 + 0.001). Zero gains give 2.5e9 / 0.001 = 2.5e12, and gains
    // of 1000 and 2 give about 1249999.4.
    EXPECT_FLOAT_EQ(ProtonInputRange(0.0f, 0.0f), 2.5e12f);
    EXPECT_NEAR(ProtonInputRange(1000.0f, 2.0f), 1.25e6f, 1.0f);
}

// Receiver 0 peaks at 64 and gets gain 128, while receiver 2 peaks at 10000 and gets 1. The hook's
// noise of 2000 gives 200 stacks, and receiver 0's zero gains give the 2.5e12 range.
TEST(ProtonCalibration, AutoGainFromPeaksStacksAndRange) {
    CalibRig rig;
    rig.calibration(0, 0.0f, 0.0f);
    rig.boards.autoGainPeak[0] = 64;
    rig.boards.autoGainPeak[2] = 10000;
    int noiseCalls = 0;
    // The second hook takes the place of the noise measurement: it counts its calls and writes
    // 2000 straight into receiver 0's record.
    rig.calib.SetHooks({{}, [&] {
                            ++noiseCalls;
                            rig.records->Rx[0].Noise = 2000.0f;
                        }});
    rig.calib.AutoGain();
    EXPECT_FLOAT_EQ(rig.records->Rx[0].Config.Gain, 128.0f);
    EXPECT_FLOAT_EQ(rig.sim().rx[0].gain, 128.0f);
    EXPECT_FLOAT_EQ(rig.records->Rx[2].Config.Gain, 1.0f);
    EXPECT_EQ(noiseCalls, 1);
    EXPECT_EQ(rig.brova.Config().AutoStackMax, 200);
    EXPECT_FLOAT_EQ(rig.brova.Config().AutoRangeValue, 2.5e12f);
    // Gain 1 first, then the chosen gain; the calibration block read after
    // each; then the receiver is released.
    EXPECT_EQ(rig.sim().commandsTo(0), (std::vector<int>{12, 10, 20, 12, 10, 2}));
}

// The second onBus call replaces the whole set, dropping the converter. Receiver 0's first
// calibration reports 650, so a second calibration follows and reports 1200.
TEST(ProtonCalibration, ShortCalibrationWithLowGainIsRepeatedInFull) {
    CalibRig rig;
    rig.onBus({0, 2, 128});
    // Each list gives the gain the board reports after each successive calibration.
    rig.boards.gainAfterCalibration[0] = {650.0f, 1200.0f};
    rig.boards.gainAfterCalibration[2] = {900.0f};
    rig.sim().rx[0].calibration[1] = 0.5f;    // signal phase, rad
    rig.sim().rx[0].calibration[8] = -0.25f;  // phase part B
    rig.calib.CalibrateReceivers(false);
    auto calibrations = [&](int r) {
        std::vector<int> out;
        for (int c : rig.sim().commandsTo(r))
            if (c == 11 || c == 13) out.push_back(c);
        return out;
    };
    EXPECT_EQ(calibrations(0), (std::vector<int>{13, 11}));
    EXPECT_EQ(calibrations(2), (std::vector<int>{11}));   // every later receiver in full
    EXPECT_EQ(rig.count(128, 137), 1);
    const TParameter& p = rig.brova.Parameters();
    EXPECT_FLOAT_EQ(p.KAmpl, 1200.0f);
    // 0.5 rad is 28.65°; adding 0.5 and truncating gives 29.
    EXPECT_EQ(p.PhSignal, 29);
    EXPECT_EQ(p.PhCalib, -13);   // -14.3 + 0.5 truncated
    // The ADC scale is 1 / 32767.
    EXPECT_FLOAT_EQ(p.AdcScale, 3.0518509e-05f);
    // The range uses the final gain 1200 and a second gain of 2, as in ProtonInputRange.
    EXPECT_NEAR(p.RangeReel, 2.5e9 / (1200.0 * 2.0 + 0.001), 1.0);
    EXPECT_EQ(rig.host.gainFactor[0], "1200");
    // Every busy mark raised during the run is lowered again, across the repeated calibration too.
    EXPECT_EQ(rig.usb.services.busyDepth, 0);
    EXPECT_EQ(rig.sim().commandsTo(2).back(), 2);
}

// Both runs wait on the simulated clock. The first waits out the whole limit and keeps moving the
// progress bar; the second is cut short by Stop.
TEST(ProtonCalibration, ReceiverThatNeverEndsIsGivenUpAndStopEndsTheWait) {
    {
        CalibRig rig;
        rig.onBus({0, 128});
        rig.boards.calibrationEnds = false;
        const uint32_t start = rig.usb.services.clockMs;
        rig.calib.CalibrateReceivers(true);
        EXPECT_GE(rig.usb.services.clockMs - start, TProtonCalibration::kCalibrationLimitMs);
        EXPECT_GT(rig.brova.ProgressBar->GetPosition(), 0);
    }
    {
        CalibRig rig;
        rig.onBus({0, 128});
        rig.boards.calibrationEnds = false;
        int pumps = 0;
        // Each pumped event is counted. On the 200th, the global mailbox gets Stop, which the
        // port's StopAsked reads back.
        rig.usb.services.onProcessEvents = [&] {
            if (++pumps == 200) windowServices().Mailbox().Request = request::Stop;
        };
        const uint32_t start = rig.usb.services.clockMs;
        rig.calib.CalibrateReceivers(true);
        EXPECT_LT(rig.usb.services.clockMs - start, TProtonCalibration::kCalibrationLimitMs);
    }
}

TEST(ProtonCalibration, ClosedLinkWhileWaitingIsAPortError) {
    CalibRig rig;
    rig.usb.port->Close();
    try {
        proton_wire::BytesWaiting(rig.bus);
        FAIL() << "no failure";
    } catch (const plat::Exception& e) {
        EXPECT_EQ(e.message(), "Port err. InWord");
    }
}

TEST(ProtonCalibration, RangeGainForReceiverOne) {
    CalibRig rig;
    // Automatic range is off, so the gain is 2.5e9 / (2.0e7 × 1.5) ≈ 83.333. RangeReel is 2.5e9 /
    // (1.5 × 2 + 0.001) ≈ 833056.
    rig.calibration(0, 1.5f, 2.0f);
    rig.brova.Config().FlagAutoRangeValue = 0;
    rig.brova.Config().RangeValue = 2.0e7f;
    rig.calib.ApplyRangeGain();
    EXPECT_NEAR(rig.sim().rx[0].gain, 2.5e9 / (2.0e7 * 1.5), 1e-3);
    EXPECT_NEAR(rig.records->Rx[0].Config.Gain, 83.3333f, 1e-3);
    EXPECT_NEAR(rig.brova.Parameters().RangeReel, 2.5e9 / 3.001, 100.0);   // float
    rig.brova.Config().RangeValue = 1.0f;   // clipped to 128
    rig.calib.ApplyRangeGain();
    // Unclipped, 2.5e9 / (1.0 × 1.5) would be about 1.67e9.
    EXPECT_FLOAT_EQ(rig.sim().rx[0].gain, 128.0f);
}

TEST(ProtonCalibration, NoiseFromTheNoiseRecords) {
    CalibRig rig;
    rig.markPresent({0}, true, true, false);
    // Each sample is 3 + 4i, magnitude 5, so the raw noise is 5 and is shown with two decimals.
    rig.boards.noise[0] = {std::vector<float>(100, 3.0f), std::vector<float>(100, 4.0f)};
    rig.calib.MeasureNoiseRaw();
    EXPECT_NEAR(rig.records->Rx[0].Noise, 5.0f, 1e-4);
    EXPECT_EQ(rig.host.noise[0], "5.00");
    EXPECT_NEAR(rig.brova.Parameters().Noise, 5.0f, 1e-4);

    rig.boards.noise[0] = {std::vector<float>(50, 3.0f), std::vector<float>(50, 4.0f)};
    rig.calib.MeasureNoise();   // g1 1.5, g2 2 from the board
    // The scaled noise is the raw 5 times RangeReel (2.5e9 / 3.001) times 1 / 32767, about 127.1.
    EXPECT_NEAR(rig.records->Rx[0].Noise, 5.0 * 2.5e9 / 32767.0 / 3.001, 0.5);
    EXPECT_EQ(rig.store.Demod(0, 0).count, 50);
}

// The total that starts each noise download comes without a sum: spoilt,
// larger or smaller, the record is still the count the receiver announced,
// and the next measurement finds the receiver in step.
TEST(ProtonCalibration, NoiseRecordWhoseAnnouncedTotalWasSpoilt) {
    // 20992 lies above and 8 below the 512 values the board holds.
    for (const int64_t total : {int64_t(20992), int64_t(8)}) {
        CalibRig rig;
        rig.markPresent({0}, true, true, false);
        rig.boards.noise[0] = {std::vector<float>(512, 3.0f), std::vector<float>(512, 4.0f)};
        rig.boards.noiseTotal = total;
        for (int pass = 0; pass < 2; ++pass) {
            rig.calib.MeasureNoiseRaw();
            EXPECT_EQ(rig.store.Demod(0, 0).count, 512) << total << " pass " << pass;
            EXPECT_NEAR(rig.records->Rx[0].Noise, 5.0f, 1e-4) << total << " pass " << pass;
        }
        EXPECT_TRUE(rig.usb.services.boxTexts().isEmpty()) << total;
    }
}

// Shape 3 shows as list index 2, one below the shape, as ReadReceiverPanels reads back. Noise
// 12.345 rounds to "12.35", and 6.5 and −7 V give a full gauge.
TEST(ProtonCalibration, LoadedReceiversShowTheirRecords) {
    CalibRig rig;
    TProtonRxRecord& rx = rig.records->Rx[1];
    rx.Version = 0x01000004;
    rx.Config.LoopShape = 3;
    rx.Config.LoopSize = 49.6f;
    rx.Config.Turns = 2;
    rx.Noise = 12.345f;
    rx.Status[0] = 6.5f;
    rx.Status[1] = -7.0f;
    // A damaged record: no shape of the list, a status that is not a number.
    TProtonRxRecord& bad = rig.records->Rx[2];
    bad.Version = 0x01000004;
    // A shape far outside the list ends as index −1, no choice, and the NaN status as an empty
    // gauge.
    bad.Config.LoopShape = std::numeric_limits<int32_t>::min();
    bad.Status[0] = std::numeric_limits<float>::quiet_NaN();
    rig.calib.ShowLoadedReceivers();
    EXPECT_EQ(rig.host.shapeIndex[1], 2);
    EXPECT_EQ(rig.host.shapeIndex[2], -1);
    EXPECT_EQ(rig.host.batteryPercent[2], 0);
    EXPECT_EQ(rig.host.version[1], "1.4");
    // Receiver 0 was never loaded: its zero version shows as "0.0", yet its panel is left
    // untouched.
    EXPECT_EQ(rig.host.version[0], "0.0");
    EXPECT_TRUE(rig.host.panelEnabled[1]);
    EXPECT_EQ(rig.host.panelEnabled.count(0), 0u);
    EXPECT_EQ(rig.host.noise[1], "12.35");
    EXPECT_EQ(rig.host.batteryPercent[1], 100);
}

} // namespace
