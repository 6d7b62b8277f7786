// The main window of Quillstane: the settings pages, the instrument status
// (gauges, lamps, measured values, progress) and the banner link. The engine
// writes into the named controls below through the status views of
// app/Maintools; each control's object name is its member name.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class Gauge;
class RadioGroup;
class SpinEdit;
class TMainViewFactory;

class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainFrm(QWidget* owner = nullptr);
    ~TMainFrm() override;

    // Link and folders (kept in the settings store).
    int PortNum = 1;
    bool Powered = false;
    QString NumInv;
    QString LastDirectory;   // current sounding folder
    QString DataDirectory;   // root of the proposed sounding folders
    QDateTime ScheduledStart;

    // Enables or disables every direct child control of container
    // (grandchildren keep their own state).
    void EnableChildControls(QWidget* container, bool enabled);

    // ---- status bar of the window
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
    QPushButton* RunBtn = nullptr;
    QPushButton* PauseBtn = nullptr;
    QPushButton* StopBtn = nullptr;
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

    // ---- Configuration page: data storage
    QGroupBox* DataStorageGb = nullptr;
    QLabel* DirectoryNameLbl = nullptr;
    QPlainTextEdit* EditTxt = nullptr;

    // ---- System page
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

    // ---- Receiver page ("Brova Mesk"): four receiver loops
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

private:
    void buildStatusArea(QWidget* parent);
    QWidget* buildConfigurationPage();
    QWidget* buildSystemPage();
    QWidget* buildReceiverPage();
    void buildReceiverPanel(int n, QWidget* page, QFrame*& panel, QGroupBox*& group, QComboBox*& shape,
                            QLineEdit*& size, SpinEdit*& turns, QCheckBox*& check);
    void setControlLimits();

    std::unique_ptr<TMainViewFactory> views_;
};

extern TMainFrm* MainFrm;
