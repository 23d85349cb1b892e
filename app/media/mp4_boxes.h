#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

// The top-level box headers of an MP4 file, the one thing about it read by this program rather
// than by libavformat, which does not tell them: whether the index (moov) comes before the media
// data (mdat), as +faststart promises, and whether each top-level box lies within the file. Only
// headers are read (8 or 16 bytes each, at most MAX_TOP_BOXES of them), never a box's content.
namespace media {

inline constexpr int MAX_TOP_BOXES = 1000;

struct TopBoxes {
    // Why the file is no whole MP4 ("文件不是有效的 MP4"…); empty when its boxes hold.
    QString problem;
    bool index_first = false; // the index (moov) comes before the media data (mdat)
    qint64 media_bytes = 0;   // the first media data's content, in bytes
    bool ok() const { return problem.isEmpty(); }
};

// `read_at(offset, length)`: up to `length` bytes of the file from `offset`; none when the file
// cannot be read (the walk then says so).
using ReadAt = std::function<std::optional<QByteArray>(qint64 offset, qint64 length)>;
TopBoxes top_boxes(qint64 file_bytes, const ReadAt& read_at);

// The same over the bytes of a whole file (tests and the fuzzer).
TopBoxes top_boxes_of(const QByteArray& bytes);

} // namespace media
