// The top-level box walk of the delivery check over any bytes: it never reads outside the file,
// never crashes, and says the file is whole only with an index and media data in it.

#include "app/media/mp4_boxes.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const media::TopBoxes boxes = media::top_boxes(bytes.size(), [&bytes](qint64 at, qint64 length) {
        if (at < 0 || length < 0 || at + length > bytes.size())
            std::abort();
        return std::optional<QByteArray>(bytes.mid(at, length));
    });
    if (boxes.ok() && (boxes.media_bytes <= 0 || boxes.media_bytes > bytes.size()))
        std::abort();
    if (!boxes.ok() && boxes.index_first)
        std::abort();
    return 0;
}
