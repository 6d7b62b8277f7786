// One instrument operation that lets window messages run, counted for the
// whole of its scope, so that nothing deletes the instrument or the link
// below it (TMainFrm::instrumentCallRunning). The window's own commands
// count on the window; the diagnostics count through their hooks, which the
// window sets to its own count (and tests to theirs).
#pragma once

class TDiagnostics;
class TMainFrm;

class InstrumentCall {
public:
    explicit InstrumentCall(TMainFrm* window);
    explicit InstrumentCall(TDiagnostics* diagnostics);
    ~InstrumentCall();
    InstrumentCall(const InstrumentCall&) = delete;
    InstrumentCall& operator=(const InstrumentCall&) = delete;

private:
    TMainFrm* window_ = nullptr;
    TDiagnostics* diagnostics_ = nullptr;
};
