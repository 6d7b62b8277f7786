// The acquisition configuration of one sounding. TConfig is a plain record
// whose 940-byte little-endian image is stored whole in the sounding, ".raw"
// and ".Pro" files; TXConfig gives it the instrument defaults; TUserConfig
// links it to the settings controls through the configuration list.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/Views.h"
#include "platform/ByteImage.h"
#include "platform/StringList.h"

// Loop shapes are numbered 1 to 10 (list index + 1); 10 is "Other".
constexpr int LoopTypeCount = 10;

// Default diameter or side of a loop shape, m. A loop type outside 1 to 10
// takes the entry of "Other" (10).
float DefaultLoopSize(int loopType);
// Factor from the loop size to the automatic DC/DC voltage percentage
// (above 50 the factor alone is used). Out of range takes entry 10.
float LoopPowerFactor(int loopType);

// Limits of the configuration values.
constexpr float LarmorFreqMin = 800.0f;
constexpr float LarmorFreqMax = 3000.0f;
constexpr int DcDcVoltageMax = 430;        // V at 100 %
constexpr float RangeValueDefault = 200000.0f;  // nV
constexpr float NoiseLevelDefault = 200000.0f;  // nV

// Bits of TConfig::Flags.
constexpr uint32_t FlagConnectOnTxLoop = 0x1;     // receiver 1 uses the transmitting loop
constexpr uint32_t FlagNoiseRefMask = 0xE;        // receivers 2, 3, 4 as noise references
constexpr uint32_t FlagNoiseRefRx2 = 0x2;
constexpr uint32_t FlagNoiseRefRx3 = 0x4;
constexpr uint32_t FlagNoiseRefRx4 = 0x8;

class TConfig {
public:
    // Byte offsets of the image, in field order.
    enum Offset : size_t {
        OffFlagPowerAuto = 0, OffLarmorFreq = 4, OffStackMax = 8, OffAutoStackMax = 12,
        OffLoopType = 16, OffLoopSize = 20, OffTurnNumber = 24, OffPowerPercent = 28,
        OffFlagStackMax = 32, OffStackOptimise = 36, OffPulseMoment = 40, OffSignalRecTime = 44,
        OffDelayTime = 48, OffPulseDuration = 52, OffNbPulse = 56, OffSequenceWords = 60,
        OffFilterType = 104, OffPowerLineFreq = 108, OffFilterOrder = 112, OffFlagNoiseLevel = 116,
        OffNoiseLevel = 120, OffFlagAutoRangeValue = 124, OffRangeValue = 128, OffAutoRangeValue = 132,
        OffDirectoryName = 136, OffComment = 392, OffConfigChanged = 904, OffSignalRecTime2 = 908,
        OffPulseDuration2 = 912, OffNoiseRecTime = 916, OffSignalRecTime3 = 920, OffDelayTime3 = 924,
        OffProtonSampleRateDivider = 928, OffDeadTime = 930, OffPhaseSecondPulse = 931, OffFlags = 932,
        OffSelf = 936,
    };
    static constexpr size_t SequenceWordCount = 11;
    static constexpr size_t DirectoryNameSize = 256;
    static constexpr size_t CommentSize = 512;
    static constexpr size_t ImageSize = 940;
    static_assert(OffSequenceWords + 4 * SequenceWordCount == OffFilterType);
    static_assert(OffDirectoryName + DirectoryNameSize == OffComment);
    static_assert(OffComment + CommentSize == OffConfigChanged);
    static_assert(OffSelf + 4 == ImageSize);

    int32_t FlagPowerAuto = 0;          // DC/DC voltage requested, V
    float LarmorFreq = 0.0f;            // Hz
    int32_t StackMax = 0;               // user stack count (even)
    int32_t AutoStackMax = 0;           // automatic stack count (even)
    int32_t LoopType = 0;               // 1 to 10
    float LoopSize = 0.0f;              // m
    int32_t TurnNumber = 0;
    int32_t PowerPercent = 0;           // 1 = voltage from the loop, 0 = FlagPowerAuto as given
    int32_t FlagStackMax = 0;           // 1 = AutoStackMax used
    int32_t StackOptimise = 0;          // 1 = weighted stacking
    int32_t PulseMoment = 0;            // number of pulse moments, 5 to 40
    int32_t SignalRecTime = 0;          // ms
    int32_t DelayTime = 0;              // ms
    int32_t PulseDuration = 0;          // ms
    int32_t NbPulse = 0;                // 0 single, 1 double pulse
    // Timing words of the instrument; 0, 2, 4, 6, 8, 10 are the sample counts
    // of noise, current 1, signal 1, current 2, signal 2, signal 3.
    int32_t SequenceWords[SequenceWordCount] = {};
    int32_t FilterType = 0;             // 0 none, 1 high cut, 2 notch wide, 3 notch narrow
    int32_t PowerLineFreq = 0;          // Hz
    int32_t FilterOrder = 0;            // harmonics filtered
    int32_t FlagNoiseLevel = 0;         // 1 = stack only under NoiseLevel
    float NoiseLevel = 0.0f;            // nV
    int32_t FlagAutoRangeValue = 0;     // 1 = AutoRangeValue used
    float RangeValue = 0.0f;            // nV
    float AutoRangeValue = 0.0f;        // nV
    char DirectoryName[DirectoryNameSize] = {};  // sounding folder, zero-terminated
    char Comment[CommentSize] = {};               // site comment, zero-terminated
    int32_t ConfigChanged = 0;          // set by ReadUserConfig when stacking must restart
    int32_t SignalRecTime2 = 0;         // ms
    int32_t PulseDuration2 = 0;         // ms
    int32_t NoiseRecTime = 0;           // ms
    int32_t SignalRecTime3 = 0;         // ms
    int32_t DelayTime3 = 0;             // ms
    int16_t ProtonSampleRateDivider = 0; // 1 to 8 of the 76,800 Hz clock
    uint8_t DeadTime = 0;               // ms
    uint8_t PhaseSecondPulse = 0;       // % of a period
    uint32_t Flags = 0;                 // FlagConnectOnTxLoop | noise-reference bits
    // The image's last 4 bytes (the record's own address in older files) are
    // not kept: a record copy never changes which record it is.
    // In memory only: the folder last given to SetDirectoryName did not fit
    // the field, so DirectoryName holds a cut path that must not be written
    // to; DirectoryNameWhole keeps the folder as given (empty when it fit),
    // so that the settings list hands it on whole and the refusal holds
    // after every round trip through the list.
    bool DirectoryNameCut = false;
    QString DirectoryNameWhole;

    TConfig() { SetDefaults(); }

    // Every default except FlagPowerAuto, LarmorFreq, StackMax, AutoStackMax,
    // SequenceWords and ConfigChanged; clears DirectoryName and Comment.
    void SetDefaults();
    // With PowerPercent 0 stores value; otherwise derives the voltage from
    // the loop (10 % to 100 % of 430 V) and ignores value.
    void SetPower(int value);
    float GetRangeValue() const { return FlagAutoRangeValue != 0 ? AutoRangeValue : RangeValue; }
    void SetAutoStackMax(int value) { AutoStackMax = value & 0xFFFE; }
    void SetStackMax(int value) { StackMax = value & 0xFFFE; }
    int GetStackMax() const { return FlagStackMax != 0 ? AutoStackMax : StackMax; }
    // Rounds to 0.1 Hz; outside 800 to 3000 Hz shows the range message and
    // keeps the old frequency.
    void SetLarmorFreq(float frequency);

    bool ConnectOnTxLoop() const { return (Flags & FlagConnectOnTxLoop) != 0; }

    // The 940-byte image (the address slot written as zeros).
    void WriteImage(plat::ByteWriter& w) const;
    // Reads 940 bytes; the address slot is skipped, texts get their
    // terminator forced. Throws plat::Exception when the data is short.
    void ReadImage(plat::ByteReader& r);
    QByteArray ToImage() const;
    void FromImage(const QByteArray& image);

    QString DirectoryNameText() const;
    QString CommentText() const;
    // Copies text into the fixed fields, cut so the terminator stays inside
    // (a cut folder sets DirectoryNameCut).
    void SetDirectoryName(const QString& text);
    // True when the folder text fits DirectoryName whole (255 bytes).
    static bool DirectoryNameFits(const QString& text);
    void SetComment(const QString& text);
};

// TConfig with the instrument defaults of power, stack counts and frequency.
class TXConfig : public TConfig {
public:
    TXConfig() { SetDefaults(); }
    // SetPower(430), SetAutoStackMax(32), SetStackMax(32), SetLarmorFreq(2000).
    void SetDefaults();
};

// The live settings: the record plus its view on the settings controls.
class TUserConfig : public TXConfig {
public:
    TUserConfig();
    ~TUserConfig();
    TUserConfig(const TUserConfig&) = delete;
    TUserConfig& operator=(const TUserConfig&) = delete;

    // Record -> configuration list -> the view's controls.
    void ShowUserConfig();
    // The view's controls -> configuration list -> record, with every limit.
    void ReadUserConfig();
    // ReadUserConfig then ShowUserConfig: the controls show the corrected values.
    void UpdateUserConfig();

    // The configuration list of the record, as ShowUserConfig hands it on.
    plat::StringList ToStrings() const;
    // Reads a configuration list into the record, as ReadUserConfig does.
    void FromStrings(const plat::StringList& list);

    UserConfigView* ConfigView() const { return configView_.get(); }
    // AutoStackMax and AutoRangeValue hold a measurement of the connected
    // instrument (or the stored sounding's values): the view shows them.
    void AutomaticValuesMeasured() {
        if (configView_) configView_->AutomaticValuesMeasured();
    }

private:
    std::unique_ptr<UserConfigView> configView_;
};
