#pragma once

#include "app/ocr/recognizer.h"

#include <opencv2/core.hpp>
#include <vector>

// One cue's text from the readings of its 2–3 samples.
namespace ocr {

struct SampleReading {
    std::vector<LineReading> lines; // top to bottom
    std::vector<cv::Mat> crops;     // the crops they were read from
};

struct VotedLine {
    QString text;
    double confidence = 0.0; // the best agreeing reading's, times the share of samples agreeing
    cv::Mat crop;            // the crop of that reading
};

// The samples with the most common number of lines vote line by line: the text most of them
// read wins; a tie goes to the more confident reading.
std::vector<VotedLine> vote(const std::vector<SampleReading>& samples);

} // namespace ocr
