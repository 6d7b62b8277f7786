// The main window's link on an instrument simulator behind a
// pseudo-terminal, for the tests that run whole soundings through the real
// links: the basic models on the serial control, the multi-receiver model on
// the USB converter.
#pragma once

#include <memory>

#include "test_power_rig.h"

#include "platform/SerialControl.h"
#include "platform/UsbConverter.h"
#include "sim/Instruments.h"
#include "sim/PtyInstrument.h"
#include "support/PtyClock.h"

namespace power_rig {

struct SimulatorRig : WindowRig {
    // The simulated instrument (in place of the rig's in-memory one); it
    // outlives the pseudo-terminal's thread, which serves it.
    std::unique_ptr<sim::Instrument> instrument;
    std::unique_ptr<sim::PtyInstrument> pty;

    void TearDown() override {
        WindowRig::TearDown();   // the window closes its link before the line goes
        disconnectSimulator();
    }

    // The model's simulator on a pseudo-terminal, and the window's link for
    // the model on it, made anew (the one the window made at its start was
    // never opened). The program's clock waits for the simulator's answers.
    void connectSimulator(sim::Model model) {
        instrument = std::make_unique<sim::Instrument>(model);
        sim::PtyOptions options;
        options.holdSlave = false;
        pty = std::make_unique<sim::PtyInstrument>(options);
        ASSERT_TRUE(pty->ok());
        testing_support::holdClockForAnswers(services, *pty);
        pty->with([&](sim::SimInstrument& m) {
            instrument->install(m);
            pty->onHangup = [this] { instrument->hangup(); };
            return 0;
        });
        delete main->Port;
        main->Port = nullptr;
        if (model == sim::Model::MultiReceiver) {
            plat::SerialUsbConverter::setDevicePath(pty->slavePath());
            TMainFrm::SetUsbDeviceCounter([] { return 1; });
            main->PortNum = 5;
        } else {
            plat::SerialControl::setPortPath(1, pty->slavePath());
            TMainFrm::SetUsbDeviceCounter([] { return 0; });
            main->PortNum = 1;
        }
        main->ShowPortImage(true);
        ASSERT_NE(main->Port, nullptr);
    }
    void disconnectSimulator() {
        testing_support::releaseClock(services);
        pty.reset();
        instrument.reset();
        plat::SerialControl::resetPortPaths();
        plat::SerialUsbConverter::setDevicePath(QString());
    }

    // Stacks the simulator has run so far.
    int simStacks() {
        return pty->with([this](sim::SimInstrument&) { return int(instrument->stacks.size()); });
    }
    // A sounding of the given moments of two stacks each into the window's
    // controls.
    void configureTwoStacks(int moments) {
        TBrova* d = main->Instrument;
        d->PulseMoment = moments;
        d->SetStackMax(2);
        d->FlagStackMax = 0;
        d->ShowUserConfig();
    }
};

} // namespace power_rig
