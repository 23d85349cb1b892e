#pragma once

#include <QByteArray>
#include <opencv2/core.hpp>

// A BGR picture as PNG bytes, for handing a line crop to a second reader (the core links no
// image codec library; zlib comes with Qt).
namespace ocr {

QByteArray encode_png(const cv::Mat& bgr);

} // namespace ocr
