// The capacitor formation of the DC/DC converter: after months without use
// its capacitors are brought up in steps (two steps over 2 hours up to 400 V
// converters, three steps over 7 hours above), each step holding its voltage
// until the step's end time. Time is measured on the monotonic tick count, so
// the run ends after its durations whatever the wall clock does.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>

class QLabel;
class QPushButton;
class QTextEdit;

// The instrument as the formation sees it.
class CapFormDevice {
public:
    virtual ~CapFormDevice() = default;
    virtual int UdcMax() const = 0;
    virtual float ReadUdc() = 0;
    virtual float SetUdc(int volts, int maxLabel, bool keepMaximum) = 0;
    virtual void PowerDown(bool discharge) = 0;
};

// Any instrument class with the engine's members (the UdcMax field of its
// hardware record, ReadUdc, SetUdc, PowerDown).
template <class Instrument>
class InstrumentCapFormDevice : public CapFormDevice {
public:
    explicit InstrumentCapFormDevice(Instrument* instrument) : instrument_(instrument) {}
    int UdcMax() const override { return instrument_->UdcMax; }
    float ReadUdc() override { return instrument_->ReadUdc(); }
    float SetUdc(int volts, int maxLabel, bool keepMaximum) override {
        return instrument_->SetUdc(volts, maxLabel, keepMaximum);
    }
    void PowerDown(bool discharge) override { instrument_->PowerDown(discharge); }

private:
    Instrument* instrument_;
};

// One step: its voltage (0: no step) and its end, in ms from the start of
// the run.
struct FormationStep {
    int volts = 0;
    uint32_t endMs = 0;
};

struct FormationProgramme {
    FormationStep steps[3];
};

// The programme for a converter of at most udcMax volts: 400 V or less gives
// 50 V until 0.5 h and 100 V until 2 h (no third step); above 400 V gives
// 100 V until 1 h, 200 V until 3 h and 400 V until 7 h.
FormationProgramme formationProgramme(int udcMax);

// A duration as "hh:mm:ss" (negative durations read as zero).
QString durationText(int64_t ms);

// Pacing of the run: messages run every kFormationPumpMs, the converter is
// looked at every kFormationPollMs.
inline constexpr uint32_t kFormationPumpMs = 50;
inline constexpr uint32_t kFormationPollMs = 1000;

class TCapFormFrm : public QDialog {
    Q_OBJECT
public:
    TCapFormFrm(QWidget* owner, std::unique_ptr<CapFormDevice> device);
    // Made from the instrument object: TCapFormFrm(MainFrm, Instrument).
    // Without an instrument there is nothing to run: Run stays disabled.
    template <class Instrument>
    TCapFormFrm(QWidget* owner, Instrument* instrument)
        : TCapFormFrm(owner, instrument ? std::make_unique<InstrumentCapFormDevice<Instrument>>(instrument)
                                        : std::unique_ptr<CapFormDevice>()) {}
    ~TCapFormFrm() override;

    QTextEdit* RichEdit1 = nullptr;
    QLabel* Voltage1Lbl = nullptr;
    QLabel* Voltage2Lbl = nullptr;
    QLabel* Voltage3Lbl = nullptr;
    QLabel* Label10 = nullptr;  // step 1 "Ok"
    QLabel* Label11 = nullptr;  // step 1 "In progress..."
    QLabel* Label20 = nullptr;
    QLabel* Label21 = nullptr;
    QLabel* Label30 = nullptr;
    QLabel* Label31 = nullptr;
    QLabel* ElapsedLbl = nullptr;
    QLabel* RemainingLbl = nullptr;
    QPushButton* BitBtn1 = nullptr;  // Run
    QPushButton* BitBtn2 = nullptr;  // Quit

    const FormationProgramme& Programme() const { return programme_; }
    bool Running() const { return running_; }
    bool QuitRequested() const { return quitRequested_; }

    // Runs the formation: each step holds its voltage until its end time or
    // until Quit; then the high-voltage warning, the power-down with
    // discharge and the main window's power-off reset.
    void BitBtn1Click();
    // Quit: closes the dialog, or during a run ends the remaining steps (the
    // dialog closes once the run has finished safely).
    void BitBtn2Click();

    // Quit, Esc and the window's close button all come here.
    void reject() override;

private:
    std::unique_ptr<CapFormDevice> device_;
    FormationProgramme programme_;
    bool running_ = false;
    bool quitRequested_ = false;
};
