/*
 * Writes and reads the hardware record and the parameter record as fixed-size images, field by
 * field. It also builds the text lines the main-window views show, and keeps the fault flags in
 * step with their lamps and labels. ReadImage checks the full size before reading any field, so
 * short data throws before any member changes. ToImage and FromImage wrap WriteImage and ReadImage
 * around a QByteArray. The constructors take their views from viewFactory().
 */
#include "engine/HardConfig.h"

#include "platform/Format.h"
#include "platform/Services.h"

// ------------------------------------------------------------ StHardConfig

void StHardConfig::WriteImage(plat::ByteWriter& w) const {
    // The order and widths must match the Offset enum: 1 + 1 + 2 + 4 + 12 × 4 bytes reach 56, and
    // the 32-byte tail then makes 88.
    w.u8(VersionMinor);
    w.u8(VersionMajor);
    w.i16(Reserved0);
    w.i32(BoardType);
    w.f32(UdcScale);
    w.f32(DownloadCurrentScale);
    w.i32(UdcTest);
    w.i32(UdcMax);
    w.i32(UdcMin);
    w.i32(UdcSetpoint);
    w.i32(UAntMax);
    w.i32(IAntMax);
    w.i32(NbDcDc);
    w.i32(BoardGroup);
    w.f32(UantScale);
    w.i32(WindowsCompatible);
    // The reserved tail is always written as zeros; nothing from it is kept.
    w.zeros(ReservedTailSize);
}

void StHardConfig::ReadImage(plat::ByteReader& r) {
    // Checked whole first, so a short image changes nothing.
    if (r.remaining() < ImageSize) throw plat::Exception("Read beyond end of data");
    VersionMinor = r.u8();
    VersionMajor = r.u8();
    Reserved0 = r.i16();
    BoardType = r.i32();
    UdcScale = r.f32();
    DownloadCurrentScale = r.f32();
    UdcTest = r.i32();
    UdcMax = r.i32();
    UdcMin = r.i32();
    UdcSetpoint = r.i32();
    UAntMax = r.i32();
    IAntMax = r.i32();
    NbDcDc = r.i32();
    BoardGroup = r.i32();
    UantScale = r.f32();
    WindowsCompatible = r.i32();
    // Whatever the tail holds is discarded, so a read then a write zeroes it.
    r.skip(ReservedTailSize);
}

QByteArray StHardConfig::ToImage() const {
    QByteArray out;
    plat::ByteWriter w(out);
    WriteImage(w);
    return out;
}

void StHardConfig::FromImage(const QByteArray& image) {
    plat::ByteReader r(image);
    ReadImage(r);
}

int DefaultWindowsCompatible() {
    // Any other value of the first command-line word, including none, gives 512.
    return plat::services().param(1).toLower() == QLatin1String("98") ? 8 : 512;
}

// ------------------------------------------------------------- THardConfig

THardConfig::THardConfig() : hardConfigView_(viewFactory().makeHardConfigView()) {
    // This replaces the 512 from the member initializer with the command-line choice.
    WindowsCompatible = DefaultWindowsCompatible();
}

plat::StringList THardConfig::HardwareList() const {
    plat::StringList list;
    // The casts print the uint8_t versions as numbers rather than characters. For example, major
    // 2, minor 5 and board 7 give "2.5    <7>".
    list.addValue(QStringLiteral("Version"), QStringLiteral("%1.%2    <%3>")
                  .arg(static_cast<unsigned>(VersionMajor)).arg(static_cast<unsigned>(VersionMinor)).arg(BoardType));
    list.addValue(QStringLiteral("NbDcDc"), NbDcDc);
    list.addValue(QStringLiteral("UdcMax"), UdcMax);
    list.addValue(QStringLiteral("UdcMin"), UdcMin);
    // " std." appears only when both values equal the defaults 2600 and 250. If only one matches,
    // both are shown as numbers.
    if (UAntMax == 2600 && IAntMax == 250) {
        list.addValue(QStringLiteral("UAntMax"), QStringLiteral(" std."));
        list.addValue(QStringLiteral("IAntMax"), QStringLiteral(" std."));
    } else {
        list.addValue(QStringLiteral("UAntMax"), UAntMax);
        list.addValue(QStringLiteral("IAntMax"), IAntMax);
    }
    list.addValue(QStringLiteral("WindowsCompatible"), WindowsCompatible);
    return list;
}

void THardConfig::Show() {
    hardConfigView_->Show(HardwareList());
}

// -------------------------------------------------------------- TParameter

void TParameter::Clear() {
    // ZAnt, UGenMax, Batterie and StackCount are left as they are.
    KAmpl = 0.0f;
    IAnt = 0.0f;
    Noise = 0.0f;
    PhCalib = 0;
    PhSignal = 0;
    RangeReel = 0.0f;
    AdcScale = 1.0f;
    CurrentScale = 1.0f;
    Uant = 0.0f;
    UGen = 0.0f;
    StackCorrect = 0;
    StackError = 0;
    // -1 marks that no moment has been taken or stored yet.
    PulseNumber = -1;
    LastMoment = -1;
    SampleInterval = 1.0f;
}

void TParameter::WriteImage(plat::ByteWriter& w) const {
    w.f32(KAmpl);
    w.f32(IAnt);
    w.f32(Noise);
    w.i32(PhCalib);
    w.i32(PhSignal);
    w.f32(RangeReel);
    w.f32(AdcScale);
    w.f32(CurrentScale);
    w.f32(Uant);
    w.f32(ZAnt);
    w.f32(UGen);
    w.i32(UGenMax);
    w.i32(StackCorrect);
    w.i32(StackError);
    w.i32(PulseNumber);
    w.i32(LastMoment);
    w.f32(SampleInterval);
    w.f32(Batterie);
    w.i32(StackCount);
    // Twenty-four reserved zero bytes end at offset 100, where the last four bytes complete the
    // 104.
    w.zeros(ReservedSize);
    w.zeros(4);   // the old address slot
}

void TParameter::ReadImage(plat::ByteReader& r) {
    // All 104 bytes are checked before any field is read, as in StHardConfig::ReadImage.
    if (r.remaining() < ImageSize) throw plat::Exception("Read beyond end of data");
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
    r.skip(ReservedSize);
    // The old address slot is ignored, so reading an image never changes anything beyond these
    // fields.
    r.skip(4);
}

QByteArray TParameter::ToImage() const {
    QByteArray out;
    plat::ByteWriter w(out);
    WriteImage(w);
    return out;
}

void TParameter::FromImage(const QByteArray& image) {
    plat::ByteReader r(image);
    ReadImage(r);
}

// ---------------------------------------------------------- TViewParameter

TViewParameter::TViewParameter() : parameterView_(viewFactory().makeParameterView()) {}

plat::StringList TViewParameter::ParameterList(double remainingDays) const {
    plat::StringList list;
    list.addValue(QStringLiteral("KAmpl"), plat::formatFloat(QStringLiteral("#"), KAmpl));
    list.addValue(QStringLiteral("Noise"), plat::formatFloat(QStringLiteral("#.##"), Noise));
    list.addValue(QStringLiteral("ZAnt"), plat::formatFloat(QStringLiteral("#.##"), ZAnt));
    // A value of 0 or below leaves out the line entirely.
    if (remainingDays > 0.0) list.addValue(QStringLiteral("RemainingTime"), plat::formatTimeHhMm(remainingDays));
    list.addValue(QStringLiteral("StackCorrect"), StackCorrect);
    list.addValue(QStringLiteral("StackError"), StackError);
    // 64-bit: a record read from a file may hold any moment number.
    list.addValue(QStringLiteral("PulseNumber"), QString::number(static_cast<qint64>(PulseNumber) + 1));
    list.addValue(QStringLiteral("PhSignal"), PhSignal);
    list.addValue(QStringLiteral("PhCalib"), PhCalib);
    list.addValue(QStringLiteral("RangeReel"), plat::formatFloat(QStringLiteral("#"), RangeReel));
    list.addValue(QStringLiteral("Uant"), plat::formatFloat(QStringLiteral("#.##"), Uant));
    list.addValue(QStringLiteral("IAnt"), plat::formatFloat(QStringLiteral("#.##"), IAnt));
    list.addValue(QStringLiteral("UGen"), plat::formatFloat(QStringLiteral("#.#"), UGen));
    list.addValue(QStringLiteral("UGenMax"), UGenMax);
    list.addValue(QStringLiteral("Batterie"), plat::formatFloat(QStringLiteral("#.#"), Batterie));
    return list;
}

void TViewParameter::ShowParameters(double remainingDays) {
    parameterView_->Show(ParameterList(remainingDays));
}

// -------------------------------------------------------------- TFlagError

TFlagError::TFlagError()
    : warningLbl_(viewFactory().makeWarningLblView()),
      dcDcView_(viewFactory().makeDcDcView()),
      batView_(viewFactory().makeBatView()) {
    // Each setter pushes the cleared state to its lamp or label at once.
    SetOverHeat(0);
    SetDoorOpen(0);
    SetBatteryError(0);
    SetBoomError(0);
    SetMissingLoop(0);
}

TFlagError::~TFlagError() = default;

void TFlagError::SetOverHeat(int flag) {
    OverHeat = flag;
    // Only a flag of exactly 1 shows the fault image. Any other nonzero value shows the normal
    // lamp but still shows the label.
    dcDcView_->SetFlag(flag == 1 ? FlagImageFault : FlagImageNormal);
    warningLbl_->SetVisible(flag != 0, WarnOverHeat);
}

void TFlagError::SetDoorOpen(int flag) {
    DoorOpen = flag;
    warningLbl_->SetVisible(flag != 0, WarnDoorOpen);
}

void TFlagError::SetMissingLoop(int flag) {
    MissingLoop = flag;
    warningLbl_->SetVisible(flag != 0, WarnMissingLoop);
}

void TFlagError::SetBatteryError(int flag) {
    BatteryLow = flag;
    // The battery lamp changes only on 1; any other value leaves it as it was.
    if (flag == 1) batView_->SetFlag(FlagImageFault);
}

void TFlagError::SetBoomError(int flag) {
    BoomError = flag;
    warningLbl_->SetVisible(flag != 0, WarnBoom);
}
