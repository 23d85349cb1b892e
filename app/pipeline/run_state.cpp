#include "app/pipeline/run_state.h"

namespace pipeline::internal {

// All leaked on purpose: detached workers may still touch them while the process exits.
std::mutex& state_lock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::map<qint64, RunState>& running_states() {
    static auto* running = new std::map<qint64, RunState>;
    return *running;
}

bool& pause_new_runs() {
    static auto* pause = new bool(false);
    return *pause;
}

std::condition_variable& state_removed() {
    static auto* cv = new std::condition_variable;
    return *cv;
}

bool stop_requested(qint64 project_id) {
    std::lock_guard guard(state_lock());
    const auto found = running_states().find(project_id);
    return found != running_states().end() && found->second.stop;
}

} // namespace pipeline::internal
