#pragma once

#include "app/ocr/model_files.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

// The PP-OCRv4 text detector, for text without a dark outline that the mask cannot see. Its
// probability map is read here (OpenCV's own text-detection model asserts on some frames).
namespace ocr {

class Detector {
public:
    explicit Detector(const ModelFiles& files);
    // A 0/255 mask of the band's text regions (the thresholded probability map, sized as the
    // band), empty of pixels when the detector sees no text.
    cv::Mat text_regions(const cv::Mat& band_bgr);

private:
    cv::dnn::Net net_;
    cv::Mat blob_;
};

} // namespace ocr
