#pragma once

#include "app/db/settings.h"
#include "app/pipeline/encode.h"

#include <QString>
#include <exception>
#include <future>
#include <optional>

// What an episode needs before its transcode: the duration, the subtitle track and the command.
// Worked out while the previous episode transcodes, because every FFmpeg or FFprobe start costs
// a noticeable fraction of a second; the results are the same as worked out in turn.
namespace pipeline {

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
    QString subtitle_part;                   // the subtitle extracted ahead, not yet in its place
    QString subtitle_side;                   // or where the transcode writes it (see with_subtitle)
    std::optional<TranscodeCommand> command; // writes to partial_path(video)
    std::exception_ptr command_error;        // raised where the command is needed, as in turn
    QString audio_filter; // the loudness normalisation in `command`, for a command made again
};

// `command` with what every transcode of the prepared episode has: the loudness normalisation
// measured for it, the delivery check's analysis branches while the check is on, and the
// subtitle when the transcode writes it.
TranscodeCommand completed(TranscodeCommand command, const Preparation& prepared,
                           const db::Settings& settings);

// The subtitle of the episode in its place; true when this run extracted one. Without one, a
// {stem}.srt left by an earlier run is removed: it came from another source.
bool place_subtitle(const Preparation& prepared, const QString& destination);
// The same for a subtitle the transcode wrote (`subtitle_side`): kept when the transcode
// delivered; otherwise extracted from `source` on its own, as it would have been before it.
bool place_subtitle_after(const Preparation& prepared, bool transcode_delivered, const QString& source,
                          const QString& destination);

// The preparation of the next episode, on a thread of its own (which waits for its own
// children). Whatever is not taken is waited for and thrown away, so no extraction outlives the
// run and no half-used file stays behind.
class PendingPreparation {
public:
    ~PendingPreparation() { discard(); }
    bool running() const { return job_.valid(); }
    // `beside_transcode`: a transcode is running, so the preparation takes what it leaves
    // (std::async starts a new thread each time, so the lowered priority ends with the job).
    // `settings` must outlive the job. `filing`: the number drawn into the episode.
    void start(const EpisodeFiles& files, const db::Settings& settings, bool extract_subtitles,
               bool beside_transcode, const std::optional<FilingOverlay>& filing = std::nullopt);
    Preparation take() { return job_.get(); }
    void discard();

private:
    std::future<Preparation> job_;
};

} // namespace pipeline
