#include "sim/FakeLink.h"

#include "platform/Services.h"

namespace sim {

bool FakeLine::write(uint8_t b) {
    // A failing write is neither recorded nor seen by the instrument, and it uses up one count:
    // writeFailures = 2 fails only the next two writes.
    if (writeFailures > 0) {
        --writeFailures;
        return false;
    }
    written.push_back(b);
    if (instrument) {
        Bytes out;
        instrument->receive(b, out);
        feed(out);
    }
    if (onWrite) onWrite(b);
    return true;
}

int FakeLine::available() {
    // Instrument output made outside any reply is pulled in only once rx has drained, so it always
    // lands behind earlier replies.
    if (rx.empty() && instrument) {
        Bytes out;
        instrument->takeOutput(out);
        feed(out);
    }
    return int(rx.size());
}

int FakeLine::read(uint8_t* buf, int count, int ms) {
    if (count <= 0) return 0;
    // When fewer than count bytes wait, the test hook and then the instrument's idle output get a
    // chance to fill rx before copying.
    if (available() < count) {
        if (onEmptyRead) onEmptyRead();
        if (instrument) {
            Bytes out;
            instrument->idle(out);
            feed(out);
        }
    }
    int got = 0;
    while (got < count && !rx.empty()) {
        buf[got++] = rx.front();
        rx.pop_front();
    }
    // A read that ends short has waited out its whole time-out.
    if (got < count && ms > 0) plat::sleepMs(uint32_t(ms));
    return got;
}

int FakeSerialControl::property(int index) {
    switch (index) {
    case plat::spLineIn: return lineIn;
    case plat::spLineStatus15: case plat::spLineStatus16: case plat::spLineStatus17: case plat::spLineStatus18:
        return lineStatus[index - plat::spLineStatus15];
    // Reports 0 while closed; phantomRx inflates the count, e.g. 3 real bytes with phantomRx 2
    // reports 5 though reads find only 3.
    case plat::spRxCount: return opened ? line_.available() + phantomRx : 0;
    case plat::spTxCount: return txCount;
    default: {
        auto it = props.find(index);
        return it == props.end() ? 0 : it->second;
    }
    }
}

void FakeSerialControl::setProperty(int index, int value) {
    props[index] = value;
    calls << QStringLiteral("set %1=%2").arg(index).arg(value);
}

int FakeSerialControl::open() {
    calls << "open";
    // openResult 0 or -1 leaves the port closed; any other value, including the default 1, opens
    // it.
    opened = openResult != 0 && openResult != -1;
    return openResult;
}

void FakeSerialControl::close() {
    calls << "close";
    opened = false;
}

void FakeSerialControl::clearLineStatus() {
    calls << "clearLineStatus";
    for (int& s : lineStatus) s = 0;
}

int FakeSerialControl::writeByteBuffer(const uint8_t* data, int count) {
    for (int i = 0; i < count; ++i)
        if (!line_.write(data[i])) return i;
    return count;
}

int FakeSerialControl::readByte() {
    uint8_t b = 0;
    // A zero time-out makes an empty line return -1 at once without sleeping.
    return line_.read(&b, 1, 0) == 1 ? b : -1;
}

int FakeSerialControl::readByteTimed(int ms) {
    uint8_t b = 0;
    return line_.read(&b, 1, ms) == 1 ? b : -1;
}

int FakeUsbConverter::note(uintptr_t h, const QString& what) {
    calls << what;
    // Logs the call even for a bad handle, and succeeds only for the current nonzero open handle.
    return h != 0 && h == openHandle ? plat::usbOk : plat::usbInvalidHandle;
}

int FakeUsbConverter::open(int index, uintptr_t& handle) {
    ++opens;
    calls << "open";
    // openFailures -1 fails every open; an index at or past devices fails without using up a
    // counted failure.
    if (devices <= index || openFailures < 0) return plat::usbDeviceNotFound;
    if (openFailures > 0) {
        --openFailures;
        return plat::usbDeviceNotFound;
    }
    // Each successful open hands out a fresh handle, so a handle kept from before a close stays
    // invalid after reopening.
    handle = openHandle = nextHandle++;
    line_.events << "open";
    return plat::usbOk;
}

int FakeUsbConverter::close(uintptr_t handle) {
    calls << "close";
    if (handle == 0 || handle != openHandle) return plat::usbInvalidHandle;
    openHandle = 0;
    line_.events << "close";
    return plat::usbOk;
}

int FakeUsbConverter::read(uintptr_t handle, uint8_t* buf, int count, int& got) {
    got = 0;
    if (handle == 0 || handle != openHandle) return plat::usbInvalidHandle;
    got = line_.read(buf, count, readTimeout);
    return plat::usbOk;
}

int FakeUsbConverter::write(uintptr_t handle, const uint8_t* buf, int count, int& written) {
    written = 0;
    if (handle == 0 || handle != openHandle) return plat::usbInvalidHandle;
    for (int i = 0; i < count; ++i) {
        if (!line_.write(buf[i])) return plat::usbIoError;
        ++written;
    }
    return plat::usbOk;
}

int FakeUsbConverter::modemStatus(uintptr_t h, uint32_t& status) {
    status = modem;
    return note(h, "modem");
}

int FakeUsbConverter::purge(uintptr_t h, int mask) {
    const int r = note(h, QStringLiteral("purge %1").arg(mask));
    // Only a successful purge with the receive bit empties rx.
    if (r == plat::usbOk && (mask & plat::usbPurgeRx)) line_.purgeRx();
    return r;
}

int FakeUsbConverter::setTimeouts(uintptr_t h, int r, int w) {
    if (h == 0 || h != openHandle) return plat::usbInvalidHandle;
    readTimeout = r;
    return plat::usbOk;
}

int FakeUsbConverter::rxQueue(uintptr_t h, int& count) {
    count = 0;
    if (h == 0 || h != openHandle) return plat::usbInvalidHandle;
    count = line_.available();
    return plat::usbOk;
}

int FakeUsbConverter::queueStatus(uintptr_t h, int& rx, int& tx, int& events) {
    rx = tx = events = 0;
    if (h == 0 || h != openHandle) return plat::usbInvalidHandle;
    rx = line_.available();
    tx = txCount;
    return plat::usbOk;
}

} // namespace sim
