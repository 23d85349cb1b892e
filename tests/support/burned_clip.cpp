#include "tests/support/burned_clip.h"

#include "tests/support/media.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace test {

void make_burned_clip(const QString& path, const BurnedClip& clip) {
    const QString srt = path + QStringLiteral(".burn.srt");
    write_file(srt, clip.srt.toUtf8());
    // The filter's argument is parsed twice (filter graph, then option): the path is given
    // relative to the working folder, which keeps it free of characters to escape.
    const QString filter = QStringLiteral("subtitles=%1:fontsdir=/usr/share/fonts/opentype/noto:"
                                          "force_style='FontName=Noto Sans CJK SC,%2'")
                               .arg(QFileInfo(srt).fileName(), clip.style);
    const QString source = QStringLiteral("%1%2s=%3:r=%4")
                               .arg(clip.picture, clip.picture.contains('=') ? ":" : "=", clip.size)
                               .arg(clip.rate);
    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(QFileInfo(path).absolutePath());
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", source, "-t", QString::number(clip.seconds),
                  "-vf", filter, "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                  QFileInfo(path).absoluteFilePath()});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    QFile::remove(srt);
}

QString significant(const QString& text) {
    QString out;
    for (QChar c : text)
        if (c.isLetterOrNumber())
            out += c;
    return out;
}

} // namespace test
