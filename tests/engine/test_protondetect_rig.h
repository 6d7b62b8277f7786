// A multi-receiver instrument on the in-memory USB link in escape mode: the
// simulated boards, the bus, the stack records, a bare TBrova for the
// settings, limits, parameters and flags, and a host that records what the
// receiver panels and the hardware view were given.
#pragma once

#include <QString>
#include <cstring>
#include <map>
#include <memory>
#include <initializer_list>
#include <vector>

#include "engine/Mailbox.h"
#include "engine/Brova.h"
#include "engine/proton/ProtonBus.h"
#include "engine/proton/ProtonDetect.h"
#include "engine/proton/ProtonHardView.h"
#include "port/PortRigs.h"
#include "sim/ProtonBoardsSim.h"

// Each call is stored per receiver, and the last value wins. std::map::count tells whether a
// receiver was ever touched.
struct RecordingProtonHost : ProtonHost {
    std::map<int, bool> panelEnabled;
    std::map<int, int> batteryFlag, batteryPercent;
    std::map<int, QString> batteryHint, version, gainFactor, phaseSignal, phaseCalibration, range, temperature, noise;
    // Every call is kept, in order.
    std::vector<bool> settingsEnabled;
    bool hardViewVisible = false;
    std::vector<QString> hardView;   // one line per call
    // Entry fields.
    std::map<int, int> shapeIndex;
    std::map<int, QString> sizeText, turnsText;

    void SetRxPanelEnabled(int r, bool e) override { panelEnabled[r] = e; }
    void SetRxBatteryFlag(int r, int i) override { batteryFlag[r] = i; }
    void SetRxBatteryGauge(int r, int p, const QString& h) override {
        batteryPercent[r] = p;
        batteryHint[r] = h;
    }
    void SetRxVersion(int r, const QString& t) override { version[r] = t; }
    void SetRxGainFactor(int r, const QString& t) override { gainFactor[r] = t; }
    void SetRxPhaseSignal(int r, const QString& t) override { phaseSignal[r] = t; }
    void SetRxPhaseCalibration(int r, const QString& t) override { phaseCalibration[r] = t; }
    void SetRxRange(int r, const QString& t) override { range[r] = t; }
    void SetRxTemperature(int r, const QString& t) override { temperature[r] = t; }
    void SetRxNoise(int r, const QString& t) override { noise[r] = t; }
    // Checking count first means asking does not insert an entry, so a receiver never given an
    // index reads −1.
    int RxLoopShapeIndex(int r) override { return shapeIndex.count(r) ? shapeIndex[r] : -1; }
    void SetRxLoopShapeIndex(int r, int index) override { shapeIndex[r] = index; }
    // operator[] gives an empty text for a receiver whose field was never filled.
    QString RxLoopSizeText(int r) override { return sizeText[r]; }
    QString RxTurnNumberText(int r) override { return turnsText[r]; }
    void SetSettingsEnabled(bool e) override { settingsEnabled.push_back(e); }
    bool HardViewVisible() override { return hardViewVisible; }
    // QString::arg drops a float's trailing zeros, so 23.0 shows as "23".
    void HardViewDcDc(int n, int id, float bat, float temp) override {
        hardView.push_back(QStringLiteral("dcdc%1 %2 %3 %4").arg(n).arg(id).arg(bat).arg(temp));
    }
    void HardViewGenerator(const StatusWords& w) override {
        hardView.push_back(QStringLiteral("generator %1 %2 %3 %4 %5").arg(w[0]).arg(w[1]).arg(w[2]).arg(w[3]).arg(w[4]));
    }
    void HardViewGeneratorUnknown() override { hardView.push_back("generator ***"); }
    void HardViewInductanceTemperature(float t) override { hardView.push_back(QStringLiteral("inductance %1").arg(t)); }
    void HardViewGeneratorVersion(int a, int b) override { hardView.push_back(QStringLiteral("version %1.%2").arg(a).arg(b)); }
    // Only words 0 and 4 go into the receiver line: the battery and the temperature.
    void HardViewReceiver(int r, const StatusWords& w) override {
        hardView.push_back(QStringLiteral("rx%1 %2 %3").arg(r).arg(w[0]).arg(w[4]));
    }
};

// Each float's bit pattern is emitted lowest byte first, whatever the host's byte order. floatOf
// in the driver tests reverses it.
inline sim::Bytes protonFloatBytes(std::initializer_list<float> values) {
    sim::Bytes b;
    for (float v : values) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(u >> (8 * i)));
    }
    return b;
}

// The DC/DC and battery views and the banner, recorded.
struct RecordingProtonViews : ViewFactory {
    // The log is shared, so views that the code under test makes and destroys still leave their
    // calls where the test can read them.
    struct Log {
        std::vector<int> dcdcVoltage, dcdcMaxLabel, dcdcMaxValue, dcdcFlag;
        std::vector<QString> banner;
    };
    std::shared_ptr<Log> log = std::make_shared<Log>();
    struct DcDc : DcDcView {
        std::shared_ptr<Log> log;
        void SetVoltage(int v) override { log->dcdcVoltage.push_back(v); }
        void SetMaxLabel(int v) override { log->dcdcMaxLabel.push_back(v); }
        void SetMaxValue(int v) override { log->dcdcMaxValue.push_back(v); }
        void SetFlag(int i) override { log->dcdcFlag.push_back(i); }
    };
    struct Banner : BannerView {
        std::shared_ptr<Log> log;
        void Show(int visible, const QString& text, int colour) override {
            log->banner.push_back(QStringLiteral("%1 %2 %3").arg(visible).arg(text).arg(colour));
        }
    };
    std::unique_ptr<DcDcView> makeDcDcView() override {
        auto v = std::make_unique<DcDc>();
        v->log = log;
        return v;
    }
    std::unique_ptr<BannerView> makeBannerView() override {
        auto v = std::make_unique<Banner>();
        v->log = log;
        return v;
    }
    // Registers itself as the global view factory for its lifetime and clears it on destruction,
    // so no later test reaches a destroyed factory.
    RecordingProtonViews() { setViewFactory(this); }
    ~RecordingProtonViews() override { setViewFactory(nullptr); }
};

// Members are built in declaration order: bus takes usb's port, context takes references to brova,
// bus, records and host, and detect takes context. This order must hold.
struct ProtonRig {
    UsbRig usb;
    RecordingProtonViews views;
    sim::ProtonBoardsSim boards;
    TBrova brova{nullptr};
    TProtonBus bus;
    std::unique_ptr<TProtonStackRecords> records = std::make_unique<TProtonStackRecords>();
    RecordingProtonHost host;
    TProtonContext context{brova, bus, *records, host};
    TProtonDetect detect{context};

    ProtonRig() : bus(usb.port.get()) {
        // The rig plays the window: the operator's Stop is the mailbox's.
        usb.port->StopAsked = [] { return StopRequested(); };
        usb.escapeMode();
        boards.install(usb.instrument, usb.line);
        // Clears the bytes written while entering escape mode and installing the boards, so tests
        // see only their own.
        usb.line.written.clear();
        brova.ModelCode = ModelMultiReceiver;
    }
    sim::ProtonBusResponder& sim() { return boards.bus; }
    // Boards on the bus (the common addresses always answer).
    void onBus(std::initializer_list<int> addresses) {
        // Replaces the whole set, so a later call drops any board an earlier call put on.
        sim().present = {29, 85, 169};
        for (int a : addresses) sim().present.insert(a);
    }
    // Presence as detection would leave it, without running it.
    void markPresent(std::initializer_list<int> receivers, bool generator, bool dcdc1, bool dcdc2) {
        // Every receiver is first marked absent, so only the listed ones count, each under its own
        // index.
        for (int r = 0; r < ProtonRxCount; ++r) bus.ValideRx.Entry[r] = -1;
        for (int r : receivers) bus.ValideRx.Entry[r] = r;
        // Absent means −1 for the generator but 0 for a converter.
        bus.ValideTx.Generator = generator ? 0 : -1;
        bus.ValideTx.DcDc1 = dcdc1 ? 1 : 0;
        bus.ValideTx.DcDc2 = dcdc2 ? 2 : 0;
    }
    int count(int address, int cmd) const {
        int n = 0;
        // Counts the simulator's logged (address, command) pairs.
        for (auto [a, c] : boards.bus.log) n += (a == address && c == cmd);
        return n;
    }
};
