#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// A file read by this program on a thread of its own, so that a read the system holds up (a
// share that stalls, a pipe that never delivers) still ends at the caller's time-out: any name
// (also one that is not UTF-8, see platform/native_path.h), Windows' wide names included.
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
    qint64 position() const;
    // Up to `length` bytes from the position on (fewer at the end, none read at the end); none
    // when the read failed or the limits ran out.
    std::optional<QByteArray> read(qint64 length);
    // The position set; false when it cannot be (no size) or the limits ran out.
    bool seek(qint64 offset);
    // Up to `length` bytes from `offset`.
    std::optional<QByteArray> read_at(qint64 offset, qint64 length);
    // The limits ran out (its deadline passed, or its stop turned true).
    bool expired() const;

private:
    class Thread;
    GuardedFile(QString path, std::unique_ptr<Thread> thread);
    QString path_;
    std::unique_ptr<Thread> thread_;
};

} // namespace media
