// One stack of the multi-receiver instrument end to end: the driver on the
// USB-converter link and QSerialPort, against the simulated instrument on a
// pseudo-terminal whose output is paced at the converter's real line rate
// (273,000 baud). The line time of the bytes the instrument sent is what
// any program would wait for; the rest of each stack is the program's own
// cost (its protocol pauses, the processing, the link layers), reported as
// the counter own_ms beside wire_ms.
#include "engine/Brovaproton.h"
#include "engine/Handshake.h"
#include "platform/UsbConverter.h"
#include "port/Portusb.h"
#include "sim/Instruments.h"
#include "sim/PtyInstrument.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {

constexpr int kBaud = 273000;

struct AppScope {
    int argc = 1;
    char name[16] = "benchmarks";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    AppScope() {
        if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
    }
};

void BM_MultiReceiverStack(benchmark::State& state) {
    AppScope scope;
    sim::Instrument instrument(sim::Model::MultiReceiver);   // outlives the pty's thread
    sim::PtyOptions options;
    options.baud = kBaud;
    sim::PtyInstrument pty(options);
    pty.with([&](sim::SimInstrument& m) {
        instrument.install(m);
        return 0;
    });
    plat::SerialUsbConverter::setDevicePath(pty.slavePath());
    TPortUSB port;
    int32_t model = 0;
    if (port.Open(5, kBaud, QString(), false, QString(), 0) <= 0 || !RunHandshake(port, model) || model != 64) {
        state.SkipWithError("no multi-receiver instrument on the pseudo-terminal");
        plat::SerialUsbConverter::setDevicePath(QString());
        return;
    }
    {
        TBrovaProton dev(nullptr, &port);
        if (!dev.Connect()) {
            state.SkipWithError("the driver did not connect");
        } else {
            // A sounding's settings: 100 ms noise window, 40 ms pulse, 240 ms record.
            TConfig& c = dev.Config();
            c.LarmorFreq = 2075.0f;
            c.NoiseRecTime = 100;
            c.PulseDuration = 40;
            c.DeadTime = 40;
            c.SignalRecTime = 240;
            c.NbPulse = 0;
            c.FlagNoiseLevel = 1;
            c.NoiseLevel = 1e9f;
            // The converters' maximum as a loop tuning leaves it for a loop
            // that takes the full voltage.
            dev.Hardware().UdcSetpoint = dev.Hardware().UdcMax;
            dev.RangeReel = 1.0f;
            dev.AdcScale = 1.0f;
            dev.ShowUserConfig();
            // The stacks of a moment, as a sounding takes them: the first
            // charges the capacitors from the power-on's 0 V (a sounding does
            // that when it prepares the moment), and each has the converters
            // charge again for the next one while its records download.
            if (!dev.Acquire(100, true)) state.SkipWithError("the first stack failed");
            double ownMs = 0.0, wireMs = 0.0;
            for (auto _ : state) {
                const int64_t sent0 = pty.bytesSent();
                const auto t0 = std::chrono::steady_clock::now();
                const bool ok = dev.Acquire(100, true);
                const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                if (!ok) {
                    state.SkipWithError("the stack failed");
                    break;
                }
                const double wire = double(pty.bytesSent() - sent0) * 10.0 * 1000.0 / kBaud;
                wireMs += wire;
                ownMs += ms - wire;
            }
            const double n = double(std::max<int64_t>(state.iterations(), 1));
            state.counters["wire_ms"] = wireMs / n;
            state.counters["own_ms"] = ownMs / n;
        }
    }
    port.Close();
    plat::SerialUsbConverter::setDevicePath(QString());
}

} // namespace

BENCHMARK(BM_MultiReceiverStack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
