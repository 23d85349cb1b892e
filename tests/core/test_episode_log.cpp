// What a transcode leaves behind to explain itself: its bounded log, and the reason read from
// it. The reasons are read from what the real FFmpeg of this machine says when it fails.

#include "app/pipeline/episode_log.h"
#include "app/pipeline/failure_reason.h"
#include "tests/support/media.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Runs the real ffmpeg with `args` (inputs, options, output) and returns its standard error.
QByteArray ffmpeg_errors(const QStringList& args, int* exit_code = nullptr) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{"-y", "-nostdin"} + args + QStringList{"-progress", "pipe:1"});
    ffmpeg.waitForFinished(60000);
    if (exit_code)
        *exit_code = ffmpeg.exitCode();
    return ffmpeg.readAllStandardError();
}

TEST(EpisodeLog, KeepsTheLastMegabyteAndItsTail) {
    QTemporaryDir dir;
    const QString path = pipeline::episode_log_path(dir.path(), QStringLiteral("第01集"));
    EXPECT_EQ(path, QDir(dir.path()).filePath("logs/第01集.log"));
    QByteArray written;
    {
        pipeline::EpisodeLog log(path);
        for (int i = 0; i < 5000; ++i) {
            const QByteArray line = QByteArray::number(i).rightJustified(600, '.') + "\r";
            log.append(line);
            written += line;
            // While it runs the file never holds more than twice the limit.
            if (i % 500 == 0) {
                EXPECT_LE(QFileInfo(path).size(), 2 * pipeline::EpisodeLog::LIMIT);
            }
        }
        EXPECT_EQ(log.tail(), written.right(pipeline::EpisodeLog::LIMIT));
    }
    EXPECT_EQ(read_all(path), written.right(pipeline::EpisodeLog::LIMIT));

    // A short log is kept whole; a second run of the episode starts it afresh.
    pipeline::EpisodeLog again(path);
    again.append("second run\n");
    again.close();
    EXPECT_EQ(read_all(path), QByteArray("second run\n"));
}

TEST(EpisodeLog, AFolderThatCannotHoldItCostsNothing) {
    QTemporaryDir dir;
    test::write_file(dir.filePath("logs"), "a file where the folder would be");
    pipeline::EpisodeLog log(pipeline::episode_log_path(dir.path(), "ep"));
    log.append("still kept in memory\n");
    log.close();
    EXPECT_EQ(log.tail(), QByteArray("still kept in memory\n"));
}

struct RealFailure {
    const char* name;
    QStringList args; // {SRC}, {DIR} are filled in
    QString reason;   // empty: the log's own line, which must contain `own`
    QString own = {};
};

TEST(FailureReason, WhatRealFfmpegSays) {
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mp4");
    test::make_clip(clip, 1.0);
    const QString audio = dir.filePath("audio.m4a");
    test::make_audio(audio, 1.0);
    test::write_file(dir.filePath("broken.mp4"), QByteArray(4000, 'x'));
    test::write_file(dir.filePath("a-file"), "not a folder");

    const std::vector<RealFailure> cases = {
        {"unreadable source",
         {"-i", dir.filePath("broken.mp4"), "-map", "0:v:0", dir.filePath("o1.mp4")},
         "源文件无法读取或已损坏"},
        {"missing source",
         {"-i", dir.filePath("gone.mp4"), dir.filePath("o2.mp4")},
         "源文件无法读取或已损坏"},
        {"no video stream",
         {"-i", audio, "-map", "0:v:0", "-map", "0:a:0?", "-c:v", "libx264", dir.filePath("o3.mp4")},
         "源文件中没有可用的视频流"},
        {"output folder not writable",
         {"-i", clip, "-c:v", "libx264", dir.filePath("a-file/o4.mp4")},
         "输出目录不可写，请检查权限或更换输出目录"},
        {"disk full",
         {"-i", clip, "-c:v", "libx264", "-f", "mp4", "/dev/full"},
         "磁盘空间不足，无法写入输出文件"},
        {"something else", {"-i", clip, "-vf", "nosuchfilter", dir.filePath("o6.mp4")}, {}, "nosuchfilter"},
    };
    for (const RealFailure& c : cases) {
        int code = 0;
        const QByteArray log = ffmpeg_errors(c.args, &code);
        ASSERT_NE(code, 0) << c.name;
        const QString reason = pipeline::failure_reason(log);
        if (!c.reason.isEmpty())
            EXPECT_EQ(reason, c.reason) << c.name << "\n" << log.right(600).toStdString();
        else
            EXPECT_TRUE(reason.contains(c.own) && !reason.startsWith('['))
                << c.name << ": " << reason.toStdString();
    }
}

TEST(FailureReason, AHardwareEncoderThatCannotWork) {
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mp4");
    test::make_clip(clip, 1.0);
    int code = 0;
    const QByteArray log = ffmpeg_errors({"-i", clip, "-c:v", "h264_nvenc", dir.filePath("o.mp4")}, &code);
    if (code == 0)
        GTEST_SKIP() << "this machine encodes with NVENC";
    EXPECT_EQ(pipeline::failure_reason(log),
              QStringLiteral("编码器无法工作（显卡编码不可用或参数不受支持）"));
}

TEST(FailureReason, LogsWithoutAReason) {
    EXPECT_EQ(pipeline::failure_reason(""), QString());
    // Progress and stream descriptions are not reasons, even when they say "error".
    EXPECT_EQ(pipeline::failure_reason("frame=  10 fps=0.0 q=28.0 size=0kB time=00:00:00.40\r"
                                       "Stream #0:0: Video: h264, error_resilience\nConversion failed!\n"),
              QString());
    // A long line of its own is cut, without its component's address.
    const QByteArray longer = "[mp4 @ 0x55d2] " + QByteArray(500, 'e') + " failed\n";
    const QString reason = pipeline::failure_reason(longer);
    EXPECT_EQ(reason.size(), 201);
    EXPECT_TRUE(reason.startsWith("eee"));
    EXPECT_TRUE(reason.endsWith(QStringLiteral("…")));
    // Bytes that are not UTF-8 do not break the reading.
    EXPECT_EQ(pipeline::failure_reason("\xff\xfe: No space left on device\n"),
              QStringLiteral("磁盘空间不足，无法写入输出文件"));
}

} // namespace
