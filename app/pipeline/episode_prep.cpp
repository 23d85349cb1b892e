#include "app/pipeline/episode_prep.h"

#include "app/media/probe.h"
#include "app/pipeline/steps/episode_step.h"
#include "app/pipeline/transcode.h"
#include "app/platform/thread_priority.h"

namespace pipeline {
namespace {

std::unique_ptr<EpisodeWork> prepare(qint64 idx, bool master, const EpisodeFiles& files,
                                     const db::Settings& settings, const EpisodeSteps& steps,
                                     const std::optional<FilingOverlay>& filing,
                                     std::optional<int> lane_threads) {
    // The encoder choice does not depend on the file and runs beside the probe and the steps'
    // work; one probe tells what every step needs to know of the source. Every future is waited
    // for before this returns, so no child outlives the preparation.
    std::shared_future<std::optional<QString>> encoder =
        std::async(std::launch::async, choose_encoder, std::cref(settings)).share();
    auto work = std::make_unique<EpisodeWork>();
    work->idx = idx;
    work->master = master;
    work->files = files;
    Preparation& prepared = work->prepared;
    const media::EpisodeProbe probe = media::probe_episode(files.source);
    prepared.duration = probe.duration;
    prepared.fps = probe.fps;
    prepared.source_audio = probe.has_audio;
    prepared.video_streams = probe.video_streams;
    prepared.source_subtitle = probe.has_subtitle;
    prepared.subtitle_codec = probe.subtitle_codec;
    try {
        prepared.command = build_cmd(
            files.source, partial_path(files.video), settings, prepared.duration,
            [&encoder] { return encoder.get(); }, prepared.fps, filing, lane_threads);
    } catch (...) {
        prepared.command_error = std::current_exception();
    }
    for (const auto& step : steps)
        step->ahead(*work);
    encoder.wait();
    return work;
}

} // namespace

void PendingPreparation::start(qint64 idx, const EpisodeFiles& files, const db::Settings& settings,
                               bool beside_transcode, const std::optional<FilingOverlay>& filing,
                               std::optional<int> lane_threads, bool master) {
    job_ = std::async(std::launch::async, [=, steps = steps_, &settings] {
        if (beside_transcode)
            platform::lower_current_thread_priority();
        return prepare(idx, master, files, settings, *steps, filing, lane_threads);
    });
}

PendingPreparation::~PendingPreparation() {
    discard();
}

std::unique_ptr<EpisodeWork> PendingPreparation::take() {
    return job_.get();
}

void PendingPreparation::discard() {
    if (!job_.valid())
        return;
    try {
        const std::unique_ptr<EpisodeWork> work = job_.get();
        for (const auto& step : *steps_)
            step->discard(*work);
    } catch (...) {
        // Nothing of it is used.
    }
}

} // namespace pipeline
