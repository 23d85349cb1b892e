#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct AVFormatContext;

// The seam to FFmpeg's own libraries: a file opened by libavformat in this process and its
// streams analysed as FFprobe analyses them, within a time-out. The file is opened and read by
// this program (any name, also one that is not UTF-8), on a thread of its own, so that a read
// the system holds up (a share that stalls, a pipe that never delivers) still ends the probe at
// its time-out.
namespace media {

struct ReadLimits {
    // How long opening and analysing may take; zero takes media::timeouts().probe.
    std::chrono::milliseconds timeout{0};
    // Turning true ends the read as failed (looked at between reads, and every 50 ms of a read
    // the system holds up). Called on the caller's thread only.
    std::function<bool()> stop;
};

// A file opened and read on a thread of its own, within one read's limits. When they run out
// while the system holds a read up, the thread is left to finish it and then ends by itself.
class GuardedFile {
public:
    // None when the file cannot be opened (or not within the limits).
    static std::unique_ptr<GuardedFile> open(const QString& path, const ReadLimits& limits = {});
    ~GuardedFile();
    GuardedFile(const GuardedFile&) = delete;
    GuardedFile& operator=(const GuardedFile&) = delete;

    const QString& path() const { return path_; }
    // -1 for a file without a size (a pipe): it cannot be seeked either.
    qint64 size() const;
    // Up to `length` bytes from `offset` (fewer at the end); none when the read failed or the
    // limits ran out.
    std::optional<QByteArray> read_at(qint64 offset, qint64 length);
    // The limits ran out (its deadline passed, or its stop turned true).
    bool expired() const;

    class Thread; // the file's own thread (the implementation's)

private:
    friend class AvInput;
    GuardedFile(QString path, std::unique_ptr<Thread> thread);
    QString path_;
    std::unique_ptr<Thread> thread_;
};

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
