// The one seam between the program and the desktop: time, sleeps, the message
// pump, the busy cursor, message boxes, input and file dialogs, the exception
// display and the command-line words. The programs install QtServices; tests
// install a scripted implementation with a simulated clock so that long
// time-outs run in milliseconds and no modal box ever blocks.
#pragma once

#include <QString>
#include <QStringList>
#include <QDateTime>
#include <cstdint>
#include <stdexcept>
#include <string>

class QDialog;

namespace plat {

// Button sets and answers of a message box; the answers keep the class
// library's numbering so they can be compared with stored expectations.
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class Icon { None, Information, Warning, Error, Question };
enum Answer : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4,
                    mrIgnore = 5, mrYes = 6, mrNo = 7 };

// The failure the engine and the link throw: a short English text that the
// command handlers show in the exception display.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& text) : std::runtime_error(text) {}
    explicit Exception(const QString& text) : std::runtime_error(text.toStdString()) {}
    explicit Exception(const char* text) : std::runtime_error(text) {}
    QString message() const { return QString::fromStdString(what()); }
};

class Services {
public:
    virtual ~Services() = default;

    // Milliseconds from a monotonic clock (wraps like a 32-bit tick count).
    virtual uint32_t tickMs() = 0;
    // Blocks for ms milliseconds without letting window messages run.
    virtual void sleepMs(uint32_t ms) = 0;
    // Wall-clock date and time.
    virtual QDateTime now() = 0;
    // Lets pending window messages (button clicks, repaints) run.
    virtual void processEvents() = 0;
    // Shows or clears the hourglass; use BusyCursor rather than calling this.
    virtual void setBusyCursor(bool busy) = 0;

    // Modal message box; returns one of Answer.
    virtual int messageBox(const QString& text, const QString& caption, Buttons buttons,
                           Icon icon = Icon::None) = 0;
    // Modal text query; false when cancelled. value holds the default on entry.
    virtual bool inputQuery(const QString& caption, const QString& prompt, QString& value) = 0;
    // File dialogs; an empty result means cancelled.
    virtual QString openFileName(const QString& caption, const QString& dir, const QString& filter) = 0;
    virtual QString saveFileName(const QString& caption, const QString& dir, const QString& filter) = 0;
    virtual QString selectDirectory(const QString& caption, const QString& dir) = 0;
    // The application's exception dialog.
    virtual void showException(const QString& text) = 0;
    // Shows a dialog modally and returns its result (QDialog::exec).
    virtual int runDialog(QDialog& dialog) = 0;

    // Command-line words after the program name (ParamStr(1) ... ParamStr(n)).
    const QStringList& args() const { return args_; }
    void setArgs(const QStringList& a) { args_ = a; }
    // ParamStr(i): i = 1 is the first word; out of range gives an empty text.
    QString param(int i) const { return (i >= 1 && i <= args_.size()) ? args_[i - 1] : QString(); }

private:
    QStringList args_;
};

// The installed services. Never null: a QtServices instance is created on first
// use when nothing was installed.
Services& services();
// Installs s (not owned); nullptr goes back to the default Qt services.
void setServices(Services* s);

// Shows the hourglass for its lifetime and restores the default cursor on
// every exit, exceptions included.
class BusyCursor {
public:
    BusyCursor() { services().setBusyCursor(true); }
    ~BusyCursor() { services().setBusyCursor(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Shorthands used throughout the program.
inline uint32_t tick() { return services().tickMs(); }
inline void sleepMs(uint32_t ms) { services().sleepMs(ms); }
inline void processMessages() { services().processEvents(); }
inline int messageBox(const QString& text, const QString& caption, Buttons b, Icon i = Icon::None) {
    return services().messageBox(text, caption, b, i);
}

// The real services on top of Qt.
class QtServices : public Services {
public:
    uint32_t tickMs() override;
    void sleepMs(uint32_t ms) override;
    QDateTime now() override;
    void processEvents() override;
    void setBusyCursor(bool busy) override;
    int messageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon) override;
    bool inputQuery(const QString& caption, const QString& prompt, QString& value) override;
    QString openFileName(const QString& caption, const QString& dir, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& dir, const QString& filter) override;
    QString selectDirectory(const QString& caption, const QString& dir) override;
    void showException(const QString& text) override;
    int runDialog(QDialog& dialog) override;
private:
    int busyDepth_ = 0;
};

} // namespace plat
