#include "app/pipeline/episode_prep.h"

#include "app/db/setting_keys.h"
#include "app/media/probe.h"
#include "app/pipeline/transcode.h"
#include "app/platform/native_path.h"
#include "app/platform/thread_priority.h"
#include "app/qc/loudnorm.h"

#include <QFileInfo>
#include <algorithm>

namespace pipeline {
namespace {

Preparation prepare(const EpisodeFiles& files, const db::Settings& settings, bool extract_subtitles,
                    const std::optional<FilingOverlay>& filing) {
    // The encoder choice does not depend on the file and runs beside the probe and the
    // extraction; one probe tells the duration and whether there is a subtitle to extract.
    // Every future is waited for before this returns, so no child outlives the preparation.
    std::shared_future<std::optional<QString>> encoder =
        std::async(std::launch::async, choose_encoder, std::cref(settings)).share();
    Preparation prepared;
    const media::EpisodeProbe probe = media::probe_episode(files.source);
    prepared.duration = probe.duration;
    prepared.fps = probe.fps;
    prepared.source_audio = probe.has_audio;
    prepared.video_streams = probe.video_streams;
    // A transcode that reads the whole source converts a text subtitle on the way, saving an
    // FFmpeg start of its own.
    if (extract_subtitles && probe.has_subtitle && converts_to_srt(probe.subtitle_codec) &&
        reads_whole_source(settings))
        prepared.subtitle_side = partial_path(files.subtitle);
    std::future<QString> subtitle_part = std::async(std::launch::async, [&]() -> QString {
        if (!extract_subtitles || !probe.has_subtitle || !prepared.subtitle_side.isEmpty())
            return {};
        // Extracted beside its final name (the extension picks the format) and moved into place
        // when the episode's turn comes.
        const QString part = partial_path(files.subtitle);
        platform::remove_file(part);
        return extract_subtitle_track(files.source, part) ? part : QString();
    });
    try {
        prepared.command = build_cmd(
            files.source, partial_path(files.video), settings, prepared.duration,
            [&encoder] { return encoder.get(); }, prepared.fps, filing);
    } catch (...) {
        prepared.command_error = std::current_exception();
    }
    // Loudness normalisation measures what the transcode keeps of the source, beside the
    // subtitle extraction; without a measurement the episode is transcoded as it sounds.
    if (prepared.command && settings.flag(db::key::loudness_normalize)) {
        const double target = settings.number(db::key::qc_loudness_target).value_or(-16.0);
        const double head = std::max(0.0, settings.number(db::key::trim_head).value_or(0.0));
        if (const auto measured =
                qc::measure_source_loudness(files.source, head, prepared.command->expected_seconds, target)) {
            prepared.audio_filter = qc::loudnorm_filter(*measured, target);
        }
    }
    if (prepared.command)
        prepared.command = completed(*prepared.command, prepared, settings);
    encoder.wait();
    prepared.subtitle_part = subtitle_part.get();
    return prepared;
}

void discard_preparation(const Preparation& prepared) {
    for (const QString& part : {prepared.subtitle_part, prepared.subtitle_side})
        if (!part.isEmpty())
            platform::remove_file(part);
}

} // namespace

TranscodeCommand completed(TranscodeCommand command, const Preparation& prepared,
                           const db::Settings& settings) {
    command = with_audio_filter(std::move(command), prepared.audio_filter);
    if (settings.flag(db::key::qc_enabled, true))
        command = with_analysis(std::move(command), prepared.source_audio);
    return with_subtitle(std::move(command), prepared.subtitle_side);
}

bool place_subtitle(const Preparation& prepared, const QString& destination) {
    if (!prepared.subtitle_part.isEmpty() && platform::replace_file(prepared.subtitle_part, destination))
        return true;
    // Decided afresh on every run: a subtitle left by an earlier run came from a source that is
    // no longer the one transcoded.
    if (!prepared.subtitle_part.isEmpty())
        platform::remove_file(prepared.subtitle_part);
    platform::remove_file(destination);
    return false;
}

bool place_subtitle_after(const Preparation& prepared, bool transcode_delivered, const QString& source,
                          const QString& destination) {
    if (transcode_delivered && QFileInfo::exists(prepared.subtitle_side) &&
        platform::replace_file(prepared.subtitle_side, destination))
        return true;
    platform::remove_file(prepared.subtitle_side);
    Preparation alone;
    alone.subtitle_part = partial_path(destination);
    if (!extract_subtitle_track(source, alone.subtitle_part))
        platform::remove_file(alone.subtitle_part);
    return place_subtitle(alone, destination);
}

void PendingPreparation::start(const EpisodeFiles& files, const db::Settings& settings,
                               bool extract_subtitles, bool beside_transcode,
                               const std::optional<FilingOverlay>& filing) {
    job_ = std::async(std::launch::async, [=, &settings] {
        if (beside_transcode)
            platform::lower_current_thread_priority();
        return prepare(files, settings, extract_subtitles, filing);
    });
}

void PendingPreparation::discard() {
    if (!job_.valid())
        return;
    try {
        discard_preparation(job_.get());
    } catch (...) {
        // Nothing of it is used.
    }
}

} // namespace pipeline
