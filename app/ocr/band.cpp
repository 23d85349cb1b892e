#include "app/ocr/band.h"

#include "app/ocr/text_mask.h"

#include <algorithm>
#include <cmath>

namespace ocr {
namespace {

// Samples whose text mask in a row range is nearly the same from one to the next show a logo.
constexpr double STATIC_OVERLAP = 0.8;
// Pictures with text that settle the band: a few changes of line, two-line cues among them.
constexpr int SETTLING_PICTURES = 10;

struct RowRun {
    int top = 0, bottom = 0; // [top, bottom)
    int score = 0;
    int line_height = 0;
};

std::vector<RowRun> runs_of_rows(const std::vector<int>& counts, int needed, int gap) {
    std::vector<RowRun> runs;
    int last = -gap - 2;
    for (int y = 0; y < int(counts.size()); ++y) {
        if (counts[y] < needed)
            continue;
        if (runs.empty() || y - last > gap + 1)
            runs.push_back({y, y + 1, 0, 0});
        runs.back().bottom = y + 1;
        runs.back().score += counts[y];
        last = y;
    }
    return runs;
}

// A logo's mask stays the same from sample to sample; subtitles change at least once (each
// sample showing text is compared with the last one before it that showed text).
bool is_static(const std::vector<cv::Mat>& masks, const RowRun& run) {
    double lowest = 1.0;
    int pairs = 0;
    cv::Mat last;
    for (const cv::Mat& mask : masks) {
        const cv::Mat rows = mask.rowRange(run.top, run.bottom);
        if (cv::countNonZero(rows) == 0)
            continue;
        if (!last.empty()) {
            lowest = std::min(lowest, mask_overlap(last, rows));
            ++pairs;
        }
        last = rows;
    }
    return pairs > 1 && lowest >= STATIC_OVERLAP;
}

} // namespace

void BandSearch::add(const cv::Mat& frame) {
    if (frames_++ == 0) {
        height_ = frame.rows;
        counts_.assign(height_, 0);
    }
    if (frame.rows != height_)
        return;
    const double scale = scale_for_width(frame.cols);
    const cv::Mat& mask = masker_.mask(frame, scale);
    if (cv::countNonZero(mask) < min_text_pixels(scale))
        return;
    const std::vector<cv::Rect> boxes = line_boxes(mask, scale);
    if (boxes.empty())
        return;
    ++with_text_;
    masks_.push_back(mask.clone());
    for (const cv::Rect& box : boxes) {
        line_heights_.push_back(box.height);
        for (int y = box.y; y < box.y + box.height; ++y)
            ++counts_[y];
    }
}

std::optional<Band> BandSearch::band() const {
    if (line_heights_.empty())
        return std::nullopt;
    std::vector<int> heights = line_heights_;
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const int line = heights[heights.size() / 2];
    const int needed = std::max(1, frames_ / 10);
    std::vector<RowRun> runs = runs_of_rows(counts_, needed, line / 2);
    std::sort(runs.begin(), runs.end(), [](const RowRun& a, const RowRun& b) { return a.score > b.score; });
    for (const RowRun& run : runs) {
        if (is_static(masks_, run))
            continue;
        // Room for a second line above (two-line subtitles grow upwards) and a margin below.
        const double top = std::max(0, run.top - int(1.3 * line)) / double(height_);
        const double bottom = std::min(height_, run.bottom + line / 2) / double(height_);
        return Band{top, bottom};
    }
    return std::nullopt;
}

bool BandSearch::settled() const {
    return with_text_ >= SETTLING_PICTURES && band().has_value();
}

std::optional<Band> find_band(const std::vector<cv::Mat>& frames) {
    BandSearch search;
    for (const cv::Mat& frame : frames)
        search.add(frame);
    return search.band();
}

BandRows band_rows(const Band& band, int height) {
    int top = int(std::floor(std::clamp(band.top, 0.0, 1.0) * height)) & ~1;
    int bottom = int(std::ceil(std::clamp(band.bottom, 0.0, 1.0) * height));
    bottom = std::min(height & ~1, (bottom + 1) & ~1);
    if (bottom - top < 2)
        top = std::max(0, bottom - 2);
    return {top, std::max(2, bottom - top)};
}

} // namespace ocr
