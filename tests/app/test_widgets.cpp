#include <gtest/gtest.h>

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
