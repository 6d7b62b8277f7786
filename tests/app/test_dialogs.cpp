/*
 * Tests four dialogs of the app: the instrument-type dialog, the restart-choice dialog, the
 * capacitor formation dialog and the DC/DC check frame. Each test builds the dialog directly,
 * drives its handlers or widgets, and checks widget state, the values written back through
 * pointers, and what FakeServices recorded: reported exceptions, message boxes, event pumps and a
 * simulated millisecond clock. The formation tests drive a FakeInstrument that logs every
 * converter call against that clock. Tests that install a CountingWindow with setWindowServices
 * put nullptr back before their checks, so no later test sees the window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTest>
#include <utility>
#include <vector>

#include "app/Capform.h"
#include "app/Framedcdc.h"
#include "app/Restart.h"
#include "app/Typeofbrova.h"
#include "app/Widgets.h"
#include "engine/Brova.h"
#include "engine/WindowServices.h"
#include "platform/Services.h"
#include "support/FakeServices.h"

using testing_support::FakeServices;

// ---------------------------------------------------------------- instrument type

TEST(TypeOfBrova, OpensOnTheGivenValues) {
    // kind is the combo index to open on. The expected texts show the edits rounding to one
    // decimal and dropping a zero fraction: 123.46 shows "123.5", 80.0 shows "80", and 0 shows an
    // empty edit.
    struct Case {
        int kind;
        float inductance, larmor;
        const char* item;
        const char* inductanceText;
        const char* larmorText;
    };
    for (const Case& c : {Case{2, 123.46f, 2100.0f, "Brova Tavi", "123.5", "2100"},
                          Case{1, 80.0f, 1987.66f, "Brova Orin/Mesk", "80", "1987.7"},
                          Case{0, 0.0f, 0.0f, "Brova ", "", ""}}) {
        int kind = c.kind;
        float inductance = c.inductance, larmor = c.larmor;
        // The dialog gets pointers to the caller's three values and reads them when it is built.
        TTypeOfBrovaFrm f(nullptr, &inductance, &larmor, &kind);
        EXPECT_EQ(f.SelectBrovaTypeCB->currentText(), QString::fromLatin1(c.item));
        EXPECT_EQ(f.LoopInductanceEdt->text(), QString::fromLatin1(c.inductanceText));
        EXPECT_EQ(f.LarmorFrequencyEdt->text(), QString::fromLatin1(c.larmorText));
    }
    // The item order matters: the combo index is the value stored in kind, so "Brova Tavi" is 2.
    int kind = 0;
    float a = 0, b = 0;
    TTypeOfBrovaFrm f(nullptr, &a, &b, &kind);
    ASSERT_EQ(f.SelectBrovaTypeCB->count(), 3);
    EXPECT_EQ(f.SelectBrovaTypeCB->itemText(0), QStringLiteral("Brova "));
    EXPECT_EQ(f.SelectBrovaTypeCB->itemText(1), QStringLiteral("Brova Orin/Mesk"));
    EXPECT_EQ(f.SelectBrovaTypeCB->itemText(2), QStringLiteral("Brova Tavi"));
}

TEST(TypeOfBrova, OkStoresTheValues) {
    int kind = 1;
    float inductance = 10.0f, larmor = 2000.0f;
    TTypeOfBrovaFrm f(nullptr, &inductance, &larmor, &kind);
    f.SelectBrovaTypeCB->setCurrentIndex(0);
    f.LoopInductanceEdt->setText(QStringLiteral("56.25"));
    f.LarmorFrequencyEdt->setText(QStringLiteral("2345.5"));
    // BitBtn1Click is the OK handler: it writes the combo index and both parsed numbers back
    // through the pointers and accepts the dialog.
    f.BitBtn1Click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(kind, 0);
    EXPECT_FLOAT_EQ(inductance, 56.25f);
    EXPECT_FLOAT_EQ(larmor, 2345.5f);
}

// A text that is not a number is reported and keeps the dialog open; none of
// the three values is stored, not even the ones checked before it.
TEST(TypeOfBrova, BadNumberIsReportedAndStoresNothing) {
    struct Case {
        const char* inductance;
        const char* larmor;
        const char* message;
    };
    // The cases cover a non-number and an empty text in each edit. The message quotes the text
    // exactly, empty text included.
    for (const Case& c : {Case{"abc", "2000", "'abc' is not a valid floating point value"},
                          Case{"", "2000", "'' is not a valid floating point value"},
                          Case{"70", "2k", "'2k' is not a valid floating point value"},
                          Case{"70", "", "'' is not a valid floating point value"}}) {
        // A fresh FakeServices for each case, so the exception list holds only this case's
        // message.
        FakeServices services;
        int kind = 1;
        float inductance = 10.0f, larmor = 1500.0f;
        TTypeOfBrovaFrm f(nullptr, &inductance, &larmor, &kind);
        // Result is set to 0 first, so a result still 0 after the click shows the dialog was not
        // accepted.
        f.setResult(0);
        // The combo is moved to 2 before the failing click. kind still reading 1 afterwards shows
        // that even the combo choice was not stored.
        f.SelectBrovaTypeCB->setCurrentIndex(2);
        f.LoopInductanceEdt->setText(QString::fromLatin1(c.inductance));
        f.LarmorFrequencyEdt->setText(QString::fromLatin1(c.larmor));
        f.BitBtn1Click();
        EXPECT_EQ(f.result(), 0) << c.inductance << " / " << c.larmor;
        EXPECT_EQ(kind, 1);
        EXPECT_FLOAT_EQ(inductance, 10.0f);
        EXPECT_FLOAT_EQ(larmor, 1500.0f);
        EXPECT_EQ(services.exceptions, QStringList{QString::fromLatin1(c.message)});
        // Corrected, the same dialog then stores all three.
        f.LoopInductanceEdt->setText(QStringLiteral("70"));
        f.LarmorFrequencyEdt->setText(QStringLiteral("2010.5"));
        f.BitBtn1Click();
        EXPECT_EQ(f.result(), QDialog::Accepted);
        EXPECT_EQ(kind, 2);
        EXPECT_FLOAT_EQ(inductance, 70.0f);
        EXPECT_FLOAT_EQ(larmor, 2010.5f);
    }
}

// ---------------------------------------------------------------- restart choice

TEST(ReStart, OpensOnNewDirectoryWithBothEditsDisabled) {
    TReStartFrm f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Data sounding storage"));
    EXPECT_EQ(f.RadioGroup1->count(), 4);
    // The dialog opens on NewDirectory, and its moment edits are disabled to match.
    EXPECT_EQ(f.RadioGroup1->itemIndex(), TReStartFrm::NewDirectory);
    EXPECT_FALSE(f.SpecificPulseMomentEdt->isEnabled());
    EXPECT_FALSE(f.PulseMomentEdt->isEnabled());
    // PulseMomentEdt accepts moments from 0 to 100.
    EXPECT_EQ(f.PulseMomentEdt->minimum(), 0);
    EXPECT_EQ(f.PulseMomentEdt->maximum(), 100);
    EXPECT_EQ(f.BitBtn2->text(), QStringLiteral("Cancel"));
    // Each of these object names must be found among the dialog's children.
    for (const char* name : {"DirectoryNameLbl", "RadioGroup1", "SpecificPulseMomentEdt", "PulseMomentEdt",
                             "BitBtn1", "BitBtn2"})
        EXPECT_NE(f.findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
}

TEST(ReStart, EachMomentEditFollowsItsItem) {
    struct Case {
        int item;
        bool specific, from;
    };
    TReStartFrm f;
    // Item 1 enables only SpecificPulseMomentEdt and item 2 only PulseMomentEdt. Items 0 and 3
    // enable neither. Items are revisited in a mixed order to check that leaving an item disables
    // its edit again.
    for (const Case& c : {Case{1, true, false}, Case{0, false, false}, Case{2, false, true},
                          Case{3, false, false}, Case{2, false, true}, Case{1, true, false}}) {
        f.RadioGroup1->setItemIndex(c.item);
        // The test calls the handler itself after setting the index.
        f.RadioGroup1Click();
        EXPECT_EQ(f.SpecificPulseMomentEdt->isEnabled(), c.specific) << c.item;
        EXPECT_EQ(f.PulseMomentEdt->isEnabled(), c.from) << c.item;
    }
}

// Each moment edit is drawn on the row of the item it belongs to, right of
// that item's caption, and over no other control of the dialog.
TEST(ReStart, EachMomentEditSitsOnTheRowOfItsItem) {
    TReStartFrm f;
    // Shown and pumped so the layout has given every widget its final geometry.
    f.show();
    QApplication::processEvents();
    const QList<QRadioButton*> items = f.RadioGroup1->findChildren<QRadioButton*>();
    ASSERT_EQ(items.size(), 4);
    // Maps a widget's rectangle into dialog coordinates, so widgets with different parents can be
    // compared.
    const auto at = [&f](const QWidget* w) { return QRect(w->mapTo(&f, QPoint(0, 0)), w->size()); };
    const QList<QWidget*> controls = f.findChildren<QWidget*>(Qt::FindChildrenRecursively);
    for (const auto& [item, edit] : {std::pair<QWidget*, QWidget*>{items[1], f.SpecificPulseMomentEdt},
                                     std::pair<QWidget*, QWidget*>{items[2], f.PulseMomentEdt}}) {
        const QRect e = at(edit), i = at(item);
        EXPECT_TRUE(edit->isVisible()) << edit->objectName().toStdString();
        // The edit must start right of the item's caption, measured by the button's size hint.
        EXPECT_GE(e.left(), i.left() + item->sizeHint().width()) << edit->objectName().toStdString();
        // The item's vertical centre must fall within the edit's height, which puts the edit on
        // that item's row.
        EXPECT_TRUE(e.top() <= i.center().y() && i.center().y() <= e.bottom()) << edit->objectName().toStdString();
        for (QWidget* other : controls) {
            // Skips the edit, its children and its ancestors such as the radio group, which
            // contain it by design, and any hidden widget.
            if (other == edit || edit->isAncestorOf(other) || other->isAncestorOf(edit) || !other->isVisible() ||
                other->parentWidget() == edit)
                continue;
            // Only labels, radio buttons, push buttons and spin edits count as controls. Plain
            // containers are ignored.
            const bool control = qobject_cast<QLabel*>(other) || qobject_cast<QRadioButton*>(other) ||
                                 qobject_cast<QPushButton*>(other) || qobject_cast<SpinEdit*>(other);
            if (!control) continue;
            // Widgets without an object name are reported by class name in the failure message.
            const QString name = other->objectName().isEmpty() ? other->metaObject()->className() : other->objectName();
            EXPECT_FALSE(at(other).intersects(e)) << edit->objectName().toStdString() << " over " << name.toStdString();
        }
    }
}

TEST(ReStart, ClickingAnItemRunsTheHandler) {
    TReStartFrm f;
    const QList<QAbstractButton*> items = f.RadioGroup1->findChildren<QAbstractButton*>();
    ASSERT_EQ(items.size(), 4);
    // A real click on the third button must run the handler with no explicit call.
    items[2]->click();
    EXPECT_EQ(f.RadioGroup1->itemIndex(), 2);
    EXPECT_TRUE(f.PulseMomentEdt->isEnabled());
    EXPECT_FALSE(f.SpecificPulseMomentEdt->isEnabled());
    // BitBtn2 rejects and BitBtn1 accepts. result() reflects the last button clicked.
    f.BitBtn2->click();
    EXPECT_EQ(f.result(), QDialog::Rejected);
    f.BitBtn1->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
}

// The keyboard answers the question on the option shown chosen: the window
// opens with the focus on it, so Space then Enter takes that option, and
// never "Overwrite current directory" unless that is the one shown. Tab from
// the buttons comes back to the chosen option too.
TEST(ReStart, SpaceThenEnterTakesTheOptionShownChosen) {
    struct Case {
        int chosen;
        bool tabBack;  // the focus taken to OK and back into the options first
    };
    // Every option is covered, and NewDirectory and Overwrite are tried both with and without
    // tabbing back.
    for (const Case& c : {Case{TReStartFrm::NewDirectory, false}, Case{TReStartFrm::NewDirectory, true},
                          Case{TReStartFrm::RestartMoment, false}, Case{TReStartFrm::RestartFromMoment, true},
                          Case{TReStartFrm::Overwrite, false}, Case{TReStartFrm::Overwrite, true}}) {
        TReStartFrm f;
        // The chosen option is set and its handler run before show, so the window opens on it.
        f.RadioGroup1->setItemIndex(c.chosen);
        f.RadioGroup1Click();
        f.show();
        f.activateWindow();
        // The activation arrives as events: rounds of them, not a time.
        for (int i = 0; i < 50 && !f.isActiveWindow(); ++i) QApplication::processEvents();
        ASSERT_TRUE(f.isActiveWindow()) << c.chosen;
        if (c.tabBack) {
            f.BitBtn1->setFocus();
            // Tabs from OK at most 8 times, until the focus lands inside RadioGroup1.
            for (int i = 0; i < 8 && !f.RadioGroup1->isAncestorOf(QApplication::focusWidget()); ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << c.chosen;
        // Space on the focused option keeps it chosen, and Return then goes to whatever holds the
        // focus. The checks expect an accept with the index unchanged.
        QTest::keyClick(focused, Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(f.result(), QDialog::Accepted) << c.chosen;
        EXPECT_EQ(f.RadioGroup1->itemIndex(), c.chosen) << "tab back " << c.tabBack;
    }
}

// ---------------------------------------------------------------- capacitor formation

namespace {

// The instrument as the formation drives it: a converter that holds the last
// voltage set (less a sag), with every call recorded against the simulated
// clock.
struct FakeInstrument {
    // SetUdc reads the clock through this pointer, so it must be set before the formation runs.
    FakeServices* sv = nullptr;
    // The default of 430 is above 400, which selects the three-step programme.
    int UdcMax = 430;
    // SetUdc leaves the reading at the set voltage less the sag: set 100 with sag 9 and ReadUdc
    // returns 91.
    float sag = 0.0f;
    float udc = 0.0f;
    // When set, every ReadUdc throws a plat::Exception after counting the read.
    bool failRead = false;
    int reads = 0;
    struct Set {
        int volts, maxLabel;
        bool keep;
        // Milliseconds since startMs. Unsigned subtraction keeps this right across a tick wrap: a
        // start at 0xFFFFFFFF - 60000 and a clock of 1000 give 61001.
        uint32_t atMs;
    };
    std::vector<Set> sets;
    std::vector<bool> powerDowns;
    uint32_t startMs = 0;

    float ReadUdc() {
        ++reads;
        if (failRead) throw plat::Exception("UDcDc Measure error");
        return udc;
    }
    float SetUdc(int volts, int maxLabel, bool keepMaximum) {
        // Each call is logged with its arguments and time before the simulated voltage changes.
        sets.push_back({volts, maxLabel, keepMaximum, sv->clockMs - startMs});
        udc = static_cast<float>(volts) - sag;
        return udc;
    }
    void PowerDown(bool discharge) { powerDowns.push_back(discharge); }
};

// Counts PowerOffReset calls, so the tests can check the reset happened exactly once or not at
// all.
struct CountingWindow : WindowServices {
    int powerOffResets = 0;
    void PowerOffReset() override { ++powerOffResets; }
};

// One hour in milliseconds: 3 600 000.
constexpr uint32_t kHour = 3600u * 1000u;

} // namespace

TEST(CapForm, ProgrammeFollowsTheConverterMaximum) {
    struct Case {
        int udcMax;
        int v1, v2, v3;
        uint32_t e1, e2, e3;
    };
    // UdcMax of 400 or less gives 50 V to half an hour and 100 V to two hours, with a 0 V third
    // step ending with the second. Above 400 it gives 100, 200 and 400 V ending at 1, 3 and 7
    // hours. 400 and 401 bracket the boundary.
    for (const Case& c : {Case{400, 50, 100, 0, kHour / 2, 2 * kHour, 2 * kHour},
                          Case{110, 50, 100, 0, kHour / 2, 2 * kHour, 2 * kHour},
                          Case{401, 100, 200, 400, kHour, 3 * kHour, 7 * kHour},
                          Case{430, 100, 200, 400, kHour, 3 * kHour, 7 * kHour}}) {
        const FormationProgramme p = formationProgramme(c.udcMax);
        EXPECT_EQ(p.steps[0].volts, c.v1) << c.udcMax;
        EXPECT_EQ(p.steps[1].volts, c.v2) << c.udcMax;
        EXPECT_EQ(p.steps[2].volts, c.v3) << c.udcMax;
        EXPECT_EQ(p.steps[0].endMs, c.e1) << c.udcMax;
        EXPECT_EQ(p.steps[1].endMs, c.e2) << c.udcMax;
        EXPECT_EQ(p.steps[2].endMs, c.e3) << c.udcMax;
    }
}

TEST(CapForm, DurationText) {
    // Milliseconds become hh:mm:ss, with seconds truncated and negative durations shown as zero.
    EXPECT_EQ(durationText(7 * int64_t(kHour)), QStringLiteral("07:00:00"));
    EXPECT_EQ(durationText(0), QStringLiteral("00:00:00"));
    // 3723999 ms is 1 h 2 min 3.999 s, which truncates to 01:02:03.
    EXPECT_EQ(durationText(3723999), QStringLiteral("01:02:03"));
    EXPECT_EQ(durationText(-5), QStringLiteral("00:00:00"));
}

TEST(CapForm, OpensOnTheProgramme) {
    FakeServices sv;
    FakeInstrument low;
    low.UdcMax = 400;
    TCapFormFrm two(nullptr, &low);
    EXPECT_EQ(two.windowTitle(), QStringLiteral("Capacitor formation"));
    EXPECT_EQ(two.Voltage1Lbl->text(), QStringLiteral("50"));
    EXPECT_EQ(two.Voltage2Lbl->text(), QStringLiteral("100"));
    EXPECT_TRUE(two.Voltage3Lbl->text().isEmpty());
    EXPECT_FALSE(two.Label30->isHidden());  // no third step: "Ok" at once
    EXPECT_TRUE(two.Label10->isHidden());
    EXPECT_TRUE(two.Label31->isHidden());
    // Remaining time opens at the last step's end: 2 hours for two steps, 7 for three.
    EXPECT_EQ(two.RemainingLbl->text(), QStringLiteral("02:00:00"));
    EXPECT_TRUE(two.ElapsedLbl->text().isEmpty());
    EXPECT_TRUE(two.RichEdit1->isReadOnly());
    EXPECT_TRUE(two.RichEdit1->toPlainText().contains(QStringLiteral("about 7 hours for Brova Orin/Mesk")));

    FakeInstrument high;
    // This FakeInstrument keeps its default UdcMax, so the dialog opens on three steps.
    TCapFormFrm three(nullptr, &high);
    EXPECT_EQ(three.Voltage1Lbl->text(), QStringLiteral("100"));
    EXPECT_EQ(three.Voltage2Lbl->text(), QStringLiteral("200"));
    EXPECT_EQ(three.Voltage3Lbl->text(), QStringLiteral("400"));
    EXPECT_TRUE(three.Label30->isHidden());
    EXPECT_EQ(three.RemainingLbl->text(), QStringLiteral("07:00:00"));
    EXPECT_EQ(three.BitBtn1->text(), QStringLiteral("Run"));
    EXPECT_EQ(three.BitBtn2->text(), QStringLiteral("Quit"));
}

// A full run on the simulated clock: each step sets its voltage once (the
// converter holds it within 10 V), the steps end at their times, the tick
// count wraps on the way and the wall clock passes midnight without effect.
TEST(CapForm, FullRunOnTheSimulatedClock) {
    struct Case {
        int udcMax;
        std::vector<std::pair<int, uint32_t>> sets;  // volts and when
        uint32_t endMs;
    };
    for (const Case& c : {Case{430, {{100, 0}, {200, kHour}, {400, 3 * kHour}}, 7 * kHour},
                          Case{400, {{50, 0}, {100, kHour / 2}}, 2 * kHour}}) {
        FakeServices sv;
        // The tick count starts 60 s before it wraps at 32 bits, so every run crosses the wrap.
        sv.clockMs = 0xFFFFFFFFu - 60000;
        // The wall clock starts at 23:00, and sleeping advances it by the slept time, so every run
        // passes midnight.
        sv.nowValue = QDateTime(QDate(2026, 6, 1), QTime(23, 0, 0));
        sv.onSleep = [&](uint32_t ms) { sv.nowValue = sv.nowValue.addMSecs(ms); };
        CountingWindow window;
        setWindowServices(&window);
        FakeInstrument inst;
        inst.sv = &sv;
        inst.UdcMax = c.udcMax;
        inst.sag = 9.0f;  // within 10 V: never set again during the step
        TCapFormFrm f(nullptr, &inst);
        // Times are taken from after construction, so only the run itself is measured.
        inst.startMs = sv.clockMs;
        bool progressSeen = false;
        // Checked at every pump: the first step's busy label must be visible at some point during
        // the run.
        sv.onProcessEvents = [&] { progressSeen = progressSeen || !f.Label11->isHidden(); };
        f.BitBtn1Click();
        setWindowServices(nullptr);

        // Unsigned subtraction gives the true run length across the wrap.
        const uint32_t ran = sv.clockMs - inst.startMs;
        EXPECT_GE(ran, c.endMs) << c.udcMax;
        // The run may end up to two pump intervals after the last step's end time.
        EXPECT_LT(ran, c.endMs + 2 * kFormationPumpMs) << c.udcMax;
        ASSERT_EQ(inst.sets.size(), c.sets.size()) << c.udcMax;
        for (size_t i = 0; i < c.sets.size(); ++i) {
            EXPECT_EQ(inst.sets[i].volts, c.sets[i].first);
            EXPECT_EQ(inst.sets[i].maxLabel, c.sets[i].first);
            EXPECT_FALSE(inst.sets[i].keep);
            // Each set happens at its step's start, or within one poll and two pumps after it.
            EXPECT_GE(inst.sets[i].atMs, c.sets[i].second);
            EXPECT_LT(inst.sets[i].atMs, c.sets[i].second + kFormationPollMs + 2 * kFormationPumpMs);
        }
        EXPECT_TRUE(progressSeen);
        // After the run, every step shows Ok and no busy label remains.
        for (QLabel* ok : {f.Label10, f.Label20, f.Label30}) EXPECT_FALSE(ok->isHidden());
        for (QLabel* busy : {f.Label11, f.Label21, f.Label31}) EXPECT_TRUE(busy->isHidden());
        EXPECT_EQ(f.RemainingLbl->text(), QStringLiteral("00:00:00"));
        EXPECT_FALSE(f.ElapsedLbl->text().isEmpty());
        // The single box is the high-voltage warning shown at the end.
        ASSERT_EQ(sv.boxes.size(), 1u);
        EXPECT_EQ(sv.boxes[0].text, QStringLiteral("Press RED BUTTON during 1 minute then DISCONNECT batteries"));
        EXPECT_EQ(sv.boxes[0].caption, QStringLiteral("HIGH VOLTAGE"));
        // One power-down with discharge requested, and one power-off reset.
        EXPECT_EQ(inst.powerDowns, std::vector<bool>{true});
        EXPECT_EQ(window.powerOffResets, 1);
        // Stays open after a full run, Run disabled, until Quit.
        EXPECT_FALSE(f.BitBtn1->isEnabled());
        EXPECT_EQ(f.result(), 0);
        f.BitBtn2Click();
        EXPECT_EQ(f.result(), QDialog::Rejected);
        // The converter was looked at about once a second, not continuously.
        EXPECT_LT(inst.reads, int(c.endMs / kFormationPollMs) + 10);
    }
}

TEST(CapForm, SaggingConverterIsSetAgain) {
    FakeServices sv;
    FakeInstrument inst;
    inst.sv = &sv;
    inst.UdcMax = 400;
    // A sag of 11 leaves the reading more than 10 V under the step voltage, so each reading is out
    // of tolerance.
    inst.sag = 11.0f;  // below the step voltage minus 10
    TCapFormFrm f(nullptr, &inst);
    f.BitBtn1Click();
    // Every look at the converter sets it again.
    EXPECT_EQ(int(inst.sets.size()), inst.reads);
    EXPECT_GT(inst.reads, 6000);
}

// Quit during the run ends the remaining steps; the warning, the power-down
// and the power-off reset still run, then the dialog closes.
TEST(CapForm, QuitEndsTheRunSafely) {
    FakeServices sv;
    CountingWindow window;
    setWindowServices(&window);
    FakeInstrument inst;
    inst.sv = &sv;
    TCapFormFrm f(nullptr, &inst);
    inst.startMs = sv.clockMs;
    // Quit is clicked from inside the run once ten simulated minutes have passed. The Running
    // guard keeps it to one click.
    sv.onProcessEvents = [&] {
        if (sv.clockMs - inst.startMs > 10 * 60 * 1000 && f.Running()) f.BitBtn2Click();
    };
    f.BitBtn1Click();
    setWindowServices(nullptr);
    EXPECT_LT(sv.clockMs - inst.startMs, 11u * 60u * 1000u);
    EXPECT_TRUE(f.QuitRequested());
    // The default UdcMax gives a first step of one hour, so quitting at ten minutes leaves only
    // its set.
    ASSERT_EQ(inst.sets.size(), 1u);  // only the first step's voltage
    // Steps ended by Quit still show Ok.
    for (QLabel* ok : {f.Label10, f.Label20, f.Label30}) EXPECT_FALSE(ok->isHidden());
    EXPECT_EQ(sv.boxTexts(), QStringList{QStringLiteral("Press RED BUTTON during 1 minute then DISCONNECT batteries")});
    EXPECT_EQ(inst.powerDowns, std::vector<bool>{true});
    EXPECT_EQ(window.powerOffResets, 1);
    // Unlike a full run, a run ended by Quit closes the dialog as rejected.
    EXPECT_EQ(f.result(), QDialog::Rejected);
}

// The dialog is made from the engine's instrument object as it stands.
TEST(CapForm, DrivesTheEngineInstrument) {
    // Derives from the engine's TBrova and overrides its three converter calls. The reading always
    // equals the set voltage, so no step is ever set again.
    struct Converter : TBrova {
        Converter() : TBrova(nullptr) {}
        std::vector<int> sets;
        std::vector<bool> downs;
        float udc = 0.0f;
        float ReadUdc() override { return udc; }
        float SetUdc(int volts, int maxLabel, bool keepMaximum) override {
            sets.push_back(volts);
            udc = static_cast<float>(volts);
            return udc;
        }
        void PowerDown(bool discharge) override { downs.push_back(discharge); }
    };
    FakeServices sv;
    Converter inst;
    inst.UdcMax = 110;
    // The cast makes the dialog take the TBrova form of the instrument.
    TCapFormFrm f(nullptr, static_cast<TBrova*>(&inst));
    // UdcMax 110 gives the two-step programme, whose third step ends with the second at two hours.
    EXPECT_EQ(f.Programme().steps[2].endMs, 2 * kHour);
    f.BitBtn1Click();
    EXPECT_EQ(inst.sets, (std::vector<int>{50, 100}));
    EXPECT_EQ(inst.downs, std::vector<bool>{true});
}

TEST(CapForm, NothingToRunWithoutAnInstrument) {
    FakeServices sv;
    // nullptr is given the FakeInstrument pointer type so the constructor call resolves.
    FakeInstrument* none = nullptr;
    TCapFormFrm f(nullptr, none);
    EXPECT_FALSE(f.BitBtn1->isEnabled());
    // Run is disabled, and calling its handler anyway pumps no events and shows no box.
    f.BitBtn1Click();
    EXPECT_EQ(sv.pumpCount, 0);
    EXPECT_TRUE(sv.boxes.empty());
    f.BitBtn2Click();
    EXPECT_EQ(f.result(), QDialog::Rejected);
}

TEST(CapForm, InstrumentFailureIsShownAndNothingMoreRuns) {
    FakeServices sv;
    CountingWindow window;
    setWindowServices(&window);
    FakeInstrument inst;
    inst.sv = &sv;
    inst.failRead = true;
    TCapFormFrm f(nullptr, &inst);
    // The first read throws. The message is reported once, and the run stops before the warning,
    // the power-down and the reset.
    f.BitBtn1Click();
    setWindowServices(nullptr);
    EXPECT_EQ(sv.exceptions, QStringList{QStringLiteral("UDcDc Measure error")});
    EXPECT_TRUE(sv.boxes.empty());
    EXPECT_TRUE(inst.powerDowns.empty());
    EXPECT_EQ(window.powerOffResets, 0);
    EXPECT_FALSE(f.Running());
    EXPECT_FALSE(f.BitBtn1->isEnabled());
}

// ---------------------------------------------------------------- DC/DC check frame

TEST(FrameDcDc, PreparedFace) {
    FakeServices sv;
    QWidget window;
    // Constructing the frame points the global FrameDcDcFrm1 at it. The frame stays hidden until
    // Prepare.
    TFrameDcDcFrm1 frame(&window);
    EXPECT_EQ(FrameDcDcFrm1, &frame);
    EXPECT_TRUE(frame.isHidden());
    EXPECT_TRUE(frame.Button1->isHidden());
    frame.Memo1->appendPlainText(QStringLiteral("old"));
    // Stale state left on purpose, so the checks below show that Prepare clears it.
    frame.Button1ModalResult = 1;
    const QList<QPixmap> lamps = makeLampImages(17);
    // Prepare clears the memo and the result, relabels Button1 "ok" and keeps it hidden, moves the
    // frame to (240, 96), shows it, and gives lamps 1 to 4 the given picture.
    frame.Prepare(lamps[1]);
    EXPECT_EQ(frame.Button1ModalResult, 0);
    EXPECT_EQ(frame.Button1->text(), QStringLiteral("ok"));
    EXPECT_TRUE(frame.Button1->isHidden());
    EXPECT_TRUE(frame.Memo1->toPlainText().isEmpty());
    EXPECT_EQ(frame.pos(), QPoint(240, 96));
    EXPECT_FALSE(frame.isHidden());
    for (int step = 1; step <= 4; ++step) {
        ASSERT_NE(frame.Lamp(step), nullptr);
        EXPECT_EQ(frame.Lamp(step)->pixmap().toImage(), lamps[1].toImage()) << step;
    }
    // Lamp indexes outside 1 to 4 return nullptr.
    EXPECT_EQ(frame.Lamp(0), nullptr);
    EXPECT_EQ(frame.Lamp(5), nullptr);
}

// In a main window the frame is drawn at left 240 and 96 pixels under the
// menu bar: where the picture first differs from the empty window.
TEST(FrameDcDc, SitsBelowTheMenuBar) {
    FakeServices sv;
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("File"));
    window.setCentralWidget(new QWidget);
    window.resize(800, 500);
    window.show();
    QApplication::processEvents();
    // The window's picture before the frame exists, used as the baseline for pixel comparison.
    const QImage empty = window.grab().toImage();
    TFrameDcDcFrm1 frame(&window);
    frame.Prepare(QPixmap());
    QApplication::processEvents();
    const QImage shown = window.grab().toImage();
    // geometry().bottom() is the last row of the menu bar, so +1 is the first row below it.
    const int menuBottom = window.menuBar()->geometry().bottom();
    ASSERT_GT(menuBottom, 0);
    // Down the column 10 pixels inside the frame, from the window's top:
    // nothing changes over the menu bar, and the frame begins 96 under it.
    int top = -1;
    // Scans down column 250, 10 pixels inside the frame's left edge, for the first pixel that
    // changed.
    for (int y = 0; y < shown.height() && top < 0; ++y)
        if (shown.pixel(250, y) != empty.pixel(250, y)) top = y;
    EXPECT_EQ(top, menuBottom + 1 + 96);
    // 150 rows below the menu bar lies within the frame, away from its top edge.
    const int row = menuBottom + 1 + 150;
    int left = -1;
    for (int x = 0; x < shown.width() && left < 0; ++x)
        if (shown.pixel(x, row) != empty.pixel(x, row)) left = x;
    EXPECT_EQ(left, 240);
}

TEST(FrameDcDc, WaitEndsOnOkCloseOrPowerOff) {
    enum How { OkButton, WindowClosed, FrameHidden, PowerOff };
    // Each way of ending is triggered on the 30th event pump.
    for (How how : {OkButton, WindowClosed, FrameHidden, PowerOff}) {
        FakeServices sv;
        QWidget window;
        window.resize(800, 600);
        window.show();
        TFrameDcDcFrm1 frame(&window);
        frame.Prepare(QPixmap());
        frame.Button1->show();
        sv.onProcessEvents = [&] {
            if (sv.pumpCount != 30) return;
            switch (how) {
            case OkButton: frame.Button1->click(); break;
            case WindowClosed: window.close(); break;
            case FrameHidden: frame.hide(); break;
            case PowerOff: frame.EndWait(); break;
            }
        };
        // WaitForOk returns true only when OK was clicked. Closing the window, hiding the frame or
        // EndWait all return false.
        EXPECT_EQ(frame.WaitForOk(), how == OkButton) << how;
        // The count stays at 30, so the wait ends on the very pump that triggered the end.
        EXPECT_EQ(sv.pumpCount, 30) << how;
        EXPECT_GT(sv.sleptMs, 0u) << how;  // paced, not spinning
    }
}

TEST(FrameDcDc, WaitEndsWhenTheWindowGoes) {
    FakeServices sv;
    auto* window = new QWidget;
    window->show();
    auto* frame = new TFrameDcDcFrm1(window);
    frame->Prepare(QPixmap());
    sv.onProcessEvents = [&] {
        // Deleting the window deletes its child frame in the middle of the wait.
        if (sv.pumpCount == 5) delete window;
    };
    EXPECT_FALSE(frame->WaitForOk());
    // Destroying the frame clears the global pointer, and the wait reports no OK.
    EXPECT_EQ(FrameDcDcFrm1, nullptr);
}
