// What the engine writes directly into the main window (graphs, result
// labels, tabs), installed by the window for its lifetime.
#pragma once

#include <memory>

#include "engine/EngineHost.h"
#include "engine/ResultSink.h"

class TMainResultSink;

class TMainEngineHost : public EngineHost {
public:
    TMainEngineHost();
    ~TMainEngineHost() override;
    PESGraph* MainGraph() override;
    PESGraph* MomentGraph() override;
    PESGraph* SystemGraph() override;
    ResultSink& Results() override;
    void SetTabVisible(EngineTab tab, bool visible) override;
    void SetTabEnabled(EngineTab tab, bool enabled) override;
    void ShowTab(EngineTab tab) override;
    void SetSignal2Visible(bool visible) override;

private:
    std::unique_ptr<TMainResultSink> results_;
};
