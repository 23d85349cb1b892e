// The probes read files through FFmpeg's library in process and must say exactly what FFprobe
// says: a corpus made here by several muxers (FFmpeg's MP4, QuickTime, Matroska, fragmented MP4
// and transport stream, GStreamer's mp4mux and qtmux) and with what real sources carry (edit
// lists, B-frames, NTSC and variable frame rates, a chapter track, a cover picture, timecode
// tracks, text subtitles), each compared with FFprobe's own JSON.

#include "app/media/probe.h"
#include "app/media/stream_facts.h"
#include "app/media/tool_run.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QFileInfo>
#include <QStandardPaths>

using test::FakeFfmpeg;
using test::write_file;

namespace {

const QStringList H264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};

// How a file of the corpus is made: FFmpeg's options after its inputs (a 25 fps test picture, a
// 440 Hz tone and, when the options name a subtitle codec, a short SRT), or another way.
struct Source {
    const char* name;
    QStringList options;
    std::function<void(const QString& path, const QString& dir)> make;
};

class ProbeCorpus : public test::TempStore {
protected:
    void make(const Source& source) {
        const QString file = path(source.name);
        if (source.make) {
            source.make(file, dir());
            return;
        }
        const bool subtitled = source.options.contains("mov_text") || source.options.contains("srt");
        const double sound = QString(source.name) == "sound-longer.mp4" ? 2.3 : 1.6;
        QStringList args{"-v", "error",
                         "-f", "lavfi",
                         "-i", "testsrc2=s=96x54:r=25:d=1.6",
                         "-f", "lavfi",
                         "-i", QString("sine=f=440:d=%1").arg(sound)};
        if (subtitled)
            args << "-i" << path("cue.srt");
        args << "-map"
             << "0:v"
             << "-map"
             << "1:a";
        if (subtitled)
            args << "-map"
                 << "2:s";
        args << source.options << file;
        ASSERT_TRUE(media::run_tool("ffmpeg", args, std::chrono::seconds(60)).ok()) << source.name;
    }
};

void ffmpeg_run(const QStringList& args) {
    ASSERT_TRUE(
        media::run_tool("ffmpeg", QStringList{"-v", "error", "-y"} + args, std::chrono::seconds(60)).ok())
        << args.join(' ').toStdString();
}

void gst(const QStringList& pipeline) {
    QString error;
    ASSERT_TRUE(test::gst_launch(pipeline, &error)) << error.toStdString();
}

std::vector<Source> corpus() {
    const QStringList aac{"-c:a", "aac"};
    return {
        {"plain.mp4", H264 + aac, {}},
        {"subtitled.mp4", H264 + aac + QStringList{"-c:s", "mov_text"}, {}},
        {"silent.mp4", H264 + QStringList{"-an"}, {}},
        {"ntsc.mp4", H264 + QStringList{"-r", "30000/1001", "-ar", "44100", "-c:a", "aac"}, {}},
        {"b-frames.mp4", QStringList{"-c:v", "libx264", "-preset", "medium", "-bf", "3", "-c:a", "aac"}, {}},
        {"hevc.mp4", QStringList{"-c:v", "libx265", "-x265-params", "log-level=none", "-c:a", "aac"}, {}},
        {"timecode.mov", H264 + aac + QStringList{"-timecode", "01:00:00:00"}, {}},
        {"timecode.mp4", H264 + aac + QStringList{"-timecode", "10:00:00:00"}, {}},
        {"sound-longer.mp4", H264 + aac, {}},
        {"index-first.mp4", H264 + aac + QStringList{"-movflags", "+faststart"}, {}},
        {"mjpeg.mp4", QStringList{"-c:v", "mjpeg", "-c:a", "aac"}, {}},
        {"png.mov", QStringList{"-c:v", "png", "-c:a", "aac"}, {}},
        {"quicktime.mov", H264 + aac + QStringList{"-c:s", "mov_text"}, {}},
        {"fragments.mp4", H264 + aac + QStringList{"-movflags", "frag_keyframe+empty_moov"}, {}},
        {"matroska.mkv", H264 + aac + QStringList{"-c:s", "srt"}, {}},
        {"webm.webm", QStringList{"-c:v", "libvpx-vp9", "-deadline", "realtime", "-c:a", "libopus"}, {}},
        {"transport.ts", H264 + aac, {}},
        {"variable-rate.mp4",
         H264 + aac + QStringList{"-vf", "select='lt(n,10)+not(mod(n,3))'", "-fps_mode", "vfr"},
         {}},
        {"cut-with-edit-list.mp4",
         {},
         [](const QString& file, const QString& dir) {
             const QString whole = QDir(dir).filePath("whole-b-frames.mp4");
             ffmpeg_run({"-f", "lavfi", "-i", "testsrc2=s=96x54:r=25:d=3", "-f", "lavfi", "-i",
                         "sine=f=440:d=3", "-c:v", "libx264", "-preset", "medium", "-c:a", "aac", whole});
             // A copy that starts between key frames: the index keeps them and says where to begin.
             ffmpeg_run({"-ss", "0.7", "-t", "1.3", "-i", whole, "-c", "copy", file});
         }},
        {"chapters.mp4",
         {},
         [](const QString& file, const QString&) { test::make_chapter_track_clip(file); }},
        {"cover-art.mp4",
         {},
         [](const QString& file, const QString& dir) {
             const QString picture = QDir(dir).filePath("cover.png");
             ffmpeg_run({"-f", "lavfi", "-i", "testsrc2=s=64x64:d=1", "-frames:v", "1", picture});
             ffmpeg_run({"-f",
                         "lavfi",
                         "-i",
                         "testsrc2=s=96x54:r=25:d=1.6",
                         "-f",
                         "lavfi",
                         "-i",
                         "sine=f=440:d=1.6",
                         "-i",
                         picture,
                         "-map",
                         "0:v",
                         "-map",
                         "1:a",
                         "-map",
                         "2:v",
                         "-c:v:0",
                         "libx264",
                         "-preset",
                         "ultrafast",
                         "-pix_fmt",
                         "yuv420p",
                         "-c:v:1",
                         "png",
                         "-c:a",
                         "aac",
                         "-disposition:v:1",
                         "attached_pic",
                         file});
         }},
        {"gstreamer-mp4mux.mp4",
         {},
         [](const QString& file, const QString&) {
             gst({"videotestsrc",
                  "num-buffers=40",
                  "!",
                  "video/x-raw,width=96,height=54,framerate=25/1",
                  "!",
                  "x264enc",
                  "!",
                  "mp4mux",
                  "name=mux",
                  "!",
                  "filesink",
                  "location=" + file,
                  "audiotestsrc",
                  "num-buffers=70",
                  "!",
                  "audio/x-raw,rate=44100,channels=1",
                  "!",
                  "lamemp3enc",
                  "!",
                  "mpegaudioparse",
                  "!",
                  "mux."});
         }},
        {"gstreamer-qtmux.mov",
         {},
         [](const QString& file, const QString&) {
             gst({"videotestsrc", "num-buffers=40", "!",
                  "video/x-raw,width=96,height=54,framerate=30000/1001", "!", "x264enc", "bframes=2", "!",
                  "qtmux", "!", "filesink", "location=" + file});
         }},
    };
}

// The fields of the library's facts, against FFprobe's: each one FFprobe gives, with the same
// value, and none that FFprobe leaves out.
void expect_same_facts(const nlohmann::json& ours, const nlohmann::json& ffprobe, const std::string& what) {
    ASSERT_EQ(ours["streams"].size(), ffprobe["streams"].size()) << what;
    for (size_t i = 0; i < ours["streams"].size(); ++i) {
        const auto& mine = ours["streams"][i];
        const auto& theirs = ffprobe["streams"][i];
        for (const char* key : {"index", "codec_name", "codec_type", "width", "height", "pix_fmt",
                                "sample_rate", "channels", "r_frame_rate", "avg_frame_rate", "bit_rate"}) {
            EXPECT_EQ(mine.contains(key), theirs.contains(key)) << what << " stream " << i << " " << key;
            if (mine.contains(key) && theirs.contains(key)) {
                EXPECT_EQ(mine[key], theirs[key]) << what << " stream " << i << " " << key;
            }
        }
        EXPECT_EQ(mine["disposition"]["attached_pic"], theirs["disposition"]["attached_pic"]) << what;
    }
    for (const char* key : {"nb_streams", "format_name", "duration", "size", "bit_rate"}) {
        EXPECT_EQ(ours["format"].contains(key), ffprobe["format"].contains(key)) << what << " format " << key;
        if (ours["format"].contains(key) && ffprobe["format"].contains(key)) {
            EXPECT_EQ(ours["format"][key], ffprobe["format"][key]) << what << " format " << key;
        }
    }
}

TEST_F(ProbeCorpus, EveryProbeAnswersAsFfprobeDoes) {
    ASSERT_FALSE(QStandardPaths::findExecutable("gst-launch-1.0").isEmpty()) << "gstreamer1.0-tools";
    write_file(path("cue.srt"), "1\n00:00:00,200 --> 00:00:01,000\n你好\n");
    const std::vector<Source> sources = corpus();
    for (const Source& source : sources)
        make(source);
    if (HasFatalFailure())
        return;
    FakeFfmpeg fake(""); // logs every FFprobe start, should there be one
    for (const Source& source : sources) {
        const QString file = path(source.name);
        const QByteArray told = test::ffprobe_json(file);
        ASSERT_FALSE(told.isEmpty()) << source.name;
        const auto ffprobe = nlohmann::json::parse(told.toStdString());
        const int before = fake.count_calls("ffprobe ");
        const auto facts = media::stream_facts(file);
        ASSERT_TRUE(facts) << source.name;
        expect_same_facts(*facts, ffprobe, source.name);

        const media::EpisodeProbe probed = media::probe_episode(file);
        const media::EpisodeProbe expected = media::episode_probe(told);
        EXPECT_GT(expected.duration, 1.0) << source.name;
        EXPECT_EQ(probed.duration, expected.duration) << source.name;
        EXPECT_EQ(probed.fps, expected.fps) << source.name;
        EXPECT_EQ(probed.has_audio, expected.has_audio) << source.name;
        EXPECT_EQ(probed.has_subtitle, expected.has_subtitle) << source.name;
        EXPECT_EQ(probed.video_streams, expected.video_streams) << source.name;
        EXPECT_EQ(probed.subtitle_codec, expected.subtitle_codec) << source.name;
        EXPECT_EQ(media::probe_duration(file), expected.duration) << source.name;
        EXPECT_EQ(media::has_subtitle_stream(file), expected.has_subtitle) << source.name;
        EXPECT_EQ(media::probe_media(file), media::media_map(told, file)) << source.name;
        // No FFprobe is started for any of it, whatever the container.
        EXPECT_EQ(fake.count_calls("ffprobe "), before) << source.name;
    }
    // What some files are for.
    EXPECT_TRUE(media::probe_episode(path("subtitled.mp4")).has_subtitle);
    EXPECT_EQ(media::probe_episode(path("subtitled.mp4")).subtitle_codec, "mov_text");
    EXPECT_FALSE(media::probe_episode(path("silent.mp4")).has_audio);
    EXPECT_EQ(media::probe_episode(path("ntsc.mp4")).fps, 29.97);
    EXPECT_FALSE(media::probe_episode(path("chapters.mp4")).has_subtitle);
    EXPECT_EQ(media::probe_episode(path("cover-art.mp4")).video_streams, 2);
    EXPECT_LT(media::probe_duration(path("cut-with-edit-list.mp4")), 1.5);
}

// A file with a chapter track that holds timed text: FFmpeg takes the track for chapters, not
// for a subtitle, so neither do the probes (the chapters are really there).
TEST_F(ProbeCorpus, AChapterTrackIsNoSubtitle) {
    test::make_chapter_track_clip(path("chapters.mp4"));
    const media::ToolRun chapters =
        media::run_tool("ffprobe", {"-v", "error", "-show_chapters", "-of", "csv=p=0", path("chapters.mp4")},
                        std::chrono::seconds(30));
    ASSERT_TRUE(chapters.ok());
    EXPECT_EQ(chapters.out.count('\n'), 2) << chapters.out.toStdString();
    QFile file(path("chapters.mp4"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("chap") && bytes.contains("tx3g"));

    EXPECT_FALSE(media::has_subtitle_stream(path("chapters.mp4")));
    const media::EpisodeProbe probe = media::probe_episode(path("chapters.mp4"));
    EXPECT_FALSE(probe.has_subtitle);
    EXPECT_TRUE(probe.subtitle_codec.isEmpty());
    EXPECT_EQ(probe.video_streams, 1);
    EXPECT_TRUE(probe.has_audio);
}

} // namespace
