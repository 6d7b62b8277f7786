// The main window of Quillstane: the settings pages, the instrument status
// (gauges, lamps, measured values, progress), the menus, and the life of the
// window (stored settings, last settings file, link icon, shut-down). The
// engine writes into the named controls below through the status views of
// app/Maintools; each control's object name is its member name.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QApplication;
class QCheckBox;
class QComboBox;
class QCustomPlot;
class QDialog;
class QFileSystemWatcher;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class QUrl;
class Gauge;
class RadioGroup;
class SpinEdit;
class TBrova;
class TButtonMessage;
class TDiagnostics;
class TGraphMenus;
class THardTest;
class TMainViewFactory;
class TMainWindowServices;
class TMainEngineHost;
class PESGraph;
class TPortVirt;
class TUserConfig;
namespace plat { class StringList; }

class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window, reads the stored settings (port, folders) and sets
    // the help file. FormCreate then finishes the start-up.
    explicit TMainFrm(QWidget* owner = nullptr);
    ~TMainFrm() override;

    // ---- fields, in this order
    int PortNum = 1;         // 1..4 COM 1..COM 4, 5 the USB link
    bool Powered = false;    // instrument on and connected (SetPoweredState only)
    QApplication* Application = nullptr;
    // Watches the device list so the link icon follows plugging and
    // unplugging (the window's device-change notice).
    QFileSystemWatcher* DeviceWatch = nullptr;
    TPortVirt* Port = nullptr;       // the one link object; owned
    // True once the link closed itself after losing its device: the
    // lost-link notice tells the operator, and no other error box does.
    bool LinkKnownLost() const;
    QString NumInv;                  // kept in the settings, not used otherwise
    QString LastDirectory;           // current sounding folder
    QString DataDirectory;           // root of the proposed sounding folders
    TBrova* Instrument = nullptr;    // the one instrument object; owned
    TButtonMessage* Mailbox = nullptr;  // the request mailbox; owned
    QDateTime ScheduledStart;        // earliest start of the next acquisition

    // The automatic stack number and range that the settings carry (their
    // "AutoStackMax" and "AutoRangeValue"). Their captions show them only
    // while they are the connected instrument's measurement or the stored
    // sounding's: from a power-on until its calibration measures them the
    // captions are empty, and the values stay with the settings.
    struct AutomaticValues {
        QString stackMax, range;
    } automaticValues;
    void ShowAutomaticValues(bool shown);
    bool AutomaticValuesShown() const { return automaticValuesShown_; }
    // The counts of the Measure panel beside the moment and the stack: the
    // pulse moments and the stack number that the settings hold now (the
    // automatic one as its caption shows it), so that they are current from
    // the moment a sounding starts.
    void ShowMeasureCounts();

    // ---- life of the window
    // Mailbox, menus, loop shapes, limits, command-line words, the default
    // instrument object, "LastConfig.bin" (or the defaults), the link object.
    void FormCreate();
    // Splash, ScheduledStart := now, window to the front.
    void FormShow();
    // The close sequence: settings written, link closed (model 64: escape
    // 'Z' first), instrument deleted. Always allows the close.
    bool FormCloseQuery();
    // Opens the help file beside the program with the desktop's viewer.
    void ShowHelp();
    void Rubriquedaide1Click();
    void Quitter1Click();
    void Apropos1Click();
    void Homepage1Click();
    void Productsupport1Click();
    // The Schedule dialog sets ScheduledStart (now when cancelled).
    void ScheduleBtnClick();
    // The device-change notice: refreshes the link icon without touching
    // the link object.
    void MainWindowProc();

    // Enables or disables every direct child control of container
    // (grandchildren keep their own state).
    void EnableChildControls(QWidget* container, bool enabled);

    // Link icon and check mark of the port menu; with recreate, a link
    // object that was never opened is replaced by one for PortNum.
    void ShowPortImage(bool recreate);
    // A port entry chosen (its tag is the port number); after the link has
    // been opened once, another port needs a restart of the program.
    void ComCheck(QAction* entry);
    // Converters present for the USB link.
    int UsbDeviceCount();
    // Replace the device count and the desktop's file opener (tests).
    static void SetUsbDeviceCounter(std::function<int()> counter);
    static void SetDesktopOpener(std::function<bool(const QUrl&)> opener);
    // How the window runs its modal dialogs (tests drive them instead).
    static void SetDialogRunner(std::function<int(QDialog&)> runner);

    // Where the settings files go: the program folder when it can be
    // written, else the user's own application-data folder.
    static QString ProgramFolder();
    static QString WritableSettingsFolder();
    // "LastConfig.bin" to read at start: the writable copy when there is
    // one, else the one beside the program.
    static QString LastConfigReadPath();
    // A different program folder (tests, portable set-ups); empty restores
    // the folder of the executable.
    static void SetProgramFolder(const QString& folder);

    // A settings file that is damaged is kept aside under a new name
    // (".damaged" added, numbered when taken) rather than overwritten; the
    // new name, or empty when it could not be moved.
    static QString KeepDamagedFile(const QString& path);
    // A list that names at least one configuration key: anything else (a
    // sounding file, a picture, a damaged file) is no settings file.
    static bool LooksLikeSettings(const plat::StringList& list);

    // The stored settings, also used at close.
    void ReadSettings();
    void WriteSettings();

    // ---- settings panel
    void LoopShapeListChange();
    void RxLoopShapeList1Change();
    void RxLoopShapeList2Change();
    void RxLoopShapeList3Change();
    void RxLoopShapeList4Change();
    void LoopShapeListExit();
    void RxLoopShapeList1Exit();
    void LoopSizeEdtExit();
    void RxLoopSizeEdt1Exit();
    void TurnNumberEdtChange();
    void RxTurnNumberEdt1Change();
    void LarmorFrequencyEdtKeyUp();
    void EarthMagFieldEdtKeyUp();
    void PercentPowerAutoCbClick();
    void RangeValueAutoCbClick();
    void StackingNumberAutoCbClick();
    void StackUnderNoiseLevelCbClick();
    void FilterTypeGbClick();
    void NbPulseRgClick();
    void ConfigurationTSShow();
    void SampleRateDividerEdtChange();
    void CapacitorBtnClick();
    void BatterieLblClick();
    void BatterieFlagImgClick();

    // ---- settings files and sounding folders
    void LoadConfigurationBtnClick();
    void SaveAsConfigurationBtnClick();
    // Saves the controls to "LastConfig.bin"; false (and a message) when the
    // file cannot be written.
    bool SaveConfigurationClick();
    void DefaultConfigurationBtnClick();
    // A new, empty sounding folder chosen by the operator; empty when cancelled.
    QString SelectNewSoundingDirectory();
    void BrowseFilenameBtnClick();
    void Exportandsave1Click();
    void OpenDataFileClick();
    void OpenLastDataFileClick();
    // Moment browsing, FFT and export entries; the second-pulse groups
    // follow the pulse count whatever the flag.
    void EnableReviewControls(bool on);

    // The settings record of the instrument object (null without one).
    TUserConfig* UserConfig() const;
    // The model code of the instrument object, 0 without one.
    int InstrumentModelCode() const;
    // The configuration defaults shown in the controls (and taken by the
    // instrument's record when there is one).
    void ShowDefaultConfig();

    // ---- menus
    QMenu* Fichier1 = nullptr;
    QAction* OpenDataFile1 = nullptr;
    QAction* OpenLastDataFile1 = nullptr;
    QAction* SelectTargetDirectory1 = nullptr;
    QAction* LoadDefaultConfiguration1 = nullptr;
    QAction* LoadConfiguration1 = nullptr;
    QAction* SaveConfiguration1 = nullptr;
    QAction* Exportandsave1 = nullptr;
    QAction* FFTMagnitude1 = nullptr;
    QAction* FFTPhase1 = nullptr;
    QAction* Quitter1 = nullptr;
    QMenu* Communication1 = nullptr;
    QAction* PowerOnOff1 = nullptr;
    QActionGroup* PortGroup = nullptr;
    QAction* Com11 = nullptr;
    QAction* Com21 = nullptr;
    QAction* Com31 = nullptr;
    QAction* Com41 = nullptr;
    QAction* USBLink1 = nullptr;
    QMenu* Processing1 = nullptr;
    QAction* Status1 = nullptr;
    QAction* Calibration1 = nullptr;
    QAction* StartAcquisition1 = nullptr;
    QAction* Pause1 = nullptr;
    QAction* Stop1 = nullptr;
    QAction* Rewind1 = nullptr;
    QAction* Wind1 = nullptr;
    QMenu* Checking1 = nullptr;
    QAction* Checkgenerator1 = nullptr;
    QAction* Freqcheck1 = nullptr;
    QAction* Noisecheck1 = nullptr;
    QAction* Capacitorformation1 = nullptr;
    QAction* Checkfilter1 = nullptr;
    QMenu* SetAddress1 = nullptr;
    QAction* Rxaddress1 = nullptr;
    QAction* DcDcAddress1 = nullptr;
    QAction* CheckProtonDCDC1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Rubriquedaide1 = nullptr;
    QMenu* CorvaneOnTheWeb1 = nullptr;
    QAction* Homepage1 = nullptr;
    QAction* Productsupport1 = nullptr;
    QAction* Apropos1 = nullptr;
    // Service entries, filled by the hardware test commands.
    QMenu* HardTest1 = nullptr;

    // ---- status bar of the window
    QPushButton* PowerOnOffBtn = nullptr;
    QLabel* Image2 = nullptr;          // link icon
    QList<QPixmap> ImageList3;         // 0 USB no device, 1 USB device, 2..5 COM 1..4
    QLabel* RsOnImg = nullptr;
    QLabel* RsOffImg = nullptr;
    QLabel* TitleLbl = nullptr;
    QLabel* ErrorLbl = nullptr;
    QFrame* WarningPanel = nullptr;
    QLabel* MissingLoopLbl = nullptr;
    QLabel* DoorOpenLbl = nullptr;
    QLabel* BoomErrorLbl = nullptr;
    QLabel* OverHeatLbl = nullptr;
    QFrame* DcDcPanel = nullptr;
    Gauge* DcDcGauge = nullptr;
    QLabel* DcDcMaxVLbl = nullptr;
    QLabel* DcDcFlagImg = nullptr;
    QFrame* BatteriePanel = nullptr;
    Gauge* BatterieGauge = nullptr;
    QLabel* BatterieLbl = nullptr;
    QLabel* BatterieFlagImg = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* ApplyConfigurationBtn = nullptr;  // "Calibration"
    QPushButton* RunBtn = nullptr;
    QPushButton* PauseBtn = nullptr;
    QPushButton* StopBtn = nullptr;
    QPushButton* ScheduleBtn = nullptr;
    // Lamp images: 0 normal, 1 warning or in progress, 2 fault.
    QList<QPixmap> ButtonImgList;

    // ---- measured values
    QGroupBox* SystemParametersGb = nullptr;
    QLabel* QLbl = nullptr;
    QLabel* QMaxLbl = nullptr;
    QLabel* StackLbl = nullptr;
    QLabel* StackMaxLbl = nullptr;
    QLabel* ThrowLbl = nullptr;
    QLabel* KAmplLbl = nullptr;
    QLabel* NoiseSignalLbl = nullptr;
    QPushButton* NewNoiseMeasureBtn = nullptr;
    QLabel* ZAntLbl = nullptr;
    QLabel* LarmorFrequencyLbl = nullptr;
    QLabel* RemaingTimeLblx = nullptr;
    QLabel* RemaingTimeLbl = nullptr;

    // ---- pages
    QTabWidget* PageControl1 = nullptr;
    QWidget* ConfigurationTS = nullptr;
    QWidget* SignalTbs = nullptr;
    QWidget* HardwareTbs = nullptr;
    QWidget* ProtonTbs = nullptr;

    // ---- Configuration page: settings
    QGroupBox* SetUpConfigGb = nullptr;
    QComboBox* LoopShapeList = nullptr;
    QLineEdit* LoopSizeEdt = nullptr;
    SpinEdit* TurnNumberEdt = nullptr;
    QCheckBox* PercentPowerAutoCb = nullptr;
    QLabel* PercentPowerLblx = nullptr;
    SpinEdit* PercentPowerEdt = nullptr;
    QLineEdit* LarmorFrequencyEdt = nullptr;
    QLineEdit* EarthMagFieldEdt = nullptr;
    SpinEdit* PulseMomentEdt = nullptr;
    QCheckBox* StackingNumberAutoCb = nullptr;
    QLabel* StackingNumberLblx = nullptr;
    SpinEdit* StackingNumberEdt = nullptr;
    QLabel* StackingNumberLbl = nullptr;
    QCheckBox* RangeValueAutoCb = nullptr;
    QLabel* RangeValueLblx = nullptr;
    SpinEdit* RangeValueEdt = nullptr;
    QLabel* RangeValueLbl = nullptr;
    QPushButton* CapacitorBtn = nullptr;

    // ---- Configuration page: advanced settings
    QGroupBox* RunSetUpConfigGb = nullptr;
    QCheckBox* StackingOptimizationCb = nullptr;
    QCheckBox* StackUnderNoiseLevelCb = nullptr;
    QLabel* MaxNoiseLevelLblx = nullptr;
    QLineEdit* MaxNoiseLevelEdt = nullptr;
    RadioGroup* FilterTypeGb = nullptr;
    QGroupBox* FilterParametersGb = nullptr;
    SpinEdit* PowerLineFreqEdt = nullptr;
    SpinEdit* FilterOrderEdt = nullptr;

    // ---- Configuration page: pulse parameters
    QGroupBox* SetupTimeConfigGB = nullptr;
    SpinEdit* NoiseAcquisitionEdt = nullptr;
    SpinEdit* RecordingTimeEdt = nullptr;
    SpinEdit* PulseDurationEdt = nullptr;
    SpinEdit* DeadTimeEdt = nullptr;
    RadioGroup* NbPulseRg = nullptr;
    QGroupBox* SecondPulseParaGb = nullptr;
    QLabel* DelayTimeLblx = nullptr;
    SpinEdit* DelayTimeEdt = nullptr;
    SpinEdit* RecordingTime2Edt = nullptr;
    SpinEdit* PulseDuration2Edt = nullptr;
    SpinEdit* PhaseSecondPulseEdt = nullptr;
    QGroupBox* ExpertParaGb = nullptr;
    SpinEdit* RecordingTime3Edt = nullptr;
    SpinEdit* DelayTime3Edt = nullptr;
    SpinEdit* SampleRateDividerEdt = nullptr;
    QLabel* SampleRateLbl = nullptr;

    // ---- Configuration page: data storage and settings files
    QGroupBox* DataStorageGb = nullptr;
    QLabel* DirectoryNameLbl = nullptr;
    QPushButton* BrowseFilenameBtn = nullptr;
    QPlainTextEdit* EditTxt = nullptr;
    QPushButton* LoadConfigurationBtn = nullptr;
    QPushButton* SaveAsConfigurationBtn = nullptr;
    QPushButton* DefaultConfigurationBtn = nullptr;

    // ---- Graph menus: PopupMenu1 on MainGraph, PopupMenu2 on SystemGraph
    // (owned by GraphMenus, which the window owns).
    TGraphMenus* GraphMenus = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;

    // ---- Signal page
    PESGraph* MainGraph = nullptr;
    QFrame* Panel4 = nullptr;
    PESGraph* MomentGraph = nullptr;
    QGroupBox* SignalResultGb = nullptr;
    QLabel* Pulse1Lbl = nullptr;
    QLabel* Amplitude1Lbl = nullptr;
    QLabel* Decay1Lbl = nullptr;
    QLabel* Freq1Lbl = nullptr;
    QLabel* Phase1Lbl = nullptr;
    QLabel* NoiseLbl = nullptr;
    QGroupBox* Signal2Gb = nullptr;
    QLabel* Pulse2Lbl = nullptr;
    QLabel* Amplitude2Lbl = nullptr;
    QLabel* Decay2Lbl = nullptr;
    QLabel* Freq2Lbl = nullptr;
    QLabel* Phase2Lbl = nullptr;
    QPushButton* RewindBtn = nullptr;
    QPushButton* WindBtn = nullptr;
    QPushButton* ReplayBtn = nullptr;

    // ---- System page
    PESGraph* SystemGraph = nullptr;
    QGroupBox* HardConfigGB = nullptr;
    QLabel* VersionLbl = nullptr;
    QLabel* DcDcNumLbl = nullptr;
    QLabel* DcDcNumConvLbl = nullptr;
    QLabel* UDcMaxLbl = nullptr;
    QLabel* UdcMinLbl = nullptr;
    QLabel* UAntMaxLbl = nullptr;
    QLabel* IAntMaxLbl = nullptr;
    QLabel* WinOkLbl = nullptr;
    QLabel* KamplHLbl = nullptr;
    QLabel* PhaseSignalLbl = nullptr;
    QLabel* PhaseCalibrLbl = nullptr;
    QLabel* RangeLbl = nullptr;
    QLabel* TxLoopVoltageLbl = nullptr;
    QLabel* TxLoopCurrentLbl = nullptr;
    QLabel* UGeneratorLbl = nullptr;
    QLabel* UDcDcMaxLbl = nullptr;
    QLabel* BatterieSystemLbl = nullptr;

    // ---- Receiver page ("Brova Mesk"): four receivers
    QFrame* RxPanel1 = nullptr;
    QFrame* RxPanel2 = nullptr;
    QFrame* RxPanel3 = nullptr;
    QFrame* RxPanel4 = nullptr;
    QGroupBox* LoopAntena1Gb = nullptr;
    QGroupBox* LoopAntena2Gb = nullptr;
    QGroupBox* LoopAntena3Gb = nullptr;
    QGroupBox* LoopAntena4Gb = nullptr;
    QComboBox* RxLoopShapeList1 = nullptr;
    QComboBox* RxLoopShapeList2 = nullptr;
    QComboBox* RxLoopShapeList3 = nullptr;
    QComboBox* RxLoopShapeList4 = nullptr;
    QLineEdit* RxLoopSizeEdt1 = nullptr;
    QLineEdit* RxLoopSizeEdt2 = nullptr;
    QLineEdit* RxLoopSizeEdt3 = nullptr;
    QLineEdit* RxLoopSizeEdt4 = nullptr;
    SpinEdit* RxTurnNumberEdt1 = nullptr;
    SpinEdit* RxTurnNumberEdt2 = nullptr;
    SpinEdit* RxTurnNumberEdt3 = nullptr;
    SpinEdit* RxTurnNumberEdt4 = nullptr;
    QCheckBox* ConnectOnTxLoopCb = nullptr;
    QCheckBox* UsedForFilteringCb2 = nullptr;
    QCheckBox* UsedForFilteringCb3 = nullptr;
    QCheckBox* UsedForFilteringCb4 = nullptr;
    // Status of each receiver, written by the multi-receiver driver.
    QLabel* RxBatterieFlagImg1 = nullptr;
    QLabel* RxBatterieFlagImg2 = nullptr;
    QLabel* RxBatterieFlagImg3 = nullptr;
    QLabel* RxBatterieFlagImg4 = nullptr;
    QLabel* RxVersionStT1 = nullptr;
    QLabel* RxVersionStT2 = nullptr;
    QLabel* RxVersionStT3 = nullptr;
    QLabel* RxVersionStT4 = nullptr;
    QLabel* RxGainFactorStT1 = nullptr;
    QLabel* RxGainFactorStT2 = nullptr;
    QLabel* RxGainFactorStT3 = nullptr;
    QLabel* RxGainFactorStT4 = nullptr;
    QLabel* RxPhaseSignalStT1 = nullptr;
    QLabel* RxPhaseSignalStT2 = nullptr;
    QLabel* RxPhaseSignalStT3 = nullptr;
    QLabel* RxPhaseSignalStT4 = nullptr;
    QLabel* PhaseCalibrationStT1 = nullptr;
    QLabel* PhaseCalibrationStT2 = nullptr;
    QLabel* PhaseCalibrationStT3 = nullptr;
    QLabel* PhaseCalibrationStT4 = nullptr;
    QLabel* RxRangeStT1 = nullptr;
    QLabel* RxRangeStT2 = nullptr;
    QLabel* RxRangeStT3 = nullptr;
    QLabel* RxRangeStT4 = nullptr;
    Gauge* RxBatterieGauge1 = nullptr;
    Gauge* RxBatterieGauge2 = nullptr;
    Gauge* RxBatterieGauge3 = nullptr;
    Gauge* RxBatterieGauge4 = nullptr;
    QLabel* TemperatureStT1 = nullptr;
    QLabel* TemperatureStT2 = nullptr;
    QLabel* TemperatureStT3 = nullptr;
    QLabel* TemperatureStT4 = nullptr;
    QLabel* RxNoiseStT1 = nullptr;
    QLabel* RxNoiseStT2 = nullptr;
    QLabel* RxNoiseStT3 = nullptr;
    QLabel* RxNoiseStT4 = nullptr;
    QRadioButton* RawGraph = nullptr;   // "Time Graph"
    QRadioButton* FftGraph = nullptr;   // "Freq. Graph"
    QCustomPlot* RxGraph1 = nullptr;
    QCustomPlot* RxGraph2 = nullptr;
    QCustomPlot* RxGraph3 = nullptr;
    QCustomPlot* RxGraph4 = nullptr;
    QPushButton* Refresh1 = nullptr;    // "Reconnect"

    // ==== power, link and sounding commands (app/MainPower.cpp, app/MainCommands.cpp)
    // Connects the power, run, stop, pause, replay, browsing, calibration,
    // status and address controls to their handlers and installs the window
    // operations the engine calls back. Queued at construction; safe to call
    // again (later calls do nothing).
    void connectCommandHandlers();
    // Power button and "Power On/Off" (F2): power on when unpowered, else off.
    void Connect1Click();
    // "Reconnect": the instrument's Connect again.
    void Refresh1Click();
    // The powered or unpowered face of the window; resets the mailbox.
    void SetPoweredState(bool on);
    // Back to the unpowered state (link closed, settings editable) after the
    // end of a connection or an error.
    void PowerOffReset();
    // The driver a handshake answer calls for (board type read for model 9).
    enum class DriverKind { Plain, Basic, Tavi, MultiReceiver };
    static DriverKind DriverForModel(int modelCode, int boardType);
    // Makes the driver object (tests replace the maker; nullptr restores it).
    static TBrova* MakeDriver(DriverKind kind, TMainFrm* window, TPortVirt* port);
    static void SetDriverMaker(std::function<TBrova*(DriverKind, TMainFrm*, TPortVirt*)> maker);

    void RunBtnClick();
    void StopBtnClick();
    void PauseBtnClick();
    void ReplayBtnClick();
    void RewindBtnClick();
    void WindBtnClick();
    void ApplyConfigurationBtnClick();
    void NewNoiseMeasureBtnClick();
    void Status1Click();
    void Rxaddress1Click();
    void DcDcAddress1Click();
    // Back to the powered idle face after an acquisition; with reload the
    // sounding folder is read again.
    void EndAcquisition(bool reload);
    // Pause (PauseBtn tag 1) or resume (tag 0); also called by the sounding
    // loop when it sees a pause request.
    void PauseOrResume();
    // Instrument operations that let window messages run are bracketed by
    // these, so that nothing deletes the instrument or the link below them.
    void beginInstrumentCall();
    void endInstrumentCall();
    bool instrumentCallRunning() const { return instrumentCalls_ > 0; }
    // Ties the link's waits to the engine's Stop and its loss notice to the
    // window; done for every link object the window uses.
    void attachLinkHooks();

private:
    class CommandServices;
    // The link closed itself after losing its device: once no instrument
    // operation runs any more, the window goes unpowered and says why.
    void linkLost();
    void showLinkLost();
    bool linkLostPending_ = false;
    static bool queueCommandWiring(TMainFrm* window);
    void powerOn();
    void powerOff();
    bool ensureSoundingFolder();
    // The refusal of a sounding folder whose path the settings cannot hold.
    void showFolderPathTooLong();
    void showAcquisitionState();
    void setSettingsGroupsEnabled(bool enabled);
    void idleCommandControlsBack();
    void addressCommand(bool receiver);
    void pauseBranch();
    int instrumentCalls_ = 0;
    bool mailboxResetPending_ = false;
    bool powerBusy_ = false;
    // The automatic stack number and range that the settings file holds were
    // measured before this start: shown only once a calibration (or a stored
    // sounding) gives them again.
    bool automaticValuesShown_ = false;
    bool commandsWired_ = false;
    CommandServices* commandServices_ = nullptr;   // a child object of the window
    static std::function<TBrova*(DriverKind, TMainFrm*, TPortVirt*)> driverMaker_;
    bool commandWiringQueued_ = queueCommandWiring(this);
    // ==== end of power, link and sounding commands

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void constructorSteps();
    void buildMenus();
    void buildStatusArea(QWidget* parent);
    QWidget* buildConfigurationPage();
    QWidget* buildSignalPage();
    QWidget* buildSystemPage();
    QWidget* buildReceiverPage();
    void buildReceiverPanel(int n, QWidget* page, QFrame*& panel, QGroupBox*& group, QComboBox*& shape,
                            QLineEdit*& size, SpinEdit*& turns, QCheckBox*& check);
    void connectSettingsPanel();
    void setControlLimits();
    void applyCommandWords();
    void makeLinkIcons();
    void createDefaultInstrument();
    void deleteInstrument();
    void showSplash();
    void openStoredSounding();
    // The stored sounding of folder into the instrument object; the model
    // code it holds (the object is replaced for the multi-receiver model).
    int loadStoredSounding(const QString& folder);
    void exportSounding(const QString& folder);
    void closeLink();
    void rxShapeChanged(QComboBox* shape, QLineEdit* size);
    // True while a command runs inside a nested message loop.
    bool commandRunning() const;

    std::unique_ptr<TMainViewFactory> views_;
    std::unique_ptr<TMainWindowServices> windowServices_;
    std::unique_ptr<TMainEngineHost> engineHost_;
    // The diagnostic sweeps and the service menu; the sweeps are declared
    // first so that they outlive the service items that use them.
    std::unique_ptr<TDiagnostics> diagnostics_;
    std::unique_ptr<THardTest> hardTest_;
    static std::function<int()> usbDeviceCounter_;
    static std::function<bool(const QUrl&)> desktopOpener_;
    static std::function<int(QDialog&)> dialogRunner_;
    static int runDialog(QDialog& dialog);
    QTimer* closeRetry_ = nullptr;
    bool shownOnce_ = false;
    bool closed_ = false;
};

extern TMainFrm* MainFrm;
