// FFprobe's JSON as the parameter map reads it: any output gives a map with a duration and, where
// the container says so, a size; nothing crashes or overflows.

#include "app/media/probe.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray output(reinterpret_cast<const char*>(data), qsizetype(size));
    const media::MediaMap map = media::media_map(output, QStringLiteral("/nonexistent/clip.mp4"));
    if (!map.contains("duration") || !map["duration"].is_number() || !std::isfinite(map["duration"].get<double>()))
        std::abort();
    if (map.contains("fps") && map["fps"].is_number() && !std::isfinite(map["fps"].get<double>()))
        std::abort();
    (void)map.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return 0;
}
