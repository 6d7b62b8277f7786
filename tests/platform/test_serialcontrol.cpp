// The serial-port control on a pseudo-terminal whose other end goes away, as
// a converter does when it is unplugged.
#include "platform/SerialControl.h"
#include "platform/UsbConverter.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A pseudo-terminal pair: the master end stands for the device.
struct PtyPair {
    int master = -1;
    QString slavePath;
    PtyPair() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        if (const char* name = ::ptsname(master)) slavePath = QString::fromLocal8Bit(name);
    }
    ~PtyPair() { hangUp(); }
    bool ok() const { return master >= 0 && !slavePath.isEmpty(); }
    void hangUp() {
        if (master >= 0) ::close(master);
        master = -1;
    }
};

// Long enough that waiting it out cannot pass for giving up early.
constexpr int kLongReadMs = 20000;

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

// A device node the user may not open: the explanation names the group
// that owns it. Tests may run as root, who may open anything, so the trial
// open then runs in a child process that gave up root.
TEST(SerialControl, DeviceWithoutPermissionNamesTheOwningGroup) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString path = dir.filePath(QStringLiteral("ttyLocked"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QByteArray native = QFile::encodeName(path);
    gid_t gid = ::getegid();
    QString groupName;
    if (::geteuid() == 0) {
        if (const struct group* g = ::getgrnam("dialout")) gid = g->gr_gid;
        ASSERT_EQ(::chown(native.constData(), 0, gid), 0);
        ASSERT_EQ(::chmod(native.constData(), 0660), 0);
    } else {
        ASSERT_EQ(::chmod(native.constData(), 0000), 0);
    }
    if (const struct group* g = ::getgrgid(gid)) groupName = QString::fromLocal8Bit(g->gr_name);

    QString text;
    if (::geteuid() == 0) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            const int err = plat::probeOpenError(path);
            const QByteArray out = plat::describeOpenFailure(path, err).toUtf8();
            if (::write(pipeFds[1], out.constData(), size_t(out.size())) < 0) ::_exit(3);
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        QByteArray got;
        char buf[512];
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) got.append(buf, int(n));
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        text = QString::fromUtf8(got);
    } else {
        text = plat::describeOpenFailure(path, plat::probeOpenError(path));
    }
    EXPECT_TRUE(text.contains(path)) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromLocal8Bit(strerror(EACCES)))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("member of the group \"%1\"").arg(groupName))) << text.toStdString();
}
