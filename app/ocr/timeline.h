#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

// When each subtitle shows: band samples at 5 fps, compared with their neighbours. A cue starts
// where the text mask stops overlapping the previous sample's, lasts at least two samples, and
// its start and end are put on the source's own frames between the two samples around each
// change (when the source gives those frames).
namespace ocr {

inline constexpr double SAMPLE_PERIOD = 0.2;     // seconds: 5 samples a second
inline constexpr double NEW_LINE_OVERLAP = 0.35; // below this, neighbouring samples show different lines

// One sample's view of the band.
struct SampleView {
    double time = 0.0;
    bool text = false;          // enough mask pixels
    bool from_detector = false; // the mask saw nothing; the detector's regions stand in
    cv::Mat coarse;             // coarse_mask() of the text mask
    std::vector<cv::Mat> lines; // tight line crops (BGR), top to bottom
};

// A frame between two samples, for putting a change on its frame.
struct BetweenFrame {
    double time = 0.0;
    bool text = false;
    cv::Mat coarse;
};

struct Span {
    double start = 0.0, end = 0.0;
    bool from_detector = false;
    std::vector<SampleView> samples; // the samples to read (2–3, from the middle of the span)
};

// The frames after the previous sample and before this one, in order, each looked at only when
// asked for (most changes are found a few frames in).
class BetweenFrames {
public:
    BetweenFrames(size_t count, std::function<BetweenFrame(size_t)> look)
        : look_(std::move(look)), frames_(count) {}
    size_t size() const { return frames_.size(); }
    const BetweenFrame& at(size_t i);

private:
    std::function<BetweenFrame(size_t)> look_;
    std::vector<std::optional<BetweenFrame>> frames_;
};

// Fed sample after sample; hands out each finished span.
class Timeline {
public:
    // `between`: the frames since the previous sample; looked at only where something changed.
    // Returns the span that this sample ended, if any (only spans of two samples or more).
    std::vector<Span> add(SampleView sample, BetweenFrames& between);
    // At the end of the video: the open span, ended at `end_time`.
    std::vector<Span> finish(double end_time);

private:
    struct Open {
        double start = 0.0;
        std::vector<SampleView> samples;
        bool from_detector = false;
    };
    std::vector<Span> close(double end);
    bool open_ = false;
    Open span_;
    SampleView previous_;
    bool has_previous_ = false;
};

// The 2–3 samples of a span worth reading: away from its first and last (fades), evenly spread;
// the middle one first.
std::vector<SampleView> samples_to_read(std::vector<SampleView> samples);

} // namespace ocr
