#include "cli/interrupts.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <ctime>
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

InterruptWatcher::InterruptWatcher(std::function<void()> on_interrupt)
    : on_interrupt_(std::move(on_interrupt)) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = std::thread([this, set] {
        const timespec tick{0, 200 * 1000 * 1000};
        while (!done_.load()) {
            if (sigtimedwait(&set, nullptr, &tick) > 0 && !fired_.exchange(true))
                on_interrupt_();
        }
    });
}

InterruptWatcher::~InterruptWatcher() {
    done_ = true;
    if (thread_.joinable())
        thread_.join();
}

#endif

} // namespace cli
