#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QGroupBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include "app/Label.h"
#include "app/Main.h"
#include "platform/Settings.h"
#include "platform/WindowPlacement.h"
#include "support/FakeServices.h"

namespace {

// The main window on a private settings file, with the application font set
// for the test and put back afterwards.
struct MainLayout : ::testing::Test {
    testing_support::FakeServices services;
    QTemporaryDir tmp;
    QFont savedFont = QApplication::font();
    TMainFrm* main = nullptr;

    void SetUp() override {
        plat::setSettingsPath(tmp.filePath(QStringLiteral("settings.ini")));
        TMainFrm::SetProgramFolder(tmp.path());
    }
    void TearDown() override {
        delete main;
        QApplication::setFont(savedFont);
        plat::setSettingsPath(QString());
        TMainFrm::SetProgramFolder(QString());
    }
    void showAt(double pointSize, int width, int height) {
        QFont f = savedFont;
        f.setPointSizeF(pointSize);
        QApplication::setFont(f);
        main = new TMainFrm;
        new TLabelFrm(main);
        main->FormCreate();
        main->setWindowState(Qt::WindowNoState);
        main->show();
        main->resize(width, height);
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
};

} // namespace

// A 1366x768 screen leaves about 1366x728 for the window. The Configuration
// page must show all three columns without horizontal scrolling, with the
// usual desktop font sizes.
TEST_F(MainLayout, ConfigurationPageFitsA1366ScreenWithoutHorizontalScrolling) {
    for (double points : {9.0, 11.0}) {
        showAt(points, 1366, 728);
        auto* scroll = qobject_cast<QScrollArea*>(main->ConfigurationTS);
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << points;
        // The right-hand column ends inside the visible part of the page.
        const QRect advanced(main->RunSetUpConfigGb->mapTo(scroll->viewport(), QPoint(0, 0)),
                             main->RunSetUpConfigGb->size());
        EXPECT_LE(advanced.right(), scroll->viewport()->width()) << points;
        EXPECT_TRUE(main->RunSetUpConfigGb->isVisible()) << points;
        // The Measure panel keeps the room its contents need.
        EXPECT_GE(main->SystemParametersGb->width(), main->SystemParametersGb->minimumSizeHint().width()) << points;
        EXPECT_EQ(main->width(), 1366) << points;  // not held wider by its minimum size
        // The four receiver columns of the multi-receiver page fit as well.
        main->PageControl1->setCurrentWidget(main->ProtonTbs);
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        auto* receivers = qobject_cast<QScrollArea*>(main->ProtonTbs);
        ASSERT_NE(receivers, nullptr);
        EXPECT_EQ(receivers->horizontalScrollBar()->maximum(), 0) << points;
        delete main;
        main = nullptr;
    }
}

TEST(MainLayoutScreen, SmallScreensOpenTheWindowMaximised) {
    const QSize window(1180, 720);
    const struct { QSize available; bool maximised; } cases[] = {
        {{1366, 728}, true},   // 1366x768 with a panel
        {{1280, 720}, true},
        {{1024, 740}, true},
        {{1920, 1040}, false},
        {{1280, 984}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!plat::fitsAvailableArea(c.available, window), c.maximised)
            << c.available.width() << "x" << c.available.height();
}
