// The power-on exchange that learns which instrument model is on the link.
//
// One attempt on the wire:
//     program:    00 00 09 55                (wake-up, then the query)
//     instrument: <model code>               (within 500 ms)
//     program:    09                         (confirmation request)
//     instrument: 55                         (within 1000 ms)
//     program:    09
// A query without an answer is tried once more after a link reset; still no
// answer sends FF 5A, closes the link and asks the operator to reconnect the
// cable, then opens the link again and starts over. An instrument that
// answers but keeps failing to confirm is treated as a silent one after
// HandshakeMaxUnconfirmed attempts, so the exchange never retries on its own
// without end.
#pragma once

#include <cstdint>
#include <functional>

class TPortVirt;

constexpr uint8_t HandshakeWake = 0x00;
constexpr uint8_t HandshakeQuery = 0x09;
constexpr uint8_t HandshakeConfirm = 0x55;
constexpr uint8_t HandshakeGiveUp1 = 0xFF;
constexpr uint8_t HandshakeGiveUp2 = 0x5A;

// Time allowed for the model code and for the confirmation, ms.
constexpr int HandshakeAnswerMs = 500;
constexpr int HandshakeConfirmMs = 1000;
// Answered attempts without a confirmation before the reconnect box.
constexpr int HandshakeMaxUnconfirmed = 5;
// Baud rate of the link at power-on.
constexpr int HandshakeBaud = 38400;

extern const char* const ReconnectText;
extern const char* const ProblemCaption;

// Runs the exchange on an open link. modelCode receives every answer read
// (-1 when none came); true once the instrument confirmed. False when the
// operator cancelled the reconnect box (the link is then closed), when
// stopRequested answered true between attempts, or when the link raised an
// exception (caught here).
bool RunHandshake(TPortVirt& port, int32_t& modelCode, const std::function<bool()>& stopRequested = {});
