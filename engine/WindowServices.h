// What the engine asks of the main window: its request mailbox, three
// window operations and the tuning-capacitor dialog. The engine sees only this interface; the main window
// installs an implementation, and tests install their own. Without one, the
// operations do nothing and the mailbox is a private idle one, so the engine
// runs the same with or without a window.
#pragma once

class QWidget;
class TButtonMessage;

class WindowServices {
public:
    virtual ~WindowServices() = default;

    // The mailbox the engine's loops poll (Request only; the engine never
    // posts or resets). Never null.
    virtual TButtonMessage& Mailbox();

    // Closes the link and returns the window to its unpowered state with the
    // settings editable. Called after an exception inside a sounding, a
    // generator check or a replay.
    virtual void PowerOffReset() {}

    // True once the instrument link closed itself because its device went
    // away. The window then tells the operator with its own lost-link
    // notice, so the engine shows no error box of its own for a failure
    // that the loss caused.
    virtual bool LinkLost() { return false; }

    // Called by the sounding loop when it sees a pause request after a stack;
    // the loop then leaves at once.
    virtual void PauseOrResume() {}

    // Enables or disables every direct child control of container.
    virtual void EnableChildControls(QWidget* container, bool enabled) {}

    // Shows the tuning-capacitor dialog of a board arrangement (0 basic,
    // 1 Orin/Mesk, 2 Tavi; other kinds show nothing) modally, owned by the
    // main window, and deletes it when it closes.
    virtual void ShowTuningCapacitorDialog(int kind, double larmorHz, double inductanceUh) {}
};

// The installed services (never null: do-nothing services by default).
WindowServices& windowServices();
// Installs s (not owned); nullptr restores the default.
void setWindowServices(WindowServices* s);
