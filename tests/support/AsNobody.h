// Runs a piece of a test as the user nobody, an operator outside every
// device's group: in a child process that gives up root, so that the
// system refuses it what it refuses such a user. Tests may run as root,
// whom the system refuses nothing.
#pragma once

#include <QByteArray>
#include <functional>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <grp.h>

namespace testing_support {

constexpr uid_t kNobody = 65534;

// Whether this process may become nobody (only root may).
inline bool CanBecomeNobody() { return ::geteuid() == 0; }

// The bytes work returns, as the child made them; nullopt when the child
// could not give up root, failed or did not finish within a minute (a hung
// child must not hang the test).
inline std::optional<QByteArray> RunAsNobody(const std::function<QByteArray()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        const QByteArray out = work();
        for (qsizetype done = 0; done < out.size();) {
            const ssize_t n = ::write(fds[1], out.constData() + done, size_t(out.size() - done));
            if (n <= 0) ::_exit(3);
            done += n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray got;
    char buf[512];
    bool ended = false;
    for (int waitedMs = 0; !ended && waitedMs < 60000;) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            waitedMs += 100;
            continue;
        }
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) got.append(buf, int(n));
        else ended = true;
    }
    ::close(fds[0]);
    if (!ended) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return got;
}

} // namespace testing_support
