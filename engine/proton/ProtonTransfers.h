// The record transfers of the multi-receiver bus that go beyond one command
// exchange: the start-of-acquisition synchronisation, the downloads of the
// receiver and transmitter records, the broadcast charge target, the end of
// the pre-charge, the noise-record download and the wait for a receiver's
// end-of-calibration byte. Wire side only: each call returns whether the
// bytes came as the protocol says; what to do next is the caller's.
#pragma once

#include <cstdint>

#include "engine/proton/ProtonBus.h"

class TLinkProgress;

namespace proton_wire {

// Synchronisation words.
constexpr uint16_t kSyncReady = 0x5555;      // answer to the selection of address 85
constexpr uint16_t kSyncDone = 0xAA55;       // every board ran the sequence
constexpr uint16_t kSyncByteA = 0x00AA;      // accepted single-byte answers
constexpr uint16_t kSyncByteB = 0x0055;
// The exchange a silence during the acquisition sequence is named by.
constexpr int kSequenceExchange = 170;

// A checksummed little-endian 16-bit word (ms for the whole block), and a
// checksummed single byte: parts of an exchange that the caller runs in
// TProtonBus::Exchange. Every other read of an answer here is an exchange
// of its own (named by the x it is given): when it fails, the bus asks
// whether the instrument still answers before it returns false.
bool ReadWord(TProtonBus& bus, uint16_t& word, int ms, ProtonWait wait = ProtonWait::Full);
bool ReadByteBlock(TProtonBus& bus, uint8_t& byte, int ms);
// Starts the sequence on every board: escape 'T', byte 170, escape 'R'.
void StartSequence(TProtonBus& bus);

// Reads a record's sample count (4 bytes) then, when it is 1 .. capacity,
// its samples (count x 2 bytes) into value. withAck reads with the
// acknowledged block read (good 0x55, bad 0xBB), otherwise with the plain
// checked read. A count outside 0 .. ProtonRawCapacity fails the record (the
// samples are never read past the record); a failed read leaves count 0.
bool ReadRawRecord(TProtonBus& bus, ProtonExchange x, TProtonRawValue& record, bool withAck, int countMs,
                   int samplesMs);

// Broadcast of the next stack's charge target: address 163, 5 ms, the float.
bool BroadcastChargeTarget(TProtonBus& bus, float volts);
// Ends the pre-charge exchange: escape 'T' (repeated once when it reports a
// failure), then byte 90.
void EndPreCharge(TProtonBus& bus);

// Receiver command 14 with the 9216-sample window and the sample count
// answered (5000 ms).
bool RequestNoiseRecord(TProtonBus& bus, int32_t& count);
// One bulk download of count floats (the count the receiver announced) into
// dest (capacity floats): the floats received, -1 on failure or when the
// data would not fit.
int DownloadFloats(TProtonBus& bus, ProtonExchange x, float* dest, int count, int capacity, TLinkProgress* progress);

// Escape 35 alone: every board leaves the bus.
void ResetBus(TProtonBus& bus);
// Escape 'V' and the byte the link answers within 500 ms (-1 for none).
int ReadLinkAnswer(TProtonBus& bus);

// False once the link is closed (power-off): waits on the boards end then.
bool LinkOpen(TProtonBus& bus);

// Bytes waiting on the link; a closed link raises "Port err. InWord" (the
// callers' busy cursors give the default cursor back as it leaves).
int BytesWaiting(TProtonBus& bus);
// Takes one waiting byte.
void TakeByte(TProtonBus& bus);
// Discards whatever the link holds.
void Flush(TProtonBus& bus);

} // namespace proton_wire
