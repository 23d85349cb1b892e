#include "app/pipeline/run_progress.h"

#include <map>
#include <mutex>

namespace pipeline {
namespace {

// Leaked on purpose, like the running table: detached workers may still report while the
// process exits.
std::mutex& estimates_lock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::map<qint64, FinishEstimate>& estimates() {
    static auto* table = new std::map<qint64, FinishEstimate>;
    return *table;
}

// Runs `what` on the project's estimate, under the lock; false when the project has none.
template <typename What> bool with_estimate(qint64 project_id, What&& what) {
    std::lock_guard guard(estimates_lock());
    const auto found = estimates().find(project_id);
    if (found == estimates().end())
        return false;
    what(found->second, FinishEstimate::Clock::now());
    return true;
}

} // namespace

std::optional<double> finish_seconds(qint64 project_id) {
    std::optional<double> seconds;
    with_estimate(project_id, [&](const FinishEstimate& e, auto now) { seconds = e.remaining(now); });
    return seconds;
}

std::optional<QString> finish_text(qint64 project_id) {
    std::optional<double> seconds;
    if (!with_estimate(project_id, [&](const FinishEstimate& e, auto now) { seconds = e.remaining(now); }))
        return std::nullopt;
    return remaining_text(seconds);
}

RunProgress::RunProgress(qint64 project_id, size_t episodes) : project_id_(project_id) {
    std::lock_guard guard(estimates_lock());
    estimates().insert_or_assign(project_id, FinishEstimate(episodes, FinishEstimate::Clock::now()));
}

RunProgress::~RunProgress() {
    std::lock_guard guard(estimates_lock());
    estimates().erase(project_id_);
}

void RunProgress::set_duration(size_t k, double seconds) {
    with_estimate(project_id_, [&](FinishEstimate& e, auto) { e.set_duration(k, seconds); });
}

void RunProgress::progress(size_t k, double fraction) {
    with_estimate(project_id_, [&](FinishEstimate& e, auto now) { e.progress(k, fraction, now); });
}

void RunProgress::finished(size_t k) {
    with_estimate(project_id_, [&](FinishEstimate& e, auto now) { e.finished(k, now); });
}

} // namespace pipeline
