#pragma once

#include "app/platform/child_process.h"

#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

// The running table: one run state for every project that is queued or being processed in this
// process, with its pause request and the transcode child now running for it. The work queue
// registers and removes runs; processing asks for the stop flag and records its children (one
// per episode in flight); a pause requests the stop and kills them at once.
namespace pipeline {

class RunTable {
public:
    // Registers a run; false (and nothing changes) when the project has one already: it is
    // queued, running, or still winding down after a pause.
    bool add(qint64 project_id, bool only_failed);
    // The run is over, whatever its outcome.
    void remove(qint64 project_id);

    // Whether the project's run has been asked to pause (false without a run).
    bool stop_requested(qint64 project_id) const;
    // Whether the run processes only the failed episodes (false without a run).
    bool only_failed(qint64 project_id) const;
    // Asks the run to pause and kills its running child; nothing without a run.
    void request_stop(qint64 project_id);
    // request_stop for every run; with `and_new_ones`, every run added afterwards starts asked to
    // pause (a process that is ending its work, where a project may just be about to be queued).
    void request_stop_all(bool and_new_ones = false);

    // Records a transcode child of the project's run, so that a pause can kill it; the number it
    // is known by, or none when the project has no run (then nothing is recorded).
    std::optional<int> record_child(qint64 project_id, platform::ChildHandle child);
    // Forgets the child, before it is reaped, so that a recycled process id is never signalled.
    void clear_child(qint64 project_id, int number);

    std::vector<qint64> ids() const;
    // Until no run is left, at most `timeout`; true when none is.
    bool wait_until_empty(std::chrono::milliseconds timeout);

private:
    struct Run {
        bool stop = false;
        std::map<int, platform::ChildHandle> children;
        int next_child = 0;
        bool only_failed = false;
    };
    void stop_locked(Run& run);

    // The state lock: never held during a store operation or while waiting for a child; killing
    // a child under it is one signal.
    mutable std::mutex lock_;
    std::condition_variable removed_;
    std::map<qint64, Run> runs_;
    bool stop_new_runs_ = false;
};

} // namespace pipeline
