#pragma once

#include "app/ocr/frame_source.h"
#include "app/platform/named_pipe.h"

#include <QString>
#include <mutex>
#include <optional>
#include <thread>

// The band frames that a transcode writes into a named pipe as one more output of its own
// decode, read on a thread of this object while it runs. Each writer is read from its first
// frame; when a transcode fails and is made again (a hardware encoder's attempt, then the
// software one) the reading of the last writer counts. Whatever a reading does not use is still
// read to the writer's end: a writer is never left blocked, nor sees its output break.
namespace ocr {

class PipeReading {
public:
    // `cut`: the frames writers deliver. `band`, `band_found`, `duration` and `options` as for
    // read_frames (its stop check ends a reading early; the frames are still drained).
    PipeReading(const BandCut& cut, const Band& band, bool band_found, double duration, Options options);
    // Ends the reading as finish() does, when it was not.
    ~PipeReading();
    PipeReading(const PipeReading&) = delete;
    PipeReading& operator=(const PipeReading&) = delete;

    // Empty when writers can be given the pipe; otherwise why it could not be made.
    QString error() const { return pipe_.error(); }
    // The output file a writer is given.
    QString pipe_name() const { return pipe_.name(); }

    struct Outcome {
        bool written = false;         // a writer came
        std::optional<Result> result; // its reading; none when it failed
        QString error;                // why it failed
        qint64 frames = 0;            // whole frames it delivered
    };
    // Once no transcode will write any more: the last writer's reading, when it is done.
    Outcome finish();

private:
    void read_writers();

    const BandCut cut_;
    const Band band_;
    const bool band_found_;
    const double duration_;
    const Options options_;
    platform::NamedPipe pipe_;
    std::mutex lock_;
    Outcome last_;
    std::thread thread_;
    bool finished_ = false;
};

} // namespace ocr
