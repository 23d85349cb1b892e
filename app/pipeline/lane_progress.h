#pragma once

#include "app/life/transitions.h"

#include <QtGlobal>
#include <map>
#include <mutex>
#include <set>
#include <vector>

// The progress of a run's episodes in flight, as the project's stage and progress show it: one
// running episode as it always was, several by their numbers and together. Fed from the lanes'
// threads; the store is written outside the lock.
namespace pipeline {

class LaneProgress {
public:
    LaneProgress(qint64 project_id, qint64 total) : project_id_(project_id), total_(total) {}

    // The episode's turn has come; `named`: the stage names it now (the run's first episode keeps
    // the run's opening stage until it reports progress).
    void turn(qint64 idx, bool named);
    void progress(qint64 idx, double fraction);
    // The episode is no longer in flight (delivered, failed or paused).
    void ended(qint64 idx);

private:
    // Under lock_: the episodes in flight, in order, and how many ended after the first of them.
    std::vector<life::InFlight> running() const;
    qint64 ended_after() const;

    const qint64 project_id_;
    const qint64 total_;
    mutable std::mutex lock_;
    std::map<qint64, double> running_;
    std::set<qint64> ended_;
};

} // namespace pipeline
