#pragma once

#include "app/ocr/ocr.h"

#include <opencv2/core.hpp>
#include <optional>
#include <vector>

// Where the subtitles are: the rows where outlined text appears across the first samples of a
// video, and not always the same text (a logo or a watermark stays put).
namespace ocr {

// The band the reading falls back to when the samples show no text.
inline constexpr Band DEFAULT_BAND{0.5, 0.95};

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
