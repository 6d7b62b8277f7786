/*
 * Brackets an instrument call as a scope object: the constructor begins the call on the window, or
 * on the diagnostics callbacks when both are set, and the destructor ends it.
 */
#include "app/InstrumentCall.h"

#include "app/Diagnostics.h"
#include "app/Main.h"

InstrumentCall::InstrumentCall(TMainFrm* window) : window_(window) { window_->beginInstrumentCall(); }

InstrumentCall::InstrumentCall(TDiagnostics* diagnostics) : diagnostics_(diagnostics) {
    if (diagnostics_ && diagnostics_->BeginInstrumentCall) diagnostics_->BeginInstrumentCall();
}

InstrumentCall::~InstrumentCall() {
    if (window_) window_->endInstrumentCall();
    else if (diagnostics_ && diagnostics_->EndInstrumentCall) diagnostics_->EndInstrumentCall();
}
