// The multi-receiver driver on the in-memory USB link against the board-bus
// simulator: construction, the sequence timing sent to every board, the
// DC/DC voltage, the thin wrappers, the raw-data and set-up files and the
// replay of a stored stack.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/Brovaproton.h"
#include "engine/proton/ProtonRawFile.h"
#include "platform/FileIo.h"
#include "port/PortRigs.h"
#include "sim/ProtonBusResponder.h"

namespace {

using sim::Bytes;

// The responder is installed before the driver is built, so the byte the constructor writes
// reaches the simulated line.
struct DriverRig {
    UsbRig usb;
    sim::ProtonBusResponder boards;
    std::unique_ptr<TBrovaProton> dev;

    DriverRig() {
        boards.install(usb.instrument, usb.line);
        boards.useStandardBoards();
        dev = std::make_unique<TBrovaProton>(nullptr, usb.port.get());
    }
    // Presence as a connection would leave it.
    void present(std::initializer_list<int> receivers, bool generator, bool dcdc1, bool dcdc2) {
        for (int r : receivers) dev->ValideRx.Entry[r] = r;
        dev->ValideTx.Generator = generator ? 0 : -1;
        dev->ValideTx.DcDc1 = dcdc1 ? 1 : 0;
        dev->ValideTx.DcDc2 = dcdc2 ? 2 : 0;
    }
};

// Reassembles four bytes starting at at, lowest first, into a float; b must hold at least at + 4
// bytes.
float floatOf(const Bytes& b, size_t at = 0) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(b[at + size_t(i)]) << (8 * i);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

Bytes bytesOf(const TProtonRxConfig& c) {
    const auto a = c.ToBytes();
    return Bytes(a.begin(), a.end());
}

void setTiming(TConfig& c) {
    c.LarmorFreq = 2000.0f;
    c.NoiseRecTime = 100;
    c.PulseDuration = 40;
    c.DeadTime = 40;
    c.SignalRecTime = 240;
    c.NbPulse = 1;
    c.DelayTime = 100;
    c.PulseDuration2 = 40;
    c.SignalRecTime2 = 240;
    c.DelayTime3 = 50;
    c.SignalRecTime3 = 100;
    c.PhaseSecondPulse = 25;
}

TEST(ProtonDriver, ConstructionPutsTheLinkInEscapeMode) {
    DriverRig rig;
    // Construction alone sets escape mode and writes a single 0 byte.
    EXPECT_NE(rig.usb.port->State & psEscapeMode, 0);
    EXPECT_EQ(rig.usb.line.written, (Bytes{0}));
    EXPECT_EQ(rig.dev->ModelCode, ModelMultiReceiver);
    EXPECT_EQ(rig.dev->CurrentScale, 1.0f);
    EXPECT_TRUE(rig.dev->IsConnected());
    for (int r = 0; r < 4; ++r) EXPECT_EQ(rig.dev->Rx[r].Marker, 1);

    // Built without a port, the driver reports not connected, and no address answers.
    TBrovaProton stored(nullptr, nullptr);
    EXPECT_FALSE(stored.IsConnected());
    EXPECT_FALSE(stored.CheckAddress(0));
}

TEST(ProtonDriver, ConnectFindsTheBoardsOnTheBus) {
    DriverRig rig;
    // The common addresses 29, 85 and 169 must be listed here by hand, since this rig has no onBus
    // that adds them.
    rig.boards.present = {0, 2, 128, 129, 29, 85, 169};
    rig.boards.rx[2].version = 0x01000004;
    ASSERT_TRUE(rig.dev->Connect());
    EXPECT_EQ(rig.dev->ValideRx.Entry[0], 0);
    EXPECT_EQ(rig.dev->ValideRx.Entry[1], -1);
    EXPECT_EQ(rig.dev->ValideRx.Entry[2], 2);
    EXPECT_EQ(rig.dev->ValideRx.Entry[3], -1);
    EXPECT_TRUE(rig.dev->ValideTx.GeneratorPresent());
    EXPECT_TRUE(rig.dev->ValideTx.DcDc1Present());
    EXPECT_FALSE(rig.dev->ValideTx.DcDc2Present());
    EXPECT_EQ(rig.dev->NbDcDc, 1);
    EXPECT_EQ(rig.dev->Rx[2].Version, 0x01000004u);
    EXPECT_TRUE(rig.dev->RefreshStatus());
}

TEST(ProtonDriver, TimingGoesToEveryPresentReceiverAndTheGenerator) {
    DriverRig rig;
    rig.present({0, 2}, true, false, false);
    setTiming(rig.dev->Config());
    rig.dev->Rx[2].Config.LoopSize = 99.0f;   // configured last, yet not sent to the generator
    rig.dev->SetupTiming(0);

    EXPECT_EQ(rig.dev->TxTrueFrequency, 1999.951171875f);
    EXPECT_EQ(rig.dev->SampleInterval, 2.0f);
    EXPECT_EQ(rig.dev->SequenceWords[5], 960);
    // Three payloads in order: receivers 0 and 2 each get their own block with command 7. The
    // generator gets receiver 0's block with command 131.
    ASSERT_EQ(rig.boards.payloads.size(), 3u);
    const auto& p0 = rig.boards.payloads[0];
    const auto& p2 = rig.boards.payloads[1];
    const auto& gen = rig.boards.payloads[2];
    EXPECT_EQ(std::make_pair(p0.address, p0.cmd), std::make_pair(0, 7));
    EXPECT_EQ(std::make_pair(p2.address, p2.cmd), std::make_pair(2, 7));
    EXPECT_EQ(std::make_pair(gen.address, gen.cmd), std::make_pair(128, 131));
    EXPECT_EQ(p0.data, bytesOf(rig.dev->Rx[0].Config));
    EXPECT_EQ(p2.data, bytesOf(rig.dev->Rx[2].Config));
    EXPECT_EQ(gen.data, bytesOf(rig.dev->Rx[0].Config));
    // The block sent carries a good checksum.
    EXPECT_TRUE(rig.dev->Rx[0].Config.ChecksumGood());
    EXPECT_EQ(rig.dev->Rx[0].Config.Segments[10], 9216);
    EXPECT_EQ(rig.dev->Rx[0].Config.Segments[17], 1);
    EXPECT_EQ(rig.dev->Rx[0].Config.SampleRateDivider, 4);
    // Each receiver's dialogue is ended (more than receiver 1 on the bus).
    EXPECT_EQ(rig.boards.commandsTo(0), (std::vector<int>{7, 2}));
    EXPECT_EQ(rig.boards.commandsTo(2), (std::vector<int>{7, 2}));
    EXPECT_TRUE(rig.boards.commandsTo(1).empty());
}

TEST(ProtonDriver, OnePulseKeepsEachReceiversPhaseSign) {
    DriverRig rig;
    setTiming(rig.dev->Config());
    // With NbPulse 0, receiver 1's −1 survives and receiver 0 holds 0, where the earlier setup
    // gave 1.
    rig.dev->NbPulse = 0;
    rig.dev->Rx[1].Config.Segments[17] = -1;
    rig.dev->SetupTiming(0);
    EXPECT_EQ(rig.dev->Rx[1].Config.Segments[17], -1);
    EXPECT_EQ(rig.dev->Rx[0].Config.Segments[17], 0);
    EXPECT_EQ(rig.dev->Rx[1].Config.Segments[12], 0);
    // Nothing present: nothing sent.
    EXPECT_TRUE(rig.boards.payloads.empty());
}

TEST(ProtonDriver, DcDcVoltageIsLimitedAndSentToEachConverter) {
    DriverRig rig;
    rig.present({0}, true, true, true);
    rig.dev->UdcMax = 430;
    // 500 is cut to UdcMax 430. With nothing selected, both converters get command 10 carrying 430
    // as a float, converter 2 first.
    rig.dev->SetDcDcVoltage(500.0f);
    EXPECT_EQ(rig.dev->UdcSetpoint, 430);
    ASSERT_EQ(rig.boards.payloads.size(), 2u);
    EXPECT_EQ(rig.boards.payloads[0].address, 130);
    EXPECT_EQ(rig.boards.payloads[1].address, 129);
    for (const auto& p : rig.boards.payloads) {
        EXPECT_EQ(p.cmd, 10);
        EXPECT_EQ(floatOf(p.data), 430.0f);
    }

    // With a converter selected only that one hears it.
    rig.boards.payloads.clear();
    ASSERT_TRUE(rig.dev->SelectBoard(AddrDcDc1));
    rig.dev->SetDcDcVoltage(200.0f);
    ASSERT_EQ(rig.boards.payloads.size(), 1u);
    EXPECT_EQ(rig.boards.payloads[0].address, 129);
    EXPECT_EQ(floatOf(rig.boards.payloads[0].data), 200.0f);

    // An absent converter is skipped.
    rig.boards.payloads.clear();
    // Releasing the selection sends to every present converter again; with converter 2 marked
    // absent, only 129 remains.
    rig.dev->ReleaseTxBoard();
    rig.dev->ValideTx.DcDc2 = 0;
    rig.dev->SetDcDcVoltage(100.0f);
    ASSERT_EQ(rig.boards.payloads.size(), 1u);
    EXPECT_EQ(rig.boards.payloads[0].address, 129);
}

TEST(ProtonDriver, ThinWrappersAddressTheirBoards) {
    DriverRig rig;
    rig.present({0, 1}, true, true, false);
    rig.boards.rx[0].calibration = {2.0f, 0.5f, 0, 0.25f, 0, 0, 3.0f, 0, 0.125f, 0};
    // SetGain returns 1 when the board answers and reads the calibration block back, so CalGain2
    // takes the 3.0 at position 6.
    EXPECT_EQ(rig.dev->SetGain(16), 1);
    EXPECT_EQ(rig.boards.rx[0].gain, 16.0f);
    EXPECT_EQ(rig.dev->Rx[0].Calibration[CalGain2], 3.0f);

    EXPECT_EQ(rig.dev->SetCalibrationVoltage(false), 1);
    // Each wrapper's run ends with command 2: 12, 10, 2 from SetGain, then 5, 17, 2 from
    // SetCalibrationVoltage.
    EXPECT_EQ(rig.boards.commandsTo(0), (std::vector<int>{12, 10, 2, 5, 17, 2}));

    rig.dev->SetRxAddress(3);
    EXPECT_EQ(rig.boards.rx[0].newAddress, 3);

    rig.boards.generator.transmit = Bytes(16, 0);
    const float volts = 1234.5f;
    // ReadUant returns the first float of the generator's transmit block.
    std::memcpy(rig.boards.generator.transmit.data(), &volts, 4);
    EXPECT_EQ(rig.dev->ReadUant(), 1234.5f);

    // A board that does not answer hears nothing more.
    rig.boards.present.erase(0);
    const size_t before = rig.boards.log.size();
    EXPECT_EQ(rig.dev->SetGain(2), 0);
    EXPECT_EQ(rig.boards.log.size(), before);
}

TEST(ProtonDriver, PulseIsFiredThroughTheGenerator) {
    DriverRig rig;
    rig.present({0}, true, true, false);
    // FirePulse follows the generator's answer. Each call sends command 138, and no board is left
    // selected afterwards.
    EXPECT_TRUE(rig.dev->FirePulse());
    rig.boards.generator.fireAnswer = 0;
    EXPECT_FALSE(rig.dev->FirePulse());
    EXPECT_EQ(rig.boards.commandsTo(128), (std::vector<int>{138, 138}));
    EXPECT_EQ(rig.dev->ValideTx.Selected, -1);
}

TEST(ProtonDriver, PowerDownSendsTheLastBusByte) {
    DriverRig rig;
    rig.usb.line.written.clear();
    rig.dev->PowerDown(false);
    EXPECT_EQ(rig.usb.line.written, (Bytes{0xFF, 90}));
    EXPECT_EQ(rig.dev->ProgressBar->GetMax(), 100);
}

// ---- files -------------------------------------------------------------------

// A stored-data driver holding one stack: receiver 1 records a carrier.
std::unique_ptr<TBrovaProton> stackAtCarrier() {
    // Without a port, the data are filled by hand; setTiming and SetupTiming fix the
    // TxTrueFrequency that the carrier uses.
    auto d = std::make_unique<TBrovaProton>(nullptr, nullptr);
    setTiming(d->Config());
    d->NbPulse = 0;
    d->SetupTiming(0);
    d->ValideRx.Entry[0] = 0;
    d->ValideTx.Generator = 0;
    d->Rx[0].Calibration[CalGain1] = 1.0f;
    d->Rx[0].Calibration[CalGain2] = 1.0f;
    d->Tx.Generator.ChannelScale = 0.5f;
    d->Tx.Transmit.LoopVoltage = 321.0f;
    d->Tx.Transmit.LoopImpedance = 7.5f;
    d->RangeReel = 1.0f;
    d->AdcScale = 1.0f;
    // Samples lie 4 / 76800 s apart, so the carrier phase advances TxTrueFrequency × ts turns per
    // sample.
    const double ts = 4.0 / 76800.0;
    auto carrier = [&](TProtonRawValue& raw, int n, double amplitude) {
        for (int i = 0; i < n; ++i)
            raw.value[i] = uint16_t(std::lround(32768.0 + amplitude * std::cos(2 * 3.141592653589793 * d->TxTrueFrequency * i * ts)));
        raw.count = n;
    };
    // The first record gets a small carrier of 20. The second gets 4800 samples at 1000, and the
    // transmit channel 960 samples at 3000.
    carrier(d->RawRx[0][0], 1920, 20.0);
    carrier(d->RawRx[1][0], 4800, 1000.0);
    carrier(d->RawTx[0], 960, 3000.0);
    return d;
}

TEST(ProtonDriverFiles, RawDataFileWrittenAndReadBack) {
    testing_support::FakeServices services;
    QTemporaryDir dir;
    auto d = stackAtCarrier();
    const QString path = plat::joinPath(dir.path(), "Q1#1.Pro");
    d->WriteRawDataFile(path);

    TBrovaProton back(nullptr, nullptr);
    EXPECT_EQ(back.ReadRawDataFile(path), 1);
    EXPECT_EQ(back.RawRx[1][0].count, 4800);
    for (int i = 0; i < 4800; ++i) ASSERT_EQ(back.RawRx[1][0].value[i], d->RawRx[1][0].value[i]);
    EXPECT_EQ(back.TxTrueFrequency, d->TxTrueFrequency);
    EXPECT_EQ(back.Tx.Transmit.LoopVoltage, 321.0f);
    // Only receiver 0 was present when the file was written, so only its record is marked present.
    EXPECT_TRUE(back.RecordsPresent[0]);
    EXPECT_FALSE(back.RecordsPresent[1]);
    EXPECT_TRUE(services.exceptions.isEmpty());

    // Missing: 0 and nothing shown. Short: 0, the reason shown, nothing taken.
    EXPECT_EQ(back.ReadRawDataFile(plat::joinPath(dir.path(), "none.Pro")), 0);
    EXPECT_TRUE(services.exceptions.isEmpty());
    QByteArray image;
    ASSERT_TRUE(plat::readWholeFile(path, image));
    const QString shortPath = plat::joinPath(dir.path(), "short.Pro");
    // Dropping the last 100 bytes makes the read run out early.
    ASSERT_TRUE(plat::writeFileAtomic(shortPath, image.left(image.size() - 100)));
    TBrovaProton other(nullptr, nullptr);
    EXPECT_EQ(other.ReadRawDataFile(shortPath), 0);
    ASSERT_EQ(services.exceptions.size(), 1);
    EXPECT_TRUE(services.exceptions[0].startsWith("Raw-data file ended early"));
    EXPECT_EQ(other.RawRx[1][0].count, 0);
}

TEST(ProtonDriverFiles, FileWithoutTransmitterBlockIsNotReplayed) {
    testing_support::FakeServices services;
    QTemporaryDir dir;
    auto d = stackAtCarrier();
    // With no generator present, the written file holds no transmitter block, so it can neither be
    // read nor replayed.
    d->ValideTx.Generator = -1;
    const QString path = plat::joinPath(dir.path(), "Q1#2.Pro");
    d->WriteRawDataFile(path);
    TBrovaProton back(nullptr, nullptr);
    EXPECT_EQ(back.ReadRawDataFile(path), 0);
    EXPECT_FALSE(back.OpenRawDataFile(path));
}

TEST(ProtonDriverFiles, ReplayDemodulatesTheStoredStack) {
    testing_support::FakeServices services;
    QTemporaryDir dir;
    auto d = stackAtCarrier();
    const QString path = plat::joinPath(dir.path(), "Q1#3.Pro");
    d->WriteRawDataFile(path);

    TBrovaProton replay(nullptr, nullptr);
    setTiming(replay.Config());
    replay.NbPulse = 0;
    replay.FlagNoiseLevel = 1;
    // With FlagNoiseLevel set, a NoiseLevel of 1e9 lets the stored stack pass the noise check.
    replay.NoiseLevel = 1e9f;
    replay.ShowUserConfig();
    EXPECT_TRUE(replay.OpenRawDataFile(path));
    // The current settings govern, the file's parameters come in.
    EXPECT_EQ(replay.NoiseLevel, 1e9f);
    EXPECT_EQ(replay.Uant, 321.0f);
    EXPECT_EQ(replay.ZAnt, 7.5f);
    const TComplexBlock& s1 = replay.CurrentSignal->Blocks[BlockSignal1];
    // 4800 signal samples over a factor of 38.4 give about 125 demodulated values; the transmit
    // channel's 960 give about 25.
    EXPECT_EQ(s1.count, int(4800 / 38.4f));
    EXPECT_EQ(replay.SequenceWords[4], s1.count);
    // A mid-block magnitude above 100 shows the 1000-count carrier came through demodulation.
    EXPECT_GT(std::hypot(s1.re[s1.count / 2], s1.im[s1.count / 2]), 100.0f);
    EXPECT_EQ(replay.CurrentSignal->Blocks[BlockCurrent1].count, int(960 / 38.4f));
    EXPECT_GT(replay.IAnt, 0.0f);
    // With a single pulse the second signal block stays empty.
    EXPECT_EQ(replay.CurrentSignal->Blocks[BlockSignal2].count, 0);

    // The same stack fails the noise check under a low noise level.
    replay.NoiseLevel = 1.0f;
    replay.ShowUserConfig();
    EXPECT_FALSE(replay.OpenRawDataFile(path));
}

TEST(ProtonDriverFiles, ReceiverSetupFileSavedAndLoaded) {
    testing_support::FakeServices services;
    ProtonView view;
    setProtonView(&view);
    QTemporaryDir dir;
    TBrovaProton d(nullptr, nullptr);
    d.Rx[0].Config.SampleRateDivider = 6;
    d.Rx[3].Version = 0x01000004;
    d.Tx.DcDcId[0] = 7;
    d.SaveReceiverConfigFile(dir.path());
    const QString path = plat::joinPath(dir.path(), "\\Proton.Mrp");
    QByteArray image;
    ASSERT_TRUE(plat::readWholeFile(path, image));
    EXPECT_EQ(image.size(), 772);

    TBrovaProton back(nullptr, nullptr);
    EXPECT_TRUE(back.LoadReceiverConfigFile(path));
    EXPECT_EQ(back.Rx[3].Version, 0x01000004u);
    EXPECT_EQ(back.Tx.DcDcId[0], 7);
    EXPECT_EQ(view.SampleRateDivider(), 6);
    // A missing file loads as false, and saving into a folder that does not exist throws.
    EXPECT_FALSE(back.LoadReceiverConfigFile(plat::joinPath(dir.path(), "missing.Mrp")));
    EXPECT_THROW(d.SaveReceiverConfigFile(plat::joinPath(dir.path(), "no/such/folder")), plat::Exception);
    // Clears the global view so no later test reaches this local one.
    setProtonView(nullptr);
}

} // namespace
