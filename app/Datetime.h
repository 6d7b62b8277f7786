// The date-and-time dialog that schedules the start of an acquisition, and
// the scheduled-start wait of the run command.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <cstdint>
#include <functional>

class QDateEdit;
class TButtonMessage;
class QLabel;
class QPushButton;
class QTimeEdit;
class QToolButton;

class TDateHeureFrm : public QDialog {
    Q_OBJECT
public:
    // The instance made at start: pickers on today and now, no target.
    explicit TDateHeureFrm(QWidget* owner = nullptr);
    // The Schedule dialog: the pickers take the date and time of *target,
    // and OK writes the chosen date and time back into it.
    TDateHeureFrm(QWidget* owner, QDateTime* target);
    ~TDateHeureFrm() override;

    QDateEdit* DatePicker = nullptr;
    QTimeEdit* TimePicker = nullptr;
    QToolButton* NowDateLbl = nullptr;
    QToolButton* NowTimeLbl = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The date picker's day with the time picker's time.
    QDateTime ChosenDateTime() const;

    void OkBtnClick();
    void CancelBtnClick();
    // The "now" buttons: today / the current time.
    void NowDateLblClick();
    void NowTimeLblClick();

private:
    void build();
    QDateTime* target_ = nullptr;
};

// Made by the program entry; never shown.
extern TDateHeureFrm* DateHeureFrm;

// Runs a modal dialog and returns its result; tests pass a runner that
// drives the dialog's handlers instead of opening it.
using DialogRunner = std::function<int(QDialog&)>;
int execDialog(QDialog& dialog);

// The Schedule button: start := now; the dialog edits it; any result other
// than OK puts start back to now (no delay).
void ScheduleStart(QWidget* owner, QDateTime& start, const DialogRunner& run = execDialog);

// The date and time as the banner writes them: short date, then the time
// with seconds.
QString dateTimeToStr(const QDateTime& dt);

// The banner text while a run waits for its scheduled start.
QString ScheduledStartBannerText(const QDateTime& start);

enum class ScheduledWaitEnd { Reached, Stopped };

// Waits, letting window messages run, until the wall clock reaches start or
// stopRequested() turns true. The wait is paced (no busy loop) and bounded on
// the monotonic clock by the delay it had when it began (plus a second), so setting the wall
// clock back (or a clock that stands still) cannot hold the run for longer
// than planned. A start that is not in the future returns at once.
ScheduledWaitEnd WaitForScheduledStart(const QDateTime& start, const std::function<bool()>& stopRequested);
// The run command's wait: stopped by a Stop (4) posted to the mailbox.
ScheduledWaitEnd WaitForScheduledStart(const QDateTime& start, const TButtonMessage& mailbox);

// The run command's scheduled start: when start is still ahead, the banner
// shows the start time while WaitForScheduledStart runs, and is hidden after.
// Returns how the wait ended (Reached when there was nothing to wait for).
ScheduledWaitEnd AwaitScheduledStart(const QDateTime& start, const std::function<bool()>& stopRequested);
ScheduledWaitEnd AwaitScheduledStart(const QDateTime& start, const TButtonMessage& mailbox);

// Pauses between two looks at the clock during the wait, in ms.
inline constexpr uint32_t kScheduledWaitPaceMs = 20;
// How much longer than planned the monotonic clock lets the wait run.
inline constexpr uint32_t kScheduledWaitMarginMs = 1000;
