#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace test {

// Holds server handlers back until opened, so that a test can act while a request is out; a
// handler never waits longer than `longest`, so a failed test still ends.
class Gate {
public:
    explicit Gate(std::chrono::milliseconds longest = std::chrono::seconds(30)) : longest_(longest) {}

    // In a handler: counts itself as waiting and waits for open().
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait_for(lock, longest_, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Handlers that have come to the gate so far.
    int arrived() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    // Until `count` handlers have come, at most `limit`; true when they have.
    bool wait_for_arrivals(int count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return waiting_ >= count; });
    }

private:
    const std::chrono::milliseconds longest_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

} // namespace test
