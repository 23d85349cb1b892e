#include "app/pipeline/episode_lanes.h"

namespace pipeline {

EpisodeLanes::~EpisodeLanes() {
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(lock_);
        threads.swap(threads_);
    }
    for (std::thread& thread : threads)
        thread.join();
}

std::optional<EpisodeLanes::Claim> EpisodeLanes::take() {
    std::lock_guard guard(lock_);
    if (paused_ || error_ || next_ >= episodes_)
        return std::nullopt;
    Claim claim{next_++, PendingPreparation(steps_)};
    if (ahead_of_ == claim.k) {
        claim.job = std::move(ahead_);
        ahead_of_.reset();
    }
    return claim;
}

bool EpisodeLanes::left_to_take(int* extra) const {
    std::lock_guard guard(lock_);
    *extra = extra_lanes_;
    return !paused_ && !error_ && next_ < episodes_;
}

void EpisodeLanes::widen() {
    int extra = 0;
    // The budget's lock is never taken inside this one.
    if (!lanes_ || !left_to_take(&extra) || extra + 2 > most_lanes_() || !lanes_->widen())
        return;
    std::lock_guard guard(lock_);
    ++extra_lanes_;
    threads_.emplace_back([this] { lane(true); });
}

void EpisodeLanes::lane(bool extra) {
    while (std::optional<Claim> claim = take()) {
        widen();
        bool paused = false;
        try {
            paused = run_one_(claim->k, claim->job);
        } catch (...) {
            std::lock_guard guard(lock_);
            if (!error_)
                error_ = std::current_exception();
            break;
        }
        if (paused) {
            std::lock_guard guard(lock_);
            paused_ = true;
            break;
        }
        if (extra && !lanes_->keep())
            break;
    }
    if (extra) {
        lanes_->release();
        std::lock_guard guard(lock_);
        --extra_lanes_;
    }
}

bool EpisodeLanes::run() {
    lane(false);
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::lock_guard guard(lock_);
            threads.swap(threads_);
        }
        if (threads.empty())
            break;
        for (std::thread& thread : threads)
            thread.join();
    }
    PendingPreparation unused(std::move(ahead_));
    unused.discard();
    if (error_)
        std::rethrow_exception(error_);
    return !paused_;
}

void EpisodeLanes::wait_turn(size_t k) {
    std::unique_lock guard(lock_);
    turned_.wait(guard, [&] { return turns_before_ >= k; });
}

void EpisodeLanes::turn_over(size_t k) {
    {
        std::lock_guard guard(lock_);
        if (k < turns_before_)
            return; // said already
        turns_over_.insert(k);
        while (turns_over_.count(turns_before_))
            turns_over_.erase(turns_before_++);
    }
    turned_.notify_all();
}

void EpisodeLanes::prepare_next() {
    size_t k = 0;
    {
        std::lock_guard guard(lock_);
        if (ahead_.running() || preparing_ || paused_ || error_ || next_ >= episodes_)
            return;
        k = next_;
        preparing_ = true;
    }
    PendingPreparation job(steps_);
    const bool started = start_ahead_(k, job);
    std::lock_guard guard(lock_);
    preparing_ = false;
    // Taken meanwhile by a lane that could not wait for it: thrown away when `job` goes.
    if (started && next_ == k) {
        ahead_ = std::move(job);
        ahead_of_ = k;
    }
}

std::optional<int> EpisodeLanes::lane_threads() const {
    if (!lanes_ || !lanes_->policy().lane_threads)
        return std::nullopt;
    // A project of one episode processed alone: the encoder chooses, as the mode says.
    if (lanes_->alone() && episodes_ == 1)
        return std::nullopt;
    bool beside_others = false;
    {
        std::lock_guard guard(lock_);
        beside_others = extra_lanes_ > 0;
    }
    if (beside_others || lanes_->could_widen())
        return lanes_->policy().lane_threads;
    return std::nullopt;
}

} // namespace pipeline
