#include "app/pipeline/run_table.h"

namespace pipeline {

bool RunTable::add(qint64 project_id, bool only_failed) {
    std::lock_guard guard(lock_);
    if (runs_.count(project_id))
        return false;
    Run run;
    run.stop = stop_new_runs_;
    run.only_failed = only_failed;
    runs_[project_id] = run;
    return true;
}

void RunTable::remove(qint64 project_id) {
    std::lock_guard guard(lock_);
    runs_.erase(project_id);
    removed_.notify_all();
}

bool RunTable::stop_requested(qint64 project_id) const {
    std::lock_guard guard(lock_);
    const auto found = runs_.find(project_id);
    return found != runs_.end() && found->second.stop;
}

bool RunTable::only_failed(qint64 project_id) const {
    std::lock_guard guard(lock_);
    const auto found = runs_.find(project_id);
    return found != runs_.end() && found->second.only_failed;
}

void RunTable::stop_locked(Run& run) {
    run.stop = true;
    for (const auto& [number, child] : run.children)
        platform::terminate_child(child);
}

void RunTable::request_stop(qint64 project_id) {
    std::lock_guard guard(lock_);
    if (const auto found = runs_.find(project_id); found != runs_.end())
        stop_locked(found->second);
}

void RunTable::request_stop_all(bool and_new_ones) {
    std::lock_guard guard(lock_);
    // Once set, this stays set: a later call with `and_new_ones` false still stops the present
    // runs but does not lift it.
    stop_new_runs_ = stop_new_runs_ || and_new_ones;
    for (auto& [id, run] : runs_)
        stop_locked(run);
}

std::optional<int> RunTable::record_child(qint64 project_id, platform::ChildHandle child) {
    std::lock_guard guard(lock_);
    const auto found = runs_.find(project_id);
    if (found == runs_.end())
        return std::nullopt;
    Run& run = found->second;
    const int number = run.next_child++;
    run.children.emplace(number, child);
    return number;
}

void RunTable::clear_child(qint64 project_id, int number) {
    std::lock_guard guard(lock_);
    if (const auto found = runs_.find(project_id); found != runs_.end())
        found->second.children.erase(number);
}

std::vector<qint64> RunTable::ids() const {
    std::lock_guard guard(lock_);
    std::vector<qint64> out;
    for (const auto& entry : runs_)
        out.push_back(entry.first);
    return out;
}

bool RunTable::wait_until_empty(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    // The wait gives up the lock while sleeping, so remove can get in. Each wake-up tests the
    // table again, and a time-out returns that test's result.
    return removed_.wait_for(guard, timeout, [this] { return runs_.empty(); });
}

} // namespace pipeline
