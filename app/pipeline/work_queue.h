#pragma once

#include "app/db/settings.h"
#include "app/pipeline/lanes.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

// The pool of worker threads that process queued projects one at a time each, sized by the
// `concurrency` setting. Every call returns at once; none waits for processing.
namespace pipeline {

class RunTable;

// The wall clock a start time is compared with; tests hand in their own.
using Clock = std::function<QDateTime()>;

class WorkQueue {
public:
    explicit WorkQueue(RunTable& runs) : runs_(runs) {}
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // The pool follows `concurrency` in these settings (see apply_concurrency).
    void resize(const db::Settings& settings);
    // Queues a project whose output folder is `folder` (empty for a project that is gone), to be
    // started no earlier than `start_at` when one is given. A project still waiting in the queue
    // takes the new start time (none: it may start at once).
    void enqueue(qint64 project_id, bool only_failed, const QString& folder,
                 std::optional<QDateTime> start_at = std::nullopt);
    // A waiting project's start time; none when it waits for none or is not waiting.
    std::optional<QDateTime> start_time(qint64 project_id) const;
    // Replaces the clock (tests) and looks at the start times again.
    void set_clock(Clock clock);
    // Looks at the start times again now (after a test moved its clock).
    void wake();
    // Pauses a queued or running project (see stop_project). A project waiting for its start
    // time just leaves the queue (true then): its time stays in the store for the next start.
    bool stop(qint64 project_id);
    int waiting() const;
    std::vector<int> worker_ids() const;
    // The logical processors the batch's budget is counted from (tests hand in their own; 0: the
    // machine's).
    void set_processors(int processors);
    int processors() const;

    // The processor budget as the running projects share it (see lanes.h): a project's run on a
    // worker holds one episode's share from its start to its end; each episode it runs beside
    // that takes one more while the budget has room, every worker is not busy, and no idle worker
    // could start a waiting project with it.
    // `cost`: the share of one episode of the asking run (LanePolicy::cost).
    bool widen_lane(int cost);
    bool keep_lane(int cost);
    void release_lane(int cost);
    bool could_widen_lane(int cost) const;
    LanePolicy lane_policy() const;
    // The processors the running episodes hold of the budget now.
    int lanes_in_use() const;

private:
    // A queued project and the output folder it writes into (see rules::output_folder_key).
    struct Waiting {
        qint64 id;
        QString folder;
        std::optional<QDateTime> start_at;
    };
    // What a worker took off the queue.
    struct Taken {
        Waiting waiting;
        QString claimed; // the folder this run holds
        bool pausing = false;
    };

    void work(int ident);
    // Waits for a project a worker may start; none when the worker is surplus and ends.
    std::optional<Taken> take(int ident);
    // The folder the run writes into as the settings are now; false when another run holds it
    // (the project went back to the head of the queue).
    bool claim_current_folder(Taken& taken, std::optional<db::Settings>& settings);
    void release(const QString& folder);
    // Under lock_: the oldest waiting project that may start now, taken off the queue.
    std::optional<Waiting> take_startable(const QDateTime& now);
    // Under lock_: the earliest start time still ahead among the waiting projects.
    std::optional<QDateTime> next_start(const QDateTime& now) const;
    QDateTime now() const;
    // Under lock_: room in the budget for one more episode's share.
    bool lane_room(int cost) const;
    // Under lock_: waiting projects a worker could start now.
    int startable(const QDateTime& now) const;
    // Under lock_: the policy from these settings (kept as it was when they do not make one).
    void follow_policy(const db::Settings& settings);

    RunTable& runs_;
    mutable std::mutex lock_;
    std::condition_variable cv_;
    std::deque<Waiting> waiting_;
    std::set<int> workers_;
    int desired_ = 0;
    int next_ident_ = 0;
    // Output folders of the projects being processed: two projects that write into one folder
    // never run at the same time, so a project whose folder is busy waits its turn.
    std::set<QString> busy_folders_;
    // Waiting projects asked to pause: they are taken without waiting for their folder, since
    // their run pauses before writing anything.
    std::set<qint64> stopping_;
    Clock clock_; // under lock_; the system clock when empty
    // The budget: its policy, the shares in use, the workers running a project.
    int processors_ = 0;
    LanePolicy policy_;
    int lanes_used_ = 0;
    int busy_ = 0;
};

// The process's work queue and its running table (see core::Runtime).
WorkQueue& work_queue();
RunTable& run_table();
// Whether this process queues or runs the project now (what may not change under a run).
bool in_run(qint64 project_id);
// The ids this process's work queue holds now, waiting or running (not those winding down after
// a pause).
std::set<qint64> queued_here();

// Resizes the pool to `concurrency` (empty counts as 2, at least 1). Raising starts workers
// at once; lowering lets idle surplus workers end. Throws when the setting is not an integer.
void apply_concurrency();
void ensure_workers();

// Queues a project (creating the pool when needed), to start at the project's stored start time
// when it has one. A project that is queued, running or still winding down after a pause is not
// queued again (a waiting one takes its stored start time anew). Two projects whose output folders are
// one folder are never processed at the same time: the later one waits, keeping its place,
// while the pool takes other projects; a pause of it still takes effect at once.
void enqueue_project(qint64 project_id, bool only_failed = false);

// The operator's "开始处理": the project waits for no start time any more and is queued.
void start_now(qint64 project_id, bool only_failed = false);
// Queues every queued project that waits for a start time (after a restart); returns their ids.
std::vector<qint64> resume_schedules();

// Asks a queued or running project to pause and kills its running FFmpeg child at once.
void stop_project(qint64 project_id);
// The operator's pause: stop_project, and a project waiting for its start time waits no more
// (paused, its start time cleared).
void pause_by_hand(qint64 project_id);
// stop_project for every queued and running project (a project waiting for its start time keeps
// it in the store).
void stop_all();
// stop_all, and every project queued or run afterwards in this process pauses before its first
// episode: for a process that is ending its work (the CLI's Ctrl+C), where a project may be
// just about to be queued when the signal comes.
void stop_everything();

// Projects waiting for a worker (running ones not counted).
int queue_length();

// Processes one project on the calling thread with a run state, so that stop_project pauses it
// (the CLI's `process`, which runs nothing else beside it). False, without processing, when the
// project already has a run state. An error from processing is recorded on the project and
// rethrown.
bool run_project_here(qint64 project_id, bool only_failed = false);

// The identifiers of the live workers, in order (for tests and diagnostics).
std::vector<int> worker_ids();

// Waits until no project is queued or running (every worker has recorded its outcome), at most
// `timeout`. True when that happened. Used at exit after stop_all.
bool wait_idle(std::chrono::milliseconds timeout);

} // namespace pipeline
