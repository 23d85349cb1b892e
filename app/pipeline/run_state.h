#pragma once

// Internal to the pipeline: the running table, shared by the work queue (which creates and
// removes run states), processing (which reads the stop flag and records its child) and pause.

#include "app/platform/child_process.h"

#include <QtGlobal>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

namespace pipeline::internal {

struct RunState {
    bool stop = false;
    std::optional<platform::ChildHandle> proc; // the transcode child now running
    bool only_failed = false;
};

// The state lock and what it guards. Never held during a store operation or while waiting for
// a child; terminating a child under it is one signal.
std::mutex& state_lock();
std::map<qint64, RunState>& running_states();
// Set for good by stop_everything: every run state made afterwards starts with `stop` set.
bool& pause_new_runs();
// Signalled (under the state lock) whenever a run state is removed.
std::condition_variable& state_removed();

// Whether the project's run has been asked to pause (false without a run state).
bool stop_requested(qint64 project_id);

} // namespace pipeline::internal
