#pragma once

#include "app/media/av_input.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

// Which FFmpeg and FFprobe run, and what a file holds. The probes read the file through FFmpeg's
// own library in this process (the answers FFprobe gives, without its start), whichever FFmpeg
// the settings name for the runs of the tools; each turns a failed read into a neutral value
// (0, false, a reduced map) instead of an error.
namespace media {

// The media parameter map, keys in a fixed order and present only when known.
using MediaMap = nlohmann::ordered_json;

QString ffmpeg_bin();
QString ffprobe_bin();

// `ffmpeg -version` runs at all (within 10 s), whatever its exit status.
bool check_ffmpeg();
double probe_duration(const QString& path);
bool has_subtitle_stream(const QString& path);
MediaMap probe_media(const QString& path);
// probe_duration and has_subtitle_stream from one read of the file; the same answers as the two
// apart.
struct EpisodeProbe {
    double duration = 0.0;
    bool has_subtitle = false;
    bool has_audio = false;
    std::optional<double> fps; // the first video stream's frame rate, when known
    int video_streams = 0;     // picture streams, an attached cover picture included
    QString subtitle_codec;    // the first subtitle stream's, as FFmpeg names it ("mov_text"…)
};
EpisodeProbe probe_episode(const QString& path);
// The same within other limits than the probe's time-out (a stop, a shorter time).
EpisodeProbe probe_episode(const QString& path, const ReadLimits& limits);
// The pieces of the above, exposed for tests: the answers read from FFprobe's JSON
// (-show_streams -show_format), or from the same facts as the library tells them (stream_facts).
QString lookup_tool(const QString& tool);
QString sibling_tool(const QString& configured, const QString& tool, bool windows);
MediaMap media_map(const QByteArray& ffprobe_json, const QString& path);
MediaMap media_map_from_facts(const nlohmann::json& facts, const QString& path);
EpisodeProbe episode_probe(const QByteArray& ffprobe_json);
EpisodeProbe episode_probe_from_facts(const nlohmann::json& facts);

} // namespace media
