// The pseudo-terminal instrument itself: its thread must end even when the
// program under test stopped reading with output still queued.
#include "sim/PtyInstrument.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

TEST(PtyInstrument, EndsWhileItsOutputIsNotRead) {
    auto pty = std::make_unique<sim::PtyInstrument>();
    ASSERT_TRUE(pty->ok());
    // Far more than the line holds; nobody reads the slave side.
    pty->with([](sim::SimInstrument& m) { m.sendBlock(sim::Bytes(1 << 20, 0x11), false); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A thread stuck in write() would keep the destructor's join waiting.
    pty.reset();
    SUCCEED();
}
