#include "app/ocr/recognizer.h"

#include "app/ocr/ocr.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace ocr {
namespace {

constexpr int INPUT_HEIGHT = 48;

} // namespace

double LineReading::confidence() const {
    if (probabilities.empty())
        return 1.0;
    return *std::min_element(probabilities.begin(), probabilities.end());
}

Dictionary::Dictionary(const QString& keys_path) {
    QFile file(keys_path);
    if (!file.open(QIODevice::ReadOnly))
        throw OcrError(QStringLiteral("OCR 模型文件缺失：%1").arg(QDir::toNativeSeparators(keys_path)));
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    for (const QByteArray& line : lines)
        symbols_ << QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line);
}

QString Dictionary::symbol(int cls) const {
    if (cls <= 0)
        return {};
    if (cls - 1 < symbols_.size())
        return symbols_[cls - 1];
    return QStringLiteral(" ");
}

LineReading ctc_decode(const cv::Mat& steps, const Dictionary& dictionary) {
    LineReading reading;
    int previous = 0;
    for (int t = 0; t < steps.rows; ++t) {
        cv::Point best;
        double p = 0;
        cv::minMaxLoc(steps.row(t), nullptr, &p, nullptr, &best);
        const int cls = best.x;
        if (cls != 0 && cls == previous) {
            reading.probabilities.back() = std::max(reading.probabilities.back(), float(p));
        } else if (cls != 0) {
            const QString symbol = dictionary.symbol(cls);
            reading.text += symbol;
            // A symbol of two UTF-16 units still counts as one character's probability per unit.
            for (qsizetype i = 0; i < symbol.size(); ++i)
                reading.probabilities.push_back(float(p));
        }
        previous = cls;
    }
    return reading;
}

int input_width_for(const cv::Size& crop, const std::vector<int>& widths) {
    const int wanted = int(std::ceil(double(crop.width) * INPUT_HEIGHT / std::max(1, crop.height)));
    for (int width : widths)
        if (wanted <= width)
            return width;
    return widths.back();
}

void make_input(const cv::Mat& crop_bgr, int width, cv::Mat& blob) {
    const int scaled = std::clamp(
        int(std::ceil(double(crop_bgr.cols) * INPUT_HEIGHT / std::max(1, crop_bgr.rows))), 1, width);
    cv::Mat resized;
    cv::resize(crop_bgr, resized, cv::Size(scaled, INPUT_HEIGHT), 0, 0, cv::INTER_LINEAR);
    const int dims[] = {1, 3, INPUT_HEIGHT, width};
    blob.create(4, dims, CV_32F);
    blob.setTo(0);
    for (int c = 0; c < 3; ++c) {
        cv::Mat plane(INPUT_HEIGHT, width, CV_32F, blob.ptr<float>(0, c));
        for (int y = 0; y < INPUT_HEIGHT; ++y) {
            const uchar* in = resized.ptr<uchar>(y);
            float* out = plane.ptr<float>(y);
            for (int x = 0; x < scaled; ++x)
                out[x] = float(in[x * 3 + c]) / 127.5f - 1.0f;
        }
    }
}

Recognizer::Recognizer(const ModelFiles& files)
    : files_(files), dictionary_(std::make_shared<Dictionary>(files.keys_path())) {}

cv::dnn::Net& Recognizer::net_for(int width) {
    auto found = nets_.find(width);
    if (found != nets_.end())
        return found->second;
    const QString path = files_.rec_path(width);
    cv::dnn::Net net;
    try {
        net = cv::dnn::readNetFromONNX(QFile::encodeName(path).toStdString());
    } catch (const cv::Exception&) {
        throw OcrError(QStringLiteral("OCR 模型文件无法加载：%1").arg(QDir::toNativeSeparators(path)));
    }
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    return nets_.emplace(width, std::move(net)).first->second;
}

cv::Mat Recognizer::probabilities(const cv::Mat& crop_bgr) {
    const int width = input_width_for(crop_bgr.size(), files_.rec_widths);
    make_input(crop_bgr, width, blob_);
    cv::dnn::Net& net = net_for(width);
    net.setInput(blob_);
    const cv::Mat out = net.forward(); // [1, T, classes]
    return cv::Mat(out.size[1], out.size[2], CV_32F, const_cast<float*>(out.ptr<float>())).clone();
}

LineReading Recognizer::read(const cv::Mat& crop_bgr) {
    if (crop_bgr.empty())
        return {};
    return ctc_decode(probabilities(crop_bgr), *dictionary_);
}

} // namespace ocr
