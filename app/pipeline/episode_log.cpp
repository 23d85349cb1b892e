#include "app/pipeline/episode_log.h"

#include "app/rules/output_folder.h"

#include <QDir>
#include <QFileInfo>

namespace pipeline {

QString episode_log_path(const QString& out_dir, const QString& stem) {
    return QDir(out_dir).filePath(QStringLiteral("logs/") + stem + QStringLiteral(".log"));
}

QString episode_log_for(const QString& out_dir, const QString& source_name) {
    const QString video = rules::output_file_name(source_name);
    return episode_log_path(out_dir, video.left(video.size() - 4)); // without ".mp4"
}

void remove_episode_log(const QString& path) {
    QFile::remove(path);
    QDir().rmdir(QFileInfo(path).absolutePath()); // only when empty
}

EpisodeLog::EpisodeLog(const QString& path) : path_(path), file_(path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

EpisodeLog::~EpisodeLog() {
    close();
}

void EpisodeLog::append(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    tail_.append(bytes);
    if (tail_.size() > LIMIT)
        tail_.remove(0, tail_.size() - LIMIT);
    if (!file_.isOpen())
        return;
    file_.write(bytes);
    // Twice the limit before the first trim: the file is rewritten once per megabyte at most.
    if (file_.size() > 2 * LIMIT)
        trim_file();
}

void EpisodeLog::trim_file() {
    // The tail in memory is exactly what the file must keep.
    file_.resize(0);
    file_.seek(0);
    file_.write(tail_);
}

void EpisodeLog::close() {
    if (!file_.isOpen())
        return;
    if (file_.size() > LIMIT)
        trim_file();
    file_.close();
}

} // namespace pipeline
