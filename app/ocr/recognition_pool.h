#pragma once

#include "app/ocr/model_files.h"
#include "app/ocr/timeline.h"
#include "app/ocr/vote.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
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

class Recognizer;

// Recognizers of finished readings kept for the next ones (the episodes of a run), which then
// do not load their networks again. Each is used by one thread at a time.
class RecognizerShelf {
public:
    explicit RecognizerShelf(size_t most) : most_(most) {}
    std::unique_ptr<Recognizer> take(const ModelFiles& files);
    void give(const ModelFiles& files, std::unique_ptr<Recognizer> recognizer);

private:
    const size_t most_;
    std::mutex lock_;
    std::map<QString, std::vector<std::unique_ptr<Recognizer>>> kept_;
};

class RecognitionPool {
public:
    // `shelf`: where the threads take their recognizers from and give them back; none: each
    // thread makes its own.
    RecognitionPool(const ModelFiles& files, int threads, std::shared_ptr<RecognizerShelf> shelf = {});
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
    std::shared_ptr<RecognizerShelf> shelf_;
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

// Whether a span's readings so far settle it: a first one sure of every line, or two in a row
// that agree. The rest of its samples are then not read.
bool read_enough(const std::vector<SampleReading>& readings);

// Threads to use for `wanted` (0: half the logical processors, at least one).
int recognition_threads(int wanted);

} // namespace ocr
