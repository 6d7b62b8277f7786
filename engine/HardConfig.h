// The instrument's hardware description, the live measured parameters and
// the fault flags, with their displays on the main window.
//
// StHardConfig (88-byte image) is stored in the sounding file; TParameter
// (104-byte image) is the second block of every signal record and is stored
// in the sounding, ".raw" and ".Pro" files. Both images are little-endian and
// written field by field. TParameter's last four bytes held the record's own
// address in older files: they are written as zeros and ignored on reading,
// and a record copy never changes which record it is.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/Views.h"
#include "platform/ByteImage.h"
#include "platform/StringList.h"

struct StHardConfig {
    enum Offset : size_t {
        OffVersionMinor = 0, OffVersionMajor = 1, OffReserved0 = 2, OffBoardType = 4,
        OffUdcScale = 8, OffDownloadCurrentScale = 12, OffUdcTest = 16, OffUdcMax = 20,
        OffUdcMin = 24, OffUdcSetpoint = 28, OffUAntMax = 32, OffIAntMax = 36,
        OffNbDcDc = 40, OffBoardGroup = 44, OffUantScale = 48, OffWindowsCompatible = 52,
        OffReserved1 = 56,
    };
    static constexpr size_t ReservedTailSize = 32;
    static constexpr size_t ImageSize = 88;
    static_assert(OffReserved1 + ReservedTailSize == ImageSize);

    uint8_t VersionMinor = 0;           // firmware or board version
    uint8_t VersionMajor = 0;
    int16_t Reserved0 = -1;
    int32_t BoardType = -1;             // board variant, -1 none yet
    float UdcScale = 1.0f;              // DC/DC voltage scale
    float DownloadCurrentScale = 1.0f;  // current records of the basic model's download
    int32_t UdcTest = 80;               // DC/DC voltage of the loop test, V
    int32_t UdcMax = 430;               // V
    int32_t UdcMin = 8;                 // V
    int32_t UdcSetpoint = 81;           // V
    int32_t UAntMax = 2600;             // maximum loop voltage, V
    int32_t IAntMax = 250;              // maximum loop current, A
    int32_t NbDcDc = 1;                 // DC/DC converters
    int32_t BoardGroup = 3;             // 1, 2 or 3, set per board type
    float UantScale = 1321.0f;          // loop-voltage scale
    int32_t WindowsCompatible = 512;    // download block size, sample pairs

    void WriteImage(plat::ByteWriter& w) const;
    // Reads 88 bytes; throws plat::Exception when the data is short.
    void ReadImage(plat::ByteReader& r);
    QByteArray ToImage() const;
    void FromImage(const QByteArray& image);
};

// Download block size: 8 when the first command-line word is "98" (any
// case), else 512.
int DefaultWindowsCompatible();

class THardConfig : public StHardConfig {
public:
    THardConfig();
    THardConfig(const THardConfig&) = delete;
    THardConfig& operator=(const THardConfig&) = delete;
    // Copies the record; the view stays.
    THardConfig& operator=(const StHardConfig& other) {
        static_cast<StHardConfig&>(*this) = other;
        return *this;
    }

    // The seven lines of the hardware group.
    plat::StringList HardwareList() const;
    // Hands the hardware list to the view, which fills and shows its group.
    void Show();
    HardConfigView& View() { return *hardConfigView_; }

private:
    std::unique_ptr<HardConfigView> hardConfigView_;
};

class TParameter {
public:
    enum Offset : size_t {
        OffKAmpl = 0, OffIAnt = 4, OffNoise = 8, OffPhCalib = 12, OffPhSignal = 16,
        OffRangeReel = 20, OffAdcScale = 24, OffCurrentScale = 28, OffUant = 32, OffZAnt = 36,
        OffUGen = 40, OffUGenMax = 44, OffStackCorrect = 48, OffStackError = 52,
        OffPulseNumber = 56, OffLastMoment = 60, OffSampleInterval = 64, OffBatterie = 68,
        OffStackCount = 72, OffReserved = 76, OffSelf = 100,
    };
    static constexpr size_t ReservedSize = 24;
    static constexpr size_t ImageSize = 104;
    static_assert(OffReserved + ReservedSize == OffSelf);
    static_assert(OffSelf + 4 == ImageSize);

    float KAmpl = 0.0f;             // receiver gain factor
    float IAnt = 0.0f;              // loop current, A
    float Noise = 0.0f;             // noise level, nV
    int32_t PhCalib = 0;            // calibration phase, degrees
    int32_t PhSignal = 0;           // signal phase, degrees
    float RangeReel = 0.0f;         // input range in use, nV
    float AdcScale = 1.0f;          // scale of the signal records
    float CurrentScale = 1.0f;      // scale of the current records
    float Uant = 0.0f;              // loop voltage, V
    float ZAnt = 0.0f;              // loop impedance, ohm (kept by Clear)
    float UGen = 0.0f;              // generator voltage, V
    int32_t UGenMax = 0;            // maximum generator voltage, V (kept by Clear)
    int32_t StackCorrect = 0;       // stacks accepted in the moment
    int32_t StackError = 0;         // stacks rejected in the moment
    int32_t PulseNumber = -1;       // current moment, 0-based, -1 none
    int32_t LastMoment = -1;        // last stored moment, -1 none
    float SampleInterval = 1.0f;    // ms
    float Batterie = 0.0f;          // battery voltage, V (kept by Clear)
    int32_t StackCount = 0;         // stacks written to raw files (kept by Clear)

    TParameter() { Clear(); }
    // Every measured value back to its start value, except ZAnt, UGenMax,
    // Batterie and StackCount.
    void Clear();

    void WriteImage(plat::ByteWriter& w) const;
    void ReadImage(plat::ByteReader& r);
    QByteArray ToImage() const;
    void FromImage(const QByteArray& image);
};

class TViewParameter : public TParameter {
public:
    TViewParameter();
    TViewParameter(const TViewParameter&) = delete;
    TViewParameter& operator=(const TViewParameter&) = delete;
    TViewParameter& operator=(const TParameter& other) {
        static_cast<TParameter&>(*this) = other;
        return *this;
    }

    // The measured-value lines; remainingDays above 0 adds "RemainingTime"
    // as hh:mm (whole days not shown).
    plat::StringList ParameterList(double remainingDays) const;
    void ShowParameters(double remainingDays);
    ParameterView& View() { return *parameterView_; }

private:
    std::unique_ptr<ParameterView> parameterView_;
};

// Label kinds of the warning view.
enum WarningKind : int { WarnLoopAndDoor = 0, WarnMissingLoop = 1, WarnDoorOpen = 2, WarnBoom = 3, WarnOverHeat = 4 };
// Flag images of the main window's image list.
enum FlagImage : int { FlagImageNormal = 0, FlagImageWarning = 1, FlagImageFault = 2 };

// The instrument's fault flags, each mirrored at once by its lamp or label.
class TFlagError {
public:
    TFlagError();
    virtual ~TFlagError();
    TFlagError(const TFlagError&) = delete;
    TFlagError& operator=(const TFlagError&) = delete;

    virtual bool IsOk() { return true; }
    virtual int GetError() { return 0; }

    void SetOverHeat(int flag);
    void SetDoorOpen(int flag);
    void SetMissingLoop(int flag);
    void SetBatteryError(int flag);
    void SetBoomError(int flag);

    int32_t OverHeat = 0;
    int32_t DoorOpen = 0;
    int32_t BatteryLow = 0;
    int32_t BoomError = 0;
    int32_t MissingLoop = 0;

    WarningLblView& WarningLbl() { return *warningLbl_; }
    DcDcView& DcDc() { return *dcDcView_; }
    BatView& Bat() { return *batView_; }

private:
    std::unique_ptr<WarningLblView> warningLbl_;
    std::unique_ptr<DcDcView> dcDcView_;
    std::unique_ptr<BatView> batView_;
};
