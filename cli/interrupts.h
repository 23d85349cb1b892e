#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace cli {

// Turns SIGINT/SIGTERM/SIGHUP (Ctrl+C, Ctrl+Break on Windows) into one call of `on_interrupt` on a
// thread of its own, so that long work can pause cleanly instead of dying. Create it before
// any other thread: the signals are blocked in the creating thread and every thread started
// after it.
class InterruptWatcher {
public:
    explicit InterruptWatcher(std::function<void()> on_interrupt);
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

    bool fired() const { return fired_.load(); }

private:
    std::function<void()> on_interrupt_;
    std::atomic<bool> fired_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace cli
