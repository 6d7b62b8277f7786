// A scripted instrument for engine tests: it stands in for a driver, records
// every call of the instrument interface by name, answers from scripted
// values, and can fill the current record on each successful stack. Header
// only, so the support library needs no engine link of its own.
//
//     testing_support::ScriptedBrova brova;
//     brova.acquireResults = {true, false, true};
//     brova.fillStack = [](TSignal& s, int volts) { s.Blocks[2].re[0] = 5.0f; };
//     brova.onCall = [&](const std::string& name) { if (name == "Acquire") ...; };
#pragma once

#include <QString>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chart/Pesgvcl.h"
#include "engine/Brova.h"
#include "engine/EngineHost.h"
#include "engine/ResultSink.h"
#include "chart/engine/GraphEngineRecorder.h"

namespace testing_support {

class ScriptedBrova : public TBrova {
public:
    explicit ScriptedBrova(TMainFrm* mainForm = nullptr) : TBrova(mainForm) {}

    // Every call of the instrument interface, by operation name, in order.
    std::vector<std::string> calls;
    // Run after each call is recorded (post a stop request, count, throw...).
    std::function<void(const std::string&)> onCall;

    int count(const std::string& name) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), name));
    }

    // Scripted answers.
    bool connectResult = true;
    bool connected = false;                 // IsConnected
    bool refreshResult = true;
    bool checkLoopTuningResult = true;
    int prepareVolts = 100;                 // PrepareMoment; 0 means failure
    std::deque<bool> acquireResults;        // Acquire answers in order...
    bool acquireDefault = true;             // ...then this one
    // Fills CurrentSignal on each successful Acquire (volts given).
    std::function<void(TSignal&, int)> fillStack;
    std::deque<bool> openRawResults;        // OpenRawDataFile answers...
    bool openRawDefault = false;
    std::vector<QString> openedRawFiles, writtenRawFiles, receiverFileFolders;
    float udc = 0.0f, uant = 0.0f;          // SetUdcAndMeasure, ReadUdc, ReadUant
    bool dcDcTestAccepted = true;           // StartDcDcTest
    float noise = 0.0f;                     // MeasureNoise writes it into Noise
    // ShowConfigDialog arguments (kind, larmor, inductance), then the base runs.
    struct Dialog { int kind; float larmorHz; float inductanceUh; };
    std::vector<Dialog> dialogs;

    bool Connect() override { note("Connect"); return connectResult; }
    void PowerDown(bool) override { note("PowerDown"); }
    int ResetSequencer() override { note("ResetSequencer"); return 0; }
    bool RefreshStatus() override { note("RefreshStatus"); return refreshResult; }
    void ShowConfigDialog(int kind, float larmorHz, float inductanceUh) override {
        note("ShowConfigDialog");
        dialogs.push_back({kind, larmorHz, inductanceUh});
        TBrova::ShowConfigDialog(kind, larmorHz, inductanceUh);
    }
    void MeasureNoise() override { note("MeasureNoise"); Noise = noise; }
    void MeasureNoiseRaw() override { note("MeasureNoiseRaw"); }
    void AutoSetup() override { note("AutoSetup"); }
    void CalibrateReceivers(bool) override { note("CalibrateReceivers"); }
    bool CheckLoopTuning() override { note("CheckLoopTuning"); return checkLoopTuningResult; }
    int PrepareMoment(int volts) override { note("PrepareMoment"); return volts != 0 ? volts : prepareVolts; }
    bool Acquire(int volts, bool) override {
        note("Acquire");
        bool ok = acquireDefault;
        if (!acquireResults.empty()) {
            ok = acquireResults.front();
            acquireResults.pop_front();
        }
        if (ok && fillStack) fillStack(*CurrentSignal, volts);
        return ok;
    }
    bool OpenRawDataFile(const QString& path) override {
        note("OpenRawDataFile");
        openedRawFiles.push_back(path);
        bool ok = openRawDefault;
        if (!openRawResults.empty()) {
            ok = openRawResults.front();
            openRawResults.pop_front();
        }
        return ok;
    }
    void DischargeDcDc() override { note("DischargeDcDc"); }
    void SetGeneratorRelay(int) override { note("SetGeneratorRelay"); }
    void SetPreampRelay(int) override { note("SetPreampRelay"); }
    void SetPreampGain(int) override { note("SetPreampGain"); }
    float ReadUdc() override { note("ReadUdc"); return udc; }
    int ReadIdc() override { note("ReadIdc"); return 0; }
    float ReadUant() override { note("ReadUant"); return uant; }
    void SetFrequency(float&) override { note("SetFrequency"); }
    bool FirePulse() override { note("FirePulse"); return true; }
    void SetupTiming(int) override { note("SetupTiming"); }
    bool TuneLoop(int) override { note("TuneLoop"); return true; }
    void SetPreampFrequency(bool) override { note("SetPreampFrequency"); }
    int SetGain(int gain) override { note("SetGain"); return gain; }
    float ReadInput4() override { note("ReadInput4"); return 0.0f; }
    int ReadInput2() override { note("ReadInput2"); return 0; }
    int ReadInput1() override { note("ReadInput1"); return 0; }
    void SetUdcAndMeasure(int, float& u, float& a) override {
        note("SetUdcAndMeasure");
        u = udc;
        a = uant;
    }
    float PrepareTransmit(int volts, int) override { note("PrepareTransmit"); return static_cast<float>(volts); }
    void FrequencySweep() override { note("FrequencySweep"); }
    int SetCalibrationVoltage(bool) override { note("SetCalibrationVoltage"); return 0; }
    float SetUdc(int volts, int, bool) override { note("SetUdc"); return static_cast<float>(volts); }
    int ReadAdc() override { note("ReadAdc"); return 0; }
    void SetRxHtRelay(bool) override { note("SetRxHtRelay"); }
    void SetRxAddress(int) override { note("SetRxAddress"); }
    void SetDcDcAddress(int) override { note("SetDcDcAddress"); }
    void WriteRawDataFile(const QString& path) override { note("WriteRawDataFile"); writtenRawFiles.push_back(path); }
    void SaveReceiverConfigFile(const QString& dir) override {
        note("SaveReceiverConfigFile");
        receiverFileFolders.push_back(dir);
    }
    bool StartDcDcTest() override { note("StartDcDcTest"); return dcDcTestAccepted; }
    void SetPaused() override { note("SetPaused"); TBrova::SetPaused(); }
    void LoadSounding(const QString& dir) override { note("LoadSounding"); TBrova::LoadSounding(dir); }
    bool IsConnected() override { return connected; }

private:
    void note(const char* name) {
        calls.emplace_back(name);
        if (onCall) onCall(calls.back());
    }
};

// The main window's graphs and tabs as the engine sees them, on a recording
// graph engine. Installs itself as the engine host for its lifetime.
class RecordingEngineHost : public EngineHost {
public:
    chartengine::RecordingGraphEngine engine;
    std::unique_ptr<PESGraph> mainGraph, momentGraph, systemGraph;
    ResultSink results;
    std::map<EngineTab, bool> tabVisible, tabEnabled;
    std::vector<EngineTab> shownTabs;
    int signal2Visible = -1;   // -1 never set

    RecordingEngineHost() {
        mainGraph = std::make_unique<PESGraph>(nullptr, &engine);
        momentGraph = std::make_unique<PESGraph>(nullptr, &engine);
        systemGraph = std::make_unique<PESGraph>(nullptr, &engine);
        setEngineHost(this);
    }
    ~RecordingEngineHost() override { setEngineHost(nullptr); }

    PESGraph* MainGraph() override { return mainGraph.get(); }
    PESGraph* MomentGraph() override { return momentGraph.get(); }
    PESGraph* SystemGraph() override { return systemGraph.get(); }
    ResultSink& Results() override { return results; }
    void SetTabVisible(EngineTab tab, bool visible) override { tabVisible[tab] = visible; }
    void SetTabEnabled(EngineTab tab, bool enabled) override { tabEnabled[tab] = enabled; }
    void ShowTab(EngineTab tab) override { shownTabs.push_back(tab); }
    void SetSignal2Visible(bool visible) override { signal2Visible = visible ? 1 : 0; }

    // The stored values of one graph.
    chartengine::GraphValues& values(PESGraph& g) { return *engine.values(g.hObject()); }
};

} // namespace testing_support
