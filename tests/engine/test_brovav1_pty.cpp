// The basic-model driver end to end through the serial link on a
// pseudo-terminal, against the scripted basic instrument.
#include "engine/Brovav1.h"

#include "port/Portcom.h"
#include "sim/BasicModelSim.h"
#include "sim/PtyInstrument.h"
#include "support/FakeServices.h"
#include "support/PtyClock.h"

#include <gtest/gtest.h>

namespace {

// Connects the scripted basic model to a pseudo-terminal and maps serial port 1 to the pty's slave
// side, so the driver's own serial code talks to the model.
struct PtyDriverRig {
    testing_support::FakeServices services;
    sim::BasicModelSim model;     // outlives the pty's thread
    sim::PtyInstrument pty;
    std::unique_ptr<TPortCOM> port;

    PtyDriverRig() {
        // The model's handlers are installed on the instrument the pty serves before any port is
        // opened on it.
        pty.with([&](sim::SimInstrument& m) { model.install(m); });
        testing_support::holdClockForAnswers(services, pty);
        // Port number 1 now names the pty's slave device, and the Open(1, ...) in the test depends
        // on this mapping.
        plat::SerialControl::setPortPath(1, pty.slavePath());
        port = std::make_unique<TPortCOM>();
    }
    ~PtyDriverRig() {
        // The port is dropped first, while the clock hold and the port-path mapping it was opened
        // under are still in place.
        port.reset();
        testing_support::releaseClock(services);
        plat::SerialControl::resetPortPaths();
    }
};

} // namespace

TEST(PtyBasicDriver, ConnectAndOneStack) {
    PtyDriverRig rig;
    ASSERT_TRUE(rig.pty.ok());
    ASSERT_EQ(rig.port->Open(1, 38400, QString(), false, QString(), 0), 1);
    rig.pty.with([&](sim::SimInstrument&) {
        rig.model.converterCurrent = 600;
        // Six records of 700 samples, where sample k of record i is (i + k, -k). Record 5's sample
        // 699 has real part 5 + 699 = 704, and record 1's sample 600 has imaginary part -600
        // before scaling.
        for (int i = 0; i < 6; ++i)
            for (int k = 0; k < 700; ++k) rig.model.records[size_t(i)].push_back({int16_t(i + k), int16_t(-k)});
        // One bad checksum on record 1, which the driver must answer with exactly one resend
        // request.
        rig.model.badChecksums[1] = 1;
        return 0;
    });
    TBrovaV1 brova(nullptr, rig.port.get());
    ASSERT_TRUE(brova.Connect());
    EXPECT_EQ(brova.BoardType, 3);
    EXPECT_EQ(brova.WindowsCompatible, 512);
    brova.LarmorFreq = 2000.0f;
    ASSERT_TRUE(brova.Acquire(50, true));
    EXPECT_EQ(brova.CurrentSignal->Blocks[5].count, 700);
    EXPECT_FLOAT_EQ(brova.CurrentSignal->Blocks[5].re[699], 704.0f);
    // Board 3 scales the current records by 8/3.
    EXPECT_FLOAT_EQ(brova.CurrentSignal->Blocks[1].im[600], -600.0f * 2.6666667f);
    // The model's counters are read through the pty's accessor, the same way the script was
    // written.
    rig.pty.with([&](sim::SimInstrument&) {
        EXPECT_EQ(rig.model.resendRequests, 1);
        // No word the model sent went unacknowledged.
        EXPECT_EQ(rig.model.cw.missedAcks, 0);
        return 0;
    });
}
