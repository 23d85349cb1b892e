/*
 * Prepares the files that document tests work on by running ffmpeg, writing bytes, setting file
 * times and reading text back. A clip's arguments are put together in ffmpeg's order: inputs
 * first, then codecs chosen by kind, then shared output options and the path. A failed assertion
 * ends only the helper it stands in, so a caller runs on unless it looks for a fatal failure.
 */
#include "tests/support/docs_media.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace test {

void docs_make_clip(const QString& path, DocsClip kind) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QStringList args = {
        "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=duration=2:size=64x64:rate=25"};
    if (kind != DocsClip::Silent)
        args << QStringList{"-f",   "lavfi", "-i",   "sine=frequency=440:duration=2:sample_rate=48000",
                            "-map", "0",     "-map", "1",
                            "-c:a", "aac",   "-ac",  "2"};
    if (kind == DocsClip::Output)
        args << QStringList{"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"};
    else
        args << QStringList{"-c:v", "mpeg4"};
    args << QStringList{"-fflags",       "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact",
                        "-map_metadata", "-1",        "-threads", "1",         path};
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // Also false when ffmpeg could not be started, not just after 60 seconds.
    ASSERT_TRUE(ffmpeg.waitForFinished(60000)) << "ffmpeg did not finish";
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
}

void docs_write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

void docs_set_mtime(const QString& path, const QDateTime& when) {
    QFile file(path);
    // ReadWrite keeps the content, which WriteOnly alone would truncate.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

QString docs_read(const QString& path) {
    QFile file(path);
    // An unreadable file and an empty one both give an empty string.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace test
