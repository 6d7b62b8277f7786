#include "engine/proton/ProtonAcquisition.h"

#include <algorithm>
#include <vector>

#include "engine/Brova.h"
#include "engine/Filter.h"
#include "engine/proton/ProtonCalibration.h"
#include "engine/proton/ProtonTiming.h"
#include "engine/proton/ProtonTransfers.h"
#include "engine/Signal.h"
#include "platform/Services.h"

namespace {

constexpr int kReadyMs = 1000;
// The boards send the word that ends the sequence once they ran it: the wait
// is at least kSequenceMinMs, the time boards may take for a sequence of the
// usual length, and for a longer sequence its own length and a margin for
// their turnaround (a fixed wait would lose every stack of a sequence longer
// than itself).
constexpr int kSequenceMinMs = 10000;
constexpr int kSequenceMarginMs = 3000;
constexpr int kExtraByteMs = 1000;
constexpr int kSequenceStartPauseMs = 50;
constexpr int kCountMs = 2000;
constexpr int kTxSamplesAckMs = 3000;
constexpr int kTxSamplesMs = 6000;
constexpr int kRxSamplesMs = 5000;
constexpr int kTxFailurePauseMs = 1000;
constexpr int kRxFailurePauseMs = 4000;   // less 1000 per signal already read
constexpr int kPreChargePauseMs = 20;
constexpr int kEndPreChargePauseMs = 30;
constexpr int kGeneratorAckVersion = 2;   // generator information word 1
constexpr float kSmoothingMs = 10.0f;
constexpr int kMinRecordCheck = 10;

// Where each stack block comes from: (signal, or -1 for a transmitter channel,
// channel) and its sample-count word.
struct TStackSource { int block; int signal; int channel; };
constexpr TStackSource kStackSources[] = {
    {BlockNoise, 0, 0}, {BlockCurrent1, -1, 0}, {BlockSignal1, 1, 0},
    {BlockCurrent2, -1, 1}, {BlockSignal2, 2, 0}, {BlockSignal3, 3, 0},
};

// The settings tabs are locked while records arrive and unlocked on every exit.
class SettingsLock {
public:
    explicit SettingsLock(ProtonHost& host) : host_(host) {
        host_.SetSettingsEnabled(false);
        plat::processMessages();
    }
    ~SettingsLock() { host_.SetSettingsEnabled(true); }
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;
private:
    ProtonHost& host_;
};

// True when every value of the smoothed series is at or below limit.
bool SmoothedBelow(const float* values, int n, float dt, float limit, std::vector<float>& work) {
    work.assign(size_t(n), 0.0f);
    SmoothExponential(kSmoothingMs, dt, values, work.data(), n, 1);
    return AllBelow(work.data(), n, limit) != 0;
}

} // namespace

int ProtonSequenceWaitMs(const int32_t (&segments)[ProtonSegmentCount]) {
    return std::max(kSequenceMinMs, ProtonSequenceMs(segments) + kSequenceMarginMs);
}

bool TProtonAcquisition::Synchronise() {
    TProtonBus& bus = c_.bus;
    // No board took the synchronisation: the selection's exchange asked
    // whether the instrument is silent.
    const ProtonExchange ready{AddrSynchronisation, -1};
    if (!bus.Exchange(ready, [&] { return bus.SelectBoard(AddrSynchronisation); })) return false;
    uint16_t word = 0;
    if (!bus.Exchange(ready, [&] { return proton_wire::ReadWord(bus, word, kReadyMs); }) ||
        word != proton_wire::kSyncReady)
        return false;
    proton_wire::StartSequence(bus);
    plat::sleepMs(kSequenceStartPauseMs);
    bus.ResyncBus();
    // The end of the sequence may come as a word or as a single byte read
    // after it; one exchange waits for either.
    word = 0;
    const int sequenceMs = ProtonSequenceWaitMs(c_.records.Rx[0].Config.Segments);
    return bus.Exchange({AddrSynchronisation, proton_wire::kSequenceExchange}, [&] {
        // Stop ends this wait, the longest of the stack, at once.
        proton_wire::ReadWord(bus, word, sequenceMs, ProtonWait::EndsOnStop);
        if (word == proton_wire::kSyncDone) return true;
        uint8_t extra = 0;
        if (!bus.StopPending() && proton_wire::ReadByteBlock(bus, extra, kExtraByteMs)) word = uint16_t((word & 0xFF00) | extra);
        return word == proton_wire::kSyncByteA || word == proton_wire::kSyncByteB;
    });
}

bool TProtonAcquisition::DownloadTransmitter() {
    TProtonBus& bus = c_.bus;
    TProtonStackRecords& rec = c_.records;
    bool selected = false;
    for (int attempt = 0; attempt < kSelectAttempts && !selected; ++attempt) selected = bus.SelectBoard(AddrGenerator);
    if (!selected) return true;
    bus.ReadTransmitInfo(rec.Tx.Transmit);
    const bool withAck = rec.Tx.Generator.Word[1] >= kGeneratorAckVersion;
    bool ok = bus.Command(GenCmdPulseDownload);
    for (int ch = 0; ch < ProtonTxChannelCount && ok; ++ch)
        ok = proton_wire::ReadRawRecord(bus, {AddrGenerator, GenCmdPulseDownload}, rec.RawTx[ch], withAck, kCountMs,
                                        withAck ? kTxSamplesAckMs : kTxSamplesMs);
    if (!ok) {
        // The boards settle before the next exchange; after a Stop there is none.
        if (!bus.StopPending()) plat::sleepMs(kTxFailurePauseMs);
        bus.ReleaseTxBoard();
        return false;
    }
    bus.ReleaseTxBoard();
    return true;
}

bool TProtonAcquisition::DownloadReceiver(int r) {
    TProtonBus& bus = c_.bus;
    TProtonStackRecords& rec = c_.records;
    bool selected = bus.IsSelected(r);
    for (int attempt = 0; attempt < kSelectAttempts && !selected; ++attempt) selected = bus.SelectBoard(r);
    if (!selected) {
        bus.ReleaseReceiver();
        return false;
    }
    bus.ReadRxCalibration(rec.Rx[r].Calibration);
    ProtonShowReceiverCalibration(c_, r);
    ProgressView& bar = *c_.brova.ProgressBar;
    const bool withAck = rec.Rx[r].Version >= ProtonAckVersion;
    const bool commanded = bus.Command(RxCmdDownload);
    bar.Reset(ProtonSignalCount);
    for (int s = 0; s < ProtonSignalCount; ++s) {
        bar.SetPosition(s + 1);
        if (!commanded ||
            !proton_wire::ReadRawRecord(bus, {r, RxCmdDownload}, rec.RawRx[s][r], withAck, kCountMs, kRxSamplesMs)) {
            if (!bus.StopPending()) plat::sleepMs(uint32_t(kRxFailurePauseMs - s * 1000));
            bus.ReleaseReceiver();
            return false;
        }
        plat::processMessages();
    }
    bus.ReleaseReceiver();
    return true;
}

void TProtonAcquisition::EndPreCharge(bool active) {
    if (!active) return;
    c_.bus.ValideRx.Selected = -1;
    proton_wire::EndPreCharge(c_.bus);
    plat::sleepMs(kEndPreChargePauseMs);
}

QString ProtonLinkSpoiltText(int stacks) {
    return QStringLiteral(
               "The link to the instrument keeps spoiling data: %1 stacks in a row were lost to blocks that "
               "arrived damaged or cut short. Check the USB cable and its connectors, and keep the cable away from "
               "the transmitting loop and other sources of interference. The stacks stored so far are kept.")
        .arg(stacks);
}

bool TProtonAcquisition::Acquire(int volts, bool notLastStack) {
    StackOutcome outcome = AcquireStack(volts, notLastStack);
    // A stack whose wait Stop cut short is no fault of the link.
    if (outcome == StackOutcome::LinkFault && c_.bus.StopPending())
        outcome = StackOutcome::Stopped;
    lastLostToLink_ = outcome == StackOutcome::LinkFault;
    switch (outcome) {
    case StackOutcome::LinkFault:
        if (++linkFaultsInRow_ >= ProtonLinkFaultsMax) {
            linkFaultsInRow_ = 0;
            throw ProtonLinkSpoilt(ProtonLinkFaultsMax);
        }
        return false;
    case StackOutcome::Stopped:
        return false;
    case StackOutcome::Whole:
        linkFaultsInRow_ = 0;
        return true;
    case StackOutcome::Rejected:
        // The records came whole: the link works.
        linkFaultsInRow_ = 0;
        return false;
    }
    return false;
}

TProtonAcquisition::StackOutcome TProtonAcquisition::AcquireStack(int volts, bool notLastStack) {
    TBrova& b = c_.brova;
    TParameter& p = b.Parameters();
    TProtonBus& bus = c_.bus;
    TProtonStackRecords& rec = c_.records;

    processing_.ClearDemodulated();
    // No record of an earlier stack may pass for this one.
    for (auto& signal : rec.RawRx)
        for (TProtonRawValue& raw : signal) raw.count = 0;
    for (TProtonRawValue& raw : rec.RawTx) raw.count = 0;

    p.UGen = tx_.PrepareTransmit(volts, volts);
    // Stop while charging: nothing is fired.
    if (bus.StopPending()) return StackOutcome::Stopped;

    if (bus.ValideTx.GeneratorPresent() && bus.EnsureSelected(AddrGenerator)) bus.StartAcquisitionCommand();
    if (!Synchronise()) return StackOutcome::LinkFault;
    bus.ValideRx.Selected = -1;
    bus.ValideTx.Selected = -1;

    if (bus.ValideTx.GeneratorPresent() && !DownloadTransmitter()) return StackOutcome::LinkFault;

    const bool preCharge = bus.ValideTx.DcDc1Present() && notLastStack;
    if (preCharge) {
        proton_wire::BroadcastChargeTarget(bus, float(volts));
        b.FlagError->DcDc().SetFlag(FlagImageWarning);
        plat::sleepMs(kPreChargePauseMs);
    }

    int downloaded = 0;
    {
        SettingsLock lock(c_.host);
        for (int r = 0; r < ProtonRxCount; ++r) {
            if (!bus.ValideRx.Present(r)) continue;
            ++downloaded;
            processing_.ReceiverDownloaded(r);
            if (!DownloadReceiver(r)) {
                b.ProgressBar->Reset(b.ProgressBar->GetMax());
                EndPreCharge(preCharge);
                return StackOutcome::LinkFault;
            }
        }
        // The downloads are over: the bar is emptied (a position is at least
        // the first step, so a position of 0 would show a quarter full).
        b.ProgressBar->Reset(b.ProgressBar->GetMax());
    }
    plat::processMessages();

    p.Uant = rec.Tx.Transmit.LoopVoltage;
    p.ZAnt = rec.Tx.Transmit.LoopImpedance;
    const float q = float(b.Config().PhaseSecondPulse) * 0.01f;
    const float fT = rec.TxTrueFrequency;
    const float k = rec.Tx.Generator.ChannelScale;
    processing_.DemodulateTxPulse(0, fT, -k, 1.0f);
    processing_.DemodulateTxPulse(1, fT, -k, q);
    processing_.ComputePeakAmplitude();
    for (int s = 0; s < ProtonSignalCount; ++s) {
        if (!processing_.ProcessSignal(s, downloaded, fT, 1.0f, s < 2 ? 0.0f : q)) {
            EndPreCharge(preCharge);
            return StackOutcome::Rejected;
        }
    }
    CopyReceiver1ToCurrentSignal();
    EndPreCharge(preCharge);
    return CheckRecords() ? StackOutcome::Whole : StackOutcome::Rejected;
}

void TProtonAcquisition::CopyReceiver1ToCurrentSignal() {
    TSignal& signal = *c_.brova.CurrentSignal;
    TConfig& cfg = c_.brova.Config();
    for (const TStackSource& source : kStackSources) {
        const TComplexBlock& from =
            source.signal < 0 ? processing_.DemodTx(source.channel) : processing_.Demod(source.signal, 0);
        TComplexBlock& to = signal.Blocks[source.block];
        to = from;
        to.count = BoundedCount(from.count);
        // The stack record's own words too: its filter runs over the counts
        // of its words, and the words the timing predicted at the moment's
        // start can differ from what the demodulation delivered by a point,
        // which a replay of the stack, sized from the records, would not see.
        const int word = SequenceWordOfBlock[source.block];
        cfg.SequenceWords[word] = to.count;
        signal.SequenceWords[word] = to.count;
    }
}

bool TProtonAcquisition::CheckRecords() {
    const TParameter& p = c_.brova.Parameters();
    const float a = p.RangeReel * p.AdcScale;
    const float scale = a > 0.0f ? 1.0f / a : 0.0f;
    const float limit = c_.brova.Config().NoiseLevel * scale;
    std::vector<float> work;
    for (int s = 1; s < ProtonSignalCount; ++s) {
        TComplexBlock& block = processing_.Demod(s, 0);
        const int n = BoundedCount(block.count);
        if (s > 1 && n <= kMinRecordCheck) continue;
        if (!SmoothedBelow(block.re, n, p.SampleInterval, limit, work)) return false;
        if (!SmoothedBelow(block.im, n, p.SampleInterval, limit, work)) return false;
    }
    return true;
}
