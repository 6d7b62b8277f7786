// instrument-sim: one simulated instrument on a pseudo-terminal, so that
// Quillstane can be tried without hardware. The first line of the output is
// the device path to give the program (COM: "Port1Path", USB link:
// "UsbDevicePath" under [Initialisation] of the settings file); the
// instrument then answers until the program is killed. The pseudo-terminal
// gets a new path at every start; with --link PATH the same PATH, a symbolic
// link to it, serves every start, so the settings are written once.
//
//     instrument-sim --model 9|7|64 [--link PATH] [--silent-after N]
//                    [--vanish-after N] [--corrupt-every N] [--slow BAUD]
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
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop = true; }

int usage(const char* why) {
    if (why && *why) std::fprintf(stderr, "instrument-sim: %s\n", why);
    std::fprintf(stderr,
                 "usage: instrument-sim --model 9|7|64 [--link PATH] [--silent-after N]\n"
                 "                      [--vanish-after N] [--corrupt-every N] [--slow BAUD]\n"
                 "  --model 9        the basic instrument\n"
                 "  --model 7        its light variant\n"
                 "  --model 64       the multi-receiver instrument (use it as the USB link)\n"
                 "  --link PATH      also serve the line as PATH, a symbolic link that\n"
                 "                   stays the same from one start to the next\n"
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

// The fixed link to the line. A link left by an earlier run is replaced in
// one step (a new link renamed over it); anything else at that path is not
// touched.
class FixedLink {
public:
    bool make(const std::string& path, const std::string& target, std::string& why) {
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            why = path + " exists and is not a symbolic link; it is left as it is";
            return false;
        }
        const std::string temporary = path + ".new" + std::to_string(::getpid());
        ::unlink(temporary.c_str());
        if (::symlink(target.c_str(), temporary.c_str()) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
            why = "cannot make the link " + path + ": " + std::strerror(errno);
            ::unlink(temporary.c_str());
            return false;
        }
        path_ = path;
        target_ = target;
        return true;
    }
    // Removed at the end unless another run has taken the path over since.
    ~FixedLink() {
        if (path_.empty()) return;
        char buf[4096];
        const ssize_t n = ::readlink(path_.c_str(), buf, sizeof buf);
        if (n > 0 && std::string(buf, size_t(n)) == target_) ::unlink(path_.c_str());
    }

private:
    std::string path_;
    std::string target_;
};

} // namespace

int main(int argc, char** argv) {
    int modelNumber = 0;
    std::string linkPath;
    sim::PtyOptions options;
    options.holdSlave = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return usage(nullptr), 0;
        if (i + 1 >= argc) return usage(("missing value after " + arg).c_str());
        const char* value = argv[++i];
        long long v = 0;
        if (arg == "--model" && number(value, 0, 255, v)) modelNumber = int(v);
        else if (arg == "--link" && *value) linkPath = value;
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
    const std::string slave = pty.slavePath().toLocal8Bit().constData();
    FixedLink link;
    if (!linkPath.empty()) {
        std::string why;
        if (!link.make(linkPath, slave, why)) {
            std::fprintf(stderr, "instrument-sim: %s\n", why.c_str());
            return 1;
        }
    }
    const std::string line = linkPath.empty() ? slave : linkPath;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "instrument-sim: model %d on %s; stop with Ctrl+C\n", modelNumber, line.c_str());

    bool told = false, toldSilent = false;
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (options.silentAfter >= 0 && pty.bytesReceived() > options.silentAfter && !toldSilent) {
            toldSilent = true;
            std::fprintf(stderr, "instrument-sim: silent from now on, after %lld bytes\n",
                         static_cast<long long>(options.silentAfter));
        }
        if (pty.vanished() && !told) {
            told = true;
            std::fprintf(stderr, "instrument-sim: line closed after %lld bytes\n",
                         static_cast<long long>(pty.bytesReceived()));
        }
    }
    std::fprintf(stderr, "instrument-sim: %lld bytes received in all\n",
                 static_cast<long long>(pty.bytesReceived()));
    return 0;
}
