/*
 * Returns the installed host or a static do-nothing default; the default Results hands back one
 * shared empty sink.
 */
#include "engine/EngineHost.h"

#include "engine/ResultSink.h"

namespace {

EngineHost g_defaultHost;
EngineHost* g_host = nullptr;

} // namespace

ResultSink& EngineHost::Results() {
    static ResultSink none;
    return none;
}

EngineHost& engineHost() { return g_host ? *g_host : g_defaultHost; }

void setEngineHost(EngineHost* h) { g_host = h; }
