#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QProgressBar>

#include "app/Main.h"
#include "app/Widgets.h"
#include "support/FakeServices.h"

TEST(Widgets, GaugeKeepsProgressInsideLimits) {
    Gauge g;
    g.setMinValue(1000);
    g.setMaxValue(1400);
    g.setProgress(5);
    EXPECT_EQ(g.progress(), 1000);
    g.setProgress(2000);
    EXPECT_EQ(g.progress(), 1400);
    g.setMaxValue(1200);  // a lower maximum pulls the progress down
    EXPECT_EQ(g.progress(), 1200);
}

TEST(Widgets, RadioGroupItemIndex) {
    RadioGroup r(QStringLiteral("Filter"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_EQ(r.itemIndex(), -1);
    r.setItemIndex(2);
    EXPECT_EQ(r.itemIndex(), 2);
    r.setItemIndex(7);  // outside the items: nothing chosen
    EXPECT_EQ(r.itemIndex(), -1);
    r.setItemIndex(0);
    EXPECT_EQ(r.itemIndex(), 0);
}

TEST(Widgets, ServiceWordLowersDeadTimeMinimum) {
    testing_support::FakeServices services;
    services.setArgs({QStringLiteral("Test")});
    {
        TMainFrm f;
        EXPECT_EQ(f.DeadTimeEdt->minimum(), 10);
    }
    EXPECT_EQ(MainFrm, nullptr);
    services.setArgs({QStringLiteral("check"), QStringLiteral("test")});
    TMainFrm f;
    EXPECT_EQ(f.DeadTimeEdt->minimum(), 15);
}

// ---- what the operator types into a spin edit

namespace {

// Types text over the whole value, then ends the entry with Enter or by
// leaving the box.
void typeInto(SpinEdit& e, const QString& text, bool enter) {
    e.selectAll();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c.unicode() - '0'), Qt::NoModifier, QString(c));
        QApplication::sendEvent(&e, &press);
    }
    if (enter) {
        QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&e, &ret);
    } else {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&e, &out);
    }
}

} // namespace

TEST(Widgets, NumberTypedBelowTheMinimumBecomesTheMinimum) {
    struct Case {
        int minimum, maximum;
        const char* typed;
        bool enter;
        int shown;
    };
    // The moments (5 to 40) and the stacks (2 to 1024) of the settings panel.
    const Case cases[] = {
        {5, 40, "3", true, 5},   {5, 40, "3", false, 5},     {5, 40, "0", true, 5},
        {2, 1024, "1", true, 2}, {2, 1024, "1", false, 2},   {5, 40, "25", true, 25},
        {5, 40, "7", false, 7},  {2, 1024, "512", true, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.enter ? " Enter" : " Tab"));
        SpinEdit e;
        e.setLimits(c.minimum, c.maximum);
        e.setValue(16);
        e.show();
        typeInto(e, QString::fromLatin1(c.typed), c.enter);
        EXPECT_EQ(e.value(), c.shown);
        EXPECT_EQ(e.text(), QString::number(c.shown));
    }
}

// The download bar carries no percentage: after a sounding it would read as
// the sounding's progress.
TEST(Widgets, ProgressBarShowsNoPercentage) {
    testing_support::FakeServices services;
    TMainFrm f;
    f.resize(1000, 600);
    f.show();
    QApplication::processEvents();
    QProgressBar* bar = f.ProgressBar;
    for (int value : {0, 25}) {
        bar->setValue(value);
        const QImage img = bar->grab().toImage();
        int dark = 0;
        for (int y = 3; y < img.height() - 3; ++y)
            for (int x = 3; x < img.width() - 3; ++x) {
                const QRgb p = img.pixel(x, y);
                dark += qRed(p) < 90 && qGreen(p) < 90 && qBlue(p) < 90 ? 1 : 0;
            }
        EXPECT_EQ(dark, 0) << value;
    }
}
