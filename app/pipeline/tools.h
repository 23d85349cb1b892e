#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

// Which FFmpeg and FFprobe run, and what they tell about a file. Every probe turns a failed
// run into a neutral value (0, false, a reduced map) instead of an error.
namespace pipeline {

// The extensions that make a file an episode, lower case.
extern const QStringList VIDEO_EXTS;

// The media parameter map, keys in a fixed order and present only when known.
using MediaMap = nlohmann::ordered_json;

// An existing source folder that could not be listed.
class ScanError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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
// The episode files of a folder in episode order (rules::compare_episode_names), and the names
// left out because they are not plain files (a pipe, a device, a folder named like a video).
// Hidden names are never episodes. Empty when the path is not a folder; throws ScanError when
// an existing folder cannot be listed.
struct FolderScan {
    QStringList files;
    QStringList skipped;
};
FolderScan scan_folder(const QString& folder);
// The files of scan_folder.
QStringList scan_episodes(const QString& folder);

// The pieces of the above, exposed for tests.
QString lookup_tool(const QString& tool);
QString sibling_tool(const QString& configured, const QString& tool, bool windows);
QString extension_of(const QString& file_name);
MediaMap media_map(const QByteArray& ffprobe_json, const QString& path);
EpisodeProbe episode_probe(const QByteArray& ffprobe_json);

} // namespace pipeline
