// Every dialog shows the caption that names it, whole: the caption stands
// alone (no program name after it), and the dialog is wide enough for the
// caption in a bold title-bar font beside the window icon and the title-bar
// buttons. Input queries and message boxes carry the class library's French
// buttons. The fixed-border dialogs ask the window manager for no minimise
// or maximise button and cannot be resized.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <functional>
#include <memory>

#include "app/About.h"
#include "app/Capform.h"
#include "app/Datetime.h"
#include "app/Hardview.h"
#include "app/Restart.h"
#include "app/Typeofbrova.h"
#include "platform/Dialogs.h"
#include "support/FakeServices.h"

namespace {

float gInductance = 636.0f, gLarmor = 2000.0f;
int gKind = 1;

struct TitleCase {
    const char* caption;
    std::function<std::unique_ptr<QWidget>()> make;
    // A fixed-border dialog of the Parts: no minimise, maximise or resizing.
    bool fixedBorder = false;
};

std::unique_ptr<QWidget> inputQuery(const char* caption, const char* prompt) {
    return std::make_unique<plat::InputQueryDialog>(QString::fromUtf8(caption), QString::fromUtf8(prompt),
                                                    QStringLiteral("1"));
}

std::unique_ptr<QWidget> messageBox(const char* caption, const char* text, plat::Buttons buttons) {
    return plat::makeMessageBox(QString::fromUtf8(text), QString::fromUtf8(caption), buttons, plat::Icon::Warning);
}

const TitleCase kCases[] = {
    {"About", [] { return std::make_unique<TAboutBoxFrm>(nullptr); }, true},
    {"Date/time", [] { return std::make_unique<TDateHeureFrm>(nullptr); }, true},
    {"Type of Brova",
     [] { return std::make_unique<TTypeOfBrovaFrm>(nullptr, &gInductance, &gLarmor, &gKind); }, true},
    {"HardView", [] { return std::make_unique<THardViewFrm>(nullptr); }},
    {"Data sounding storage", [] { return std::make_unique<TReStartFrm>(nullptr); }},
    {"Capacitor formation",
     [] { return std::make_unique<TCapFormFrm>(nullptr, std::unique_ptr<CapFormDevice>()); }},
    // The input queries of the sweeps, the service menu and the bus addresses.
    {"First frequency", [] { return inputQuery("First frequency", "clock frequency (Hz) (800.0-3000.0) "); }},
    {"Step frequency", [] { return inputQuery("Step frequency", "frequency (Hz) (0.1-100.0) "); }},
    {"Check noise", [] { return inputQuery("Check noise", "Enter number of measurement"); }},
    {"Check calibration signal", [] { return inputQuery("Check calibration signal", "Enter Gain"); }},
    {"Set DCDC First value", [] { return inputQuery("Set DCDC First value", "Voltage"); }},
    {"Set Receiver Address", [] { return inputQuery("Set Receiver Address", "Value 1..4 (1) "); }},
    // Message boxes whose text is shorter than their caption.
    {"Power off BROVA",
     [] {
         return messageBox("Power off BROVA",
                           "Warning: POWER OFF not recomended\r\npress stop button before\r\ncontinue anyway...",
                           plat::Buttons::YesNo);
     }},
    {"Check DcDc converter",
     [] { return messageBox("Check DcDc converter", "Connect only one DcDc converter", plat::Buttons::OkCancel); }},
};

// Room a title bar needs: the caption in bold, and a window icon with three
// buttons, each at least a text line high and square.
int titleRoom(const QWidget* w) {
    QFont bold = w->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    return fm.horizontalAdvance(w->windowTitle()) + 4 * fm.height();
}

QStringList buttonTexts(const QWidget* w) {
    QStringList out;
    for (const QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(w)) out << b->text();
    return out;
}

} // namespace

TEST(DialogTitles, EachCaptionStandsAloneAndFitsItsTitleBar) {
    testing_support::FakeServices services;
    for (const TitleCase& c : kCases) {
        SCOPED_TRACE(c.caption);
        std::unique_ptr<QWidget> w = c.make();
        w->show();
        QApplication::processEvents();
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_GE(w->width(), titleRoom(w.get())) << "width " << w->width();
        if (c.fixedBorder) {
            EXPECT_FALSE(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
            EXPECT_EQ(w->minimumSize(), w->maximumSize());
        }
        w->hide();
    }
}

TEST(DialogTitles, InputQueryAndMessageBoxesSayAnnuler) {
    plat::InputQueryDialog query(QStringLiteral("Step frequency"), QStringLiteral("frequency (Hz) (0.1-100.0) "),
                                 QStringLiteral("10"));
    EXPECT_EQ(buttonTexts(&query), (QStringList{QStringLiteral("OK"), QStringLiteral("Annuler")}));
    EXPECT_EQ(query.value(), QStringLiteral("10"));
    query.edit()->setText(QStringLiteral("2.5"));
    EXPECT_EQ(query.value(), QStringLiteral("2.5"));
    // The prompt is shown above the value.
    bool prompt = false;
    for (const QLabel* l : query.findChildren<QLabel*>()) prompt |= l->text() == QStringLiteral("frequency (Hz) (0.1-100.0) ");
    EXPECT_TRUE(prompt);

    const auto box = plat::makeMessageBox(QStringLiteral("Connect only one DcDc converter"),
                                          QStringLiteral("Check DcDc converter"), plat::Buttons::OkCancel,
                                          plat::Icon::Warning);
    EXPECT_EQ(buttonTexts(box.get()).join(QLatin1Char('|')).contains(QStringLiteral("Cancel")), false);
    EXPECT_TRUE(buttonTexts(box.get()).contains(QStringLiteral("Annuler")));
}
