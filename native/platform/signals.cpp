/*
 * Turns a termination signal into an ordinary callback on the Qt event loop. The handler only
 * writes a byte to one end of a socket pair; a notifier on the other end reads it and runs the
 * callback, outside signal context.
 */
#include "native/platform/signals.h"

#include <QObject>
#include <QtGlobal>

#ifndef Q_OS_WIN
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace native::platform {

#ifndef Q_OS_WIN

namespace {

int g_pipe[2] = {-1, -1};

void on_signal(int) {
    // Only async-signal-safe work here: one byte into the pipe wakes the event thread.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
}

} // namespace

void on_termination(QObject* context, std::function<void()> fn) {
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [fn = std::move(fn)] {
        char byte = 0;
        // Takes one byte per wake-up; a byte left unread would keep the notifier firing. Two
        // signals mean two bytes and two calls of fn.
        [[maybe_unused]] const ssize_t got = ::read(g_pipe[1], &byte, 1);
        fn();
    });
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

#else

void on_termination(QObject*, std::function<void()>) {}

#endif

} // namespace native::platform
