// In-memory stand-ins for the serial-port control and the USB converter.
// They record every call and every byte written (exact transcripts), answer
// from a queue that tests fill or from an attached SimInstrument, and spend
// their time-outs on the services clock, so under FakeServices every
// time-out path runs at once.
#pragma once

#include "platform/SerialControl.h"
#include "platform/UsbConverter.h"
#include "sim/SimInstrument.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>

namespace sim {

// The byte line shared by both stand-ins.
class FakeLine {
public:
    Bytes written;                 // every byte the program wrote
    std::deque<uint8_t> rx;        // bytes waiting for the program
    SimInstrument* instrument = nullptr;
    // Called with every byte written (after the instrument saw it).
    std::function<void(uint8_t)> onWrite;
    // Called when a read finds nothing (before it waits out its time-out).
    std::function<void()> onEmptyRead;
    int writeFailures = 0;         // next writes that fail
    QStringList events;            // device opens and closes of the USB stand-in

    void feed(const Bytes& b) { rx.insert(rx.end(), b.begin(), b.end()); }
    bool write(uint8_t b);
    // Up to count bytes, waiting at most ms on the services clock.
    int read(uint8_t* buf, int count, int ms);
    int available();
    void purgeRx() { rx.clear(); }
};

class FakeSerialControl : public plat::SerialControl {
public:
    explicit FakeSerialControl(FakeLine& line) : line_(line) {}

    QStringList calls;             // "set 9=1", "open", "close", ...
    int openResult = 1;
    int txCount = 0;               // value of the transmit-queue property
    int phantomRx = 0;             // added to the receive-queue count (a lying queue)
    int lineIn = 0;
    int lineStatus[4] = {0, 0, 0, 0};
    bool opened = false;
    std::map<int, int> props;

    int property(int index) override;
    void setProperty(int index, int value) override;
    int open() override;
    void close() override;
    void clearTxBuffer() override { calls << "clearTx"; }
    void clearLineStatus() override;
    int writeByte(uint8_t b) override { return line_.write(b) ? 0 : -1; }
    int writeByteBuffer(const uint8_t* data, int count) override;
    int readByte() override;
    int readByteTimed(int ms) override;
    int readByteBufferTimed(uint8_t* buf, int count, int ms) override { return line_.read(buf, count, ms); }

    // The calls without the reads and writes of bytes.
    QStringList controlCalls() const { return calls; }

private:
    FakeLine& line_;
};

class FakeUsbConverter : public plat::UsbConverter {
public:
    explicit FakeUsbConverter(FakeLine& line) : line_(line) {}

    QStringList calls;
    int devices = 1;
    int openFailures = 0;          // opens that fail before one succeeds (-1: all)
    int opens = 0;
    uintptr_t nextHandle = 0x100;
    uintptr_t openHandle = 0;      // 0 when closed
    int readTimeout = 500;
    uint32_t modem = 0;
    int txCount = 0;
    // The device went away: deviceLost() says so (the calls on its handle
    // go on as scripted).
    bool lost = false;

    int deviceCount() override { return devices; }
    bool deviceLost() override { return lost; }
    int open(int index, uintptr_t& handle) override;
    int close(uintptr_t handle) override;
    int read(uintptr_t handle, uint8_t* buf, int count, int& got) override;
    int write(uintptr_t handle, const uint8_t* buf, int count, int& written) override;
    int setBaudRate(uintptr_t h, int baud) override { return note(h, QStringLiteral("baud %1").arg(baud)); }
    int setDataCharacteristics(uintptr_t h, int d, int s, int p) override {
        return note(h, QStringLiteral("data %1 %2 %3").arg(d).arg(s).arg(p));
    }
    int setFlowControl(uintptr_t h, int mode, uint8_t xon, uint8_t xoff) override {
        return note(h, QStringLiteral("flow 0x%1 %2 %3").arg(mode, 0, 16).arg(xon).arg(xoff));
    }
    int setDtr(uintptr_t h, bool on) override { return note(h, on ? "dtr on" : "dtr off"); }
    int setRts(uintptr_t h, bool on) override { return note(h, on ? "rts on" : "rts off"); }
    int modemStatus(uintptr_t h, uint32_t& status) override;
    int purge(uintptr_t h, int mask) override;
    int setTimeouts(uintptr_t h, int r, int w) override;
    int rxQueue(uintptr_t h, int& count) override;
    int queueStatus(uintptr_t h, int& rx, int& tx, int& events) override;
    int resetDevice(uintptr_t h) override { return note(h, "reset"); }
    int setLatency(uintptr_t h, int ms) override { return note(h, QStringLiteral("latency %1").arg(ms)); }
    int setTransferSize(uintptr_t h, int n) override { return note(h, QStringLiteral("transfer %1").arg(n)); }

private:
    int note(uintptr_t h, const QString& what);
    FakeLine& line_;
};

} // namespace sim
