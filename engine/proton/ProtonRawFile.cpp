/*
 * Reads and writes the ".Pro" stack image and the "Proton.Mrp" set-up image through
 * plat::ByteReader and plat::ByteWriter. Receiver samples are stored as floats: the 16-bit raw
 * value less mid-scale, times a per-receiver scale taken from that receiver's record. Transmitter
 * channels use the negated channel scale of the generator record, and reading turns the floats
 * back into raw samples with the same scale. ParseProImage resets the contents first, checks every
 * length with Need before reading it, and throws plat::Exception on short or malformed sections.
 * The set-up parser instead stops at the first record that does not fit.
 */
#include "engine/proton/ProtonRawFile.h"

#include <cmath>

#include "platform/ByteImage.h"
#include "platform/FileIo.h"
#include "platform/Services.h"

namespace {

// nV per raw step at unit gain.
constexpr double kRxScaleNumerator = 76296.27368999299;
// Added to the gain product so that a product of 0 still gives a finite scale.
constexpr double kGainFloor = 0.001;
// Raw samples are unsigned 16-bit with this value as their zero; stored values are signed offsets
// from it.
constexpr int32_t kMidScale = 32767;

const char* const kErrShort = "Raw-data file ended early";
const char* const kErrRxSection = "Raw-data file: bad receiver section";
const char* const kErrTxSection = "Raw-data file: bad transmitter section";
const char* const kErrCount = "Raw-data file: bad sample count";

// Every fixed-size read goes through this check first, so a truncated image throws kErrShort
// instead of reading past its end.
void Need(const plat::ByteReader& r, size_t n) {
    if (r.remaining() < n) throw plat::Exception(kErrShort);
}

int32_t ReadWord(plat::ByteReader& r) {
    Need(r, 4);
    return r.i32();
}

// One signal or channel: byte count, then the samples, turned back into raw
// samples with the given scale.
void ReadSamples(plat::ByteReader& r, TProtonRawValue& raw, float scale) {
    const int32_t bytes = ReadWord(r);
    // The count must be whole 4-byte floats and fit ProtonRawCapacity, so value[] is never written
    // past its end; e.g. 40 bytes gives 10 samples, while 42 bytes throws kErrCount.
    if (bytes < 0 || bytes % 4 != 0 || bytes / 4 > ProtonRawCapacity) throw plat::Exception(kErrCount);
    const int n = bytes / 4;
    Need(r, size_t(bytes));
    for (int i = 0; i < n; ++i) raw.value[i] = ProtonStoredToRaw(r.f32(), scale);
    raw.count = n;
}

void WriteSamples(plat::ByteWriter& w, const TProtonRawValue& raw, float scale) {
    const int n = raw.Count();
    // The byte count (4 per sample) goes first, which is what ReadSamples checks before taking any
    // sample.
    w.i32(4 * n);
    for (int i = 0; i < n; ++i) w.f32(ProtonRawToStored(raw.value[i], scale));
}

// The same negated scale is used on writing and reading, so the pair gives back the raw
// transmitter samples.
float TxScale(const TProtonTxRecord& tx) { return -tx.Generator.ChannelScale; }

} // namespace

float ProtonRxSampleScale(const TProtonRxRecord& rx) {
    // E.g. gain factors 10 and 10 give 76296.27... / 100.001, about 762.955 nV per raw step.
    return float(kRxScaleNumerator / (double(rx.GainFactor1()) * double(rx.GainFactor2()) + kGainFloor));
}

float ProtonRawToStored(uint16_t raw, float scale) {
    // E.g. raw 32767 stores 0, raw 32768 at scale 2 stores 2.0, raw 0 stores -32767 x scale.
    return float(double(int32_t(raw) - kMidScale) * double(scale));
}

uint16_t ProtonStoredToRaw(float value, float scale) {
    const double x = double(value) / double(scale) + kMidScale;
    // A scale of 0 or a damaged value has no sample to give back.
    if (!std::isfinite(x)) return uint16_t(kMidScale);
    // Values outside the 16-bit range are clamped rather than wrapped.
    if (x <= 0.0) return 0;
    if (x >= 65535.0) return 65535;
    // Nearest sample: the float image holds the sample to far better than
    // half a step, so rounding gives back exactly what was written.
    return uint16_t(x + 0.5);
}

QByteArray BuildProImage(const TConfig& config, const TParameter& parameters, const TProtonValideRx& valideRx,
                         const TProtonValideTx& valideTx, const TProtonStackRecords& records) {
    QByteArray out;
    plat::ByteWriter w(out);
    w.i32(ProFormatVersion);
    w.i32(ProHeaderSize);
    config.WriteImage(w);
    parameters.WriteImage(w);
    for (int r = 0; r < ProtonRxCount; ++r) {
        // An absent receiver writes only a size word of 0, which ParseProImage skips.
        if (!valideRx.Present(r)) {
            w.i32(0);
            continue;
        }
        w.i32(ProRxSectionSize);
        records.Rx[r].WriteImage(w);
        const float scale = ProtonRxSampleScale(records.Rx[r]);
        // The four signals use the scale of the record written just before them, so a reader can
        // derive the same scale after reading that record.
        for (int s = 0; s < ProtonSignalCount; ++s) WriteSamples(w, records.RawRx[s][r], scale);
    }
    if (valideTx.GeneratorPresent()) {
        w.i32(ProTxSectionSize);
        w.f32(records.TxTrueFrequency);
        records.Tx.WriteImage(w);
        for (const TProtonRawValue& channel : records.RawTx) WriteSamples(w, channel, TxScale(records.Tx));
    } else {
        // Without a generator a single 0 word ends the image.
        w.i32(0);
    }
    return out;
}

int TProtonProContents::ReceiverCount() const {
    int n = 0;
    for (bool p : RxPresent) n += p ? 1 : 0;
    return n;
}

void TProtonProContents::Reset() {
    Version = 0;
    HeaderSize = 0;
    Config = TConfig();
    Parameters = TParameter();
    for (bool& p : RxPresent) p = false;
    TxPresent = false;
    for (auto& signal : Records.RawRx)
        for (TProtonRawValue& raw : signal) raw.count = 0;
    for (TProtonRawValue& raw : Records.RawTx) raw.count = 0;
    for (TProtonRxRecord& rx : Records.Rx) rx = TProtonRxRecord();
    Records.Tx = TProtonTxRecord();
    Records.TxTrueFrequency = 0.0f;
}

std::unique_ptr<TProtonProContents> ParseProImage(const QByteArray& image) {
    auto c = std::make_unique<TProtonProContents>();
    ParseProImage(image, *c);
    return c;
}

void ParseProImage(const QByteArray& image, TProtonProContents& c) {
    // The reset keeps receivers absent from this image from keeping presence flags or records left
    // by an image parsed earlier into the same object.
    c.Reset();
    plat::ByteReader r(image);
    c.Version = ReadWord(r);
    c.HeaderSize = ReadWord(r);
    // Both fixed header images are checked for at once before either is read.
    Need(r, TConfig::ImageSize + TParameter::ImageSize);
    c.Config.ReadImage(r);
    c.Parameters.ReadImage(r);
    for (int rx = 0; rx < ProtonRxCount; ++rx) {
        const int32_t size = ReadWord(r);
        if (size == 0) continue;
        // Only 0 or ProRxSectionSize is accepted; any other size throws kErrRxSection.
        if (size != ProRxSectionSize) throw plat::Exception(kErrRxSection);
        Need(r, TProtonRxRecord::ImageSize);
        TProtonRxRecord& rec = c.Records.Rx[rx];
        rec.ReadImage(r);
        const float scale = ProtonRxSampleScale(rec);
        for (int s = 0; s < ProtonSignalCount; ++s) ReadSamples(r, c.Records.RawRx[s][rx], scale);
        // Presence is set only after the record and all four signals have been read.
        c.RxPresent[rx] = true;
    }
    const int32_t txSize = ReadWord(r);
    if (txSize == ProTxSectionSize) {
        Need(r, 4 + TProtonTxRecord::ImageSize);
        c.Records.TxTrueFrequency = r.f32();
        c.Records.Tx.ReadImage(r);
        for (TProtonRawValue& channel : c.Records.RawTx) ReadSamples(r, channel, TxScale(c.Records.Tx));
        c.TxPresent = true;
    } else if (txSize != 0) {
        throw plat::Exception(kErrTxSection);
    }
}

void WriteProFile(const QString& path, const QByteArray& image) {
    QString error;
    if (!plat::writeFileAtomic(path, image, &error))
        throw plat::Exception(QStringLiteral("Cannot create file %1").arg(path));
}

QByteArray BuildProtonSetupImage(const TProtonRxRecord (&rx)[ProtonRxCount], const TProtonTxRecord& tx) {
    QByteArray out;
    plat::ByteWriter w(out);
    // Four receiver images then the transmitter image, with no header, giving ProtonSetupFileSize
    // bytes.
    for (const TProtonRxRecord& rec : rx) rec.WriteImage(w);
    tx.WriteImage(w);
    return out;
}

int ParseProtonSetupImage(const QByteArray& image, TProtonRxRecord (&rx)[ProtonRxCount], TProtonTxRecord& tx) {
    plat::ByteReader r(image);
    int read = 0;
    for (TProtonRxRecord& rec : rx) {
        // Records already read stay overwritten and the rest keep their values; e.g. a 400-byte
        // image holds two 176-byte records whole, so 2 is returned.
        if (r.remaining() < TProtonRxRecord::ImageSize) return read;
        rec.ReadImage(r);
        ++read;
    }
    if (r.remaining() < TProtonTxRecord::ImageSize) return read;
    tx.ReadImage(r);
    return read + 1;
}
