#pragma once

#include <QString>

namespace covers {

// What FFprobe reads from an image's header: its codec ("mjpeg", "png", "webp"…) and size; all
// empty or 0 when it is no picture it can read.
struct ImageSize {
    QString codec;
    int width = 0;
    int height = 0;
    bool readable() const { return width > 0 && height > 0; }
};
ImageSize image_size(const QString& path);

// Writes `source` (one picture, a frame of a video when `seconds` is given: the frame shown then)
// as a high-quality JPEG to `destination`, scaled to fit `longest` pixels on its longer side when
// that is above 0. True when FFmpeg wrote it.
bool write_jpeg(const QString& source, const QString& destination, double seconds = -1.0, int longest = 0);

} // namespace covers
