#include "app/pipeline/lane_progress.h"

namespace pipeline {

std::vector<life::InFlight> LaneProgress::running() const {
    std::vector<life::InFlight> out;
    for (const auto& [idx, fraction] : running_)
        out.push_back({idx, fraction});
    return out;
}

qint64 LaneProgress::ended_after() const {
    if (running_.empty())
        return 0;
    const qint64 first = running_.begin()->first;
    return qint64(std::distance(ended_.upper_bound(first), ended_.end()));
}

void LaneProgress::turn(qint64 idx, bool named) {
    std::vector<life::InFlight> now;
    {
        std::lock_guard guard(lock_);
        running_[idx] = 0.0;
        now = running();
    }
    if (named)
        life::episodes_turn(project_id_, total_, now);
}

void LaneProgress::progress(qint64 idx, double fraction) {
    std::vector<life::InFlight> now;
    qint64 after = 0;
    {
        std::lock_guard guard(lock_);
        running_[idx] = fraction;
        now = running();
        after = ended_after();
    }
    life::progress(project_id_, total_, now, after, idx, fraction);
}

void LaneProgress::ended(qint64 idx) {
    std::lock_guard guard(lock_);
    running_.erase(idx);
    ended_.insert(idx);
}

} // namespace pipeline
