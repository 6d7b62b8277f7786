/*
 * Low-level exchanges with the boards over TProtonBus and its TPortVirt port. It covers the escape
 * sequences that start the sequence, end pre-charge and reset the bus, reads of 16-bit words,
 * single bytes and raw sample records, the broadcast of a charge target, the noise-record request
 * and the float download. Multi-byte values go low byte first. Functions that use the port
 * directly return false or -1, or do nothing, when there is none; BytesWaiting throws instead.
 */
#include "engine/proton/ProtonTransfers.h"

#include <cstring>
#include <vector>

#include "platform/Services.h"
#include "port/Portvirt.h"

namespace proton_wire {

namespace {

constexpr uint8_t kEscTransmitter = 84;   // 'T'
constexpr uint8_t kEscReceivers = 82;     // 'R'
constexpr uint8_t kStartByte = 170;
constexpr uint8_t kEndPreChargeByte = 90;
constexpr int kBroadcastPauseMs = 5;
constexpr int32_t kNoiseWindow = 9216;    // samples of 76,800 Hz (120 ms)
constexpr int kNoiseCountMs = 5000;

} // namespace

bool ReadWord(TProtonBus& bus, uint16_t& word, int ms, ProtonWait wait) {
    uint8_t b[2];
    if (!bus.ReadBlock(b, 2, ms, false, wait)) return false;
    // Low byte first.
    word = uint16_t(b[0] | (b[1] << 8));
    return true;
}

bool ReadByteBlock(TProtonBus& bus, uint8_t& byte, int ms) {
    uint8_t b[1];
    if (!bus.ReadBlock(b, 1, ms)) return false;
    byte = b[0];
    return true;
}

void StartSequence(TProtonBus& bus) {
    TPortVirt* port = bus.Port();
    if (!port) return;
    port->SendEscape(kEscTransmitter);
    // The order is transmitter escape, start byte, then receivers escape.
    port->WriteByte(kStartByte);
    port->SendEscape(kEscReceivers);
}

bool ReadRawRecord(TProtonBus& bus, ProtonExchange x, TProtonRawValue& record, bool withAck, int countMs,
                   int samplesMs) {
    // Cleared first so that every failure leaves an empty record.
    record.count = 0;
    uint8_t c[4];
    if (!bus.ReadAnswer(x, c, 4, countMs, withAck)) return false;
    const int32_t count = ProtonInt32At(c);
    // A count the record cannot hold is a damaged answer, not a reason to
    // write past the record.
    if (count < 0 || count > ProtonRawCapacity) return false;
    if (count == 0) return true;
    std::vector<uint8_t> samples(size_t(count) * 2);
    // The samples come in a second answer, 2 bytes each.
    if (!bus.ReadAnswer(x, samples.data(), count * 2, samplesMs, withAck)) return false;
    for (int i = 0; i < count; ++i)
        record.value[i] = uint16_t(samples[size_t(2 * i)] | (samples[size_t(2 * i + 1)] << 8));
    record.count = count;
    return true;
}

bool BroadcastChargeTarget(TProtonBus& bus, float volts) {
    TPortVirt* port = bus.Port();
    // The broadcast address is selected and the bus left a short pause before the value goes out.
    if (!port || !bus.SelectBoard(AddrBroadcast)) return false;
    plat::sleepMs(kBroadcastPauseMs);
    uint32_t u;
    // The float's bit pattern is sent as four bytes, low byte first.
    std::memcpy(&u, &volts, 4);
    const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    port->WriteBlockChecked(b, 4);
    return true;
}

void EndPreCharge(TProtonBus& bus) {
    TPortVirt* port = bus.Port();
    if (!port) return;
    // A nonzero result from the first escape is followed by one repeat before the byte is sent.
    if (port->SendEscape(kEscTransmitter) != 0) port->SendEscape(kEscTransmitter);
    port->putcom(kEndPreChargeByte);
}

bool RequestNoiseRecord(TProtonBus& bus, int32_t& count) {
    TPortVirt* port = bus.Port();
    if (!port) return false;
    // The window goes as a 32-bit little-endian count, so 9216 is sent as 0, 36, 0, 0.
    const uint8_t request[4] = {uint8_t(kNoiseWindow & 0xFF), uint8_t((kNoiseWindow >> 8) & 0xFF), 0, 0};
    if (!bus.CommandSend(RxCmdNoiseRecord, request, 4)) return false;
    uint8_t b[4];
    if (!bus.ReadAnswer(bus.CommandExchange(RxCmdNoiseRecord), b, 4, kNoiseCountMs)) return false;
    count = ProtonInt32At(b);
    return true;
}

int DownloadFloats(TProtonBus& bus, ProtonExchange x, float* dest, int count, int capacity, TLinkProgress* progress) {
    TPortVirt* port = bus.Port();
    // A count above capacity is refused, so the buffer sized from capacity always holds the
    // announced record.
    if (!port || capacity <= 0 || count < 0 || count > capacity) return -1;
    std::vector<uint8_t> bytes(size_t(capacity) * 4);
    // The download is the record announced, whatever total arrives.
    int n = -1;
    if (!bus.Exchange(x, [&] {
            n = port->ReadAllToBuffer(bytes.data(), bytes.size(), progress, nullptr, int64_t(count) * 4);
            return n >= 0;
        }))
        return -1;
    // A trailing partial float is dropped; the result never exceeds capacity because the buffer
    // holds capacity floats.
    const int floats = n / 4;
    for (int i = 0; i < floats; ++i) dest[i] = ProtonFloatAt(bytes.data() + 4 * i);
    return floats;
}

void ResetBus(TProtonBus& bus) {
    if (TPortVirt* port = bus.Port()) port->SendEscape(35);
}

int ReadLinkAnswer(TProtonBus& bus) {
    TPortVirt* port = bus.Port();
    if (!port) return -1;
    port->SendEscape(86);
    return port->ReadByteTimed(500);
}

bool LinkOpen(TProtonBus& bus) {
    TPortVirt* port = bus.Port();
    return port && port->IsOpen() > 0;
}

int BytesWaiting(TProtonBus& bus) {
    // A closed link fails the byte count; the failure reaches the caller
    // under the query's own name.
    try {
        TPortVirt* port = bus.Port();
        if (!port || port->IsOpen() == 0) throw plat::Exception("Closed");
        const int n = port->BytesInRx();
        if (n < 0) throw plat::Exception("Closed");
        return n;
    } catch (const std::exception&) {
        // Any std::exception from the port, as well as the two closed-link cases, leaves as this
        // one exception.
        throw plat::Exception("Port err. InWord");
    }
}

void TakeByte(TProtonBus& bus) {
    if (TPortVirt* port = bus.Port()) port->Getcom();
}

void Flush(TProtonBus& bus) {
    if (TPortVirt* port = bus.Port()) port->FlushInput();
}

} // namespace proton_wire
