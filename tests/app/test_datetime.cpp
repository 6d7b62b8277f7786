/*
 * Exercises the date/time dialog and the scheduled-start wait with a fake services object that
 * supplies the present time, counts message pumps and sleeps, and lets tests move the clock from
 * inside those callbacks. The dialog tests check that it opens on the given moment or on the
 * present one, and that Ok writes the choice back. They also check that the two Now labels copy
 * the present date and time separately. ScheduleStart gets a callback that plays the dialog in
 * place of running it. The wait tests advance the wall clock in onSleep and check the end reason,
 * the pacing, Stop handling, clock jumps and the banner.
 */
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

#include "app/Datetime.h"
#include "app/Label.h"
#include "engine/Mailbox.h"
#include "support/FakeServices.h"

using testing_support::FakeServices;

namespace {
// Fixed present moment; each test copies it into nowValue before it creates anything that reads
// the clock.
const QDateTime kNow(QDate(2026, 6, 1), QTime(10, 0, 0));
}

// Made without a target, the dialog opens on the fake's present moment; the loop finds each named
// child widget by its object name.
TEST(DateHeure, InstanceMadeAtStartShowsTodayAndNow) {
    FakeServices sv;
    sv.nowValue = kNow;
    TDateHeureFrm f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Date/time"));
    EXPECT_EQ(f.DatePicker->date(), kNow.date());
    EXPECT_EQ(f.TimePicker->time(), kNow.time());
    EXPECT_TRUE(f.DatePicker->calendarPopup());
    EXPECT_TRUE(f.DatePicker->displayFormat().contains(QStringLiteral("yyyy")));
    EXPECT_TRUE(f.OkBtn->isDefault());
    for (const char* name : {"DatePicker", "TimePicker", "OkBtn", "CancelBtn", "NowDateLbl", "NowTimeLbl"})
        EXPECT_NE(f.findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
}

// With a target given, the pickers start on it; Ok accepts the dialog and writes the edited date
// and time back into target.
TEST(DateHeure, OkWritesTheChosenDateAndTime) {
    FakeServices sv;
    sv.nowValue = kNow;
    QDateTime target(QDate(2026, 7, 14), QTime(6, 30, 15));
    TDateHeureFrm f(nullptr, &target);
    EXPECT_EQ(f.DatePicker->date(), target.date());
    EXPECT_EQ(f.TimePicker->time(), target.time());
    f.DatePicker->setDate(QDate(2026, 12, 31));
    f.TimePicker->setTime(QTime(23, 59, 30));
    f.OkBtnClick();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(target, QDateTime(QDate(2026, 12, 31), QTime(23, 59, 30)));
}

// The clock moves after construction, so the labels must read it at click time. The date label
// changes only the date, leaving 01:02:03, and the time label changes only the time.
TEST(DateHeure, NowButtonsTakeTheCurrentDateAndTime) {
    FakeServices sv;
    sv.nowValue = kNow;
    QDateTime target(QDate(2030, 1, 1), QTime(1, 2, 3));
    TDateHeureFrm f(nullptr, &target);
    sv.nowValue = QDateTime(QDate(2026, 6, 2), QTime(8, 15, 0));
    f.NowDateLblClick();
    EXPECT_EQ(f.DatePicker->date(), QDate(2026, 6, 2));
    EXPECT_EQ(f.TimePicker->time(), QTime(1, 2, 3));
    f.NowTimeLblClick();
    EXPECT_EQ(f.TimePicker->time(), QTime(8, 15, 0));
}

// The callback stands in for running the dialog and returns its result; on Ok, start becomes
// today's date with 22:00.
TEST(DateHeure, ScheduleKeepsTheChoiceOnlyOnOk) {
    FakeServices sv;
    sv.nowValue = kNow;
    QDateTime start;  // whatever it held before
    ScheduleStart(nullptr, start, [](QDialog& d) {
        auto& f = static_cast<TDateHeureFrm&>(d);
        // The dialog opens on the present moment.
        EXPECT_EQ(f.ChosenDateTime(), kNow);
        f.TimePicker->setTime(QTime(22, 0, 0));
        f.OkBtnClick();
        return f.result();
    });
    EXPECT_EQ(start, QDateTime(kNow.date(), QTime(22, 0, 0)));

    // Cancel means no delay: the start is the moment of the cancel.
    ScheduleStart(nullptr, start, [&](QDialog& d) {
        auto& f = static_cast<TDateHeureFrm&>(d);
        f.TimePicker->setTime(QTime(23, 0, 0));
        sv.nowValue = kNow.addSecs(90);
        f.CancelBtnClick();
        return f.result();
    });
    // The 23:00 pick made before the cancel is dropped.
    EXPECT_EQ(start, kNow.addSecs(90));
}

// The banner text is fixed lines joined by CR LF around dateTimeToStr(t); of that date format,
// only the trailing time, 14:05:09, is checked.
TEST(ScheduledStart, BannerText) {
    const QDateTime t(QDate(2026, 6, 1), QTime(14, 5, 9));
    const QString text = ScheduledStartBannerText(t);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Data acquisition start at\r\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(" 14:05:09\r\nPlease wait...")));
    EXPECT_EQ(text, QStringLiteral("Data acquisition start at\r\n") + dateTimeToStr(t) +
                        QStringLiteral("\r\nPlease wait..."));
}

// The wall clock follows the simulated sleeps, as on a real computer.
TEST(ScheduledStart, WaitsUntilTheTimeIsReached) {
    FakeServices sv;
    sv.nowValue = kNow;
    sv.tickStepMs = 0;  // both clocks move with the sleeps only
    // Each sleep moves the wall clock forward by exactly its length.
    sv.onSleep = [&](uint32_t ms) { sv.nowValue = sv.nowValue.addMSecs(ms); };
    const QDateTime start = kNow.addSecs(3600);
    int stopLooks = 0;
    // An hour's wait ends as Reached within one second after the start. Both the pump count and
    // the stop checks pass 1000, so messages ran and Stop was asked about throughout.
    EXPECT_EQ(WaitForScheduledStart(start, [&] { ++stopLooks; return false; }), ScheduledWaitEnd::Reached);
    EXPECT_GE(sv.nowValue, start);
    EXPECT_LT(sv.nowValue, start.addSecs(1));
    EXPECT_GT(sv.pumpCount, 1000);  // messages ran all along
    EXPECT_GT(stopLooks, 1000);
    // Paced: the simulated time went to sleeps, not to a spinning loop.
    EXPECT_GE(sv.sleptMs, 3600u * 1000u - kScheduledWaitPaceMs);
}

// The present moment, a moment ten seconds back and a null QDateTime all end at once, with no pump
// and no sleep.
TEST(ScheduledStart, NothingToWaitForWhenTheTimeHasPassed) {
    FakeServices sv;
    sv.nowValue = kNow;
    for (const QDateTime& start : {kNow, kNow.addSecs(-10), QDateTime()}) {
        EXPECT_EQ(WaitForScheduledStart(start, [] { return false; }), ScheduledWaitEnd::Reached);
    }
    EXPECT_EQ(sv.pumpCount, 0);
    EXPECT_EQ(sv.sleptMs, 0u);
}

// The stop predicate turns true during the 50th pump, and the wait returns Stopped right after it,
// with the clock less than two seconds on.
TEST(ScheduledStart, StopEndsTheWait) {
    FakeServices sv;
    sv.nowValue = kNow;
    sv.onSleep = [&](uint32_t ms) { sv.nowValue = sv.nowValue.addMSecs(ms); };
    int request = 0;
    sv.onProcessEvents = [&] {
        if (sv.pumpCount == 50) request = 4;  // the Stop button, while messages run
    };
    EXPECT_EQ(WaitForScheduledStart(kNow.addSecs(3600), [&] { return request == 4; }), ScheduledWaitEnd::Stopped);
    EXPECT_EQ(sv.pumpCount, 50);
    EXPECT_LT(sv.nowValue, kNow.addSecs(2));
}

// The run command's wait reads the mailbox: only a Stop ends it early.
TEST(ScheduledStart, MailboxStopEndsTheWaitOtherCodesDoNot) {
    FakeServices sv;
    sv.nowValue = kNow;
    sv.tickStepMs = 0;
    sv.onSleep = [&](uint32_t ms) { sv.nowValue = sv.nowValue.addMSecs(ms); };
    TButtonMessage mailbox;
    ASSERT_TRUE(mailbox.Post(request::Run));  // the run that waits owns the mailbox
    // Status at pump 10 and Pause at pump 20 arrive while the run owns the mailbox; neither of
    // them ends the wait, which runs its full minute.
    sv.onProcessEvents = [&] {
        if (sv.pumpCount == 10) mailbox.Post(request::Status);
        if (sv.pumpCount == 20) mailbox.Post(request::Pause);
    };
    EXPECT_EQ(WaitForScheduledStart(kNow.addSecs(60), mailbox), ScheduledWaitEnd::Reached);
    EXPECT_GE(sv.nowValue, kNow.addSecs(60));

    // Reset so that the Stop posted at pump 10 can be checked as the last pump.
    sv.pumpCount = 0;
    const QDateTime later = sv.nowValue.addSecs(60);
    sv.onProcessEvents = [&] {
        if (sv.pumpCount == 10) mailbox.Post(request::Stop);
    };
    EXPECT_EQ(WaitForScheduledStart(later, mailbox), ScheduledWaitEnd::Stopped);
    EXPECT_EQ(sv.pumpCount, 10);
    EXPECT_EQ(mailbox.Request, request::Stop);  // left for the engine's first test
}

// A wall clock set back during the wait (or one that stands still) cannot
// hold the run longer than the delay planned at the start of the wait.
TEST(ScheduledStart, ClockJumpsDoNotHoldTheWait) {
    struct Case {
        const char* what;
        qint64 jumpMs;  // applied once, after the first sleep
        bool clockRuns;
    };
    for (const Case& c : {Case{"set back a day", -86400000, true}, Case{"stands still", 0, false},
                          Case{"set forward", 7200000, true}}) {
        FakeServices sv;
        sv.nowValue = kNow;
        // The 600 s wait crosses the 32-bit wrap: t0 is 4294962295, and 605000 ms later the
        // counter reads 599999, which unsigned subtraction still turns into 605000.
        sv.clockMs = 0xFFFFFFFFu - 5000;  // the tick count also wraps during the wait
        bool jumped = false;
        // The jump is applied at the first sleep only; in the case where the clock does not run,
        // the wall clock never moves at all.
        sv.onSleep = [&](uint32_t ms) {
            if (c.clockRuns) sv.nowValue = sv.nowValue.addMSecs(ms);
            if (!jumped) sv.nowValue = sv.nowValue.addMSecs(c.jumpMs);
            jumped = true;
        };
        const uint32_t t0 = sv.clockMs;
        EXPECT_EQ(WaitForScheduledStart(kNow.addSecs(600), [] { return false; }), ScheduledWaitEnd::Reached)
            << c.what;
        const uint32_t waited = sv.clockMs - t0;
        // A forward jump passes the start at once, so fewer than 1000 ticks go by. A backward jump
        // or a stopped clock is capped at the planned delay, 600000 ms plus
        // kScheduledWaitMarginMs, within 200 ms.
        if (c.jumpMs > 0) EXPECT_LT(waited, 1000u) << c.what;
        else EXPECT_NEAR(double(waited), 600000.0 + kScheduledWaitMarginMs, 200.0) << c.what;
    }
}

// Constructing the label form makes it the global LabelFrm that AwaitScheduledStart fills in.
// onProcessEvents samples its visibility during the wait, and after the return it is hidden but
// keeps the text.
TEST(ScheduledStart, BannerShownDuringTheWaitOnly) {
    FakeServices sv;
    sv.nowValue = kNow;
    sv.onSleep = [&](uint32_t ms) { sv.nowValue = sv.nowValue.addMSecs(ms); };
    TLabelFrm banner;
    ASSERT_EQ(LabelFrm, &banner);
    const QDateTime start = kNow.addSecs(5);
    bool shownDuring = false;
    sv.onProcessEvents = [&] { shownDuring = banner.isVisible(); };
    EXPECT_EQ(AwaitScheduledStart(start, [] { return false; }), ScheduledWaitEnd::Reached);
    EXPECT_TRUE(shownDuring);
    EXPECT_EQ(banner.LabelLbl->text(), ScheduledStartBannerText(start));
    EXPECT_FALSE(banner.isVisible());

    // Nothing ahead: no banner at all.
    banner.LabelLbl->setText(QString());
    EXPECT_EQ(AwaitScheduledStart(sv.nowValue.addSecs(-1), [] { return false; }), ScheduledWaitEnd::Reached);
    EXPECT_TRUE(banner.LabelLbl->text().isEmpty());
}
