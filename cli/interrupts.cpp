#include "cli/interrupts.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <ctime>
#include <pthread.h>
#endif

namespace cli {

#ifdef _WIN32

namespace {
std::function<void()>* g_handler = nullptr;
std::atomic<bool>* g_fired = nullptr;

BOOL WINAPI on_console_event(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT)
        return FALSE;
    if (g_fired && !g_fired->exchange(true) && g_handler)
        (*g_handler)();
    return TRUE;
}
} // namespace

InterruptWatcher::InterruptWatcher(std::function<void()> on_interrupt)
    : on_interrupt_(std::move(on_interrupt)) {
    g_handler = &on_interrupt_;
    g_fired = &fired_;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptWatcher::~InterruptWatcher() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    g_handler = nullptr;
    g_fired = nullptr;
}

#else

// Sent by the destructor to the watching thread only, so that it ends at once rather than at
// its next tick; blocked like the others, so it never reaches any other thread.
constexpr int WAKE_SIGNAL = SIGUSR2;

InterruptWatcher::InterruptWatcher(std::function<void()> on_interrupt)
    : on_interrupt_(std::move(on_interrupt)) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // The terminal went away (a closed SSH session): pause as for Ctrl+C, rather than die with
    // the projects left "处理中" until the next start.
    sigaddset(&set, SIGHUP);
    sigaddset(&set, WAKE_SIGNAL);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = std::thread([this, set] {
        const timespec tick{0, 200 * 1000 * 1000};
        while (!done_.load()) {
            const int received = sigtimedwait(&set, nullptr, &tick);
            if ((received == SIGINT || received == SIGTERM || received == SIGHUP) && !fired_.exchange(true))
                on_interrupt_();
        }
    });
}

InterruptWatcher::~InterruptWatcher() {
    done_ = true;
    if (thread_.joinable()) {
        pthread_kill(thread_.native_handle(), WAKE_SIGNAL);
        thread_.join();
    }
}

#endif

} // namespace cli
