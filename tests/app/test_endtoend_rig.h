// The rig of the end-to-end tests: the main window on the instrument
// simulator through the real links, a sounding folder, and what reads
// the folder back.
#pragma once

#include "test_sim_rig.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "app/Restart.h"
#include "engine/Brovaproton.h"
#include "engine/Brovav1.h"
#include "engine/Signal.h"
#include "platform/SerialControl.h"
#include "platform/UsbConverter.h"
#include "sim/Instruments.h"
#include "sim/PtyInstrument.h"
#include "support/GraphPixels.h"
#include "support/PtyClock.h"

namespace {

// The fitted initial amplitude must be within this fraction of the one the
// simulator put in. The stack filter's exponential smoothing starts each
// record from rest, which takes about 13 % off the fitted amplitude of a
// 120 ms decay; noise, hum and the fit's own error add a little.
constexpr double kE0Tolerance = 0.20;
// Between moments the same bias holds: each moment's ratio of fitted to
// simulated amplitude is within this fraction of their mean.
constexpr double kE0RatioSpread = 0.05;
constexpr float kLarmorHz = 2075.0f;   // halfway between two power-line harmonics
// The settings panel's smallest sounding: five moments, here of two stacks.
constexpr int kMoments = 5;

// Lets window messages run until the window is off, for an operator's
// notice that comes from a queued call. The bound is only for a notice that
// never comes: a minute, far beyond what a busy machine running the
// sanitizer-built tests takes, so that it never decides a verdict by speed.
template <class Window>
void letQueuedNoticeThrough(Window* main) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (main->Powered && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Case {
    sim::Model model;
    const char* name;
};

inline int32_t i32At(const QByteArray& b, qsizetype at) {
    if (at < 0 || at + 4 > b.size()) return INT32_MIN;
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(uint8_t(b[at + i])) << (8 * i);
    return int32_t(u);
}

// Sample counts of a ".Pro" file, walked byte by byte: per receiver the four
// signal counts (empty for an absent receiver), then the two pulse channels.
// ok is false when the sizes do not add up to the file's length exactly.
struct ProCounts {
    bool ok = false;
    std::vector<std::vector<int>> receivers;
    std::vector<int> channels;
};

inline ProCounts readProCounts(const QString& path) {
    ProCounts c;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return c;
    const QByteArray b = f.readAll();
    if (i32At(b, 0) != 1 || i32At(b, 4) != 1044) return c;
    qsizetype at = 8 + 1044;
    auto samples = [&](std::vector<int>& into) {
        const int32_t bytes = i32At(b, at);
        if (bytes < 0 || bytes % 4 != 0 || at + 4 + bytes > b.size()) return false;
        into.push_back(bytes / 4);
        at += 4 + bytes;
        return true;
    };
    for (int r = 0; r < 4; ++r) {
        const int32_t size = i32At(b, at);
        at += 4;
        c.receivers.emplace_back();
        if (size == 0) continue;
        if (size != 176) return c;
        at += 176;
        for (int s = 0; s < 4; ++s)
            if (!samples(c.receivers.back())) return c;
    }
    const int32_t tx = i32At(b, at);
    at += 4;
    if (tx == 72) {
        at += 4 + 68;
        for (int k = 0; k < 2; ++k)
            if (!samples(c.channels)) return c;
    } else if (tx != 0) {
        return c;
    }
    c.ok = at == b.size();
    return c;
}

// The filled share of a bar gauge as drawn: its highlight along a row
// above the percentage text.
inline double gaugeFill(Gauge& gauge) {
    const QImage img = gauge.grab().toImage();
    const QColor fill = gauge.palette().color(QPalette::Highlight);
    const int y = 3;
    const int filled = testing_support::colourPixels(img, fill, QRect(0, y, img.width(), 1), QRect(), 10);
    return img.width() > 0 ? double(filled) / img.width() : 0.0;
}

struct EndToEndRig : power_rig::SimulatorRig {
    QString folder;

    virtual sim::Model model() const = 0;
    bool multi() const { return model() == sim::Model::MultiReceiver; }

    void SetUp() override {
        SimulatorRig::SetUp();
        ASSERT_NO_FATAL_FAILURE(connectSimulator(model()));
        main->LarmorFrequencyEdt->setText(QString::number(double(kLarmorHz)));
        folder = plat::joinPath(data, QStringLiteral("Sounding0001"));
        QDir().mkpath(folder);
        main->LastDirectory = folder;
        main->ScheduledStart = services.nowValue;
    }

    template <class F>
    auto onSim(F f) {
        return pty->with([&](sim::SimInstrument&) { return f(*instrument); });
    }
    bool exists(const QString& name) const { return QFileInfo::exists(plat::joinPath(folder, name)); }

    // Five moments of two stacks into the window's controls.
    void configure() {
        configureTwoStacks(kMoments);
        if (multi()) {
            // The other receivers serve as noise references.
            for (QCheckBox* c : {main->UsedForFilteringCb2, main->UsedForFilteringCb3, main->UsedForFilteringCb4})
                c->setChecked(true);
        }
    }
    // Runs f once, at the first message pump that sees the simulator at
    // least n stacks in (the n-th stack then still downloads or is processed).
    void atStack(int n, std::function<void()> f) {
        auto done = std::make_shared<bool>(false);
        services.onProcessEvents = [this, n, f, done] {
            if (!*done && simStacks() >= n) {
                *done = true;
                f();
            }
        };
    }

    // Set once strike has run.
    std::atomic<bool> struck{false};
    // Runs strike once, on the simulator's thread, after the first byte
    // after which pred holds (pred is asked after each byte until then).
    void strikeWhen(std::function<bool(sim::Instrument&)> pred, std::function<void(sim::Instrument&)> strike) {
        pty->with([&](sim::SimInstrument& m) {
            auto before = m.afterByte;
            m.afterByte = [this, before, pred, strike](uint8_t b) {
                if (before) before(b);
                if (!struck && pred(*instrument)) {
                    strike(*instrument);
                    struck = true;
                }
            };
            return 0;
        });
    }
};

struct EndToEnd : EndToEndRig, ::testing::WithParamInterface<Case> {
    sim::Model model() const override { return GetParam().model; }
};


// Red text pixels (the fault labels) in an image.
inline int redTextPixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90) ++n;
        }
    return n;
}

} // namespace
