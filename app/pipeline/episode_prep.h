#pragma once

#include "app/db/settings.h"
#include "app/pipeline/encode.h"

#include <QString>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <vector>

// What an episode needs before its transcode: the probe's facts and the command. Worked out while
// the previous episode transcodes, because every FFmpeg or FFprobe start costs a noticeable
// fraction of a second; the results are the same as worked out in turn.
namespace pipeline {

class EpisodeStep;
class EpisodeWork;
using EpisodeSteps = std::vector<std::unique_ptr<EpisodeStep>>;

struct EpisodeFiles {
    QString source;
    QString video;    // {out}/{stem}.mp4
    QString subtitle; // {out}/{stem}.srt
};

struct Preparation {
    double duration = 0.0;
    std::optional<double> fps;               // the source's frame rate, when known
    bool source_audio = false;               // the source has a sound track
    int video_streams = 0;                   // the source's picture streams
    bool source_subtitle = false;            // the source has a subtitle stream
    QString subtitle_codec;                  // the first one's codec
    std::optional<TranscodeCommand> command; // writes to partial_path(video), without the steps' parts
    std::exception_ptr command_error;        // raised where the command is needed, as in turn
};

// The preparation of the next episode, on a thread of its own (which waits for its own
// children): the probe, the command, then each step's `ahead`. Whatever is not taken is waited
// for and given to the steps' `discard`, so no extraction outlives the run and no half-used file
// stays behind.
class PendingPreparation {
public:
    // `steps` must outlive the preparation.
    explicit PendingPreparation(const EpisodeSteps& steps) : steps_(&steps) {}
    ~PendingPreparation();
    PendingPreparation(PendingPreparation&&) = default;
    PendingPreparation& operator=(PendingPreparation&& other) {
        discard();
        steps_ = other.steps_;
        job_ = std::move(other.job_);
        return *this;
    }
    bool running() const { return job_.valid(); }
    // `beside_transcode`: a transcode is running, so the preparation takes what it leaves
    // (std::async starts a new thread each time, so the lowered priority ends with the job).
    // `settings` must outlive the job. `filing`: the number drawn into the episode; `lane_threads`:
    // the encoder's threads when it transcodes beside others; `master`: whether its master
    // delivery is made (EpisodeWork::master).
    void start(qint64 idx, const EpisodeFiles& files, const db::Settings& settings, bool beside_transcode,
               const std::optional<FilingOverlay>& filing = std::nullopt,
               std::optional<int> lane_threads = std::nullopt, bool master = true);
    std::unique_ptr<EpisodeWork> take();
    void discard();

private:
    const EpisodeSteps* steps_;
    std::future<std::unique_ptr<EpisodeWork>> job_;
};

} // namespace pipeline
