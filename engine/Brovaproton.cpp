/*
 * Drives the multi-receiver model by tying the base instrument interface to a bus on the port and
 * to helper objects that share that bus and one set of stack records. Detect, Transmit,
 * Acquisition and ReceiverCalibration each receive a context holding this driver, the bus, the
 * records and the host, and most virtual members simply forward to one of them. Hook lambdas let
 * Transmit and the calibration call back through this driver's virtual operations. The file also
 * computes the sequence timing and writes it to every present board, writes and reads the raw
 * stack file and the receiver setup file, and replays a stack. Replay reads a raw file,
 * demodulates the transmit pulses, processes each signal and copies receiver 1 into CurrentSignal.
 */
#include "engine/Brovaproton.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "engine/proton/ProtonRawFile.h"
#include "platform/FileIo.h"
#include "platform/Services.h"
#include "port/Portvirt.h"

namespace {

// Stays null until setProtonView is called; protonView then falls back to a default view.
ProtonView* g_view = nullptr;

// Battery gauge of this model, hundredths of a volt.
constexpr int kBatteryGaugeMin = 2100;
// Hundredths of a volt, so the gauge spans 21.00 V to 25.60 V.
constexpr int kBatteryGaugeMax = 2560;
constexpr uint8_t kEscPowerDown = 90;   // 'Z'
constexpr int kEscapeSettleMs = 10;

// The leading backslash lets the name be joined directly after a folder path.
const char* const kSetupFileName = "\\Proton.Mrp";

} // namespace

ProtonView& protonView() {
    // The local static fallback means callers always get a view, even before setProtonView or
    // after it was given null.
    static ProtonView fallback;
    return g_view ? *g_view : fallback;
}

void setProtonView(ProtonView* v) { g_view = v; }

// ------------------------------------------------------------ lifecycle

TBrovaProton::TBrovaProton(TMainFrm* mainForm, TPortVirt* port)
    : TBrova(mainForm),
      Port(port),
      Bus(port),
      ValideRx(Bus.ValideRx),
      ValideTx(Bus.ValideTx),
      Records(std::make_unique<TProtonStackRecords>()),
      RawRx(Records->RawRx),
      RawTx(Records->RawTx),
      Rx(Records->Rx),
      Tx(Records->Tx),
      TxTrueFrequency(Records->TxTrueFrequency),
      Detect(TProtonContext{*this, Bus, *Records, protonHost()}),
      Transmit(TProtonContext{*this, Bus, *Records, protonHost()}, Detect),
      Acquisition(TProtonContext{*this, Bus, *Records, protonHost()}, Transmit, *this),
      ReceiverCalibration(TProtonContext{*this, Bus, *Records, protonHost()}, Detect, *this) {
    // The charging calls back into the driver's own operations, so that they
    // dispatch as the sequence's calls do.
    TProtonTxHooks hooks;
    // The hooks call through virtual members, so any override of SetupTiming, Acquire or
    // MeasureNoise is the one the charging uses.
    hooks.SetupTiming = [this] { SetupTiming(0); };
    hooks.Acquire = [this](int volts, bool notLastStack) { return Acquire(volts, notLastStack); };
    hooks.MeasureNoise = [this] { MeasureNoise(); };
    hooks.ComputePeakAmplitude = [this] { ComputePeakAmplitude(); };
    hooks.StackLostToLink = [this] { return Acquisition.LastStackLostToLink(); };
    Transmit.SetHooks(std::move(hooks));
    TProtonCalibrationHooks calibrationHooks;
    calibrationHooks.SetupTiming = [this] { SetupTiming(0); };
    calibrationHooks.MeasureNoise = [this] { MeasureNoise(); };
    ReceiverCalibration.SetHooks(std::move(calibrationHooks));
    // Without a port, no escape mode is set up and IsConnected reports false.
    if (Port) {
        // The bus speaks through escapes: the link goes into escape mode.
        Port->SetState(Port->IsOpen() | psEscapeMode);
        plat::sleepMs(kEscapeSettleMs);
        Port->putcom(0);
    }
    ModelCode = ModelMultiReceiver;
    FlagError->Bat().SetMinValue(kBatteryGaugeMin);
    FlagError->Bat().SetMaxValue(kBatteryGaugeMax);
    Calibrated = false;
    CurrentScale = 1.0f;
    ProtonHost& host = protonHost();
    // Until detection runs, every receiver shows a battery fault, an empty gauge and a disabled
    // panel.
    for (int r = 0; r < ProtonRxCount; ++r) {
        Rx[r].Marker = 1;
        host.SetRxBatteryFlag(r, FlagImageFault);
        host.SetRxBatteryGauge(r, 0, QString());
        host.SetRxPanelEnabled(r, false);
        // What a former instrument's boards showed is not this one's.
        host.ClearRxReadings(r);
    }
    protonView().ShowProtonTab();
    PlotFidEnvelopes();
}

TBrovaProton::~TBrovaProton() = default;

// Connect and RefreshStatus come from Detect; the DC/DC, pulse and loop-tuning members below come
// from Transmit.
bool TBrovaProton::Connect() { return Detect.Connect(); }

bool TBrovaProton::RefreshStatus() { return Detect.RefreshStatus(); }

float TBrovaProton::ReadUdc() { return Transmit.ReadUdc(); }

float TBrovaProton::SetUdc(int volts, int maxLabel, bool keepMaximum) {
    return Transmit.SetUdc(volts, maxLabel, keepMaximum);
}

float TBrovaProton::PrepareTransmit(int volts, int maxLabel) { return Transmit.PrepareTransmit(volts, maxLabel); }

void TBrovaProton::DischargeDcDc() { Transmit.DischargeDcDc(); }

bool TBrovaProton::FirePulse() { return Transmit.FirePulse(); }

int TBrovaProton::PrepareMoment(int volts) { return Transmit.PrepareMoment(volts); }

bool TBrovaProton::TuneLoop(int volts) { return Transmit.TuneLoop(volts); }

bool TBrovaProton::CheckLoopTuning() { return Transmit.CheckLoopTuning(); }

void TBrovaProton::ShowConfigDialog(int kind, float larmorHz, float inductanceUh) {
    // Kind 0 gives the basic dialog, and every other kind gives the Orin dialog, so the Tavi
    // dialog never opens from this model.
    TBrova::ShowConfigDialog(kind == 0 ? TuningDialogBasic : TuningDialogOrin, larmorHz, inductanceUh);
}

void TBrovaProton::SetUdcAndMeasure(int volts, float& udc, float& uant) { Transmit.SetUdcAndMeasure(volts, udc, uant); }

bool TBrovaProton::Acquire(int volts, bool notLastStack) { return Acquisition.Acquire(volts, notLastStack); }

void TBrovaProton::CalibrateReceivers(bool full) { ReceiverCalibration.CalibrateReceivers(full); }

void TBrovaProton::AutoSetup() { ReceiverCalibration.AutoSetup(); }

void TBrovaProton::MeasureNoise() { ReceiverCalibration.MeasureNoise(); }

void TBrovaProton::MeasureNoiseRaw() { ReceiverCalibration.MeasureNoiseRaw(); }

void TBrovaProton::LoadSounding(const QString& directory) {
    // If the base loading throws, the setup file is not read; the setup file itself is optional.
    TBrova::LoadSounding(directory);
    const QString path = plat::joinPath(directory, QString::fromLatin1(kSetupFileName));
    if (!QFileInfo::exists(path)) return;
    // The loaded receivers are shown only when reading the setup file succeeded.
    if (LoadReceiverConfigFile(path)) ReceiverCalibration.ShowLoadedReceivers();
}

bool TBrovaProton::IsConnected() { return Port != nullptr && Port->IsOpen() > 0; }

void TBrovaProton::PowerDown(bool) {
    // The escape is sent only when a port exists, but the progress bar is reset either way; the
    // discharge flag is not used.
    if (Port) Port->SendEscape(kEscPowerDown);
    ProgressBar->Reset(100);
}

// ------------------------------------------------------------ thin wrappers

int TBrovaProton::SetGain(int gain) {
    const bool ok = OnReceiver1([&] {
        // The calibration is read back only when the gain was set; the lambda still reports
        // success, so 0 comes only from OnReceiver1 itself.
        if (Bus.SetRxGain(float(gain))) Bus.ReadRxCalibration(Rx[0].Calibration);
        return true;
    });
    if (!ok) return 0;
    ShowReceiverCalibration(0);
    return 1;
}

bool TBrovaProton::SendCalibrationSwitch(int value) {
    return OnReceiver1([&] { return Bus.SendCalibrationSwitch(int16_t(value)); });
}

int TBrovaProton::SetCalibrationVoltage(bool on) {
    return OnReceiver1([&] {
        // The return value is whether the switch command was sent; switching off also runs
        // CalibrationOff.
        const bool sent = Bus.SendCalibrationSwitch(on ? 1 : 0);
        if (!on) Bus.CalibrationOff();
        return sent;
    }) ? 1 : 0;
}

void TBrovaProton::SetRxHtRelay(bool on) {
    OnReceiver1([&] { return Bus.SetRxHtRelay(on ? 1 : 0); });
}

void TBrovaProton::SetRxAddress(int receiver) {
    // If the programming address cannot be selected, nothing is sent and nothing is released.
    if (!Bus.SelectBoard(AddrRxProgramming)) return;
    Bus.SendRxAddress(receiver);
    Bus.ReleaseReceiver();
}

void TBrovaProton::SetDcDcAddress(int converter) { Bus.SetDcDcAddress(converter); }

bool TBrovaProton::StartDcDcTest() { return Bus.StartDcDcTest(); }

void TBrovaProton::SetFrequency(float& hz) {
    Calibrate(false);
    const float f = hz;
    // The frequency passed is sent unchanged to receiver 1, after a non-forced calibration.
    OnReceiver1([&] { return Bus.SetRxFrequency(f); });
}

int TBrovaProton::ReadPhaseIndex() {
    int32_t index = -1;
    // -1 both when the read fails and when it yields no index.
    return Bus.ReadPhaseIndex(index) ? index : -1;
}

bool TBrovaProton::RefreshTxInfo() {
    // With no generator, nothing is refreshed and false is returned.
    if (!ValideTx.GeneratorPresent()) return false;
    Detect.RefreshTxInfo();
    return true;
}

float TBrovaProton::ReadUant() {
    // Without a generator, this returns the loop voltage already held in Tx.
    RefreshTxInfo();
    return Tx.Transmit.LoopVoltage;
}

void TBrovaProton::SetDcDcVoltage(float volts) { Detect.SetDcDcVoltage(volts); }

bool TBrovaProton::WriteReceiverConfig() {
    const int r = ValideRx.Selected;
    // The board written is the one ValideRx.Selected names; an index outside the receiver range
    // writes nothing.
    if (r < 0 || r >= ProtonRxCount) return false;
    return Bus.WriteRxConfig(Rx[r].Config);
}

bool TBrovaProton::WriteTxConfig() {
    if (ValideTx.Selected < 0) return false;
    return Bus.WriteTxConfig(Rx[0].Config);
}

void TBrovaProton::ShowReceiverCalibration(int receiver) { ReceiverCalibration.ShowReceiverCalibration(receiver); }

// ------------------------------------------------------------ sequence timing

void TBrovaProton::SetupTiming(int) {
    ProtonView& view = protonView();
    // Timing options come from the program arguments; the timing also depends on StackCorrect and
    // receiver 1's phase sign.
    const TProtonTimingOptions options = ProtonTimingOptionsFromArgs(plat::services().args());
    const TProtonTiming t = ComputeProtonTiming(Config(), view.SampleRateDivider(), StackCorrect,
                                                Rx[0].Config.Segments[TProtonRxConfig::PhaseSignSegment], options);
    Decimation = t.Decimation;
    TxTrueFrequency = t.TxTrueFrequency;
    SampleInterval = t.SampleInterval;
    // Each doubled pulse is marked on the view's caption.
    if (t.Pulse1X10) view.MarkCaption(QStringLiteral(" pulse1:x10 "));
    if (t.Pulse2X10) view.MarkCaption(QStringLiteral(" pulse2:x10 "));

    const bool twoPulses = NbPulse != 0;
    for (TProtonRxRecord& rec : Rx) {
        // Every receiver takes the computed segments; with one pulse, its own phase sign is put
        // back afterwards.
        const int32_t ownSign = rec.Config.Segments[TProtonRxConfig::PhaseSignSegment];
        std::copy(std::begin(t.Segments), std::end(t.Segments), rec.Config.Segments);
        // With one pulse every receiver keeps its own phase sign.
        if (!twoPulses) rec.Config.Segments[TProtonRxConfig::PhaseSignSegment] = ownSign;
        rec.Config.SampleRateDivider = t.SampleRateDivider;
    }
    view.SetSampleRateDivider(t.SampleRateDivider);

    for (int r = 0; r < ProtonRxCount; ++r) {
        // Only receivers seen on the bus are written, each inside WithBoard; the generator is
        // written only if present.
        if (!ValideRx.Present(r)) continue;
        Bus.WithBoard(r, [&] { return WriteReceiverConfig(); });
    }
    if (ValideTx.GeneratorPresent()) Bus.WithBoard(AddrGenerator, [&] { return WriteTxConfig(); });
}

// ------------------------------------------------------------ files

void TBrovaProton::WriteRawDataFile(const QString& path) {
    WriteProFile(path, BuildProImage(Config(), Parameters(), ValideRx, ValideTx, *Records));
}

int TBrovaProton::ReadRawDataFile(const QString& path) {
    // A missing file returns 0 silently; a read or parse error is shown and returns 0 with nothing
    // changed.
    if (!QFileInfo::exists(path)) return 0;
    QByteArray image;
    QString reason;
    if (!plat::readWholeFile(path, image, &reason)) {
        plat::services().showException(QStringLiteral("Cannot open file %1").arg(path));
        return 0;
    }
    std::unique_ptr<TProtonProContents> c;
    try {
        c = ParseProImage(image);
    } catch (const plat::Exception& e) {
        plat::services().showException(QStringLiteral("%1: %2").arg(e.message(), path));
        return 0;
    }
    // The file is taken over only once it was read in full.
    Config() = c->Config;
    Parameters() = c->Parameters;
    for (int r = 0; r < ProtonRxCount; ++r) {
        // A receiver's record is copied only if the file holds it, but every raw block is copied
        // and the presence marks follow the file.
        if (c->RxPresent[r]) Rx[r] = c->Records.Rx[r];
        for (int s = 0; s < ProtonSignalCount; ++s) RawRx[s][r] = c->Records.RawRx[s][r];
        RecordsPresent[r] = c->RxPresent[r];
    }
    if (!c->TxPresent) return 0;
    TxTrueFrequency = c->Records.TxTrueFrequency;
    Tx = c->Records.Tx;
    for (int k = 0; k < ProtonTxChannelCount; ++k) RawTx[k] = c->Records.RawTx[k];
    return c->ReceiverCount();
}

void TBrovaProton::SaveReceiverConfigFile(const QString& directory) {
    const QString path = plat::joinPath(directory, QString::fromLatin1(kSetupFileName));
    QString error;
    // The write is atomic and throws on failure, like the sounding file.
    if (!plat::writeFileAtomic(path, BuildProtonSetupImage(Rx, Tx), &error))
        throw plat::Exception(QStringLiteral("Cannot create file %1").arg(path));
}

bool TBrovaProton::LoadReceiverConfigFile(const QString& path) {
    QByteArray image;
    if (!plat::readWholeFile(path, image)) return false;
    const int records = ParseProtonSetupImage(image, Rx, Tx);
    // The view's divider follows receiver 1 only if at least one record was parsed; zero records
    // still count as a successful load.
    if (records >= 1) protonView().SetSampleRateDivider(Rx[0].Config.SampleRateDivider);
    return true;
}

// ------------------------------------------------------------ replay

bool TBrovaProton::OpenRawDataFile(const QString& path) {
    // The presence marks are cleared first, so only the file's receivers count as present.
    ClearDemodulated();
    UpdateUserConfig();
    // The operator's settings are saved and restored whatever the read returns, so the file's
    // settings never replace them.
    const TConfig kept = Config();
    const int n = ReadRawDataFile(path);
    Config() = kept;
    if (n == 0) return false;

    ShowUserConfig();
    UpdateUserConfig();
    // Replay uses the fixed ProtonDecimation rather than the value SetupTiming computed.
    Decimation = ProtonDecimation;
    Uant = Tx.Transmit.LoopVoltage;
    ZAnt = Tx.Transmit.LoopImpedance;

    const float sign = float(Rx[0].Config.Segments[TProtonRxConfig::PhaseSignSegment]);
    // PhaseSecondPulse is in hundredths: 4500 gives 45.0.
    const float q = float(double(PhaseSecondPulse) * 0.01);
    const float k = Tx.Generator.ChannelScale;
    DemodulateTxPulse(0, TxTrueFrequency, -k, 1.0f);
    // The second transmit channel also carries receiver 1's phase sign and the second-pulse phase.
    DemodulateTxPulse(1, TxTrueFrequency, -k * sign, q);
    ComputePeakAmplitude();
    for (int s = 0; s < ProtonSignalCount; ++s) {
        // Signals 2 and up belong to the second pulse and take its sign and phase; the first two
        // use gain 1 and phase 0.
        const bool second = s >= 2;
        ProcessSignal(s, n, TxTrueFrequency, second ? sign : 1.0f, second ? q : 0.0f);
    }
    CopyReceiver1ToCurrentSignal();
    // Replay succeeds only if CheckRecords accepts the records.
    return CheckRecords();
}

// ------------------------------------------------------------ processing

bool TBrovaProton::ProcessSignal(int signal, int receivers, float fT, float gain, float phase) {
    // The first receivers count of those the stack holds, in bus order.
    bool present[ProtonRxCount];
    int taken = 0;
    // With presence marks {no, yes, yes, yes} and receivers 2, only receivers 1 and 2 are
    // processed.
    for (int r = 0; r < ProtonRxCount; ++r) {
        present[r] = RecordsPresent[r] && taken < receivers;
        if (present[r]) ++taken;
    }
    return Processor.ProcessSignal(signal, present, fT, gain, phase, *Records, Flags, Decimation, protonView());
}

void TBrovaProton::DemodulateTxPulse(int channel, float fT, float scale, float phase) {
    Processor.DemodulateTxPulse(channel, fT, scale, phase, *Records, Decimation);
}

void TBrovaProton::PlotFidEnvelopes() {
    bool present[ProtonRxCount];
    // A receiver is plotted if it answers on the bus or if a record for it is held.
    for (int r = 0; r < ProtonRxCount; ++r) present[r] = ValideRx.Present(r) || RecordsPresent[r];
    Processor.PlotFidEnvelopes(present, protonView());
}

// A new stack begins: its receivers are marked as their records arrive.
void TBrovaProton::ClearDemodulated() {
    Processor.ClearDemodulated();
    for (bool& p : RecordsPresent) p = false;
}

void TBrovaProton::ComputePeakAmplitude() {
    const TComplexBlock& b = DemodTx(0);
    // The peak is the largest magnitude over the bounded samples; re 3 and im 4 give 5, stored in
    // IAnt.
    double peak = 0.0;
    for (int i = 0, n = BoundedCount(b.count); i < n; ++i)
        peak = std::max(peak, std::sqrt(double(b.re[i]) * b.re[i] + double(b.im[i]) * b.im[i]));
    IAnt = float(peak);
}

void TBrovaProton::ReceiverDownloaded(int r) {
    // Indices outside the receiver range are ignored.
    if (r >= 0 && r < ProtonRxCount) RecordsPresent[r] = true;
}
