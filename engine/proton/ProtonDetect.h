// Detection, status and the hardware view of the multi-receiver instrument.
// At power-on (and before every receiver calibration) TProtonDetect finds
// which boards answer on the bus, reads their versions, identifiers and
// configuration, and sets the hardware limits the rest of the driver uses.
// Its polls keep the receiver batteries and temperatures, the DC/DC
// batteries and the fault lamps up to date; the loop-presence test guards
// every transmission; the hardware view shows every supply and temperature.
//
// The component works on records it does not own: the driver's TBrova state
// (settings, hardware limits, measured parameters, fault flags and views),
// the bus with its presence tables, and the stack records holding the
// receiver and transmitter records. TBrovaProton owns all of them and one
// TProtonDetect.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

#include "engine/proton/ProtonBus.h"
#include "engine/proton/ProtonHardView.h"
#include "platform/Services.h"

class TBrova;
struct StHardConfig;

// What every multi-receiver component works on (none of it owned).
struct TProtonContext {
    TBrova& brova;                  // settings, limits, parameters, flags, views
    TProtonBus& bus;                // boards, presence and selection
    TProtonStackRecords& records;   // Rx, Tx, raw records, TxTrueFrequency
    ProtonHost& host;               // receiver panels, settings tabs, hardware view
};

// ---- pure helpers -------------------------------------------------------------

// Receiver battery: the weaker of the two supplies and its gauge value.
struct TProtonBattery {
    float Volts = 0.0f;   // the smaller of +battery and |-battery|
    int Percent = 0;      // 0..100: 5.6 V is empty, 6.5 V full
    int Image = 2;        // ButtonImgList: 2 empty, 1 low (1..10 %), 0 good
};
TProtonBattery ProtonBatteryLevel(float positive, float negative);

// A firmware word as shown: high byte "." low 16 bits ("1.3").
QString ProtonVersionText(uint32_t version);

// The limits every multi-receiver instrument gets after detection.
void ProtonSetLimits(StHardConfig& hw, int nbDcDc);
// "test <n>" as the first two command-line words lowers UdcMax to n (never
// below UdcMin); other words leave it.
void ProtonApplyTestLimit(StHardConfig& hw, const QStringList& args);

// Loop check values above this mean no loop.
constexpr float ProtonLoopCheckLimit = 90.0f;

// ---- the component ----------------------------------------------------------------

class TProtonDetect {
public:
    explicit TProtonDetect(const TProtonContext& context) : c_(context) {}

    // Power-on detection; always true once it has run.
    bool Connect();
    // The main window's status request: PollHardwareStatus(false), then the
    // loop check.
    bool RefreshStatus();
    void PollHardwareStatus(bool updateParameters);

    // Status of the selected receiver; its battery shown on a good block,
    // which is also the result.
    bool ReadReceiverStatus();
    void ShowReceiverBattery(int r);
    // Battery of the selected converter (1 or 2); see the .cpp.
    float ReadDcDcStatus();
    // True when the generator is absent or answered.
    bool ReadTxStatusFlags();

    bool CheckLoopConnected();
    // Asks the operator until the loop answers; Cancel raises "Loop antenna".
    bool WaitLoopConnected();
    // Always raises "Loop not accorded" after the message and the
    // tuning-capacitor dialog.
    [[noreturn]] void ReportBadLoop();

    // The generator status block just read, or null (values unknown).
    void ShowHardView(const float* generatorStatus);

    // The selected receiver's configuration (receiver 1 when none) from the
    // settings.
    void ResetReceiverConfig();
    // Every receiver's configuration from its panel; returns 4.
    int ReadReceiverPanels();
    // The transmit information read again (generator present).
    void RefreshTxInfo();
    // Lowers the converters' maximum (bounded by UdcMax): to the selected
    // converter only, or to DC/DC 2 then DC/DC 1 when none is selected.
    void SetDcDcVoltage(float volts);
    // Every fault flag that is set shown again.
    void ReshowFlags();

    // Receiver r's panel as for an absent receiver.
    void ShowReceiverAbsent(int r);

    // The phase tables read at detection, 52 bytes per receiver.
    uint8_t RxTables[ProtonRxCount][ProtonPhaseTableSize] = {};
    // Seconds (tick count x 0.001) when Connect began.
    double StartTime = 0.0;

private:
    bool ConnectSteps();
    void DetectReceiver(int r);
    void DetectConverters();
    void Step();
    TProtonContext c_;
};
