// Both links end to end through QSerialPort against the instrument simulator
// on a pseudo-terminal.
#include "PortRigs.h"
#include "sim/PtyInstrument.h"
#include "support/PtyClock.h"

#include <gtest/gtest.h>

#include <algorithm>

using sim::Bytes;

namespace {

struct PtyComRig {
    testing_support::FakeServices services;
    sim::PtyInstrument pty;
    std::unique_ptr<TPortCOM> port;

    PtyComRig() {
        plat::SerialControl::setPortPath(1, pty.slavePath());
        port = std::make_unique<TPortCOM>();
        testing_support::holdClockForAnswers(services, pty);
    }
    ~PtyComRig() {
        port.reset();
        testing_support::releaseClock(services);
        plat::SerialControl::resetPortPaths();
    }
};

struct PtyUsbRig {
    testing_support::FakeServices services;
    sim::PtyInstrument pty;
    std::unique_ptr<TPortUSB> port;

    PtyUsbRig() {
        plat::SerialUsbConverter::setDevicePath(pty.slavePath());
        port = std::make_unique<TPortUSB>();
        testing_support::holdClockForAnswers(services, pty);
    }
    ~PtyUsbRig() {
        port.reset();
        testing_support::releaseClock(services);
        plat::SerialUsbConverter::setDevicePath(QString());
    }
};

} // namespace

// Opening with port number 1 returns 1. The one Setcmd must then appear in the simulator as a
// command list holding 0x21 and nothing else. The identification and the close-and-reopen run
// afterwards on the same simulator.
TEST(PtySerial, OpenCommandAndIdentify) {
    PtyComRig rig;
    ASSERT_TRUE(rig.pty.ok());
    ASSERT_EQ(rig.port->Open(1, 38400, QString(), false, QString(), 0), 1);
    EXPECT_TRUE(rig.port->Setcmd(0x21, 1000));
    EXPECT_TRUE(rig.pty.with([](sim::SimInstrument& m) { return m.commands == std::vector<uint8_t>{0x21}; }));

    // The identification answer is armed inside the simulator before SyncAndIdentify runs. The two
    // lines it returns must match the armed model and serial strings.
    rig.pty.with([](sim::SimInstrument& m) { m.armIdentify("MODEL 9 V2", "SN 1234"); });
    QString l1, l2;
    EXPECT_TRUE(rig.port->SyncAndIdentify(l1, l2));
    EXPECT_EQ(l1, "MODEL 9 V2");
    EXPECT_EQ(l2, "SN 1234");

    // Closing and opening again works on the same device.
    rig.port->Close();
    // After Close, IsOpen reports 0. Open must then succeed again, and the port must still carry a
    // command.
    EXPECT_EQ(rig.port->IsOpen(), 0);
    ASSERT_EQ(rig.port->Open(1, 38400, QString(), false, QString(), 0), 1);
    EXPECT_TRUE(rig.port->Setcmd(0x22, 1000));
}

// Sends a 100-byte checked block out. It then reads a 64-byte block back while the simulator
// spoils one checksum. The test expects two NAKs and one resend from the simulator's counters.
TEST(PtySerial, CheckedBlocksBothWays) {
    PtyComRig rig;
    ASSERT_EQ(rig.port->Open(1, 38400, QString(), false, QString(), 0), 1);
    const Bytes out = pattern(100, 3);
    rig.pty.with([](sim::SimInstrument& m) { m.expectBlock(100); });
    rig.port->WriteBlockChecked(out.data(), int(out.size()));
    // The write can return before the simulator has recorded the block. This step therefore polls
    // until a block appears rather than checking at once.
    ASSERT_TRUE(rig.pty.waitUntil([](sim::SimInstrument& m) { return !m.blocksReceived.empty(); }));
    rig.pty.with([&](sim::SimInstrument& m) {
        EXPECT_EQ(m.blocksReceived[0], out);
        EXPECT_TRUE(m.blocksReceivedGood[0]);
    });

    const Bytes in = pattern(64, 9);
    rig.pty.with([&](sim::SimInstrument& m) {
        m.badChecksums = 1;
        m.sendBlock(in, true);
    });
    // Pushes the simulator's queued reply onto the pseudo-terminal before the program starts
    // reading it.
    rig.pty.flush();
    char buf[64];
    EXPECT_TRUE(rig.port->ReadBlockAck(buf, 64, 1000));
    EXPECT_EQ(Bytes(buf, buf + 64), in);
    rig.pty.with([](sim::SimInstrument& m) {
        EXPECT_EQ(m.naks, 2);
        EXPECT_EQ(m.blockResends, 1);
    });
}

// 20000 bytes in blocks of 150 make 134 blocks: 133 full ones and a last one of 50. This is enough
// to carry the sequence number past 127. One spoiled checksum forces exactly one resend.
TEST(PtySerial, DownloadWithResendAndWrap) {
    PtyComRig rig;
    ASSERT_EQ(rig.port->Open(1, 38400, QString(), false, QString(), 0), 1);
    const Bytes data = pattern(20000);
    rig.pty.with([&](sim::SimInstrument& m) {
        m.armDownload(data, 150);
        m.badChecksums = 1;
    });
    RecordingProgress bar;
    RecordingLamp lamp;
    Bytes dest(data.size());
    // ReadAllToBuffer returns the byte count on success. The progress bar's maximum is set to the
    // total, and the first lamp state recorded is on.
    EXPECT_EQ(rig.port->ReadAllToBuffer(dest.data(), dest.size(), &bar, &lamp), int(data.size()));
    EXPECT_EQ(dest, data);
    EXPECT_EQ(bar.max, int(data.size()));
    EXPECT_EQ(lamp.states.front(), true);
    rig.pty.with([](sim::SimInstrument& m) {
        EXPECT_TRUE(m.downloadFinished);
        EXPECT_EQ(m.downloadResends, 1);
        // 134 blocks: the sequence number runs past 127 back to 1.
        const auto& seen = m.sequencesSeen;
        const auto at127 = std::find(seen.begin(), seen.end(), 127);
        ASSERT_NE(at127, seen.end());
        // The block after sequence 127 must carry 1, not 128.
        EXPECT_EQ(*(at127 + 1), 1);
    });
}

// With the fake clock stepping 100 ms per tick, the 3000 ms read runs out and returns -1. A
// download against the same silence fails too.
TEST(PtySerial, SilenceTimesOut) {
    PtyComRig rig;
    ASSERT_EQ(rig.port->Open(1, 38400, QString(), false, QString(), 0), 1);
    rig.pty.with([](sim::SimInstrument& m) { m.silence = -1; });
    rig.services.tickStepMs = 100;
    EXPECT_EQ(rig.port->ReadByteTimed(3000), -1);
    EXPECT_FALSE(rig.port->xbtCload(nullptr, nullptr));
}

// Exercises the USB link through the single converter device path, so DeviceCount sees one device.
// Open with number 5 returns 5.
TEST(PtyUsb, OpenEscapeAndInstrumentCommand) {
    PtyUsbRig rig;
    ASSERT_TRUE(rig.pty.ok());
    EXPECT_EQ(TPortUSB::DeviceCount(), 1);
    ASSERT_EQ(rig.port->Open(5, 38400, QString(), false, QString(), 0), 5);
    EXPECT_TRUE(rig.port->Setcmd(0x30, 1000));

    rig.pty.with([](sim::SimInstrument& m) { m.escapeMode = true; });
    // Escape mode is set on both sides. The 0xFF written as data must reach the instrument as a
    // data byte, and only the explicit SendEscape('Z') must count as an escape.
    rig.port->SetState(5 | psEscapeMode);
    EXPECT_EQ(rig.port->WriteByte(0xFF), 0);
    EXPECT_EQ(rig.port->WriteByte(0x41), 0);
    EXPECT_EQ(rig.port->SendEscape('Z'), 0);
    ASSERT_TRUE(rig.pty.waitUntil([](sim::SimInstrument& m) { return !m.escapes.empty(); }));
    rig.pty.with([](sim::SimInstrument& m) {
        EXPECT_EQ(m.escapes, (Bytes{'Z'}));
        ASSERT_GE(m.dataBytes.size(), 2u);
        EXPECT_EQ(Bytes(m.dataBytes.begin(), m.dataBytes.begin() + 2), (Bytes{0xFF, 0x41}));
    });

    // Here the instrument starts the command. Getcmd returns the command's code, and the program's
    // confirmation is then awaited in the simulator.
    rig.pty.with([](sim::SimInstrument& m) { m.startCommand(0x33); });
    EXPECT_EQ(rig.port->Getcmd(), 0x33);
    EXPECT_TRUE(rig.pty.waitUntil([](sim::SimInstrument& m) { return m.commandsConfirmed.size() == 1; }));

    const Bytes data = pattern(3000);
    rig.pty.with([&](sim::SimInstrument& m) { m.armDownload(data); });
    // With null progress and lamp, the download lands in the port's Stream member.
    ASSERT_TRUE(rig.port->xbtCload(nullptr, nullptr));
    EXPECT_EQ(rig.port->Stream, data);

    rig.port->Close();
    EXPECT_EQ(rig.port->IsOpen(), 0);
    // Close leaves both the open state and the handle at zero.
    EXPECT_EQ(rig.port->Handle, 0u);
}

TEST(PtyUsb, ResetReopensTheDevice) {
    PtyUsbRig rig;
    ASSERT_EQ(rig.port->Open(5, 38400, QString(), false, QString(), 0), 5);
    // After Reset, the port reports the same number 5 and still carries a command.
    rig.port->Reset();
    EXPECT_EQ(rig.port->IsOpen(), 5);
    EXPECT_TRUE(rig.port->Setcmd(0x31, 1000));
}
