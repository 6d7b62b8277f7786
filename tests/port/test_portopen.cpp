// Opening the links on real device paths, as the operator meets it: a
// device that is not there, a device the user may not use, a port that
// another program holds. Each failure is told with the device's path and
// the system's reason, and at once.
#include "port/Portcom.h"
#include "port/Portusb.h"
#include "support/AsNobody.h"
#include "support/FakeServices.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kConnectText = QStringLiteral(
    "Connect USB, wait few time then disconnect and reconnect another time,\n"
    "         then click <OK Button>");

enum class Link { Serial, Usb };

// Opens the link of that kind on path as the program's power-on does.
// Returns the result of Open, the simulated time it took and the link's
// explanation of a failure.
struct Opened {
    int result = -1;
    uint64_t sleptMs = 0;
    QString text;
};

Opened openOn(Link link, const QString& path) {
    testing_support::FakeServices services;
    std::unique_ptr<TPortVirt> port;
    int number = 1;
    if (link == Link::Serial) {
        plat::SerialControl::setPortPath(1, path);
        port = std::make_unique<TPortCOM>();
    } else {
        plat::SerialUsbConverter::setDevicePath(path);
        port = std::make_unique<TPortUSB>();
        number = 5;
    }
    Opened o;
    o.result = port->Open(number, 38400, QString(), false, QString(), 0);
    o.sleptMs = services.sleptMs;
    o.text = port->LinkError;
    port.reset();
    plat::SerialControl::resetPortPaths();
    plat::SerialUsbConverter::setDevicePath(QString());
    return o;
}

QByteArray encode(const Opened& o) {
    return QStringLiteral("%1\n%2\n%3").arg(o.result).arg(o.sleptMs).arg(o.text).toUtf8();
}

Opened decode(const QByteArray& bytes) {
    const QStringList parts = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    Opened o;
    if (parts.size() < 3) return o;
    o.result = parts[0].toInt();
    o.sleptMs = parts[1].toULongLong();
    o.text = parts.mid(2).join(QLatin1Char('\n'));
    return o;
}

// Longest simulated time an open that is refused may take: the links'
// settling pauses (the serial link's 400 ms, the USB link's 350 ms and one
// 50 ms attempt), far from the USB link's two attempt series (about 8 s).
constexpr uint64_t kToldAtOnceMs = 1000;

} // namespace

TEST(UsbOpen, ConverterSetByAMissingPathIsNamedInTheConnectBox) {
    testing_support::FakeServices services;
    const QString path = QStringLiteral("/dev/ttyQuillstaneMissingUsb4");
    plat::SerialUsbConverter::setDevicePath(path);
    TPortUSB port;
    services.answers = {plat::mrOk, plat::mrCancel};
    EXPECT_EQ(port.Open(5, 38400, QString(), false, QString(), 0), 0);
    // The box comes again after OK, and every time it names the device.
    ASSERT_EQ(services.boxes.size(), 2u);
    for (const testing_support::ShownBox& box : services.boxes) {
        EXPECT_EQ(box.text, kConnectText + QStringLiteral("\n\nThe device %1 set for the USB converter cannot be "
                                                          "used: %2.")
                                               .arg(path, QString::fromLocal8Bit(strerror(ENOENT))));
        EXPECT_EQ(box.caption, QStringLiteral("Download"));
    }
    plat::SerialUsbConverter::setDevicePath(QString());
}

// The operator outside the device's group: both links say why, at once.
TEST(LinkOpen, DeviceTheUserMayNotUseIsToldAtOnce) {
    if (!testing_support::CanBecomeNobody()) GTEST_SKIP() << "needs root to open devices as the user nobody";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString path = dir.filePath(QStringLiteral("ttyUSB9"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QByteArray native = QFile::encodeName(path);
    ASSERT_EQ(::chown(native.constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(native.constData(), 0600), 0);
    for (Link link : {Link::Serial, Link::Usb}) {
        SCOPED_TRACE(link == Link::Serial ? "serial" : "USB");
        const auto out = testing_support::RunAsNobody([&] { return encode(openOn(link, path)); });
        ASSERT_TRUE(out.has_value());
        const Opened o = decode(*out);
        EXPECT_EQ(o.result, 0);
        EXPECT_LE(o.sleptMs, kToldAtOnceMs);
        EXPECT_TRUE(o.text.startsWith(QStringLiteral("The port %1 could not be opened: %2.")
                                          .arg(path, QString::fromLocal8Bit(strerror(EACCES)))))
            << o.text.toStdString();
        EXPECT_TRUE(o.text.contains(QStringLiteral("permissions do not allow the user nobody"))) << o.text.toStdString();
        EXPECT_FALSE(o.text.contains(QStringLiteral("usermod"))) << o.text.toStdString();
    }
}

// Another program holds the port: both links say so, at once.
TEST(LinkOpen, PortInUseSaysAnotherProgramUsesIt) {
    testing_support::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    QSerialPort other;
    other.setPortName(pty.slavePath);
    ASSERT_TRUE(other.open(QIODevice::ReadWrite)) << other.errorString().toStdString();
    for (Link link : {Link::Serial, Link::Usb}) {
        SCOPED_TRACE(link == Link::Serial ? "serial" : "USB");
        const Opened o = openOn(link, pty.slavePath);
        EXPECT_EQ(o.result, 0);
        EXPECT_LE(o.sleptMs, kToldAtOnceMs);
        EXPECT_TRUE(o.text.startsWith(QStringLiteral("The port %1 could not be opened").arg(pty.slavePath)))
            << o.text.toStdString();
        EXPECT_TRUE(o.text.contains(QStringLiteral("Another program is using the port"))) << o.text.toStdString();
        EXPECT_FALSE(o.text.contains(QStringLiteral("Permission error"))) << o.text.toStdString();
    }
    other.close();
    // Once the other program lets go, the port opens.
    EXPECT_GT(openOn(Link::Serial, pty.slavePath).result, 0);
}
