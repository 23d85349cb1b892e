#include "app/pipeline/finish_estimate.h"

#include <algorithm>
#include <cmath>

namespace pipeline {

namespace {

double seconds_between(FinishEstimate::Clock::time_point from, FinishEstimate::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// How fast the shown figure follows a new reading: about 63 % of the way in this many seconds.
constexpr double SMOOTHING_SECONDS = 8.0;
// The shortest stretch of samples a speed is read from.
constexpr double SHORTEST_SPAN = 3.0;

} // namespace

FinishEstimate::FinishEstimate(size_t episodes, Clock::time_point start)
    : start_(start), durations_(episodes, 0.0), fractions_(episodes, 0.0) {
    samples_.push_back({start, 0.0});
}

void FinishEstimate::set_duration(size_t k, double seconds) {
    if (k < durations_.size() && std::isfinite(seconds) && seconds > 0)
        durations_[k] = seconds;
}

void FinishEstimate::progress(size_t k, double fraction, Clock::time_point now) {
    if (k >= fractions_.size() || !std::isfinite(fraction))
        return;
    // Progress only moves forward; a late or repeated report never takes media back.
    fractions_[k] = std::max(fractions_[k], std::clamp(fraction, 0.0, 1.0));
    sample(now);
}

void FinishEstimate::finished(size_t k, Clock::time_point now) {
    if (k >= fractions_.size())
        return;
    fractions_[k] = 1.0;
    sample(now);
}

double FinishEstimate::duration_of(size_t k) const {
    if (durations_[k] > 0)
        return durations_[k];
    double known = 0;
    int count = 0;
    for (double d : durations_)
        if (d > 0) {
            known += d;
            ++count;
        }
    return count ? known / count : 0;
}

double FinishEstimate::media_total() const {
    double total = 0;
    for (size_t k = 0; k < durations_.size(); ++k)
        total += duration_of(k);
    return total;
}

double FinishEstimate::media_done() const {
    double done = 0;
    for (size_t k = 0; k < durations_.size(); ++k)
        done += fractions_[k] * duration_of(k);
    return done;
}

void FinishEstimate::sample(Clock::time_point now) {
    samples_.push_back({now, media_done()});
    // Keep one sample older than the window, so the speed always spans the whole window.
    while (samples_.size() > 2 && seconds_between(samples_[1].at, now) > double(WINDOW.count()))
        samples_.pop_front();

    const Sample& oldest = samples_.front();
    const double span = seconds_between(oldest.at, now);
    const double encoded = samples_.back().media_done - oldest.media_done;
    if (span < SHORTEST_SPAN || encoded <= 0)
        return;
    const double speed = encoded / span; // media seconds per wall second
    const double left = std::max(0.0, media_total() - media_done());
    const double reading = left / speed;
    if (!std::isfinite(reading))
        return;
    // Until the figure is first shown it simply follows the readings: smoothing starts from the
    // first figure anyone sees, not from a guess made in the run's first seconds.
    if (!shown_ || now - start_ < WARM_UP) {
        shown_ = reading;
    } else {
        // Counted down since the last reading, then moved part of the way toward the new one.
        const double elapsed = seconds_between(shown_at_, now);
        const double counted = std::max(0.0, *shown_ - elapsed);
        const double weight = 1.0 - std::exp(-elapsed / SMOOTHING_SECONDS);
        shown_ = counted + weight * (reading - counted);
    }
    shown_at_ = now;
}

std::optional<double> FinishEstimate::remaining(Clock::time_point now) const {
    if (!shown_ || now - start_ < WARM_UP)
        return std::nullopt;
    const double value = std::max(0.0, *shown_ - seconds_between(shown_at_, now));
    if (value > LONGEST)
        return std::nullopt;
    return value;
}

QString remaining_text(std::optional<double> seconds) {
    if (!seconds)
        return QStringLiteral("正在估算");
    const qint64 total = std::max<qint64>(1, std::llround(*seconds));
    const qint64 hours = total / 3600;
    const qint64 minutes = total % 3600 / 60;
    const qint64 rest = total % 60;
    if (hours > 0)
        return QStringLiteral("预计剩余 %1 小时 %2 分").arg(hours).arg(minutes);
    if (minutes > 0)
        return QStringLiteral("预计剩余 %1 分 %2 秒").arg(minutes).arg(rest);
    return QStringLiteral("预计剩余 %1 秒").arg(rest);
}

} // namespace pipeline
