// Links on the in-memory stand-ins, opened and ready, for the port tests.
#pragma once

#include "port/Portcom.h"
#include "port/Portusb.h"
#include "sim/FakeLink.h"
#include "sim/SimInstrument.h"
#include "support/FakeServices.h"

#include <memory>
#include <string>
#include <vector>

// Runs f and returns the text of the plat::Exception it raised ("" if none).
template <class F>
std::string raisedText(F f) {
    // Only plat::Exception is caught; any other exception leaves the test.
    try {
        f();
    } catch (const plat::Exception& e) {
        return e.what();
    }
    // The empty result means f returned normally.
    return std::string();
}

struct ComRig {
    testing_support::FakeServices services;
    sim::FakeLine line;
    sim::SimInstrument instrument;
    sim::FakeSerialControl* control = nullptr;
    std::unique_ptr<TPortCOM> port;

    explicit ComRig(bool withInstrument = true, bool open = true) {
        // control keeps a raw pointer to the object handed to the port, so its calls can be read
        // afterwards.
        auto c = std::make_unique<sim::FakeSerialControl>(line);
        control = c.get();
        port = std::make_unique<TPortCOM>(nullptr, std::move(c));
        // Without an instrument the line answers nothing, and a test feeds the exact bytes it
        // wants.
        if (withInstrument) line.instrument = &instrument;
        if (open) port->Open(1, 38400, QString(), false, QString(), 0);
        // Clearing what Open wrote, the calls it made and what the instrument took in leaves each
        // test seeing only its own traffic.
        line.written.clear();
        control->calls.clear();
        instrument.received.clear();
    }
};

struct UsbRig {
    testing_support::FakeServices services;
    sim::FakeLine line;
    sim::SimInstrument instrument;
    sim::FakeUsbConverter* driver = nullptr;
    std::unique_ptr<TPortUSB> port;

    explicit UsbRig(bool withInstrument = true, bool open = true) {
        auto d = std::make_unique<sim::FakeUsbConverter>(line);
        driver = d.get();
        port = std::make_unique<TPortUSB>(nullptr, std::move(d));
        if (withInstrument) line.instrument = &instrument;
        // The USB link opens as port 5, where ComRig opens port 1.
        if (open) port->Open(5, 38400, QString(), false, QString(), 0);
        line.written.clear();
        driver->calls.clear();
        instrument.received.clear();
    }
    // The port's state flag and the instrument are switched together, so both sides agree on
    // escape mode.
    void escapeMode() { port->SetState(port->IsOpen() | psEscapeMode); instrument.escapeMode = true; }
};

// A progress bar and an error lamp that record what they were told.
struct RecordingProgress : TLinkProgress {
    // max stays -1 until SetRange is called, which shows whether a range was ever set.
    int max = -1;
    std::vector<int> positions;
    void SetRange(int m) override { max = m; }
    void SetPosition(int p) override { positions.push_back(p); }
};

struct RecordingLamp : TLinkIndicator {
    std::vector<bool> states;
    void SetVisible(bool v) override { states.push_back(v); }
};

inline sim::Bytes pattern(size_t n, int seed = 7) {
    sim::Bytes b(n);
    // Byte i is (i*31 + seed) mod 256; because 31 is odd, any 256 bytes in a row all differ. With
    // seed 7 the bytes start 7, 38, 69.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 31 + size_t(seed)) & 0xFF);
    return b;
}
