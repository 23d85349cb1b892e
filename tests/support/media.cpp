#include "tests/support/media.h"
#include "tests/support/test_paths.h"

#include "app/db/settings.h"
#include "app/pipeline/transcode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <gtest/gtest.h>

namespace test {

void run_ffmpeg(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

void make_clip(const QString& path, double seconds, const QString& size, Subtitles subtitles, bool audio) {
    const QString length = QString::number(seconds);
    QStringList args{"-f", "lavfi", "-i",
                     QStringLiteral("testsrc=duration=%1:size=%2:rate=25").arg(length, size)};
    if (audio)
        args << "-f"
             << "lavfi"
             << "-i" << QStringLiteral("sine=frequency=440:duration=%1").arg(length);
    QTemporaryDir temp;
    if (subtitles != Subtitles::None) {
        const QString srt = temp.filePath("s.srt");
        write_file(srt, "1\n00:00:00,000 --> 00:00:00,800\n你好，世界\n");
        args << "-i" << srt;
    }
    args << "-map"
         << "0:v";
    if (audio)
        args << "-map"
             << "1:a";
    if (subtitles != Subtitles::None)
        args << "-map" << (audio ? "2:s" : "1:s");
    args << "-c:v"
         << "libx264"
         << "-preset"
         << "ultrafast"
         << "-pix_fmt"
         << "yuv420p";
    if (audio)
        args << "-c:a"
             << "aac";
    if (subtitles == Subtitles::MovText)
        args << "-c:s"
             << "mov_text";
    if (subtitles == Subtitles::Srt)
        args << "-c:s"
             << "srt";
    args << "-t" << length << path;
    run_ffmpeg(args);
}

void make_rough_start_clip(const QString& path, double seconds, const QString& size, double black_until,
                           double blurred_until) {
    const QString length = QString::number(seconds);
    const QString picture =
        QStringLiteral("testsrc2=duration=%1:size=%2:rate=25,fade=t=in:st=%3:d=0.04,"
                       "boxblur=luma_radius=min(w\\,h)/12:luma_power=3:enable='between(t,%3,%4)'")
            .arg(length, size)
            .arg(black_until)
            .arg(blurred_until);
    run_ffmpeg({"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i",
                QStringLiteral("sine=frequency=440:duration=%1").arg(length), "-c:v", "libx264", "-preset",
                "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
}

void make_picture(const QString& path, const QString& size, const QString& colour) {
    // A gradient over the colour, so that the image is a picture and not one flat value.
    run_ffmpeg(
        {"-f", "lavfi", "-i",
         QStringLiteral("color=c=%1:s=%2,format=rgb24,geq=r='X/W*255':g='Y/H*255':b=128").arg(colour, size),
         "-frames:v", "1", path});
}

void make_known_clip(const QString& path, const KnownClip& clip) {
    const QString length = QString::number(clip.seconds);
    QStringList graph;
    QString video = QStringLiteral("[0:v]");
    if (clip.frozen) {
        // The picture at the stretch's start held for its length, then the picture goes on.
        const auto [from, to] = *clip.frozen;
        const QString held =
            QStringLiteral("trim=end=%1,tpad=stop_mode=clone:stop_duration=%2").arg(from).arg(to - from);
        if (to < clip.seconds)
            graph << QStringLiteral("%1split[x][y];[x]%2[p];[y]trim=start=%3,setpts=PTS-STARTPTS[q];"
                                    "[p][q]concat=n=2:v=1:a=0[frozen]")
                         .arg(video, held)
                         .arg(to);
        else
            graph << video + held + QStringLiteral("[frozen]");
        video = QStringLiteral("[frozen]");
    }
    if (clip.black)
        graph << QStringLiteral("%1drawbox=enable='between(t,%2,%3)':c=black:t=fill[black]")
                     .arg(video)
                     .arg(clip.black->first)
                     .arg(clip.black->second);
    else
        graph << video + QStringLiteral("null[black]");
    // FFmpeg's sine has an amplitude of 1/8; a full-scale 1 kHz tone in one channel measures
    // -3.01 LUFS.
    QString audio = QStringLiteral("[1:a]volume=%1dB").arg(clip.lufs + 3.01 + 18.06);
    if (clip.silent)
        audio += QStringLiteral(",volume=enable='between(t,%1,%2)':volume=0")
                     .arg(clip.silent->first)
                     .arg(clip.silent->second);
    graph << audio + QStringLiteral("[a]");
    QStringList args{"-f",
                     "lavfi",
                     "-i",
                     QStringLiteral("testsrc2=s=%1:r=25:d=%2").arg(clip.size, length),
                     "-f",
                     "lavfi",
                     "-i",
                     QStringLiteral("sine=f=1000:r=48000:d=%1").arg(length),
                     "-filter_complex",
                     graph.join(QLatin1Char(';')),
                     "-map",
                     "[black]",
                     "-map",
                     "[a]",
                     "-c:v",
                     "libx264",
                     "-preset",
                     "ultrafast",
                     "-pix_fmt",
                     "yuv420p",
                     "-c:a",
                     "aac",
                     "-t",
                     length};
    if (clip.index_first)
        args << "-movflags"
             << "+faststart";
    args << path;
    run_ffmpeg(args);
}

void make_audio(const QString& path, double seconds) {
    run_ffmpeg({"-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-c:a",
                "aac", path});
}

void make_chapter_track_clip(const QString& path) {
    QTemporaryDir temp;
    const QString chapters = temp.filePath("chapters.txt");
    write_file(chapters, ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=800\ntitle=第一章\n"
                         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=800\nEND=1600\ntitle=第二章\n");
    run_ffmpeg({"-f",
                "lavfi",
                "-i",
                "testsrc2=s=96x54:r=25:d=1.6",
                "-f",
                "lavfi",
                "-i",
                "sine=f=440:d=1.6",
                "-f",
                "ffmetadata",
                "-i",
                chapters,
                "-map",
                "0:v",
                "-map",
                "1:a",
                "-map_chapters",
                "2",
                "-c:v",
                "libx264",
                "-preset",
                "ultrafast",
                "-pix_fmt",
                "yuv420p",
                "-c:a",
                "aac",
                path});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // A sample description (stsd: version, flags, count, then the entry's size and four letters)
    // whose first entry is QuickTime text.
    int patched = 0;
    for (qsizetype at = bytes.indexOf("stsd"); at >= 0; at = bytes.indexOf("stsd", at + 4))
        if (bytes.mid(at + 16, 4) == "text") {
            bytes.replace(at + 16, 4, "tx3g");
            ++patched;
        }
    ASSERT_EQ(patched, 1) << "no chapter track in " << path.toStdString();
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void make_tiny_box_index(const QString& path, qint64 index_bytes) {
    make_clip(path, 1.0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray whole = file.readAll();
    // The top-level boxes: FFmpeg writes the index last unless told otherwise.
    qsizetype at = 0, moov = -1;
    while (at + 8 <= whole.size()) {
        const quint32 size = qFromBigEndian<quint32>(whole.constData() + at);
        if (whole.mid(at + 4, 4) == "moov")
            moov = at;
        ASSERT_GE(size, 8u);
        at += size;
    }
    ASSERT_TRUE(moov >= 0 && at == whole.size()) << "moov is not the last box";
    const quint32 moov_size = qFromBigEndian<quint32>(whole.constData() + moov);
    ASSERT_EQ(moov + qsizetype(moov_size), whole.size());
    const qint64 boxes = index_bytes / 8;
    ASSERT_LT(qint64(moov_size) + boxes * 8, qint64(1) << 32);
    uchar grown[4];
    qToBigEndian<quint32>(quint32(moov_size + boxes * 8), grown);
    ASSERT_TRUE(file.seek(moov));
    ASSERT_EQ(file.write(reinterpret_cast<const char*>(grown), 4), 4);
    ASSERT_TRUE(file.seek(whole.size()));
    QByteArray chunk;
    for (int i = 0; i < 65536; ++i)
        chunk.append("\0\0\0\x08"
                     "free",
                     8);
    for (qint64 left = boxes; left > 0; left -= 65536)
        ASSERT_TRUE(file.write(chunk.constData(), std::min<qint64>(left, 65536) * 8) > 0);
}

QByteArray ffprobe_json(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

bool gst_launch(const QStringList& pipeline, QString* error) {
    QProcess process;
    process.start(QStringLiteral("gst-launch-1.0"), QStringList{"-q"} + pipeline);
    const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromUtf8(process.readAllStandardError() + process.readAllStandardOutput());
    return ok;
}

// The parent folder must exist; existing content is replaced.
void write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

void claim_duration(const QString& path, double seconds) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf("mvhd");
    ASSERT_GT(at, 0) << path.toStdString();
    // After the type: version (1), flags (3), then the times, timescale and duration, 4 or 8
    // bytes each by version.
    const auto be = [&](qsizetype from, int size) {
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = value << 8 | quint8(bytes[from + i]);
        return value;
    };
    const bool wide = bytes[at + 4] == 1;
    const int field = wide ? 8 : 4;
    const qsizetype timescale_at = at + 8 + 2 * field;
    const quint64 timescale = be(timescale_at, 4);
    ASSERT_GT(timescale, 0u);
    quint64 duration = quint64(seconds * double(timescale) + 0.5);
    for (int i = field - 1; i >= 0; --i, duration >>= 8)
        bytes[timescale_at + 4 + i] = char(duration & 0xff);
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so even a zero timeout gives it one try. Sleeping
    // does not run the Qt event loop, so a condition that waits for queued events must process
    // them itself.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::msleep(20);
    }
    return true;
}

namespace {

// A temporary name without the part that makes each attempt's name its own.
QString without_attempt(const QString& path) {
    static const QRegularExpression attempt(
        QStringLiteral("(/\\.vantorel-[0-9a-f]{16})-[0-9a-f]{16}(\\.part)"));
    // "/out/.vantorel-0123456789abcdef-fedcba9876543210.part" becomes
    // "/out/.vantorel-0123456789abcdef.part"; a path without this pattern comes back unchanged.
    return QString(path).replace(attempt, QStringLiteral("\\1\\2"));
}

} // namespace

QString transcode_target(const QString& output) {
    // Stripped in the same way as in started_destinations(), so the two can be compared directly.
    return without_attempt(pipeline::partial_path(output));
}

QStringList transcode_targets(const QStringList& outputs) {
    QStringList targets;
    for (const QString& output : outputs)
        targets << transcode_target(output);
    return targets;
}

FakeFfmpeg::FakeFfmpeg(const QString& mode, const QString& progress_us) {
    // Environment variables belong to the whole process and are inherited by programs started
    // later, so two live objects would overwrite each other's settings.
    qputenv("FAKE_FFMPEG_DIR", dir_.path().toUtf8());
    qputenv("FAKE_FFMPEG_PROGRESS_US", progress_us.toUtf8());
    set_mode(mode);
    db::save_settings({{"ffmpeg_path", program()}});
}

FakeFfmpeg::~FakeFfmpeg() {
    release();
}

void FakeFfmpeg::set_mode(const QString& mode) {
    qputenv("FAKE_FFMPEG_MODE", mode.toUtf8());
}

QString FakeFfmpeg::program() const {
    return test::fixtures_dir() + QStringLiteral("/fake_ffmpeg/ffmpeg");
}

namespace {
// Hidden ".started-…" files are markers still being written.
QStringList markers(const QString& dir) {
    // Sorting by name gives started_destinations() and started_pids() a matching order.
    return QDir(dir).entryList({"started-*"}, QDir::Files, QDir::Name);
}
} // namespace

int FakeFfmpeg::started() const {
    return int(markers(dir_.path()).size());
}

bool FakeFfmpeg::wait_started(int count) const {
    return wait_until([&] { return started() >= count; });
}

namespace {
QStringList started_lines(const QString& dir) {
    QStringList lines;
    for (const QString& name : markers(dir)) {
        QFile file(QDir(dir).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            lines << QString::fromUtf8(file.readAll()).trimmed();
    }
    return lines;
}
} // namespace

QStringList FakeFfmpeg::started_destinations() const {
    QStringList out;
    // A marker's line is read as a process number, a space and a destination. From "4711 /tmp/a
    // b.part" everything after the first space is taken, so a path with spaces stays whole.
    for (const QString& line : started_lines(dir_.path()))
        out << without_attempt(line.section(' ', 1));
    return out;
}

QList<qint64> FakeFfmpeg::started_pids() const {
    QList<qint64> out;
    for (const QString& line : started_lines(dir_.path()))
        out << line.section(' ', 0, 0).toLongLong();
    return out;
}

void FakeFfmpeg::release() {
    QFile file(QDir(dir_.path()).filePath("release"));
    file.open(QIODevice::WriteOnly);
}

void FakeFfmpeg::release(int n) {
    QFile file(QDir(dir_.path()).filePath(QStringLiteral("release-%1").arg(n)));
    file.open(QIODevice::WriteOnly);
}

bool FakeFfmpeg::check_started() const {
    return QFileInfo::exists(QDir(dir_.path()).filePath("qc-started"));
}

void FakeFfmpeg::release_check() {
    QFile file(QDir(dir_.path()).filePath("release-qc"));
    file.open(QIODevice::WriteOnly);
}

QStringList FakeFfmpeg::calls() const {
    QFile file(QDir(dir_.path()).filePath("calls.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

int FakeFfmpeg::count_calls(const QString& fragment) const {
    // Counts the lines that contain the fragment, not its occurrences.
    return int(calls().filter(fragment).size());
}

qint64 peak_memory_kib() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // "VmHWM: 2048 kB" gives 2048: mid(6) drops the label and the split keeps the number before
    // the unit. This is the highest resident size so far, so it does not fall when memory is
    // freed.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

bool process_alive(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // "pid (comm) S ..." — Z is a zombie: dead, waiting to be reaped.
    const QByteArray line = status.readAll();
    // The command name may itself contain spaces and parentheses, so the last ')' ends it; the
    // state letter is two characters on. In "42 (a) b) Z 1" that is Z, so the result is false.
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line[close + 2] != 'Z';
}

} // namespace test
