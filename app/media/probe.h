#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

// Which FFmpeg and FFprobe run, and what they tell about a file. Every probe turns a failed
// run into a neutral value (0, false, a reduced map) instead of an error.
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
// probe_duration and has_subtitle_stream from one FFprobe run (each start costs a noticeable
// fraction of a second); the same answers as the two apart.
struct EpisodeProbe {
    double duration = 0.0;
    bool has_subtitle = false;
    bool has_audio = false;
    std::optional<double> fps; // the first video stream's frame rate, when known
    int video_streams = 0;     // picture streams, an attached cover picture included
    QString subtitle_codec;    // the first subtitle stream's, as FFmpeg names it ("mov_text"…)
};
EpisodeProbe probe_episode(const QString& path);
// The same always from FFprobe, whatever the file (what the index is held to).
EpisodeProbe probe_episode_with_ffprobe(const QString& path);
// The pieces of the above, exposed for tests.
QString lookup_tool(const QString& tool);
QString sibling_tool(const QString& configured, const QString& tool, bool windows);
MediaMap media_map(const QByteArray& ffprobe_json, const QString& path);
EpisodeProbe episode_probe(const QByteArray& ffprobe_json);

} // namespace media
