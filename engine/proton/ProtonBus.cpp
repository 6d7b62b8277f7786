/*
 * Drives the instrument's multi-board bus over the virtual port. A board is selected by escape
 * bytes, a select byte and its address, and it must echo back; the echo decides which receiver or
 * transmitter-side board ValideRx.Selected or ValideTx.Selected now names, and at most one of the
 * two is set. Each command runs inside an Exchange that names it, so an exchange no board answers
 * can end in NoAnswer's silence check and an operator message from ProtonExchangeText. Callers
 * select a board first (SelectBoard or EnsureSelected), then send Command, CommandSend or
 * CommandRead, then release it. The record types serialise field by field to the little-endian
 * images the boards exchange.
 */
#include "engine/proton/ProtonBus.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Services.h"
#include "port/Portvirt.h"

namespace {

// Escape letters of the bus.
constexpr uint8_t kEscReceivers = 82;    // 'R': the next selection is a receiver
// The escape sent first by SelectOnce picks the side of the bus; bit 7 of the address decides
// which one.
constexpr uint8_t kEscTransmitter = 84;  // 'T': the next selection is a transmitter-side board
// Drops every selection. It is sent before each selection attempt, after a failed one and by
// ResyncBus.
constexpr uint8_t kEscBusReset = 35;
// Reopens the bus after a reset. The select byte and the address only follow it.
constexpr uint8_t kEscBusStart = 64;
constexpr uint8_t kSelectByte = 90;

// Answer time-outs, ms.
constexpr int kShortAnswerMs = 500;
// Status, automatic gain, loop check and fault-flag answers get this longer wait.
constexpr int kLongAnswerMs = 5000;
// The wait for the answer to the pulse firing. The command itself gets kSlowCommandMs.
constexpr int kFireAnswerMs = 1000;
// The wait for the four answer bytes of a charge poll, counted after the kChargePollAnswerMs
// pause.
constexpr int kChargePollMs = 2000;
// Between the charge poll byte and the read of its answer: the converter
// measures before it answers.
constexpr uint32_t kChargePollAnswerMs = 100;
// Lets the converters enter detection before the common selection is released.
constexpr int kDetectionPauseMs = 50;
// ResyncBus reads at most 4 stray bytes within this time and discards them.
constexpr int kDrainMs = 2;
// A board asked again for a block sends it again at once: it measures
// nothing first, so the first byte comes within this time.
constexpr int kResendFirstByteMs = 2000;

// The boards of the bus, in the order a silence check asks them.
constexpr int kBoards[] = {AddrReceiver1, 1, 2, 3, AddrGenerator, AddrDcDc1, AddrDcDc2};

// Only real boards count: receiver indices and the generator through DC/DC converter 2. The common
// addresses (programming, common DC/DC, synchronisation, broadcast) are never asked first or
// selected again by NoAnswer.
bool IsBoard(int address) {
    return (address >= AddrReceiver1 && address < ProtonRxCount) || (address >= AddrGenerator && address <= AddrDcDc2);
}

// Receivers are numbered from 1 for the operator: address 0 reads "receiver 1". Unknown addresses
// still get a name with their number.
QString BoardName(int address) {
    if (address >= AddrReceiver1 && address < ProtonRxCount) return QStringLiteral("receiver %1").arg(address + 1);
    switch (address) {
    case AddrGenerator: return QStringLiteral("the transmitter generator");
    case AddrDcDc1: return QStringLiteral("DC/DC converter 1");
    case AddrDcDc2: return QStringLiteral("DC/DC converter 2");
    case AddrRxProgramming: return QStringLiteral("the receiver address programming");
    case AddrDcDcCommon: return QStringLiteral("the DC/DC converters");
    default: return QStringLiteral("the board at address %1").arg(address);
    }
}

// What a command asks of its board, for the operator.
QString CommandWhat(int address, int code) {
    // The code is looked up only in the table of the addressed board's kind. A code with no entry,
    // or an address of another kind, reads "command".
    if (address >= AddrReceiver1 && address < ProtonRxCount) {
        switch (code) {
        case RxCmdVersion: return QStringLiteral("version request");
        case RxCmdEndDialogue: return QStringLiteral("end of dialogue");
        case RxCmdPhaseTable: return QStringLiteral("phase table request");
        case RxCmdCalibrationSwitch: return QStringLiteral("calibration switch");
        case RxCmdStatus: return QStringLiteral("status request");
        case RxCmdWriteConfig: return QStringLiteral("configuration");
        case RxCmdReadConfig: return QStringLiteral("configuration request");
        case RxCmdCalibration: return QStringLiteral("calibration request");
        case RxCmdCalibrateFull: return QStringLiteral("full calibration");
        case RxCmdSetGain: return QStringLiteral("gain setting");
        case RxCmdCalibrateShort: return QStringLiteral("short calibration");
        case RxCmdNoiseRecord: return QStringLiteral("noise record request");
        case RxCmdSetFrequency: return QStringLiteral("frequency setting");
        case RxCmdCalibrationOff: return QStringLiteral("calibration signal off");
        case RxCmdPhaseIndex: return QStringLiteral("phase index request");
        case RxCmdHtRelay: return QStringLiteral("high-voltage relay setting");
        case RxCmdAutoGain: return QStringLiteral("automatic gain");
        case RxCmdDownload: return QStringLiteral("record download");
        default: break;
        }
    } else if (address == AddrGenerator) {
        switch (code) {
        case GenCmdInfo: return QStringLiteral("information request");
        case GenCmdStartAcquisition: return QStringLiteral("start of acquisition");
        case GenCmdStatus: return QStringLiteral("status request");
        case GenCmdWriteConfig: return QStringLiteral("configuration");
        case GenCmdTransmitInfo: return QStringLiteral("transmit information request");
        case GenCmdLoopCheck: return QStringLiteral("loop check");
        case GenCmdBeforeRxCalibration: return QStringLiteral("calibration start");
        case GenCmdFirePulse: return QStringLiteral("pulse firing");
        case GenCmdDcDcTarget: return QStringLiteral("charge target");
        case GenCmdStatusFlags: return QStringLiteral("fault flags request");
        case GenCmdPulseDownload: return QStringLiteral("pulse record download");
        default: break;
        }
    } else if (address == AddrDcDc1 || address == AddrDcDc2 || address == AddrDcDcCommon) {
        switch (code) {
        case DcDcCmdStartCharging: return QStringLiteral("start of charging");
        case DcDcCmdStatus: return QStringLiteral("status request");
        case DcDcCmdIdentifier: return QStringLiteral("identifier request");
        case DcDcCmdReadUdc: return QStringLiteral("voltage reading");
        case DcDcCmdSetMaximum: return QStringLiteral("maximum voltage setting");
        case DcDcCmdSelfTest: return QStringLiteral("self-test");
        case DcDcCmdSetAddress: return QStringLiteral("address setting");
        case DcDcCmdRetry: return QStringLiteral("detection retry");
        case DcDcCmdPrepareDetection: return QStringLiteral("detection start");
        case DcDcChargePoll: return QStringLiteral("charge poll");
        default: break;
        }
    }
    return QStringLiteral("command");
}

// The payload of the automatic gain and noise commands.
constexpr int32_t kGainWindow = 9216;

// The echo a board gives to its address.
int ExpectedEcho(int address) {
    // A board echoes its address plus one, so address 2 echoes 3. The common addresses echo 1,
    // which SelectOnce turns into board 0.
    if (address == AddrRxProgramming || address == AddrSynchronisation || address == AddrDcDcCommon) return 1;
    return address + 1;
}

// The IEEE bits are copied with memcpy and laid out low byte first. This matches ProtonFloatAt on
// any host byte order.
std::array<uint8_t, 4> FloatBytes(float v) {
    std::array<uint8_t, 4> b{};
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i) b[size_t(i)] = uint8_t(u >> (8 * i));
    return b;
}

// The cast to uint32_t keeps the two's-complement bits. For example, 9216 (0x2400) becomes 00 24
// 00 00.
std::array<uint8_t, 4> Int32Bytes(int32_t v) {
    std::array<uint8_t, 4> b{};
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) b[size_t(i)] = uint8_t(u >> (8 * i));
    return b;
}

// Low byte first. For example, -1 gives FF FF and 258 gives 02 01.
std::array<uint8_t, 2> Int16Bytes(int16_t v) {
    const uint16_t u = uint16_t(v);
    return {uint8_t(u & 0xFF), uint8_t(u >> 8)};
}

// Reads n consecutive little-endian floats, so p must hold 4 * n bytes.
void ReadFloats(const uint8_t* p, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = ProtonFloatAt(p + 4 * i);
}

} // namespace

// The synchronisation address is tested first, and there a negative code means its start, not a
// selection. Otherwise a negative code means the selection step. For example, address 1 with
// RxCmdDownload reads "receiver 2 did not answer its record download (command N)", where the
// trailing arg fills %3.
QString ProtonExchangeText(int address, int code) {
    if (address == AddrSynchronisation)
        return code < 0 ? QStringLiteral("the boards did not answer the start-of-acquisition synchronisation")
                        : QStringLiteral("the boards did not report the end of the acquisition sequence");
    if (address < 0) return QStringLiteral("a board did not answer");
    if (code < 0) return BoardName(address) + QStringLiteral(" did not answer its selection");
    return QStringLiteral("%1 did not answer its %2 (command %3)").arg(BoardName(address), CommandWhat(address, code)).arg(code);
}

// Assembles the four bytes low first whatever the host order, then copies the bits into a float.
float ProtonFloatAt(const uint8_t* p) {
    const uint32_t u = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

int32_t ProtonInt32At(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

// ---- records -----------------------------------------------------------------

void TProtonRawValue::Clear() { std::memset(value, 0, sizeof value); }

// This field order is the wire image of the configuration. ReadImage must read in the same order,
// and ToBytes expects exactly ImageSize bytes from it.
void TProtonRxConfig::WriteImage(plat::ByteWriter& w) const {
    w.f32(LoopSize);
    w.i32(LoopShape);
    w.i32(Turns);
    w.f32(Frequency);
    w.f32(Gain);
    for (int32_t s : Segments) w.i32(s);
    w.i32(SampleRateDivider);
    w.i32(Checksum);
}

// Mirrors WriteImage field for field. Any change to one must be made in the other.
void TProtonRxConfig::ReadImage(plat::ByteReader& r) {
    LoopSize = r.f32();
    LoopShape = r.i32();
    Turns = r.i32();
    Frequency = r.f32();
    Gain = r.f32();
    for (int32_t& s : Segments) s = r.i32();
    SampleRateDivider = r.i32();
    Checksum = r.i32();
}

// Copies the first ImageSize bytes of the written image into a fixed array. It relies on
// WriteImage producing at least that many.
std::array<uint8_t, TProtonRxConfig::ImageSize> TProtonRxConfig::ToBytes() const {
    QByteArray image;
    plat::ByteWriter w(image);
    WriteImage(w);
    std::array<uint8_t, ImageSize> out{};
    std::memcpy(out.data(), image.constData(), ImageSize);
    return out;
}

// p must hold ImageSize bytes. The image is parsed by ReadImage.
void TProtonRxConfig::FromBytes(const uint8_t* p) {
    plat::ByteReader r(reinterpret_cast<const char*>(p), ImageSize);
    ReadImage(r);
}

// Sums the first SummedBytes bytes of the current image as unsigned values. For example, bytes 1,
// 2, 3 give 6.
int32_t TProtonRxConfig::ComputeChecksum() const {
    const auto bytes = ToBytes();
    return TProtonBus::ByteSum(bytes.data(), int(SummedBytes));
}

// The receiver record nests its configuration image between the version word and the calibration
// floats.
void TProtonRxRecord::WriteImage(plat::ByteWriter& w) const {
    w.i32(Marker);
    w.u32(Version);
    Config.WriteImage(w);
    for (float c : Calibration) w.f32(c);
    for (float s : Status) w.f32(s);
    w.f32(Noise);
    w.bytes(Unused, sizeof Unused);
}

void TProtonRxRecord::ReadImage(plat::ByteReader& r) {
    Marker = r.i32();
    Version = r.u32();
    Config.ReadImage(r);
    for (float& c : Calibration) c = r.f32();
    for (float& s : Status) s = r.f32();
    Noise = r.f32();
    r.bytes(Unused, sizeof Unused);
}

// Voltage and temperature floats, then the opaque Extra bytes copied as they are.
void TProtonDcDcStatus::WriteImage(plat::ByteWriter& w) const {
    w.f32(Volts);
    w.f32(Temperature);
    w.bytes(Extra, sizeof Extra);
}

void TProtonDcDcStatus::ReadImage(plat::ByteReader& r) {
    Volts = r.f32();
    Temperature = r.f32();
    r.bytes(Extra, sizeof Extra);
}

// The Word array comes before ChannelScale. The acquisition reads Word[1] to decide whether pulse
// records are acknowledged.
void TProtonGeneratorInfo::WriteImage(plat::ByteWriter& w) const {
    for (int32_t v : Word) w.i32(v);
    w.f32(ChannelScale);
}

void TProtonGeneratorInfo::ReadImage(plat::ByteReader& r) {
    for (int32_t& v : Word) v = r.i32();
    ChannelScale = r.f32();
}

// LoopVoltage and LoopImpedance become the stack's Uant and ZAnt. InductanceTemperature follows
// the opaque Extra bytes.
void TProtonTransmitInfo::WriteImage(plat::ByteWriter& w) const {
    w.f32(LoopVoltage);
    w.f32(LoopImpedance);
    w.bytes(Extra, sizeof Extra);
    w.f32(InductanceTemperature);
}

void TProtonTransmitInfo::ReadImage(plat::ByteReader& r) {
    LoopVoltage = r.f32();
    LoopImpedance = r.f32();
    r.bytes(Extra, sizeof Extra);
    InductanceTemperature = r.f32();
}

// Both converter identifiers come first, then both converter statuses, generator, transmit
// information and padding, in the order ReadImage expects.
void TProtonTxRecord::WriteImage(plat::ByteWriter& w) const {
    w.i32(DcDcId[0]);
    w.i32(DcDcId[1]);
    DcDc[0].WriteImage(w);
    DcDc[1].WriteImage(w);
    Generator.WriteImage(w);
    Transmit.WriteImage(w);
    w.bytes(Unused, sizeof Unused);
}

void TProtonTxRecord::ReadImage(plat::ByteReader& r) {
    DcDcId[0] = r.i32();
    DcDcId[1] = r.i32();
    DcDc[0].ReadImage(r);
    DcDc[1].ReadImage(r);
    Generator.ReadImage(r);
    Transmit.ReadImage(r);
    r.bytes(Unused, sizeof Unused);
}

// Scans downward and returns the first present receiver, or -1 when none is present. A result of 0
// means receiver 1 is alone, which ReleaseReceiver checks.
int TProtonValideRx::HighestPresent() const {
    for (int r = ProtonRxCount - 1; r >= 0; --r)
        if (Present(r)) return r;
    return -1;
}

// ---- selection ----------------------------------------------------------------

bool TProtonBus::Usable() const { return port_ != nullptr; }

// Without a port there is no Stop to be pending.
bool TProtonBus::StopPending() const { return port_ && port_->StopPending(); }

// Adds bytes as unsigned values into a signed 32-bit sum. For example, {0xFF, 0x01} gives 256.
int32_t TProtonBus::ByteSum(const void* buffer, int n) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    int32_t sum = 0;
    for (int i = 0; i < n; ++i) sum += p[i];
    return sum;
}

bool TProtonBus::SelectOnce(int address) {
    // Bit 7 of the address marks a transmitter-side board.
    const bool transmitterSide = (address & 0x80) != 0;
    const int expected = ExpectedEcho(address);
    port_->SendEscape(transmitterSide ? kEscTransmitter : kEscReceivers);
    // Reset, a 1 ms pause, then start: every attempt begins from a bus with nothing selected.
    port_->SendEscape(kEscBusReset);
    plat::sleepMs(1);
    port_->SendEscape(kEscBusStart);
    // Keeps the interface responsive between attempts, which may repeat up to SelectAttempts
    // times.
    plat::processMessages();
    port_->WriteByte(kSelectByte);
    // The broadcast ends here without an echo. Other addresses are written a second time after 1
    // ms and must echo.
    port_->WriteByte(address);
    // Every board takes the broadcast; none answers it.
    if (address == AddrBroadcast) return true;
    plat::sleepMs(1);
    port_->WriteByte(address);
    // Any other byte or a time-out fails and leaves the selection state untouched.
    if (port_->ReadByteTimed(kEchoMs) != expected) return false;
    // The echo less one names the board that now holds the bus, so the
    // common addresses select receiver 1 or the generator.
    const int board = (expected - 1) & 0x7F;
    // Keeps the address as sent, so SelectedAddress can tell the common DC/DC address from a
    // converter that echoes alike.
    selectedAddress_ = address;
    // Exactly one side's selection is set and the other is cleared. The transmitter side stores
    // the low seven bits.
    if (transmitterSide) {
        ValideTx.Selected = board;
        ValideRx.Selected = -1;
    } else {
        ValideRx.Selected = board;
        ValideTx.Selected = -1;
        // LastSelectedReceiver follows only real receiver indices, not a board number derived from
        // a common address.
        if (board < ProtonRxCount) LastSelectedReceiver = board;
    }
    return true;
}

// Once any Stop is set, selections get a single attempt so the run ends quickly. Without a port,
// attempts repeat.
bool TProtonBus::AttemptsRepeated() const { return !port_ || port_->Stop() == LinkStop::None; }

int TProtonBus::SelectAttempts() const { return AttemptsRepeated() ? kSelectAttempts : 1; }

bool TProtonBus::SelectBoard(int address) {
    if (!Usable()) return false;
    // A board that answered before and no longer does: the instrument may
    // have fallen silent. The check asks this board first, and when it
    // answers then it is the selected one. A board not known to be there
    // (detection) fails alone.
    const bool known = (address >= AddrReceiver1 && address < ProtonRxCount) ? ValideRx.Present(address)
                       : address == AddrGenerator                          ? ValideTx.GeneratorPresent()
                       : (address == AddrDcDc1 || address == AddrDcDc2)   ? ValideTx.DcDcPresent(address - AddrGenerator)
                                                                            : false;
    // Inside the exchange, a failed selection clears both sides and resets the bus. It counts as
    // answered (true) for a board not known to be present, so detection of absent boards does not
    // set off a silence check.
    bool selected = false;
    Exchange({address, -1}, [&] {
        for (int attempt = 0; attempt < SelectAttempts() && !selected; ++attempt) selected = SelectOnce(address);
        if (selected) return true;
        ValideRx.Selected = -1;
        ValideTx.Selected = -1;
        port_->SendEscape(kEscBusReset);
        return !known;
    });
    // After a failure the silence check may have selected the known board again when it answered
    // there. That selection counts as success.
    return selected || (known && IsSelected(address));
}

// ---- silence ----------------------------------------------------------------------

void TProtonBus::NoAnswer(ProtonExchange x) {
    // checking_ keeps the check's own selections from starting another check. A closed or lost
    // link needs no check.
    if (!Usable() || checking_ || port_->IsOpen() <= 0 || port_->LinkLost) return;
    // On an instrument quiet since Stop, the verdict is handed to the port at once, naming the
    // exchange.
    if (port_->QuietAtStop()) port_->GiveUpSilent(ProtonExchangeText(x.address, x.code));
    // Stop cut the wait short on an instrument heard of late: no sign of a
    // silence (the exchanges that finish the run will tell).
    if (port_->StopPending()) return;
    // Set until the loop below ends. The selections it makes change ValideRx and ValideTx.
    checking_ = true;
    // The board of the exchange first, then those known present, then the rest.
    std::vector<int> order;
    // The order is the exchange's board, then boards known present, then the rest, each once in
    // kBoards order. For example, with only receiver 1 and the generator present, an exchange at
    // receiver 3 asks 2, 0, generator, 1, 3, DC/DC 1, DC/DC 2.
    if (IsBoard(x.address)) order.push_back(x.address);
    for (int pass = 0; pass < 2; ++pass) {
        for (int board : kBoards) {
            const bool present = board < ProtonRxCount ? ValideRx.Present(board)
                                 : board == AddrGenerator ? ValideTx.GeneratorPresent()
                                                          : ValideTx.DcDcPresent(board - AddrGenerator);
            if (present != (pass == 0) || std::find(order.begin(), order.end(), board) != order.end()) continue;
            order.push_back(board);
        }
    }
    int answered = -1;
    // The first board that answers ends the search. A port that closes meanwhile ends it too.
    for (int board : order) {
        if (port_->IsOpen() <= 0) break;
        if (SelectOnce(board)) {
            answered = board;
            break;
        }
    }
    // Another board answered: the one of the exchange is selected again when
    // it answers now, else nothing is selected.
    if (answered >= 0 && answered != x.address && !(IsBoard(x.address) && SelectOnce(x.address))) {
        ValideRx.Selected = -1;
        ValideTx.Selected = -1;
        port_->SendEscape(kEscBusReset);
    }
    checking_ = false;
    // Any answer, or a link closed or lost during the check, means no silence to report.
    if (answered >= 0 || port_->IsOpen() <= 0 || port_->LinkLost) return;
    port_->GiveUpSilent(ProtonExchangeText(x.address, x.code) +
                        QStringLiteral(", and no board of the instrument answers on the bus"));
}

// A negative size is refused. ReadBlockAck acknowledges piece by piece, while ReadBlockChecked
// reads the whole block checked.
bool TProtonBus::ReadBlock(void* buffer, int n, int ms, bool withAck, ProtonWait wait) {
    if (!Usable() || n < 0) return false;
    TBlockReading how;
    how.stallMs = kStallMs;
    how.firstByteEndsOnStop = wait == ProtonWait::EndsOnStop;
    how.resendFirstByteMs = kResendFirstByteMs;
    // A board that sent nothing has no block to send again.
    how.askAgainWhenNothingCame = false;
    auto* p = static_cast<char*>(buffer);
    return withAck ? port_->ReadBlockAck(p, n, ms, how) : port_->ReadBlockChecked(p, n, ms, how);
}

// With receiver 1 alone on the bus it keeps the bus: no end command is sent
// and the selection stays. Otherwise the selected receiver is told that the
// dialogue ended.
void TProtonBus::ReleaseReceiver() {
    // Nothing selected on the receiver side: nothing to end.
    if (ValideRx.Selected < 0) return;
    // With receiver 1 alone, its selection is kept, and DownloadReceiver finds it still selected
    // on the next stack.
    if (ValideRx.HighestPresent() == 0) return;
    const int receiver = ValideRx.Selected;
    // Cleared before the end command, so a failure below cannot leave a stale receiver selected.
    ValideRx.Selected = -1;
    // No echo: a silent instrument is told now. When a board answers, the
    // receiver stays released as far as the driver knows.
    if (Exchange({receiver, RxCmdEndDialogue}, [&] { return port_->Setcmd(RxCmdEndDialogue, kSlowCommandMs); }))
        return;
    // The silence check may have selected a board while probing, so both sides are cleared again.
    ValideRx.Selected = -1;
    ValideTx.Selected = -1;
}

void TProtonBus::ResyncBus() {
    if (!Usable()) return;
    port_->SendEscape(kEscBusReset);
    // Discards up to 4 stray bytes left from the sequence start before the bus is reopened.
    uint8_t drain[4];
    port_->ReadBuffer(drain, sizeof drain, kDrainMs);
    port_->SendEscape(kEscBusStart);
}

// Transmitter addresses compare on their low seven bits. Common addresses never count as selected,
// so EnsureSelected always selects them anew.
bool TProtonBus::IsSelected(int address) const {
    if (address >= 0 && address < ProtonRxCount) return ValideRx.Selected == address;
    if (address >= AddrGenerator && address <= AddrDcDc2) return ValideTx.Selected == (address & 0x7F);
    return false;
}

bool TProtonBus::EnsureSelected(int address) {
    if (IsSelected(address)) return true;
    return SelectBoard(address);
}

// Every non-receiver address, the common ones included, is released through the transmitter side.
void TProtonBus::Release(int address) {
    if (address >= 0 && address < ProtonRxCount) ReleaseReceiver();
    else ReleaseTxBoard();
}

// ---- exchange ---------------------------------------------------------------------

int TProtonBus::SelectedAddress() const {
    // The receiver side wins when set. Otherwise the address is rebuilt from the transmitter
    // board, except for the common DC/DC address remembered in selectedAddress_.
    if (ValideRx.Selected >= 0) return ValideRx.Selected;
    if (ValideTx.Selected >= 0) return selectedAddress_ == AddrDcDcCommon ? AddrDcDcCommon : AddrGenerator + ValideTx.Selected;
    return -1;
}

// The exchange is named from the code and the selected board, so a silent board is reported with
// the command it missed.
bool TProtonBus::Command(uint8_t code, int timeoutMs) {
    return Exchange(CommandExchange(code), [&] { return port_->Setcmd(code, timeoutMs); });
}

// The payload goes out only after the board accepted the command.
bool TProtonBus::CommandSend(uint8_t code, const void* payload, int n, int timeoutMs) {
    if (!Command(code, timeoutMs)) return false;
    port_->WriteBlockChecked(payload, n);
    return true;
}

// The answer is read only after an accepted command, under the same exchange name.
bool TProtonBus::CommandRead(uint8_t code, void* answer, int n, int answerMs, int timeoutMs) {
    return Command(code, timeoutMs) && ReadAnswer(CommandExchange(code), answer, n, answerMs);
}

// ---- receiver commands ----------------------------------------------------------

bool TProtonBus::ReadVersion(uint32_t& version) {
    uint8_t b[4];
    // The version arrives as four little-endian bytes and is reinterpreted as unsigned.
    if (!CommandRead(RxCmdVersion, b, 4, kShortAnswerMs)) return false;
    version = uint32_t(ProtonInt32At(b));
    return true;
}

bool TProtonBus::ReadPhaseTable(uint8_t* table) {
    // The answer lands in a local buffer first, so the caller's table is untouched on failure, as
    // every output below is.
    uint8_t b[ProtonPhaseTableSize];
    if (!CommandRead(RxCmdPhaseTable, b, ProtonPhaseTableSize, kShortAnswerMs)) return false;
    std::memcpy(table, b, sizeof b);
    return true;
}

bool TProtonBus::SendCalibrationSwitch(int16_t value) {
    const auto b = Int16Bytes(value);
    return CommandSend(RxCmdCalibrationSwitch, b.data(), int(b.size()));
}

bool TProtonBus::ReadRxStatus(float* status) {
    uint8_t b[4 * ProtonStatusWords];
    if (!CommandRead(RxCmdStatus, b, sizeof b, kLongAnswerMs)) return false;
    ReadFloats(b, status, ProtonStatusWords);
    return true;
}

bool TProtonBus::WriteRxConfig(TProtonRxConfig& config) {
    // The checksum is refreshed before serialising, so the image sent carries the sum of its
    // current fields.
    config.RefreshChecksum();
    const auto b = config.ToBytes();
    return CommandSend(RxCmdWriteConfig, b.data(), int(b.size()));
}

bool TProtonBus::ReadRxConfig(TProtonRxConfig& config) {
    uint8_t b[TProtonRxConfig::ImageSize];
    if (!CommandRead(RxCmdReadConfig, b, sizeof b, kShortAnswerMs)) return false;
    config.FromBytes(b);
    return true;
}

bool TProtonBus::ReadRxCalibration(float* calibration) {
    uint8_t b[4 * ProtonCalibrationWords];
    if (!CommandRead(RxCmdCalibration, b, sizeof b, kShortAnswerMs)) return false;
    ReadFloats(b, calibration, ProtonCalibrationWords);
    return true;
}

bool TProtonBus::StartRxCalibration(bool full) {
    return Command(full ? RxCmdCalibrateFull : RxCmdCalibrateShort);
}

bool TProtonBus::SetRxGain(float gain) {
    const auto b = FloatBytes(gain);
    return CommandSend(RxCmdSetGain, b.data(), 4);
}

bool TProtonBus::SetRxFrequency(float hz) {
    const auto b = FloatBytes(hz);
    return CommandSend(RxCmdSetFrequency, b.data(), 4);
}

bool TProtonBus::CalibrationOff() { return Command(RxCmdCalibrationOff); }

bool TProtonBus::ReadPhaseIndex(int32_t& index) {
    uint8_t b[4];
    if (!CommandRead(RxCmdPhaseIndex, b, 4, kShortAnswerMs)) return false;
    index = ProtonInt32At(b);
    return true;
}

bool TProtonBus::SetRxHtRelay(int16_t value) {
    const auto b = Int16Bytes(value);
    return CommandSend(RxCmdHtRelay, b.data(), int(b.size()));
}

// The request carries kGainWindow. The peak answer gets the long wait, apart from the command's
// own time-out.
bool TProtonBus::ReadAutoGainPeak(int32_t& peak) {
    const auto request = Int32Bytes(kGainWindow);
    if (!CommandSend(RxCmdAutoGain, request.data(), 4)) return false;
    uint8_t b[4];
    if (!ReadAnswer(CommandExchange(RxCmdAutoGain), b, 4, kLongAnswerMs)) return false;
    peak = ProtonInt32At(b);
    return true;
}

bool TProtonBus::SendRxAddress(int32_t address) {
    const auto b = Int32Bytes(address);
    return CommandSend(RxCmdSetAddress, b.data(), 4);
}

// ---- generator commands -----------------------------------------------------------

bool TProtonBus::ReadGeneratorInfo(TProtonGeneratorInfo& info) {
    uint8_t b[TProtonGeneratorInfo::ImageSize];
    if (!CommandRead(GenCmdInfo, b, sizeof b, kShortAnswerMs)) return false;
    plat::ByteReader r(reinterpret_cast<const char*>(b), sizeof b);
    info.ReadImage(r);
    return true;
}

bool TProtonBus::ReadGeneratorStatus(float* status) {
    uint8_t b[4 * ProtonStatusWords];
    if (!CommandRead(GenCmdStatus, b, sizeof b, kLongAnswerMs)) return false;
    ReadFloats(b, status, ProtonStatusWords);
    return true;
}

// The generator is sent receiver 1's configuration image, with its checksum refreshed first.
bool TProtonBus::WriteTxConfig(TProtonRxConfig& receiver1Config) {
    receiver1Config.RefreshChecksum();
    const auto b = receiver1Config.ToBytes();
    return CommandSend(GenCmdWriteConfig, b.data(), int(b.size()));
}

bool TProtonBus::ReadTransmitInfo(TProtonTransmitInfo& info) {
    uint8_t b[TProtonTransmitInfo::ImageSize];
    if (!CommandRead(GenCmdTransmitInfo, b, sizeof b, kShortAnswerMs)) return false;
    plat::ByteReader r(reinterpret_cast<const char*>(b), sizeof b);
    info.ReadImage(r);
    return true;
}

bool TProtonBus::ReadLoopCheck(float& value) {
    uint8_t b[4];
    if (!CommandRead(GenCmdLoopCheck, b, 4, kLongAnswerMs)) return false;
    value = ProtonFloatAt(b);
    return true;
}

// Fails on no answer or on any answer other than 1. Firing uses the slow command time-out.
bool TProtonBus::FirePulse() {
    uint8_t b[4];
    if (!CommandRead(GenCmdFirePulse, b, 4, kFireAnswerMs, kSlowCommandMs)) return false;
    return ProtonInt32At(b) == 1;
}

bool TProtonBus::SetDcDcTarget(float volts) {
    const auto b = FloatBytes(volts);
    return CommandSend(GenCmdDcDcTarget, b.data(), 4);
}

bool TProtonBus::ReadTxStatusFlags(int32_t& flags) {
    uint8_t b[4];
    if (!CommandRead(GenCmdStatusFlags, b, 4, kLongAnswerMs)) return false;
    flags = ProtonInt32At(b);
    return true;
}

// ---- DC/DC converter commands -------------------------------------------------------

bool TProtonBus::StartCharging(float volts) {
    const auto b = FloatBytes(volts);
    return CommandSend(DcDcCmdStartCharging, b.data(), 4);
}

bool TProtonBus::ReadDcDcStatus(TProtonDcDcStatus& status) {
    uint8_t b[TProtonDcDcStatus::ImageSize];
    if (!CommandRead(DcDcCmdStatus, b, sizeof b, kShortAnswerMs)) return false;
    plat::ByteReader r(reinterpret_cast<const char*>(b), sizeof b);
    status.ReadImage(r);
    return true;
}

bool TProtonBus::ReadDcDcIdentifier(int32_t& id) {
    uint8_t b[4];
    if (!CommandRead(DcDcCmdIdentifier, b, 4, kShortAnswerMs)) return false;
    id = ProtonInt32At(b);
    return true;
}

bool TProtonBus::ReadUdc(float& volts) {
    uint8_t b[4];
    if (!CommandRead(DcDcCmdReadUdc, b, 4, kShortAnswerMs, kSlowCommandMs)) return false;
    volts = ProtonFloatAt(b);
    return true;
}

bool TProtonBus::SetDcDcMaximum(float volts) {
    const auto b = FloatBytes(volts);
    return CommandSend(DcDcCmdSetMaximum, b.data(), 4, kSlowCommandMs);
}

// A bare poll byte without the echoed command exchange. A nonzero WriteByte result counts as
// failure, and the converter gets 100 ms to measure before the read.
bool TProtonBus::PollCharge(float& value) {
    if (!Usable()) return false;
    const ProtonExchange poll = CommandExchange(DcDcChargePoll);
    if (port_->WriteByte(DcDcChargePoll) != 0) return false;
    plat::sleepMs(kChargePollAnswerMs);
    uint8_t b[4];
    if (!ReadAnswer(poll, b, 4, kChargePollMs)) return false;
    value = ProtonFloatAt(b);
    return true;
}

// These converter operations select the common DC/DC address themselves and release it whatever
// the command gave.
bool TProtonBus::StartDcDcTest() {
    if (!SelectBoard(AddrDcDcCommon)) return false;
    const bool ok = Command(DcDcCmdSelfTest);
    ReleaseTxBoard();
    return ok;
}

bool TProtonBus::SetDcDcAddress(int converter) {
    if (!SelectBoard(AddrDcDcCommon)) return false;
    // Converter index 0 is given AddrDcDc1, index 1 the next address.
    const auto b = Int32Bytes(converter + AddrDcDc1);
    const bool ok = CommandSend(DcDcCmdSetAddress, b.data(), 4);
    ReleaseTxBoard();
    return ok;
}

bool TProtonBus::PrepareDcDcDetection() {
    if (!SelectBoard(AddrDcDcCommon)) return false;
    const bool ok = Command(DcDcCmdPrepareDetection);
    // The pause comes before the release, so the converters enter detection while still selected.
    plat::sleepMs(kDetectionPauseMs);
    ReleaseTxBoard();
    return ok;
}
