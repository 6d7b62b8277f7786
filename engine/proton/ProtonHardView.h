// What the multi-receiver driver writes into the main window beyond the
// status views: the four receiver panels of the ProtonTbs tab (RxPanel1..4
// with their labels, gauges, lamps and entry fields), the settings tabs
// (PageControl1) that are locked while records arrive, and the hardware view
// (THardViewFrm). The engine sees only this interface; the main window
// installs an implementation that writes into its controls. Without one the
// writes do nothing and the entry fields read empty, so the driver runs the
// same with or without a window.
//
// Receivers are numbered 0..3 here (panel i + 1).
#pragma once

#include <QString>
#include <array>

class ProtonHost {
public:
    virtual ~ProtonHost() = default;

    // ---- receiver panels ---------------------------------------------------
    // The container enabling of RxPanel<r+1>: every child control follows.
    virtual void SetRxPanelEnabled(int r, bool enabled) {}
    // RxBatterieFlagImg: image index of ButtonImgList (0 good, 1 low, 2 none).
    virtual void SetRxBatteryFlag(int r, int image) {}
    // RxBatterieGauge: progress 0..100 and its hint ("" or "6.5 Volt").
    virtual void SetRxBatteryGauge(int r, int percent, const QString& hint) {}
    virtual void SetRxVersion(int r, const QString& text) {}            // RxVersionStT
    virtual void SetRxGainFactor(int r, const QString& text) {}         // RxGainFactorStT
    virtual void SetRxPhaseSignal(int r, const QString& text) {}        // RxPhaseSignalStT
    virtual void SetRxPhaseCalibration(int r, const QString& text) {}   // PhaseCalibrationStT
    virtual void SetRxRange(int r, const QString& text) {}              // RxRangeStT
    virtual void SetRxTemperature(int r, const QString& text) {}        // TemperatureStT
    virtual void SetRxNoise(int r, const QString& text) {}              // RxNoiseStT
    // Every reading of receiver r empty (version, gain, phases, range,
    // noise, temperature): none of them is the present board's.
    void ClearRxReadings(int r) {
        for (auto set : {&ProtonHost::SetRxVersion, &ProtonHost::SetRxGainFactor, &ProtonHost::SetRxPhaseSignal,
                         &ProtonHost::SetRxPhaseCalibration, &ProtonHost::SetRxRange, &ProtonHost::SetRxNoise,
                         &ProtonHost::SetRxTemperature})
            (this->*set)(r, QString());
    }
    virtual void SetRxLoopShapeIndex(int r, int index) {}               // RxLoopShapeList
    virtual void SetRxLoopSize(int r, const QString& text) {}           // RxLoopSizeEdt
    virtual void SetRxTurnNumber(int r, const QString& text) {}         // RxTurnNumberEdt
    // The entry fields as the operator left them; -1 / empty without a window.
    virtual int RxLoopShapeIndex(int r) { return -1; }
    virtual QString RxLoopSizeText(int r) { return QString(); }
    virtual QString RxTurnNumberText(int r) { return QString(); }

    // ---- settings tabs -------------------------------------------------------
    // PageControl1 enabled or locked.
    virtual void SetSettingsEnabled(bool enabled) {}

    // ---- hardware view (THardViewFrm) ----------------------------------------
    using StatusWords = std::array<float, 5>;
    virtual bool HardViewVisible() { return false; }
    // Converter n (1 or 2): caption "DcDc<n> V<identifier>", battery, temperature.
    virtual void HardViewDcDc(int n, int identifier, float batteryVolts, float temperature) {}
    virtual void HardViewGenerator(const StatusWords& words) {}
    // No generator block: its five values read "***".
    virtual void HardViewGeneratorUnknown() {}
    virtual void HardViewInductanceTemperature(float temperature) {}
    // Caption "Tx Generator V<major>.<minor>".
    virtual void HardViewGeneratorVersion(int major, int minor) {}
    // Receiver r (0..3).
    virtual void HardViewReceiver(int r, const StatusWords& words) {}
};

// The installed host (never null: a do-nothing host by default).
ProtonHost& protonHost();
// Installs h (not owned); nullptr restores the default.
void setProtonHost(ProtonHost* h);
