#include "app/media/mp4_boxes.h"

#include <algorithm>

namespace media {
namespace {

quint32 be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

struct Box {
    QByteArray type;
    qint64 start = 0;
    qint64 payload = 0; // where its content begins
    qint64 end = 0;     // one past its last byte
};

// The box whose header starts `head` (16 bytes, fewer near the end), at `at` of a file of
// `file_bytes`; none when the header is cut short or the box runs past the end of the file.
std::optional<Box> box_at(const QByteArray& head, qint64 at, qint64 file_bytes) {
    if (head.size() < 8)
        return std::nullopt;
    const quint32 size = be32(head.constData());
    const qint64 room = file_bytes - at;
    quint64 length = size;
    quint64 header = 8;
    if (size == 1) {
        if (head.size() < 16)
            return std::nullopt;
        length = (quint64(be32(head.constData() + 8)) << 32) | be32(head.constData() + 12);
        header = 16;
    } else if (size == 0) {
        length = quint64(room); // to the end of the file
    }
    if (length < header || length > quint64(room))
        return std::nullopt;
    return Box{head.mid(4, 4), at, at + qint64(header), at + qint64(length)};
}

} // namespace

TopBoxes top_boxes(qint64 file_bytes, const ReadAt& read_at) {
    TopBoxes boxes;
    std::optional<Box> moov, mdat;
    qint64 at = 0;
    for (int count = 0; at < file_bytes && count < MAX_TOP_BOXES; ++count) {
        const auto head = read_at(at, std::min<qint64>(16, file_bytes - at));
        if (!head) {
            boxes.problem = QStringLiteral("无法读取文件");
            return boxes;
        }
        // Another kind of file is told by its first four letters, whatever its first bytes say.
        if (count == 0 && head->mid(4, 4) != "ftyp")
            break;
        const auto box = box_at(*head, at, file_bytes);
        if (!box) {
            boxes.problem = QStringLiteral("文件结构不完整，可能被截断或损坏");
            return boxes;
        }
        if (box->type == "moov" && !moov)
            moov = box;
        else if (box->type == "mdat" && !mdat)
            mdat = box;
        at = box->end;
    }
    if (at == 0)
        boxes.problem = QStringLiteral("文件不是有效的 MP4");
    else if ((!moov || !mdat) && at < file_bytes)
        boxes.problem = QStringLiteral("文件的顶层结构过多，无法确认其完整");
    else if (!moov)
        boxes.problem = QStringLiteral("文件缺少索引（moov）");
    else if (!mdat || mdat->end <= mdat->payload)
        boxes.problem = QStringLiteral("文件没有媒体数据");
    if (!boxes.ok())
        return boxes;
    boxes.media_bytes = mdat->end - mdat->payload;
    boxes.index_first = moov->start < mdat->start;
    return boxes;
}

TopBoxes top_boxes_of(const QByteArray& bytes) {
    return top_boxes(bytes.size(), [&bytes](qint64 offset, qint64 length) -> std::optional<QByteArray> {
        return bytes.mid(offset, length);
    });
}

} // namespace media
