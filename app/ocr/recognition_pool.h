#pragma once

#include "app/ocr/model_files.h"
#include "app/ocr/timeline.h"
#include "app/ocr/vote.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// Reads finished spans while the decoding goes on: a few threads, each with networks of its
// own (a network is never shared between threads).
namespace ocr {

struct ReadSpan {
    Span span;
    std::vector<SampleReading> readings; // one per sample of the span
};

class RecognitionPool {
public:
    RecognitionPool(const ModelFiles& files, int threads);
    ~RecognitionPool();
    RecognitionPool(const RecognitionPool&) = delete;
    RecognitionPool& operator=(const RecognitionPool&) = delete;

    void submit(Span span);
    // Waits for every submitted span; in the order they were submitted. Rethrows a worker's
    // failure (a model that cannot be loaded).
    std::vector<ReadSpan> finish();
    // Drops the spans not yet begun (a stop): the destructor then waits only for those in hand.
    void abandon();

private:
    void work();
    ModelFiles files_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    size_t done_ = 0;
    std::deque<size_t> waiting_;
    std::vector<ReadSpan> spans_;
    bool closing_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

// Threads to use for `wanted` (0: half the logical processors, at least one).
int recognition_threads(int wanted);

} // namespace ocr
