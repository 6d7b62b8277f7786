// The USB link on a recording converter and a scripted line.
#include "PortRigs.h"

#include <gtest/gtest.h>

using sim::Bytes;

// Opening USB number 5 makes these driver calls in exactly this order and pauses 400 ms in all.
// The rate and the last argument of Open (3) are stored as BaudRate and InterByteDelay, and a
// driver handle is kept.
TEST(PortUSBOpen, DriverSequence) {
    UsbRig rig(true, false);
    const uint64_t slept = rig.services.sleptMs;
    EXPECT_EQ(rig.port->Open(5, 38400, QString(), false, QString(), 3), 5);
    EXPECT_EQ(rig.driver->calls, (QStringList{"open", "dtr off", "rts off", "baud 38400", "latency 4",
                                              "transfer 400", "purge 1", "purge 2", "dtr on", "rts on"}));
    EXPECT_EQ(rig.services.sleptMs - slept, 400u);
    EXPECT_EQ(rig.port->BaudRate, 38400);
    EXPECT_EQ(rig.port->InterByteDelay, 3);
    EXPECT_EQ(rig.port->OpenedOnce, 1);
    EXPECT_NE(rig.port->Handle, 0u);
}

TEST(PortUSBOpen, NoDeviceAndCancel) {
    UsbRig rig(true, false);
    // With no device present the driver is never opened. Each OK brings the OK/Cancel box
    // captioned "Download" back, and Cancel ends Open with 0.
    rig.driver->devices = 0;
    rig.port->State = 0;
    rig.services.answers = {plat::mrOk, plat::mrCancel};
    EXPECT_EQ(rig.port->Open(5, 38400, QString(), false, QString(), 0), 0);
    ASSERT_EQ(rig.services.boxes.size(), 2u);
    EXPECT_EQ(rig.services.boxes[0].text,
              "Connect USB, wait few time then disconnect and reconnect another time,\n"
              "         then click <OK Button>");
    EXPECT_EQ(rig.services.boxes[0].caption, "Download");
    EXPECT_EQ(rig.services.boxes[0].buttons, plat::Buttons::OkCancel);
    EXPECT_EQ(rig.driver->opens, 0);
    EXPECT_EQ(rig.port->State, 0);
}

TEST(PortUSBOpen, AttemptSeries) {
    struct Case { int failures; int opens; int result; };
    // The count of opens shows that 100 or 150 failures are followed by a successful open (101 and
    // 151 opens). A driver that fails every time is tried 201 times in all before Open returns 0.
    for (const Case c : {Case{100, 101, 5}, Case{150, 151, 5}, Case{-1, 201, 0}}) {
        UsbRig rig(true, false);
        rig.driver->openFailures = c.failures;
        EXPECT_EQ(rig.port->Open(5, 38400, QString(), false, QString(), 0), c.result) << c.failures;
        EXPECT_EQ(rig.driver->opens, c.opens);
        // A failed open leaves the link closed, not at the opening mark.
        EXPECT_EQ(rig.port->State, c.result);
        EXPECT_EQ(rig.port->IsOpen(), c.result);
    }
}

// Compared with the serial link, Getcmd and xbtCload also raise on a closed USB link, and
// SendEscape answers -1.
TEST(PortUSB, ClosedLinkTexts) {
    UsbRig rig(true, false);
    TPortUSB& p = *rig.port;
    char buf[4];
    QString s;
    EXPECT_EQ(raisedText([&] { p.Getcom(); }), "Port err. Getcom");
    EXPECT_EQ(raisedText([&] { p.GetBuffer(buf, 4, 10); }), "Port err. Getcom");
    EXPECT_EQ(raisedText([&] { p.putcom(1); }), "Port err. putcom");
    EXPECT_EQ(raisedText([&] { p.getstring(s, 4, 10); }), "Port err. getstring");
    EXPECT_EQ(raisedText([&] { p.Setcmd(3, 10); }), "Port err. Setcmd");
    EXPECT_EQ(raisedText([&] { p.Getcmd(); }), "Port err. Getcmd");
    EXPECT_EQ(raisedText([&] { p.xbtCload(nullptr, nullptr); }), "Port err. xbtCload");
    EXPECT_EQ(p.ReadByte(), -1);
    EXPECT_EQ(p.ReadByteTimed(10), -1);
    EXPECT_EQ(p.ReadBuffer(buf, 4, 10), -1);
    EXPECT_EQ(p.WriteByte(1), -1);
    EXPECT_EQ(p.SendEscape(1), -1);
    EXPECT_EQ(p.BytesInRx(), -1);
    EXPECT_EQ(p.BytesInTx(), -1);
    EXPECT_EQ(rig.services.busyDepth, 0);
}

TEST(PortUSB, WaitForRaisesWhenClosedMeanwhile) {
    UsbRig rig(false);
    rig.services.onProcessEvents = [&] { rig.port->Close(); };
    // The USB WaitFor raises "Wait error" instead of answering false, both when the link closes
    // during the wait and, on the second call, when it is already closed.
    EXPECT_EQ(raisedText([&] { rig.port->WaitFor(":>"); }), "Wait error");
    rig.services.onProcessEvents = nullptr;
    EXPECT_EQ(raisedText([&] { rig.port->WaitFor(":>"); }), "Wait error");
}

TEST(PortUSB, WaitForFindsTextAndEndsAtTheLimit) {
    UsbRig rig(false);
    const std::string text = "noise OK\r\n";
    rig.line.feed(Bytes(text.begin(), text.end()));
    EXPECT_TRUE(rig.port->WaitFor("OK"));
    EXPECT_TRUE(rig.port->WaitFor("\n"));
    rig.port->WaitLimitMs = 2000;
    const uint32_t t0 = rig.services.clockMs;
    EXPECT_FALSE(rig.port->WaitFor(":>"));
    // The false answer comes only after the full 2000 ms limit has passed on the simulated clock.
    EXPECT_GE(rig.services.clockMs - t0, 2000u);
}

TEST(PortUSB, CloseReleasesTheDevice) {
    UsbRig rig;
    rig.port->Close();
    // Close lowers DTR and then RTS before closing the device, and it clears both Handle and
    // State.
    EXPECT_EQ(rig.driver->calls, (QStringList{"dtr off", "rts off", "close"}));
    EXPECT_EQ(rig.port->Handle, 0u);
    EXPECT_EQ(rig.port->State, 0);
}

TEST(PortUSB, DestructorReleasesTheDevice) {
    sim::FakeLine line;
    {
        // The services are declared before the port, so they outlive it and its destructor still
        // runs with them; the line records the open and then the close done on destruction.
        testing_support::FakeServices services;
        TPortUSB port(nullptr, std::make_unique<sim::FakeUsbConverter>(line));
        port.Open(5, 38400, QString(), false, QString(), 0);
    }
    EXPECT_EQ(line.events, (QStringList{"open", "close"}));
}

TEST(PortUSBEscape, WriteTable) {
    struct Case { bool escape; int byte; Bytes wire; };
    const Case cases[] = {
        {true, 0xFF, {0xFF, 0xFF}},
        {true, 0x41, {0x41}},
        {false, 0xFF, {0xFF}},
        {false, 0x41, {0x41}},
    };
    for (const auto& c : cases) {
        UsbRig rig(false);
        if (c.escape) rig.escapeMode();
        EXPECT_EQ(rig.port->WriteByte(c.byte), 0);
        // In escape mode a 0xFF is written twice; any other byte, and every byte outside escape
        // mode, is written once.
        EXPECT_EQ(rig.line.written, c.wire) << c.escape << " " << c.byte;
    }
}

TEST(PortUSBEscape, StateBitAndIsOpen) {
    UsbRig rig;
    rig.escapeMode();
    // Escape mode adds bit 0x80 to State (5 | 0x80 = 0x85). IsOpen masks it off and answers 5,
    // while GetPortNumber and GetBaudRate answer 0; SetState(5) clears the bit.
    EXPECT_EQ(rig.port->State, 5 | 0x80);
    EXPECT_EQ(rig.port->IsOpen(), 5);
    EXPECT_EQ(rig.port->GetPortNumber(), 0);
    EXPECT_EQ(rig.port->GetBaudRate(), 0);
    rig.port->SetState(5);
    EXPECT_EQ(rig.port->IsOpen(), 5);
}

TEST(PortUSBEscape, SendEscape) {
    UsbRig rig;
    EXPECT_EQ(rig.port->SendEscape(0x5A), -1);
    EXPECT_TRUE(rig.line.written.empty());
    rig.escapeMode();
    rig.line.feed({1, 2, 3});
    rig.driver->calls.clear();
    // In escape mode SendEscape writes 0xFF and the code, purges once and drops the pending 1, 2,
    // 3 from the receive side.
    EXPECT_EQ(rig.port->SendEscape(0x5A), 0);
    EXPECT_EQ(rig.line.written, (Bytes{0xFF, 0x5A}));
    EXPECT_EQ(rig.driver->calls, (QStringList{"purge 1"}));
    EXPECT_TRUE(rig.line.rx.empty());
    EXPECT_EQ(rig.instrument.escapes, (Bytes{0x5A}));
}

TEST(PortUSBEscape, RefusedPairResetsAndFails) {
    UsbRig rig(false);
    rig.escapeMode();
    rig.line.writeFailures = 1;
    // One refused write of the doubled 0xFF pair writes nothing, resets the device and returns -1,
    // while the link stays open as 5.
    EXPECT_EQ(rig.port->WriteByte(0xFF), -1);
    EXPECT_TRUE(rig.line.written.empty());
    EXPECT_TRUE(rig.driver->calls.contains("reset"));
    EXPECT_EQ(rig.port->IsOpen(), 5);
}

TEST(PortUSBPutcom, RetriesThenReportsTheFailure) {
    UsbRig rig(false);
    // Three refused writes are retried and the byte is still written once.
    rig.line.writeFailures = 3;
    rig.port->putcom(0x33);
    EXPECT_EQ(rig.line.written, (Bytes{0x33}));

    rig.line.writeFailures = 1000;
    // When the writes keep failing, putcom raises and the link ends fully closed: State, Handle
    // and the driver's open handle are all 0.
    EXPECT_EQ(raisedText([&] { rig.port->putcom(0x34); }), "Port err. putcom");
    EXPECT_EQ(rig.port->State, 0);
    EXPECT_EQ(rig.port->Handle, 0u);
    EXPECT_EQ(rig.driver->openHandle, 0u);
}

TEST(PortUSBReset, ReopenFailureClosesTheLink) {
    UsbRig rig(false);
    rig.driver->openFailures = -1;
    // When the device does not open again after Reset, the link closes and later writes raise.
    rig.port->Reset();
    EXPECT_EQ(rig.port->State, 0);
    EXPECT_EQ(rig.port->Handle, 0u);
    EXPECT_EQ(raisedText([&] { rig.port->putcom(1); }), "Port err. putcom");
}

// The converter layer learns of the loss only during the settling pause
// after a refused write: the pause ends at the next slice, and the link
// closes and says so at once, rather than a second later after a reopen.
TEST(PortUSBReset, SettlingPauseEndsWhenTheDeviceIsFoundGone) {
    UsbRig rig(false);
    int notices = 0;
    rig.port->OnLinkLost = [&] { ++notices; };
    int pauses = 0;
    // The second pause marks the driver as lost, so the settling pause ends early: less than 100
    // ms is slept and no reopen is attempted.
    rig.services.onSleep = [&](uint32_t) {
        if (++pauses == 2) rig.driver->lost = true;
    };
    rig.line.writeFailures = 1;
    const uint64_t slept = rig.services.sleptMs;
    EXPECT_EQ(rig.port->WriteByte(0x33), -1);
    EXPECT_LT(rig.services.sleptMs - slept, 100u);
    EXPECT_EQ(rig.driver->calls, (QStringList{"reset", "close"}));
    EXPECT_EQ(rig.port->IsOpen(), 0);
    EXPECT_EQ(rig.port->Handle, 0u);
    EXPECT_TRUE(rig.port->LinkLost);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(raisedText([&] { rig.port->putcom(0x34); }), "Port err. putcom");
    // OnLinkLost fires only once; the later raising putcom does not report the loss again.
    EXPECT_EQ(notices, 1);
}

TEST(PortUSBReset, RestoresTheOpeningRate) {
    UsbRig rig(false);
    rig.port->SetBaudRate(9600);
    rig.port->Reset();
    // Reset reopens the device at the opening rate of 38400 and not at the 9600 set afterwards.
    EXPECT_EQ(rig.driver->calls, (QStringList{"baud 9600", "reset", "close", "open", "baud 38400",
                                              "latency 4", "transfer 400", "purge 1"}));
    EXPECT_EQ(rig.port->IsOpen(), 5);
}

TEST(PortUSBSetcmd, EchoedCommandAfterPurge) {
    UsbRig rig;
    EXPECT_TRUE(rig.port->Setcmd(0x21, 500));
    EXPECT_EQ(rig.line.written, (Bytes{0x40, 0x21, 0xDE}));
    EXPECT_EQ(rig.instrument.commands, (std::vector<uint8_t>{0x21}));
    // USB Setcmd purges twice, so stale bytes left from the synchronisation cannot be taken as the
    // answer to the command.
    EXPECT_EQ(rig.driver->calls.count("purge 1"), 2);
    EXPECT_EQ(rig.services.busyDepth, 0);
}

TEST(PortUSBSetcmd, StaleEchoesArePurged) {
    UsbRig rig(false);
    // The instrument echoes each 0x40 twice; the second echo must not be
    // taken as the answer to the command.
    rig.line.onWrite = [&](uint8_t b) {
        // Each 0x40 is echoed twice; the pair is answered 0x21 when its complement 0xDE arrives.
        if (b == 0x40) rig.line.feed({0x40, 0x40});
        if (b == 0xDE) rig.line.feed({0x21});
    };
    EXPECT_TRUE(rig.port->Setcmd(0x21, 500));
}

TEST(PortUSBSetcmd, NoSyncEchoWrites22AndFails) {
    UsbRig rig(false);
    EXPECT_FALSE(rig.port->Setcmd(0x21, 500));
    // With no echo the USB link writes 22 synchronisation bytes, one more than the serial link,
    // and never sends the command.
    EXPECT_EQ(rig.line.written, Bytes(22, 0x40));
    EXPECT_EQ(rig.services.busyDepth, 0);
}

TEST(PortUSBSetcmd, SilentExchangeIsBoundedAndPowerOffRaises) {
    UsbRig rig(false);
    rig.line.onWrite = [&](uint8_t b) {
        if (b == 0x40) rig.line.feed({0x40});
    };
    rig.port->WaitLimitMs = 5000;
    // The instrument echoes only the synchronisation byte, so the command is never answered and
    // Setcmd gives up within this 5000 ms limit.
    EXPECT_FALSE(rig.port->Setcmd(0x21, 500));

    // With no byte at all after the synchronisation the exchange gives up
    // long before the link's wait limit, on the program's clock: the
    // instrument answered the synchronisation and then fell silent.
    rig.port->WaitLimitMs = 60000;
    const uint32_t before = rig.services.clockMs;
    // With a 20 ms time-out the silence ends the exchange in under 4000 ms, although the limit is
    // 60000.
    EXPECT_FALSE(rig.port->Setcmd(0x21, 20));
    EXPECT_LT(rig.services.clockMs - before, 4000u);

    // A busy board (0xFF) is asked again until the wait limit, and
    // power-off meanwhile raises.
    rig.line.onWrite = [&](uint8_t b) { rig.line.feed({b == 0x40 ? uint8_t(0x40) : uint8_t(0xFF)}); };
    rig.line.written.clear();
    rig.services.onProcessEvents = [&] {
        if (rig.line.written.size() > 200) rig.port->Close();
    };
    // Every byte after the synchronisation is answered 0xFF, so Setcmd keeps asking until the pump
    // closes the port past 200 written bytes, and then it raises.
    EXPECT_EQ(raisedText([&] { rig.port->Setcmd(0x21, 500); }), "Port err. Setcmd");
    EXPECT_GT(rig.line.written.size(), 200u);
}

TEST(PortUSBGetcmd, GoodPairIsConfirmed) {
    UsbRig rig;
    rig.instrument.startCommand(0x33);
    EXPECT_EQ(rig.port->Getcmd(), 0x33);
    // Getcmd writes 0x40 and then repeats the command back as its confirmation.
    EXPECT_EQ(rig.line.written, (Bytes{0x40, 0x33}));
    EXPECT_EQ(rig.instrument.commandsConfirmed, (std::vector<int>{0x33}));
}

TEST(PortUSBGetcmd, BadPairAskedAgain) {
    UsbRig rig;
    rig.instrument.badGetcmdPairs = 2;
    rig.instrument.startCommand(0x33);
    EXPECT_EQ(rig.port->Getcmd(), 0x33);
    // Each bad pair is answered 0xFF: two bad pairs give 0x40, 0xFF, 0xFF and then the confirming
    // 0x33.
    EXPECT_EQ(rig.line.written, (Bytes{0x40, 0xFF, 0xFF, 0x33}));
}

TEST(PortUSBGetcmd, ElevenBadPairsGiveUp) {
    UsbRig rig;
    rig.instrument.badGetcmdPairs = 100;
    rig.instrument.startCommand(0x33);
    EXPECT_EQ(rig.port->Getcmd(), -1);
    // Eleven bad pairs give 0x40 followed by eleven 0xFF, 12 bytes in all, and then Getcmd returns
    // -1.
    EXPECT_EQ(rig.line.written.size(), 12u);
    EXPECT_EQ(rig.line.written.back(), 0xFF);
}

TEST(PortUSBGetcmd, TimeoutIsNoHalfOfAPair) {
    UsbRig rig(false);
    int step = 0;
    rig.line.onWrite = [&](uint8_t b) {
        // Each 0xFF that Getcmd writes brings a fresh pair 0x21 0xDE from the instrument.
        if (b == 0xFF) rig.line.feed({0x21, 0xDE});
    };
    // The instrument's 0x40 comes; after the echo the command byte does not
    // come (both reads of it time out), then 0x00 does.
    rig.line.onEmptyRead = [&] {
        ++step;
        if (step == 1) rig.line.feed({0x40});
        if (step == 4) rig.line.feed({0x00});
    };
    EXPECT_EQ(rig.port->Getcmd(), 0x21);
    // The timed-out command byte and the late 0x00 are not taken as a pair: Getcmd answers 0xFF,
    // and only the fresh pair is confirmed.
    EXPECT_EQ(rig.line.written, (Bytes{0x40, 0xFF, 0x21}));
}

TEST(PortUSBGetcmd, WaitForTheInstrumentIsBounded) {
    UsbRig rig(false);
    rig.port->WaitLimitMs = 20000;
    // With no instrument at all, Getcmd returns -1 once the 20000 ms limit passes; a close during
    // the wait makes it raise instead.
    EXPECT_EQ(rig.port->Getcmd(), -1);
    rig.services.onProcessEvents = [&] { rig.port->Close(); };
    EXPECT_EQ(raisedText([&] { rig.port->Getcmd(); }), "Port err. Getcmd");
}

TEST(PortUSBSetters, OpenAndClosedLink) {
    {
        UsbRig rig(false);
        rig.port->SetStopBits(2);
        EXPECT_EQ(rig.port->GetStopBits(), 2);
        EXPECT_EQ(rig.port->GetDataBits(), 8);
        rig.port->SetParity(7);
        EXPECT_EQ(rig.port->GetParity(), 0);
        rig.port->SetParity(3);
        rig.port->SetDataBits(7);
        // Each setter sends all three values again. Parity 7 is stored as 0 and still sent, so the
        // calls go 8 2 0, 8 2 0, 8 2 3, then 7 2 3.
        EXPECT_EQ(rig.driver->calls, (QStringList{"data 8 2 0", "data 8 2 0", "data 8 2 3", "data 7 2 3"}));
        rig.driver->calls.clear();
        rig.port->SetXonXoff(1);
        EXPECT_EQ(rig.port->NoFlowControl, 0);
        rig.port->SetRtsCts(1);
        EXPECT_EQ(rig.port->GetXonXoff(), 0);
        EXPECT_EQ(rig.port->GetRtsCts(), 1);
        rig.port->SetDtrDsr(0);
        EXPECT_EQ(rig.port->NoFlowControl, 1);
        EXPECT_EQ(rig.port->GetRtsCts(), 0);
        // Each flow setter replaces the one before: RtsCts clears XonXoff, and SetDtrDsr(0) leaves
        // no flow control with NoFlowControl 1.
        EXPECT_EQ(rig.driver->calls, (QStringList{"flow 0x400 17 19", "flow 0x100 0 0", "flow 0x0 0 0"}));
    }
    {
        UsbRig rig(false, false);
        rig.port->SetStopBits(2);
        rig.port->SetParity(2);
        rig.port->SetDataBits(7);
        rig.port->SetXonXoff(1);
        rig.port->SetDtr(1);
        EXPECT_EQ(rig.port->GetStopBits(), 1);
        EXPECT_EQ(rig.port->GetParity(), 0);
        EXPECT_EQ(rig.port->GetDataBits(), 8);
        EXPECT_EQ(rig.port->GetXonXoff(), 0);
        EXPECT_EQ(rig.port->NoFlowControl, 1);
        EXPECT_EQ(rig.port->GetDtr(), 0);
        // On a closed link the setters make no driver call and change nothing, so the getters
        // still give their defaults.
        EXPECT_TRUE(rig.driver->calls.isEmpty());
    }
}

TEST(PortUSB, FixedAnswersAndLineIn) {
    UsbRig rig(false);
    QString name;
    EXPECT_EQ(rig.port->PortTypeName(name), "USB");
    EXPECT_EQ(rig.port->MaxBaudRate(), 273000);
    EXPECT_EQ(rig.port->GetLineIn(), 0);
    rig.driver->modem = 0x20;
    // GetLineIn answers 1 when the driver's modem value is 0x20 and 0 when it is 0.
    EXPECT_EQ(rig.port->GetLineIn(), 1);
    rig.driver->devices = 3;
    EXPECT_EQ(TPortUSB::DeviceCount(rig.port->Driver()), 3);
}

TEST(PortUSBReads, RetryOnceAndNeverHandOutAFailedRead) {
    UsbRig rig(false);
    // An empty line gives -1 from ReadByteTimed. ReadByte reads again after one empty read, so the
    // 0xFF fed then is returned as 0xFF.
    EXPECT_EQ(rig.port->ReadByteTimed(1000), -1);
    int empty = 0;
    rig.line.onEmptyRead = [&] {
        if (++empty == 1) rig.line.feed({0xFF});
    };
    EXPECT_EQ(rig.port->ReadByte(), 0xFF);
    rig.line.feed({7});
    EXPECT_EQ(rig.port->Getcom(), 7);
    rig.port->WaitLimitMs = 1000;
    EXPECT_EQ(raisedText([&] { rig.port->Getcom(); }), "Port err. Getcom");
}

TEST(PortUSBSyncAndIdentify, LinesAndFailure) {
    {
        UsbRig rig;
        rig.instrument.armIdentify("MESK 3.1", "RX4");
        QString l1, l2;
        EXPECT_TRUE(rig.port->SyncAndIdentify(l1, l2));
        EXPECT_EQ(l1, "MESK 3.1");
        EXPECT_EQ(l2, "RX4");
    }
    {
        UsbRig rig(false);
        rig.port->WaitLimitMs = 100000;
        QString l1, l2;
        EXPECT_FALSE(rig.port->SyncAndIdentify(l1, l2));
        // A silent instrument leads to a single "Unknown Baudrate" box.
        EXPECT_EQ(rig.services.boxTexts(), QStringList{"Unknown Baudrate"});
    }
}

TEST(PortUSBBlocks, DownloadThroughTheEscapeLink) {
    UsbRig rig;
    rig.escapeMode();
    // Sequence bytes and data are plain; the start byte 0 is unaffected.
    const Bytes data = pattern(2000);
    rig.instrument.armDownload(data);
    RecordingProgress bar;
    ASSERT_TRUE(rig.port->xbtCload(&bar, nullptr));
    // 2000 bytes downloaded through the escape link arrive in Stream unchanged.
    EXPECT_EQ(rig.port->Stream, data);
}

// The converter pulled out while a block is written: the refused write resets
// the device, the device does not open again, the link closes, says so once,
// and the block write fails instead of passing as written.
TEST(PortUSBReset, DeadDeviceEndsABlockWriteWithTheLinkClosed) {
    UsbRig rig(false);
    int notices = 0;
    rig.port->OnLinkLost = [&] { ++notices; };
    rig.line.writeFailures = 1 << 30;
    rig.driver->openFailures = -1;
    rig.driver->calls.clear();
    const Bytes block = pattern(64);
    // The block write raises instead of passing as written, and no byte reaches the line.
    EXPECT_EQ(raisedText([&] { rig.port->WriteBlockChecked(block.data(), int(block.size())); }), "Port err. putcom");
    EXPECT_TRUE(rig.line.written.empty());
    const QStringList& calls = rig.driver->calls;
    const int reset = int(calls.indexOf(QStringLiteral("reset")));
    ASSERT_GE(reset, 0) << calls.join(",").toStdString();
    // The calls that follow the reset are close and then open, which fails and leaves the link
    // closed with "lost" in LinkError.
    EXPECT_EQ(calls.mid(reset + 1, 2), (QStringList{"close", "open"}));
    EXPECT_EQ(rig.port->IsOpen(), 0);
    EXPECT_TRUE(rig.port->LinkLost);
    EXPECT_TRUE(rig.port->LinkError.contains(QStringLiteral("lost"))) << rig.port->LinkError.toStdString();
    EXPECT_EQ(notices, 1);
}

// Waits that see no progress pause between their polls: a good share of the
// time a wait spends passes in sleeps (each poll here also costs a tick of
// the simulated clock), where a loop polling flat out sleeps not at all.
TEST(LinkWaits, PollingLoopsPause) {
    struct Case {
        const char* name;
        std::function<void(ComRig*, UsbRig*)> arm;
        std::function<void(ComRig*, UsbRig*)> run;
        bool usb;
    };
    const Case cases[] = {
        {"serial transmit queue that never drains",
         [](ComRig* c, UsbRig*) { c->control->txCount = 3; },
         [](ComRig* c, UsbRig*) { raisedText([&] { c->port->putcom(0x40); }); }, false},
        {"serial command answered 0xFF for ever",
         [](ComRig* c, UsbRig*) { c->instrument.ffAnswers = 1 << 30; },
         [](ComRig* c, UsbRig*) { raisedText([&] { c->port->Setcmd(0x21, 0); }); }, false},
        {"USB command answered 0xFF for ever",
         [](ComRig*, UsbRig* u) { u->instrument.ffAnswers = 1 << 30; },
         [](ComRig*, UsbRig* u) { raisedText([&] { u->port->Setcmd(0x21, 0); }); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One rig at a time: each installs its own services.
        std::unique_ptr<ComRig> com;
        std::unique_ptr<UsbRig> usb;
        // These two raw pointers borrow from whichever rig the case built and stay valid for that
        // iteration only.
        testing_support::FakeServices* services = nullptr;
        TPortVirt* port = nullptr;
        if (c.usb) {
            usb = std::make_unique<UsbRig>();
            services = &usb->services;
            port = usb->port.get();
        } else {
            com = std::make_unique<ComRig>();
            services = &com->services;
            port = com->port.get();
        }
        port->WaitLimitMs = 2000;
        // Only the rig of the case exists; the other pointer is null.
        c.arm(com.get(), usb.get());
        const uint32_t t0 = services->clockMs;
        const uint64_t slept0 = services->sleptMs;
        c.run(com.get(), usb.get());
        const uint32_t elapsed = services->clockMs - t0;
        EXPECT_GE(elapsed, 2000u);
        // At least 30% of the elapsed time must pass in sleeps: 2000 ms elapsed needs at least 600
        // ms slept. The product is computed as a double so the fraction is not truncated.
        EXPECT_GE(double(services->sleptMs - slept0), 0.3 * elapsed) << "slept " << services->sleptMs - slept0
                                                                      << " of " << elapsed << " ms";
    }
}
