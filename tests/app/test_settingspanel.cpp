/*
 * Drives the main window's settings controls the way an operator would and checks how they react.
 * Shape choices set default loop sizes, the transmitter and receiver 1 mirror each other only
 * while ConnectOnTxLoopCb is checked, Larmor frequency and Earth field convert into each other
 * while typed, check boxes and radio groups enable or disable their fields, and spin boxes clamp
 * typed numbers to their range. The fixture builds a TMainFrm over a temporary settings file and
 * program folder, then removes its instrument so only the controls respond; tests that need an
 * instrument record install a TBrova or a noting subclass themselves.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/Label.h"
#include "app/Main.h"
#include "app/Widgets.h"
#include "app/Hardview.h"
#include "app/Typeofbrova.h"
#include "engine/Brova.h"
#include "engine/LoopInductance.h"
#include "platform/Settings.h"
#include "support/FakeServices.h"

using testing_support::FakeServices;

namespace {

struct SettingsPanel : ::testing::Test {
    FakeServices services;
    QTemporaryDir tmp;
    TMainFrm* main = nullptr;
    void SetUp() override {
        // Each fixture instance gets a fresh QTemporaryDir, so every test starts from its own
        // settings file; TearDown points the path back to an empty string.
        plat::setSettingsPath(tmp.filePath(QStringLiteral("settings.ini")));
        TMainFrm::SetProgramFolder(tmp.path());
        main = new TMainFrm;
        new TLabelFrm(main);
        main->FormCreate();
        // The reactions of the controls themselves, without an instrument
        // object whose record would re-show the settings after each change.
        delete main->Instrument;
        // Nulled so the window's code finds no instrument rather than a freed one, and deleting
        // main later does not touch it.
        main->Instrument = nullptr;
    }
    void TearDown() override {
        delete main;
        // Reset after the window is gone, so no later test inherits paths inside a directory that
        // QTemporaryDir removes with the fixture.
        plat::setSettingsPath(QString());
        TMainFrm::SetProgramFolder(QString());
    }
    // The operator picks item index in a shape list.
    static void choose(QComboBox* list, int index) {
        // setCurrentIndex alone does not emit activated, so the signal is emitted by hand to run
        // the handler an operator's pick runs.
        list->setCurrentIndex(index);
        emit list->activated(index);
    }
    static void type(QLineEdit* edit, const QString& text) {
        // setText alone does not emit textEdited; emitting it runs the while-typing handlers.
        edit->setText(text);
        emit edit->textEdited(text);
    }
    static void leave(QWidget* w) {
        // Delivered synchronously with sendEvent without moving focus, to run the handlers that
        // act when a field is left.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(w, &out);
    }
    static void click(RadioGroup* g, int index) {
        // The ASSERT only returns from this helper, so an index past the group's buttons fails the
        // test without clicking anything.
        const auto buttons = g->findChildren<QRadioButton*>();
        ASSERT_LT(index, buttons.size());
        buttons[index]->click();
    }
};

} // namespace

TEST_F(SettingsPanel, TransmitterShapeGivesItsDefaultSizeAndReceiverOneFollows) {
    // Receiver 1 is disconnected from the transmitter and automatic power is turned off first, so
    // the shape pick alone must re-check automatic power and copy the shape while leaving receiver
    // 1's size at 12.
    main->ConnectOnTxLoopCb->setChecked(false);
    main->RxLoopSizeEdt1->setText(QStringLiteral("12"));
    main->PercentPowerAutoCb->setChecked(false);
    ASSERT_TRUE(main->PercentPowerEdt->isEnabled());

    choose(main->LoopShapeList, 3);  // "Eight square"
    EXPECT_EQ(main->LoopSizeEdt->text(), QStringLiteral("37.5"));
    EXPECT_EQ(main->RxLoopShapeList1->currentIndex(), 3);
    EXPECT_EQ(main->RxLoopSizeEdt1->text(), QStringLiteral("12"));  // the size does not follow
    EXPECT_TRUE(main->PercentPowerAutoCb->isChecked());
    EXPECT_FALSE(main->PercentPowerEdt->isEnabled());
    EXPECT_FALSE(main->PercentPowerLblx->isEnabled());
}

TEST_F(SettingsPanel, DefaultSizesByShape) {
    // Default size for shape indexes 0 to 9; the transmitter and receiver 4 lists share the same
    // table.
    const char* sizes[] = {"100", "75", "50", "37.5", "60", "46", "20", "60", "46", "80"};
    for (int i = 0; i < 10; ++i) {
        choose(main->LoopShapeList, i);
        EXPECT_EQ(main->LoopSizeEdt->text(), QLatin1String(sizes[i])) << i;
        choose(main->RxLoopShapeList4, i);
        EXPECT_EQ(main->RxLoopSizeEdt4->text(), QLatin1String(sizes[i])) << i;
    }
    choose(main->RxLoopShapeList2, 5);
    EXPECT_EQ(main->RxLoopSizeEdt2->text(), QStringLiteral("46"));
    choose(main->RxLoopShapeList3, 0);
    EXPECT_EQ(main->RxLoopSizeEdt3->text(), QStringLiteral("100"));
}

TEST_F(SettingsPanel, ReceiverShapeChangeDoesNotTouchTheTransmitter) {
    choose(main->LoopShapeList, 0);
    choose(main->RxLoopShapeList1, 4);
    EXPECT_EQ(main->RxLoopSizeEdt1->text(), QStringLiteral("60"));
    EXPECT_EQ(main->LoopShapeList->currentIndex(), 0);
    EXPECT_EQ(main->LoopSizeEdt->text(), QStringLiteral("100"));
}

TEST_F(SettingsPanel, MirroringWithReceiverOneOnlyWhileConnectedOnTheTxLoop) {
    // Each value is set without any signal and the field is then left, so mirroring happens on
    // focus-out, not on the change itself.
    for (const bool connected : {true, false}) {
        main->ConnectOnTxLoopCb->setChecked(connected);
        main->LoopShapeList->setCurrentIndex(1);
        main->RxLoopShapeList1->setCurrentIndex(6);
        leave(main->LoopShapeList);
        EXPECT_EQ(main->RxLoopShapeList1->currentIndex(), connected ? 1 : 6);

        main->RxLoopShapeList1->setCurrentIndex(8);
        leave(main->RxLoopShapeList1);
        EXPECT_EQ(main->LoopShapeList->currentIndex(), connected ? 8 : 1);

        main->LoopSizeEdt->setText(QStringLiteral("55.5"));
        main->RxLoopSizeEdt1->setText(QStringLiteral("10"));
        leave(main->LoopSizeEdt);
        EXPECT_EQ(main->RxLoopSizeEdt1->text(), connected ? QStringLiteral("55.5") : QStringLiteral("10"));

        main->RxLoopSizeEdt1->setText(QStringLiteral("33"));
        leave(main->RxLoopSizeEdt1);
        EXPECT_EQ(main->LoopSizeEdt->text(), connected ? QStringLiteral("33") : QStringLiteral("55.5"));

        // Both turn counts start at 1, so setting 7 is a real change. The spin boxes mirror on
        // setValue, with no focus-out needed.
        main->RxTurnNumberEdt1->setValue(1);
        main->TurnNumberEdt->setValue(1);
        main->TurnNumberEdt->setValue(7);
        EXPECT_EQ(main->RxTurnNumberEdt1->value(), connected ? 7 : 1);
        main->RxTurnNumberEdt1->setValue(9);
        EXPECT_EQ(main->TurnNumberEdt->value(), connected ? 9 : 7);
    }
}

TEST_F(SettingsPanel, LarmorFrequencyAndEarthFieldConvertWhileTyping) {
    // The pairs imply about 23.4866 nT per Hz: 2000 Hz gives 46973.2 and 800 Hz gives 18789.3.
    // Empty, non-numeric or partly numeric text ("12x") shows 0.
    const struct { const char* typed; const char* field; } toField[] = {
        {"2000", "46973.2"}, {"800", "18789.3"}, {"", "0"}, {"abc", "0"}, {"12x", "0"},
    };
    for (const auto& c : toField) {
        type(main->LarmorFrequencyEdt, QLatin1String(c.typed));
        EXPECT_EQ(main->EarthMagFieldEdt->text(), QLatin1String(c.field)) << c.typed;
    }
    const struct { const char* typed; const char* hz; } toHz[] = {
        {"50000", "2128.9"}, {"46973.2", "2000"}, {"", "0"}, {"nT", "0"},
    };
    for (const auto& c : toHz) {
        type(main->EarthMagFieldEdt, QLatin1String(c.typed));
        EXPECT_EQ(main->LarmorFrequencyEdt->text(), QLatin1String(c.hz)) << c.typed;
    }
}

TEST_F(SettingsPanel, AutomaticValueCheckBoxes) {
    struct Case {
        QCheckBox* box;
        std::vector<QWidget*> manual;   // enabled when the box is unchecked
        std::vector<QWidget*> automatic;  // enabled when it is checked
    };
    const Case cases[] = {
        {main->PercentPowerAutoCb, {main->PercentPowerEdt, main->PercentPowerLblx}, {}},
        {main->RangeValueAutoCb, {main->RangeValueEdt, main->RangeValueLblx}, {main->RangeValueLbl}},
        {main->StackingNumberAutoCb, {main->StackingNumberEdt, main->StackingNumberLblx}, {main->StackingNumberLbl}},
        {main->StackUnderNoiseLevelCb, {}, {main->MaxNoiseLevelEdt, main->MaxNoiseLevelLblx}},
    };
    for (const Case& c : cases) {
        // Unchecked, checked, unchecked again, so both directions and the return to manual are
        // checked.
        for (const bool checked : {false, true, false}) {
            c.box->setChecked(checked);
            for (QWidget* w : c.manual)
                EXPECT_EQ(w->isEnabled(), !checked) << w->objectName().toStdString() << " " << checked;
            for (QWidget* w : c.automatic)
                EXPECT_EQ(w->isEnabled(), checked) << w->objectName().toStdString() << " " << checked;
        }
    }
}

TEST_F(SettingsPanel, NotchFiltersEnableTheirParameters) {
    // Indexed by button: buttons 2 and 3 enable the order and power-line frequency fields, and 0
    // and 1 disable them. The click order 2, 0, 3, 1 changes the state on every click.
    const bool expected[] = {false, false, true, true};
    for (int i : {2, 0, 3, 1}) {
        click(main->FilterTypeGb, i);
        EXPECT_EQ(main->FilterOrderEdt->isEnabled(), expected[i]) << i;
        EXPECT_EQ(main->PowerLineFreqEdt->isEnabled(), expected[i]) << i;
    }
}

TEST_F(SettingsPanel, SecondPulseGroupsFollowThePulseCount) {
    click(main->NbPulseRg, 1);
    EXPECT_TRUE(main->DelayTimeEdt->isEnabled());
    EXPECT_TRUE(main->PulseDuration2Edt->isEnabled());
    EXPECT_TRUE(main->SampleRateDividerEdt->isEnabled());
    click(main->NbPulseRg, 0);
    EXPECT_FALSE(main->DelayTimeEdt->isEnabled());
    EXPECT_FALSE(main->PhaseSecondPulseEdt->isEnabled());
    EXPECT_FALSE(main->RecordingTime3Edt->isEnabled());

    // Shown again, the Configuration tab applies the same rule.
    main->NbPulseRg->setItemIndex(1);
    main->PageControl1->setTabVisible(main->PageControl1->indexOf(main->ProtonTbs), true);
    main->PageControl1->setCurrentWidget(main->ProtonTbs);
    main->PageControl1->setCurrentWidget(main->ConfigurationTS);
    EXPECT_TRUE(main->DelayTimeEdt->isEnabled());
}

TEST_F(SettingsPanel, SampleRateLabel) {
    // The label reads 76800 / divider Hz, for example 76800 / 3 = 25600. A divider of 7 shows the
    // quotient to ten decimals.
    const struct { int divider; const char* text; } cases[] = {
        {8, "9600 Hz"}, {3, "25600 Hz"}, {4, "19200 Hz"}, {1, "76800 Hz"}, {7, "10971.4285714286 Hz"},
    };
    for (const auto& c : cases) {
        main->SampleRateDividerEdt->setValue(c.divider);
        EXPECT_EQ(main->SampleRateLbl->text(), QLatin1String(c.text)) << c.divider;
    }
}

TEST_F(SettingsPanel, ShapeChoiceUpdatesTheInstrumentRecord) {
    main->Instrument = new TBrova(main);
    choose(main->LoopShapeList, 1);  // "Square"
    // LoopType is the list index plus one: "Square" at index 1 is stored as 2, with its default
    // size of 75.
    EXPECT_EQ(main->Instrument->LoopType, 2);
    EXPECT_FLOAT_EQ(main->Instrument->LoopSize, 75.0f);
    EXPECT_EQ(main->LoopSizeEdt->text(), QStringLiteral("75"));
}

namespace {
// An instrument that notes the tuning-capacitor dialog it is asked for.
struct NotingInstrument : TBrova {
    using TBrova::TBrova;
    // Arguments of the last ShowConfigDialog call and how many calls were made; nothing is shown.
    int calls = 0, kind = -1;
    float larmor = 0, inductance = 0;
    void ShowConfigDialog(int k, float hz, float uh) override {
        ++calls;
        kind = k;
        larmor = hz;
        inductance = uh;
    }
};
} // namespace

TEST_F(SettingsPanel, CapacitorButtonPresetsTheTypeAndOpensTheModelDialogOnOk) {
    auto* instrument = new NotingInstrument(main);
    main->Instrument = instrument;
    main->LarmorFrequencyEdt->setText(QStringLiteral("2150"));
    // The inductance the window should pass, from shape index plus one, typed size and turns.
    const float expectedL = LoopInductanceOf(main->LoopShapeList->currentIndex() + 1,
                                             main->LoopSizeEdt->text().toFloat(), main->TurnNumberEdt->value());
    for (const int model : {9, 7, 64}) {
        // The preset type in the dialog depends on the model code: index 2 for 7, index 1 for 9
        // and 64.
        instrument->ModelCode = model;
        instrument->calls = 0;
        int presetKind = -1;
        QString presetHz;
        // Replaces running the modal dialog: it reads what the window preset, picks type 0,
        // presses OK and returns the dialog's result.
        TMainFrm::SetDialogRunner([&](QDialog& d) {
            auto& t = static_cast<TTypeOfBrovaFrm&>(d);
            presetKind = t.SelectBrovaTypeCB->currentIndex();
            presetHz = t.LarmorFrequencyEdt->text();
            t.SelectBrovaTypeCB->setCurrentIndex(0);  // the operator picks the basic board
            t.BitBtn1Click();
            return t.result();
        });
        main->CapacitorBtnClick();
        EXPECT_EQ(presetKind, model == 7 ? 2 : 1) << model;
        EXPECT_EQ(presetHz, QStringLiteral("2150")) << model;
        ASSERT_EQ(instrument->calls, 1) << model;
        // Kind is the operator's pick (0), not the preset.
        EXPECT_EQ(instrument->kind, 0);
        EXPECT_FLOAT_EQ(instrument->larmor, 2150.0f);
        EXPECT_NEAR(instrument->inductance, expectedL, 0.05f);
    }
    // Closed without OK: no tuning dialog.
    instrument->calls = 0;
    // A dialog closed without OK must not lead to the tuning dialog.
    TMainFrm::SetDialogRunner([](QDialog&) { return int(QDialog::Rejected); });
    main->CapacitorBtnClick();
    EXPECT_EQ(instrument->calls, 0);
    // The runner is static and the earlier lambda captured loop locals by reference, so it is
    // cleared before the test ends.
    TMainFrm::SetDialogRunner(nullptr);
}

TEST_F(SettingsPanel, BatteryLabelOpensTheHardwareViewForTheMultiReceiverModelOnly) {
    // Parented to main and hidden at first; only the model code decides whether the clicks show
    // it.
    auto* view = new THardViewFrm(main);
    main->Instrument = new TBrova(main);
    main->Instrument->ModelCode = 9;
    main->BatterieLblClick();
    // Model 9 leaves the view hidden, while model 64 shows it from the flag image as well as from
    // the label.
    EXPECT_FALSE(view->isVisible());
    main->Instrument->ModelCode = 64;
    main->BatterieFlagImgClick();
    EXPECT_TRUE(view->isVisible());
    view->hide();
}

// What the operator sees after typing a number over the value of each spin
// box of the settings panel, key by key, and ending the entry with Enter or
// by leaving the box: a number above the maximum shows the maximum (not the
// keystrokes that fitted: "999" in the moments once showed 9), one below the
// minimum shows the minimum, one inside the range shows itself.
TEST_F(SettingsPanel, TypedNumbersOutsideTheRangeShowTheNearestLimit) {
    // Shown so that key clicks and focus events reach realised widgets.
    main->show();
    const QList<SpinEdit*> boxes = main->findChildren<SpinEdit*>();
    // Every spin box of the panel: turns, power, moments, stacks, range,
    // times of both pulses, the expert and filter values.
    ASSERT_GE(boxes.size(), 22);
    int tried = 0;
    for (SpinEdit* box : boxes) {
        // Skips spin boxes whose top-level window is not the main window, such as those in dialogs
        // parented to it.
        if (box->window() != main) continue;
        const int lo = box->minimum(), hi = box->maximum();
        SCOPED_TRACE(QStringLiteral("%1 (%2 to %3)").arg(box->objectName()).arg(lo).arg(hi).toStdString());
        // The box on its page, and usable as the operator finds it when its
        // group applies (second pulse, manual range, ...).
        for (QWidget* w = box; w && w != main; w = w->parentWidget()) {
            w->setEnabled(true);
            if (auto* pages = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
                pages->setCurrentWidget(w);
        }
        QCoreApplication::processEvents();
        const struct {
            QString typed;
            int shown;
        } cases[] = {
            {QString(QString::number(hi).size() + 1, QLatin1Char('9')), hi},  // "999" for 40, "99999" for 1024
            {QString::number(hi) + QLatin1Char('0'), hi},
            {QString::number(hi + 1), hi},
            {QStringLiteral("9999999999999"), hi},  // beyond any int
            {QStringLiteral("0"), std::max(lo, 0)},
            {QString::number((lo + hi) / 2), (lo + hi) / 2},
        };
        // Each case is ended once with Return and once with a focus-out, since the two paths are
        // handled separately.
        for (bool enter : {true, false}) {
            for (const auto& c : cases) {
                SCOPED_TRACE((c.typed + (enter ? QStringLiteral(" Enter") : QStringLiteral(" Tab"))).toStdString());
                // Starts from a value other than the expected ones where the range allows, so a
                // result left over from the start is not mistaken for a pass.
                box->setValue(lo == hi ? lo : lo + 1);
                // Ctrl+A selects the whole text so the typed keys replace it instead of adding to
                // it.
                QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(box, c.typed);
                if (enter) {
                    QTest::keyClick(box, Qt::Key_Return);
                } else {
                    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
                    QCoreApplication::sendEvent(box, &out);
                }
                QCoreApplication::processEvents();
                ASSERT_NE(box->findChild<QLineEdit*>(), nullptr);
                // Both the text shown and the stored value must equal the clamped number.
                EXPECT_EQ(box->findChild<QLineEdit*>()->displayText().toStdString(), std::to_string(c.shown));
                EXPECT_EQ(box->value(), c.shown);
            }
        }
        ++tried;
    }
    // Counts only the boxes of the main window itself, so a smaller count means some were skipped.
    EXPECT_GE(tried, 22);
}
