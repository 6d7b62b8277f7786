// The main-window controls the engine writes into directly, beyond the status
// views (engine/Views.h) and the window services (engine/WindowServices.h):
// the three graph controls, the result labels and graphs of the stack
// processing, the "Signal" and "System" tab sheets and the second-pulse
// group box. The main window installs an implementation; without one the
// graphs are absent (null) and every write does nothing, so the engine runs
// the same with or without a window.
#pragma once

class PESGraph;
class ResultSink;

// Tab sheets of the main window's page control that the engine shows, hides
// or enables: SignalTbs (caption "Signal") and HardwareTbs ("System").
enum class EngineTab { Signal, System };

class EngineHost {
public:
    virtual ~EngineHost() = default;

    // The graph controls of the main window; null when there is none.
    virtual PESGraph* MainGraph() { return nullptr; }
    virtual PESGraph* MomentGraph() { return nullptr; }
    virtual PESGraph* SystemGraph() { return nullptr; }

    // Where the stack processing draws its blocks and writes its result
    // labels (never null: a do-nothing sink by default).
    virtual ResultSink& Results();

    // Shows or hides a tab sheet (TabVisible).
    virtual void SetTabVisible(EngineTab tab, bool visible) {}
    // Enables or disables a tab sheet.
    virtual void SetTabEnabled(EngineTab tab, bool enabled) {}
    // Makes a tab sheet the active page.
    virtual void ShowTab(EngineTab tab) {}

    // The group box of the second pulse's results (Signal2Gb).
    virtual void SetSignal2Visible(bool visible) {}
};

// The installed host (never null: a do-nothing host by default).
EngineHost& engineHost();
// Installs h (not owned); nullptr restores the default.
void setEngineHost(EngineHost* h);
