/*
 * Implements posting to the request mailbox and its scoped claim. StopRequested polls the mailbox
 * held by windowServices().
 */
#include "engine/Mailbox.h"

#include "engine/WindowServices.h"

bool StopRequested() { return windowServices().Mailbox().Request == request::Stop; }

bool TButtonMessage::Post(int code) {
    const bool wasIdle = Idle;
    // While a command runs, a waiting Stop is kept and later codes are dropped.
    if (wasIdle || Request != request::Stop) Request = code;
    Idle = false;
    if (wasIdle) ActiveCommand = code;
    return wasIdle;
}

void TButtonMessage::Reset() {
    Request = request::None;
    ActiveCommand = request::None;
    Idle = true;
}

MailboxClaim::MailboxClaim(TButtonMessage& box, int code) : box_(box), claimed_(box.Post(code)) {}

MailboxClaim::~MailboxClaim() { release(); }

void MailboxClaim::release() {
    // A failed claim never resets the mailbox, which stays owned by the running command.
    if (!claimed_) return;
    claimed_ = false;
    box_.Reset();
}
