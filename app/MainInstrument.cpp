// The main window's hold on the instrument object: creating the default
// one, deleting it, and the few things the window reads from it.
#include "app/Main.h"
#include "app/About.h"
#include "engine/Config.h"

// Until the instrument class is linked in, the window runs without an
// instrument object: the settings controls and files work on their own.
void TMainFrm::createDefaultInstrument() {}

void TMainFrm::deleteInstrument() { Instrument = nullptr; }

TUserConfig* TMainFrm::UserConfig() const { return nullptr; }

int TMainFrm::InstrumentModelCode() const { return 0; }

void TMainFrm::showSplash() { ShowSplash(this); }

int TMainFrm::loadStoredSounding(const QString&) { return 0; }

void TMainFrm::exportSounding(const QString&) {}
