/*
 * Holds the installed window services; without them, windowServices returns a fallback whose
 * Mailbox is one shared idle mailbox.
 */
#include "engine/WindowServices.h"

#include "engine/Mailbox.h"

namespace {
WindowServices* g_services = nullptr;
}

TButtonMessage& WindowServices::Mailbox() {
    static TButtonMessage idle;
    return idle;
}

WindowServices& windowServices() {
    static WindowServices fallback;
    return g_services ? *g_services : fallback;
}

void setWindowServices(WindowServices* s) { g_services = s; }
