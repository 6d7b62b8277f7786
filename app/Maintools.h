// The status views of the main window: each writes what the engine reports
// into named controls of MainFrm or LabelFrm. They hold no data; when the
// windows do not exist (yet) every operation does nothing.
#pragma once

#include <QString>

#include <vector>

#include "engine/Views.h"
#include "platform/StringList.h"

class TMainDcDcView : public DcDcView {
public:
    // Gauge progress = min(volts, maximum); hint "<volts> Volt".
    void SetVoltage(int volts) override;
    void SetMaxLabel(int volts) override;
    void SetMaxValue(int value) override;
    void SetVisible(int flag) override;
    void SetFlag(int index) override;
};

class TMainBatView : public BatView {
public:
    // Progress in hundredths of a volt within the gauge's limits; hint
    // "00.0" + " Volt". A value that cannot be shown leaves the gauge as it was.
    void SetVoltage(float volts) override;
    void SetMaxValue(int value) override;
    void SetMinValue(int value) override;
    void SetVisible(int flag) override;
    void SetFlag(int index) override;
};

class TMainProgressBar : public ProgressView {
public:
    // Limited to 1 .. maximum, then pending window messages run.
    void SetPosition(int pos) override;
    int GetPosition() override;
    // Position 0, then the new maximum, then pending window messages run.
    void Reset(int maximum) override;
    int GetMax() override;
};

class TMainHardWareConfiguration : public HardConfigView {
public:
    void SetVisible(int flag) override;
    // Version, NbDcDc, UdcMax, UdcMin, UAntMax, IAntMax, WindowsCompatible.
    void Show(const plat::StringList& list) override;
};

class TMainErrorLbl : public ErrorLblView {
public:
    void SetVisible(int flag) override;
};

class TMainWarningLbl : public WarningLblView {
public:
    // Hides the loop and door labels and shows the warning panel.
    TMainWarningLbl();
    // Kind 0 loop and door, 1 loop, 2 door, 3 capacitor, 4 overheat.
    void SetVisible(int flag, int kind) override;
};

class TMainLabelFrm : public BannerView {
public:
    // colour is a class-library colour (0x00BBGGRR); 255 (red) gets white text.
    void Show(int visible, const QString& text, int colour) override;
};

class TMainStatusLbl : public StatusLblView {
public:
    void SetText(const QString& text, int where) override;
};

class TMainParameterLabel : public ParameterView {
public:
    void Show(const plat::StringList& list) override;
};

// The settings controls of the Configuration tab and the receiver pages.
class TMainUserConfig : public UserConfigView {
public:
    // Shows the Configuration tab.
    TMainUserConfig();
    void SetVisible(int flag) override;
    // The controls -> the 37 lines of the configuration list + the comment lines.
    void SaveToStrings(plat::StringList& list) override;
    // The configuration list -> the controls, with every enable rule.
    void LoadFromStrings(const plat::StringList& list) override;
    void AutomaticValuesMeasured() override;

    // A settings file ("LastConfig.bin", "*.cfg"): the controls saved as
    // text lines with CR LF, replaced atomically. Throws plat::Exception
    // with the reason when the file cannot be written.
    static void SaveToFile(const QString& path);
    // Reads a settings file into the controls (LoadFromStrings); the caller
    // then updates the record from the controls. Throws plat::Exception when
    // the file cannot be read.
    static void LoadFromFile(const QString& path);

    // The settings of the last run, beside the program (in the user's own
    // folder when the program's folder cannot be written).
    static constexpr const char* LastConfigFileName = "LastConfig.bin";
    static QString LastConfigPath();

private:
    static void saveControls(plat::StringList& list);
    static void loadControls(const plat::StringList& list);
};

// What a status field of the main window shows, and so how long it shows
// it: a value shows only while it is the connected instrument's or the
// sounding's on display.
enum class FieldLife {
    Connection,    // read by the connection: until power-off
    Calibration,   // measured by a calibration: until power-off
    Sounding,      // computed by the sounding: until the next sounding or power-on
    Measured,      // measured by a calibration: past power-off, beside the sounding, until the next power-on
    Hardware,      // the instrument's description, read at the connection: until the next power-on
};

// The moments at which status fields are emptied.
enum class StatusMoment { PowerOn, PowerOff, NewSounding };

class QLabel;
class TMainFrm;

struct StatusField {
    const char* name;
    QLabel* TMainFrm::*label;
    FieldLife life;
};

// Every status field of the main window, each with the life of what it
// shows: the results panels, the measured values, the hardware description,
// the automatic values of the settings and the four receiver panels.
const std::vector<StatusField>& StatusFields();

// Whether a field of that life is emptied at that moment.
bool EmptiedAt(FieldLife life, StatusMoment moment);

// The main window's face at the moment: every status field whose life ends
// there is emptied. At power-off (and at the start, unpowered) the DC/DC and
// battery gauges, the receivers' battery gauges and every lamp show no
// reading, the receiver panels are greyed and the progress bar is empty, so
// nothing left from the last connection reads as a live value. At power-on
// the automatic values wait for the new instrument's calibration.
void ClearStatusFields(StatusMoment moment);
// The powered face: a gauge that has no reading yet shows its minimum (a
// converter not charged yet reads 0 V), as every gauge of a connected
// instrument does.
void ShowStatusGauges();
// The progress bar with nothing done: it belongs to a running operation only.
void EmptyProgressBar();

// The factory the main window installs so that the engine's views write
// into its controls.
class TMainViewFactory : public ViewFactory {
public:
    std::unique_ptr<DcDcView> makeDcDcView() override { return std::make_unique<TMainDcDcView>(); }
    std::unique_ptr<BatView> makeBatView() override { return std::make_unique<TMainBatView>(); }
    std::unique_ptr<ProgressView> makeProgressView() override { return std::make_unique<TMainProgressBar>(); }
    std::unique_ptr<HardConfigView> makeHardConfigView() override {
        return std::make_unique<TMainHardWareConfiguration>();
    }
    std::unique_ptr<ErrorLblView> makeErrorLblView() override { return std::make_unique<TMainErrorLbl>(); }
    std::unique_ptr<WarningLblView> makeWarningLblView() override { return std::make_unique<TMainWarningLbl>(); }
    std::unique_ptr<BannerView> makeBannerView() override { return std::make_unique<TMainLabelFrm>(); }
    std::unique_ptr<StatusLblView> makeStatusLblView() override { return std::make_unique<TMainStatusLbl>(); }
    std::unique_ptr<ParameterView> makeParameterView() override { return std::make_unique<TMainParameterLabel>(); }
    std::unique_ptr<UserConfigView> makeUserConfigView() override { return std::make_unique<TMainUserConfig>(); }
};

// A folder as the class library's relative-path function gives it against
// base: "../" for each level up; dest unchanged when the two lie on
// different drives (or one is relative and the other not).
QString relativePath(const QString& base, const QString& dest);
