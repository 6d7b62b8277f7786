// The request mailbox shared by the main window's command handlers and the
// engine's long loops. A handler posts its code first: when nothing was
// running it runs the command itself and resets the mailbox at the end;
// otherwise the code stays in Request for the running loop to test between
// its steps. Everything runs on the window thread, so no lock is needed.
#pragma once

// Request codes.
namespace request {
constexpr int None = 0;
constexpr int Run = 2;
constexpr int Stop = 4;
constexpr int Pause = 8;
constexpr int Service = 64;   // calibration, maintenance, diagnostics
constexpr int Status = 128;
} // namespace request

class TButtonMessage {
public:
    int Request = request::None;        // last code posted
    int ActiveCommand = request::None;  // code of the command that runs
    bool Idle = true;                   // no command runs

    // Posts code. Returns true when the mailbox was idle: the caller then
    // owns the mailbox, runs its command and resets afterwards. A stop
    // waiting for a running loop is never overwritten by a later code, so a
    // status or calibration click right after Stop cannot hide it.
    bool Post(int code);

    // Back to idle: no request, no active command.
    void Reset();
};

// True when the operator has asked to stop: the mailbox the engine polls
// (windowServices().Mailbox()) holds Stop. Every long engine loop and wait
// on the instrument ends on it.
bool StopRequested();

// Claims the mailbox for one command and releases it on every exit of the
// scope (return, early end, exception). When the mailbox is busy the claim
// fails, the code stays posted for the running command, and nothing is
// released.
//
//     MailboxClaim claim(*mailbox, request::Service);
//     if (!claim) return;
class MailboxClaim {
public:
    MailboxClaim(TButtonMessage& box, int code);
    ~MailboxClaim();
    MailboxClaim(const MailboxClaim&) = delete;
    MailboxClaim& operator=(const MailboxClaim&) = delete;

    bool claimed() const { return claimed_; }
    explicit operator bool() const { return claimed_; }
    // Releases now (at most once); the destructor then does nothing.
    void release();

private:
    TButtonMessage& box_;
    bool claimed_;
};
