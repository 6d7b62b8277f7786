// The engine's status views: one small object per group of main-window
// controls, owned by the engine's records and called for every routine report.
// The engine sees only these interfaces; the main window installs a factory
// whose views write into its named controls. Without a factory the views do
// nothing (a progress view and the settings view still keep their values, so
// the engine behaves the same with or without a window).
#pragma once

#include <QString>
#include <memory>

#include "platform/StringList.h"


// DC/DC converter voltage gauge, its maximum label, panel and flag image.
class DcDcView {
public:
    virtual ~DcDcView() = default;
    virtual void SetVoltage(int volts) {}
    virtual void SetMaxLabel(int volts) {}
    virtual void SetMaxValue(int value) {}
    virtual void SetVisible(int flag) {}
    virtual void SetFlag(int index) {}
};

// Battery gauge (hundredths of a volt), its panel and flag image.
class BatView {
public:
    virtual ~BatView() = default;
    virtual void SetVoltage(float volts) {}
    virtual void SetMaxValue(int value) {}
    virtual void SetMinValue(int value) {}
    virtual void SetVisible(int flag) {}
    virtual void SetFlag(int index) {}
};

// Main progress bar. SetPosition and Reset let pending window messages run
// before they return (a Stop click may be handled inside them).
class ProgressView {
public:
    virtual ~ProgressView() = default;
    virtual void SetPosition(int pos);
    virtual int GetPosition() { return position_; }
    virtual void Reset(int maximum);
    virtual int GetMax() { return maximum_; }
protected:
    int position_ = 0;
    int maximum_ = 100;
};

// Hardware configuration group box.
class HardConfigView {
public:
    virtual ~HardConfigView() = default;
    virtual void SetVisible(int flag) {}
    virtual void Show(const plat::StringList& list) {}
};

// Communication-error lamp of the coded-word link.
class ErrorLblView {
public:
    virtual ~ErrorLblView() = default;
    virtual void SetVisible(int flag) {}
};

// Fault labels: kind 0 loop and door, 1 loop, 2 door, 3 capacitor, 4 overheat.
class WarningLblView {
public:
    virtual ~WarningLblView() = default;
    virtual void SetVisible(int flag, int kind) {}
};

// Message banner; colour 255 (pure red) gives white text.
class BannerView {
public:
    virtual ~BannerView() = default;
    virtual void Show(int visible, const QString& text, int colour) {}
};

// Title label: where 1 writes the text, other values do nothing.
class StatusLblView {
public:
    virtual ~StatusLblView() = default;
    virtual void SetText(const QString& text, int where) {}
};

// Measured-value labels.
class ParameterView {
public:
    virtual ~ParameterView() = default;
    virtual void Show(const plat::StringList& list) {}
};

// The settings controls of the configuration tab. Without a window the view
// keeps the last list it was given and hands it back, so a record shown and
// read again round-trips through it.
class UserConfigView {
public:
    virtual ~UserConfigView() = default;
    virtual void SetVisible(int flag) {}
    virtual void LoadFromStrings(const plat::StringList& list) { kept_ = list; }
    virtual void SaveToStrings(plat::StringList& list) { list = kept_; }
    // The automatic stack number and range in the list are now the
    // instrument's measurement (or the stored sounding's): the view shows
    // them from here on.
    virtual void AutomaticValuesMeasured() {}
protected:
    plat::StringList kept_;
};

// Makes the views; the main window installs one that writes into its controls.
class ViewFactory {
public:
    virtual ~ViewFactory() = default;
    virtual std::unique_ptr<DcDcView> makeDcDcView() { return std::make_unique<DcDcView>(); }
    virtual std::unique_ptr<BatView> makeBatView() { return std::make_unique<BatView>(); }
    virtual std::unique_ptr<ProgressView> makeProgressView() { return std::make_unique<ProgressView>(); }
    virtual std::unique_ptr<HardConfigView> makeHardConfigView() { return std::make_unique<HardConfigView>(); }
    virtual std::unique_ptr<ErrorLblView> makeErrorLblView() { return std::make_unique<ErrorLblView>(); }
    virtual std::unique_ptr<WarningLblView> makeWarningLblView() { return std::make_unique<WarningLblView>(); }
    virtual std::unique_ptr<BannerView> makeBannerView() { return std::make_unique<BannerView>(); }
    virtual std::unique_ptr<StatusLblView> makeStatusLblView() { return std::make_unique<StatusLblView>(); }
    virtual std::unique_ptr<ParameterView> makeParameterView() { return std::make_unique<ParameterView>(); }
    virtual std::unique_ptr<UserConfigView> makeUserConfigView() { return std::make_unique<UserConfigView>(); }
};

// The installed factory (never null: a do-nothing factory by default).
ViewFactory& viewFactory();
// Installs f (not owned); nullptr restores the default.
void setViewFactory(ViewFactory* f);

