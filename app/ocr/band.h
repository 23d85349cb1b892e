#pragma once

#include "app/ocr/ocr.h"
#include "app/ocr/text_mask.h"

#include <opencv2/core.hpp>
#include <optional>
#include <vector>

// Where the subtitles are: the rows where outlined text appears across the first samples of a
// video, and not always the same text (a logo or a watermark stays put).
namespace ocr {

// The band the reading falls back to when the samples show no text.
inline constexpr Band DEFAULT_BAND{0.5, 0.95};

// The band from whole pictures (BGR) spread over the start of the video, taken one by one: the
// search can end as soon as the pictures seen settle it.
class BandSearch {
public:
    void add(const cv::Mat& frame);
    // The rows most often holding lines that change; none while no such rows are seen.
    std::optional<Band> band() const;
    // Enough pictures with text were seen, and they show a band: later ones would not move it.
    bool settled() const;

private:
    TextMasker masker_;
    int height_ = 0, frames_ = 0, with_text_ = 0;
    std::vector<int> counts_;       // per row: the pictures whose lines cover it
    std::vector<int> line_heights_; // of every line seen
    std::vector<cv::Mat> masks_;    // of the pictures with text, in order
};

// `frames`: whole pictures (BGR) spread over the start of the video.
std::optional<Band> find_band(const std::vector<cv::Mat>& frames);

// The band in rows of a picture `height` pixels high: even top and height (4:2:0 pictures crop
// on even rows), at least two rows.
struct BandRows {
    int top = 0;
    int height = 0;
};
BandRows band_rows(const Band& band, int height);

} // namespace ocr
