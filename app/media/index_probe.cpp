#include "app/media/index_probe.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace media {
namespace {

enum class Kind { video, audio, subtitle, data, unknown };

bool one_of(const QByteArray& value, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&value](const char* name) { return value == name; });
}

Kind kind_of(const Mp4TrackEntry& track) {
    if (track.handler == "vide" &&
        one_of(track.entry, {"avc1", "avc3", "hvc1", "hev1", "av01", "vp09", "mp4v"}))
        return Kind::video;
    if (track.handler == "soun" && one_of(track.entry, {"mp4a", "ac-3", "ec-3", "Opus", "fLaC", ".mp3"}))
        return Kind::audio;
    if (one_of(track.handler, {"sbtl", "subt", "text"}) && track.entry == "tx3g")
        return Kind::subtitle;
    if (track.handler == "tmcd" && track.entry == "tmcd")
        return Kind::data;
    return Kind::unknown;
}

// As the probe rounds FFprobe's rate: to two decimals.
double two_decimals(double value) {
    return QString::number(value, 'f', 2).toDouble();
}

} // namespace

std::optional<EpisodeProbe> probe_from_index(const Mp4Layout& layout) {
    // FFmpeg makes a cover picture stored with the movie's metadata a picture stream of its own.
    if (!layout.ok() || layout.fragmented || layout.cover_art || !(layout.duration > 0))
        return std::nullopt;
    EpisodeProbe probe;
    probe.duration = layout.duration;
    for (const Mp4TrackEntry& track : layout.tracks) {
        switch (kind_of(track)) {
        case Kind::video:
            if (probe.video_streams++ == 0) {
                if (!(track.fps > 0) || !std::isfinite(track.fps))
                    return std::nullopt;
                probe.fps = two_decimals(track.fps);
            }
            break;
        case Kind::audio:
            probe.has_audio = true;
            break;
        case Kind::subtitle:
            if (!probe.has_subtitle)
                probe.subtitle_codec = QStringLiteral("mov_text");
            probe.has_subtitle = true;
            break;
        case Kind::data:
            break;
        case Kind::unknown:
            return std::nullopt;
        }
    }
    return probe;
}

} // namespace media
