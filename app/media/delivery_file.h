#pragma once

#include "app/media/av_input.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// A delivered MP4 looked at as a whole: its top-level boxes (the index before the media data,
// nothing cut off), and through libavformat its streams, its length and where its samples lie.
namespace media {

struct DeliveredFile {
    // Why the file is no whole MP4 delivery ("文件不是有效的 MP4"…); empty when it is one.
    QString problem;
    bool has_video = false;   // a picture track (a cover picture alone is none)
    double duration = 0.0;    // seconds, the container's as FFprobe reads it
    bool index_first = false; // the index (moov) comes before the media data
    // Its streams and container as stream_facts tells them; none when the library could not
    // read the file (whatever its boxes said).
    std::optional<nlohmann::json> facts;
    bool ok() const { return problem.isEmpty(); }
};

// Never throws: a file that cannot be read comes back with its problem.
DeliveredFile read_delivery(const QString& path, const ReadLimits& limits = {});

} // namespace media
