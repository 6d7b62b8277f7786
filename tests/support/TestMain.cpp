// Test entry: an offscreen QApplication exists for the whole run, so widgets,
// fonts and the event loop behave as in the programs.
#include <QApplication>
#include <gtest/gtest.h>

#include "platform/Format.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Tests expect the '.' separator unless they set another one themselves.
    plat::setDecimalSeparator(QLatin1Char('.'));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
