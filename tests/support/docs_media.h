#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Media and files for the delivery-document tests, made so that generating the same project twice
// gives the same bytes: FFmpeg's bit-exact mode on a single thread, and file times set by hand.
namespace test {

enum class DocsClip {
    Source, // MPEG-4 Part 2 with a stereo AAC tone, in Matroska: a typical source episode
    Output, // H.264 yuv420p with a stereo AAC tone, in MP4: what processing delivers
    Silent, // MPEG-4 Part 2 without any audio stream, in Matroska
};

// A 2-second 64x64 clip at 25 fps made by the real ffmpeg; fails the test when ffmpeg fails.
void docs_make_clip(const QString& path, DocsClip kind);

// Writes `content` to `path` (parents created), failing the test when it cannot.
void docs_write(const QString& path, const QByteArray& content);

// Sets the modification time, so the pages' file times do not depend on when the test ran.
void docs_set_mtime(const QString& path, const QDateTime& when);

// The text of a file, read as UTF-8.
QString docs_read(const QString& path);

} // namespace test
