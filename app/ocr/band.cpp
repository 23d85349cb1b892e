#include "app/ocr/band.h"

#include "app/ocr/text_mask.h"

#include <algorithm>
#include <cmath>

namespace ocr {
namespace {

// Samples whose text mask in a row range is nearly the same from one to the next show a logo.
constexpr double STATIC_OVERLAP = 0.8;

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

std::optional<Band> find_band(const std::vector<cv::Mat>& frames) {
    if (frames.empty())
        return std::nullopt;
    const int height = frames.front().rows;
    const double scale = scale_for_width(frames.front().cols);
    std::vector<int> counts(height, 0);
    std::vector<int> line_heights;
    std::vector<cv::Mat> masks;
    TextMasker masker;
    for (const cv::Mat& frame : frames) {
        masks.push_back(masker.mask(frame, scale).clone());
        if (cv::countNonZero(masks.back()) < min_text_pixels(scale))
            continue;
        for (const cv::Rect& box : line_boxes(masks.back(), scale)) {
            line_heights.push_back(box.height);
            for (int y = box.y; y < box.y + box.height; ++y)
                ++counts[y];
        }
    }
    if (line_heights.empty())
        return std::nullopt;
    std::sort(line_heights.begin(), line_heights.end());
    const int line = line_heights[line_heights.size() / 2];
    const int needed = std::max(1, int(frames.size() / 10));
    std::vector<RowRun> runs = runs_of_rows(counts, needed, line / 2);
    std::sort(runs.begin(), runs.end(), [](const RowRun& a, const RowRun& b) { return a.score > b.score; });
    for (const RowRun& run : runs) {
        if (is_static(masks, run))
            continue;
        // Room for a second line above (two-line subtitles grow upwards) and a margin below.
        const double top = std::max(0, run.top - int(1.3 * line)) / double(height);
        const double bottom = std::min(height, run.bottom + line / 2) / double(height);
        return Band{top, bottom};
    }
    return std::nullopt;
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
