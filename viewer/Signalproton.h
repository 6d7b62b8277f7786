// The viewer's reader of one ".Pro" raw-data file (one stack of the
// multi-receiver instrument): the configuration and parameter records of the
// stack, the four signals of each receiver, the two transmitter pulse
// channels, the header lines it prints and the text files it exports.
//
// The viewer shares no code with the main program: the records below are the
// viewer's own copies of the stored layouts, read field by field.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

namespace plat {
class ByteReader;
}

// The acquisition configuration as stored in the file (940 bytes).
struct TConfig {
    static constexpr size_t ImageSize = 940;

    int32_t FlagPowerAuto = 0;
    float LarmorFreq = 0;
    int32_t StackMax = 0;
    int32_t AutoStackMax = 0;
    int32_t LoopType = 0;
    float LoopSize = 0;
    int32_t TurnNumber = 0;
    int32_t PowerPercent = 0;
    int32_t FlagStackMax = 0;
    int32_t StackOptimise = 0;
    int32_t PulseMoment = 0;
    int32_t SignalRecTime = 0;
    int32_t DelayTime = 0;
    int32_t PulseDuration = 0;
    int32_t NbPulse = 0;
    std::array<int32_t, 11> SequenceWords{};
    int32_t FilterType = 0;
    int32_t PowerLineFreq = 0;
    int32_t FilterOrder = 0;
    int32_t FlagNoiseLevel = 0;
    float NoiseLevel = 0;
    int32_t FlagAutoRangeValue = 0;
    float RangeValue = 0;
    float AutoRangeValue = 0;
    char DirectoryName[256] = {};
    char Comment[512] = {};
    int32_t ConfigChanged = 0;
    int32_t SignalRecTime2 = 0;
    int32_t PulseDuration2 = 0;
    int32_t NoiseRecTime = 0;
    int32_t SignalRecTime3 = 0;
    int32_t DelayTime3 = 0;
    int16_t ProtonSampleRateDivider = 0;
    uint8_t DeadTime = 0;
    uint8_t PhaseSecondPulse = 0;
    uint32_t Flags = 0;
    // The last four bytes held the writer's own address; they are skipped.

    void read(plat::ByteReader& r);
};

// The measured parameters of the stack as stored in the file (104 bytes).
struct TParameter {
    static constexpr size_t ImageSize = 104;

    float KAmpl = 0;
    float IAnt = 0;
    float Noise = 0;
    int32_t PhCalib = 0;
    int32_t PhSignal = 0;
    float RangeReel = 0;
    float AdcScale = 0;
    float CurrentScale = 0;
    float Uant = 0;
    float ZAnt = 0;
    float UGen = 0;
    int32_t UGenMax = 0;
    int32_t StackCorrect = 0;
    int32_t StackError = 0;
    int32_t PulseNumber = 0;
    int32_t LastMoment = 0;
    float SampleInterval = 0;
    float Batterie = 0;
    int32_t StackCount = 0;
    // 24 reserved bytes and the writer's own address follow; both skipped.

    void read(plat::ByteReader& r);
};

// One channel of samples. Only the first Count values are ever read, so
// the values are not initialised: a reader starts without clearing its
// 9 MB of channels.
struct TTabXY {
    static constexpr int32_t Capacity = 0x20000; // 131,072 samples

    int32_t Count = 0; // samples held, 0 when empty
    std::array<float, Capacity> Values;

    bool empty() const { return Count <= 0; }
};

// The data of one ".Pro" file. About 9 MB: create it on the heap.
class TBrovaProton {
public:
    static constexpr int NbReceiver = 4;
    static constexpr int NbSignal = 4;
    static constexpr int NbTxChannel = 2;
    static constexpr int32_t HeaderBlockSize = int32_t(TConfig::ImageSize + TParameter::ImageSize); // 1044
    static constexpr int32_t RxBlockSize = 176;
    static constexpr size_t TxHeaderSize = 68;
    // Offset in a receiver block of the sample-rate divider of its
    // configuration block.
    static constexpr size_t RxDividerOffset = 100;
    static constexpr double RawSampleClockHz = 76800.0;

    static_assert(HeaderBlockSize == 1044);

    // Every channel empty and every record at zero, so values the file does
    // not supply read 0; the samples themselves are left uninitialised.
    TBrovaProton() {}
    TBrovaProton(const TBrovaProton&) = delete;
    TBrovaProton& operator=(const TBrovaProton&) = delete;

    TParameter Parameter;
    TConfig Config;
    TTabXY Rx[NbSignal][NbReceiver]; // [signal][receiver], receiver 1 at index 0
    TTabXY Tx[NbTxChannel];          // transmitter pulse channels 1 and 2
    std::array<std::array<uint8_t, RxBlockSize>, NbReceiver> RxHeader{};
    std::array<uint8_t, TxHeaderSize> TxHeader{};
    float TxTrueFreq = 0;
    // True for a receiver whose whole block was read from the file.
    std::array<bool, NbReceiver> RxPresent{};
    // True for a receiver whose block was read at least up to its divider
    // word (the whole block, or a block the file cuts short after it).
    std::array<bool, NbReceiver> RxDividerRead{};

    // Reads a ".Pro" file. A missing file reads nothing and says nothing. A bad
    // block size, a negative byte count or an unreadable file is shown in the
    // exception display and ends the reading, keeping what was read (false).
    // A file cut short keeps what it holds, without a message.
    bool LoadFromFile(const QString& fileName);
    // The same on an image already in memory; throws plat::Exception on a bad
    // block size or byte count.
    void LoadFromImage(const QByteArray& image);

    // The sample-rate divider of the configuration block of a receiver's
    // record (receiver 0..3).
    int32_t RxSampleRateDivider(int receiver) const;
    // The divider that times receiver 1's samples: its own when its record
    // was read up to the divider, else the configuration's when it is 1..8,
    // else 4.
    int32_t SampleRateDivider() const;
    // The raw sample period in microseconds.
    double RawSamplePeriodUs() const;
    // The time between two plotted samples in seconds (single precision).
    float PlotStep() const;

    // The header lines printed after a file is opened.
    QStringList HeaderLines() const;

    // Writes every non-empty channel as a text file beside the opened file
    // ("-Rx<r>-Sig<s>.txt", then "-Tx-Pulse<k>.txt"); each name written is
    // passed to written. Throws plat::Exception when a file cannot be written.
    void ExportTextFiles(const QString& proFileName, const std::function<void(const QString&)>& written) const;

    // The file name with its extension replaced by ending.
    static QString ChangeFileExt(const QString& fileName, const QString& ending);
    // A channel as text: one "%6.4f\r\n" line per sample.
    static QByteArray ChannelText(const TTabXY& channel);
    // Appends one sample line to out.
    static void AppendSampleLine(QByteArray& out, float v);

private:
    void readSections(plat::ByteReader& r);
    bool readChannel(plat::ByteReader& r, TTabXY& channel);
};
