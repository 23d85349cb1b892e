#pragma once

#include "app/models/call.h"

#include <condition_variable>
#include <mutex>

// A limit on calls to remote services in flight at once in this process: a run of many
// episodes, or several projects at once, must not flood a provider.
namespace models {

class InFlightLimit {
public:
    explicit InFlightLimit(int count);
    InFlightLimit(const InFlightLimit&) = delete;
    InFlightLimit& operator=(const InFlightLimit&) = delete;

    // Waits for a free slot; false when `stop` said stop first (then no slot is taken).
    bool acquire(const StopCheck& stop);
    void release();

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    int free_;
};

// A slot held for the length of one request.
class InFlightSlot {
public:
    InFlightSlot(InFlightLimit* limit, const StopCheck& stop);
    ~InFlightSlot();
    InFlightSlot(const InFlightSlot&) = delete;
    InFlightSlot& operator=(const InFlightSlot&) = delete;
    // False when the stop came before a slot was free.
    bool held() const { return held_; }

private:
    InFlightLimit* limit_;
    bool held_ = false;
};

// The kinds of calls, each with its own limit, so that one (hundreds of line reads) cannot
// starve another (a run's translation).
enum class Lane { translation, vision, images };
// The process's limit of a lane: at most two requests in flight each.
InFlightLimit& process_limit(Lane lane);

} // namespace models
