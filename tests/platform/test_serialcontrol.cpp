// The serial-port control on a pseudo-terminal whose other end goes away, as
// a converter does when it is unplugged.
#include "platform/SerialControl.h"
#include "platform/UsbConverter.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <grp.h>
#include <poll.h>
#include <memory>
#include <sys/stat.h>

#include "support/AsNobody.h"
#include "support/FakeServices.h"
#include "support/PtyPair.h"

namespace {

using testing_support::PtyPair;

// Long enough that waiting it out cannot pass for giving up early. A read
// on a line that is gone ends in milliseconds; the tests allow half of this,
// ten seconds, far beyond what a busy machine running the sanitizer-built
// tests takes, and still far from a read that waited its time-out out.
constexpr int kLongReadMs = 20000;

// One line opened at a path through the serial control (port 1) or through
// the USB converter (device 0), as the two links of the program open it.
// The paths set for it are cleared when it goes, also after a failed check.
struct EitherLine {
    const bool usb;
    plat::QtSerialControl control;
    plat::SerialUsbConverter driver;
    uintptr_t handle = 0;

    EitherLine(bool usb, const QString& path) : usb(usb) {
        plat::SerialControl::setPortPath(1, path);
        plat::SerialUsbConverter::setDevicePath(path);
    }
    ~EitherLine() {
        if (handle) driver.close(handle);
        plat::SerialControl::resetPortPaths();
        plat::SerialUsbConverter::setDevicePath(QString());
    }
    // The converter's read and write time-outs apply to the USB line only.
    ::testing::AssertionResult open(int readTimeoutMs = 0, int writeTimeoutMs = 0) {
        if (!usb) {
            control.setProperty(plat::spPortNumber, 1);
            if (control.open() == 1) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "serial control: " << control.errorText().toStdString();
        }
        if (driver.open(0, handle) != plat::usbOk)
            return ::testing::AssertionFailure() << "converter: " << driver.errorText().toStdString();
        if (readTimeoutMs > 0 && driver.setTimeouts(handle, readTimeoutMs, writeTimeoutMs) != plat::usbOk)
            return ::testing::AssertionFailure() << "converter time-outs refused";
        return ::testing::AssertionSuccess();
    }
    bool deviceLost() { return usb ? driver.deviceLost() : control.deviceLost(); }
    QString errorText() { return usb ? driver.errorText() : control.errorText(); }
};

} // namespace

TEST(SerialControl, DeviceGoneEndsTimedReadsAtOnce) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    plat::SerialControl::setPortPath(1, pty.slavePath);
    {
        plat::QtSerialControl control;
        control.setProperty(plat::spPortNumber, 1);
        control.setProperty(plat::spBaudRate, 38400);
        ASSERT_EQ(control.open(), 1);
        pty.hangUp();

        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(control.readByteTimed(kLongReadMs), -1);
        uint8_t buf[4];
        EXPECT_EQ(control.readByteBufferTimed(buf, 4, kLongReadMs), 0);
        EXPECT_LT(timer.elapsed(), kLongReadMs / 2);
    }
    plat::SerialControl::resetPortPaths();
}

TEST(SerialUsbConverter, DeviceGoneEndsReadsAtOnce) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    plat::SerialUsbConverter::setDevicePath(pty.slavePath);
    {
        plat::SerialUsbConverter driver;
        uintptr_t handle = 0;
        ASSERT_EQ(driver.open(0, handle), plat::usbOk);
        ASSERT_EQ(driver.setTimeouts(handle, kLongReadMs, 500), plat::usbOk);
        pty.hangUp();

        QElapsedTimer timer;
        timer.start();
        uint8_t buf[4];
        int got = -1;
        driver.read(handle, buf, 4, got);
        EXPECT_EQ(got, 0);
        EXPECT_LT(timer.elapsed(), kLongReadMs / 2);
        driver.close(handle);
    }
    plat::SerialUsbConverter::setDevicePath(QString());
}

// The line hangs up while another device appears at the path it was opened
// by (a pseudo-terminal number handed out again, a converter plugged back
// in): the open line is lost all the same, before any read or write fails.
TEST(PortWatch, HungUpLineIsLostWhateverIsAtItsPathNow) {
    for (const bool usb : {false, true}) {
        SCOPED_TRACE(usb ? "USB converter" : "serial control");
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("line"));
        auto first = std::make_unique<PtyPair>();
        ASSERT_TRUE(first->ok());
        ASSERT_TRUE(QFile::link(first->slavePath, link));
        EitherLine line(usb, link);
        ASSERT_TRUE(line.open());
        first->hangUp();
        PtyPair second;
        ASSERT_TRUE(second.ok());
        ASSERT_TRUE(QFile::remove(link));
        ASSERT_TRUE(QFile::link(second.slavePath, link));

        EXPECT_TRUE(line.deviceLost());
        const QString text = line.errorText();
        EXPECT_TRUE(text.contains(link) && text.contains(QStringLiteral("lost"))) << text.toStdString();
    }
}

// The device's node vanishes while a read waits and before its line has
// hung up (the system removes an unplugged converter's node and hangs up its
// line one after the other): the read ends at once on the program's clock,
// with the device lost, rather than waiting out its time-out.
TEST(PortWatch, ReadEndsWhenTheDeviceNodeVanishes) {
    testing_support::FakeServices services;
    for (const bool usb : {false, true}) {
        SCOPED_TRACE(usb ? "USB converter" : "serial control");
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("line"));
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(QFile::link(pty.slavePath, link));
        EitherLine line(usb, link);
        ASSERT_TRUE(line.open(kLongReadMs, 500));
        // The node goes at the read's third look at the clock.
        int looks = 0;
        services.onTick = [&] {
            if (++looks == 3) QFile::remove(link);
        };
        const uint32_t before = services.clockMs;
        uint8_t buf[4];
        int got = -1;
        if (usb) line.driver.read(line.handle, buf, 4, got);
        else got = line.control.readByteBufferTimed(buf, 4, kLongReadMs);
        services.onTick = nullptr;
        EXPECT_EQ(got, 0);
        EXPECT_LT(services.clockMs - before, 100u);
        EXPECT_TRUE(line.deviceLost());
    }
}

namespace {

// Takes in what the line holds for the device side, without waiting.
QByteArray drain(int master) {
    QByteArray got;
    char buf[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return got;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) return got;
        got.append(buf, int(n));
    }
}

QByteArray numbered(int count, int from = 0) {
    QByteArray out(count, '\0');
    for (int i = 0; i < count; ++i) out[i] = char((from + i) * 7 + 1);
    return out;
}

} // namespace

// The device side stops taking bytes until the line is full: a write the
// line cannot take yet is no lost device. The USB converter's write waits
// its write time-out (on the program's clock) and comes back short, as the
// converter's driver does, and the link resets the device; the serial
// control keeps the bytes queued. Once the device side reads again, the
// line carries the next bytes in order.
TEST(LineQueueFull, AFullLineIsNoLostDevice) {
    testing_support::FakeServices services;
    for (const bool usb : {false, true}) {
        SCOPED_TRACE(usb ? "USB converter" : "serial control");
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        EitherLine line(usb, pty.slavePath);
        ASSERT_TRUE(line.open(500, 50));
        plat::QtSerialControl& control = line.control;
        plat::SerialUsbConverter& driver = line.driver;
        const uintptr_t handle = line.handle;
        auto write = [&](const QByteArray& bytes, int& written) {
            const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
            if (usb) return driver.write(handle, p, int(bytes.size()), written);
            written = control.writeByteBuffer(p, int(bytes.size()));
            return written < 0 ? -1 : 0;
        };
        // Far more than a pseudo-terminal holds (some tens of kilobytes).
        constexpr int kChunk = 4096, kMost = 1 << 20;
        int sent = 0;
        bool full = false;
        while (!full && sent < kMost) {
            int written = 0;
            ASSERT_EQ(write(numbered(kChunk, sent), written), 0) << "after " << sent << " bytes";
            if (written < kChunk) full = true;
            sent += std::max(written, 0);
            // Several writes meet the full line before the queue is this long.
            if (!usb && control.property(plat::spTxCount) >= 4 * kChunk) full = true;
        }
        EXPECT_TRUE(full) << "the line never filled";
        EXPECT_FALSE(line.deviceLost());
        EXPECT_TRUE(line.errorText().isEmpty());

        // The device side reads again: over the serial control everything
        // written arrives in order; over the USB converter, after the reset
        // that drops what was pending, a write of ten bytes more arrives
        // whole.
        const QByteArray tail = numbered(10, sent);
        if (usb) {
            ASSERT_EQ(driver.resetDevice(handle), plat::usbOk);
            drain(pty.master);
            int written = 0;
            ASSERT_EQ(write(tail, written), 0);
            EXPECT_EQ(written, 10);
        }
        const QByteArray expected = usb ? tail : numbered(sent);
        QByteArray got;
        // A bound only for bytes that never come, generous for a busy machine.
        for (int turn = 0; got.size() < expected.size() && turn < 60000; ++turn) {
            if (!usb) control.property(plat::spTxCount);   // lets the queued bytes go
            got += drain(pty.master);
            if (got.size() < expected.size()) ::usleep(1000);
        }
        EXPECT_EQ(got, expected) << "bytes lost or out of order";
        EXPECT_FALSE(line.deviceLost());
    }
}

// ---------------------------------------------------------------- open failures

TEST(SerialControl, MissingDeviceIsExplainedWithItsPath) {
    const QString path = QStringLiteral("/dev/ttyQuillstaneMissing7");
    plat::SerialControl::setPortPath(2, path);
    {
        plat::QtSerialControl control;
        control.setProperty(plat::spPortNumber, 2);
        EXPECT_LE(control.open(), 0);
        const QString text = control.errorText();
        EXPECT_TRUE(text.contains(path)) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLocal8Bit(strerror(ENOENT)))) << text.toStdString();
    }
    plat::SerialControl::resetPortPaths();
}

// A device node the user may not open: a group is named only when joining
// it would help (the group may read and write the device, and it is not
// root's); otherwise the text says that the permissions do not allow it.
TEST(SerialControl, DeviceWithoutPermissionIsExplainedAsItsPermissionsAre) {
    struct Case {
        const char* name;
        const char* group;   // owning group; the owner is root
        mode_t mode;
        QStringList said, notSaid;
    };
    const QString noAccess = QStringLiteral("The device's permissions do not allow the user nobody to use it");
    const Case cases[] = {
        {"group may use it", "dialout", 0660,
         {QStringLiteral("member of the group \"dialout\""), QStringLiteral("sudo usermod -aG dialout nobody")},
         {noAccess}},
        {"owner alone", "root", 0600, {noAccess + QStringLiteral(" (owner root, group root, mode 0600)")},
         {QStringLiteral("usermod")}},
        {"group may only read", "dialout", 0640, {noAccess}, {QStringLiteral("usermod")}},
        {"group root", "root", 0660, {noAccess}, {QStringLiteral("usermod")}},
    };
    if (!testing_support::CanBecomeNobody()) GTEST_SKIP() << "needs root to open devices as the user nobody";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("ttyLocked"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        const QByteArray native = QFile::encodeName(path);
        const struct group* g = ::getgrnam(c.group);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(::chown(native.constData(), 0, g->gr_gid), 0);
        ASSERT_EQ(::chmod(native.constData(), c.mode), 0);
        const auto out = testing_support::RunAsNobody(
            [&] { return plat::describeOpenFailure(path, plat::probeOpenError(path)).toUtf8(); });
        ASSERT_TRUE(out.has_value());
        const QString text = QString::fromUtf8(*out);
        EXPECT_TRUE(text.startsWith(QStringLiteral("The port %1 could not be opened: %2.")
                                        .arg(path, QString::fromLocal8Bit(strerror(EACCES)))))
            << text.toStdString();
        for (const QString& s : c.said) EXPECT_TRUE(text.contains(s)) << text.toStdString();
        for (const QString& s : c.notSaid) EXPECT_FALSE(text.contains(s)) << text.toStdString();
        QFile::remove(path);
    }
}
