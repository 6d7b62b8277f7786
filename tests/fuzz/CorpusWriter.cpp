// Writes the seed corpus of the fuzz targets into a folder, one subfolder
// per target: valid files made by the program's own writers, and crafted
// variants of them that a damaged or hostile file could hold (extreme stored
// integers, non-finite floats, cut records, huge counts).
//
//   fuzz_corpus_writer OUTDIR
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "app/Main.h"
#include "app/Maintools.h"
#include "engine/Config.h"
#include "engine/SoundingFile.h"
#include "engine/proton/ProtonRawFile.h"
#include "platform/FileIo.h"
#include "platform/StringList.h"

namespace {

// Bit patterns of the smallest and largest int32, written little-endian by put32.
constexpr uint32_t kIntMin = 0x80000000u;
constexpr uint32_t kIntMax = 0x7FFFFFFFu;
// Points per block of the sounding records and samples per receiver signal of
// the ".Pro" seeds (the transmitter channels hold half as many).
constexpr int kSoundingPoints = 16;
constexpr int kProSamples = 32;

// Absolute output folder, set in main before any save.
QString g_out;

// Writes data to g_out/target/name, creating the folder first. Any failure to open or to write in
// full ends the whole program with status 1.
void save(const char* target, const QString& name, const QByteArray& data) {
    const QString folder = plat::joinPath(g_out, QLatin1String(target));
    QDir().mkpath(folder);
    QFile f(plat::joinPath(folder, name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        std::exit(1);
    }
}

// Writes v little-endian at byte at. A word that would run past the end is silently skipped, so a
// patch beyond a short image leaves it as it was.
void put32(QByteArray& a, size_t at, uint32_t v) {
    if (at + 4 > size_t(a.size())) return;
    for (int i = 0; i < 4; ++i) a[qsizetype(at) + i] = char((v >> (8 * i)) & 0xFF);
}

// The float's IEEE bits, copied so that the patterns can be compared and written as integers.
uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Float patterns a file may hold where a reader expects a plain number.
struct FloatCase {
    const char* name;
    uint32_t bits;
};
// Each case is written over float fields by extremeFields and by the record, receiver and
// transmitter variants below.
const FloatCase kFloatCases[] = {
    {"nan", 0x7FC00000u},
    {"inf", 0x7F800000u},
    {"minus-inf", 0xFF800000u},
    {"max", floatBits(std::numeric_limits<float>::max())},
    {"minus-max", floatBits(-std::numeric_limits<float>::max())},
    {"zero", 0u},
};

// Integer and float fields of the TConfig and TParameter images.
const size_t kConfigInts[] = {
    TConfig::OffFlagPowerAuto, TConfig::OffStackMax, TConfig::OffAutoStackMax, TConfig::OffLoopType,
    TConfig::OffTurnNumber, TConfig::OffPowerPercent, TConfig::OffFlagStackMax, TConfig::OffStackOptimise,
    TConfig::OffPulseMoment, TConfig::OffSignalRecTime, TConfig::OffDelayTime, TConfig::OffPulseDuration,
    TConfig::OffNbPulse, TConfig::OffFilterType, TConfig::OffPowerLineFreq, TConfig::OffFilterOrder,
    TConfig::OffFlagNoiseLevel, TConfig::OffFlagAutoRangeValue, TConfig::OffConfigChanged,
    TConfig::OffSignalRecTime2, TConfig::OffPulseDuration2, TConfig::OffNoiseRecTime, TConfig::OffSignalRecTime3,
    TConfig::OffDelayTime3, TConfig::OffFlags};
// Float fields of the settings image, which each float case overwrites all together.
const size_t kConfigFloats[] = {TConfig::OffLarmorFreq, TConfig::OffLoopSize, TConfig::OffNoiseLevel,
                                TConfig::OffRangeValue, TConfig::OffAutoRangeValue};
const size_t kParameterInts[] = {TParameter::OffPhCalib, TParameter::OffPhSignal, TParameter::OffUGenMax,
                                 TParameter::OffStackCorrect, TParameter::OffStackError,
                                 TParameter::OffPulseNumber, TParameter::OffLastMoment, TParameter::OffStackCount};
const size_t kParameterFloats[] = {TParameter::OffKAmpl, TParameter::OffIAnt, TParameter::OffNoise,
                                   TParameter::OffRangeReel, TParameter::OffAdcScale, TParameter::OffCurrentScale,
                                   TParameter::OffUant, TParameter::OffZAnt, TParameter::OffUGen,
                                   TParameter::OffSampleInterval, TParameter::OffBatterie};

// Names a field by its offset, for example "cfg36". The text sits in one static buffer that the
// next call overwrites, so every caller turns it into a QString at once.
const char* fieldName(size_t off, bool config) {
    static char buf[32];
    std::snprintf(buf, sizeof buf, "%s%zu", config ? "cfg" : "par", off);
    return buf;
}

// Every integer of the configuration and parameter images at the given
// offsets (all of them at once where more than one is given) set to INT_MIN
// and INT_MAX, one file each; every float to each float case.
void extremeFields(const char* target, const QString& stem, const QByteArray& valid,
                   const std::vector<size_t>& configAt, const std::vector<size_t>& parametersAt) {
    // For each of the two extreme integers there is one file per settings integer, per sequence
    // word and per parameter integer, plus one divider-bytes file. Each file sets the field in
    // every image copy given.
    for (const auto& [v, tag] : {std::pair{kIntMin, "int-min"}, std::pair{kIntMax, "int-max"}}) {
        for (size_t off : kConfigInts) {
            QByteArray a = valid;
            for (size_t base : configAt) put32(a, base + off, v);
            save(target, QStringLiteral("%1-%2-%3").arg(stem, QLatin1String(fieldName(off, true)), QLatin1String(tag)), a);
        }
        for (size_t w = 0; w < 11; ++w) {
            QByteArray a = valid;
            // The eleven sequence words follow one another at a 4-byte stride.
            for (size_t base : configAt) put32(a, base + TConfig::OffSequenceWords + 4 * w, v);
            save(target, QStringLiteral("%1-word%2-%3").arg(stem).arg(w).arg(QLatin1String(tag)), a);
        }
        {
            QByteArray a = valid;
            for (size_t base : configAt) {
                // These fields are patched one byte at a time rather than as 32-bit words. The
                // divider gets the low byte of v followed by its high byte (00 80 for int-min, FF
                // 7F for int-max), and the dead-time and second-pulse-phase bytes get FF.
                a[qsizetype(base + TConfig::OffProtonSampleRateDivider)] = char(v & 0xFF);
                a[qsizetype(base + TConfig::OffProtonSampleRateDivider + 1)] = char(v >> 24);
                a[qsizetype(base + TConfig::OffDeadTime)] = char(0xFF);
                a[qsizetype(base + TConfig::OffPhaseSecondPulse)] = char(0xFF);
            }
            save(target, QStringLiteral("%1-divider-bytes-%2").arg(stem, QLatin1String(tag)), a);
        }
        for (size_t off : kParameterInts) {
            QByteArray a = valid;
            for (size_t base : parametersAt) put32(a, base + off, v);
            save(target, QStringLiteral("%1-%2-%3").arg(stem, QLatin1String(fieldName(off, false)), QLatin1String(tag)), a);
        }
    }
    // One file per float case, with every float field of every image copy set at once.
    for (const FloatCase& fc : kFloatCases) {
        QByteArray a = valid;
        for (size_t base : configAt)
            for (size_t off : kConfigFloats) put32(a, base + off, fc.bits);
        for (size_t base : parametersAt)
            for (size_t off : kParameterFloats) put32(a, base + off, fc.bits);
        save(target, QStringLiteral("%1-floats-%2").arg(stem, QLatin1String(fc.name)), a);
    }
}

// Each cut length n inside 0 to size − 1 saves the first n bytes. Other lengths, including the
// full size, save nothing.
void cuts(const char* target, const QString& stem, const QByteArray& valid, std::initializer_list<qsizetype> at) {
    for (qsizetype n : at)
        if (n >= 0 && n < valid.size()) save(target, QStringLiteral("%1-cut%2").arg(stem).arg(n), valid.left(n));
}

// ------------------------------------------------------------ sounding file

std::unique_ptr<TSignal> momentRecord(int m, int points) {
    auto r = std::make_unique<TSignal>();
    r->PulseMoment = 5;
    r->LarmorFreq = 2100.0f;
    r->LoopType = 1;
    r->LoopSize = 50.0f;
    r->NbPulse = 1;
    r->SampleInterval = 0.5f;
    // The counts sit at the even word positions, and word 10 is 5.
    const int32_t words[11] = {points, 0, points, 0, points, 0, points, 0, points, 0, 5};
    std::memcpy(r->SequenceWords, words, sizeof words);
    r->StackCorrect = 3;
    r->PulseNumber = m;
    r->LastMoment = 2;
    r->Noise = 12.5f + float(m);
    r->UGen = 100.0f * float(m + 1);
    r->Batterie = 12.2f;
    // The samples depend on block k, sample i and a decay, so different blocks and points hold
    // different values.
    for (int k = 0; k < SignalBlockCount; ++k) {
        r->Blocks[k].count = points;
        for (int i = 0; i < points; ++i) {
            r->Blocks[k].re[i] = float(100 * k + i) * std::exp(-0.05f * float(i));
            r->Blocks[k].im[i] = -float(i) * 0.25f;
        }
    }
    for (int p = 0; p < 2; ++p) {
        TSignalResult& res = r->Results[p];
        // The moment m changes Q, E0, Noise, UGen and PulseNumber, so the records of one image
        // differ.
        res.Q = 1.5f * float(m + 1) + float(p);
        res.CurrentPhase = 10.0f;
        res.Frequency = 2100.0f;
        res.Phase = 45.0f;
        res.E0 = 200.0f - float(m);
        res.T2Star = 150.0f;
        res.Noise = 12.0f;
    }
    return r;
}

QByteArray soundingImage(int modelCode, int stored, int points) {
    SoundingHeader h;
    h.ModelCode = modelCode;
    // Model 64 gets a second name, for the multi-receiver seed.
    std::strcpy(h.Name, modelCode == 64 ? "Brova Mesk" : "Brova");
    h.State = 1;
    h.RestartMoment = 1;
    h.HardConfig.UdcMax = 400;
    h.Config.PulseMoment = 5;
    h.Config.LarmorFreq = 2100.0f;
    h.Config.LoopType = 2;
    h.Config.LoopSize = 50.0f;
    h.Config.NbPulse = 1;
    // The comment holds a CR LF line break.
    h.Config.SetComment(QStringLiteral("dune field\r\nnorth"));
    // LastMoment of stored − 1 writes all the records. stored 0 gives -1, so only the header is
    // written.
    h.Parameters.LastMoment = stored - 1;
    h.Parameters.PulseNumber = stored - 1;
    h.Parameters.SampleInterval = 0.5f;
    std::vector<std::unique_ptr<TSignal>> owned;
    std::vector<const TSignal*> records;
    for (int m = 0; m < stored; ++m) {
        owned.push_back(momentRecord(m, points));
        records.push_back(owned.back().get());
    }
    return SoundingImage(h, records);
}

void soundingCorpus() {
    const char* t = "fuzz_soundingfile";
    const QByteArray valid = soundingImage(9, 3, kSoundingPoints);
    save(t, "valid-basic-3-moments", valid);
    save(t, "valid-multi-receiver", soundingImage(64, 2, 20));
    save(t, "valid-no-moment", soundingImage(9, 0, 0));
    // The first record starts right after the header.
    const size_t record0 = SoundingHeader::ImageSize;
    // The cuts fall inside and at the end of the header, in record 0's settings (500 < 940), in
    // block 0's samples (1100 lies after its count word at 1068), and in the last record's results
    // (10 bytes before the end).
    cuts(t, "basic", valid, {0, 3, 100, qsizetype(record0) - 1, qsizetype(record0), qsizetype(record0) + 500,
                             qsizetype(record0) + 1100, valid.size() - 10});
    // The first block count of record 0, after its settings, parameters and weights.
    const size_t count0 = record0 + TConfig::ImageSize + TParameter::ImageSize + 24;
    for (const auto& [v, tag] : {std::pair{kIntMax, "int-max"}, std::pair{kIntMin, "int-min"},
                                 std::pair{0xFFFFFFFFu, "minus-one"}, std::pair{76801u, "capacity-plus-one"},
                                 std::pair{76800u, "capacity-short-data"}}) {
        QByteArray a = valid;
        put32(a, count0, v);
        save(t, QStringLiteral("block-count-%1").arg(QLatin1String(tag)), a);
    }
    for (const auto& [off, tag] : {std::pair{size_t(SoundingHeader::OffModelCode), "model"},
                                   std::pair{size_t(SoundingHeader::OffState), "state"},
                                   std::pair{size_t(SoundingHeader::OffRestartMoment), "restart"}})
        for (uint32_t v : {kIntMin, kIntMax}) {
            QByteArray a = valid;
            put32(a, off, v);
            save(t, QStringLiteral("header-%1-%2").arg(QLatin1String(tag)).arg(v == kIntMin ? "int-min" : "int-max"), a);
        }
    for (uint32_t v : {kIntMin, kIntMax}) {
        QByteArray a = valid;
        // Every 4-byte word of the hardware configuration gets the same value.
        for (size_t off = 0; off < StHardConfig::ImageSize; off += 4) put32(a, SoundingHeader::OffHardConfig + off, v);
        save(t, QStringLiteral("hardconfig-all-%1").arg(v == kIntMin ? "int-min" : "int-max"), a);
    }
    // The name without a terminator.
    {
        QByteArray a = valid;
        // All InstrumentNameSize bytes are 'N', leaving no terminator.
        for (size_t i = 0; i < InstrumentNameSize; ++i) a[qsizetype(SoundingHeader::OffName + i)] = 'N';
        save(t, "name-unterminated", a);
    }
    // Header and record 0 carry the same extreme field.
    extremeFields(t, QStringLiteral("field"), valid, {SoundingHeader::OffConfig, record0},
                  {SoundingHeader::OffParameters, record0 + TConfig::ImageSize});
    // Non-finite results and weights of record 0.
    for (const FloatCase& fc : kFloatCases) {
        QByteArray a = valid;
        const size_t weights = record0 + TConfig::ImageSize + TParameter::ImageSize;
        for (size_t i = 0; i < 6; ++i) put32(a, weights + 4 * i, fc.bits);
        // The 56 result bytes close the record's fixed part, and the points of the six blocks (8 ×
        // 16 × 6 = 768 bytes) come before them. The 14 words are the two results of 7 floats.
        const size_t results = record0 + SoundingRecordFixedSize - 56 + 8 * kSoundingPoints * 6;
        for (size_t i = 0; i < 14; ++i) put32(a, results + 4 * i, fc.bits);
        // The words right after block 0's count are its first samples.
        for (size_t i = 0; i < size_t(kSoundingPoints); ++i) put32(a, count0 + 4 + 4 * i, fc.bits);
        save(t, QStringLiteral("record-values-%1").arg(QLatin1String(fc.name)), a);
    }
}

// ------------------------------------------------------------ ".Pro"

void fill(TProtonRawValue& raw, int n, int seed) {
    // Values around 32768: a sine of amplitude 2000 plus a small ripple from -3 to 3, with the
    // seed shifting the phase so that each channel differs.
    for (int i = 0; i < n; ++i)
        raw.value[i] = uint16_t(32768 + int(2000.0 * std::sin(0.7 * double(i + seed))) + (i % 7) - 3);
    raw.count = n;
}

struct ProStack {
    TConfig config;
    TParameter parameters;
    TProtonValideRx valideRx;
    TProtonValideTx valideTx;
    std::unique_ptr<TProtonStackRecords> records = std::make_unique<TProtonStackRecords>();

    // Each receiver in present gets an entry, a record and samples in every signal. A generator
    // adds the transmitter with two channels of half as many samples.
    explicit ProStack(std::initializer_list<int> present, bool generator, int samples) {
        config.LarmorFreq = 2345.6f;
        config.PulseMoment = 5;
        config.NbPulse = 1;
        config.ProtonSampleRateDivider = 4;
        config.PhaseSecondPulse = 50;
        // The sample count goes in words 0, 4 and 8, half of it in words 2 and 6, and 5 in word
        // 10.
        const int32_t words[11] = {samples, 0, samples / 2, 0, samples, 0, samples / 2, 0, samples, 0, 5};
        std::memcpy(config.SequenceWords, words, sizeof words);
        parameters.KAmpl = 0.5f;
        parameters.StackCorrect = 2;
        parameters.PulseNumber = 1;
        parameters.SampleInterval = 0.5f;
        for (int r : present) {
            valideRx.Entry[r] = r;
            TProtonRxRecord& rx = records->Rx[r];
            rx.Version = 0x01000004;
            rx.Config.LoopShape = 1 + r;
            rx.Config.LoopSize = 50.0f;
            rx.Config.Turns = 1;
            rx.Config.SampleRateDivider = 4;
            rx.Config.Segments[TProtonRxConfig::PhaseSignSegment] = -1;
            rx.Calibration[CalGain1] = 1.5f + float(r);
            rx.Calibration[CalGain2] = 2.0f;
            rx.Noise = 20.0f;
            for (int s = 0; s < ProtonSignalCount; ++s) fill(records->RawRx[s][r], samples, 10 * r + s);
        }
        if (generator) {
            valideTx.Generator = 0;
            records->TxTrueFrequency = 2345.0f;
            records->Tx.Generator.ChannelScale = 0.5f;
            records->Tx.Transmit.LoopVoltage = 321.0f;
            records->Tx.Transmit.LoopImpedance = 7.5f;
            fill(records->RawTx[0], samples / 2, 3);
            fill(records->RawTx[1], samples / 2, 4);
        }
    }
    QByteArray image() const { return BuildProImage(config, parameters, valideRx, valideTx, *records); }
};

void proCorpus(const char* t) {
    // The main seed has receivers 0 and 2 (named rx1 and rx3 in the file names), the transmitter
    // and 32 samples per signal.
    const QByteArray valid = ProStack({0, 2}, true, kProSamples).image();
    save(t, "valid-rx1-rx3-tx", valid);
    save(t, "valid-all-receivers", ProStack({0, 1, 2, 3}, true, 48).image());
    save(t, "valid-no-transmitter", ProStack({0}, false, 48).image());
    save(t, "valid-transmitter-only", ProStack({}, true, 48).image());
    // A receiver and a transmitter that are present but hold no samples.
    save(t, "valid-empty-signals", ProStack({1}, true, 0).image());

    // The image starts with two words, a version at 0 and a header size at 4, followed by the
    // settings and the parameters.
    const size_t header = 8;
    // Example: 8 + 940 + 104 = 1052.
    const size_t rx1 = header + TConfig::ImageSize + TParameter::ImageSize;   // size word of receiver 1
    // The byte count is followed by that signal's samples, 4 bytes each.
    const size_t sig0 = rx1 + 4 + TProtonRxRecord::ImageSize;                 // byte count of its noise signal
    // The cuts fall in the leading words, inside the settings, at and inside receiver 1's size
    // word, at its first byte count, inside its samples, and near the end.
    cuts(t, "rx1-rx3-tx", valid, {0, 4, 6, 8, 500, qsizetype(rx1), qsizetype(rx1) + 2, qsizetype(sig0),
                                  qsizetype(sig0) + 100, valid.size() - 100, valid.size() - 1});

    // Saves a copy of the valid image with the word at at replaced by v.
    auto patched = [&](const QString& name, size_t at, uint32_t v) {
        QByteArray a = valid;
        put32(a, at, v);
        save(t, name, a);
    };
    patched("header-size-1040", 4, 1040);
    patched("header-size-int-min", 4, kIntMin);
    patched("version-int-max", 0, kIntMax);
    patched("rx-size-175", rx1, 175);
    patched("rx-size-minus-one", rx1, 0xFFFFFFFFu);
    patched("rx-size-int-max", rx1, kIntMax);
    // Byte counts are 4 per sample, so "ten" is not a whole number of samples and "minus-four" is
    // negative.
    for (const auto& [v, tag] : {std::pair{kIntMax, "int-max"}, std::pair{kIntMin, "int-min"},
                                 std::pair{0xFFFFFFFCu, "minus-four"}, std::pair{10u, "ten"},
                                 std::pair{uint32_t(4 * 131073), "past-capacity"},
                                 std::pair{uint32_t(4 * 65537), "past-raw-capacity"}})
        patched(QStringLiteral("byte-count-%1").arg(QLatin1String(tag)), sig0, v);
    // The transmitter block: its size word, then frequency, record and channels.
    const size_t txSize = size_t(valid.size()) - 4 - 2 * kProSamples - 4 - 2 * kProSamples - TProtonTxRecord::ImageSize - 4 - 4;
    patched("tx-size-zero", txSize, 0);
    patched("tx-size-71", txSize, 71);
    patched("tx-size-int-min", txSize, kIntMin);
    for (const FloatCase& fc : kFloatCases) {
        // The frequency follows the 4-byte size word, and the record starts 8 bytes after it.
        patched(QStringLiteral("tx-frequency-%1").arg(QLatin1String(fc.name)), txSize + 4, fc.bits);
        patched(QStringLiteral("tx-channel-scale-%1").arg(QLatin1String(fc.name)),
                txSize + 8 + TProtonTxRecord::OffChannelScale, fc.bits);
        // Both gain factors of receiver 1, and its samples.
        QByteArray a = valid;
        // Receiver 1's record begins after its 4-byte size word.
        put32(a, rx1 + 4 + TProtonRxRecord::OffCalibration + 4 * CalGain1, fc.bits);
        put32(a, rx1 + 4 + TProtonRxRecord::OffCalibration + 4 * CalGain2, fc.bits);
        save(t, QStringLiteral("rx-gains-%1").arg(QLatin1String(fc.name)), a);
        QByteArray b = valid;
        for (size_t i = 0; i < size_t(kProSamples); ++i) put32(b, sig0 + 4 + 4 * i, fc.bits);
        save(t, QStringLiteral("rx-samples-%1").arg(QLatin1String(fc.name)), b);
    }
    // The first channel's count word comes right after the transmitter record.
    patched("tx-channel-count-int-max", txSize + 8 + TProtonTxRecord::ImageSize, kIntMax);
    // Every word of receiver 1's record, and of the transmitter record.
    for (const auto& [v, tag] : {std::pair{kIntMin, "int-min"}, std::pair{kIntMax, "int-max"}}) {
        QByteArray a = valid;
        for (size_t off = 0; off < TProtonRxRecord::ImageSize; off += 4) put32(a, rx1 + 4 + off, v);
        save(t, QStringLiteral("rx-record-all-%1").arg(QLatin1String(tag)), a);
        QByteArray b = valid;
        for (size_t off = 0; off < TProtonTxRecord::ImageSize; off += 4) put32(b, txSize + 8 + off, v);
        save(t, QStringLiteral("tx-record-all-%1").arg(QLatin1String(tag)), b);
        QByteArray c = valid;
        // The phase-sign segment word inside receiver 1's configuration.
        put32(c, rx1 + 4 + TProtonRxRecord::OffConfig + TProtonRxConfig::OffSegments +
                     4 * TProtonRxConfig::PhaseSignSegment, v);
        save(t, QStringLiteral("phase-sign-%1").arg(QLatin1String(tag)), c);
    }
    // The settings start after the two leading words, and the parameters follow them.
    extremeFields(t, QStringLiteral("field"), valid, {header}, {header + TConfig::ImageSize});
}

// ------------------------------------------------------------ "Proton.Mrp"

void setupCorpus() {
    const char* t = "fuzz_proton_setup";
    // A setup image of the receiver and transmitter records alone, with no samples.
    ProStack s({0, 2}, true, 0);
    const QByteArray valid = BuildProtonSetupImage(s.records->Rx, s.records->Tx);
    save(t, "valid-rx1-rx3", valid);
    ProStack none({}, false, 0);
    save(t, "valid-none-present", BuildProtonSetupImage(none.records->Rx, none.records->Tx));
    cuts(t, "rx1-rx3", valid, {0, 100, 176, 500, 704, 771});
    // The valid image with 100 extra bytes after its end.
    save(t, "longer", valid + QByteArray(100, '\x7F'));
    // Indices 0 to 3 are receiver records and 4 is the transmitter. The records lie back to back,
    // so the transmitter starts at 4 × the receiver size.
    for (int r = 0; r < 5; ++r) {
        const size_t base = size_t(r) * TProtonRxRecord::ImageSize;
        const size_t size = r < 4 ? TProtonRxRecord::ImageSize : TProtonTxRecord::ImageSize;
        for (const auto& [v, tag] : {std::pair{kIntMin, "int-min"}, std::pair{kIntMax, "int-max"},
                                     std::pair{0xFFFFFFFFu, "minus-one"}, std::pair{0x7F800000u, "inf"},
                                     std::pair{0xFF7FFFFFu, "minus-max"}}) {
            QByteArray a = valid;
            for (size_t off = 0; off < size; off += 4) put32(a, base + off, v);
            save(t, QStringLiteral("%1-all-%2").arg(r < 4 ? QStringLiteral("rx%1").arg(r + 1) : QStringLiteral("tx"),
                                                   QLatin1String(tag)),
                 a);
        }
    }
    // Single fields of receiver 1 that the receiver panels show.
    for (const auto& [off, tag] : {std::pair{size_t(TProtonRxRecord::OffVersion), "version"},
                                   std::pair{size_t(TProtonRxRecord::OffConfig) + TProtonRxConfig::OffLoopShape, "loop-shape"},
                                   std::pair{size_t(TProtonRxRecord::OffConfig) + TProtonRxConfig::OffTurns, "turns"},
                                   std::pair{size_t(TProtonRxRecord::OffConfig) + TProtonRxConfig::OffSampleRateDivider, "divider"}})
        for (uint32_t v : {kIntMin, kIntMax, 0u}) {
            QByteArray a = valid;
            put32(a, off, v);
            save(t, QStringLiteral("rx1-%1-%2").arg(QLatin1String(tag)).arg(v == kIntMin ? "int-min" : v == kIntMax ? "int-max" : "zero"), a);
        }
}

// ------------------------------------------------------------ settings files

void settingsCorpus(TMainFrm& main) {
    // All three settings targets get the same seeds.
    const char* const targets[] = {"fuzz_settings_list", "fuzz_config_file", "fuzz_lastconfig"};
    // The main window's own file, with the default controls and with a
    // double-pulse set-up and a comment of several lines.
    const QString path = plat::joinPath(fuzzing::ScratchFolder(), QStringLiteral("written.cfg"));
    // SaveToFile writes the main window's controls to a scratch file, which is read back as the
    // defaults. After ShowUserConfig puts the changed record into the controls, a second save
    // gives the changed file.
    TMainUserConfig::SaveToFile(path);
    QByteArray defaults;
    plat::readWholeFile(path, defaults);
    TUserConfig record;
    record.NbPulse = 1;
    record.PulseMoment = 27;
    record.LarmorFreq = 2345.6f;
    record.SetComment(QStringLiteral("north shore\r\n\r\nsecond line"));
    record.ShowUserConfig();
    TMainUserConfig::SaveToFile(path);
    QByteArray changed;
    plat::readWholeFile(path, changed);
    // The record's own string list, as a third valid form.
    const QByteArray recordList = record.ToStrings().toText();

    plat::StringList list;
    list.setText(defaults);
    QStringList keys;
    // Keys are the names of the lines before the first "Comment" line, so the comment and
    // everything after it are never patched.
    for (const QString& line : list.lines()) {
        const QString name = plat::StringList::nameOf(line);
        if (name == QLatin1String("Comment")) break;
        keys << name;
    }
    // Returns the defaults with value set on key, or on every key when key is empty.
    auto withValue = [&](const QString& key, const QString& value) {
        plat::StringList l;
        l.setText(defaults);
        for (const QString& k : keys)
            if (key.isEmpty() || k == key) l.setValue(k, value);
        return l.toText();
    };
    for (const char* t : targets) {
        save(t, "valid-defaults", defaults);
        save(t, "valid-double-pulse-comment", changed);
        save(t, "valid-record-list", recordList);
        save(t, "empty", QByteArray());
        // Names with no values, plus stray CR characters.
        save(t, "no-separators", QByteArray("LoopType\nLarmorFreq\n\r\n\r"));
        save(t, "cut", defaults.left(defaults.size() / 2));
        // A comment far longer than its 511-byte field, in two-byte
        // characters: it is cut at a whole character, and at once.
        save(t, "comment-longer-than-its-field", defaults + QString(3000, QChar(0xE9)).toUtf8() + "\r\n");
        for (const auto& [value, tag] :
             {std::pair{"-2147483648", "int-min"}, std::pair{"2147483647", "int-max"},
              std::pair{"2147483648", "int-max-plus-one"}, std::pair{"-2147483649", "int-min-minus-one"},
              std::pair{"99999999999999999999", "huge"}, std::pair{"nan", "nan"}, std::pair{"inf", "inf"},
              std::pair{"-1e400", "minus-1e400"}, std::pair{"3.5e38", "past-float"}, std::pair{"", "empty"},
              std::pair{"-1", "minus-one"}, std::pair{"0", "zero"}}) {
            // One file per value, with every key set to it.
            save(t, QStringLiteral("all-%1").arg(QLatin1String(tag)), withValue(QString(), QLatin1String(value)));
        }
        for (const QString& key : keys) {
            save(t, QStringLiteral("%1-int-min").arg(key), withValue(key, QStringLiteral("-2147483648")));
            save(t, QStringLiteral("%1-int-max").arg(key), withValue(key, QStringLiteral("2147483647")));
        }
    }
    (void)main;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    // The application exists before the main window is fetched or any file is written.
    fuzzing::EnsureApplication();
    // Made absolute once, so every save below uses the same folder.
    g_out = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    TMainFrm& main = fuzzing::MainWindow();
    soundingCorpus();
    // The same ".Pro" seeds go to both raw-file targets.
    proCorpus("fuzz_proton_rawfile");
    proCorpus("fuzz_viewer_rawfile");
    setupCorpus();
    settingsCorpus(main);
    return 0;
}
