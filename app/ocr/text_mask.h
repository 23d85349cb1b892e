#pragma once

#include <opencv2/core.hpp>
#include <vector>

// Where subtitle text is in a band picture: the bright, low-saturation (or yellow) strokes that
// a dark outline surrounds, and the tight boxes of the lines they form.
namespace ocr {

// Sizes scale with the picture: 1.0 for a 1080-pixel-wide frame.
double scale_for_width(int width);

class TextMasker {
public:
    // A 0/255 mask of text strokes; buffers are kept between calls.
    const cv::Mat& mask(const cv::Mat& bgr, double scale);

private:
    cv::Mat planes_[3], high_, low_, bright_, yellow_, dark_, near_dark_, labels_, stats_, centroids_, work_,
        mask_, yellow_mask_;
};

// Text is present when the mask has at least this many pixels (400 at 1080 pixels wide).
int min_text_pixels(double scale);

// Intersection over union of two masks, compared coarsely (a few pixels of jitter between
// frames of the same line do not count).
double mask_overlap(const cv::Mat& a, const cv::Mat& b);
// The coarse form mask_overlap compares; keep it to compare one mask many times.
cv::Mat coarse_mask(const cv::Mat& mask);
double coarse_overlap(const cv::Mat& a, const cv::Mat& b);

// The boxes of the text lines of a mask, top to bottom, padded for the outline and clamped to
// the picture.
std::vector<cv::Rect> line_boxes(const cv::Mat& mask, double scale);

} // namespace ocr
