/*
 * Keeps the installed host pointer and a do-nothing default host, returned whenever no host is
 * installed.
 */
#include "engine/proton/ProtonHardView.h"

namespace {

ProtonHost g_defaultProtonHost;
ProtonHost* g_protonHost = nullptr;

} // namespace

ProtonHost& protonHost() { return g_protonHost ? *g_protonHost : g_defaultProtonHost; }

void setProtonHost(ProtonHost* h) { g_protonHost = h; }
