/*
 * Checks the hardware view form: building one sets the global HardViewFrm pointer to it, its group
 * boxes and exit button carry fixed captions, and every named value label starts at "0". The
 * setters take driver readings and write them with one decimal, temperatures padded to two integer
 * digits, while converter or receiver numbers outside those shown are ignored. Pressing Exit hides
 * the form.
 */
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "app/Hardview.h"

TEST(HardView, LayoutCaptionsAndValues) {
    THardViewFrm f;
    // The constructor registers the form in the global HardViewFrm.
    EXPECT_EQ(HardViewFrm, &f);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("HardView"));
    EXPECT_EQ(f.GroupBox1->title(), QStringLiteral("No DcDc"));
    EXPECT_EQ(f.GroupBox2->title(), QStringLiteral("No DcDc"));
    EXPECT_EQ(f.GroupBox3->title(), QStringLiteral("No Tx Generator"));
    EXPECT_EQ(f.GroupBox4->title(), QStringLiteral("Rx1"));
    EXPECT_EQ(f.GroupBox7->title(), QStringLiteral("Rx4"));
    EXPECT_EQ(f.Button1->text(), QStringLiteral("Exit"));
    // Every value text is named and starts at "0".
    QStringList names = {QStringLiteral("PowerBatDcDc1"), QStringLiteral("TemperatureDcDc1"),
                         QStringLiteral("PowerBatDcDc2"), QStringLiteral("TemperatureDcDc2"),
                         QStringLiteral("TemperatureInduc"), QStringLiteral("BatPosTx"), QStringLiteral("BatNegTx"),
                         QStringLiteral("Plus5Tx"), QStringLiteral("Minus5Tx"), QStringLiteral("TemperatureTx")};
    // Receiver labels are named stem plus number, five per receiver for receivers 1 to 4.
    for (int n = 1; n <= 4; ++n)
        for (const char* stem : {"BatPosRx", "BatNegRx", "Plus5VRx", "Minus5VRx", "TemperatureRx"})
            names << QString::fromLatin1(stem) + QString::number(n);
    for (const QString& name : names) {
        auto* l = f.findChild<QLabel*>(name);
        ASSERT_NE(l, nullptr) << name.toStdString();
        EXPECT_EQ(l->text(), QStringLiteral("0")) << name.toStdString();
    }
    // ReceiverLabels(n) holds no null entry for any of the four receivers.
    for (int n = 1; n <= 4; ++n)
        for (QLabel* l : f.ReceiverLabels(n)) EXPECT_NE(l, nullptr);
}

TEST(HardView, SettersFormatTheDriverValues) {
    THardViewFrm f;
    f.SetDcDc(1, 7, 24.56f, 31.04f);
    // The caption shows the converter number and version; 24.56 is written with one decimal as
    // 24.6.
    EXPECT_EQ(f.GroupBox1->title(), QStringLiteral("DcDc1 V7"));
    EXPECT_EQ(f.PowerBatDcDc1->text(), QStringLiteral("24.6"));
    EXPECT_EQ(f.TemperatureDcDc1->text(), QStringLiteral("31.0"));
    f.SetDcDc(2, 12, 0.0f, 5.0f);
    EXPECT_EQ(f.GroupBox2->title(), QStringLiteral("DcDc2 V12"));
    EXPECT_EQ(f.PowerBatDcDc2->text(), QStringLiteral("0.0"));
    // Temperatures are padded to two integer digits, so 5.0 reads "05.0", while the battery value
    // 0.0 is not padded.
    EXPECT_EQ(f.TemperatureDcDc2->text(), QStringLiteral("05.0"));
    f.SetDcDc(3, 1, 1.0f, 1.0f);  // no third converter: nothing changes
    EXPECT_EQ(f.GroupBox1->title(), QStringLiteral("DcDc1 V7"));

    f.SetGenerator({12.25f, -11.96f, 5.02f, -4.98f, 8.0f});
    EXPECT_EQ(f.BatPosTx->text(), QStringLiteral("12.3"));
    // -11.96 rounds to one decimal as "-12.0".
    EXPECT_EQ(f.BatNegTx->text(), QStringLiteral("-12.0"));
    EXPECT_EQ(f.Plus5Tx->text(), QStringLiteral("5.0"));
    EXPECT_EQ(f.Minus5Tx->text(), QStringLiteral("-5.0"));
    EXPECT_EQ(f.TemperatureTx->text(), QStringLiteral("08.0"));
    f.SetGeneratorUnknown();
    // SetGeneratorUnknown writes "***" into every generator label.
    for (QLabel* l : f.GeneratorLabels()) EXPECT_EQ(l->text(), QStringLiteral("***"));
    f.SetInductanceTemperature(-99.0f);
    EXPECT_EQ(f.TemperatureInduc->text(), QStringLiteral("-99.0"));
    f.SetGeneratorVersion(3, 14);
    // The two version numbers are joined with a point.
    EXPECT_EQ(f.GroupBox3->title(), QStringLiteral("Tx Generator V3.14"));

    f.SetReceiver(3, {7.0f, -6.5f, 5.1f, -5.1f, 41.26f});
    EXPECT_EQ(f.BatPosRx3->text(), QStringLiteral("7.0"));
    EXPECT_EQ(f.BatNegRx3->text(), QStringLiteral("-6.5"));
    EXPECT_EQ(f.Plus5VRx3->text(), QStringLiteral("5.1"));
    EXPECT_EQ(f.Minus5VRx3->text(), QStringLiteral("-5.1"));
    EXPECT_EQ(f.TemperatureRx3->text(), QStringLiteral("41.3"));
    // Setting receiver 3 leaves receiver 1 at its starting "0".
    EXPECT_EQ(f.BatPosRx1->text(), QStringLiteral("0"));
    f.SetReceiver(0, {1, 1, 1, 1, 1});  // outside 1..4: ignored
    f.SetReceiver(5, {1, 1, 1, 1, 1});
}

TEST(HardView, ExitHides) {
    THardViewFrm f;
    f.show();
    EXPECT_TRUE(f.isVisible());
    // Clicking Exit hides the form rather than deleting it.
    f.Button1->click();
    EXPECT_FALSE(f.isVisible());
}
