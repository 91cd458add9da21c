/*
 * Routes SIGTERM, SIGINT and SIGHUP through a socket pair into a Qt socket notifier, so the action
 * runs from the context's event loop rather than inside the signal handler.
 */
#include "app/termination_signals.h"

#include <QObject>

#if defined(Q_OS_UNIX)
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tolvo {

#if defined(Q_OS_UNIX)

namespace {

// The handler may only write to a descriptor; the event loop reads the other
// end (the self-pipe pattern).
int g_signal_fds[2] = {-1, -1};
constexpr int CAUGHT[] = {SIGTERM, SIGINT, SIGHUP};

// Resets all three signals to their default before writing, and restores errno because write may
// change it under the interrupted code.
extern "C" void write_signal_number(int sig) {
    const int saved_errno = errno;
    // Whichever comes next takes its default course (sigaction is
    // async-signal-safe).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s : CAUGHT) ::sigaction(s, &dfl, nullptr);
    const char byte = static_cast<char>(sig);
    // The write end is non-blocking, so a full buffer drops the byte instead of stalling the
    // handler.
    [[maybe_unused]] const ssize_t n = ::write(g_signal_fds[1], &byte, 1);
    errno = saved_errno;
}

}  // namespace

void on_termination_signal(QObject* context, std::function<void(int)> action) {
    // Only the first call installs anything; if socketpair fails, the signals keep their default
    // action.
    if (g_signal_fds[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_fds) != 0) return;
    ::fcntl(g_signal_fds[1], F_SETFL, ::fcntl(g_signal_fds[1], F_GETFL) | O_NONBLOCK);

    auto* notifier = new QSocketNotifier(g_signal_fds[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, action = std::move(action)] {
        char byte = 0;
        if (::read(g_signal_fds[0], &byte, 1) != 1) return;
        // Disabled after the first byte, so the action runs at most once.
        notifier->setEnabled(false);
        action(static_cast<unsigned char>(byte));
    });

    struct sigaction sa {};
    sa.sa_handler = write_signal_number;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : CAUGHT) ::sigaction(sig, &sa, nullptr);
}

#else

void on_termination_signal(QObject*, std::function<void(int)>) {}

#endif

}  // namespace tolvo
