#pragma once

#include <QtGlobal>
#include <chrono>
#include <vector>

// The pool of worker threads that process queued projects one at a time each, sized by the
// `concurrency` setting. Every call returns at once; none waits for processing.
namespace pipeline {

// Resizes the pool to `concurrency` (empty counts as 2, at least 1). Raising starts workers
// at once; lowering lets idle surplus workers end. Throws when the setting is not an integer.
void apply_concurrency();
void ensure_workers();

// Queues a project (creating the pool when needed). A project that is queued, running or
// still winding down after a pause is not queued again. Two projects whose output folders are
// one folder are never processed at the same time: the later one waits, keeping its place,
// while the pool takes other projects; a pause of it still takes effect at once.
void enqueue_project(qint64 project_id, bool only_failed = false);

// Asks a queued or running project to pause and kills its running FFmpeg child at once.
void stop_project(qint64 project_id);
// stop_project for every queued and running project.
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
