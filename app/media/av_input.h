#pragma once

#include "app/media/guarded_file.h"

#include <QString>
#include <QtGlobal>
#include <memory>

struct AVFormatContext;

// The seam to FFmpeg's own libraries: a file opened by libavformat in this process and its
// streams analysed as FFprobe analyses them, within a time-out. libavformat reads it through a
// GuardedFile (this program opens the file, and a stalled read still ends at the time-out).
namespace media {

class AvInput {
public:
    // The file opened and its stream information found; none when it cannot be read as media,
    // or not within the limits.
    static std::unique_ptr<AvInput> open(const QString& path, const ReadLimits& limits = {});
    // The same on a file already opened (read from its start, whatever was read before).
    static std::unique_ptr<AvInput> open(std::unique_ptr<GuardedFile> file);
    ~AvInput();
    AvInput(const AvInput&) = delete;
    AvInput& operator=(const AvInput&) = delete;

    const AVFormatContext& format() const;
    // The file's size in bytes as the library sees it; -1 when not known (a pipe).
    qint64 size() const;

private:
    struct Parts;
    explicit AvInput(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

// The linked library's version ("libavformat 59.27.100"), for the tool check.
QString av_library_version();

} // namespace media
