#include "app/ocr/text_mask.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace ocr {
namespace {

constexpr int BRIGHT = 170;            // text's brightest channel at least this
constexpr int MAX_SATURATION = 70;     // white-ish: channels within this of each other
constexpr int DARK = 90;               // the outline's brightest channel at most this
constexpr double NEAR_FRACTION = 0.25; // of a stroke's pixels near the outline
constexpr int RING_DARK = 120;         // a pixel of a stroke's surrounding ring counts as outline
constexpr double RING_FRACTION = 0.7;  // of the ring around a stroke that is outline
constexpr int COARSE = 4;
// A component this many times thicker than the frame's typical stroke is a blob, not a stroke.
constexpr float BLOB_THICKNESS = 2.2f;
// One colour's strokes this many times the other's: the other colour is the picture's.
constexpr int ONE_COLOUR = 4;
// A piece at a line's end with less than 1/SPECK_SHARE of its pixels is a speck of the picture.
constexpr long long SPECK_SHARE = 40;

// Yellow subtitles are common too: red and green bright, blue well below.
void yellow_of(const cv::Mat planes[3], cv::Mat& yellow) {
    const int rows = planes[0].rows, cols = planes[0].cols;
    yellow.create(planes[0].size(), CV_8U);
    for (int y = 0; y < rows; ++y) {
        const uchar* b = planes[0].ptr<uchar>(y);
        const uchar* g = planes[1].ptr<uchar>(y);
        const uchar* r = planes[2].ptr<uchar>(y);
        uchar* out = yellow.ptr<uchar>(y);
        for (int x = 0; x < cols; ++x)
            out[x] = r[x] >= BRIGHT && g[x] >= 150 && b[x] + 60 < g[x] ? 255 : 0;
    }
}

// What the components of one colour's bright pixels are like, gathered in one pass.
struct Components {
    std::vector<int> near, ring, ring_dark;
    std::vector<float> thickness; // the largest distance from a pixel to the component's edge
};

// The component a ring pixel belongs to: the largest label within two pixels (as a dilation of
// the labels would give it), 0 for none.
int ring_owner(const cv::Mat& labels, int y, int x) {
    int owner = 0;
    for (int dy = std::max(0, y - 2); dy <= std::min(labels.rows - 1, y + 2); ++dy) {
        const int* l = labels.ptr<int>(dy);
        for (int dx = std::max(0, x - 2); dx <= std::min(labels.cols - 1, x + 2); ++dx)
            owner = std::max(owner, l[dx]);
    }
    return owner;
}

// The ring two pixels out from each component (past the anti-aliased edge, whose greys would
// not count as outline) and how much of it is dark. The ring is found on the bright pixels'
// mask; only its pixels look up whose they are.
Components measure(const cv::Mat& bright, const cv::Mat& near_dark, const cv::Mat& high,
                   const cv::Mat& labels, int count, cv::Mat& work) {
    Components c{std::vector<int>(count, 0), std::vector<int>(count, 0), std::vector<int>(count, 0),
                 std::vector<float>(count, 0.f)};
    cv::Mat grown_far, distance;
    cv::dilate(bright, work, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
    cv::dilate(bright, grown_far, cv::getStructuringElement(cv::MORPH_RECT, {5, 5}));
    cv::distanceTransform(bright, distance, cv::DIST_L2, 3);
    for (int y = 0; y < labels.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        const uchar* n = work.ptr<uchar>(y);
        const uchar* f = grown_far.ptr<uchar>(y);
        const float* d = distance.ptr<float>(y);
        const uchar* nd = near_dark.ptr<uchar>(y);
        const uchar* h = high.ptr<uchar>(y);
        for (int x = 0; x < labels.cols; ++x) {
            if (l[x] > 0) {
                c.near[l[x]] += nd[x] != 0;
                c.thickness[l[x]] = std::max(c.thickness[l[x]], d[x]);
            } else if (n[x] == 0 && f[x] != 0) {
                const int owner = ring_owner(labels, y, x);
                ++c.ring[owner];
                c.ring_dark[owner] += h[x] <= RING_DARK;
            }
        }
    }
    return c;
}

// Keeps the bright components of one colour that the outline surrounds and that are strokes:
// stroke-sized, and not much thicker than the others (a patch of the picture shut in between
// two lines' outlines is ringed too, but it is a blob). Adds them to `mask`; their pixel count.
int keep_outlined(const cv::Mat& bright, const cv::Mat& near_dark, const cv::Mat& high, double scale,
                  cv::Mat& labels, cv::Mat& stats, cv::Mat& centroids, cv::Mat& work, cv::Mat& mask) {
    const int count = cv::connectedComponentsWithStats(bright, labels, stats, centroids, 8, CV_32S);
    const Components c = measure(bright, near_dark, high, labels, count, work);
    // Smaller than the smallest punctuation: a speck of a noisy picture.
    const int min_area = std::max(3, int(std::lround(12 * scale * scale)));
    std::vector<uchar> keep(count, 0);
    std::vector<float> thick;
    for (int i = 1; i < count; ++i) {
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const bool stroke_sized = h <= bright.rows * 0.6 && w <= bright.cols * 0.3 && area >= min_area;
        keep[i] = stroke_sized && c.near[i] >= NEAR_FRACTION * area && c.ring[i] > 0 &&
                  c.ring_dark[i] >= RING_FRACTION * c.ring[i];
        if (keep[i])
            thick.push_back(c.thickness[i]);
    }
    if (thick.size() >= 3) {
        std::nth_element(thick.begin(), thick.begin() + thick.size() / 2, thick.end());
        const float limit = BLOB_THICKNESS * thick[thick.size() / 2] + 1.f;
        for (int i = 1; i < count; ++i)
            keep[i] = keep[i] && c.thickness[i] <= limit;
    }
    int kept = 0;
    for (int y = 0; y < labels.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        uchar* out = mask.ptr<uchar>(y);
        for (int x = 0; x < labels.cols; ++x)
            if (keep[l[x]]) {
                out[x] = 255;
                ++kept;
            }
    }
    return kept;
}

struct Run {
    int begin, end; // [begin, end)
    long long pixels;
};

// Runs of non-zero entries allowing gaps up to `gap`.
std::vector<Run> runs_of(const std::vector<int>& counts, int gap, int min_count) {
    std::vector<Run> runs;
    int last_on = -gap - 2;
    for (int i = 0; i < int(counts.size()); ++i) {
        if (counts[i] < min_count)
            continue;
        if (!runs.empty() && i - last_on <= gap + 1) {
            runs.back().end = i + 1;
        } else {
            runs.push_back({i, i + 1, 0});
        }
        runs.back().pixels += counts[i];
        last_on = i;
    }
    return runs;
}

// A run of rows holding two lines that something bright between them joins (a background
// stroke touching both outlines): cut at the deepest thin valley whose sides are both line-tall.
std::vector<Run> split_lines(const std::vector<int>& rows, const Run& run, int min_height) {
    const int height = run.end - run.begin;
    const double low = 0.3 * double(run.pixels) / height;
    int best = -1;
    for (int y = run.begin + min_height; y < run.end - min_height; ++y)
        if (rows[y] < low && (best < 0 || rows[y] < rows[best]))
            best = y;
    if (best < 0 || best - run.begin < 0.35 * height || run.end - best < 0.35 * height)
        return {run};
    Run above{run.begin, best, 0}, below{best + 1, run.end, 0};
    for (int y = above.begin; y < above.end; ++y)
        above.pixels += rows[y];
    for (int y = below.begin; y < below.end; ++y)
        below.pixels += rows[y];
    std::vector<Run> out = split_lines(rows, above, min_height);
    for (const Run& r : split_lines(rows, below, min_height))
        out.push_back(r);
    return out;
}

// A line's ends without the specks of the picture that sit within its reach: a run of columns at
// either end (apart from the next by a quarter of a character or more) that holds almost nothing. The
// recogniser reads a speck beside the first character as a character of its own.
void trim_specks(const std::vector<int>& cols, int height, int& left, int& right) {
    const std::vector<int> part(cols.begin() + left, cols.begin() + right);
    std::vector<Run> pieces = runs_of(part, std::max(2, height / 4), 1);
    long long total = 0;
    for (const Run& p : pieces)
        total += p.pixels;
    size_t first = 0, last = pieces.size();
    while (last - first > 1 && pieces[first].pixels * SPECK_SHARE < total)
        ++first;
    while (last - first > 1 && pieces[last - 1].pixels * SPECK_SHARE < total)
        --last;
    if (pieces.empty())
        return;
    right = left + pieces[last - 1].end;
    left += pieces[first].begin;
}

} // namespace

double scale_for_width(int width) {
    return std::max(0.2, width / 1080.0);
}

int min_text_pixels(double scale) {
    return std::max(40, int(std::lround(400 * scale * scale)));
}

const cv::Mat& TextMasker::mask(const cv::Mat& bgr, double scale) {
    cv::split(bgr, planes_);
    cv::max(planes_[0], planes_[1], high_);
    cv::max(high_, planes_[2], high_);
    cv::min(planes_[0], planes_[1], low_);
    cv::min(low_, planes_[2], low_);
    cv::Mat spread = high_ - low_;
    bright_ = (high_ >= BRIGHT) & (spread <= MAX_SATURATION);
    yellow_of(planes_, yellow_);
    dark_ = high_ <= DARK;
    const int reach = std::max(1, int(std::lround(3 * scale)));
    cv::dilate(dark_, near_dark_, cv::getStructuringElement(cv::MORPH_RECT, {2 * reach + 1, 2 * reach + 1}));
    // White and yellow strokes apart: a white line over a yellow part of the picture is not joined
    // to it, and a line is one colour, so the colour with far fewer strokes is the picture's.
    mask_ = cv::Mat::zeros(bgr.size(), CV_8U);
    yellow_mask_ = cv::Mat::zeros(bgr.size(), CV_8U);
    const int white =
        keep_outlined(bright_, near_dark_, high_, scale, labels_, stats_, centroids_, work_, mask_);
    // A picture with hardly any yellow has no yellow line to look for.
    const int yellow = cv::countNonZero(yellow_) < min_text_pixels(scale)
                           ? 0
                           : keep_outlined(yellow_, near_dark_, high_, scale, labels_, stats_, centroids_,
                                           work_, yellow_mask_);
    if (white >= ONE_COLOUR * yellow)
        return mask_;
    if (yellow >= ONE_COLOUR * white)
        return yellow_mask_;
    mask_ |= yellow_mask_;
    return mask_;
}

cv::Mat coarse_mask(const cv::Mat& mask) {
    cv::Mat small;
    cv::resize(mask, small, cv::Size((mask.cols + COARSE - 1) / COARSE, (mask.rows + COARSE - 1) / COARSE), 0,
               0, cv::INTER_AREA);
    return small > 0;
}

double coarse_overlap(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size())
        return 0.0;
    const double both = cv::countNonZero(a & b);
    const double either = cv::countNonZero(a | b);
    return either > 0 ? both / either : 0.0;
}

double mask_overlap(const cv::Mat& a, const cv::Mat& b) {
    return coarse_overlap(coarse_mask(a), coarse_mask(b));
}

std::vector<cv::Rect> line_boxes(const cv::Mat& mask, double scale) {
    std::vector<int> rows(mask.rows, 0);
    for (int y = 0; y < mask.rows; ++y)
        rows[y] = cv::countNonZero(mask.row(y));
    const int min_pixels = min_text_pixels(scale) / 4;
    const int min_height = int(std::max(4.0, 8 * scale));
    std::vector<Run> lines;
    for (const Run& run : runs_of(rows, std::max(1, int(std::lround(2 * scale))), 2))
        for (const Run& line : split_lines(rows, run, min_height))
            if (line.end - line.begin >= min_height && line.pixels >= min_pixels)
                lines.push_back(line);
    int tallest = 0;
    for (const Run& line : lines)
        tallest = std::max(tallest, line.end - line.begin);
    std::vector<cv::Rect> boxes;
    for (const Run& line : lines) {
        const int height = line.end - line.begin;
        if (2 * height < tallest) // a speck beside the text, not a line of it
            continue;
        const cv::Mat band = mask.rowRange(line.begin, line.end);
        std::vector<int> cols(mask.cols, 0);
        for (int x = 0; x < mask.cols; ++x)
            cols[x] = cv::countNonZero(band.col(x));
        // Words of a line sit within about two character heights of each other; a speck far
        // off is not part of it.
        const std::vector<Run> segments = runs_of(cols, 2 * height, 1);
        const Run* biggest = &*std::max_element(
            segments.begin(), segments.end(), [](const Run& a, const Run& b) { return a.pixels < b.pixels; });
        int left = biggest->begin, right = biggest->end;
        for (const Run& s : segments)
            if (s.pixels * 20 >= line.pixels) {
                left = std::min(left, s.begin);
                right = std::max(right, s.end);
            }
        trim_specks(cols, height, left, right);
        const int pad_y = int(std::lround(height * 0.2)) + 2, pad_x = int(std::lround(height * 0.3)) + 2;
        cv::Rect box(left - pad_x, line.begin - pad_y, right - left + 2 * pad_x, height + 2 * pad_y);
        boxes.push_back(box & cv::Rect(0, 0, mask.cols, mask.rows));
    }
    return boxes;
}

} // namespace ocr
