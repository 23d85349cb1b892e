#include "app/media/delivery_file.h"

#include "app/media/mp4_boxes.h"
#include "app/media/stream_facts.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace media {
namespace {

// Every sample the index lists lies within the file: a file cut short keeps an index that
// points past its end.
bool samples_within(const AVFormatContext& format, qint64 file_bytes) {
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        AVStream* stream = format.streams[i];
        const int count = avformat_index_get_entries_count(stream);
        for (int k = 0; k < count; ++k) {
            const AVIndexEntry* sample = avformat_index_get_entry(stream, k);
            if (sample && sample->pos + sample->size > file_bytes)
                return false;
        }
    }
    return true;
}

bool has_picture_track(const AVFormatContext& format) {
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC))
            return true;
    }
    return false;
}

} // namespace

DeliveredFile read_delivery(const QString& path, const ReadLimits& limits) {
    DeliveredFile delivered;
    auto file = GuardedFile::open(path, limits);
    if (!file) {
        delivered.problem = QStringLiteral("无法读取文件");
        return delivered;
    }
    const qint64 file_bytes = file->size();
    const TopBoxes boxes =
        file_bytes < 0
            ? TopBoxes{QStringLiteral("文件不是有效的 MP4")}
            : top_boxes(file_bytes, [&file](qint64 at, qint64 length) { return file->read_at(at, length); });
    delivered.problem = boxes.problem;
    delivered.index_first = boxes.index_first;
    const auto input = AvInput::open(std::move(file));
    if (!input) {
        if (delivered.ok())
            delivered.problem = QStringLiteral("文件索引（moov）无法读取");
        return delivered;
    }
    delivered.facts = stream_facts_of(*input);
    const AVFormatContext& format = input->format();
    delivered.has_video = has_picture_track(format);
    if (format.duration != AV_NOPTS_VALUE && format.duration > 0)
        delivered.duration = double(format.duration) / 1e6;
    // An index the library makes nothing of is as good as none.
    if (delivered.ok() && format.nb_streams == 0)
        delivered.problem = QStringLiteral("文件索引（moov）无法读取");
    else if (delivered.ok() && !samples_within(format, file_bytes))
        delivered.problem = QStringLiteral("文件结构不完整，可能被截断或损坏");
    return delivered;
}

} // namespace media
