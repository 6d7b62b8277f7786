// The serial-port control on a pseudo-terminal whose other end goes away, as
// a converter does when it is unplugged.
#include "platform/SerialControl.h"
#include "platform/UsbConverter.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <fcntl.h>
#include <stdlib.h>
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
