// One stack of the multi-receiver driver from end to end on the simulated
// boards: acquisition, processing, the raw-data file, and the replay of that
// file giving back the same records.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "engine/Brovaproton.h"
#include "engine/Mailbox.h"
#include "engine/WindowServices.h"
#include "platform/FileIo.h"
#include "port/PortRigs.h"
#include "sim/ProtonBoardsSim.h"

namespace {

// Gives the acquiring device and the replay the same one-pulse timing (NbPulse 0) and noise
// settings, so both derive the same block sizes from the records.
void setTiming(TConfig& c) {
    c.LarmorFreq = 2000.0f;
    c.NoiseRecTime = 100;
    c.PulseDuration = 40;
    c.DeadTime = 40;
    c.SignalRecTime = 240;
    c.NbPulse = 0;
    c.FlagNoiseLevel = 1;
    c.NoiseLevel = 1e9f;
}

// Builds n unsigned 16-bit samples of a cosine centred on 32768, spaced 4/76800 s apart (19,200
// per second); e.g. amplitude 900 swings between 31868 and 33668, and the amplitude must stay
// below 32768 to keep every sample in range.
std::vector<uint16_t> carrier(int n, double amplitude, float hz) {
    std::vector<uint16_t> v(size_t(n), 0);
    const double ts = 4.0 / 76800.0;
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = uint16_t(std::lround(32768.0 + amplitude * std::cos(2 * 3.141592653589793 * hz * i * ts)));
    return v;
}

// Exact comparison of counts and every re/im pair, since the replay must give back identical
// values.
bool sameBlock(const TComplexBlock& a, const TComplexBlock& b) {
    if (a.count != b.count) return false;
    for (int i = 0; i < a.count; ++i)
        if (a.re[i] != b.re[i] || a.im[i] != b.im[i]) return false;
    return true;
}

TEST(ProtonStack, AcquiredStackIsReplayedFromItsRawDataFile) {
    UsbRig usb;
    sim::ProtonBoardsSim boards;
    boards.install(usb.instrument, usb.line);
    // Only these addresses answer on the simulated bus.
    boards.bus.present = {0, 2, 128, 129, 29, 85, 169};
    auto dev = std::make_unique<TBrovaProton>(nullptr, usb.port.get());
    dev->ValideRx.Entry[0] = 0;
    dev->ValideRx.Entry[2] = 2;
    dev->ValideTx.Generator = 0;
    dev->ValideTx.DcDc1 = 1;
    dev->ValideTx.DcDc2 = 0;
    dev->UdcMax = 430;
    dev->UdcMin = 8;
    dev->UdcSetpoint = 430;
    boards.bus.dcdc[129].udc = 100.0f;   // already charged
    dev->Rx[0].Version = 0x01000003;
    dev->Rx[2].Version = 0x01000003;
    dev->RangeReel = 1.0f;
    dev->AdcScale = 1.0f;
    setTiming(dev->Config());
    dev->ShowUserConfig();
    // The carriers use the frequency the transmitter can actually produce after its word is
    // quantised, not the nominal 2000 Hz; receiver 2 is put 30 Hz off it.
    const float fT = ProtonTrueFrequency(ProtonFrequencyWord(2000.0f));
    // 1920 samples at 19,200 per second are 100 ms, the NoiseRecTime set; the last two records are
    // left empty.
    boards.rxRecords[0] = {carrier(1920, 30.0, fT), carrier(4800, 900.0, fT), {}, {}};
    boards.rxRecords[2] = {carrier(1920, 10.0, fT + 30.0f), carrier(4800, 200.0, fT + 30.0f), {}, {}};
    boards.txRecords[0] = carrier(768, 3000.0, fT);
    dev->Tx.Generator.ChannelScale = 0.5f;

    ASSERT_TRUE(dev->Acquire(100, false));
    EXPECT_TRUE(dev->RecordsPresent[0]);
    EXPECT_FALSE(dev->RecordsPresent[1]);
    EXPECT_TRUE(dev->RecordsPresent[2]);
    const TComplexBlock& signal1 = dev->CurrentSignal->Blocks[BlockSignal1];
    // The 4800 signal samples reduce by 38.4 to int(125.0) = 125 demodulated points.
    ASSERT_EQ(signal1.count, int(4800 / 38.4f));
    // A midpoint magnitude above 100 shows the 900-amplitude carrier was demodulated close to its
    // own frequency.
    EXPECT_GT(std::hypot(signal1.re[signal1.count / 2], signal1.im[signal1.count / 2]), 100.0f);
    EXPECT_EQ(dev->Demod(1, 2).count, signal1.count);
    // Receiver 1 has no records, so its demodulated block is empty.
    EXPECT_EQ(dev->Demod(1, 1).count, 0);

    QTemporaryDir dir;
    const QString path = plat::joinPath(dir.path(), "Q1#1.Pro");
    dev->WriteRawDataFile(path);

    // With no port, everything the replay holds comes from the file; it needs the same timing set
    // before the file is opened.
    TBrovaProton replay(nullptr, nullptr);
    setTiming(replay.Config());
    replay.ShowUserConfig();
    ASSERT_TRUE(replay.OpenRawDataFile(path));
    for (int b : {int(BlockNoise), int(BlockCurrent1), int(BlockSignal1)})
        EXPECT_TRUE(sameBlock(replay.CurrentSignal->Blocks[b], dev->CurrentSignal->Blocks[b])) << "block " << b;
    EXPECT_TRUE(sameBlock(replay.Demod(1, 2), dev->Demod(1, 2)));
    EXPECT_GT(dev->IAnt, 0.0f);
    EXPECT_EQ(replay.IAnt, dev->IAnt);
    // The mailbox is shared, so it is reset for the tests that follow.
    windowServices().Mailbox().Reset();
}

} // namespace
