#include "app/pipeline/work_queue.h"

#include "app/db/profiles.h"
#include "app/db/projects.h"
#include "app/life/transitions.h"
#include "app/pipeline/encode.h"
#include "app/pipeline/lanes.h"
#include "app/pipeline/processing.h"
#include "app/pipeline/run_table.h"
#include "app/rules/output_folder.h"
#include "app/rules/start_time.h"
#include "app/runtime.h"

#include <algorithm>
#include <thread>

namespace pipeline {
namespace {

// Without settings (the store could not be read), processing reads them and meets the error.
// An error is recorded on the project and passed on.
void process_and_record(qint64 project_id, bool only_failed, const std::optional<db::Settings>& settings,
                        Lanes* lanes = nullptr) {
    try {
        if (settings)
            process_project(project_id, only_failed, *settings, lanes);
        else
            process_project(project_id, only_failed);
    } catch (const std::exception& e) {
        try {
            life::broke_off(project_id, QString::fromUtf8(e.what()));
        } catch (...) {
            // The store itself failed; what it holds stays as it was.
        }
        throw;
    }
}

// The output folder a run of the project writes into with these settings.
QString folder_of(const std::optional<db::Project>& project, const db::Settings& settings) {
    if (!project)
        return {};
    return rules::output_folder_key(
        rules::project_output_dir(settings.value(db::key::output_dir), project->name));
}

QString folder_of(qint64 project_id, const db::Settings& settings) {
    return folder_of(db::get_project(project_id), settings);
}

// A run on one of the pool's workers reaches the budget through the queue.
class PoolLanes : public Lanes {
public:
    PoolLanes(WorkQueue& queue, LanePolicy policy) : queue_(queue), policy_(policy) {}
    const LanePolicy& policy() const override { return policy_; }
    bool widen() override { return queue_.widen_lane(policy_.cost()); }
    bool keep() override { return queue_.keep_lane(policy_.cost()); }
    void release() override { queue_.release_lane(policy_.cost()); }
    bool could_widen() const override { return queue_.could_widen_lane(policy_.cost()); }

private:
    WorkQueue& queue_;
    const LanePolicy policy_;
};

} // namespace

void WorkQueue::resize(const db::Settings& settings) {
    const int n = worker_count(settings);
    std::lock_guard guard(lock_);
    desired_ = n;
    follow_policy(settings);
    while (int(workers_.size()) < n) {
        const int ident = ++next_ident_;
        workers_.insert(ident);
        std::thread([this, ident] { work(ident); }).detach();
    }
    cv_.notify_all();
}

void WorkQueue::enqueue(qint64 project_id, bool only_failed, const QString& folder,
                        std::optional<QDateTime> start_at) {
    if (!runs_.add(project_id, only_failed)) {
        std::lock_guard guard(lock_);
        for (Waiting& waiting : waiting_)
            if (waiting.id == project_id)
                waiting.start_at = start_at;
        cv_.notify_all();
        return;
    }
    if (start_at && runs_.stop_requested(project_id)) {
        // Queued while the process is ending its work: it keeps waiting in the store only.
        runs_.remove(project_id);
        return;
    }
    std::lock_guard guard(lock_);
    waiting_.push_back({project_id, folder, start_at});
    cv_.notify_all();
}

std::optional<QDateTime> WorkQueue::start_time(qint64 project_id) const {
    std::lock_guard guard(lock_);
    for (const Waiting& waiting : waiting_)
        if (waiting.id == project_id)
            return waiting.start_at;
    return std::nullopt;
}

void WorkQueue::set_clock(Clock clock) {
    std::lock_guard guard(lock_);
    clock_ = std::move(clock);
    cv_.notify_all();
}

void WorkQueue::wake() {
    std::lock_guard guard(lock_);
    cv_.notify_all();
}

QDateTime WorkQueue::now() const {
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

std::optional<QDateTime> WorkQueue::next_start(const QDateTime& now) const {
    std::optional<QDateTime> next;
    for (const Waiting& waiting : waiting_)
        if (waiting.start_at && *waiting.start_at > now && (!next || *waiting.start_at < *next))
            next = waiting.start_at;
    return next;
}

bool WorkQueue::stop(qint64 project_id) {
    runs_.request_stop(project_id);
    bool dropped = false;
    {
        std::lock_guard guard(lock_);
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            if (it->id != project_id)
                continue;
            if (it->start_at) {
                // Nothing of it has run: it leaves the queue keeping its start time in the store.
                waiting_.erase(it);
                dropped = true;
            } else {
                // A project waiting for its folder's turn need not wait to pause.
                stopping_.insert(project_id);
            }
            cv_.notify_all();
            break;
        }
    }
    if (dropped)
        runs_.remove(project_id);
    return dropped;
}

int WorkQueue::waiting() const {
    std::lock_guard guard(lock_);
    return int(waiting_.size());
}

std::vector<int> WorkQueue::worker_ids() const {
    std::lock_guard guard(lock_);
    return {workers_.begin(), workers_.end()};
}

std::optional<WorkQueue::Waiting> WorkQueue::take_startable(const QDateTime& now) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (stopping_.count(it->id) || ((!it->start_at || *it->start_at <= now) &&
                                        (it->folder.isEmpty() || !busy_folders_.count(it->folder)))) {
            Waiting taken = *it;
            waiting_.erase(it);
            return taken;
        }
    }
    return std::nullopt;
}

std::optional<WorkQueue::Taken> WorkQueue::take(int ident) {
    std::unique_lock guard(lock_);
    for (;;) {
        if (waiting_.empty() && int(workers_.size()) > desired_) {
            workers_.erase(ident);
            return std::nullopt;
        }
        const QDateTime time = now();
        if (auto next = take_startable(time)) {
            Taken taken{*next, {}, stopping_.erase(next->id) > 0};
            if (!next->folder.isEmpty() && busy_folders_.insert(next->folder).second)
                taken.claimed = next->folder;
            return taken;
        }
        if (const auto due = next_start(time)) {
            // Woken at the time; at least once a second, so that a clock set forward (a resumed
            // laptop, a test's clock) is noticed within a second.
            const qint64 ms = std::clamp<qint64>(time.msecsTo(*due), 20, 1000);
            cv_.wait_for(guard, std::chrono::milliseconds(ms));
        } else {
            cv_.wait(guard);
        }
    }
}

bool WorkQueue::claim_current_folder(Taken& taken, std::optional<db::Settings>& settings) {
    // The folder as this run will see it: the settings may have changed since the queueing.
    QString folder = taken.waiting.folder;
    try {
        settings = db::get_settings();
        folder = folder_of(taken.waiting.id, *settings);
    } catch (...) {
        settings.reset();
    }
    if (folder == taken.claimed)
        return true;
    std::lock_guard guard(lock_);
    if (!taken.claimed.isEmpty()) {
        busy_folders_.erase(taken.claimed);
        taken.claimed.clear();
        cv_.notify_all();
    }
    if (!folder.isEmpty() && busy_folders_.count(folder) && !taken.pausing) {
        // Another run writes there now: back to the head of the queue.
        waiting_.push_front({taken.waiting.id, folder, taken.waiting.start_at});
        return false;
    }
    if (!folder.isEmpty() && busy_folders_.insert(folder).second)
        taken.claimed = folder;
    return true;
}

void WorkQueue::release(const QString& folder) {
    if (folder.isEmpty())
        return;
    std::lock_guard guard(lock_);
    busy_folders_.erase(folder);
    cv_.notify_all(); // a project waiting for this folder may start
}

void WorkQueue::work(int ident) {
    while (std::optional<Taken> taken = take(ident)) {
        std::optional<db::Settings> settings;
        if (!claim_current_folder(*taken, settings))
            continue;
        const qint64 id = taken->waiting.id;
        // Each episode feeds an encoder for the master and one for each profile.
        qsizetype profiles = 0;
        try {
            profiles = db::project_profiles(id).size();
        } catch (const std::exception&) {
            // The run reads the store again and meets the error.
        }
        LanePolicy policy;
        {
            std::lock_guard guard(lock_);
            if (settings)
                follow_policy(*settings);
            policy = with_profiles(policy_, profiles);
            ++busy_;
            lanes_used_ += policy.cost();
        }
        try {
            // Its time has come (or it was paused): the start time is used up.
            if (taken->waiting.start_at)
                life::unscheduled(id);
            PoolLanes lanes(*this, policy);
            process_and_record(id, runs_.only_failed(id), settings, &lanes);
        } catch (...) {
            // Recorded on the project; the worker goes on with the next one.
        }
        {
            std::lock_guard guard(lock_);
            --busy_;
            lanes_used_ -= policy.cost();
            cv_.notify_all();
        }
        release(taken->claimed);
        runs_.remove(id);
    }
}

void WorkQueue::follow_policy(const db::Settings& settings) {
    try {
        policy_ = pipeline::lane_policy(settings, processors_ > 0 ? processors_ : logical_processors());
    } catch (const std::exception&) {
        // A setting that makes no policy leaves the one in force.
    }
}

void WorkQueue::set_processors(int processors) {
    std::lock_guard guard(lock_);
    processors_ = processors;
}

int WorkQueue::processors() const {
    std::lock_guard guard(lock_);
    return processors_ > 0 ? processors_ : logical_processors();
}

int WorkQueue::startable(const QDateTime& now) const {
    int count = 0;
    for (const Waiting& w : waiting_)
        if (stopping_.count(w.id) ||
            ((!w.start_at || *w.start_at <= now) && (w.folder.isEmpty() || !busy_folders_.count(w.folder))))
            ++count;
    return count;
}

bool WorkQueue::lane_room(int cost) const {
    if (busy_ >= desired_)
        return false;
    const int idle = std::max(0, int(workers_.size()) - busy_);
    const int reserve = policy_.threads * std::min(idle, startable(now()));
    return lanes_used_ + cost + reserve <= policy_.budget;
}

bool WorkQueue::widen_lane(int cost) {
    std::lock_guard guard(lock_);
    if (!lane_room(cost))
        return false;
    lanes_used_ += cost;
    return true;
}

bool WorkQueue::keep_lane(int cost) {
    std::lock_guard guard(lock_);
    // Its own share is in use: the room it needs is the room it has.
    lanes_used_ -= cost;
    const bool room = lane_room(cost);
    lanes_used_ += cost;
    return room;
}

void WorkQueue::release_lane(int cost) {
    std::lock_guard guard(lock_);
    lanes_used_ -= cost;
}

bool WorkQueue::could_widen_lane(int cost) const {
    std::lock_guard guard(lock_);
    return lane_room(cost);
}

int WorkQueue::lanes_in_use() const {
    std::lock_guard guard(lock_);
    return lanes_used_;
}

LanePolicy WorkQueue::lane_policy() const {
    std::lock_guard guard(lock_);
    return policy_;
}

namespace {
// The process's queue serves the process's running table.
struct ProcessQueue : WorkQueue {
    ProcessQueue() : WorkQueue(run_table()) {}
};
} // namespace

WorkQueue& work_queue() {
    return core::runtime().part<ProcessQueue>();
}

RunTable& run_table() {
    return core::runtime().part<RunTable>();
}

std::set<qint64> queued_here() {
    std::set<qint64> out;
    // A run asked to pause is winding down, not waiting for a worker.
    for (const qint64 id : run_table().ids())
        if (!run_table().stop_requested(id))
            out.insert(id);
    return out;
}

bool in_run(qint64 project_id) {
    const std::vector<qint64> runs = run_table().ids();
    return std::find(runs.begin(), runs.end(), project_id) != runs.end();
}

void apply_concurrency() {
    work_queue().resize(db::get_settings()); // the store is read before the queue lock is taken
}

void ensure_workers() {
    apply_concurrency();
}

void enqueue_project(qint64 project_id, bool only_failed) {
    const db::Settings settings = db::get_settings();
    const auto project = db::get_project(project_id);
    work_queue().resize(settings);
    work_queue().enqueue(project_id, only_failed, folder_of(project, settings),
                         project ? rules::read_start_at(project->start_at) : std::nullopt);
}

void start_now(qint64 project_id, bool only_failed) {
    life::unscheduled(project_id);
    enqueue_project(project_id, only_failed);
}

std::vector<qint64> resume_schedules() {
    std::vector<qint64> ids;
    for (const db::Project& project : db::list_projects())
        if (project.status == status::Project::queue && rules::read_start_at(project.start_at)) {
            enqueue_project(project.id);
            ids.push_back(project.id);
        }
    return ids;
}

void stop_project(qint64 project_id) {
    work_queue().stop(project_id);
}

void pause_by_hand(qint64 project_id) {
    work_queue().stop(project_id);
    const auto project = db::get_project(project_id);
    if (project && project->status == status::Project::queue && rules::read_start_at(project->start_at))
        life::paused(project_id);
}

void stop_all() {
    for (qint64 id : run_table().ids())
        stop_project(id);
}

void stop_everything() {
    run_table().request_stop_all(/*and_new_ones=*/true);
    stop_all();
}

int queue_length() {
    return work_queue().waiting();
}

std::vector<int> worker_ids() {
    return work_queue().worker_ids();
}

bool run_project_here(qint64 project_id, bool only_failed) {
    if (!run_table().add(project_id, only_failed))
        return false;
    try {
        // Nothing else runs beside it here: the budget is its own.
        std::optional<db::Settings> settings;
        std::optional<SoloLanes> lanes;
        try {
            settings = db::get_settings();
            lanes.emplace(
                for_project(pipeline::lane_policy(*settings, work_queue().processors()), project_id));
        } catch (...) {
            // Processing reads the settings again and meets the error.
            settings.reset();
        }
        process_and_record(project_id, only_failed, settings, lanes ? &*lanes : nullptr);
    } catch (...) {
        run_table().remove(project_id);
        throw;
    }
    run_table().remove(project_id);
    return true;
}

bool wait_idle(std::chrono::milliseconds timeout) {
    return run_table().wait_until_empty(timeout);
}

} // namespace pipeline
