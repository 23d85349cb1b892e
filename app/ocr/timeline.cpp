#include "app/ocr/timeline.h"

#include "app/ocr/text_mask.h"

namespace ocr {
namespace {

// A frame between samples shows the same line as a sample when their masks overlap this much.
constexpr double SAME_LINE_OVERLAP = 0.5;
// An open span keeps at most this many samples (thinned evenly), enough to choose from.
constexpr size_t KEPT_SAMPLES = 16;

bool same_line(bool text_a, const cv::Mat& a, bool text_b, const cv::Mat& b, double needed) {
    return text_a && text_b && coarse_overlap(a, b) >= needed;
}

// Where the line of `sample` starts: the first frame in between that shows it.
double refined_start(const SampleView& previous, const SampleView& sample, BetweenFrames& between) {
    if (between.size() == 0)
        return (previous.time + sample.time) / 2;
    for (size_t i = 0; i < between.size(); ++i) {
        const BetweenFrame& f = between.at(i);
        if (same_line(f.text, f.coarse, sample.text, sample.coarse, SAME_LINE_OVERLAP))
            return f.time;
    }
    return sample.time;
}

// Where the line of `previous` ends: the first frame in between that no longer shows it.
double refined_end(const SampleView& previous, const SampleView& sample, BetweenFrames& between) {
    if (between.size() == 0)
        return (previous.time + sample.time) / 2;
    for (size_t i = 0; i < between.size(); ++i) {
        const BetweenFrame& f = between.at(i);
        if (!same_line(f.text, f.coarse, previous.text, previous.coarse, SAME_LINE_OVERLAP))
            return f.time;
    }
    return sample.time;
}

void keep_sample(std::vector<SampleView>& samples, SampleView sample) {
    samples.push_back(std::move(sample));
    if (samples.size() < KEPT_SAMPLES)
        return;
    std::vector<SampleView> thinned;
    for (size_t i = 0; i < samples.size(); i += 2)
        thinned.push_back(std::move(samples[i]));
    samples = std::move(thinned);
}

} // namespace

std::vector<Span> Timeline::close(double end) {
    std::vector<Span> out;
    if (open_ && span_.samples.size() >= 2)
        out.push_back({span_.start, end, span_.from_detector, samples_to_read(std::move(span_.samples))});
    open_ = false;
    span_ = {};
    return out;
}

const BetweenFrame& BetweenFrames::at(size_t i) {
    if (!frames_[i])
        frames_[i] = look_(i);
    return *frames_[i];
}

std::vector<Span> Timeline::add(SampleView sample, BetweenFrames& between) {
    std::vector<Span> out;
    const bool same = has_previous_ && same_line(previous_.text, previous_.coarse, sample.text, sample.coarse,
                                                 NEW_LINE_OVERLAP);
    if (open_ && !same)
        out = close(refined_end(previous_, sample, between));
    if (sample.text && !same) {
        open_ = true;
        span_.start = has_previous_ ? refined_start(previous_, sample, between) : sample.time;
        span_.from_detector = sample.from_detector;
    }
    SampleView light{sample.time, sample.text, sample.from_detector, sample.coarse, {}};
    if (open_) {
        span_.from_detector = span_.from_detector && sample.from_detector;
        keep_sample(span_.samples, std::move(sample));
    }
    previous_ = std::move(light);
    has_previous_ = true;
    return out;
}

std::vector<Span> Timeline::finish(double end_time) {
    return close(end_time);
}

std::vector<SampleView> samples_to_read(std::vector<SampleView> samples) {
    const size_t n = samples.size();
    // The middle first: it is read first, and often alone (see RecognitionPool).
    std::vector<size_t> picks;
    if (n <= 3) {
        picks.push_back(n / 2);
        for (size_t i = 0; i < n; ++i)
            if (i != n / 2)
                picks.push_back(i);
    } else {
        picks = {n / 2, n / 4, (3 * n) / 4};
    }
    std::vector<SampleView> out;
    for (size_t i : picks) // distinct: n/4 < n/2 < 3n/4 from four samples on
        out.push_back(std::move(samples[i]));
    return out;
}

} // namespace ocr
