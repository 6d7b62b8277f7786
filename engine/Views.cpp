/*
 * Holds the installed view factory, with a do-nothing fallback, and keeps progress positions
 * within the bar's limits before letting window messages run.
 */
#include "engine/Views.h"

#include "platform/Services.h"


namespace {
ViewFactory* g_factory = nullptr;
}

ViewFactory& viewFactory() {
    static ViewFactory fallback;
    return g_factory ? *g_factory : fallback;
}

void setViewFactory(ViewFactory* f) { g_factory = f; }

void ProgressView::SetPosition(int pos) {
    if (pos > maximum_) pos = maximum_;
    // This check runs after the maximum clamp, so a maximum below 1 still gives position 1.
    if (pos <= 1) pos = 1;
    position_ = pos;
    plat::processMessages();
}

void ProgressView::Reset(int maximum) {
    position_ = 0;
    maximum_ = maximum;
    plat::processMessages();
}

