/*
 * Checks TButtonMessage, whose Post runs a code at once only on an idle box and otherwise just
 * replaces Request, except that a pending 4 is kept until Reset. MailboxClaim claims an idle box
 * for the length of a scope and releases it on exit, even when an exception is thrown. A claim
 * that failed releases nothing, and an early release() is not repeated. windowServices() falls
 * back to a default with an idle mailbox when none is installed; an installed object receives the
 * calls until it is removed.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/Mailbox.h"
#include "engine/WindowServices.h"

namespace {

// The expected Request, ActiveCommand and Idle after a step.
struct BoxState {
    int request;
    int active;
    bool idle;
};

// One step of a sequence: post a code (reset when code is -1), with the
// return expected from Post and the state after it.
struct Step {
    int code;
    // The expected result of Post: true only when the box was idle and the code started at once.
    bool ranItself;
    BoxState after;
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

// Not a posted code: it marks a step that calls Reset.
constexpr int kReset = -1;

class MailboxSequence : public ::testing::TestWithParam<Sequence> {};

// A fresh box starts at 0, 0 and idle. Each step then checks the full state, so a Post that
// returns false must still update Request as the table says.
TEST_P(MailboxSequence, PostAndReset) {
    TButtonMessage box;
    EXPECT_EQ(box.Request, 0);
    EXPECT_EQ(box.ActiveCommand, 0);
    EXPECT_TRUE(box.Idle);
    int n = 0;
    for (const Step& s : GetParam().steps) {
        SCOPED_TRACE(testing::Message() << "step " << n++ << " code " << s.code);
        if (s.code == kReset) {
            box.Reset();
        } else {
            EXPECT_EQ(box.Post(s.code), s.ranItself);
        }
        EXPECT_EQ(box.Request, s.after.request);
        EXPECT_EQ(box.ActiveCommand, s.after.active);
        EXPECT_EQ(box.Idle, s.after.idle);
    }
}

// The test names come from the Sequence names, so each name must stay unique and made of
// identifier characters.
INSTANTIATE_TEST_SUITE_P(
    Table, MailboxSequence,
    ::testing::Values(
        Sequence{"StopWhileIdleRunsAtOnce", {{4, true, {4, 4, false}}, {kReset, false, {0, 0, true}}}},
        Sequence{"StopDuringRunStaysForTheLoop", {{2, true, {2, 2, false}}, {4, false, {4, 2, false}}}},
        Sequence{"SecondRunOnlyReplacesRequest", {{2, true, {2, 2, false}}, {2, false, {2, 2, false}}}},
        Sequence{"PauseDuringRun", {{2, true, {2, 2, false}}, {8, false, {8, 2, false}}}},
        Sequence{"StatusAfterPauseReplacesIt", {{2, true, {2, 2, false}}, {8, false, {8, 2, false}},
                                                {128, false, {128, 2, false}}}},
        // A pending stop survives every later code until the command ends.
        Sequence{"PendingStopKeptAgainstStatus", {{2, true, {2, 2, false}}, {4, false, {4, 2, false}},
                                                  {128, false, {4, 2, false}}}},
        Sequence{"PendingStopKeptAgainstEveryCode",
                 {{64, true, {64, 64, false}}, {4, false, {4, 64, false}}, {2, false, {4, 64, false}},
                  {8, false, {4, 64, false}}, {64, false, {4, 64, false}}, {4, false, {4, 64, false}}}},
        Sequence{"ResetEndsThePendingStop", {{2, true, {2, 2, false}}, {4, false, {4, 2, false}},
                                             {kReset, false, {0, 0, true}}, {128, true, {128, 128, false}}}},
        Sequence{"ResumeResetsThenPostsRun", {{8, true, {8, 8, false}}, {kReset, false, {0, 0, true}},
                                              {2, true, {2, 2, false}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The claim posts request::Service, which starts as ActiveCommand 64. Leaving the scope returns
// the box to 0, 0 and idle.
TEST(MailboxClaimTest, ReleasesOnNormalExit) {
    TButtonMessage box;
    {
        MailboxClaim claim(box, request::Service);
        ASSERT_TRUE(claim);
        EXPECT_EQ(box.ActiveCommand, 64);
        EXPECT_FALSE(box.Idle);
    }
    EXPECT_TRUE(box.Idle);
    EXPECT_EQ(box.Request, 0);
    EXPECT_EQ(box.ActiveCommand, 0);
}

// A Stop posted during the claim would otherwise stay pending. The claim's destructor still runs
// while the exception unwinds, clearing Request and freeing the box.
TEST(MailboxClaimTest, ReleasesWhenTheCommandThrows) {
    TButtonMessage box;
    auto command = [&] {
        MailboxClaim claim(box, request::Service);
        if (!claim) return;
        box.Post(request::Stop);   // Stop clicked during a step
        throw std::runtime_error("Port err. Getcom");
    };
    EXPECT_THROW(command(), std::runtime_error);
    EXPECT_TRUE(box.Idle);
    EXPECT_EQ(box.Request, 0);
}

// Run already holds the box, so the claim fails, yet its code stays posted as Request 64.
// Destroying the failed claim leaves the running command and its Request untouched.
TEST(MailboxClaimTest, BusyMailboxIsNotReleasedByAFailedClaim) {
    TButtonMessage box;
    ASSERT_TRUE(box.Post(request::Run));
    {
        MailboxClaim claim(box, request::Service);
        EXPECT_FALSE(claim);
        EXPECT_EQ(box.Request, 64);   // stays posted for the running command
    }
    EXPECT_FALSE(box.Idle);
    EXPECT_EQ(box.ActiveCommand, 2);
    EXPECT_EQ(box.Request, 64);
}

// After release(), the Status post claims the box as 128. The end of the claim's scope must not
// free it a second time.
TEST(MailboxClaimTest, EarlyReleaseHappensOnce) {
    TButtonMessage box;
    {
        MailboxClaim claim(box, request::Service);
        claim.release();
        EXPECT_TRUE(box.Idle);
        // A command started after the early release keeps its claim when the
        // first scope ends.
        ASSERT_TRUE(box.Post(request::Status));
    }
    EXPECT_FALSE(box.Idle);
    EXPECT_EQ(box.ActiveCommand, 128);
}

// Owns its own mailbox and counts the calls it receives.
struct RecordingWindow : WindowServices {
    TButtonMessage box;
    int powerOffs = 0, pauses = 0;
    TButtonMessage& Mailbox() override { return box; }
    void PowerOffReset() override { ++powerOffs; }
    void PauseOrResume() override { ++pauses; }
};

// Installing nullptr restores the default, whose calls have no visible effect even with a null
// control.
TEST(WindowServicesTest, DefaultDoesNothingAndHasAnIdleMailbox) {
    setWindowServices(nullptr);
    windowServices().PowerOffReset();
    windowServices().PauseOrResume();
    windowServices().EnableChildControls(nullptr, true);
    EXPECT_EQ(windowServices().Mailbox().Request, 0);
    EXPECT_TRUE(windowServices().Mailbox().Idle);
}

// Once the services are removed, Mailbox() no longer returns the recording window's box.
TEST(WindowServicesTest, InstalledServicesAreCalledAndRemovable) {
    RecordingWindow w;
    setWindowServices(&w);
    windowServices().PowerOffReset();
    windowServices().PauseOrResume();
    windowServices().Mailbox().Post(request::Run);
    EXPECT_EQ(w.powerOffs, 1);
    EXPECT_EQ(w.pauses, 1);
    EXPECT_EQ(w.box.ActiveCommand, 2);
    setWindowServices(nullptr);
    EXPECT_NE(&windowServices().Mailbox(), &w.box);
}

} // namespace
