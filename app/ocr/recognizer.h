#pragma once

#include "app/ocr/model_files.h"

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <vector>

// PP-OCRv4 line recognition: one tight line crop in, its text and each character's probability
// out. A Recognizer holds its own networks and buffers: one per thread, never shared.
namespace ocr {

struct LineReading {
    QString text;
    std::vector<float> probabilities; // one per character of `text` (QChar units)
    // The lowest character probability (1 for an empty reading): below ~0.7 most wrong lines
    // are caught.
    double confidence() const;
};

// The dictionary of the recognition model: class k is line k-1, the last class a space, class 0
// the CTC blank.
class Dictionary {
public:
    explicit Dictionary(const QString& keys_path); // throws OcrError
    QString symbol(int cls) const;
    int classes() const { return int(symbols_.size()) + 2; }

private:
    QStringList symbols_;
};

// Greedy CTC decoding of a [T x classes] probability matrix: the best class per step, repeats
// and blanks dropped; each character's probability is the best of its run of steps.
LineReading ctc_decode(const cv::Mat& steps, const Dictionary& dictionary);

// The network input for a line crop: 48 pixels high, aspect kept (squeezed when wider than the
// widest network), (x/127.5 - 1) per BGR channel, zero-padded to the chosen width.
int input_width_for(const cv::Size& crop, const std::vector<int>& widths);
void make_input(const cv::Mat& crop_bgr, int width, cv::Mat& blob);

class Recognizer {
public:
    explicit Recognizer(const ModelFiles& files);
    LineReading read(const cv::Mat& crop_bgr);
    // The raw class probabilities, for the agreement check with the original models.
    cv::Mat probabilities(const cv::Mat& crop_bgr);

private:
    cv::dnn::Net& net_for(int width);
    ModelFiles files_;
    std::shared_ptr<const Dictionary> dictionary_;
    std::map<int, cv::dnn::Net> nets_;
    cv::Mat blob_;
};

} // namespace ocr
