#include "app/pipeline/run_progress.h"

#include "app/pipeline/finish_estimates.h"
#include "app/runtime.h"

namespace pipeline {
namespace {

using Entry = internal::EstimateTable::Entry;

// Runs `what` on the project's entry, under the lock; false when the project has none.
template <typename What> bool with_entry(qint64 project_id, What&& what) {
    auto& table = core::runtime().part<internal::EstimateTable>();
    std::lock_guard guard(table.lock);
    const auto found = table.runs.find(project_id);
    if (found == table.runs.end())
        return false;
    what(found->second, FinishEstimate::Clock::now());
    return true;
}

} // namespace

std::optional<double> finish_seconds(qint64 project_id) {
    std::optional<double> seconds;
    with_entry(project_id, [&](const Entry& e, auto now) { seconds = e.estimate.remaining(now); });
    return seconds;
}

std::optional<QString> finish_text(qint64 project_id) {
    std::optional<double> seconds;
    // An entry whose remaining time is still unknown passes an empty `seconds` on to
    // remaining_text; only a missing entry gives no text.
    if (!with_entry(project_id, [&](const Entry& e, auto now) { seconds = e.estimate.remaining(now); }))
        return std::nullopt;
    return remaining_text(seconds);
}

std::optional<qint64> current_episode(qint64 project_id) {
    std::optional<qint64> episode;
    with_entry(project_id, [&](const Entry& e, auto) { episode = e.episode; });
    return episode;
}

RunProgress::RunProgress(qint64 project_id, size_t episodes) : project_id_(project_id) {
    auto& table = core::runtime().part<internal::EstimateTable>();
    std::lock_guard guard(table.lock);
    table.runs.insert_or_assign(project_id,
                                Entry{FinishEstimate(episodes, FinishEstimate::Clock::now()), {}});
}

RunProgress::~RunProgress() {
    auto& table = core::runtime().part<internal::EstimateTable>();
    std::lock_guard guard(table.lock);
    table.runs.erase(project_id_);
}

void RunProgress::started(size_t k, qint64 idx, double seconds) {
    with_entry(project_id_, [&](Entry& e, auto) {
        // `k` is the place in the run and `idx` the episode's number: a retry of episodes 3 and 7
        // passes 0 and 1 as `k`.
        e.estimate.set_duration(k, seconds);
        e.episode = idx;
    });
}

void RunProgress::progress(size_t k, double fraction) {
    with_entry(project_id_, [&](Entry& e, auto now) { e.estimate.progress(k, fraction, now); });
}

void RunProgress::finished(size_t k) {
    with_entry(project_id_, [&](Entry& e, auto now) { e.estimate.finished(k, now); });
}

} // namespace pipeline
