// Driver of the multi-receiver instrument (model code 64): up to four
// receivers, the transmitter generator and two DC/DC converters on one board
// bus (engine/ProtonBus.h holds the wire side). This class is the driver's
// face: it holds the raw and demodulated records of every receiver, the
// receiver and transmitter records, sets up the sequence timing on every
// board, and writes and reads the raw-data and receiver set-up files.
//
// The object made for stored data gets no port: every bus operation then
// fails quietly and only the files and the processing work.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Brova.h"
#include "engine/ComplexBlock.h"
#include "engine/proton/ProtonAcquisition.h"
#include "engine/proton/ProtonBus.h"
#include "engine/proton/ProtonCalibration.h"
#include "engine/proton/ProtonDetect.h"
#include "engine/proton/ProtonHardView.h"
#include "engine/proton/ProtonProcessing.h"
#include "engine/proton/ProtonTiming.h"
#include "engine/proton/ProtonTx.h"

class TPortVirt;

// The main-window controls of the multi-receiver model beyond the receiver
// panels, the settings tabs and the hardware view (ProtonHost,
// engine/ProtonHardView.h): the sample-rate divider, the caption, the
// "ProtonTbs" tab and the four receiver charts. Without a window the view
// does nothing except keep the divider it was given, so the engine behaves
// the same.
class ProtonView : public ProtonChartSink {
public:
    ~ProtonView() override = default;

    // The spin edit SampleRateDividerEdt.
    virtual int SampleRateDivider() { return divider_; }
    virtual void SetSampleRateDivider(int value) { divider_ = value; }

    // Adds text to the main window's caption unless it is there already.
    virtual void MarkCaption(const QString& text) {}
    // Shows the ProtonTbs tab in PageControl1.
    virtual void ShowProtonTab() {}

protected:
    int divider_ = 4;
};

// The installed view (never null: a do-nothing view by default).
ProtonView& protonView();
// Installs v (not owned); nullptr restores the default.
void setProtonView(ProtonView* v);

class TBrovaProton : public TBrova, public TProtonStackProcessing {
public:
    // port null: the object views stored data only.
    TBrovaProton(TMainFrm* mainForm, TPortVirt* port);
    ~TBrovaProton() override;

    // ---- the instrument interface -------------------------------------------
    // Detection, limits and status (TProtonDetect).
    bool Connect() override;
    bool RefreshStatus() override;
    bool IsConnected() override;
    // DC/DC charging, loop tuning and pulse firing (TProtonTx).
    float ReadUdc() override;
    float SetUdc(int volts, int maxLabel, bool keepMaximum) override;
    float PrepareTransmit(int volts, int maxLabel) override;
    void DischargeDcDc() override;
    bool FirePulse() override;
    int PrepareMoment(int volts) override;
    bool TuneLoop(int volts) override;
    bool CheckLoopTuning() override;
    // Kind 0 opens the basic board's dialog, any other the Orin/Mesk boards'.
    void ShowConfigDialog(int kind, float larmorHz, float inductanceUh) override;
    void SetUdcAndMeasure(int volts, float& udc, float& uant) override;
    // One stack (TProtonAcquisition).
    bool Acquire(int volts, bool notLastStack) override;
    // Receiver calibration, automatic gain and noise (TProtonCalibration).
    void CalibrateReceivers(bool full) override;
    void AutoSetup() override;
    void MeasureNoise() override;
    void MeasureNoiseRaw() override;
    // The base loading, then the receiver records of "Proton.Mrp" when the
    // folder holds one, shown on the receiver panels.
    void LoadSounding(const QString& directory) override;
    void PowerDown(bool discharge) override;
    int SetGain(int gain) override;
    void SetFrequency(float& hz) override;
    int SetCalibrationVoltage(bool on) override;
    void SetRxHtRelay(bool on) override;
    void SetRxAddress(int receiver) override;
    void SetDcDcAddress(int converter) override;
    bool StartDcDcTest() override;
    float ReadUant() override;
    // Sequence timing of every board (volts is not used by this model).
    void SetupTiming(int volts) override;
    void WriteRawDataFile(const QString& path) override;
    bool OpenRawDataFile(const QString& path) override;
    void SaveReceiverConfigFile(const QString& directory) override;

    // ---- bus operations -----------------------------------------------------
    bool SelectBoard(int address) { return Bus.SelectBoard(address); }
    void ReleaseReceiver() { Bus.ReleaseReceiver(); }
    void ReleaseTxBoard() { Bus.ReleaseTxBoard(); }
    void ResyncBus() { Bus.ResyncBus(); }
    bool CheckAddress(int address) { return Bus.CheckAddress(address); }
    static int32_t ByteSum(const void* buffer, int n) { return TProtonBus::ByteSum(buffer, n); }

    // Receiver 1's calibration switch (command 5).
    bool SendCalibrationSwitch(int value);
    // Command 18 on the selected board; -1 when it failed.
    int ReadPhaseIndex();
    // Transmit information, when the generator is present.
    bool RefreshTxInfo();
    // Limits volts to UdcMax, keeps it as the set-point and sends it to the
    // selected converter, or else to each present converter.
    void SetDcDcVoltage(float volts);
    // The selected receiver's block (checksum refreshed), command 7.
    bool WriteReceiverConfig();
    // Receiver 1's block to the selected transmitter-side board, command 131.
    bool WriteTxConfig();
    // Shows the gain factor and phases of a receiver's calibration block;
    // -1 every present receiver.
    void ShowReceiverCalibration(int receiver);

    // ---- files ----------------------------------------------------------------
    // Receiver sections read; 0 for a missing or unreadable file (the reason
    // is shown in the exception box) and for a file without a transmitter
    // block.
    int ReadRawDataFile(const QString& path);
    // Reads "Proton.Mrp"; false when it cannot be read. A short file leaves
    // the records it does not hold in full as they were.
    bool LoadReceiverConfigFile(const QString& path);

    // ---- processing (what the acquisition and calibration hand over) -----------
    // receivers: how many of the receivers the stack holds to take, in bus
    // order.
    bool ProcessSignal(int signal, int receivers, float fT, float gain, float phase) override;
    void DemodulateTxPulse(int channel, float fT, float scale, float phase) override;
    // Zeroes every demodulated record (counts and arrays) and forgets which
    // receivers the stack held.
    void ClearDemodulated() override;
    // IAnt := the peak magnitude of the first demodulated transmitter channel.
    void ComputePeakAmplitude() override;
    void ReceiverDownloaded(int r) override;
    TComplexBlock& Demod(int signal, int receiver) override { return Processor.Demod(signal, receiver); }
    TComplexBlock& DemodTx(int channel) override { return Processor.DemodTx(channel); }
    void PlotFidEnvelopes();
    // Receiver 1's demodulated records and the transmitter channels into
    // CurrentSignal; the sample-count words of the configuration follow.
    void CopyReceiver1ToCurrentSignal() { Acquisition.CopyReceiver1ToCurrentSignal(); }
    // Receiver 1's records within the noise level.
    bool CheckRecords() { return Acquisition.CheckRecords(); }

    // ---- fields -------------------------------------------------------------------
    TPortVirt* Port = nullptr;                    // not owned; null for stored data
    TProtonBus Bus;
    TProtonValideRx& ValideRx;
    TProtonValideTx& ValideTx;
    std::unique_ptr<TProtonStackRecords> Records; // raw records, Rx and Tx records, TxTrueFrequency
    TProtonRawValue (&RawRx)[ProtonSignalCount][ProtonRxCount];
    TProtonRawValue (&RawTx)[ProtonTxChannelCount];
    TProtonRxRecord (&Rx)[ProtonRxCount];
    TProtonTxRecord& Tx;
    float& TxTrueFrequency;
    int32_t Decimation = ProtonDecimation;
    TProtonProcessor Processor;                   // demodulated records and work storage
    // Receivers whose records the stack holds (downloaded, or read from a
    // raw-data file); the processing takes these.
    bool RecordsPresent[ProtonRxCount] = {};

    // Detection, status polls, loop check and hardware view; holds the
    // phase tables read at detection and the time Connect began.
    TProtonDetect Detect;
    // Charging, loop tuning and firing; holds LoopTestUdc, the upper voltage
    // of the loop-current limiting set by the loop test.
    TProtonTx Transmit;
    // Stack acquisition: synchronisation, downloads, processing, checks.
    TProtonAcquisition Acquisition;
    // Receiver calibration, automatic gain and noise.
    TProtonCalibration ReceiverCalibration;

private:
    // Receiver 1 selected when needed; then exchange; then released.
    template <class F>
    bool OnReceiver1(F&& exchange) { return Bus.WithBoard(AddrReceiver1, exchange); }
};
