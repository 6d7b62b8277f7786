// What the multi-receiver driver writes into the main window: the receiver
// panels and charts of the "Brova Mesk" tab, the settings tabs, the caption,
// the sample-rate divider and the hardware view. Installed by the window for
// its lifetime.
#pragma once

#include "engine/Brovaproton.h"
#include "engine/proton/ProtonHardView.h"

class TMainProtonHost : public ProtonHost {
public:
    void SetRxPanelEnabled(int r, bool enabled) override;
    void SetRxBatteryFlag(int r, int image) override;
    void SetRxBatteryGauge(int r, int percent, const QString& hint) override;
    void SetRxVersion(int r, const QString& text) override;
    void SetRxGainFactor(int r, const QString& text) override;
    void SetRxPhaseSignal(int r, const QString& text) override;
    void SetRxPhaseCalibration(int r, const QString& text) override;
    void SetRxRange(int r, const QString& text) override;
    void SetRxTemperature(int r, const QString& text) override;
    void SetRxNoise(int r, const QString& text) override;
    void SetRxLoopShapeIndex(int r, int index) override;
    void SetRxLoopSize(int r, const QString& text) override;
    void SetRxTurnNumber(int r, const QString& text) override;
    int RxLoopShapeIndex(int r) override;
    QString RxLoopSizeText(int r) override;
    QString RxTurnNumberText(int r) override;
    void SetSettingsEnabled(bool enabled) override;
    bool HardViewVisible() override;
    void HardViewDcDc(int n, int identifier, float batteryVolts, float temperature) override;
    void HardViewGenerator(const StatusWords& words) override;
    void HardViewGeneratorUnknown() override;
    void HardViewInductanceTemperature(float temperature) override;
    void HardViewGeneratorVersion(int major, int minor) override;
    void HardViewReceiver(int r, const StatusWords& words) override;
};

class TMainProtonView : public ProtonView {
public:
    bool FrequencyViewShown() override;
    void ClearReceiverChart(int r) override;
    void AppendReceiverChartPoint(int r, float y) override;
    void SetWindowEnabled(bool enabled) override;
    int SampleRateDivider() override;
    void SetSampleRateDivider(int value) override;
    void MarkCaption(const QString& text) override;
    void ShowProtonTab() override;
};

class QCustomPlot;

// A receiver chart as it is before its first record: no points, and both
// axes at the range of an empty chart rather than the last record's.
void EmptyReceiverChart(QCustomPlot* chart);

// Installs one host and one view writing into MainFrm (the window calls this
// at construction); Remove restores the do-nothing defaults.
void InstallMainProtonHosts();
void RemoveMainProtonHosts();
