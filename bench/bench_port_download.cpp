// Bulk download through the serial link and QSerialPort against the
// instrument simulator on a pseudo-terminal: the link's own cost per byte.
// A 273000-baud converter moves about 27,300 bytes per second; the link must
// stay well above that.
#include "port/Portcom.h"
#include "port/Portusb.h"
#include "platform/SerialControl.h"
#include "platform/UsbConverter.h"
#include "sim/PtyInstrument.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

sim::Bytes payload(size_t n) {
    sim::Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 13 + 5);
    return b;
}

// QSerialPort wants an application object on the calling thread.
struct AppScope {
    int argc = 1;
    char name[16] = "benchmarks";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    AppScope() {
        if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
    }
};

void runDownload(benchmark::State& state, TPortVirt& port, sim::PtyInstrument& pty) {
    const sim::Bytes data = payload(size_t(state.range(0)));
    for (auto _ : state) {
        pty.with([&](sim::SimInstrument& m) { m.armDownload(data); });
        if (!port.xbtCload(nullptr, nullptr) || port.Stream.size() != data.size()) {
            state.SkipWithError("download failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_SerialDownload(benchmark::State& state) {
    AppScope scope;
    sim::PtyInstrument pty;
    plat::SerialControl::setPortPath(1, pty.slavePath());
    TPortCOM port;
    if (port.Open(1, 115200, QString(), false, QString(), 0) <= 0) {
        state.SkipWithError("cannot open the pseudo-terminal");
        return;
    }
    runDownload(state, port, pty);
    port.Close();
    plat::SerialControl::resetPortPaths();
}

void BM_UsbDownload(benchmark::State& state) {
    AppScope scope;
    sim::PtyInstrument pty;
    plat::SerialUsbConverter::setDevicePath(pty.slavePath());
    TPortUSB port;
    if (port.Open(5, 273000, QString(), false, QString(), 0) <= 0) {
        state.SkipWithError("cannot open the pseudo-terminal");
        return;
    }
    runDownload(state, port, pty);
    port.Close();
    plat::SerialUsbConverter::setDevicePath(QString());
}

} // namespace

BENCHMARK(BM_SerialDownload)->Arg(256 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UsbDownload)->Arg(256 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();
