/*
 * Lets the operator pick the date and time at which a data acquisition should start, then waits
 * for that moment while window messages keep running. ScheduleStart opens the TDateHeureFrm
 * dialog, which edits the caller's start time. WaitForScheduledStart later loops until the wall
 * clock reaches that time, a stop is requested, or a monotonic-clock limit runs out.
 * AwaitScheduledStart wraps that wait with a banner that shows the start time. All clock readings,
 * sleeps and event pumping go through plat::services().
 */
#include "app/Datetime.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Label.h"
#include "engine/Mailbox.h"
#include "platform/Dialogs.h"
#include "platform/Services.h"

// Set only by the constructor without a target, and cleared by that same instance's destructor.
TDateHeureFrm* DateHeureFrm = nullptr;

TDateHeureFrm::TDateHeureFrm(QWidget* owner) : QDialog(owner) {
    // Only the first targetless instance registers itself, so a later one cannot overwrite the
    // global.
    if (!DateHeureFrm) DateHeureFrm = this;
    build();
    NowDateLblClick();
    NowTimeLblClick();
}

// Dialogs built with a target never touch the global DateHeureFrm, so their construction and
// destruction leave it alone.
TDateHeureFrm::TDateHeureFrm(QWidget* owner, QDateTime* target) : QDialog(owner), target_(target) {
    build();
    if (target_) {
        TimePicker->setTime(target_->time());
        DatePicker->setDate(target_->date());
    } else {
        NowDateLblClick();
        NowTimeLblClick();
    }
}

TDateHeureFrm::~TDateHeureFrm() {
    // Cleared only when this instance is the registered one, so destroying any other dialog keeps
    // the global valid.
    if (DateHeureFrm == this) DateHeureFrm = nullptr;
}

void TDateHeureFrm::build() {
    setObjectName(QStringLiteral("DateHeureFrm"));
    setWindowTitle(QStringLiteral("Date/time"));
    // A title bar without icons: no close, minimise or help buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    DatePicker = new QDateEdit(this);
    DatePicker->setObjectName(QStringLiteral("DatePicker"));
    DatePicker->setCalendarPopup(true);
    // The locale's short date, always with a four-digit year so that a typed
    // year cannot land in another century.
    QString dateFormat = QLocale().dateFormat(QLocale::ShortFormat);
    // A two-digit pattern such as "M/d/yy" becomes "M/d/yyyy". A format with no "yy" at all is
    // left as it is.
    if (!dateFormat.contains(QStringLiteral("yyyy"))) dateFormat.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    DatePicker->setDisplayFormat(dateFormat);
    TimePicker = new QTimeEdit(this);
    TimePicker->setObjectName(QStringLiteral("TimePicker"));
    TimePicker->setDisplayFormat(QStringLiteral("HH:mm:ss"));

    NowDateLbl = new QToolButton(this);
    NowDateLbl->setObjectName(QStringLiteral("NowDateLbl"));
    NowDateLbl->setText(QStringLiteral("Now"));
    NowDateLbl->setToolTip(QStringLiteral("Today"));
    NowTimeLbl = new QToolButton(this);
    NowTimeLbl->setObjectName(QStringLiteral("NowTimeLbl"));
    NowTimeLbl->setText(QStringLiteral("Now"));
    NowTimeLbl->setToolTip(QStringLiteral("Current time"));

    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    connect(OkBtn, &QPushButton::clicked, this, &TDateHeureFrm::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TDateHeureFrm::CancelBtnClick);
    connect(NowDateLbl, &QToolButton::clicked, this, &TDateHeureFrm::NowDateLblClick);
    connect(NowTimeLbl, &QToolButton::clicked, this, &TDateHeureFrm::NowTimeLblClick);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Data acquisition start date :"), this), 0, 0);
    grid->addWidget(DatePicker, 0, 1);
    grid->addWidget(NowDateLbl, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Data acquisition start time :"), this), 1, 0);
    grid->addWidget(TimePicker, 1, 1);
    grid->addWidget(NowTimeLbl, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);

    auto* outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addStretch();
    outer->addLayout(buttons);
    // The dialog keeps its layout's preferred size and cannot be resized.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    plat::keepTitleInSight(this);
}

QDateTime TDateHeureFrm::ChosenDateTime() const { return QDateTime(DatePicker->date(), TimePicker->time()); }

void TDateHeureFrm::OkBtnClick() {
    // The target is written before done() returns control, so the caller sees the chosen value as
    // soon as exec() ends. Cancel leaves it untouched.
    if (target_) *target_ = ChosenDateTime();
    done(QDialog::Accepted);
}

void TDateHeureFrm::CancelBtnClick() { done(QDialog::Rejected); }

void TDateHeureFrm::NowDateLblClick() { DatePicker->setDate(plat::services().now().date()); }

void TDateHeureFrm::NowTimeLblClick() { TimePicker->setTime(plat::services().now().time()); }

int execDialog(QDialog& dialog) { return dialog.exec(); }

void ScheduleStart(QWidget* owner, QDateTime& start, const DialogRunner& run) {
    // Start is set to now first so that the dialog's pickers open on the current date and time.
    start = plat::services().now();
    int result = QDialog::Rejected;
    {
        // The dialog lives only inside this block, so it is destroyed before start is reset.
        TDateHeureFrm dialog(owner, &start);
        result = run(dialog);
    }
    // A rejected dialog reads the clock again rather than keeping the value from before it opened,
    // since time has passed while the dialog was up.
    if (result != QDialog::Accepted) start = plat::services().now();
}

QString dateTimeToStr(const QDateTime& dt) {
    const QLocale locale;
    return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           dt.time().toString(QStringLiteral("HH:mm:ss"));
}

QString ScheduledStartBannerText(const QDateTime& start) {
    return QStringLiteral("Data acquisition start at\r\n") + dateTimeToStr(start) +
           QStringLiteral("\r\nPlease wait...");
}

ScheduledWaitEnd WaitForScheduledStart(const QDateTime& start, const std::function<bool()>& stopRequested) {
    plat::Services& sv = plat::services();
    const QDateTime begin = sv.now();
    // An invalid start, or one that is not in the future, ends the wait at once without touching
    // the clock loop.
    if (!start.isValid() || !(begin < start)) return ScheduledWaitEnd::Reached;
    // The longest the wait may last, measured on the monotonic clock; the
    // margin leaves the decision to the wall clock while both run together.
    const uint64_t planned = static_cast<uint64_t>(begin.msecsTo(start)) + kScheduledWaitMarginMs;
    uint64_t elapsed = 0;
    uint32_t last = sv.tickMs();
    for (;;) {
        // Stop is checked both before and after processEvents, so a Stop posted while messages run
        // is seen before the next sleep.
        if (stopRequested && stopRequested()) return ScheduledWaitEnd::Stopped;
        if (!(sv.now() < start) || elapsed >= planned) return ScheduledWaitEnd::Reached;
        sv.processEvents();
        if (stopRequested && stopRequested()) return ScheduledWaitEnd::Stopped;
        sv.sleepMs(kScheduledWaitPaceMs);
        const uint32_t t = sv.tickMs();
        // Unsigned subtraction stays correct across a wrap. With last = 0xFFFFFFF0 and t = 0x10,
        // the step is 0x20, which is 32 ms.
        elapsed += static_cast<uint32_t>(t - last);  // wraps like the tick count
        last = t;
    }
}

ScheduledWaitEnd WaitForScheduledStart(const QDateTime& start, const TButtonMessage& mailbox) {
    // The lambda holds a reference to the mailbox and reads Request on each poll, so a Stop posted
    // during the wait is seen.
    return WaitForScheduledStart(start, [&mailbox] { return mailbox.Request == request::Stop; });
}

ScheduledWaitEnd AwaitScheduledStart(const QDateTime& start, const std::function<bool()>& stopRequested) {
    // The same early check as in the wait, so no banner flashes when there is nothing to wait for.
    if (!start.isValid() || !(plat::services().now() < start)) return ScheduledWaitEnd::Reached;
    // The banner may go with the main window while messages run.
    QPointer<TLabelFrm> banner = LabelFrm;
    // The QPointer becomes null if the banner is destroyed during the wait, so the hide() after it
    // is skipped rather than reaching a dead widget.
    if (banner) {
        banner->LabelLbl->setText(ScheduledStartBannerText(start));
        banner->showBanner();
    }
    const ScheduledWaitEnd end = WaitForScheduledStart(start, stopRequested);
    if (banner) banner->hide();
    return end;
}

ScheduledWaitEnd AwaitScheduledStart(const QDateTime& start, const TButtonMessage& mailbox) {
    return AwaitScheduledStart(start, [&mailbox] { return mailbox.Request == request::Stop; });
}
