#include "app/pipeline/work_queue.h"
#include "app/db/status.h"

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/pipeline/processing.h"
#include "app/pipeline/run_state.h"
#include "app/rules/numbers.h"
#include "app/rules/output_folder.h"

#include <deque>
#include <set>
#include <thread>

namespace pipeline {
namespace {

using internal::running_states;
using internal::state_lock;

// A queued project and the output folder it writes into (see rules::output_folder_key; empty
// for a project that is gone).
struct Waiting {
    qint64 id;
    QString folder;
};

struct Queue {
    std::mutex lock;
    std::condition_variable cv;  // _queue_cv
    std::deque<Waiting> waiting; // _queue
    std::set<int> workers;       // _workers
    int desired = 0;             // _desired_workers
    int next_ident = 0;          // _next_ident
    // Output folders of the projects being processed: two projects that write into one folder
    // never run at the same time, so a project whose folder is busy waits its turn.
    std::set<QString> busy_folders;
    // Waiting projects asked to pause: they are taken without waiting for their folder, since
    // their run pauses before writing anything.
    std::set<qint64> stopping;
};

// Leaked on purpose: workers are detached and may outlive every static destructor.
Queue& queue() {
    static auto* q = new Queue;
    return *q;
}

int desired_pool_size(const db::Settings& settings) {
    const QString text = settings.value(QStringLiteral("concurrency"));
    if (text.isEmpty())
        return 2;
    const auto parsed = rules::parse_integer(text);
    if (!parsed)
        throw ProcessingError(QStringLiteral("同时处理数设置不是整数：%1").arg(text).toStdString());
    return int(std::clamp<qint64>(*parsed, 1, 1024));
}

// What a project shows after its processing raised: back in the queue with the reason, and no
// episode left looking as if it still ran.
void record_failure(qint64 project_id, const QString& reason) {
    try {
        db::reset_running_episodes(project_id);
        db::update_project(project_id, {{"status", status::key(status::Project::queue)},
                                        {"current_stage", QStringLiteral("处理出错：%1").arg(reason)}});
    } catch (...) {
        // The store itself failed; what it holds stays as it was.
    }
}

// Without settings (the store could not be read), processing reads them and meets the error.
void process_and_record(qint64 project_id, bool only_failed, const std::optional<db::Settings>& settings) {
    try {
        if (settings)
            process_project(project_id, only_failed, *settings);
        else
            process_project(project_id, only_failed);
    } catch (const std::exception& e) {
        record_failure(project_id, QString::fromUtf8(e.what()));
        throw;
    }
}

// The output folder a run of the project writes into with these settings.
QString folder_of(qint64 project_id, const db::Settings& settings) {
    const auto project = db::get_project(project_id);
    if (!project)
        return {};
    return rules::output_folder_key(
        rules::project_output_dir(settings.value(QStringLiteral("output_dir")), project->name));
}

// Under the queue lock: the oldest waiting project that may start now, taken off the queue.
std::optional<Waiting> take_startable(Queue& q) {
    for (auto it = q.waiting.begin(); it != q.waiting.end(); ++it) {
        if (it->folder.isEmpty() || !q.busy_folders.count(it->folder) || q.stopping.count(it->id)) {
            Waiting taken = *it;
            q.waiting.erase(it);
            return taken;
        }
    }
    return std::nullopt;
}

void remove_run_state(qint64 project_id) {
    std::lock_guard guard(state_lock());
    running_states().erase(project_id);
    internal::state_removed().notify_all();
}

void worker(int ident) {
    Queue& q = queue();
    for (;;) {
        Waiting taken;
        QString claimed;      // the folder this run holds
        bool pausing = false; // asked to pause while waiting: writes nothing, waits for no one
        {
            std::unique_lock guard(q.lock);
            for (;;) {
                if (q.waiting.empty() && int(q.workers.size()) > q.desired) {
                    q.workers.erase(ident);
                    return;
                }
                if (auto next = take_startable(q)) {
                    taken = *next;
                    break;
                }
                q.cv.wait(guard);
            }
            pausing = q.stopping.erase(taken.id) > 0;
            if (!taken.folder.isEmpty() && q.busy_folders.insert(taken.folder).second)
                claimed = taken.folder;
        }
        // The folder as this run will see it: the settings may have changed since the queueing.
        std::optional<db::Settings> settings;
        QString folder = taken.folder;
        try {
            settings = db::get_settings();
            folder = folder_of(taken.id, *settings);
        } catch (...) {
            settings.reset();
        }
        if (folder != claimed) {
            std::lock_guard guard(q.lock);
            if (!claimed.isEmpty()) {
                q.busy_folders.erase(claimed);
                claimed.clear();
                q.cv.notify_all();
            }
            if (!folder.isEmpty() && q.busy_folders.count(folder) && !pausing) {
                // Another run writes there now: back to the head of the queue.
                q.waiting.push_front({taken.id, folder});
                continue;
            }
            if (!folder.isEmpty() && q.busy_folders.insert(folder).second)
                claimed = folder;
        }
        bool only_failed = false;
        {
            std::lock_guard guard(state_lock());
            const auto found = running_states().find(taken.id);
            only_failed = found != running_states().end() && found->second.only_failed;
        }
        try {
            process_and_record(taken.id, only_failed, settings);
        } catch (...) {
            // Recorded on the project; the worker goes on with the next one.
        }
        if (!claimed.isEmpty()) {
            std::lock_guard guard(q.lock);
            q.busy_folders.erase(claimed);
            q.cv.notify_all(); // a project waiting for this folder may start
        }
        remove_run_state(taken.id);
    }
}

void pause_locked(qint64 project_id) {
    const auto found = running_states().find(project_id);
    if (found == running_states().end())
        return;
    found->second.stop = true;
    if (found->second.proc)
        platform::terminate_child(*found->second.proc);
}

void resize_pool(const db::Settings& settings) {
    const int n = desired_pool_size(settings);
    Queue& q = queue();
    std::lock_guard guard(q.lock);
    q.desired = n;
    while (int(q.workers.size()) < n) {
        const int ident = ++q.next_ident;
        q.workers.insert(ident);
        std::thread(worker, ident).detach();
    }
    q.cv.notify_all();
}

} // namespace

void apply_concurrency() {
    resize_pool(db::get_settings()); // the store is read before the queue lock is taken
}

void ensure_workers() {
    apply_concurrency();
}

void enqueue_project(qint64 project_id, bool only_failed) {
    const db::Settings settings = db::get_settings();
    resize_pool(settings);
    const QString folder = folder_of(project_id, settings);
    {
        std::lock_guard guard(state_lock());
        if (running_states().count(project_id))
            return;
        running_states()[project_id] =
            internal::RunState{internal::pause_new_runs(), std::nullopt, only_failed};
    }
    Queue& q = queue();
    std::lock_guard guard(q.lock);
    q.waiting.push_back({project_id, folder});
    q.cv.notify_one();
}

void stop_project(qint64 project_id) {
    {
        std::lock_guard guard(state_lock());
        pause_locked(project_id);
    }
    // A project waiting for its folder's turn need not wait to pause.
    Queue& q = queue();
    std::lock_guard guard(q.lock);
    for (const Waiting& waiting : q.waiting)
        if (waiting.id == project_id) {
            q.stopping.insert(project_id);
            q.cv.notify_all();
            break;
        }
}

void stop_all() {
    std::vector<qint64> ids;
    {
        std::lock_guard guard(state_lock());
        for (const auto& entry : running_states())
            ids.push_back(entry.first);
    }
    for (qint64 id : ids)
        stop_project(id);
}

void stop_everything() {
    {
        std::lock_guard guard(state_lock());
        internal::pause_new_runs() = true;
    }
    stop_all();
}

int queue_length() {
    Queue& q = queue();
    std::lock_guard guard(q.lock);
    return int(q.waiting.size());
}

std::vector<int> worker_ids() {
    Queue& q = queue();
    std::lock_guard guard(q.lock);
    return {q.workers.begin(), q.workers.end()};
}

bool run_project_here(qint64 project_id, bool only_failed) {
    {
        std::lock_guard guard(state_lock());
        if (running_states().count(project_id))
            return false;
        running_states()[project_id] =
            internal::RunState{internal::pause_new_runs(), std::nullopt, only_failed};
    }
    try {
        process_and_record(project_id, only_failed, std::nullopt);
    } catch (...) {
        remove_run_state(project_id);
        throw;
    }
    remove_run_state(project_id);
    return true;
}

bool wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock guard(state_lock());
    return internal::state_removed().wait_for(guard, timeout, [] { return running_states().empty(); });
}

} // namespace pipeline
