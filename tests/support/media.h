#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace test {

enum class Subtitles { None, MovText, Srt };

// FFmpeg run with `args` after "-v error -y"; the test fails with its message when it fails.
void run_ffmpeg(const QStringList& args);

// A short real clip made by FFmpeg from its test sources: H.264 (yuv420p) with an AAC tone,
// optionally a soft subtitle track (mov_text in .mp4, SRT in .mkv).
void make_clip(const QString& path, double seconds = 1.0, const QString& size = QStringLiteral("64x64"),
               Subtitles subtitles = Subtitles::None, bool audio = true);
// A clip whose properties are known, for the delivery check: a moving test picture at 25 fps and
// a 1 kHz mono tone (AAC) at `lufs`, with stretches (start, end in seconds) of black picture, of
// a frozen picture and of silence, and its index at its start unless told otherwise.
struct KnownClip {
    double seconds = 6.0;
    QString size = QStringLiteral("64x112");
    double lufs = -16.0;
    std::optional<std::pair<double, double>> black;
    std::optional<std::pair<double, double>> frozen;
    std::optional<std::pair<double, double>> silent;
    bool index_first = true;
};
void make_known_clip(const QString& path, const KnownClip& clip);
// Rewrites the movie header of the MP4 at `path` to claim `seconds`, leaving its media as they
// are: a file whose header promises more (or less) than it holds.
void claim_duration(const QString& path, double seconds);
// A clip whose picture starts badly, as many episodes do: black until `black_until` seconds, then
// heavily blurred until `blurred_until`, then a sharp moving test picture; H.264 with an AAC tone.
void make_rough_start_clip(const QString& path, double seconds = 8.0,
                           const QString& size = QStringLiteral("180x320"), double black_until = 1.5,
                           double blurred_until = 3.5);
// One still picture of the given size in the format its extension names (.png, .jpg).
void make_picture(const QString& path, const QString& size,
                  const QString& colour = QStringLiteral("0x3366aa"));
// An audio-only file.
void make_audio(const QString& path, double seconds = 1.0);
// An MP4 clip (H.264, AAC) with two chapters in a chapter track whose sample entry is `tx3g`, as
// timed text is (FFmpeg writes a chapter track with a QuickTime `text` entry; its four letters
// are changed to `tx3g`, the rest stays as FFmpeg wrote it). FFprobe reads the track as data.
void make_chapter_track_clip(const QString& path);
// A real one-second MP4 whose index (moov, at its end) also holds `index_bytes` of empty 8-byte
// boxes, as a damaged or hostile file may.
void make_tiny_box_index(const QString& path, qint64 index_bytes);
// FFprobe's own answer about a file (-show_streams -show_format, JSON); empty when it failed.
QByteArray ffprobe_json(const QString& path);
// Runs gst-launch-1.0 with the pipeline's words; false with its error output when it failed.
bool gst_launch(const QStringList& pipeline, QString* error = nullptr);
// A file with the given text content (a "video" that is not one).
void write_file(const QString& path, const QByteArray& content);

// Polls `condition` until it holds or `timeout` passes; true when it held. For waiting on real
// work (a child started, a state written), never for fixed sleeps.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(60));

// What FFmpeg is asked to write for an episode output: a temporary name beside it, renamed to
// the output once checked (each attempt's own part of the name left out, here and in
// FakeFfmpeg::started_destinations, so that the two compare).
QString transcode_target(const QString& output);
QStringList transcode_targets(const QStringList& outputs);

// The fake ffmpeg of tests/fixtures/fake_ffmpeg, made the ffmpeg_path of the current store.
class FakeFfmpeg {
public:
    explicit FakeFfmpeg(const QString& mode, const QString& progress_us = {});
    ~FakeFfmpeg();
    void set_mode(const QString& mode);

    QString program() const;
    int started() const;                      // transcodes started so far
    bool wait_started(int count) const;       // until at least `count` transcodes started
    QStringList started_destinations() const; // in start order, as given to FFmpeg
    QList<qint64> started_pids() const;
    void release();                                  // lets every blocked transcode go on
    void release(int n);                             // lets the n-th transcode (from 1) go on
    bool check_started() const;                      // a delivery check's analysis started (mode qc_block)
    void release_check();                            // lets a blocked analysis go on
    QStringList calls() const;                       // every invocation's arguments, one line each
    QString work_dir() const { return dir_.path(); } // where its calls and markers are written
    int count_calls(const QString& fragment) const;

private:
    QTemporaryDir dir_;
};

// The largest amount of memory this process has held so far (VmHWM), in KiB. Each test runs in
// a process of its own, so a test can see what it made the process hold.
qint64 peak_memory_kib();

// Whether a process with this id is still alive (a zombie counts as gone).
bool process_alive(qint64 pid);

} // namespace test
