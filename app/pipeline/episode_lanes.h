#pragma once

#include "app/pipeline/episode_prep.h"
#include "app/pipeline/lanes.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

// A run's episodes on one lane or several: the calling thread is the first lane; while the
// budget has room (lanes.h) further lanes start on threads of their own, each taking the next
// episode in order. One preparation runs ahead for the next episode not yet taken, whichever
// lane takes it. A pause ends every lane after its episode; an error ends the run once every
// lane has ended, and is raised then.
namespace pipeline {

class EpisodeLanes {
public:
    // Runs episode k with its preparation (not started when none ran ahead for it); true when a
    // pause ended it.
    using RunOne = std::function<bool(size_t k, PendingPreparation& job)>;
    // Starts episode k's preparation beside the transcodes, or says it has none to start (an
    // episode that will be refused).
    using StartAhead = std::function<bool(size_t k, PendingPreparation& job)>;

    // The most episodes the run may have in flight (a hardware encoder's sessions), asked before a
    // lane is added.
    using MostLanes = std::function<int()>;

    EpisodeLanes(size_t episodes, Lanes* lanes, const EpisodeSteps& steps, RunOne run_one,
                 StartAhead start_ahead, MostLanes most_lanes)
        : episodes_(episodes), lanes_(lanes), steps_(steps), ahead_(steps), run_one_(std::move(run_one)),
          start_ahead_(std::move(start_ahead)), most_lanes_(std::move(most_lanes)) {}
    ~EpisodeLanes();
    EpisodeLanes(const EpisodeLanes&) = delete;
    EpisodeLanes& operator=(const EpisodeLanes&) = delete;

    // Every episode; false when a pause ended the run.
    bool run();
    // Episodes have their turns in order, whichever lane runs them: episode k's turn waits for
    // episode k-1's to be over (or for it never to come: a refused or paused episode says so).
    void wait_turn(size_t k);
    void turn_over(size_t k);
    // Episode k's turn is over: the next episode not yet taken is prepared beside it.
    void prepare_next();
    // The encoder threads of an episode whose command is made now: the lanes' when it may run
    // beside others (none: the mode's own, as for the one episode of a project processed alone).
    std::optional<int> lane_threads() const;

private:
    struct Claim {
        size_t k;
        PendingPreparation job;
    };
    std::optional<Claim> take();
    // Whether episodes are left to take; `extra`: the lanes beside the first now.
    bool left_to_take(int* extra) const;
    void lane(bool extra);
    // Another lane, when episodes are left to take and the budget has room.
    void widen();

    const size_t episodes_;
    Lanes* const lanes_;
    const EpisodeSteps& steps_;
    mutable std::mutex lock_;
    size_t next_ = 0;
    PendingPreparation ahead_;
    std::optional<size_t> ahead_of_;
    bool preparing_ = false; // a lane is starting the preparation ahead
    int extra_lanes_ = 0;
    std::condition_variable turned_;
    std::set<size_t> turns_over_;
    size_t turns_before_ = 0; // every episode below this one has had its turn
    bool paused_ = false;
    std::exception_ptr error_;
    std::vector<std::thread> threads_;
    const RunOne run_one_;
    const StartAhead start_ahead_;
    const MostLanes most_lanes_;
};

} // namespace pipeline
