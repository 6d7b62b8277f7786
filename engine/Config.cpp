/*
 * Implements the acquisition configuration record: its defaults, the derived power and Larmor
 * frequency, its fixed-layout binary image, and its exchange with the settings view through a
 * name-value list. WriteImage and ReadImage walk the fields in the order of TConfig::Offset and
 * must stay in step with that table and with each other. TUserConfig::ReadUserConfig fetches a
 * list from the view and passes it to FromStrings, which bounds every value and raises
 * ConfigChanged when the stacking settings differ. ShowUserConfig goes the other way through
 * ToStrings. Text fields pass through copyFixedText and fixedToText, which keep a zero terminator
 * inside the fixed size.
 */
#include "engine/Config.h"

#include <QCoreApplication>
#include <cmath>
#include <cstring>

#include "platform/Format.h"
#include "platform/Services.h"

namespace {

// Indexed by LoopType - 1.
constexpr float kDefaultLoopSize[LoopTypeCount] = {100.0f, 75.0f, 50.0f, 37.5f, 60.0f,
                                                   46.0f, 20.0f, 60.0f, 46.0f, 80.0f};
// SetPower uses an entry above 50 on its own rather than multiplying it by the loop size.
constexpr float kLoopPowerFactor[LoopTypeCount] = {4.71f, 6.0f, 6.28f, 8.0f, 8.28f,
                                                   10.0f, 60.0f, 4.71f, 6.0f, 100.0f};

int loopIndex(int loopType) {
    // Any loop type outside 1 to 10 falls onto the last entry.
    return (loopType >= 1 && loopType <= LoopTypeCount) ? loopType - 1 : LoopTypeCount - 1;
}

int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Text into a fixed zero-terminated field of n bytes, cut at a character
// boundary so that the terminator stays inside and no character is split.
void copyFixedText(char* dst, size_t n, const QString& text) {
    QByteArray bytes = text.toLocal8Bit();
    // n - 1 bytes leaves room for the terminator, and the limit is counted in encoded bytes, not
    // characters.
    if (static_cast<size_t>(bytes.size()) > n - 1) {
        // The longest start of the text whose encoding fits. The encoded
        // length grows with every character taken, so it is found by halving
        // rather than by cutting one character at a time and encoding again,
        // which takes seconds for a long pasted comment.
        qsizetype fits = 0, tooLong = text.size();
        // Invariant: text.left(fits) always fits and text.left(tooLong) never does. Example with n
        // = 4 and the single-byte text "abcdef": mid 3 fits, so fits = 3; mid 4 does not, so
        // tooLong = 4; the loop stops and keeps "abc".
        while (tooLong - fits > 1) {
            const qsizetype mid = fits + (tooLong - fits) / 2;
            if (static_cast<size_t>(text.left(mid).toLocal8Bit().size()) <= n - 1) fits = mid;
            else tooLong = mid;
        }
        bytes = text.left(fits).toLocal8Bit();
    }
    // The whole field is zeroed first, so the terminator and every byte after the text are zero.
    std::memset(dst, 0, n);
    std::memcpy(dst, bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString fixedToText(const char* src, size_t n) {
    // strnlen stops at n, so a field without a terminator is read only up to its size.
    return QString::fromLocal8Bit(src, static_cast<qsizetype>(::strnlen(src, n)));
}

// A decimal list value as float; false when missing, malformed or outside
// the float range.
bool readFloat(const plat::StringList& list, const char* key, float& out) {
    double d;
    if (!plat::tryStrToFloat(list.value(QLatin1String(key)), d)) return false;
    // A double beyond float range turns infinite here and is then rejected.
    const float f = static_cast<float>(d);
    if (!std::isfinite(f)) return false;
    out = f;
    return true;
}

} // namespace

float DefaultLoopSize(int loopType) { return kDefaultLoopSize[loopIndex(loopType)]; }
float LoopPowerFactor(int loopType) { return kLoopPowerFactor[loopIndex(loopType)]; }

// ---------------------------------------------------------------- TConfig

void TConfig::SetDefaults() {
    // LoopType is set first because LoopSize takes its default from it.
    LoopType = 1;
    LoopSize = DefaultLoopSize(LoopType);
    TurnNumber = 1;
    PowerPercent = 1;
    FlagStackMax = 1;
    StackOptimise = 0;
    PulseMoment = 16;
    SignalRecTime = 240;
    DelayTime = 0;
    PulseDuration = 40;
    NbPulse = 0;
    FilterType = 1;
    PowerLineFreq = 50;
    FilterOrder = 3;
    FlagNoiseLevel = 0;
    NoiseLevel = NoiseLevelDefault;
    FlagAutoRangeValue = 1;
    RangeValue = RangeValueDefault;
    AutoRangeValue = RangeValueDefault;
    std::memset(DirectoryName, 0, sizeof DirectoryName);
    DirectoryNameCut = false;
    DirectoryNameWhole.clear();
    std::memset(Comment, 0, sizeof Comment);
    SignalRecTime2 = 240;
    PulseDuration2 = 40;
    NoiseRecTime = 240;
    SignalRecTime3 = 0;
    DelayTime3 = 0;
    ProtonSampleRateDivider = 4;
    DeadTime = 40;
    PhaseSecondPulse = 50;
    Flags = FlagConnectOnTxLoop;
}

void TConfig::SetPower(int value) {
    // With PowerPercent 0 the caller's value is stored unchanged.
    if (PowerPercent == 0) {
        FlagPowerAuto = value;
        return;
    }
    const double f = LoopPowerFactor(LoopType);
    // Example: loop type 1 with size 100 gives 4.71 × 100 × 0.25 = 117.75, which limits to 100 %
    // and so 430 V. Loop type 7 uses factor 60 alone, giving 15 % and 15 × 430 / 100 = 64 V after
    // integer division.
    const double product = f > 50.0 ? f : f * static_cast<double>(LoopSize);
    // Limited in floating point before the conversion, so a huge or
    // non-finite loop size cannot overflow the integer.
    double p = product * 0.25;
    // The negated test also catches NaN, which fails every comparison.
    if (!(p >= 10.0)) p = 10.0;  // NaN included
    if (p > 100.0) p = 100.0;
    const int percent = static_cast<int>(p);
    FlagPowerAuto = percent * DcDcVoltageMax / 100;
}

void TConfig::SetLarmorFreq(float frequency) {
    // The negated range test also rejects NaN.
    if (!(frequency >= LarmorFreqMin && frequency <= LarmorFreqMax)) {
        plat::messageBox(plat::qformat("Larmor frequency range allowed : %.1f to %.1f",
                                       static_cast<double>(LarmorFreqMin), static_cast<double>(LarmorFreqMax)),
                         QCoreApplication::applicationName(), plat::Buttons::Ok, plat::Icon::Warning);
        return;
    }
    // Rounds half up to 0.1 Hz; for example, 2000.04 becomes trunc(20000.9) × 0.1 = 2000.0.
    // Negative inputs cannot reach here.
    LarmorFreq = static_cast<float>(std::trunc(static_cast<double>(frequency) * 10.0 + 0.5) * 0.1);
}

void TConfig::WriteImage(plat::ByteWriter& w) const {
    // The start position is taken so the size check counts only this record, even when the writer
    // already holds earlier data.
    const qsizetype start = w.size();
    w.i32(FlagPowerAuto);
    w.f32(LarmorFreq);
    w.i32(StackMax);
    w.i32(AutoStackMax);
    w.i32(LoopType);
    w.f32(LoopSize);
    w.i32(TurnNumber);
    w.i32(PowerPercent);
    w.i32(FlagStackMax);
    w.i32(StackOptimise);
    w.i32(PulseMoment);
    w.i32(SignalRecTime);
    w.i32(DelayTime);
    w.i32(PulseDuration);
    w.i32(NbPulse);
    for (int32_t word : SequenceWords) w.i32(word);
    w.i32(FilterType);
    w.i32(PowerLineFreq);
    w.i32(FilterOrder);
    w.i32(FlagNoiseLevel);
    w.f32(NoiseLevel);
    w.i32(FlagAutoRangeValue);
    w.f32(RangeValue);
    w.f32(AutoRangeValue);
    w.fixedText(DirectoryName, DirectoryNameSize);
    w.fixedText(Comment, CommentSize);
    w.i32(ConfigChanged);
    w.i32(SignalRecTime2);
    w.i32(PulseDuration2);
    w.i32(NoiseRecTime);
    w.i32(SignalRecTime3);
    w.i32(DelayTime3);
    // One 16-bit value and two bytes keep Flags at offset 932.
    w.i16(ProtonSampleRateDivider);
    w.u8(DeadTime);
    w.u8(PhaseSecondPulse);
    w.u32(Flags);
    w.u32(0);  // address slot
    // The check runs after all writes, so on failure the bytes are already appended to the writer.
    if (static_cast<size_t>(w.size() - start) != ImageSize)
        throw plat::Exception("Configuration image size error");
}

void TConfig::ReadImage(plat::ByteReader& r) {
    // The check comes before any assignment, so short data leaves the record unchanged.
    if (r.remaining() < ImageSize) throw plat::Exception("Read beyond end of data");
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
    for (int32_t& word : SequenceWords) word = r.i32();
    FilterType = r.i32();
    PowerLineFreq = r.i32();
    FilterOrder = r.i32();
    FlagNoiseLevel = r.i32();
    NoiseLevel = r.f32();
    FlagAutoRangeValue = r.i32();
    RangeValue = r.f32();
    AutoRangeValue = r.f32();
    r.fixedText(DirectoryName, DirectoryNameSize);
    // The image holds only the field, so the in-memory cut state is reset.
    DirectoryNameCut = false;
    DirectoryNameWhole.clear();
    r.fixedText(Comment, CommentSize);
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
    // Skipping leaves the reader at the end of the record for whatever follows.
    r.skip(4);  // address slot of the record that was written
}

QByteArray TConfig::ToImage() const {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(ImageSize));
    plat::ByteWriter w(out);
    WriteImage(w);
    return out;
}

void TConfig::FromImage(const QByteArray& image) {
    plat::ByteReader r(image);
    ReadImage(r);
}

QString TConfig::DirectoryNameText() const { return fixedToText(DirectoryName, DirectoryNameSize); }
QString TConfig::CommentText() const { return fixedToText(Comment, CommentSize); }
void TConfig::SetDirectoryName(const QString& text) {
    // The cut state is judged on the full text before copyFixedText shortens it.
    DirectoryNameCut = !DirectoryNameFits(text);
    DirectoryNameWhole = DirectoryNameCut ? text : QString();
    copyFixedText(DirectoryName, DirectoryNameSize, text);
}

bool TConfig::DirectoryNameFits(const QString& text) {
    return static_cast<size_t>(text.toLocal8Bit().size()) <= DirectoryNameSize - 1;
}
void TConfig::SetComment(const QString& text) {
    copyFixedText(Comment, CommentSize, text);
    // A cut between CR and LF would leave half a line break behind.
    const size_t len = ::strnlen(Comment, CommentSize);
    // Example: a comment cut just after "...\r" loses that lone CR.
    if (len > 0 && Comment[len - 1] == '\r') Comment[len - 1] = '\0';
}

// ---------------------------------------------------------------- TXConfig

void TXConfig::SetDefaults() {
    // This runs after TConfig::SetDefaults has set PowerPercent to 1 and loop type 1 with size
    // 100, so the 430 passed here is ignored and the derived 430 V is stored.
    SetPower(DcDcVoltageMax);
    // 32 & 0xFFFE keeps 32; an odd count would lose its low bit.
    SetAutoStackMax(32);
    SetStackMax(32);
    // 2000 lies inside 800 to 3000, so no message is shown.
    SetLarmorFreq(2000.0f);
}

// ---------------------------------------------------------------- TUserConfig

TUserConfig::TUserConfig() : configView_(viewFactory().makeUserConfigView()) {}

TUserConfig::~TUserConfig() = default;

plat::StringList TUserConfig::ToStrings() const {
    plat::StringList l;
    // A loop type outside 1..10 (a record read from a file) shows as "Other",
    // as reading the list back would make it.
    const int loopType = (LoopType >= 1 && LoopType <= LoopTypeCount) ? LoopType : LoopTypeCount;
    // The list carries the index 0 to 9, not the loop type.
    l.addValue(QStringLiteral("LoopType"), loopType - 1);
    l.addValue(QStringLiteral("LoopSize"), plat::formatFloat(QStringLiteral("#"), LoopSize));
    l.addValue(QStringLiteral("TurnNumber"), TurnNumber);
    l.addValue(QStringLiteral("PowerPercent"), PowerPercent);
    l.addValue(QStringLiteral("FlagPowerAuto"), FlagPowerAuto);

    l.addValue(QStringLiteral("NoiseRecTime"), NoiseRecTime);
    l.addValue(QStringLiteral("SignalRecTime"), SignalRecTime);
    l.addValue(QStringLiteral("SignalRecTime2"), SignalRecTime2);
    l.addValue(QStringLiteral("DelayTime"), DelayTime);
    l.addValue(QStringLiteral("SignalRecTime3"), SignalRecTime3);
    l.addValue(QStringLiteral("DelayTime3"), DelayTime3);
    l.addValue(QStringLiteral("StackOptimise"), StackOptimise);
    l.addValue(QStringLiteral("PulseMoment"), PulseMoment);
    l.addValue(QStringLiteral("PulseDuration"), PulseDuration);
    l.addValue(QStringLiteral("DeadTime"), DeadTime);
    l.addValue(QStringLiteral("PhaseSecondPulse"), PhaseSecondPulse);
    l.addValue(QStringLiteral("PulseDuration2"), PulseDuration2);
    l.addValue(QStringLiteral("NbPulse"), NbPulse);
    l.addValue(QStringLiteral("FilterType"), FilterType);
    l.addValue(QStringLiteral("PowerLineFreq"), PowerLineFreq);
    l.addValue(QStringLiteral("FilterOrder"), FilterOrder);
    l.addValue(QStringLiteral("FlagNoiseLevel"), FlagNoiseLevel);

    l.addValue(QStringLiteral("NoiseLevel"), plat::formatFloat(QStringLiteral("#"), NoiseLevel));
    l.addValue(QStringLiteral("FlagStackMax"), FlagStackMax);
    l.addValue(QStringLiteral("StackMax"), StackMax);
    l.addValue(QStringLiteral("AutoStackMax"), AutoStackMax);
    l.addValue(QStringLiteral("RangeValue"), plat::formatFloat(QStringLiteral("#"), RangeValue));
    l.addValue(QStringLiteral("AutoRangeValue"), plat::formatFloat(QStringLiteral("#"), AutoRangeValue));
    l.addValue(QStringLiteral("FlagAutoRangeValue"), FlagAutoRangeValue);
    l.addValue(QStringLiteral("LarmorFreq"), plat::formatFloat(QStringLiteral("#.#"), LarmorFreq));
    l.addValue(QStringLiteral("ProtonSampleRateDivider"), ProtonSampleRateDivider);

    l.addValue(QStringLiteral("ConnectOnTxLoopCb"), (Flags & FlagConnectOnTxLoop) ? 1 : 0);
    l.addValue(QStringLiteral("UsedForFilteringCb2"), (Flags & FlagNoiseRefRx2) ? 1 : 0);
    l.addValue(QStringLiteral("UsedForFilteringCb3"), (Flags & FlagNoiseRefRx3) ? 1 : 0);
    l.addValue(QStringLiteral("UsedForFilteringCb4"), (Flags & FlagNoiseRefRx4) ? 1 : 0);

    // A folder too long for the field travels whole, so that reading the
    // list back still finds it too long.
    l.addValue(QStringLiteral("DirectoryName"), DirectoryNameCut ? DirectoryNameWhole : DirectoryNameText());
    // The Comment entry has an empty value and its text follows as later items. FromStrings takes
    // every item after this entry, so Comment must stay last.
    l.addValue(QStringLiteral("Comment"), QString());
    l.add(CommentText());
    return l;
}

void TUserConfig::FromStrings(const plat::StringList& l) {
    auto intOf = [&l](const char* key, int def) { return l.intValue(QLatin1String(key), def); };
    // ConfigChanged is cleared first; the comparisons below then raise it.
    ConfigChanged = 0;

    // Loop: the list carries the list index (LoopType - 1); -1 (no shape
    // chosen) and anything outside the ten shapes becomes "Other".
    const long long loopIndexRead = intOf("LoopType", 0);
    // Example: index 3 gives loop type 4, and -1 or 12 give 10.
    LoopType = (loopIndexRead >= 0 && loopIndexRead < LoopTypeCount) ? static_cast<int>(loopIndexRead) + 1
                                                                      : LoopTypeCount;
    if (!readFloat(l, "LoopSize", LoopSize)) LoopSize = DefaultLoopSize(LoopType);
    TurnNumber = intOf("TurnNumber", 1);
    PowerPercent = intOf("PowerPercent", 1);
    // SetPower reads LoopType, LoopSize and PowerPercent, so it must come after they are read. The
    // default 110 matters only when PowerPercent is 0.
    SetPower(intOf("FlagPowerAuto", 110));

    NoiseRecTime = clampInt(intOf("NoiseRecTime", 240), 0, 1000);
    SignalRecTime = clampInt(intOf("SignalRecTime", 240), 0, 1000);
    // The default is the SignalRecTime that was just bounded.
    SignalRecTime2 = clampInt(intOf("SignalRecTime2", SignalRecTime), 0, 1000);
    DelayTime = clampInt(intOf("DelayTime", 0), 0, 2900);
    SignalRecTime3 = clampInt(intOf("SignalRecTime3", 0), 0, 1000);
    DelayTime3 = clampInt(intOf("DelayTime3", 0), 0, 2900);

    const int stackOptimise = intOf("StackOptimise", 0);
    // The comparison uses the record's previous value, before it is overwritten.
    if (stackOptimise != StackOptimise) ConfigChanged = 1;
    StackOptimise = stackOptimise;

    PulseMoment = clampInt(intOf("PulseMoment", 16), 5, 40);
    PulseDuration = clampInt(intOf("PulseDuration", 40), 10, 80);
    // The service mode allows a shorter dead time.
    const int deadMin = plat::services().param(1).toLower() == QLatin1String("test") ? 10 : 15;
    // Clamping before the cast keeps a large stored value from wrapping in uint8_t.
    DeadTime = static_cast<uint8_t>(clampInt(intOf("DeadTime", 40), deadMin, 100));
    PhaseSecondPulse = static_cast<uint8_t>(clampInt(intOf("PhaseSecondPulse", 50), 1, 100));
    // The default is the PulseDuration that was just bounded.
    PulseDuration2 = clampInt(intOf("PulseDuration2", PulseDuration), 10, 80);
    // Any positive value becomes 1, and zero or negative values become 0.
    NbPulse = intOf("NbPulse", 0) > 0 ? 1 : 0;

    FilterType = intOf("FilterType", 0);
    if (FilterType < 0 || FilterType > 3) FilterType = 0;
    PowerLineFreq = intOf("PowerLineFreq", 50);
    if (PowerLineFreq < 20 || PowerLineFreq > 125) PowerLineFreq = 50;
    FilterOrder = intOf("FilterOrder", 3);
    if (FilterOrder < 1 || FilterOrder > 9) FilterOrder = 3;
    const int divider = intOf("ProtonSampleRateDivider", 4);
    // An out-of-range divider is reset to 4 rather than clamped.
    ProtonSampleRateDivider = static_cast<int16_t>((divider < 1 || divider > 8) ? 4 : divider);

    // Only bit 0 of the stored value counts, so 3 gives 1 and 2 gives 0.
    Flags = (Flags & ~FlagConnectOnTxLoop) | (static_cast<uint32_t>(intOf("ConnectOnTxLoopCb", 1)) & 1u);
    // Each receiver flag counts as set when non-zero, so a stored 2 or 4 never
    // lands in a neighbour's bit.
    const uint32_t a = intOf("UsedForFilteringCb2", 0) != 0 ? 1u : 0u;
    const uint32_t b = intOf("UsedForFilteringCb3", 0) != 0 ? 1u : 0u;
    const uint32_t c = intOf("UsedForFilteringCb4", 0) != 0 ? 1u : 0u;
    // Shifting by one puts a, b and c in bits 1, 2 and 3, matching FlagNoiseRefRx2 to
    // FlagNoiseRefRx4. For example, a stored Cb3 of 5 sets only 0x4.
    Flags = (Flags & ~FlagNoiseRefMask) | (((a | (b << 1) | (c << 2)) & 7u) << 1);

    FlagNoiseLevel = intOf("FlagNoiseLevel", 0);
    // When the flag is 0 readFloat is not tried, and the level returns to the default whether or
    // not a value is listed.
    if (FlagNoiseLevel == 0 || !readFloat(l, "NoiseLevel", NoiseLevel)) NoiseLevel = NoiseLevelDefault;

    FlagStackMax = intOf("FlagStackMax", 1);
    // The setters clear bit 0 and every bit above 15, so 33 becomes 32.
    SetAutoStackMax(intOf("AutoStackMax", 32));
    SetStackMax(intOf("StackMax", 32));

    const int flagAutoRange = intOf("FlagAutoRangeValue", 1);
    if (flagAutoRange != FlagAutoRangeValue) ConfigChanged = 1;
    FlagAutoRangeValue = flagAutoRange;

    float range = 0.0f, autoRange = 0.0f;
    // Both values must parse; otherwise both are reset and ConfigChanged is raised.
    if (readFloat(l, "RangeValue", range) && readFloat(l, "AutoRangeValue", autoRange)) {
        // Only RangeValue is compared; a change in AutoRangeValue alone does not raise
        // ConfigChanged.
        if (range != RangeValue) ConfigChanged = 1;
        RangeValue = range;
        AutoRangeValue = autoRange;
    } else {
        RangeValue = RangeValueDefault;
        AutoRangeValue = RangeValueDefault;
        ConfigChanged = 1;
    }

    float larmor = 0.0f;
    // A missing value becomes 0, which is below 800, so SetLarmorFreq shows its message and keeps
    // the previous frequency.
    if (!readFloat(l, "LarmorFreq", larmor)) larmor = 0.0f;  // shows the range message
    SetLarmorFreq(larmor);

    // The cut state is worked out again from the list text, so a whole path sent by ToStrings
    // stays marked as cut.
    SetDirectoryName(l.value(QStringLiteral("DirectoryName")));

    // The comment keeps its line breaks.
    QString comment;
    const int at = l.indexOfName(QStringLiteral("Comment"));
    if (at >= 0) {
        QStringList lines;
        for (int i = at + 1; i < l.count(); ++i) lines << l[i];
        // The items are joined back with CR LF, and SetComment then limits the result to 511
        // bytes.
        comment = lines.join(QStringLiteral("\r\n"));
    }
    SetComment(comment);
}

void TUserConfig::ShowUserConfig() {
    // Without a view nothing is shown.
    if (configView_) configView_->LoadFromStrings(ToStrings());
}

void TUserConfig::ReadUserConfig() {
    plat::StringList l;
    // Without a view the list stays empty, yet FromStrings still runs on it.
    if (configView_) configView_->SaveToStrings(l);
    FromStrings(l);
}

void TUserConfig::UpdateUserConfig() {
    // Reading first means the controls then show the values as bounded by FromStrings.
    ReadUserConfig();
    ShowUserConfig();
}
