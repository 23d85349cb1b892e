#include "app/pipeline/mp4_layout.h"

#include "app/platform/native_path.h"

#include <QFile>
#include <functional>
#include <optional>

namespace pipeline {
namespace {

// No real index comes near this; a larger one is not read into memory.
constexpr qint64 MAX_INDEX_BYTES = 64 * 1024 * 1024;
constexpr int MAX_TOP_BOXES = 100000;

using ReadAt = std::function<QByteArray(qint64 offset, qint64 length)>;

quint32 be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

quint64 be64(const char* p) {
    return (quint64(be32(p)) << 32) | be32(p + 4);
}

struct Box {
    QByteArray type;
    qint64 start = 0;   // where the box begins
    qint64 payload = 0; // where its content begins
    qint64 end = 0;     // one past its last byte
};

// The box at `at` of a region that ends at `limit`, given its first 16 bytes (fewer near the
// end); none when its header or size does not fit.
std::optional<Box> box_at(const QByteArray& head, qint64 at, qint64 limit) {
    if (head.size() < 8)
        return std::nullopt;
    Box box{head.mid(4, 4), at, at + 8, 0};
    const quint32 size = be32(head.constData());
    quint64 length = size;
    if (size == 1) {
        if (head.size() < 16)
            return std::nullopt;
        length = be64(head.constData() + 8);
        box.payload = at + 16;
    } else if (size == 0) {
        length = quint64(limit - at); // to the end
    }
    if (length < quint64(box.payload - at) || length > quint64(limit - at))
        return std::nullopt;
    box.end = at + qint64(length);
    return box;
}

// The boxes directly inside bytes[from, to).
std::vector<Box> children(const QByteArray& bytes, qint64 from, qint64 to) {
    std::vector<Box> out;
    for (qint64 at = from; at + 8 <= to;) {
        const auto box = box_at(bytes.mid(at, 16), at, to);
        if (!box)
            break;
        out.push_back(*box);
        at = box->end;
    }
    return out;
}

const Box* find(const std::vector<Box>& boxes, const char* type) {
    for (const Box& b : boxes)
        if (b.type == type)
            return &b;
    return nullptr;
}

double movie_duration(const QByteArray& index, const Box& mvhd) {
    const char* p = index.constData() + mvhd.payload;
    const qint64 size = mvhd.end - mvhd.payload;
    if (size < 20)
        return 0.0;
    const bool wide = p[0] == 1;
    if (wide && size < 32)
        return 0.0;
    const quint32 timescale = be32(p + (wide ? 20 : 12));
    const quint64 duration = wide ? be64(p + 24) : be32(p + 16);
    return timescale > 0 ? double(duration) / double(timescale) : 0.0;
}

// "vide", "soun", … of a track.
QByteArray handler_of(const QByteArray& index, const Box& trak) {
    const auto in_trak = children(index, trak.payload, trak.end);
    const Box* mdia = find(in_trak, "mdia");
    if (!mdia)
        return {};
    const auto in_mdia = children(index, mdia->payload, mdia->end);
    const Box* hdlr = find(in_mdia, "hdlr");
    if (!hdlr || hdlr->end - hdlr->payload < 12)
        return {};
    return index.mid(hdlr->payload + 8, 4);
}

void read_index(const QByteArray& index, Mp4Layout& layout) {
    const auto boxes = children(index, 0, index.size());
    if (const Box* mvhd = find(boxes, "mvhd"))
        layout.duration = movie_duration(index, *mvhd);
    for (const Box& b : boxes) {
        if (b.type != "trak")
            continue;
        const QByteArray handler = handler_of(index, b);
        layout.has_video = layout.has_video || handler == "vide";
        layout.has_audio = layout.has_audio || handler == "soun";
    }
}

Mp4Layout layout_of(qint64 file_bytes, const ReadAt& read_at) {
    Mp4Layout layout;
    layout.file_bytes = file_bytes;
    std::optional<Box> ftyp, moov, mdat;
    int count = 0;
    for (qint64 at = 0; at < file_bytes; ++count) {
        const auto box = count < MAX_TOP_BOXES ? box_at(read_at(at, 16), at, file_bytes) : std::nullopt;
        if (!box) {
            layout.problem = QStringLiteral("文件结构不完整，可能被截断或损坏");
            return layout;
        }
        if (count == 0 && box->type == "ftyp")
            ftyp = box;
        else if (box->type == "moov" && !moov)
            moov = box;
        else if (box->type == "mdat" && !mdat)
            mdat = box;
        at = box->end;
    }
    if (!ftyp)
        layout.problem = QStringLiteral("文件不是有效的 MP4");
    else if (!moov)
        layout.problem = QStringLiteral("文件缺少索引（moov）");
    else if (moov->end - moov->payload > MAX_INDEX_BYTES)
        layout.problem = QStringLiteral("文件索引大得不合理");
    if (!layout.ok())
        return layout;
    read_index(read_at(moov->payload, moov->end - moov->payload), layout);
    if (!mdat || mdat->end - mdat->payload <= 0) {
        layout.problem = QStringLiteral("文件没有媒体数据");
        return layout;
    }
    layout.media_bytes = mdat->end - mdat->payload;
    layout.index_first = moov->start < mdat->start;
    return layout;
}

} // namespace

Mp4Layout read_mp4_layout(const QString& path) {
    QFile file;
    if (!platform::open_for_reading(file, path)) {
        Mp4Layout layout;
        layout.problem = QStringLiteral("无法读取文件");
        return layout;
    }
    return layout_of(file.size(), [&file](qint64 offset, qint64 length) {
        return file.seek(offset) ? file.read(length) : QByteArray();
    });
}

Mp4Layout mp4_layout_of(const QByteArray& bytes) {
    return layout_of(bytes.size(),
                     [&bytes](qint64 offset, qint64 length) { return bytes.mid(offset, length); });
}

} // namespace pipeline
