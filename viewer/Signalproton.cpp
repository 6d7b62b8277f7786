#include "viewer/Signalproton.h"

#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/ByteImage.h"
#include "platform/FileIo.h"
#include "platform/Format.h"
#include "platform/Services.h"

namespace {

const char* const kErrConfigBlock = "Error On BlocSize Config or Parameter";
const char* const kErrRxBlock = "Error On BlocSize Rx";
const char* const kErrByteCount = "Error On Channel Byte Count";

// Reads an int32 when four bytes remain; false at the end of the file.
bool readWord(plat::ByteReader& r, int32_t& v) {
    if (r.remaining() < 4) return false;
    v = r.i32();
    return true;
}

// Reads up to n bytes into dst; false (with what there was copied) when the
// file ends first.
bool readBytes(plat::ByteReader& r, void* dst, size_t n) {
    const size_t got = std::min(n, r.remaining());
    r.bytes(dst, got);
    return got == n;
}

} // namespace

void TConfig::read(plat::ByteReader& r) {
    FlagPowerAuto = r.i32();
    LarmorFreq = r.f32();
    StackMax = r.i32();
    AutoStackMax = r.i32();
    LoopType = r.i32();
    LoopSize = r.f32();
    TurnNumber = r.i32();
    PowerPercent = r.i32();
    FlagStackMax = r.i32();
    StackOptimise = r.i32();
    PulseMoment = r.i32();
    SignalRecTime = r.i32();
    DelayTime = r.i32();
    PulseDuration = r.i32();
    NbPulse = r.i32();
    for (int32_t& w : SequenceWords) w = r.i32();
    FilterType = r.i32();
    PowerLineFreq = r.i32();
    FilterOrder = r.i32();
    FlagNoiseLevel = r.i32();
    NoiseLevel = r.f32();
    FlagAutoRangeValue = r.i32();
    RangeValue = r.f32();
    AutoRangeValue = r.f32();
    r.fixedText(DirectoryName, sizeof DirectoryName);
    r.fixedText(Comment, sizeof Comment);
    ConfigChanged = r.i32();
    SignalRecTime2 = r.i32();
    PulseDuration2 = r.i32();
    NoiseRecTime = r.i32();
    SignalRecTime3 = r.i32();
    DelayTime3 = r.i32();
    ProtonSampleRateDivider = r.i16();
    DeadTime = r.u8();
    PhaseSecondPulse = r.u8();
    Flags = r.u32();
    r.skip(4);
}

void TParameter::read(plat::ByteReader& r) {
    KAmpl = r.f32();
    IAnt = r.f32();
    Noise = r.f32();
    PhCalib = r.i32();
    PhSignal = r.i32();
    RangeReel = r.f32();
    AdcScale = r.f32();
    CurrentScale = r.f32();
    Uant = r.f32();
    ZAnt = r.f32();
    UGen = r.f32();
    UGenMax = r.i32();
    StackCorrect = r.i32();
    StackError = r.i32();
    PulseNumber = r.i32();
    LastMoment = r.i32();
    SampleInterval = r.f32();
    Batterie = r.f32();
    StackCount = r.i32();
    r.skip(24 + 4);
}

bool TBrovaProton::LoadFromFile(const QString& fileName) {
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) return true;
    QByteArray image;
    QString reason;
    if (!plat::readWholeFile(fileName, image, &reason)) {
        plat::services().showException(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, reason));
        return false;
    }
    try {
        LoadFromImage(image);
    } catch (const std::exception& e) {
        plat::services().showException(QString::fromStdString(e.what()));
        return false;
    }
    return true;
}

void TBrovaProton::LoadFromImage(const QByteArray& image) {
    plat::ByteReader r(image);
    readSections(r);
    // Receiver 1's fourth signal shows the first transmitter pulse.
    TTabXY& spin = Rx[3][0];
    spin.Count = Tx[0].Count;
    std::copy_n(Tx[0].Values.begin(), std::max<int32_t>(spin.Count, 0), spin.Values.begin());
}

// Reads the sections in file order. Returns quietly where the file ends;
// throws on a block size or byte count that cannot be right.
void TBrovaProton::readSections(plat::ByteReader& r) {
    int32_t word = 0;
    if (r.remaining() >= 4) r.skip(4); // format version, not used
    int32_t headerSize = 0;
    if (!readWord(r, headerSize) || headerSize != HeaderBlockSize) throw plat::Exception(kErrConfigBlock);

    // Configuration and parameters; a short file leaves the rest at zero.
    std::array<char, TConfig::ImageSize + TParameter::ImageSize> header{};
    const bool headerWhole = readBytes(r, header.data(), header.size());
    plat::ByteReader hr(header.data(), header.size());
    Config.read(hr);
    Parameter.read(hr);
    if (!headerWhole) return;

    for (int rx = 0; rx < NbReceiver; ++rx) {
        if (!readWord(r, word)) return;
        if (word == 0) continue; // receiver absent
        if (word != RxBlockSize) throw plat::Exception(kErrRxBlock);
        // A block cut short keeps the bytes that came, its divider with them.
        const size_t came = std::min(RxHeader[rx].size(), r.remaining());
        RxDividerRead[rx] = came >= RxDividerOffset + 4;
        if (!readBytes(r, RxHeader[rx].data(), RxHeader[rx].size())) return;
        RxPresent[rx] = true;
        for (int s = 0; s < NbSignal; ++s)
            if (!readChannel(r, Rx[s][rx])) return;
    }

    if (!readWord(r, word)) return;
    if (word == 0) return; // no transmitter block
    if (r.remaining() < 4) return;
    TxTrueFreq = r.f32();
    if (!readBytes(r, TxHeader.data(), TxHeader.size())) return;
    for (TTabXY& channel : Tx)
        if (!readChannel(r, channel)) return;
}

// One channel section: a byte count, then that many bytes of samples. At most
// the channel's capacity is kept and the rest skipped; a count the file does
// not hold in full keeps the whole samples that are there. False when the
// file ended.
bool TBrovaProton::readChannel(plat::ByteReader& r, TTabXY& channel) {
    int32_t bytes = 0;
    if (!readWord(r, bytes)) return false;
    if (bytes < 0) throw plat::Exception(kErrByteCount);
    const size_t wanted = static_cast<size_t>(bytes);
    const size_t present = std::min(wanted, r.remaining());
    const size_t samples = std::min<size_t>(present / 4, TTabXY::Capacity);
    for (size_t i = 0; i < samples; ++i) channel.Values[i] = r.f32();
    channel.Count = static_cast<int32_t>(samples);
    r.skip(present - samples * 4);
    return present == wanted;
}

int32_t TBrovaProton::RxSampleRateDivider(int receiver) const {
    if (receiver < 0 || receiver >= NbReceiver) return 0;
    plat::ByteReader r(reinterpret_cast<const char*>(RxHeader[receiver].data()), RxHeader[receiver].size());
    r.seek(RxDividerOffset);
    return r.i32();
}

int32_t TBrovaProton::SampleRateDivider() const {
    if (RxPresent[0] || RxDividerRead[0]) return RxSampleRateDivider(0);
    const int32_t fromConfig = Config.ProtonSampleRateDivider;
    return (fromConfig >= 1 && fromConfig <= 8) ? fromConfig : 4;
}

double TBrovaProton::RawSamplePeriodUs() const {
    return double(SampleRateDivider()) * 1000000.0 / RawSampleClockHz;
}

float TBrovaProton::PlotStep() const {
    return static_cast<float>(SampleRateDivider()) / static_cast<float>(RawSampleClockHz);
}

QStringList TBrovaProton::HeaderLines() const {
    using plat::formatFloat;
    const QString d1 = QStringLiteral("0.0");
    QStringList lines;
    lines << QStringLiteral("Moment <Q> : ") + QString::number(int64_t(Parameter.PulseNumber) + 1);
    lines << QStringLiteral("Stack : ") + QString::number(Parameter.StackCorrect);
    lines << QStringLiteral("Larmor frequency (Hz) : ") + formatFloat(d1, Config.LarmorFreq);
    lines << QStringLiteral("Tx true Freq : ") + formatFloat(d1, TxTrueFreq);
    lines << QStringLiteral("Raw Sample Period (Us): ") + formatFloat(d1, RawSamplePeriodUs()) + QStringLiteral(" ");
    lines << QStringLiteral("Rx gain factor  : ") + formatFloat(QStringLiteral("#.##"), Parameter.KAmpl);
    lines << QStringLiteral("Loop impedance  : ") + formatFloat(d1, Parameter.ZAnt);
    lines << QStringLiteral("Noise  (nV) : ") + formatFloat(d1, Parameter.Noise);
    lines << QStringLiteral("Batteries  (V) : ") + formatFloat(d1, Parameter.Batterie);
    lines << QStringLiteral("Tx Loop voltage (V) : ") + formatFloat(d1, Parameter.Uant);
    lines << QStringLiteral("Nb pulse : ") + QString::number(int64_t(Config.NbPulse) + 1);
    QString words;
    for (int i = 0; i <= 10; i += 2) words += QString::fromStdString(plat::cformat("%4i ", Config.SequenceWords[i]));
    lines << words;
    lines << QStringLiteral("-------------------");
    return lines;
}

QString TBrovaProton::ChangeFileExt(const QString& fileName, const QString& ending) {
    const qsizetype slash = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString stem = (dot > slash) ? fileName.left(dot) : fileName;
    return stem + ending;
}

void TBrovaProton::AppendSampleLine(QByteArray& out, float v) {
    // The float times 10^4 is exact in a double (24 + 14 bits), so rounding it
    // to an integer gives the four decimals with halves away from zero, as the
    // general formatter does, without its exact decimal expansion per sample.
    const double scaled = double(v) * 10000.0;
    if (!std::isfinite(scaled)) {
        out += plat::cformat("%6.4f\r\n", double(v));
        return;
    }
    if (std::fabs(scaled) >= 1e17) {
        // A float this large is a whole number (far wider than six
        // characters): there is no half to round, and std::to_chars writes
        // its exact digits, with '.' whatever the process locale.
        char big[64];
        const std::to_chars_result r = std::to_chars(big, big + sizeof big, double(v), std::chars_format::fixed, 4);
        out.append(big, r.ptr - big);
        out += "\r\n";
        return;
    }
    const long long units = std::llround(scaled);
    const unsigned long long mag = static_cast<unsigned long long>(units < 0 ? -units : units);
    char buf[48];
    char* p = buf + sizeof buf;
    *--p = '\n';
    *--p = '\r';
    unsigned long long frac = mag % 10000, whole = mag / 10000;
    for (int i = 0; i < 4; ++i) { *--p = char('0' + frac % 10); frac /= 10; }
    *--p = '.';
    do { *--p = char('0' + whole % 10); whole /= 10; } while (whole);
    if (units < 0) *--p = '-';
    const ptrdiff_t len = (buf + sizeof buf) - p - 2; // without the line end
    for (ptrdiff_t i = len; i < 6; ++i) *--p = ' ';
    out.append(p, (buf + sizeof buf) - p);
}

QByteArray TBrovaProton::ChannelText(const TTabXY& channel) {
    QByteArray out;
    const int32_t n = std::clamp<int32_t>(channel.Count, 0, TTabXY::Capacity);
    out.reserve(qsizetype(n) * 12);
    for (int32_t i = 0; i < n; ++i) AppendSampleLine(out, channel.Values[i]);
    return out;
}

void TBrovaProton::ExportTextFiles(const QString& proFileName,
                                   const std::function<void(const QString&)>& written) const {
    auto save = [&](const TTabXY& channel, const QString& ending) {
        if (channel.empty()) return;
        const QString name = ChangeFileExt(proFileName, ending);
        QString reason;
        if (!plat::writeFileAtomic(name, ChannelText(channel), &reason))
            throw plat::Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(name, reason));
        if (written) written(name);
    };
    for (int rx = 0; rx < NbReceiver; ++rx)
        for (int s = 0; s < NbSignal; ++s)
            save(Rx[s][rx], QStringLiteral("-Rx%1-Sig%2.txt").arg(rx + 1).arg(s));
    for (int k = 0; k < NbTxChannel; ++k) save(Tx[k], QStringLiteral("-Tx-Pulse%1.txt").arg(k + 1));
}
