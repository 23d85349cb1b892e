#include "app/pipeline/work_queue.h"
#include "app/db/status.h"

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/pipeline/processing.h"
#include "app/pipeline/run_state.h"
#include "app/rules/numbers.h"

#include <deque>
#include <set>
#include <thread>

namespace pipeline {
namespace {

using internal::running_states;
using internal::state_lock;

struct Queue {
    std::mutex lock;
    std::condition_variable cv; // _queue_cv
    std::deque<qint64> waiting; // _queue
    std::set<int> workers;      // _workers
    int desired = 0;            // _desired_workers
    int next_ident = 0;         // _next_ident
};

// Leaked on purpose: workers are detached and may outlive every static destructor.
Queue& queue() {
    static auto* q = new Queue;
    return *q;
}

int desired_pool_size() {
    const QString text = db::get_settings().value(QStringLiteral("concurrency"));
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

void process_and_record(qint64 project_id, bool only_failed) {
    try {
        process_project(project_id, only_failed);
    } catch (const std::exception& e) {
        record_failure(project_id, QString::fromUtf8(e.what()));
        throw;
    }
}

void remove_run_state(qint64 project_id) {
    std::lock_guard guard(state_lock());
    running_states().erase(project_id);
    internal::state_removed().notify_all();
}

void worker(int ident) {
    Queue& q = queue();
    for (;;) {
        qint64 project_id = 0;
        {
            std::unique_lock guard(q.lock);
            while (q.waiting.empty()) {
                if (int(q.workers.size()) > q.desired) {
                    q.workers.erase(ident);
                    return;
                }
                q.cv.wait(guard);
            }
            project_id = q.waiting.front();
            q.waiting.pop_front();
        }
        bool only_failed = false;
        {
            std::lock_guard guard(state_lock());
            const auto found = running_states().find(project_id);
            only_failed = found != running_states().end() && found->second.only_failed;
        }
        try {
            process_and_record(project_id, only_failed);
        } catch (...) {
            // Recorded on the project; the worker goes on with the next one.
        }
        remove_run_state(project_id);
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

} // namespace

void apply_concurrency() {
    const int n = desired_pool_size(); // the store is read before the queue lock is taken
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

void ensure_workers() {
    apply_concurrency();
}

void enqueue_project(qint64 project_id, bool only_failed) {
    apply_concurrency();
    {
        std::lock_guard guard(state_lock());
        if (running_states().count(project_id))
            return;
        running_states()[project_id] = internal::RunState{false, std::nullopt, only_failed};
    }
    Queue& q = queue();
    std::lock_guard guard(q.lock);
    q.waiting.push_back(project_id);
    q.cv.notify_one();
}

void stop_project(qint64 project_id) {
    std::lock_guard guard(state_lock());
    pause_locked(project_id);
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
        running_states()[project_id] = internal::RunState{false, std::nullopt, only_failed};
    }
    try {
        process_and_record(project_id, only_failed);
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
