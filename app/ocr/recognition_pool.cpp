#include "app/ocr/recognition_pool.h"

#include "app/ocr/recognizer.h"

#include <algorithm>
#include <memory>

namespace ocr {
namespace {

// A first reading this sure of every line needs no other to confirm it.
constexpr double SURE = 0.9;
} // namespace

bool read_enough(const std::vector<SampleReading>& readings) {
    if (readings.empty())
        return false;
    const SampleReading& last = readings.back();
    if (readings.size() == 1)
        return !last.lines.empty() &&
               std::all_of(last.lines.begin(), last.lines.end(),
                           [](const LineReading& l) { return !l.text.isEmpty() && l.confidence() >= SURE; });
    const SampleReading& before = readings[readings.size() - 2];
    if (before.lines.size() != last.lines.size())
        return false;
    for (size_t i = 0; i < last.lines.size(); ++i)
        if (before.lines[i].text != last.lines[i].text)
            return false;
    return true;
}

int recognition_threads(int wanted) {
    if (wanted > 0)
        return wanted;
    return std::max(1, int(std::thread::hardware_concurrency()) / 2);
}

std::unique_ptr<Recognizer> RecognizerShelf::take(const ModelFiles& files) {
    {
        std::lock_guard guard(lock_);
        auto& shelf = kept_[files.folder];
        if (!shelf.empty()) {
            std::unique_ptr<Recognizer> recognizer = std::move(shelf.back());
            shelf.pop_back();
            return recognizer;
        }
    }
    return std::make_unique<Recognizer>(files);
}

void RecognizerShelf::give(const ModelFiles& files, std::unique_ptr<Recognizer> recognizer) {
    std::lock_guard guard(lock_);
    auto& shelf = kept_[files.folder];
    if (recognizer && shelf.size() < most_)
        shelf.push_back(std::move(recognizer));
}

std::shared_ptr<RecognizerShelf> recognizer_shelf(size_t most) {
    return std::make_shared<RecognizerShelf>(most);
}

RecognitionPool::RecognitionPool(const ModelFiles& files, int threads, std::shared_ptr<RecognizerShelf> shelf)
    : files_(files), shelf_(std::move(shelf)) {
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
            if (waiting_.empty()) {
                guard.unlock();
                if (shelf_)
                    shelf_->give(files_, std::move(recognizer));
                return;
            }
            index = waiting_.front();
            waiting_.pop_front();
            span = spans_[index].span; // the crops are shared, not copied
        }
        std::vector<SampleReading> readings;
        try {
            if (!recognizer)
                recognizer = shelf_ ? shelf_->take(files_) : std::make_unique<Recognizer>(files_);
            for (const SampleView& sample : span.samples) {
                SampleReading reading;
                for (const cv::Mat& crop : sample.lines) {
                    reading.lines.push_back(recognizer->read(crop));
                    reading.crops.push_back(crop);
                }
                readings.push_back(std::move(reading));
                if (read_enough(readings))
                    break;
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
