#include "app/ocr/recognition_pool.h"

#include "app/ocr/recognizer.h"

#include <algorithm>
#include <memory>

namespace ocr {

int recognition_threads(int wanted) {
    if (wanted > 0)
        return wanted;
    return std::max(1, int(std::thread::hardware_concurrency()) / 2);
}

RecognitionPool::RecognitionPool(const ModelFiles& files, int threads) : files_(files) {
    for (int i = 0; i < recognition_threads(threads); ++i)
        threads_.emplace_back([this] { work(); });
}

RecognitionPool::~RecognitionPool() {
    {
        std::lock_guard guard(lock_);
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void RecognitionPool::submit(Span span) {
    {
        std::lock_guard guard(lock_);
        spans_.push_back({std::move(span), {}});
        waiting_.push_back(spans_.size() - 1);
    }
    wake_.notify_one();
}

void RecognitionPool::work() {
    std::unique_ptr<Recognizer> recognizer;
    for (;;) {
        Span span;
        size_t index = 0;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [&] { return closing_ || !waiting_.empty(); });
            if (waiting_.empty())
                return;
            index = waiting_.front();
            waiting_.pop_front();
            span = spans_[index].span; // the crops are shared, not copied
        }
        std::vector<SampleReading> readings;
        try {
            if (!recognizer)
                recognizer = std::make_unique<Recognizer>(files_);
            for (const SampleView& sample : span.samples) {
                SampleReading reading;
                for (const cv::Mat& crop : sample.lines) {
                    reading.lines.push_back(recognizer->read(crop));
                    reading.crops.push_back(crop);
                }
                readings.push_back(std::move(reading));
            }
        } catch (...) {
            std::lock_guard guard(lock_);
            if (!failure_)
                failure_ = std::current_exception();
        }
        std::lock_guard guard(lock_);
        spans_[index].readings = std::move(readings);
        ++done_;
        finished_.notify_all();
    }
}

void RecognitionPool::abandon() {
    std::lock_guard guard(lock_);
    waiting_.clear();
}

std::vector<ReadSpan> RecognitionPool::finish() {
    std::unique_lock guard(lock_);
    finished_.wait(guard, [&] { return done_ == spans_.size(); });
    if (failure_)
        std::rethrow_exception(failure_);
    return std::move(spans_);
}

} // namespace ocr
