#pragma once

#include "app/db/settings.h"

#include <QtGlobal>
#include <optional>

// How many episodes of one project transcode at once. The batch's processor budget is what the
// settings use with every worker busy — `concurrency` workers, each transcoding with the threads
// of `perf_mode` (under turbo: every logical processor) — or the number `cpu_budget` gives. A
// project runs one episode at a time while every worker is busy; when fewer projects run than
// the pool has workers, a running project takes further episodes at once, each at the mode's
// thread count, until the budget is used. The processors are the batch's: a worker that could
// start a waiting project keeps its share.
namespace pipeline {

struct LanePolicy {
    int budget = 1;  // logical processors the batch may use
    int threads = 1; // what one encoder costs of them: its threads beside others
    // The encoder threads of an episode that runs beside others (none: the mode's own, which is
    // `threads` except under turbo, whose lone episode lets the encoder choose).
    std::optional<int> lane_threads;
    // The encoders one episode feeds from its decode: the master delivery's and one for each
    // profile it is delivered under besides, each on `threads`.
    int encoders = 1;
    // What one episode costs of the budget.
    int cost() const { return threads * encoders; }
};

// The pool's workers: `concurrency` (2 when empty) within 1…1024. Throws ProcessingError for a
// value that is no whole number.
int worker_count(const db::Settings& settings);

// `processors`: logical processors of the machine (0 when unknown). Throws ProcessingError for a
// `cpu_budget` that is neither "auto" nor a positive whole number, or a `concurrency` that is no
// whole number.
LanePolicy lane_policy(const db::Settings& settings, int processors);

// The policy for a run whose episodes are also delivered under `profiles` profiles.
LanePolicy with_profiles(LanePolicy policy, qsizetype profiles);
// The same for the project's chosen profiles as the store holds them now.
LanePolicy for_project(LanePolicy policy, qint64 project_id);

// A run's way to the budget. Its first episode always runs (the run's worker holds its share);
// each further one at once takes a share of its own.
class Lanes {
public:
    virtual ~Lanes() = default;
    virtual const LanePolicy& policy() const = 0;
    // One more episode may start beside the running ones now; its share is taken.
    virtual bool widen() = 0;
    // An episode beside others has ended: whether its share may go on with the next episode.
    virtual bool keep() = 0;
    // A share taken by widen() is given back.
    virtual void release() = 0;
    // Whether the run could have an episode beside others now (its commands are then made for it).
    virtual bool could_widen() const = 0;
    // Whether the budget is the run's alone for as long as it runs: no other project can start
    // beside it and take a share.
    virtual bool alone() const { return false; }
};

// The lanes of a project processed alone, with no pool beside it (the CLI's `process`): the
// budget as the settings give it, the run's own first episode counted.
class SoloLanes : public Lanes {
public:
    explicit SoloLanes(LanePolicy policy) : policy_(policy), used_(policy.cost()) {}
    const LanePolicy& policy() const override { return policy_; }
    bool widen() override;
    bool keep() override { return true; }
    void release() override { used_ -= policy_.cost(); }
    bool could_widen() const override;
    bool alone() const override { return true; }

private:
    const LanePolicy policy_;
    int used_;
};

} // namespace pipeline
