// The board bus of the multi-receiver instrument: up to four receivers, the
// transmitter generator and two DC/DC converters behind one link. This file
// is the wire side of the driver: board addresses, the selection handshake,
// the command exchange of every board kind, and the records that are at once
// wire blocks and file records (TProtonRxRecord, TProtonTxRecord). Engine
// logic (what to do with an answer, what to show) lives in TBrovaProton.
//
// Every selection, command echo and answer read is one Exchange, which
// judges a missing answer (NoAnswer); single-board operations select the
// board when it is not the selected one, exchange and release (WithBoard).
// Every read has its own time-out and ends on Stop as ReadBlock says.
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/ByteImage.h"
#include "platform/Services.h"

class TPortVirt;

// ---- sizes --------------------------------------------------------------

constexpr int ProtonRxCount = 4;          // receivers on the bus
constexpr int ProtonSignalCount = 4;      // noise window, records 1 to 3
constexpr int ProtonTxChannelCount = 2;   // transmitter pulse channels
constexpr int ProtonRawCapacity = 76800;  // samples of one raw record
constexpr int ProtonSegmentCount = 18;    // sequence segment words per receiver
constexpr int ProtonPhaseTableSize = 52;  // bytes of a receiver's phase table

// ---- board addresses --------------------------------------------------------

enum ProtonAddress : int {
    AddrReceiver1 = 0,          // receivers 1..4 are 0..3
    AddrRxProgramming = 29,     // receiver address programming
    AddrSynchronisation = 85,   // start-of-acquisition synchronisation
    AddrGenerator = 128,
    AddrDcDc1 = 129,
    AddrDcDc2 = 130,
    AddrBroadcast = 163,        // every board listens, none answers
    AddrDcDcCommon = 169,       // both converters: address programming, self-test
};

// Transmitter-side selection numbers (address with bit 7 cleared).
enum ProtonTxBoard : int { TxBoardGenerator = 0, TxBoardDcDc1 = 1, TxBoardDcDc2 = 2 };

// ---- command codes ------------------------------------------------------------

enum ProtonRxCommand : uint8_t {
    RxCmdVersion = 0, RxCmdSetAddress = 1, RxCmdEndDialogue = 2, RxCmdPhaseTable = 3,
    RxCmdCalibrationSwitch = 5, RxCmdStatus = 6, RxCmdWriteConfig = 7, RxCmdReadConfig = 8,
    RxCmdCalibration = 10, RxCmdCalibrateFull = 11, RxCmdSetGain = 12, RxCmdCalibrateShort = 13,
    RxCmdNoiseRecord = 14, RxCmdSetFrequency = 16, RxCmdCalibrationOff = 17, RxCmdPhaseIndex = 18,
    RxCmdHtRelay = 19, RxCmdAutoGain = 20, RxCmdDownload = 23,
};

enum ProtonGeneratorCommand : uint8_t {
    GenCmdInfo = 128, GenCmdStartAcquisition = 129, GenCmdStatus = 130, GenCmdWriteConfig = 131,
    GenCmdTransmitInfo = 134, GenCmdLoopCheck = 135, GenCmdBeforeRxCalibration = 137,
    GenCmdFirePulse = 138, GenCmdDcDcTarget = 139, GenCmdStatusFlags = 140, GenCmdPulseDownload = 142,
};

enum ProtonDcDcCommand : uint8_t {
    DcDcCmdStartCharging = 2, DcDcCmdStatus = 3, DcDcCmdIdentifier = 4, DcDcCmdReadUdc = 6,
    DcDcCmdSetMaximum = 10, DcDcCmdSelfTest = 11, DcDcCmdSetAddress = 12, DcDcCmdRetry = 13,
    DcDcCmdPrepareDetection = 14, DcDcChargePoll = 170,
};

// ---- records ----------------------------------------------------------------

// One raw record as downloaded: unsigned 16-bit samples (mid-scale 0x7FFF).
struct TProtonRawValue {
    uint16_t value[ProtonRawCapacity];
    int32_t count = 0;   // samples held, 0 .. ProtonRawCapacity
    TProtonRawValue() { Clear(); }
    void Clear();
    // The count bounded to 0 .. ProtonRawCapacity.
    int Count() const { return count < 0 ? 0 : (count > ProtonRawCapacity ? ProtonRawCapacity : count); }
};

// A receiver's configuration block (100 bytes), sent with receiver command 7,
// read back with command 8 and carried by the generator's command 131.
struct TProtonRxConfig {
    enum Offset : size_t {
        OffLoopSize = 0, OffLoopShape = 4, OffTurns = 8, OffFrequency = 12, OffGain = 16,
        OffSegments = 20, OffSampleRateDivider = 92, OffChecksum = 96,
    };
    static constexpr size_t ImageSize = 100;
    static constexpr size_t SummedBytes = 96;
    static_assert(OffSegments + 4 * ProtonSegmentCount == OffSampleRateDivider);
    static_assert(OffChecksum + 4 == ImageSize);
    // Segment 17 holds the phase sign of the second pulse.
    static constexpr int PhaseSignSegment = 17;

    float LoopSize = 0.0f;        // m
    int32_t LoopShape = 0;        // 1..10
    int32_t Turns = 0;
    float Frequency = 0.0f;       // working (Larmor) frequency, Hz
    float Gain = 0.0f;            // 1 .. 128
    int32_t Segments[ProtonSegmentCount] = {};   // samples of 76,800 Hz
    int32_t SampleRateDivider = 0;
    int32_t Checksum = 0;         // byte sum of bytes 0..95

    void WriteImage(plat::ByteWriter& w) const;
    void ReadImage(plat::ByteReader& r);
    std::array<uint8_t, ImageSize> ToBytes() const;
    void FromBytes(const uint8_t* p);
    // The byte sum of the first 96 bytes of the image.
    int32_t ComputeChecksum() const;
    void RefreshChecksum() { Checksum = ComputeChecksum(); }
    bool ChecksumGood() const { return Checksum == ComputeChecksum(); }
    void Clear() { *this = TProtonRxConfig(); }
};

// Indices of a receiver's calibration block (10 floats).
enum ProtonCalibration : int { CalGain1 = 0, CalSignalPhase = 1, CalPhaseA = 3, CalGain2 = 6, CalPhaseB = 8 };
constexpr int ProtonCalibrationWords = 10;
// Indices of a status block (5 floats), for receivers and the generator.
enum ProtonStatus : int { StatusBatteryPos = 0, StatusBatteryNeg = 1, StatusPlus5 = 2, StatusMinus5 = 3, StatusTemperature = 4 };
constexpr int ProtonStatusWords = 5;

// The per-receiver record (176 bytes), also a record of the raw-data and
// receiver set-up files.
struct TProtonRxRecord {
    enum Offset : size_t {
        OffMarker = 0, OffVersion = 4, OffConfig = 8, OffCalibration = 108, OffStatus = 148,
        OffNoise = 168, OffUnused = 172,
    };
    static constexpr size_t ImageSize = 176;
    static_assert(OffConfig + TProtonRxConfig::ImageSize == OffCalibration);
    static_assert(OffCalibration + 4 * ProtonCalibrationWords == OffStatus);
    static_assert(OffStatus + 4 * ProtonStatusWords == OffNoise);
    static_assert(OffUnused + 4 == ImageSize);

    int32_t Marker = 1;           // 1 from construction on
    uint32_t Version = 0;         // firmware word: high byte "." low 16 bits
    TProtonRxConfig Config;
    float Calibration[ProtonCalibrationWords] = {};
    float Status[ProtonStatusWords] = {};
    float Noise = 0.0f;           // nV, or raw units after a raw noise measurement
    uint8_t Unused[4] = {};

    void WriteImage(plat::ByteWriter& w) const;
    void ReadImage(plat::ByteReader& r);
    // Combined gain factor of the calibration block.
    float GainFactor1() const { return Calibration[CalGain1]; }
    float GainFactor2() const { return Calibration[CalGain2]; }
};

// A DC/DC converter's status block (12 bytes, command 3).
struct TProtonDcDcStatus {
    static constexpr size_t ImageSize = 12;
    float Volts = 0.0f;           // battery volts
    float Temperature = 0.0f;
    uint8_t Extra[4] = {};        // stored as received
    void WriteImage(plat::ByteWriter& w) const;
    void ReadImage(plat::ByteReader& r);
};

// The generator information (16 bytes, generator command 128).
struct TProtonGeneratorInfo {
    static constexpr size_t ImageSize = 16;
    int32_t Word[3] = {};         // low byte of word 0: firmware major; of word 1: minor
    float ChannelScale = 0.0f;    // scale of both transmitter channels
    int VersionMajor() const { return Word[0] & 0xFF; }
    int VersionMinor() const { return Word[1] & 0xFF; }
    void WriteImage(plat::ByteWriter& w) const;
    void ReadImage(plat::ByteReader& r);
};

// The transmit information (16 bytes, generator command 134).
struct TProtonTransmitInfo {
    static constexpr size_t ImageSize = 16;
    float LoopVoltage = 0.0f;     // V
    float LoopImpedance = 0.0f;   // ohm
    uint8_t Extra[4] = {};        // stored as received
    float InductanceTemperature = 0.0f;
    void WriteImage(plat::ByteWriter& w) const;
    void ReadImage(plat::ByteReader& r);
};

// The transmitter-side record (68 bytes), also a file record.
struct TProtonTxRecord {
    enum Offset : size_t {
        OffDcDc1Id = 0, OffDcDc2Id = 4, OffDcDc1Status = 8, OffDcDc2Status = 20,
        OffGenerator = 32, OffChannelScale = 44, OffTransmit = 48, OffUnused = 64,
    };
    static constexpr size_t ImageSize = 68;
    static_assert(OffDcDc1Status + TProtonDcDcStatus::ImageSize == OffDcDc2Status);
    static_assert(OffDcDc2Status + TProtonDcDcStatus::ImageSize == OffGenerator);
    static_assert(OffGenerator + TProtonGeneratorInfo::ImageSize == OffTransmit);
    static_assert(OffGenerator + 12 == OffChannelScale);
    static_assert(OffTransmit + TProtonTransmitInfo::ImageSize == OffUnused);
    static_assert(OffUnused + 4 == ImageSize);

    int32_t DcDcId[2] = {};
    TProtonDcDcStatus DcDc[2];
    TProtonGeneratorInfo Generator;
    TProtonTransmitInfo Transmit;
    uint8_t Unused[4] = {};

    void WriteImage(plat::ByteWriter& w) const;
    void ReadImage(plat::ByteReader& r);
};

// The records of one stack: what the bus delivers and the raw-data file
// stores. Large (about 2.8 MB): hold it on the heap.
struct TProtonStackRecords {
    TProtonRawValue RawRx[ProtonSignalCount][ProtonRxCount];   // [signal][receiver]
    TProtonRawValue RawTx[ProtonTxChannelCount];
    TProtonRxRecord Rx[ProtonRxCount];
    TProtonTxRecord Tx;
    float TxTrueFrequency = 0.0f;                               // Hz
};

// Receiver presence and selection. Entry r holds r when receiver r answered
// its address, -1 otherwise.
struct TProtonValideRx {
    int32_t Selected = -1;        // 0..3, -1 none
    int32_t Entry[ProtonRxCount] = {-1, -1, -1, -1};
    bool Present(int r) const { return r >= 0 && r < ProtonRxCount && Entry[r] == r; }
    // The highest present receiver, -1 when none.
    int HighestPresent() const;
};

// Transmitter-side presence and selection. Each entry holds its own board
// number when present (generator 0, DC/DC 1 1, DC/DC 2 2).
struct TProtonValideTx {
    int32_t Selected = -1;        // TxBoard..., -1 none
    int32_t Generator = -1;
    int32_t DcDc1 = -1;
    int32_t DcDc2 = -1;
    bool GeneratorPresent() const { return Generator == TxBoardGenerator; }
    bool DcDc1Present() const { return DcDc1 == TxBoardDcDc1; }
    bool DcDc2Present() const { return DcDc2 == TxBoardDcDc2; }
    bool DcDcPresent(int converter) const { return converter == 1 ? DcDc1Present() : converter == 2 && DcDc2Present(); }
};

// What the operator is told about an exchange of the bus: the board and,
// for a command, what it asks ("receiver 2 did not answer its status request
// (command 6)"). code -1 names the selection of the board.
QString ProtonExchangeText(int address, int code);

// How a read of the bus waits once the operator's Stop is pending: to its
// time-out (unless the instrument has been quiet since), or ended at once
// while no byte of it came (the long wait for the end of a sequence).
enum class ProtonWait { Full, EndsOnStop };

// One exchange of the bus: the board's address and the command code (-1:
// the board's selection). A silence is told by the exchange it met.
struct ProtonExchange {
    int address = -1;
    int code = -1;
};

// ---- the bus --------------------------------------------------------------------

class TProtonBus {
public:
    // port may be null (stored data only): every exchange then fails quietly.
    explicit TProtonBus(TPortVirt* port = nullptr) : port_(port) {}

    TPortVirt* Port() const { return port_; }
    // The operator's Stop is pending (TPortVirt::StopPending): what every
    // wait and loop of the driver on the instrument ends on.
    bool StopPending() const;
    // False once Stop is pending or finishing the run: every exchange then
    // gets one attempt.
    bool AttemptsRepeated() const;
    // The address of the selected board as an exchange names it, -1 none.
    int SelectedAddress() const;

    TProtonValideRx ValideRx;
    TProtonValideTx ValideTx;
    // The receiver selected last (its phase table is the current one).
    int32_t LastSelectedReceiver = 0;

    // Time-outs, ms.
    static constexpr int kCommandMs = 20;
    static constexpr int kSlowCommandMs = 100;
    static constexpr int kEchoMs = 40;
    static constexpr int kSelectAttempts = 3;
    // Once the bytes of an answer flow, a gap this long without one ends the
    // read: the board stopped sending (a block arrives in one piece).
    static constexpr int kStallMs = 1000;

    // Selects one board; true when it echoed. Address 163 (broadcast) is
    // sent once, reads nothing and always succeeds.
    bool SelectBoard(int address);
    // Ends the dialogue with the selected receiver (see the .cpp for when
    // the end command is sent).
    void ReleaseReceiver();
    // The transmitter-side boards are released in the bookkeeping only.
    void ReleaseTxBoard() { ValideTx.Selected = -1; }
    // Escape 35, drain up to 4 bytes, escape 64: between acquisition steps.
    void ResyncBus();
    bool CheckAddress(int address) { return SelectBoard(address); }
    static int32_t ByteSum(const void* buffer, int n);

    // True when address (0..3, 128..130) is the selected board.
    bool IsSelected(int address) const;
    // Selects the board unless it is already the selected one.
    bool EnsureSelected(int address);
    // ReleaseReceiver for a receiver address, ReleaseTxBoard otherwise.
    void Release(int address);
    // The pattern of every single-board operation: select when needed, run
    // exchange (bool()), release. False when the board did not answer (the
    // exchange then does not run) or the exchange reported false.
    template <class F>
    bool WithBoard(int address, F&& exchange) {
        if (!EnsureSelected(address)) return false;
        const bool ok = exchange();
        Release(address);
        return ok;
    }

    // ---- the exchange and silence ---------------------------------------------
    // The one exchange of the bus: body (bool(): true when the board
    // answered) as exchange x; when it got no answer, NoAnswer(x). Every
    // selection, command and answer read of the driver passes here.
    template <class F>
    bool Exchange(ProtonExchange x, F&& body) {
        if (!Usable()) return false;
        if (body()) return true;
        NoAnswer(x);
        return false;
    }
    // Exchange x got no answer (or its answer broke off). Once Stop is
    // pending or finishing the run, an instrument quiet since
    // (TPortVirt::QuietAtStop) is given up at once, no further byte sent.
    // Otherwise every board is asked to answer its selection, the board of
    // x first so that it stays selected when it answers: when none does,
    // the instrument has fallen silent and the link gives it up
    // (TPortVirt::GiveUpSilent, naming x). When a board answers, the bus
    // works: a board that fails alone is each caller's business. No verdict
    // on a closed or lost link, nor while a check runs.
    void NoAnswer(ProtonExchange x);
    // An answer block of exchange x (ReadBlock in Exchange).
    bool ReadAnswer(ProtonExchange x, void* buffer, int n, int ms, bool withAck = false) {
        return Exchange(x, [&] { return ReadBlock(buffer, n, ms, withAck); });
    }
    // The exchange of command code with the selected board.
    ProtonExchange CommandExchange(int code) const { return {SelectedAddress(), code}; }

    // A checksummed block of n bytes within ms, the 16-bit byte sum after it,
    // read by the link (TPortVirt::ReadBlockChecked, or ReadBlockAck when
    // withAck) with the bus's limits: a read whose bytes stop flowing for
    // kStallMs ends there; a block asked for again has its first byte within
    // 2 s; a block of which no byte came is not asked for again; with
    // ProtonWait::EndsOnStop the wait for its first byte ends on a pending
    // Stop at once.
    bool ReadBlock(void* buffer, int n, int ms, bool withAck = false, ProtonWait wait = ProtonWait::Full);

    // ---- the exchange on the selected board --------------------------------
    // The command echo alone.
    bool Command(uint8_t code, int timeoutMs = kCommandMs);
    // Command, then a checksummed payload; nothing is sent after a command
    // that was not echoed.
    bool CommandSend(uint8_t code, const void* payload, int n, int timeoutMs = kCommandMs);
    // Command, then a checksummed answer of n bytes; true when it matched.
    bool CommandRead(uint8_t code, void* answer, int n, int answerMs, int timeoutMs = kCommandMs);

    // ---- receiver commands (selected receiver) -----------------------------
    bool ReadVersion(uint32_t& version);
    bool ReadPhaseTable(uint8_t* table);               // 52 bytes
    bool SendCalibrationSwitch(int16_t value);
    bool ReadRxStatus(float* status);                  // 5 floats, kept on a bad block
    bool WriteRxConfig(TProtonRxConfig& config);       // checksum word refreshed first
    bool ReadRxConfig(TProtonRxConfig& config);        // left as it was on a bad block
    bool ReadRxCalibration(float* calibration);        // 10 floats, kept on a bad block
    bool StartRxCalibration(bool full);
    bool SetRxGain(float gain);
    bool SetRxFrequency(float hz);
    bool CalibrationOff();
    bool ReadPhaseIndex(int32_t& index);
    bool SetRxHtRelay(int16_t value);
    bool ReadAutoGainPeak(int32_t& peak);
    // Sent to address 29 by the caller.
    bool SendRxAddress(int32_t address);

    // ---- generator commands (selected generator) ---------------------------
    bool ReadGeneratorInfo(TProtonGeneratorInfo& info);
    bool StartAcquisitionCommand() { return Command(GenCmdStartAcquisition); }
    bool ReadGeneratorStatus(float* status);           // 5 floats
    bool WriteTxConfig(TProtonRxConfig& receiver1Config);
    bool ReadTransmitInfo(TProtonTransmitInfo& info);
    bool ReadLoopCheck(float& value);
    bool BeforeRxCalibration() { return Command(GenCmdBeforeRxCalibration); }
    // True when the generator reports the pulse fired (answer 1).
    bool FirePulse();
    bool SetDcDcTarget(float volts);
    bool ReadTxStatusFlags(int32_t& flags);

    // ---- DC/DC converter commands (selected converter) ---------------------
    bool StartCharging(float volts);
    bool ReadDcDcStatus(TProtonDcDcStatus& status);
    bool ReadDcDcIdentifier(int32_t& id);
    bool ReadUdc(float& volts);
    bool SetDcDcMaximum(float volts);
    bool DcDcRetry() { return Command(DcDcCmdRetry); }
    // Raw poll byte 170, answered with a checksummed float.
    bool PollCharge(float& value);
    // Address-169 operations (select, command, release).
    bool StartDcDcTest();
    bool SetDcDcAddress(int converter);               // 0..1
    bool PrepareDcDcDetection();                       // then a 50 ms pause

private:
    bool Usable() const;
    // True when the board at address echoes one selection attempt.
    bool SelectOnce(int address);
    // Selection attempts of one exchange: one once Stop is pending or
    // finishing the run.
    int SelectAttempts() const;
    TPortVirt* port_ = nullptr;
    int selectedAddress_ = -1;   // the address whose selection holds the bus
    bool checking_ = false;
};

// Decoding helpers for answers: little-endian values from wire bytes.
float ProtonFloatAt(const uint8_t* p);
int32_t ProtonInt32At(const uint8_t* p);
