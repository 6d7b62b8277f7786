// The main window's hold on the instrument object: creating the default
// one, deleting it, and the commands that hand it the settings, the stored
// soundings and the dialogs.
#include <QDialog>

#include "app/About.h"
#include "app/Hardview.h"
#include "app/Main.h"
#include "app/Typeofbrova.h"
#include "engine/Brova.h"
#include "engine/Brovaproton.h"
#include "engine/Config.h"
#include "platform/Services.h"

void TMainFrm::createDefaultInstrument() { Instrument = new TBrova(this); }

void TMainFrm::deleteInstrument() {
    delete Instrument;
    Instrument = nullptr;
}

TUserConfig* TMainFrm::UserConfig() const { return Instrument; }

int TMainFrm::InstrumentModelCode() const { return Instrument ? Instrument->ModelCode : 0; }

void TMainFrm::showSplash() { ShowSplash(this); }

int TMainFrm::loadStoredSounding(const QString& folder) {
    try {
        Instrument->LoadSounding(folder);
        // A connected instrument keeps its own model code; the file's is kept apart.
        const int model = Instrument->LoadedModelCode >= 0 ? Instrument->LoadedModelCode : Instrument->ModelCode;
        if (model == ModelMultiReceiver) {
            // Multi-receiver data is replayed by its own driver, without a link.
            deleteInstrument();
            Instrument = new TBrovaProton(this, nullptr);
            Instrument->LoadSounding(folder);
        }
        return model;
    } catch (const plat::Exception& e) {
        plat::services().showException(e.message());
        return -1;
    }
}

void TMainFrm::exportSounding(const QString& folder) {
    try {
        Instrument->SaveSounding(folder);
        Instrument->WriteResultFiles(folder, true);
    } catch (const plat::Exception& e) {
        plat::services().showException(e.message());
    }
}

void TMainFrm::CapacitorBtnClick() {
    if (!Instrument) return;
    Instrument->UpdateUserConfig();
    float larmor = Instrument->LarmorFreq;
    float inductance = Instrument->LoopInductance();
    int kind = Instrument->ModelCode == ModelTavi ? TuningDialogTavi : TuningDialogOrin;
    TTypeOfBrovaFrm dialog(this, &inductance, &larmor, &kind);
    if (runDialog(dialog) == QDialog::Accepted) Instrument->ShowConfigDialog(kind, larmor, inductance);
}

void TMainFrm::BatterieLblClick() {
    if (InstrumentModelCode() != ModelMultiReceiver || !HardViewFrm) return;
    HardViewFrm->show();
    HardViewFrm->raise();
    if (auto* proton = dynamic_cast<TBrovaProton*>(Instrument)) proton->Detect.ShowHardView(nullptr);
}

void TMainFrm::BatterieFlagImgClick() { BatterieLblClick(); }
