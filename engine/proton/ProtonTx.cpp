#include "engine/proton/ProtonTx.h"

#include <algorithm>
#include <cmath>

#include "engine/Brova.h"
#include "engine/proton/ProtonAcquisition.h"
#include "engine/proton/ProtonTransfers.h"
#include "platform/Services.h"
#include "port/Portvirt.h"

namespace {

constexpr int kReadRetryPauseMs = 100;
constexpr int kReleasePauseMs = 300;
constexpr int kChargeSelectPauseMs = 2000;
constexpr int kAfterChargeCommandMs = 30;
constexpr int kPollPauseMs = 10;
constexpr int kBadPollPauseMs = 100;
constexpr int kSecondConverterAttempts = 1000;
constexpr int kSecondConverterPauseMs = 20;
constexpr int kBoomMinVolts = 40;
constexpr float kBoomRatio = 2.2f;
constexpr float kLoopVoltageFloor = 0.1f;
constexpr float kLoopImpedanceMin = 3.0f;    // ohm
constexpr float kLoopImpedanceMax = 60.0f;
constexpr double kLoopTestShare = 0.625;
constexpr int kTuneAttempts = 3;
constexpr int kAfterTestPulseMs = 50;
constexpr int kBeforeNoiseMs = 200;
constexpr int kBannerRed = 255;

const char* const kDcDcError = "DCDC ERROR, continue";
const char* const kDcDcError1 = "DCDC ERROR 1, continue";
const char* const kDcDcError2 = "DCDC ERROR 2, continue";
const char* const kPrepareError = "DCDC ERROR ,Please disconnect USB cable and restart Quillstane";
const QString kProblemCaption = QStringLiteral("Problem occured");
const QString kLoopNotAccorded =
    QStringLiteral("Transmitting loop is not accorded\r\nor too much noise detect\r\nor signal out of range");
const QString kDischargeBanner =
    QStringLiteral("DO NOT TOUCH NOR DISCONNECT\r\nANY CABLES AND LOOP\r\nuntil this message disappears...");

// The converters answered only with numbers that cannot be used; this one
// failure leaves SetUdc unhandled.
class ChargeNumericError : public plat::Exception {
public:
    ChargeNumericError() : plat::Exception(kDcDcError2) {}
};

} // namespace

bool TProtonTx::AnyChargeFault() const {
    const TFlagError& f = *c_.brova.FlagError;
    return f.OverHeat || f.BatteryLow || f.BoomError || f.MissingLoop;
}

float TProtonTx::ReadUdc() {
    TProtonBus& bus = c_.bus;
    if (!bus.ValideTx.DcDc1Present()) return 0.0f;
    if (!bus.IsSelected(AddrDcDc1) && !SelectWithRetries(AddrDcDc1, kReadRetryPauseMs)) return 0.0f;
    float volts = 0.0f;
    if (!bus.ReadUdc(volts)) volts = 0.0f;
    bus.ReleaseTxBoard();
    return volts;
}

bool TProtonTx::SelectWithRetries(int address, int firstPauseMs) {
    TProtonBus& bus = c_.bus;
    if (bus.SelectBoard(address)) return true;
    // Once Stop is asked an exchange gets one attempt.
    if (!bus.AttemptsRepeated()) return false;
    plat::sleepMs(uint32_t(firstPauseMs));
    if (bus.SelectBoard(address)) return true;
    bus.ReleaseTxBoard();
    plat::sleepMs(kReleasePauseMs);
    return bus.SelectBoard(address);
}

void TProtonTx::ChargeConverters(float target, bool keepMaximum) {
    TProtonBus& bus = c_.bus;
    const StHardConfig& hw = c_.brova.Hardware();
    if (bus.ValideTx.DcDc2Present() && SelectWithRetries(AddrDcDc2, kChargeSelectPauseMs)) {
        if (!keepMaximum) detect_.SetDcDcVoltage(float(hw.UdcMax));
        bus.StartCharging(target);
        plat::sleepMs(kAfterChargeCommandMs);
    }
    if (bus.ValideTx.DcDc1Present()) {
        if (!SelectWithRetries(AddrDcDc1, kChargeSelectPauseMs)) {
            // A silent instrument was given up by the bus already, and a
            // Stop that cut the selection short ends the charge (its poll
            // then ends at once): only a converter that fails alone while
            // other boards answer is the converter's fault.
            bus.ReleaseTxBoard();
            if (bus.StopPending()) return;
            c_.brova.FlagError->DcDc().SetFlag(FlagImageFault);
            throw plat::Exception(kDcDcError);
        }
        if (!keepMaximum) detect_.SetDcDcVoltage(float(hw.UdcMax));
        bus.StartCharging(target);
        plat::sleepMs(kAfterChargeCommandMs);
    }
}

// Polls DC/DC 1 until it reports the charge complete. Bounded by the error
// counts, by ProtonChargeLimitMs, and by Stop.
void TProtonTx::PollCharge(int volts) {
    TProtonBus& bus = c_.bus;
    DcDcView& view = c_.brova.FlagError->DcDc();
    const int32_t setpoint = c_.brova.Hardware().UdcSetpoint;
    const uint32_t start = plat::tick();
    int counter = 0;
    for (;;) {
        // Stop, or power-off closing the link, ends the wait; the voltage
        // present is then measured as after any charge.
        if (bus.StopPending() || !proton_wire::LinkOpen(bus)) return;
        if (plat::tick() - start > ProtonChargeLimitMs) {
            view.SetFlag(FlagImageFault);
            throw plat::Exception(kDcDcError1);
        }
        plat::sleepMs(kPollPauseMs);
        float v = 0.0f;
        if (!bus.PollCharge(v)) {
            plat::sleepMs(kBadPollPauseMs);
            proton_wire::Flush(bus);
            plat::sleepMs(kPollPauseMs);
            if (++counter >= ProtonChargeErrorCount) {
                view.SetFlag(FlagImageFault);
                throw plat::Exception(kDcDcError1);
            }
            continue;
        }
        if (!std::isfinite(v)) {
            if (++counter >= ProtonChargeErrorCount) {
                view.SetFlag(FlagImageFault);
                throw ChargeNumericError();
            }
            continue;
        }
        if (v > 0.0f && v < float(setpoint) + 10.0f) {
            view.SetVoltage(int(v + 0.5f));
            counter = 0;
            continue;
        }
        if (v > ProtonChargeDoneLow && v < ProtonChargeDoneHigh) {
            view.SetVoltage(volts);
            if (bus.ValideTx.DcDc2Present()) {
                // Converter 2 finishes on its own: wait until it takes the bus again.
                bus.ReleaseTxBoard();
                for (int i = 0; i < kSecondConverterAttempts && !bus.StopPending() && proton_wire::LinkOpen(bus); ++i) {
                    if (bus.SelectBoard(AddrDcDc2)) break;
                    plat::sleepMs(kSecondConverterPauseMs);
                }
            }
            bus.ReleaseTxBoard();
            return;
        }
        if (++counter >= ProtonChargeErrorCount) {
            view.SetFlag(FlagImageFault);
            counter = 0;
        }
    }
}

float TProtonTx::MeasureAfterCharge() {
    // After a Stop nothing is read: every wait ends on the Stop, and what it
    // did not read (a battery or a converter of 0 V, a fault lamp) would be
    // shown as measured; on a silent instrument the reads would only hold
    // the Stop up. The view keeps the last voltage polled; the run's closing
    // discharge reads the converter, selecting it anew.
    if (c_.bus.StopPending()) {
        c_.bus.ReleaseTxBoard();
        return 0.0f;
    }
    detect_.PollHardwareStatus(true);
    const float result = ReadUdc();
    c_.brova.FlagError->DcDc().SetVoltage(int(result + 0.5f));
    return result;
}

float TProtonTx::SetUdc(int volts, int maxLabel, bool keepMaximum) {
    TProtonBus& bus = c_.bus;
    StHardConfig& hw = c_.brova.Hardware();
    if (bus.ValideTx.DcDc1 == -1) return 0.0f;
    // No charge begins once Stop is pending (nor its lamp).
    if (bus.StopPending()) return 0.0f;
    hw.UdcSetpoint = std::min(hw.UdcSetpoint, hw.UdcMax);
    if (bus.ValideTx.Generator != -1) {
        detect_.ReshowFlags();
        if (AnyChargeFault()) return 0.0f;
    }
    DcDcView& view = c_.brova.FlagError->DcDc();
    view.SetFlag(FlagImageWarning);
    maxLabel = std::min(maxLabel, int(hw.UdcSetpoint));
    if (maxLabel != 0) view.SetMaxLabel(maxLabel);
    volts = std::max(std::min(volts, int(hw.UdcSetpoint)), int(hw.UdcMin));
    const float target = float(volts);

    try {
        if (bus.ValideTx.GeneratorPresent()) {
            if (bus.EnsureSelected(AddrGenerator)) bus.SetDcDcTarget(target);
            bus.ReleaseTxBoard();
        }
        const float present = ReadUdc();
        view.SetMaxValue(volts);
        view.SetFlag(FlagImageFault);
        if (present >= target * (1.0f - ProtonChargeTolerance) && present <= target * (1.0f + ProtonChargeTolerance)) {
            for (int i : {2, 1}) {
                if (!bus.ValideTx.DcDcPresent(i)) continue;
                if (bus.EnsureSelected(AddrGenerator + i) && !keepMaximum) detect_.SetDcDcVoltage(float(hw.UdcMax));
                bus.ReleaseTxBoard();
            }
        } else {
            ChargeConverters(target, keepMaximum);
            PollCharge(volts);
        }
        view.SetFlag(FlagImageNormal);
        return MeasureAfterCharge();
    } catch (const ChargeNumericError&) {
        throw;
    } catch (const TInstrumentSilent&) {
        throw;
    } catch (const plat::Exception& e) {
        bus.ReleaseTxBoard();
        // A link wait that ended on the operator's Stop is no charge fault.
        if (!bus.StopPending())
            plat::messageBox(e.message(), kProblemCaption, plat::Buttons::Ok, plat::Icon::Error);
        return MeasureAfterCharge();
    }
}

float TProtonTx::PrepareTransmit(int volts, int maxLabel) {
    if (hooks_.SetupTiming) hooks_.SetupTiming();
    try {
        detect_.WaitLoopConnected();
        return SetUdc(volts, maxLabel, true);
    } catch (const TInstrumentSilent&) {
        throw;
    } catch (const plat::Exception&) {
        throw plat::Exception(kPrepareError);
    }
}

void TProtonTx::DischargeDcDc() {
    const int udcMin = c_.brova.Hardware().UdcMin;
    BannerView& banner = *c_.brova.LabelFrm;
    // A silent instrument was given up by the bus's exchanges here.
    const float present = ReadUdc();
    if (present > float(udcMin)) {
        banner.Show(1, kDischargeBanner, kBannerRed);
        plat::processMessages();
        // Pulses until the capacitors are down; a transmitter that stops
        // firing, Stop, or a bounded number of pulses ends the discharge.
        int pulses = 0, misfires = 0;
        while (ReadUdc() > float(udcMin) && pulses < ProtonDischargePulsesMax && !c_.bus.StopPending() &&
               proton_wire::LinkOpen(c_.bus)) {
            ++pulses;
            misfires = FirePulse() ? 0 : misfires + 1;
            if (misfires >= ProtonDischargeMisfiresMax) break;
        }
        SetUdc(udcMin, udcMin, true);
    }
    banner.Show(0, QStringLiteral("ERROR"), 0);
    ReadUdc();
}

bool TProtonTx::FirePulse() {
    TProtonBus& bus = c_.bus;
    if (bus.ValideTx.Generator == -1) return true;
    detect_.ReshowFlags();
    if (AnyChargeFault()) return false;
    if (!bus.ValideTx.GeneratorPresent()) return false;
    if (!bus.EnsureSelected(AddrGenerator)) return false;
    const bool fired = bus.FirePulse();
    bus.ReleaseTxBoard();
    return fired;
}

bool TProtonTx::CheckBoom(float volts) {
    if (c_.bus.ValideTx.Generator == -1) return false;
    bool boom = false;
    if (volts > float(kBoomMinVolts)) boom = ReadUdc() * 10.0f / volts < kBoomRatio;
    c_.brova.FlagError->SetBoomError(boom ? 1 : 0);
    return boom;
}

void TProtonTx::SendMaximumTo(int address, float volts) {
    if (c_.bus.EnsureSelected(address)) detect_.SetDcDcVoltage(volts);
    c_.bus.ReleaseTxBoard();
}

bool TProtonTx::AdjustDcDcVoltage(int volts) {
    TBrova& b = c_.brova;
    TParameter& p = b.Parameters();
    StHardConfig& hw = b.Hardware();
    p.Uant = 0.0f;
    p.IAnt = 0.0f;
    p.UGen = 0.0f;

    const float u1 = PrepareTransmit(volts, volts);
    // Stop during the charge: no test pulse.
    if (c_.bus.StopPending()) return false;
    if (!FirePulse() || CheckBoom(u1)) return false;
    p.UGen = u1;
    detect_.RefreshTxInfo();
    b.ShowParameters(0);
    plat::sleepMs(kAfterTestPulseMs);

    const float u2 = PrepareTransmit(volts, 0);
    if (c_.bus.StopPending()) return false;
    p.Uant = c_.records.Tx.Transmit.LoopVoltage;
    p.ZAnt = c_.records.Tx.Transmit.LoopImpedance;
    p.UGen = u2;
    p.IAnt = 0.0f;
    if (hw.UdcTest < volts && volts <= LoopTestUdc) {
        if (std::fabs(p.Uant) < kLoopVoltageFloor) p.Uant = kLoopVoltageFloor;
        const int32_t byVoltage = int32_t(float(volts) * float(hw.UAntMax) / p.Uant);
        hw.UdcSetpoint = std::min(byVoltage, hw.UdcMax);
        const float byCurrent = float(volts) * p.ZAnt * float(hw.IAntMax) / p.Uant;
        if (float(hw.UdcSetpoint) >= byCurrent) hw.UdcSetpoint = int32_t(byCurrent + 0.5f);
        p.UGenMax = hw.UdcSetpoint;
        const float maximum = float(hw.UdcSetpoint);
        if (c_.bus.ValideTx.DcDc2Present()) SendMaximumTo(AddrDcDc2, maximum);
        if (c_.bus.ValideTx.DcDc1Present()) SendMaximumTo(AddrDcDc1, maximum);
    }
    if (!FirePulse() || CheckBoom(u2)) return false;
    plat::sleepMs(kBeforeNoiseMs);
    if (hooks_.MeasureNoise) hooks_.MeasureNoise();
    b.ShowParameters(0);
    return true;
}

int TProtonTx::PrepareMoment(int volts) {
    if (volts == 0) volts = c_.brova.MomentForIndex();
    return AdjustDcDcVoltage(volts) ? volts : 0;
}

bool TProtonTx::TuneLoop(int volts) {
    TBrova& b = c_.brova;
    TParameter& p = b.Parameters();
    StHardConfig& hw = b.Hardware();
    hw.UdcSetpoint = hw.UdcTest + 1;
    LostToLink = false;
    if (c_.bus.ValideTx.Generator == -1) return true;
    try {
        if (!AdjustDcDcVoltage(volts)) return false;
        int lostToLink = 0;
        for (int attempt = 0; attempt < kTuneAttempts; ++attempt) {
            const bool acquired = hooks_.Acquire && hooks_.Acquire(volts, false);
            if (!acquired && hooks_.StackLostToLink && hooks_.StackLostToLink()) ++lostToLink;
            if (!acquired || !(p.Uant > 0.0f)) continue;
            hw.UdcSetpoint = int32_t(float(hw.UAntMax) * p.UGen / p.Uant);
            if (volts == hw.UdcTest) LoopTestUdc = int32_t(double(hw.UdcSetpoint) * kLoopTestShare);
            if (hooks_.ComputePeakAmplitude) hooks_.ComputePeakAmplitude();
            const float limit = p.IAnt > 0.01f ? float(hw.IAntMax) * p.UGen / p.IAnt : 0.0f;
            if (float(hw.UdcSetpoint) >= limit) hw.UdcSetpoint = int32_t(limit + 0.5f);
            if (p.ZAnt < kLoopImpedanceMin || p.ZAnt > kLoopImpedanceMax) {
                hw.UdcSetpoint = hw.UdcTest + 1;
                b.ShowParameters(0);
                detect_.ReportBadLoop();
            }
            p.UGenMax = hw.UdcSetpoint;
            b.ShowParameters(0);
            detect_.SetDcDcVoltage(float(hw.UdcSetpoint));
            return true;
        }
        // Every attempt lost to the link says nothing of the loop: the
        // operator is told what failed, and the sounding does not go on.
        if (lostToLink == kTuneAttempts) throw ProtonLinkSpoilt(lostToLink);
        plat::messageBox(kLoopNotAccorded, kProblemCaption, plat::Buttons::Ok, plat::Icon::Error);
        return true;
    } catch (const TInstrumentSilent&) {
        throw;
    } catch (const ProtonLinkSpoilt& e) {
        LostToLink = true;
        plat::services().showException(e.message());
        return false;
    } catch (const plat::Exception& e) {
        // Stop during the tuning (its charge or acquisition) is no fault.
        if (!c_.bus.StopPending()) plat::services().showException(e.message());
        return false;
    }
}

bool TProtonTx::CheckLoopTuning() {
    TBrova& b = c_.brova;
    LoopTestUdc = b.Hardware().UdcTest;
    b.Parameters().ZAnt = 0.0f;
    b.FlagError->SetBoomError(0);
    const bool tuned = TuneLoop(b.Hardware().UdcTest);
    // Stacks lost to the link, or a tuning broken off by Stop, measured
    // nothing of the transmitter: no capacitor fault is shown, and the
    // discharge that ends the run may fire.
    b.FlagError->SetBoomError(tuned || LostToLink || c_.bus.StopPending() ? 0 : 1);
    b.Parameters().UGenMax = b.Hardware().UdcSetpoint;
    return tuned;
}

void TProtonTx::SetUdcAndMeasure(int volts, float& udc, float& uant) {
    TProtonBus& bus = c_.bus;
    const float udcMax = float(c_.brova.Hardware().UdcMax);
    if (bus.ValideTx.DcDc1Present()) {
        SendMaximumTo(AddrDcDc1, udcMax);
        if (bus.ValideTx.DcDc2Present()) SendMaximumTo(AddrDcDc2, udcMax);
    }
    udc = PrepareTransmit(volts, volts);
    FirePulse();
    CheckBoom(udc);
    uant = ReadUant();
}

float TProtonTx::ReadUant() {
    detect_.RefreshTxInfo();
    return c_.records.Tx.Transmit.LoopVoltage;
}
