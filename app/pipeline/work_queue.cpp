#include "app/pipeline/work_queue.h"

#include "app/db/projects.h"
#include "app/life/transitions.h"
#include "app/pipeline/processing.h"
#include "app/pipeline/run_table.h"
#include "app/rules/output_folder.h"
#include "app/runtime.h"

#include <thread>

namespace pipeline {
namespace {

int desired_pool_size(const db::Settings& settings) {
    if (settings.value(db::key::concurrency).isEmpty())
        return 2;
    const auto parsed = settings.integer(db::key::concurrency);
    if (!parsed)
        throw ProcessingError(QStringLiteral("同时处理数设置不是整数：%1")
                                  .arg(settings.value(db::key::concurrency))
                                  .toStdString());
    return int(std::clamp<qint64>(*parsed, 1, 1024));
}

// Without settings (the store could not be read), processing reads them and meets the error.
// An error is recorded on the project and passed on.
void process_and_record(qint64 project_id, bool only_failed, const std::optional<db::Settings>& settings) {
    try {
        if (settings)
            process_project(project_id, only_failed, *settings);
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
QString folder_of(qint64 project_id, const db::Settings& settings) {
    const auto project = db::get_project(project_id);
    if (!project)
        return {};
    return rules::output_folder_key(
        rules::project_output_dir(settings.value(db::key::output_dir), project->name));
}

} // namespace

void WorkQueue::resize(const db::Settings& settings) {
    const int n = desired_pool_size(settings);
    std::lock_guard guard(lock_);
    desired_ = n;
    while (int(workers_.size()) < n) {
        const int ident = ++next_ident_;
        workers_.insert(ident);
        std::thread([this, ident] { work(ident); }).detach();
    }
    cv_.notify_all();
}

void WorkQueue::enqueue(qint64 project_id, bool only_failed, const QString& folder) {
    if (!runs_.add(project_id, only_failed))
        return;
    std::lock_guard guard(lock_);
    waiting_.push_back({project_id, folder});
    cv_.notify_one();
}

void WorkQueue::stop(qint64 project_id) {
    runs_.request_stop(project_id);
    // A project waiting for its folder's turn need not wait to pause.
    std::lock_guard guard(lock_);
    for (const Waiting& waiting : waiting_)
        if (waiting.id == project_id) {
            stopping_.insert(project_id);
            cv_.notify_all();
            break;
        }
}

int WorkQueue::waiting() const {
    std::lock_guard guard(lock_);
    return int(waiting_.size());
}

std::vector<int> WorkQueue::worker_ids() const {
    std::lock_guard guard(lock_);
    return {workers_.begin(), workers_.end()};
}

std::optional<WorkQueue::Waiting> WorkQueue::take_startable() {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->folder.isEmpty() || !busy_folders_.count(it->folder) || stopping_.count(it->id)) {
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
        if (auto next = take_startable()) {
            Taken taken{*next, {}, stopping_.erase(next->id) > 0};
            if (!next->folder.isEmpty() && busy_folders_.insert(next->folder).second)
                taken.claimed = next->folder;
            return taken;
        }
        cv_.wait(guard);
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
        waiting_.push_front({taken.waiting.id, folder});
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
        try {
            process_and_record(id, runs_.only_failed(id), settings);
        } catch (...) {
            // Recorded on the project; the worker goes on with the next one.
        }
        release(taken->claimed);
        runs_.remove(id);
    }
}

WorkQueue& work_queue() {
    return core::runtime().work_queue();
}

RunTable& run_table() {
    return core::runtime().run_table();
}

void apply_concurrency() {
    work_queue().resize(db::get_settings()); // the store is read before the queue lock is taken
}

void ensure_workers() {
    apply_concurrency();
}

void enqueue_project(qint64 project_id, bool only_failed) {
    const db::Settings settings = db::get_settings();
    work_queue().resize(settings);
    work_queue().enqueue(project_id, only_failed, folder_of(project_id, settings));
}

void stop_project(qint64 project_id) {
    work_queue().stop(project_id);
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
        process_and_record(project_id, only_failed, std::nullopt);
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
