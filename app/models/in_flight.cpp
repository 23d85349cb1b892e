#include "app/models/in_flight.h"

namespace models {

InFlightLimit::InFlightLimit(int count) : free_(std::max(1, count)) {}

bool InFlightLimit::acquire(const StopCheck& stop) {
    std::unique_lock lock(mutex_);
    // Woken by a release, or every tenth of a second to ask the stop check.
    while (free_ == 0) {
        if (stop && stop())
            return false;
        freed_.wait_for(lock, std::chrono::milliseconds(100));
    }
    --free_;
    return true;
}

void InFlightLimit::release() {
    {
        std::lock_guard lock(mutex_);
        ++free_;
    }
    freed_.notify_one();
}

InFlightSlot::InFlightSlot(InFlightLimit* limit, const StopCheck& stop) : limit_(limit) {
    held_ = !limit_ || limit_->acquire(stop);
}

InFlightSlot::~InFlightSlot() {
    if (limit_ && held_)
        limit_->release();
}

InFlightLimit& process_limit(Lane lane) {
    // Process-wide by nature: every run and every page check shares the provider.
    static InFlightLimit translation(2), vision(2), images(2);
    switch (lane) {
    case Lane::vision:
        return vision;
    case Lane::images:
        return images;
    case Lane::translation:
        break;
    }
    return translation;
}

} // namespace models
