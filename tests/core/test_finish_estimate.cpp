// The finish estimate on a simulated run: silent while warming up, close to the truth after the
// first episode, counting down smoothly, never negative or absurd.

#include "app/pipeline/finish_estimate.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using pipeline::FinishEstimate;
using Clock = FinishEstimate::Clock;
using namespace std::chrono_literals;

// A run of `durations` encoded at `speed` media seconds per wall second, with `gap` wall
// seconds between episodes, reported every half second. `check` sees (now, true remaining).
void simulate(const std::vector<double>& durations, double speed, double gap,
              const std::function<void(FinishEstimate&, Clock::time_point, double, size_t)>& check,
              bool probe_ahead = true) {
    const Clock::time_point start{};
    FinishEstimate estimate(durations.size(), start);
    double total_wall = 0;
    for (double d : durations)
        total_wall += d / speed + gap;
    double t = 0;
    for (size_t k = 0; k < durations.size(); ++k) {
        // Durations are probed just before each episode (or all ahead).
        if (probe_ahead || k == 0)
            for (size_t j = probe_ahead ? 0 : k; j <= (probe_ahead ? durations.size() - 1 : k); ++j)
                estimate.set_duration(j, durations[j]);
        else
            estimate.set_duration(k, durations[k]);
        t += gap;
        const double wall = durations[k] / speed;
        for (double e = 0; e < wall; e += 0.5) {
            const auto now =
                start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t + e));
            estimate.progress(k, e / wall, now);
            check(estimate, now, total_wall - (t + e), k);
        }
        t += wall;
        estimate.finished(
            k, start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t)));
    }
}

TEST(FinishEstimate, SilentWhileWarmingUpThenCloseToTheTruth) {
    const std::vector<double> series{20, 18, 22, 20, 25, 19};
    double worst_after_first = 0;
    simulate(series, 0.8, 1.5, [&](FinishEstimate& e, Clock::time_point now, double truth, size_t k) {
        const auto left = e.remaining(now);
        if (now - Clock::time_point{} < FinishEstimate::WARM_UP) {
            EXPECT_FALSE(left);
            return;
        }
        ASSERT_TRUE(left);
        EXPECT_GE(*left, 0);
        if (k >= 1 && truth > 5)
            worst_after_first = std::max(worst_after_first, std::abs(*left - truth) / truth);
    });
    EXPECT_LT(worst_after_first, 0.15);
}

TEST(FinishEstimate, CountsDownWithoutJumps) {
    std::optional<double> last;
    Clock::time_point last_at;
    simulate({30, 30, 30, 30}, 1.0, 3.0, [&](FinishEstimate& e, Clock::time_point now, double, size_t) {
        const auto left = e.remaining(now);
        if (left && last) {
            const double elapsed = std::chrono::duration<double>(now - last_at).count();
            // Between two readings half a second apart it moves by little more than that.
            EXPECT_LT(std::abs(*left - (*last - elapsed)), 3.0) << *left << " after " << *last;
        }
        last = left;
        last_at = now;
    });
}

TEST(FinishEstimate, EpisodesNotProbedYetCountAsTheAverage) {
    const std::vector<double> series{10, 10, 10, 10, 10, 10};
    double worst = 0;
    simulate(
        series, 1.0, 0.0,
        [&](FinishEstimate& e, Clock::time_point now, double truth, size_t k) {
            if (k >= 1 && truth > 5)
                if (const auto left = e.remaining(now))
                    worst = std::max(worst, std::abs(*left - truth) / truth);
        },
        false);
    EXPECT_LT(worst, 0.15);
}

TEST(FinishEstimate, NothingAbsurd) {
    const Clock::time_point start{};
    FinishEstimate stalled(2, start);
    stalled.set_duration(0, 3600 * 500.0);
    stalled.set_duration(1, 3600 * 500.0);
    // A crawl: 1 media second in 30 wall seconds would take centuries.
    stalled.progress(0, 0.0, start + 1s);
    stalled.progress(0, 1.0 / (3600 * 500.0), start + 31s);
    EXPECT_FALSE(stalled.remaining(start + 31s));
    // Reports that go backwards, repeat or are not numbers change nothing.
    FinishEstimate odd(1, start);
    odd.set_duration(0, 60);
    odd.progress(0, 0.5, start + 15s);
    const auto before = odd.remaining(start + 15s);
    odd.progress(0, 0.2, start + 15s);
    odd.progress(0, std::nan(""), start + 15s);
    odd.progress(7, 0.9, start + 15s);
    EXPECT_EQ(odd.remaining(start + 15s), before);
    // Long after the last reading it rests at zero, never below.
    ASSERT_TRUE(before);
    EXPECT_EQ(*odd.remaining(start + 3600s), 0.0);
}

TEST(FinishEstimate, Texts) {
    const std::vector<std::pair<std::optional<double>, QString>> cases = {
        {std::nullopt, "正在估算"},
        {0.2, "预计剩余 1 秒"},
        {45.4, "预计剩余 45 秒"},
        {200, "预计剩余 3 分 20 秒"},
        {3600 + 300.4, "预计剩余 1 小时 5 分"},
        {59.6, "预计剩余 1 分 0 秒"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(pipeline::remaining_text(seconds), text);
}

} // namespace
