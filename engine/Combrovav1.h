// The coded-word link of the basic instrument model. Every value, command or
// answer is a 16-bit word, line-coded by a rotate-and-complement whose key
// (LastWord) changes with the data, sent low byte first; the receiver of each
// byte answers it with the acknowledgement 0x09.
//
// A command exchange:
//     program:    <cmd word>
//     instrument: <echo word>          (program acknowledges each byte)
//     program:    <0x54 word>          (confirmation; after a bad echo too)
// then, depending on the command, a value word from the program and/or an
// answer word from the instrument. The instrument refuses with 0x555.
//
// TComBrovaV1 holds only the wire protocol; the driver (engine/Brovav1) holds
// what the words mean. The main window also uses it alone, right after the
// handshake, to ask the board type.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "engine/Views.h"

class TPortVirt;

// Byte and word constants of the link.
constexpr uint8_t CwAck = 0x09;          // after every byte received
constexpr int CwConfirm = 0x54;          // command confirmation ('T')
constexpr int CwRefusal = 0x555;         // refusal, and the resend request of a record
constexpr int CwDefaultTimeoutMs = 2000;

// Attempts of a command: eleven answered ones and a twelfth that fails.
constexpr int CwCommandAttempts = 12;
// Tries for the low byte of a word, each a twentieth of the time-out.
constexpr int CwLowByteTries = 21;

// Rotation of the line code for a key: its low four bits, 6 when they are 0.
int CwRotation(int key);
// The line code of a 16-bit word under a key, and its inverse.
uint16_t CwEncode(int word, int key);
uint16_t CwDecode(int coded, int key);

extern const char* const CwVersionWarning;

class TComBrovaV1 {
public:
    explicit TComBrovaV1(TPortVirt* port);
    ~TComBrovaV1();
    TComBrovaV1(const TComBrovaV1&) = delete;
    TComBrovaV1& operator=(const TComBrovaV1&) = delete;

    uint16_t EncodeWord(int w) const { return CwEncode(w, LastWord); }
    uint16_t DecodeWord(int x) const { return CwDecode(x, LastWord); }

    // Bytes waiting in the receive queue; raises "Port err. InWord" when the
    // link is closed or fails.
    int BytesAvailable();
    // The two bytes of the coded word, low byte first.
    void SendWord(int w);
    // One word from the instrument, sign-extended; -1 when the low byte did
    // not come within 21 tries of timeoutMs / 20 (the error lamp then shows).
    int GetWord(int timeoutMs);
    // One word read with blocking byte reads, acknowledged byte by byte
    // after both came (the word transfer of the record download).
    int ReadWordFast();
    // Real then imaginary part; a real part of 0 becomes 0.001.
    std::pair<float, float> ReadComplex(int timeoutMs);
    // The echo exchange; the echo, or 0 when no attempt was echoed right.
    int SendCommand(int cmd, int delayMs, int timeoutMs, bool hourglass, bool acceptRefusal);
    void SetParam(int cmd, int value, int delayMs, int timeoutMs = CwDefaultTimeoutMs);
    // The answer, -1 when the command failed.
    int Query(int cmd, int delayMs, int timeoutMs = CwDefaultTimeoutMs);
    int SetParamQuery(int cmd, int value, int delayMs, int timeoutMs = CwDefaultTimeoutMs);
    // Board identification: the download block size sent back (512, or 8 on
    // request), 0 when the instrument refused.
    int Identify();
    // Bits 5-7 of the status word.
    int GetBoardType();

    std::unique_ptr<ErrorLblView> ErrorLbl;   // communication-error lamp
    TPortVirt* Port = nullptr;                // not owned
    int32_t LastWord = 0;                     // key of the line code

protected:
    void SendByte(uint8_t b);
    void ShowError(bool on);
};
