// instrument-sim: one simulated instrument on a pseudo-terminal, so that
// Quillstane can be tried without hardware. The first line of the output is
// the device path to give the program (COM: "Port1Path", USB link:
// "UsbDevicePath" under [Initialisation] of the settings file); the
// instrument then answers until the program is killed.
//
//     instrument-sim --model 9|7|64 [--silent-after N] [--vanish-after N]
//                    [--corrupt-every N] [--slow BAUD]
#include "sim/Instruments.h"
#include "sim/PtyInstrument.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop = true; }

int usage(const char* why) {
    if (why && *why) std::fprintf(stderr, "instrument-sim: %s\n", why);
    std::fprintf(stderr,
                 "usage: instrument-sim --model 9|7|64 [--silent-after N] [--vanish-after N]\n"
                 "                      [--corrupt-every N] [--slow BAUD]\n"
                 "  --model 9        the basic instrument\n"
                 "  --model 7        its light variant\n"
                 "  --model 64       the multi-receiver instrument (use it as the USB link)\n"
                 "  --silent-after N stop answering after N bytes from the program\n"
                 "  --vanish-after N close the line after N bytes (an unplugged cable)\n"
                 "  --corrupt-every N spoil one byte in N sent\n"
                 "  --slow BAUD      send at that line rate\n");
    return 2;
}

// A whole non-negative number within [lo, hi], or false.
bool number(const char* text, long long lo, long long hi, long long& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    value = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int modelNumber = 0;
    sim::PtyOptions options;
    options.holdSlave = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return usage(nullptr), 0;
        if (i + 1 >= argc) return usage(("missing value after " + arg).c_str());
        const char* value = argv[++i];
        long long v = 0;
        if (arg == "--model" && number(value, 0, 255, v)) modelNumber = int(v);
        else if (arg == "--silent-after" && number(value, 0, INT64_MAX, v)) options.silentAfter = v;
        else if (arg == "--vanish-after" && number(value, 0, INT64_MAX, v)) options.vanishAfter = v;
        else if (arg == "--corrupt-every" && number(value, 1, INT64_MAX, v)) options.corruptEvery = v;
        else if (arg == "--slow" && number(value, 50, 100000000, v)) options.baud = int(v);
        else return usage(("bad option or value: " + arg + " " + value).c_str());
    }
    sim::Model model;
    if (!sim::modelFromNumber(modelNumber, model)) return usage("--model must be 9, 7 or 64");

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);

    sim::Instrument instrument(model);   // outlives the pty's thread
    sim::PtyInstrument pty(options);
    if (!pty.ok()) {
        std::fprintf(stderr, "instrument-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    pty.with([&](sim::SimInstrument& m) {
        instrument.install(m);
        pty.onHangup = [&] { instrument.hangup(); };
        return 0;
    });
    std::printf("%s\n", pty.slavePath().toLocal8Bit().constData());
    std::fflush(stdout);
    std::fprintf(stderr, "instrument-sim: model %d on %s; stop with Ctrl+C\n", modelNumber,
                 pty.slavePath().toLocal8Bit().constData());

    bool told = false;
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (pty.vanished() && !told) {
            told = true;
            std::fprintf(stderr, "instrument-sim: line closed after %lld bytes\n",
                         static_cast<long long>(pty.bytesReceived()));
        }
    }
    return 0;
}
