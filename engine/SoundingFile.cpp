/*
 * Writes and reads the sounding file's bytes through plat::ByteWriter and plat::ByteReader: the
 * fixed header first, then one record per stored moment, each holding settings, parameters,
 * weights, variable-length blocks and two results. Readers check that enough data lies ahead
 * before taking any field. SoundingImage sums the record sizes, reserves the buffer once and then
 * writes the header and records 0 to the last stored one in order.
 */
#include "engine/SoundingFile.h"

#include <algorithm>
#include <bit>

#include "engine/Brova.h"

namespace {

// Seven float32 fields of a result, in the order writeResult and readResult use.
constexpr size_t ResultImageSize = 28;

// Sample arrays are float32 little-endian in the file: on a little-endian
// machine they are moved in one piece, elsewhere value by value.
void writeFloats(plat::ByteWriter& w, const float* v, int n) {
    // On a little-endian host the memory layout already matches the file, so the array moves in
    // one copy.
    if constexpr (std::endian::native == std::endian::little) {
        w.bytes(v, 4 * static_cast<size_t>(n));
    } else {
        for (int i = 0; i < n; ++i) w.f32(v[i]);
    }
}

void readFloats(plat::ByteReader& r, float* v, int n) {
    if constexpr (std::endian::native == std::endian::little) {
        r.bytes(v, 4 * static_cast<size_t>(n));
    } else {
        for (int i = 0; i < n; ++i) v[i] = r.f32();
    }
}

void writeResult(plat::ByteWriter& w, const TSignalResult& r) {
    w.f32(r.Q);
    w.f32(r.CurrentPhase);
    w.f32(r.Frequency);
    w.f32(r.Phase);
    w.f32(r.E0);
    w.f32(r.T2Star);
    w.f32(r.Noise);
}

void readResult(plat::ByteReader& r, TSignalResult& out) {
    out.Q = r.f32();
    out.CurrentPhase = r.f32();
    out.Frequency = r.f32();
    out.Phase = r.f32();
    out.E0 = r.f32();
    out.T2Star = r.f32();
    out.Noise = r.f32();
}

} // namespace

// With a 940-byte TConfig and a 104-byte TParameter (from the header offsets), a record's fixed
// part is 940 + 104 + 24 weights + 24 counts + 56 results = 1148 bytes.
static_assert(SoundingRecordFixedSize == 940 + 104 + 24 + 24 + 2 * ResultImageSize);

void SoundingHeader::WriteImage(plat::ByteWriter& w) const {
    w.i32(ModelCode);
    w.fixedBytes(Name, InstrumentNameSize);
    w.i32(State);
    w.i32(RestartMoment);
    HardConfig.WriteImage(w);
    Config.WriteImage(w);
    Parameters.WriteImage(w);
}

void SoundingHeader::ReadImage(plat::ByteReader& r) {
    // Checked before the first field, so short data throws before any member changes.
    if (r.remaining() < ImageSize) throw plat::Exception("Read beyond end of data");
    ModelCode = r.i32();
    r.fixedText(Name, InstrumentNameSize);
    State = r.i32();
    RestartMoment = r.i32();
    HardConfig.ReadImage(r);
    Config.ReadImage(r);
    Parameters.ReadImage(r);
}

void ReadSoundingHeader(plat::ByteReader& r, SoundingHeader& h) {
    h.ReadImage(r);
    // This check runs after the read, so h is already overwritten when it throws.
    if (h.Config.PulseMoment < PulseMomentMin || h.Config.PulseMoment > PulseMomentMax)
        throw plat::Exception("Pulse moment count out of range");
}

int LastStoredMoment(const SoundingHeader& h) {
    // For example, with 20 moments a LastMoment of 50 gives 19 and one of -5 gives -1, meaning no
    // record.
    return std::clamp(h.Parameters.LastMoment, -1, h.Config.PulseMoment - 1);
}

size_t SoundingRecordSize(const TSignal& record) {
    size_t points = 0;
    for (const TComplexBlock& b : record.Blocks) points += static_cast<size_t>(BoundedCount(b.count));
    // For example, six blocks of 1000 points give 1148 + 48000 bytes.
    return SoundingRecordFixedSize + 8 * points;
}

void WriteSoundingRecord(plat::ByteWriter& w, const TSignal& record) {
    record.TConfig::WriteImage(w);
    record.TParameter::WriteImage(w);
    for (float weight : record.Weight) w.f32(weight);
    for (const TComplexBlock& b : record.Blocks) {
        // The bounded count is both written and used for the points, so the count in the file
        // always matches the data after it.
        const int n = BoundedCount(b.count);
        w.i32(n);
        writeFloats(w, b.re, n);
        writeFloats(w, b.im, n);
    }
    writeResult(w, record.Results[0]);
    writeResult(w, record.Results[1]);
}

namespace {

// Whether r holds one whole record from its position: the fixed part, every
// block count within 0 .. 76,800 with its points, and the results.
bool WholeRecordAhead(plat::ByteReader r) {
    // Offset of the first block count: after the settings, the parameters and the six weights. r
    // is a copy, so these skips leave the caller's position unchanged.
    constexpr size_t blocksAt = TConfig::ImageSize + TParameter::ImageSize + 4 * SignalBlockCount;
    if (r.remaining() < SoundingRecordFixedSize) return false;
    r.skip(blocksAt);
    for (int b = 0; b < SignalBlockCount; ++b) {
        if (r.remaining() < 4) return false;
        const int32_t n = r.i32();
        if (n < 0 || n > BlockCapacity || r.remaining() < 8 * static_cast<size_t>(n)) return false;
        r.skip(8 * static_cast<size_t>(n));
    }
    return r.remaining() >= 2 * ResultImageSize;
}

} // namespace

bool ReadSoundingRecord(plat::ByteReader& r, TSignal& record) {
    // Measured before anything is taken, so that a damaged record costs no
    // clearing of the record's megabytes and leaves nothing half-read.
    if (!WholeRecordAhead(r)) return false;
    record.TConfig::ReadImage(r);
    record.TParameter::ReadImage(r);
    for (float& weight : record.Weight) weight = r.f32();
    for (TComplexBlock& b : record.Blocks) {
        // WholeRecordAhead has already kept this count within 0 .. 76,800.
        const int32_t n = r.i32();
        b.count = n;
        readFloats(r, b.re, n);
        readFloats(r, b.im, n);
    }
    readResult(r, record.Results[0]);
    readResult(r, record.Results[1]);
    return true;
}

QByteArray SoundingImage(const SoundingHeader& header, const std::vector<const TSignal*>& records) {
    // For example, LastMoment 9 with 5 records gives 4; a negative LastMoment writes the header
    // only.
    const int last = std::min<int>(header.Parameters.LastMoment, static_cast<int>(records.size()) - 1);
    size_t total = SoundingHeader::ImageSize;
    for (int i = 0; i <= last; ++i) total += SoundingRecordSize(*records[static_cast<size_t>(i)]);
    QByteArray out;
    out.reserve(static_cast<qsizetype>(total));
    plat::ByteWriter w(out);
    header.WriteImage(w);
    for (int i = 0; i <= last; ++i) WriteSoundingRecord(w, *records[static_cast<size_t>(i)]);
    return out;
}
