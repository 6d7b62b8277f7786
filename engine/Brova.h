// TBrova: the instrument as the main window drives it, and the sounding
// engine's state. It is at once the live settings (TUserConfig), the hardware
// limits (THardConfig) and the measured parameters (TViewParameter); it
// declares the virtual interface every instrument model implements, with
// harmless base bodies so that a plain TBrova stands for "no instrument"; and
// it owns the sounding's records, one TSignal per pulse moment, with the
// sequence members that run, replay, browse, store and plot a sounding.
//
// The object never owns the port: the drivers keep their own pointer to the
// link, and the main window creates and deletes it.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Config.h"
#include "engine/EngineHost.h"
#include "engine/HardConfig.h"
#include "engine/Signal.h"
#include "engine/SoundingFile.h"
#include "engine/Views.h"

class TMainFrm;
class TPortVirt;

// Model codes answered in the handshake.
constexpr int ModelBasic = 9;
constexpr int ModelTavi = 7;
constexpr int ModelMultiReceiver = 64;
// The code of an object that has not been identified (none of the above).
constexpr int ModelNone = 0;

// Instrument states.
constexpr int StateStopped = 0;
constexpr int StateRunning = 1;   // calibrated and running
constexpr int StatePaused = 2;

// Number of pulse moments of a sounding.
constexpr int PulseMomentMin = 5;
constexpr int PulseMomentMax = 40;

// Capacity reserved for the moment records: the largest number of pulse
// moments.
constexpr int SignalsCapacity = 40;

// Kinds of tuning-capacitor dialog: the three board arrangements.
constexpr int TuningDialogBasic = 0;
constexpr int TuningDialogOrin = 1;
constexpr int TuningDialogTavi = 2;

class TBrova : public TUserConfig, public THardConfig, public TViewParameter {
public:
    // The bare instrument needs only the main window (may be null in tests).
    explicit TBrova(TMainFrm* mainForm);
    TBrova(const TBrova&) = delete;
    TBrova& operator=(const TBrova&) = delete;

    // ---- the instrument interface, in its fixed order ---------------------
    virtual ~TBrova();
    // Instrument detected and initialised.
    virtual bool Connect() { return false; }
    virtual void PowerDown(bool discharge) {}
    virtual int ResetSequencer() { return 0; }
    // Status poll: battery, faults, loop.
    virtual bool RefreshStatus() { return false; }
    // The tuning-capacitor dialog of a board arrangement (TuningDialog...),
    // for the given Larmor frequency and loop inductance; other kinds show
    // nothing.
    virtual void ShowConfigDialog(int kind, float larmorHz, float inductanceUh);
    // Noise into TParameter::Noise, nV.
    virtual void MeasureNoise() {}
    virtual void MeasureNoiseRaw() {}
    // Timing, automatic gain and range, noise, display.
    virtual void AutoSetup() {}
    // Receiver gain factor and phases.
    virtual void CalibrateReceivers(bool full) {}
    virtual bool CheckLoopTuning() { return false; }
    // Volts of the moment (0: the moment's own value); 0 means failure.
    virtual int PrepareMoment(int volts) { return 0; }
    // One stack into CurrentSignal.
    virtual bool Acquire(int volts, bool notLastStack) { return false; }
    // One stored stack read back and reprocessed.
    virtual bool OpenRawDataFile(const QString& path) { return false; }
    virtual void DischargeDcDc() {}
    virtual void SetGeneratorRelay(int relay) {}
    virtual void SetPreampRelay(int relay) {}
    virtual void SetPreampGain(int gain) {}
    // DC/DC output, V.
    virtual float ReadUdc() { return 0.0f; }
    // DC/DC input current.
    virtual int ReadIdc() { return 0; }
    // Loop voltage.
    virtual float ReadUant() { return 0.0f; }
    // Sets the frequency and returns the one actually used in hz.
    virtual void SetFrequency(float& hz) {}
    virtual bool FirePulse() { return false; }
    virtual void SetupTiming(int volts) {}
    virtual bool TuneLoop(int volts) { return false; }
    virtual void SetPreampFrequency(bool low) {}
    virtual int SetGain(int gain) { return 0; }
    virtual float ReadInput4() { return 0.0f; }
    virtual int ReadInput2() { return 0; }
    virtual int ReadInput1() { return 0; }
    virtual void SetUdcAndMeasure(int volts, float& udc, float& uant) {
        udc = 0.0f;
        uant = 0.0f;
    }
    // Volts reached.
    virtual float PrepareTransmit(int volts, int maxLabel) { return 0.0f; }
    virtual void FrequencySweep() {}
    virtual int SetCalibrationVoltage(bool on) { return 0; }
    // Volts reached.
    virtual float SetUdc(int volts, int maxLabel, bool keepMaximum) { return 0.0f; }
    virtual int ReadAdc() { return 0; }
    virtual void SetRxHtRelay(bool on) {}
    virtual void SetRxAddress(int receiver) {}
    virtual void SetDcDcAddress(int converter) {}
    // One stack's raw-data file.
    virtual void WriteRawDataFile(const QString& path) {}
    virtual void SaveReceiverConfigFile(const QString& directory) {}
    // Starts the converter self-test; true when the converter accepted the
    // command (an instrument without converters accepts nothing).
    virtual bool StartDcDcTest() { return false; }
    // State := paused, and nothing else.
    virtual void SetPaused() { State = StatePaused; }
    // Reads the sounding file of the folder and shows it (nothing when the
    // folder holds none). Throws plat::Exception when the file cannot be
    // read or its header is damaged; a file damaged further on loads the
    // moments before the damage and says so in a message box.
    virtual void LoadSounding(const QString& directory);

    // True while a live instrument is connected through a link; the drivers
    // answer from their link. Loading a sounding then keeps the instrument's
    // own model code, name and hardware limits.
    virtual bool IsConnected() { return false; }

    // ---- connection and calibration (engine/Calibration.cpp) --------------
    bool Handshake(TPortVirt* port);
    // True when the sounding may go on. False when the operator cancelled,
    // Stop came, or the calibration failed with an error (then shown and
    // the window powered off).
    bool Calibrate(bool forceFull);
    void CheckGenerator();

    // ---- the sounding sequence (engine/Sequence.cpp) -----------------------
    bool StartSounding();
    bool RestartSounding(int mode);
    bool SoundingLoop(int stacksGood, int stacksBad, bool save, int mode);
    bool ReplaySounding(int mode);
    bool ReplayLoop(int stacksGood, int stacksBad, bool saveReceiverFile, int mode);
    void Stop();
    int MomentForIndex();

    // ---- browsing the stored moments ---------------------------------------
    // Shows the moment before or after TParameter::PulseNumber (bounded by
    // PulseMoment and by the records held).
    void ShowPreviousMoment();
    void ShowNextMoment();

    // ---- sounding file and result files ------------------------------------
    // Writes the sounding file into the folder (records normalised and fitted
    // first). Throws plat::Exception when the file cannot be written.
    void SaveSounding(const QString& directory);
    // Writes ".inp", the moment files (every moment when allMoments, else the
    // moment LastMoment; only records with two good stacks or more) and, for
    // a double-pulse sounding, ".in2". Throws plat::Exception when a file
    // cannot be written.
    void WriteResultFiles(const QString& directory, bool allMoments);

    // ---- engine graphs -----------------------------------------------------
    // Inductance of the transmitting loop, µH.
    float LoopInductance() const;
    // Resets SystemGraph and MainGraph and creates their curves for the
    // current sequence.
    void SetupSignalGraphs();
    // Range line and y scale of MainGraph.
    void SetupRangeScale(bool fromMomentGraph);
    // MainGraph without range line and with its y axis scaled to its data
    // again, as before the first sounding.
    void ClearRangeScale();
    // The moment's point on MomentGraph (grown as needed); rescales MainGraph.
    void PlotMoment(int index, const TSignal& record);
    // Clears and configures MomentGraph.
    void SetupMomentGraph();

    // ---- helpers -----------------------------------------------------------
    QString NameText() const;
    void SetName(const QString& name);
    // The live settings, the hardware record and the measured parameters as
    // plain records.
    TConfig& Config() { return *this; }
    const TConfig& Config() const { return *this; }
    TParameter& Parameters() { return *this; }
    const TParameter& Parameters() const { return *this; }
    StHardConfig& Hardware() { return *this; }
    const StHardConfig& Hardware() const { return *this; }
    // Deletes every moment record.
    void ClearSignals();
    // Appends fresh records until there are count of them.
    void AppendSignals(int count);
    // Record of moment index i; null when there is none.
    TSignal* SignalAt(int index) const;
    int SignalCount() const { return static_cast<int>(Signals.size()); }

    // ---- fields ------------------------------------------------------------
    std::unique_ptr<ProgressView> ProgressBar;   // the main progress bar
    std::unique_ptr<TFlagError> FlagError;       // fault flags and their lamps
    std::unique_ptr<StatusLblView> StatusLbl;    // title label (instrument name)
    std::unique_ptr<BannerView> LabelFrm;        // message banner
    std::unique_ptr<TSignal> CurrentSignal;      // the stack being acquired and processed
    TMainFrm* MainForm = nullptr;                // not owned
    bool Calibrated = false;                     // the basic model's receiver calibration ran
    int32_t RestartMoment = 0;                   // moment index the sounding loop stands at
    int32_t ModelCode = ModelNone;
    char Name[InstrumentNameSize] = {};          // zero-terminated
    int32_t State = StateStopped;
    std::vector<std::unique_ptr<TSignal>> Signals;  // one record per pulse moment
    bool FirstRun = true;                        // the first Calibrate does a full calibration
    // The model code of the last sounding file loaded (-1 none): when a live
    // instrument is connected, ModelCode stays the instrument's own.
    int32_t LoadedModelCode = -1;

protected:
    // The moment's values from a stored record, for browsing.
    void ShowStoredMoment(int index);
    // Calibrate's measurement and dialogs; errors propagate.
    bool CalibrateOnce(bool forceFull);
    // SystemGraph ("Pulse", "ms") and MainGraph ("Positive Signal Envelope",
    // "ms") back to empty graphs.
    void InitEngineGraphs();
    // Records 0 .. LastMoment that exist: LastMoment + 1 bounded by the records held.
    int StoredMomentCount() const;
};
