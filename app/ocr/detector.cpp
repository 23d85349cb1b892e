#include "app/ocr/detector.h"

#include "app/ocr/ocr.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace ocr {
namespace {

constexpr int MAX_SIDE = 960;            // the band is read at most this wide
constexpr float PIXEL_THRESHOLD = 0.3f;  // a pixel belongs to text
constexpr double REGION_THRESHOLD = 0.6; // a region's mean probability to count as text

int multiple_of_32(double value) {
    return std::max(32, int(std::lround(value / 32.0)) * 32);
}

} // namespace

Detector::Detector(const ModelFiles& files) {
    try {
        net_ = cv::dnn::readNetFromONNX(QFile::encodeName(files.det_path()).toStdString());
    } catch (const cv::Exception&) {
        throw OcrError(
            QStringLiteral("OCR 模型文件无法加载：%1").arg(QDir::toNativeSeparators(files.det_path())));
    }
    net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
}

cv::Mat Detector::text_regions(const cv::Mat& band_bgr) {
    const double ratio = std::min(1.0, double(MAX_SIDE) / std::max(band_bgr.cols, band_bgr.rows));
    const cv::Size size(multiple_of_32(band_bgr.cols * ratio), multiple_of_32(band_bgr.rows * ratio));
    // PaddleOCR's detector normalisation, channel by channel in the order the picture has.
    blob_ = cv::dnn::blobFromImage(band_bgr, 1.0 / 255.0, size, cv::Scalar(), false, false, CV_32F);
    const float mean[3] = {0.485f, 0.456f, 0.406f}, stdev[3] = {0.229f, 0.224f, 0.225f};
    for (int c = 0; c < 3; ++c) {
        cv::Mat plane(size, CV_32F, blob_.ptr<float>(0, c));
        plane = (plane - mean[c]) / stdev[c];
    }
    net_.setInput(blob_);
    const cv::Mat out = net_.forward();
    const cv::Mat map(out.size[2], out.size[3], CV_32F, const_cast<float*>(out.ptr<float>()));
    cv::Mat binary = map > PIXEL_THRESHOLD;
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8, CV_32S);
    cv::Mat regions = cv::Mat::zeros(map.size(), CV_8U);
    for (int i = 1; i < count; ++i) {
        const cv::Mat part = labels == i;
        if (cv::mean(map, part)[0] >= REGION_THRESHOLD && stats.at<int>(i, cv::CC_STAT_AREA) >= 16)
            regions.setTo(255, part);
    }
    // The map hugs the glyphs' centres; grown a little it covers the strokes.
    cv::dilate(regions, regions, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
    cv::Mat sized;
    cv::resize(regions, sized, band_bgr.size(), 0, 0, cv::INTER_NEAREST);
    return sized;
}

} // namespace ocr
