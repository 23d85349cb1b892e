#pragma once

#include <QString>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

namespace pipeline {

// How long a project's run has left, from the media seconds encoded per wall second over the
// recent past and the media still to encode. It says nothing for the first seconds of a run,
// counts down between readings, and moves toward each new reading smoothly instead of jumping.
class FinishEstimate {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds WARM_UP{10};
    static constexpr std::chrono::seconds WINDOW{30};
    // Beyond this the figure would be a guess, not an estimate.
    static constexpr double LONGEST = 100.0 * 3600.0;

    // `episodes`: how many episodes the run transcodes, in order.
    FinishEstimate(size_t episodes, Clock::time_point start);

    // The media length of episode `k`, once probed. Episodes not probed yet count as long as
    // the average of those that are.
    void set_duration(size_t k, double seconds);
    // Episode `k` is `fraction` (0 to 1) through its media at `now`.
    void progress(size_t k, double fraction, Clock::time_point now);
    // Episode `k` is over, whether it succeeded or not: its media is behind the run.
    void finished(size_t k, Clock::time_point now);

    // Seconds left at `now`; none while there is no trustworthy figure yet.
    std::optional<double> remaining(Clock::time_point now) const;

private:
    // Episode k's media length: as probed, else the average of those probed (0 with none).
    double duration_of(size_t k) const;
    double media_total() const;
    double media_done() const;
    void sample(Clock::time_point now);

    struct Sample {
        Clock::time_point at;
        double media_done;
    };

    Clock::time_point start_;
    std::vector<double> durations_; // 0: not probed yet
    std::vector<double> fractions_;
    std::deque<Sample> samples_;
    std::optional<double> shown_; // the smoothed figure at shown_at_
    Clock::time_point shown_at_;
};

// "预计剩余 3 分 20 秒", "预计剩余 1 小时 5 分", "预计剩余 45 秒"; "正在估算" without a figure.
QString remaining_text(std::optional<double> seconds);

} // namespace pipeline
