#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace pipeline {

// FFmpeg's standard error for one transcode, kept in a file beside the outputs
// (logs/{stem}.log) while the transcode runs. The file is bounded: it keeps the last LIMIT
// bytes, trimmed now and then rather than on every write, so that keeping it costs the
// transcode nothing measurable. Every failure to write is swallowed: a log is help, never a
// reason for an episode to fail.
class EpisodeLog {
public:
    static constexpr qint64 LIMIT = 1 << 20;

    // Opens (truncating) `path`, creating its folder.
    explicit EpisodeLog(const QString& path);
    ~EpisodeLog();
    EpisodeLog(const EpisodeLog&) = delete;
    EpisodeLog& operator=(const EpisodeLog&) = delete;

    void append(const QByteArray& bytes);
    // Trims the file to its last LIMIT bytes and closes it.
    void close();

    // The last bytes written (up to LIMIT), for the reason of a failure.
    QByteArray tail() const { return tail_; }
    QString path() const { return path_; }

private:
    void trim_file();

    QString path_;
    QFile file_;
    QByteArray tail_;
};

// Where the log of the episode whose output stem is `stem` lives in `out_dir`.
QString episode_log_path(const QString& out_dir, const QString& stem);
// The same for the episode whose source file is named `source_name`.
QString episode_log_for(const QString& out_dir, const QString& source_name);
// Removes a log, and its folder when that is left empty.
void remove_episode_log(const QString& path);

} // namespace pipeline
