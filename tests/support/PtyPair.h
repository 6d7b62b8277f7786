// A pseudo-terminal pair for tests of the serial layers: the slave side is
// the device path the program opens, the master side stands for the device;
// closing the master is a device that goes away.
#pragma once

#include <QString>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace testing_support {

struct PtyPair {
    int master = -1;
    QString slavePath;
    PtyPair() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        if (const char* name = ::ptsname(master)) slavePath = QString::fromLocal8Bit(name);
    }
    ~PtyPair() { hangUp(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    bool ok() const { return master >= 0 && !slavePath.isEmpty(); }
    void hangUp() {
        if (master >= 0) ::close(master);
        master = -1;
    }
};

} // namespace testing_support
