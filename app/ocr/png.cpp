#include "app/ocr/png.h"

#include <QtEndian>
#include <array>

namespace ocr {
namespace {

std::array<quint32, 256> crc_table() {
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

quint32 crc32(const QByteArray& bytes) {
    static const std::array<quint32, 256> table = crc_table();
    quint32 c = 0xFFFFFFFFu;
    for (char byte : bytes)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray be32(quint32 value) {
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

void chunk(QByteArray& png, const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    png += be32(quint32(data.size())) + body + be32(crc32(body));
}

} // namespace

QByteArray encode_png(const cv::Mat& bgr) {
    QByteArray raw;
    raw.reserve(bgr.rows * (bgr.cols * 3 + 1));
    for (int y = 0; y < bgr.rows; ++y) {
        raw += '\0'; // no filter
        const uchar* row = bgr.ptr<uchar>(y);
        for (int x = 0; x < bgr.cols; ++x) {
            raw += char(row[x * 3 + 2]);
            raw += char(row[x * 3 + 1]);
            raw += char(row[x * 3]);
        }
    }
    QByteArray header = be32(quint32(bgr.cols)) + be32(quint32(bgr.rows));
    header += QByteArray("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlace
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", qCompress(raw).mid(4)); // qCompress puts the length before the zlib stream
    chunk(png, "IEND", {});
    return png;
}

} // namespace ocr
