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

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "engine/ComplexBlock.h"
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

// Command words of the basic model: the ASCII code of one character each.
namespace cwcmd {
constexpr int Identify = '0';
constexpr int GeneratorRelay = '1';
constexpr int PreampRelay = '2';
constexpr int PreampGain = '3';
constexpr int MemoryTest = '4';
constexpr int Version = '5';
constexpr int DoublePulseSetup = '@';
constexpr int CalibrationToggle = 'V';
constexpr int CalibrationState = 'W';
constexpr int DcDcDischarge = 'X';
constexpr int DcDcStep = 'Y';
constexpr int RawAdc = 96;
constexpr int DcDcVoltage = 'a';
constexpr int StopSequencer = 'b';
constexpr int SequenceUpload = 'c';
constexpr int StartAcquisition = 'd';
constexpr int FirePulse = 'e';
constexpr int Frequency = 'f';
constexpr int FullCalibration = 'g';
constexpr int QuickCalibration = 'w';
constexpr int AmplifierGain = 'h';
constexpr int Input1 = 'i';
constexpr int Input4 = 'p';
constexpr int Input2 = 'q';
constexpr int LoopVoltage = 'r';
constexpr int Battery = 's';
constexpr int ConverterCurrent = 't';
constexpr int DcDcMaximum = 'u';
constexpr int Status = 'v';
constexpr int LoopPresence = 'x';
} // namespace cwcmd

// Byte that breaks off a DC/DC step.
constexpr uint8_t CwDcDcAbort = 5;
// The end word of the DC/DC progress.
constexpr int CwDcDcDone = 0xFFFF;
// Largest sample count of a downloaded record, and the largest chunk of the
// block transfer, in sample pairs.
constexpr int CwMaxRecordSamples = BlockCapacity;
constexpr int CwMaxChunkPairs = 512;
// Checksum attempts of one record: the first and three resends.
constexpr int CwRecordAttempts = 4;

extern const char* const CwVersionWarning;

// A command word as the operator's messages name it: the character and what
// the command does, e.g. the command "s" (battery).
QString CwCommandName(int cmd);

// Why a DC/DC progress wait ended.
enum class DcDcProgressEnd { Done, Failed, Stopped };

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
    // LastWordTimedOut and LastWordCut tell a -1 made of a time-out from a
    // word the instrument sent.
    int GetWord(int timeoutMs);
    // One word read with blocking byte reads, acknowledged byte by byte
    // after both came (the word transfer of the record download).
    int ReadWordFast();
    // Real then imaginary part; a real part of 0 becomes 0.001.
    // LastComplexWhole: both words came whole.
    std::pair<float, float> ReadComplex(int timeoutMs);
    bool LastComplexWhole = false;
    // The echo exchange; the echo, or 0 when no attempt was echoed right.
    int SendCommand(int cmd, int delayMs, int timeoutMs, bool hourglass, bool acceptRefusal);
    void SetParam(int cmd, int value, int delayMs, int timeoutMs = CwDefaultTimeoutMs);
    // The answer, -1 when the command failed (LastAnswerOk then false).
    int Query(int cmd, int delayMs, int timeoutMs = CwDefaultTimeoutMs);
    int SetParamQuery(int cmd, int value, int delayMs, int timeoutMs = CwDefaultTimeoutMs);
    // A measurement: the answer to Query or SetParamQuery, or an exception
    // that names the command and why no value came. A value made of a
    // time-out is never handed on.
    int Read(int cmd, int delayMs, int timeoutMs = CwDefaultTimeoutMs);
    int ReadAfterValue(int cmd, int value, int delayMs, int timeoutMs = CwDefaultTimeoutMs);
    // Board identification: the download block size sent back (512, or 8 on
    // request), 0 when the instrument refused.
    int Identify();
    // Bits 5-7 of the status word; -1 when the instrument did not answer.
    int GetBoardType();

    // One record of the data download into block: the count word, the
    // samples (each value times scale times sign), the checksum word. A bad
    // checksum (or a record cut short) is answered with a resend request up
    // to three times; the fourth raises "CRC Data error", unless nothing at
    // all came of it (Silence, naming record recordIndex + 1). blockSize > 0:
    // block transfer in chunks of that many pairs (at most 512); 0: word
    // transfer. On success the checksum becomes the line-code key and the
    // block count the record's count (0 for a count outside 1..76,800).
    void ReadRecord(TComplexBlock& block, float scale, float sign, int blockSize, int recordIndex = 0);

    // Progress of a DC/DC step on firmware with block transfer: a coded
    // first word, then raw words until 0xFFFF; show gets every other word.
    // More than 11 reads in a row without a word, or a Stop, break the step
    // off with byte 5.
    DcDcProgressEnd ReadDcDcProgress(int firstTimeoutMs, const std::function<void(int)>& show);
    // Progress of a DC/DC step on old firmware: coded words until a silence.
    // show gets each word and answers whether to acknowledge it at once
    // (false: after a pause of about a second). More than maxWords words,
    // or a Stop, break the step off with byte 5.
    DcDcProgressEnd ReadDcDcProgressOld(int maxWords, const std::function<bool(int)>& show);

    // True when the last GetWord got no byte at all.
    bool LastWordTimedOut = false;
    // True when the last GetWord got its low byte but not its high byte.
    bool LastWordCut = false;
    // True when Stop ended the last GetWord's wait before its time-out, on
    // an instrument quiet since (TPortVirt::QuietAtStop): a word that did
    // not come then says nothing yet; one that did not come in its whole
    // time-out is a silence as without Stop.
    bool LastWordCutByStop = false;
    // True when the last Query or SetParamQuery was echoed and its answer
    // came whole; why not, in the operator's words, when false.
    bool LastAnswerOk = false;
    QString LastAnswerFault;
    // While set (the default), an exchange the instrument leaves without
    // any reply (a command none of whose attempts is answered, an answer
    // word, a record or a DC/DC step that never comes) is the link's verdict
    // (TPortVirt::GiveUpSilent, naming the exchange): an instrument that
    // fell silent ends what runs at its first silent exchange instead of
    // yielding values made of time-outs. Once Stop is pending or finishing
    // the run, every wait ends on an instrument quiet since
    // (TPortVirt::QuietAtStop), and a command it leaves unanswered then is
    // its silence at its first attempt. Cleared, the exchanges fail as the
    // bare protocol does (0 or -1).
    bool RaiseWhenSilent = true;

    std::unique_ptr<ErrorLblView> ErrorLbl;   // communication-error lamp
    TPortVirt* Port = nullptr;                // not owned
    int32_t LastWord = 0;                     // key of the line code

    // One raw byte (acknowledgements, the DC/DC break).
    void SendByte(uint8_t b);

protected:
    // The instrument answered nothing at all to what: with RaiseWhenSilent
    // the link gives it up; otherwise nothing happens.
    void Silence(const QString& what);
    void ShowError(bool on);
    // The link's Stop is pending.
    bool Stopped() const;
    // Throws LastAnswerFault after a failed Query or SetParamQuery.
    int Answered(int value) const;
    // LastAnswerOk and LastAnswerFault after the answer word to cmd.
    void NoteAnswer(int cmd);

private:
    QString lastCommandFault_;   // why the last SendCommand gave 0
};
