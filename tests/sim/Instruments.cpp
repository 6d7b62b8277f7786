#include "sim/Instruments.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {

namespace {

constexpr int kRecordCapacity = 76800;
// Basic model: the loop, and the converter's counts as the program reads them.
constexpr double kLoopGain = 5.0;          // loop volts per converter volt
constexpr double kUdcVoltsPerCount = 0.0125;
constexpr double kUantPerCount = 7.57002271006813e-05;
constexpr double kAmpsPerCount = 0.034336466853863996;
// Multi-receiver: amps per count of the transmitter channels.
constexpr double kTxChannelScale = 0.05;
// Share of the capacitors' voltage a transmitted pulse leaves.
constexpr float kChargeLeftByPulse = 0.5f;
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

void putU32(Bytes& b, size_t at, uint32_t v) {
    if (at + 4 > b.size()) b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void putF32(Bytes& b, size_t at, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    putU32(b, at, u);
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
    // The board types' converter, current-record and loop-voltage scales, as
    // the program applies them.
    if (model == Model::Light) {
        basic.boardType = 7;
        scales_ = {1.0, 0.5333333, 600.0};
        // The light board reads its battery at 1.09091 mV a count plus 0.5 V:
        // a charged 24 V battery.
        basic.batteryRaw = 21542;
    } else {
        basic.boardType = 3;
        scales_ = {1.115, 2.6666667, 2600.0};
    }
    // A healthy instrument: good battery, converter, gain factor and loop.
    basic.strobeToggles = true;
    basic.onStart = [this] { recordBasicStack(); };
    boards.onSequence = [this] {
        recordMultiReceiverStack();
        firePulse();
    };
}

void Instrument::install(SimInstrument& instrument) {
    instrument_ = &instrument;
    if (model_ == Model::MultiReceiver) {
        boards.install(instrument);
        // Receivers with a good gain factor on a connected loop.
        for (auto& [address, rx] : boards.bus.rx) {
            rx.calibration = {2500.0f, 0.3f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.75f, 0.0f};
        }
        // Noise records (in-phase and quadrature, raw counts) of the site.
        for (int a = 0; a < 4; ++a) {
            auto rec = signal.receivers(512, 1.0 / kSampleClockHz, 2000.0, 0.0);
            auto& [re, im] = boards.noise[a];
            re.clear();
            im.clear();
            for (size_t k = 0; k < 512; ++k) {
                re.push_back(float(int(rec[size_t(a)][k]) - 32768));
                im.push_back(float(int(rec[size_t(a)][(k + 128) % 512]) - 32768));
            }
        }
        // The charge: DC/DC 1 reports the target as reached at once and keeps it.
        // The generator: firmware 1.3 (acknowledged blocks), a channel scale,
        // and the loop's voltage and impedance after each charge.
        boards.bus.generator.info = Bytes(16, 0);
        putU32(boards.bus.generator.info, 0, 1);
        putU32(boards.bus.generator.info, 4, 3);
        putF32(boards.bus.generator.info, 12, float(kTxChannelScale));
        for (int a : {129, 130}) {
            boards.bus.dcdc[a].udc = 0.0f;   // discharged at power-on
            // A charged 24 V battery at 28 degrees.
            putF32(boards.bus.dcdc[a].status, 0, 24.6f);
            putF32(boards.bus.dcdc[a].status, 4, 28.0f);
            boards.bus.on(a, 2, 4, [a](ProtonBusResponder& r, const Bytes& p) {
                r.dcdc[a].charging = f32At(p, 0);
                r.dcdc[a].udc = r.dcdc[a].charging;
            });
        }
        // A pulse takes half the capacitors' charge, whether the sequence of
        // a stack fires it or the program asks for one; the converters charge
        // them again only when told: the charge command, or the broadcast
        // target with which the program has them charge for the next stack
        // while it downloads this one.
        boards.bus.on(128, 138, 0, [this](ProtonBusResponder& r, const Bytes&) {
            firePulse();
            r.replyInt32(r.generator.fireAnswer);
        });
        boards.bus.onBroadcast = [](ProtonBusResponder& r, const Bytes& p) {
            for (int a : {129, 130}) r.dcdc[a].udc = r.dcdc[a].charging = f32At(p, 0);
        };
        boards.bus.on(128, 134, 0, [this](ProtonBusResponder& r, const Bytes&) {
            Bytes info(16, 0);
            putF32(info, 0, float(kLoopGain * r.dcdc[129].udc));
            putF32(info, 4, float(loopImpedance));
            putF32(info, 12, 25.0f);
            r.reply(info);
        });
    } else {
        basic.install(instrument);
        // The loop voltage follows the charge: a loop of loopImpedance ohms
        // whose voltage is kLoopGain times the converter's.
        basic.cw.on('r', 0, [this](CodedWordResponder& r, const CodedWordResponder::Words&) {
            const double uant = kLoopGain * basicVolts();
            r.sendWord(std::clamp(int(std::lround((uant / scales_.uant + 0.25) / kUantPerCount)), 0, 32767));
        });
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

void Instrument::firePulse() {
    for (auto& [address, converter] : boards.bus.dcdc) converter.udc *= kChargeLeftByPulse;
}

double Instrument::basicVolts() const { return basic.udcCount * kUdcVoltsPerCount * scales_.udc; }

// The basic model's records follow the sequence last uploaded: its words
// hold the sample counts of the six records, its last word the pulse phase.
void Instrument::recordBasicStack() {
    const std::vector<int> words =
        basic.sequenceUploads.empty() ? std::vector<int>(14, 0) : basic.sequenceUploads.back();
    auto word = [&](size_t i) { return i < words.size() ? std::clamp(words[i], 0, kRecordCapacity) : 0; };
    const int sign = words.size() >= 14 && words[13] < 0 ? -1 : 1;
    const double hz = basic.frequencies.empty() ? 2000.0 : basic.frequencies.back() / 10.0;
    const double dtMs = 4000.0 / std::max(hz, 100.0);
    const double volts = basicVolts();
    const double a = signal.site().amplitudeForVolts(volts);
    // Current records in counts, such that loop voltage / peak current gives
    // the loop's impedance.
    const double i = sign * kLoopGain * volts / loopImpedance / (scales_.current * kAmpsPerCount);
    basic.records[0] = signal.baseband(word(0), dtMs, hz, 0.0, sign);
    basic.records[1] = signal.current(word(2), i);
    basic.records[2] = signal.baseband(word(4), dtMs, hz, a, sign);
    basic.records[3] = signal.current(word(6), word(6) > 1 ? i : 0.0);
    basic.records[4] = signal.baseband(word(8), dtMs, hz, 0.5 * a, sign);
    basic.records[5] = signal.baseband(word(10), dtMs, hz, 0.0, sign);
    Stack st{volts, a, sign, {}, {}, {}};
    for (const auto& r : basic.records) st.counts.push_back(int(r.size()));
    stacks.push_back(st);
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
    const double volts = std::max(0.0f, boards.bus.dcdc[129].udc);
    const double a = signal.site().amplitudeForVolts(volts);
    const int windows[4] = {count(kSegNoise), count(kSegRecord1), count(kSegRecord2), count(kSegRecord3)};
    const double amplitudes[4] = {0.0, a, 0.5 * a, 0.0};
    for (int s = 0; s < 4; ++s) {
        auto rec = signal.receivers(windows[s], dt, hz, amplitudes[s]);
        for (int r = 0; r < 4; ++r) boards.rxRecords[r][size_t(s)] = std::move(rec[size_t(r)]);
    }
    // The program turns the channel into amps with the negated channel scale.
    const double current = -kLoopGain * volts / loopImpedance / kTxChannelScale;
    boards.txRecords[0] = signal.transmitter(count(kSegPulse1), dt, hz, current);
    boards.txRecords[1] = signal.transmitter(count(kSegPulse2), dt, hz, current);
    stacks.push_back({volts, a, 1, {}, std::vector<int>(std::begin(windows), std::end(windows)),
                      {int(boards.txRecords[0].size()), int(boards.txRecords[1].size())}});
}

} // namespace sim
