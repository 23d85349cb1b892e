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

template <typename Change> void change(qint64 project_id, Change&& what) {
    std::lock_guard guard(estimates_lock());
    const auto found = estimates().find(project_id);
    if (found != estimates().end())
        what(found->second, FinishEstimate::Clock::now());
}

} // namespace

std::optional<double> finish_seconds(qint64 project_id) {
    std::lock_guard guard(estimates_lock());
    const auto found = estimates().find(project_id);
    if (found == estimates().end())
        return std::nullopt;
    return found->second.remaining(FinishEstimate::Clock::now());
}

std::optional<QString> finish_text(qint64 project_id) {
    std::optional<double> seconds;
    {
        std::lock_guard guard(estimates_lock());
        const auto found = estimates().find(project_id);
        if (found == estimates().end())
            return std::nullopt;
        seconds = found->second.remaining(FinishEstimate::Clock::now());
    }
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
    change(project_id_, [&](FinishEstimate& e, auto) { e.set_duration(k, seconds); });
}

void RunProgress::progress(size_t k, double fraction) {
    change(project_id_, [&](FinishEstimate& e, auto now) { e.progress(k, fraction, now); });
}

void RunProgress::finished(size_t k) {
    change(project_id_, [&](FinishEstimate& e, auto now) { e.finished(k, now); });
}

} // namespace pipeline
