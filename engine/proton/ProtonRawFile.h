// The multi-receiver model's stored data: the raw-data file ".Pro" (one per
// acquired stack) and the receiver set-up file "Proton.Mrp".
//
// ".Pro", little-endian, no padding: int32 format version 1, int32 header
// size 1044, the TConfig image (940), the TParameter image (104); then per
// receiver 1..4 an int32 section size (176 present, 0 absent) and, when
// present, its TProtonRxRecord and four signals (int32 byte count, then the
// samples as float nV); then an int32 transmitter size (72, or 0 when no
// block follows) and, when 72, float TxTrueFrequency, the TProtonTxRecord and
// the two pulse channels (byte count, then floats).
//
// "Proton.Mrp": the four TProtonRxRecord images and the TProtonTxRecord
// image, 772 bytes, no header.
//
// Files are built whole in memory and replaced atomically; on reading every
// size and count is checked against the format and the data present before
// anything is taken over.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "engine/Config.h"
#include "engine/HardConfig.h"
#include "engine/proton/ProtonBus.h"

constexpr int32_t ProFormatVersion = 1;
constexpr int32_t ProHeaderSize = int32_t(TConfig::ImageSize + TParameter::ImageSize);   // 1044
constexpr int32_t ProRxSectionSize = int32_t(TProtonRxRecord::ImageSize);                 // 176
constexpr int32_t ProTxSectionSize = int32_t(4 + TProtonTxRecord::ImageSize);             // 72
constexpr int ProtonSetupFileSize = int(ProtonRxCount * TProtonRxRecord::ImageSize + TProtonTxRecord::ImageSize);  // 772
static_assert(ProHeaderSize == 1044);
static_assert(ProTxSectionSize == 72);
static_assert(ProtonSetupFileSize == 772);

// Scale from a receiver's raw sample (less mid-scale) to nV, from the two
// gain factors of its calibration block; held as a float.
float ProtonRxSampleScale(const TProtonRxRecord& rx);
// Raw sample to the stored value and back (rounded to the nearest sample and
// kept within 0..65535).
float ProtonRawToStored(uint16_t raw, float scale);
uint16_t ProtonStoredToRaw(float value, float scale);

// The ".Pro" image of a stack: receivers whose presence entry is their own
// index get a section; the transmitter block is written when the generator
// is present.
QByteArray BuildProImage(const TConfig& config, const TParameter& parameters, const TProtonValideRx& valideRx,
                         const TProtonValideTx& valideTx, const TProtonStackRecords& records);

// What a ".Pro" image holds.
struct TProtonProContents {
    int32_t Version = 0;
    int32_t HeaderSize = 0;
    TConfig Config;
    TParameter Parameters;
    bool RxPresent[ProtonRxCount] = {};
    bool TxPresent = false;
    TProtonStackRecords Records;
    // Receiver sections read.
    int ReceiverCount() const;
    // Back to nothing read: records and sizes as constructed, every count 0.
    // The samples past the counts are left as they are (nothing reads them),
    // so that one object serves many images without clearing megabytes.
    void Reset();
};

// Reads a ".Pro" image. Throws plat::Exception with a short reason for a
// file that ends early, a section size or a byte count that the format does
// not allow. A header size other than 1044 is accepted, as older files
// carry it unchecked.
std::unique_ptr<TProtonProContents> ParseProImage(const QByteArray& image);
// The same into c, which is reset first.
void ParseProImage(const QByteArray& image, TProtonProContents& c);

// Writes path atomically; throws plat::Exception("Cannot create file ...").
void WriteProFile(const QString& path, const QByteArray& image);

// "Proton.Mrp".
QByteArray BuildProtonSetupImage(const TProtonRxRecord (&rx)[ProtonRxCount], const TProtonTxRecord& tx);
// Takes over the records the image holds in full (receivers 1..4, then the
// transmitter record), leaving the others as they are; returns how many
// records were read (5 for a whole file).
int ParseProtonSetupImage(const QByteArray& image, TProtonRxRecord (&rx)[ProtonRxCount], TProtonTxRecord& tx);
