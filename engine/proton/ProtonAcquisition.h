// One stack of the multi-receiver instrument: charge the transmitter,
// synchronise every board, download the two transmitter pulse channels and
// the four records of every present receiver, hand them to the signal
// processing, copy receiver 1's results into the stack record and check
// them. While the next stack is not the last one the converters are already
// told to charge for it.
//
// Every count read from the bus is bounded by the record it fills
// (ProtonRawCapacity samples); a record that cannot be read leaves a count of
// 0, never the previous stack's data.
#pragma once

#include <QString>

#include "engine/ComplexBlock.h"
#include "engine/proton/ProtonDetect.h"
#include "engine/proton/ProtonTx.h"
#include "platform/Services.h"

// The signal processing the acquisition hands its records to (the
// demodulated records live there). TBrovaProton implements it.
class TProtonStackProcessing {
public:
    virtual ~TProtonStackProcessing() = default;
    virtual TComplexBlock& Demod(int signal, int receiver) = 0;
    virtual TComplexBlock& DemodTx(int channel) = 0;
    // Every demodulated record back to zero (counts and arrays).
    virtual void ClearDemodulated() = 0;
    virtual void DemodulateTxPulse(int channel, float fT, float scale, float phase) = 0;
    // receivers: the number of receivers downloaded.
    virtual bool ProcessSignal(int signal, int receivers, float fT, float gain, float phase) = 0;
    // IAnt := the peak magnitude of the first demodulated transmitter channel.
    virtual void ComputePeakAmplitude() = 0;
    // Receiver r's records were downloaded for this stack.
    virtual void ReceiverDownloaded(int r) {}
};

// How long the acquisition waits for the boards to report the end of a
// sequence of these segment words.
int ProtonSequenceWaitMs(const int32_t (&segments)[ProtonSegmentCount]);

// Receivers whose firmware word is at least this (shown 1.3) acknowledge
// every block.
constexpr uint32_t ProtonAckVersion = 16777219;

// Stacks in a row lost to the link (a block that arrived damaged or cut
// short, also when asked for again; a synchronisation or download that went
// unanswered) after which the acquisition gives up: the link, not the
// ground, is failing, and rejecting stacks without end would only hide it.
constexpr int ProtonLinkFaultsMax = 5;
// What the operator is told then; stacks: how many were lost in a row.
QString ProtonLinkSpoiltText(int stacks);
// The failure that carries it, apart from the others: it blames no part of
// the instrument.
class ProtonLinkSpoilt : public plat::Exception {
public:
    explicit ProtonLinkSpoilt(int stacks) : plat::Exception(ProtonLinkSpoiltText(stacks)) {}
};

class TProtonAcquisition {
public:
    TProtonAcquisition(const TProtonContext& context, TProtonTx& tx, TProtonStackProcessing& processing)
        : c_(context), tx_(tx), processing_(processing) {}

    // True when every board delivered its records and they pass CheckRecords.
    // The ProtonLinkFaultsMax-th stack in a row lost to the link raises
    // ProtonLinkSpoiltText instead of returning false.
    bool Acquire(int volts, bool notLastStack);
    // The last stack was lost to the link (not rejected, not stopped).
    bool LastStackLostToLink() const { return lastLostToLink_; }
    // Receiver 1's records within the noise level.
    bool CheckRecords();
    // Receiver 1's demodulated records and the transmitter channels into
    // CurrentSignal; the sample-count words of the configuration follow.
    void CopyReceiver1ToCurrentSignal();

    // Attempts at selecting a board before giving a download up.
    static constexpr int kSelectAttempts = 4;

private:
    enum class StackOutcome { Whole, Rejected, LinkFault, Stopped };
    StackOutcome AcquireStack(int volts, bool notLastStack);
    bool Synchronise();
    bool DownloadTransmitter();
    bool DownloadReceiver(int r);
    void EndPreCharge(bool active);

    TProtonContext c_;
    TProtonTx& tx_;
    TProtonStackProcessing& processing_;
    int linkFaultsInRow_ = 0;
    bool lastLostToLink_ = false;
};
