// The service menu "HardTest" of the main window and the service items of
// its "Checking" menu: single functions of the instrument for a technician
// (relays, gains, frequency, calibration signal, ADC inputs, single pulses,
// converter voltage, the converter self-test and the converters' bus-address
// check). Every item works on the window's instrument object through the
// TBrova interface and shows its result in labels of the System tab, in
// SystemGraph or in message boxes.
//
// Items that act at once do not use the request mailbox and have no stop
// test; an instrument exception leaves the handler for the application's
// exception display. The sweeps of the menu are TDiagnostics' (app/Diagnostics.h).
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "app/Diagnostics.h"
#include "app/InstrumentCall.h"

class QAction;
class QActionGroup;
class QDialog;
class QMenu;
class TBrova;
class TFrameDcDcFrm1;
class TMainFrm;

// Pauses of the pulse series and the converter sweeps, ms.
inline constexpr unsigned kPulseSeriesPauseMs = 200;
inline constexpr unsigned kUdcAntennaPauseMs = 400;
inline constexpr unsigned kUdcSweepPauseMs = 500;
inline constexpr unsigned kUdcSweepSettleMs = 3000;
// Number of readings of "Get Adc" and of points of "Set and Measure Udc".
inline constexpr int kAdcReadings = 32;
inline constexpr int kUdcSweepPoints = 32;
// Status reads of the converter self-test's four steps, ms.
inline constexpr int kDcDcTestStepTimeoutMs[4] = {25000, 115000, 120000, 300000};
inline constexpr int kDcDcResultTimeoutMs = 1000;
inline constexpr unsigned kDcDcStepPollMs = 50;
// Bus addresses of the two DC/DC converters of the multi-receiver model.
inline constexpr int kDcDc1Address = 129;
inline constexpr int kDcDc2Address = 130;

// The memo lines of the converter self-test's two result records (28 and 36
// bytes, little-endian); the checksums are read by the link.
QStringList DcDcTestResultLines(const QByteArray& first, const QByteArray& second);

class THardTest : public QObject {
    Q_OBJECT
public:
    // window: the main window whose controls and instrument the items use;
    // diagnostics: the window's sweeps (the menu's three sweep items and the
    // running face's end). Neither is owned.
    THardTest(TMainFrm* window, TDiagnostics* diagnostics);
    ~THardTest() override;

    // Fills the HardTest menu with its items, in their order, and connects them.
    void BuildMenu(QMenu* hardTest);
    // Connects the main window's existing items that lead here or to the
    // sweeps: Checking's "Generator tunings capacitors ", "Rx gain factor vs
    // frequency", "Noise monitoring", "Capacitor formation", "Filter
    // rejection", "Check Proton DCDC", and File's "FFT Magnitude" / "FFT Phase".
    void ConnectWindowItems();

    // "Measure UBat" is the status request of the Processing menu: the
    // window sets this to its Status handler.
    std::function<void()> StatusRequest;
    // The bus-address check (true when the board at the address answered);
    // unset, the multi-receiver driver's own check (TBrovaProton::CheckAddress)
    // is used. Tests replace it.
    std::function<bool(TBrova*, int address)> CheckAddress;

    // How modal dialogs are run (tests answer them instead); null restores exec().
    static void SetDialogRunner(std::function<int(QDialog&)> runner);

    // ---- menu items (object names as the member names)
    QMenu* GeneratorRelay1 = nullptr;
    QActionGroup* GeneratorRelayGroup = nullptr;
    QMenu* PreampliRelay1 = nullptr;
    QActionGroup* PreampliRelayGroup = nullptr;
    QMenu* PreampliGain1 = nullptr;
    QActionGroup* PreampliGainGroup = nullptr;
    QMenu* PreampliFrequency1 = nullptr;
    QActionGroup* PreampliFrequencyGroup = nullptr;
    QMenu* CheckInput1 = nullptr;
    QAction* Input11 = nullptr;
    QAction* Input21 = nullptr;
    QAction* Input31 = nullptr;
    QAction* Newpulse1 = nullptr;
    QAction* Input41 = nullptr;
    QAction* RelayHTProtonRxOnOff1 = nullptr;
    QMenu* AmplifierCoefficients1 = nullptr;
    QActionGroup* AmpliCoefGroup = nullptr;
    QAction* Frequency1 = nullptr;
    QAction* Tuning1 = nullptr;
    QAction* frequencyrangetunings1 = nullptr;
    QAction* Bandpass1 = nullptr;
    QAction* CheckGain1 = nullptr;
    QAction* SetCalibrationvoltageOn1 = nullptr;
    QAction* GetAdc1 = nullptr;
    QAction* MeasureUBat1 = nullptr;
    QAction* MeasureIdc1 = nullptr;
    QAction* MeasureUant1 = nullptr;
    QAction* SetUdcandMeasureUAnt1 = nullptr;
    QAction* MeasureUdcDc1 = nullptr;
    QAction* Pulse1 = nullptr;
    QAction* VerifyAddressDcDc11 = nullptr;
    QAction* VerifyAddressDcDc21 = nullptr;

    // ---- handlers
    // Radio items: the item's Tag is the value sent.
    void GeneratorRelayClick(QAction* item);
    void PreampliRelayClick(QAction* item);
    void PreampliCoefClick(QAction* item);
    void PramplyFrequencyClick(QAction* item);
    void AmpliCoefClick(QAction* item);
    void RelayHTProtonRxOnOff1Click();
    void Frequency1Click();
    void Tuning1Click();
    void SetCalibrationvoltageOn1Click();
    void GetAdc1Click();
    void MeasureIdc1Click();
    void MeasureUant1Click();
    void SetUdcandMeasureUAnt1Click();
    void MeasureUdcDc1Click();
    void Pulse1Click();
    void Input11Click();
    void Input21Click();
    void Input31Click();
    void Newpulse1Click();
    void Input41Click();
    void VerifyAddressDcDc11Click();
    void VerifyAddressDcDc21Click();
    void Checkgenerator1Click();
    void Capacitorformation1Click();
    void CheckProtonDCDC1Click();

private:
    TBrova* instrument() const;
    // The window's instrument-call bracket for the item's duration.
    InstrumentCall callScope();
    void showSystemTab();
    // 2000 Hz sent to the instrument and shown; the frequency used.
    float inputFrequencySetup();
    void pulseSeries();
    // The converter voltage prompt "Udc value (min - max )".
    QString udcPrompt() const;
    // A converter voltage typed by the operator (8 when not a number), kept
    // inside the converter's limits.
    int udcOf(const QString& text) const;
    void verifyAddress(int address, const QString& caption);
    static bool awaitStepAnswer(TMainFrm* w, TFrameDcDcFrm1* frame, int limitMs);
    QMenu* radioMenu(QMenu* parent, QMenu*& member, const char* name, const QString& caption,
                     QActionGroup*& group, const QList<QPair<QString, int>>& items,
                     void (THardTest::*handler)(QAction*));
    QAction* item(QMenu* menu, QAction*& member, const char* name, const QString& caption,
                  void (THardTest::*handler)());

    TMainFrm* window_;
    TDiagnostics* diagnostics_;
    bool rxHtRelayOn_ = false;
    static std::function<int(QDialog&)> dialogRunner_;
};
