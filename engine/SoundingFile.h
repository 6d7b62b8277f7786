// The sounding file "\BrovaBin.Mrs": everything needed to reopen, browse and
// restart a sounding. Little-endian, no signature: a 1272-byte header (model
// code, instrument name, state, restart moment, hardware record, settings,
// measured parameters), then one record per stored pulse moment, each with
// its settings, parameters, stack weights, six blocks of variable length and
// the fitted results of both pulses.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Config.h"
#include "engine/HardConfig.h"
#include "engine/Signal.h"
#include "platform/ByteImage.h"

constexpr size_t InstrumentNameSize = 128;

// The header of the sounding file.
struct SoundingHeader {
    enum Offset : size_t {
        OffModelCode = 0, OffName = 4, OffState = 132, OffRestartMoment = 136, OffHardConfig = 140,
        OffConfig = 228, OffParameters = 1168,
    };
    static constexpr size_t ImageSize = 1272;
    static_assert(OffName + InstrumentNameSize == OffState);
    static_assert(OffHardConfig + StHardConfig::ImageSize == OffConfig);
    static_assert(OffConfig + TConfig::ImageSize == OffParameters);
    static_assert(OffParameters + TParameter::ImageSize == ImageSize);

    int32_t ModelCode = 0;
    char Name[InstrumentNameSize] = {};
    int32_t State = 0;
    int32_t RestartMoment = 0;
    StHardConfig HardConfig;
    TConfig Config;
    TParameter Parameters;

    void WriteImage(plat::ByteWriter& w) const;
    // Reads the 1272 bytes; the name gets its terminator forced. Throws
    // plat::Exception when the data is short.
    void ReadImage(plat::ByteReader& r);
};

// Reads the header as opening a sounding does, checked before anything is
// taken over: throws plat::Exception when the data is short or when the
// pulse-moment count lies outside 5 .. 40.
void ReadSoundingHeader(plat::ByteReader& r, SoundingHeader& h);
// The last moment whose record the file holds by its header: LastMoment
// bounded to -1 .. PulseMoment - 1.
int LastStoredMoment(const SoundingHeader& h);

// Size of one moment record in the file: settings, parameters, weights, the
// six blocks (4 bytes of count plus 8 bytes per point) and two results.
constexpr size_t SoundingRecordFixedSize = TConfig::ImageSize + TParameter::ImageSize + 4 * SignalBlockCount +
                                           4 * SignalBlockCount + 2 * 28;
size_t SoundingRecordSize(const TSignal& record);

void WriteSoundingRecord(plat::ByteWriter& w, const TSignal& record);

// Reads one moment record into record. A block count outside 0 .. 76,800 or
// data that ends early makes the record unreadable: false, with the record
// and the reader left as they were (nothing half-read is kept).
bool ReadSoundingRecord(plat::ByteReader& r, TSignal& record);

// The whole file: the header, then the records 0 .. LastMoment of the
// header's parameters, skipping indexes past the records given.
QByteArray SoundingImage(const SoundingHeader& header, const std::vector<const TSignal*>& records);
