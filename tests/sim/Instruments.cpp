#include "sim/Instruments.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {

namespace {

constexpr int kRecordCapacity = 76800;
constexpr double kSampleClockHz = 76800.0;
// Receiver configuration block: frequency, segment words (76,800 Hz samples),
// sample-rate divider.
constexpr size_t kConfigFrequency = 12;
constexpr size_t kConfigSegments = 20;
constexpr size_t kConfigDivider = 92;
// Segments of the noise window, first pulse, first, second and third record,
// second pulse.
constexpr int kSegNoise = 0, kSegPulse1 = 5, kSegRecord1 = 7, kSegPulse2 = 12, kSegRecord2 = 14, kSegRecord3 = 16;

int32_t i32At(const Bytes& b, size_t at) {
    if (at + 4 > b.size()) return 0;
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(b[at + size_t(i)]) << (8 * i);
    return int32_t(u);
}

float f32At(const Bytes& b, size_t at) {
    const int32_t i = i32At(b, at);
    float v;
    std::memcpy(&v, &i, 4);
    return v;
}

} // namespace

bool modelFromNumber(int number, Model& model) {
    switch (number) {
    case 9: model = Model::Basic; return true;
    case 7: model = Model::Light; return true;
    case 64: model = Model::MultiReceiver; return true;
    default: return false;
    }
}

Instrument::Instrument(Model model, const NmrSite& site) : signal(site), model_(model) {
    handshake.modelCode = model == Model::MultiReceiver ? 64 : 9;
    if (model == Model::Light) basic.boardType = 7;
    // A healthy instrument: good battery, converter, gain factor and loop.
    basic.strobeToggles = true;
    basic.onStart = [this] { recordBasicStack(); };
    boards.onSequence = [this] { recordMultiReceiverStack(); };
}

void Instrument::install(SimInstrument& instrument) {
    instrument_ = &instrument;
    if (model_ == Model::MultiReceiver) {
        boards.install(instrument);
        // The charge: DC/DC 1 reports the target as reached at once and keeps it.
        for (int a : {129, 130}) {
            boards.bus.on(a, 2, 4, [a](ProtonBusResponder& r, const Bytes& p) {
                r.dcdc[a].charging = f32At(p, 0);
                r.dcdc[a].udc = r.dcdc[a].charging;
            });
        }
    } else {
        basic.install(instrument);
    }
    driverData_ = instrument.onData;
    driverEchoSync_ = instrument.echoSync;
    hangup();
    instrument.onData = [this](uint8_t b, SimInstrument& m, Bytes& out) { onData(b, m, out); };
}

void Instrument::hangup() {
    driverMode_ = false;
    completedSeen_ = handshake.completed;
    // No link-level echo until the handshake is over.
    if (instrument_) instrument_->echoSync = false;
}

void Instrument::onData(uint8_t b, SimInstrument& m, Bytes& out) {
    if (!driverMode_) {
        handshake.receive(b, out);
        if (handshake.completed != completedSeen_) {
            driverMode_ = true;
            m.echoSync = driverEchoSync_;
        }
        return;
    }
    if (driverData_) driverData_(b, m, out);
}

// The basic model's records follow the sequence last uploaded: its words
// hold the sample counts of the six records, its last word the pulse phase.
void Instrument::recordBasicStack() {
    const std::vector<int> words =
        basic.sequenceUploads.empty() ? std::vector<int>(14, 0) : basic.sequenceUploads.back();
    auto word = [&](size_t i) { return i < words.size() ? std::clamp(words[i], 0, kRecordCapacity) : 0; };
    const int sign = words.size() >= 14 && words[13] < 0 ? -1 : 1;
    const double hz = basic.frequencies.empty() ? 2000.0 : basic.frequencies.back() / 10.0;
    const double dtMs = 4000.0 / std::max(hz, 100.0);
    const double volts = basic.udcCount * 0.0125;
    const double a = signal.site().amplitudeForVolts(volts);
    const double i = volts * signal.site().currentPerVolt;
    basic.records[0] = signal.baseband(word(0), dtMs, hz, 0.0, sign);
    basic.records[1] = signal.current(word(2), i);
    basic.records[2] = signal.baseband(word(4), dtMs, hz, a, sign);
    basic.records[3] = signal.current(word(6), word(6) > 1 ? i : 0.0);
    basic.records[4] = signal.baseband(word(8), dtMs, hz, 0.5 * a, sign);
    basic.records[5] = signal.baseband(word(10), dtMs, hz, 0.0, sign);
    stacks.push_back({volts, a, sign});
}

// The multi-receiver records follow receiver 1's configuration block: its
// segment words give the windows in samples of the 76,800 Hz clock, its
// divider the sampling interval, its frequency the carrier.
void Instrument::recordMultiReceiverStack() {
    const Bytes& config = boards.bus.rx[0].config;
    const int divider = std::clamp(int(i32At(config, kConfigDivider)), 1, 8);
    float hz = f32At(config, kConfigFrequency);
    if (!(hz > 100.0f && hz < 10000.0f)) hz = boards.bus.rx[0].frequency;
    if (!(hz > 100.0f && hz < 10000.0f)) hz = 2000.0f;
    const double dt = divider / kSampleClockHz;
    auto count = [&](int segment) {
        return std::clamp(int(i32At(config, kConfigSegments + 4 * size_t(segment))) / divider, 0, kRecordCapacity);
    };
    const double volts = std::max(0.0f, boards.bus.dcdc[129].charging);
    const double a = signal.site().amplitudeForVolts(volts);
    const int windows[4] = {count(kSegNoise), count(kSegRecord1), count(kSegRecord2), count(kSegRecord3)};
    const double amplitudes[4] = {0.0, a, 0.5 * a, 0.0};
    for (int s = 0; s < 4; ++s) {
        auto rec = signal.receivers(windows[s], dt, hz, amplitudes[s]);
        for (int r = 0; r < 4; ++r) boards.rxRecords[r][size_t(s)] = std::move(rec[size_t(r)]);
    }
    const double current = volts * signal.site().currentPerVolt;
    boards.txRecords[0] = signal.transmitter(count(kSegPulse1), dt, hz, current);
    boards.txRecords[1] = signal.transmitter(count(kSegPulse2), dt, hz, current);
    stacks.push_back({volts, a, 1});
}

} // namespace sim
