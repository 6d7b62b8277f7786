/*
 * makeGraphEngine hands each caller a new RecordingGraphEngine that it owns.
 */
#include "platform/GraphEngine.h"
#include "platform/GraphEngineRecorder.h"

namespace plat {
std::unique_ptr<GraphEngine> makeGraphEngine() { return std::make_unique<RecordingGraphEngine>(); }
} // namespace plat
