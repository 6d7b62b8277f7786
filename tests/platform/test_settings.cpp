/*
 * Checks that plat::Settings keeps integer and text entries in an ini file across a close and a
 * reopen, and gives the caller's default for an absent or non-numeric entry. It also checks that
 * the entries are written under an [Initialisation] group, and that a Settings built without a
 * path writes to the file named by plat::setSettingsPath.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/Settings.h"

TEST(Settings, RoundTripWithDefaults) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("q.ini"));
    {
        plat::Settings s(path);
        EXPECT_EQ(s.readInt(QStringLiteral("PortNum"), 1), 1);
        EXPECT_EQ(s.readText(QStringLiteral("DataDirectory"), QStringLiteral("C:\\")), QStringLiteral("C:\\"));
        s.writeInt(QStringLiteral("PortNum"), 5);
        s.writeText(QStringLiteral("LastDirectory"), QStringLiteral("/data/Sounding0003"));
        s.writeText(QStringLiteral("NumInv"), QStringLiteral("not a number"));
        EXPECT_TRUE(s.sync());
    }
    // The first Settings has already ended with its inner scope, so this one reads only what sync
    // put on disk.
    plat::Settings s(path);
    EXPECT_EQ(s.readInt(QStringLiteral("PortNum"), 1), 5);
    EXPECT_EQ(s.readText(QStringLiteral("LastDirectory"), QString()), QStringLiteral("/data/Sounding0003"));
    EXPECT_EQ(s.readInt(QStringLiteral("NumInv"), 7), 7);  // malformed gives the default
    EXPECT_TRUE(s.contains(QStringLiteral("PortNum")));
    EXPECT_FALSE(s.contains(QStringLiteral("Missing")));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("[Initialisation]"));
}

TEST(Settings, DefaultStoreFollowsTestPath) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("global.ini"));
    plat::setSettingsPath(path);
    {
        plat::Settings s;
        s.writeInt(QStringLiteral("PortNum"), 3);
    }
    EXPECT_EQ(plat::Settings(path).readInt(QStringLiteral("PortNum"), 0), 3);
    // This runs before dir is destroyed, so the global path set above does not outlive this test.
    plat::setSettingsPath(QString());
}
