#pragma once

#include "app/media/av_input.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// What libavformat tells of a file's streams and container, spelt as FFprobe's JSON spells it
// (-show_streams -show_format): the fields the probes and the delivery check read, under
// FFprobe's names and in its text forms (rates "30000/1001", durations "1.600000", sizes and bit
// rates as decimal texts). A field FFprobe leaves out because it is not known is left out.
namespace media {

// {"streams": […], "format": {…}}; none when the file cannot be read as media within the limits.
std::optional<nlohmann::json> stream_facts(const QString& path, const ReadLimits& limits = {});
nlohmann::json stream_facts_of(const AvInput& input);

} // namespace media
