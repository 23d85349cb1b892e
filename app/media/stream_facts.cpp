#include "app/media/stream_facts.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace media {
namespace {

std::string rational(AVRational value) {
    return std::to_string(value.num) + '/' + std::to_string(value.den);
}

// A time in microseconds as FFprobe prints seconds ("%f"): to the microsecond, exactly.
std::string seconds_text(int64_t microseconds) {
    const bool negative = microseconds < 0;
    const uint64_t magnitude = negative ? 0 - uint64_t(microseconds) : uint64_t(microseconds);
    std::string fraction = std::to_string(magnitude % 1000000);
    fraction.insert(0, 6 - fraction.size(), '0');
    return (negative ? "-" : "") + std::to_string(magnitude / 1000000) + '.' + fraction;
}

nlohmann::json stream_of(const AVStream& stream) {
    const AVCodecParameters& codec = *stream.codecpar;
    nlohmann::json out = nlohmann::json::object();
    out["index"] = stream.index;
    if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec.codec_id))
        out["codec_name"] = descriptor->name;
    if (const char* type = av_get_media_type_string(codec.codec_type))
        out["codec_type"] = type;
    if (codec.codec_type == AVMEDIA_TYPE_VIDEO) {
        out["width"] = codec.width;
        out["height"] = codec.height;
        if (const char* format = av_get_pix_fmt_name(AVPixelFormat(codec.format)))
            out["pix_fmt"] = format;
    } else if (codec.codec_type == AVMEDIA_TYPE_AUDIO) {
        out["sample_rate"] = std::to_string(codec.sample_rate);
        out["channels"] = codec.ch_layout.nb_channels;
    }
    out["r_frame_rate"] = rational(stream.r_frame_rate);
    out["avg_frame_rate"] = rational(stream.avg_frame_rate);
    if (codec.bit_rate > 0)
        out["bit_rate"] = std::to_string(codec.bit_rate);
    out["disposition"] = {{"attached_pic", (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) ? 1 : 0}};
    return out;
}

} // namespace

nlohmann::json stream_facts_of(const AvInput& input) {
    const AVFormatContext& format = input.format();
    nlohmann::json streams = nlohmann::json::array();
    for (unsigned i = 0; i < format.nb_streams; ++i)
        streams.push_back(stream_of(*format.streams[i]));
    nlohmann::json container = nlohmann::json::object();
    container["nb_streams"] = format.nb_streams;
    if (format.iformat)
        container["format_name"] = format.iformat->name;
    if (format.duration != AV_NOPTS_VALUE)
        container["duration"] = seconds_text(format.duration);
    if (const qint64 size = input.size(); size >= 0)
        container["size"] = std::to_string(size);
    if (format.bit_rate > 0)
        container["bit_rate"] = std::to_string(format.bit_rate);
    return {{"streams", std::move(streams)}, {"format", std::move(container)}};
}

std::optional<nlohmann::json> stream_facts(const QString& path, const ReadLimits& limits) {
    const auto input = AvInput::open(path, limits);
    if (!input)
        return std::nullopt;
    return stream_facts_of(*input);
}

} // namespace media
