// Which tools run, and what the probes read from real files (real ffmpeg and ffprobe).

#include "app/db/settings.h"
#include "app/media/delivery_file.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/platform/native_path.h"
#include "app/platform/thread_priority.h"
#include "app/rules/episode_files.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <thread>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using test::FakeFfmpeg;
using test::make_clip;
using test::Subtitles;
using test::write_file;

namespace {

class Tools : public test::TempStore {
protected:
    void TearDown() override { media::set_timeouts({}); }
    QString media(const QString& name) const { return path(name); }
};

TEST(ToolLookup, SiblingOfTheConfiguredProgram) {
    struct Case {
        QString configured;
        bool windows;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"D:\\tools\\ffmpeg.exe", true, "D:\\tools\\ffprobe.exe"},
        {"/opt/ff/bin/ffmpeg", false, "/opt/ff/bin/ffprobe"},
        {"C:/ff/ffmpeg.exe", true, "C:/ff/ffprobe.exe"},
        {"ffmpeg", false, "ffprobe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(media::sibling_tool(c.configured, "ffprobe", c.windows), c.expected)
            << c.configured.toStdString();
}

TEST_F(Tools, ConfiguredPathIsTrimmedAndNotTested) {
    db::save_settings({{"ffmpeg_path", "  /nowhere/tools/ffmpeg  "}});
    EXPECT_EQ(media::ffmpeg_bin(), "/nowhere/tools/ffmpeg");
    EXPECT_EQ(media::ffprobe_bin(), "/nowhere/tools/ffprobe");
    EXPECT_FALSE(media::check_ffmpeg());

    db::save_settings({{"ffmpeg_path", ""}});
    EXPECT_EQ(media::ffmpeg_bin(), QStandardPaths::findExecutable("ffmpeg"));
    EXPECT_TRUE(media::check_ffmpeg());
    EXPECT_EQ(media::lookup_tool("no-such-tool-here"), "no-such-tool-here");
}

TEST_F(Tools, PresenceProbeCountsAnyCompletedRun) {
    FakeFfmpeg fake("version_fails");
    EXPECT_TRUE(media::check_ffmpeg()); // exit status 1 still ran
    fake.set_mode("hang");
    media::set_timeouts({.presence = std::chrono::milliseconds(300)});
    EXPECT_FALSE(media::check_ffmpeg());
}

TEST_F(Tools, ProbesOfRealFiles) {
    make_clip(media("plain.mp4"), 2.0);
    make_clip(media("sub.mp4"), 1.0, "64x64", Subtitles::MovText);
    make_clip(media("sub.mkv"), 1.0, "64x64", Subtitles::Srt);
    test::make_audio(media("tone.m4a"), 1.0);
    write_file(media("text.mp4"), "this is not a video\n");

    EXPECT_NEAR(media::probe_duration(media("plain.mp4")), 2.0, 0.1);
    EXPECT_EQ(media::probe_duration(media("text.mp4")), 0.0);
    EXPECT_EQ(media::probe_duration(media("missing.mp4")), 0.0);

    EXPECT_FALSE(media::has_subtitle_stream(media("plain.mp4")));
    EXPECT_TRUE(media::has_subtitle_stream(media("sub.mp4")));
    EXPECT_TRUE(media::has_subtitle_stream(media("sub.mkv")));
    EXPECT_FALSE(media::has_subtitle_stream(media("text.mp4")));
    // The merged probe answers as the two apart.
    for (const QString name : {"plain.mp4", "sub.mp4", "sub.mkv", "tone.m4a", "text.mp4", "missing.mp4"}) {
        const auto both = media::probe_episode(media(name));
        EXPECT_EQ(both.duration, media::probe_duration(media(name))) << name.toStdString();
        EXPECT_EQ(both.has_subtitle, media::has_subtitle_stream(media(name))) << name.toStdString();
    }

    const auto video = media::probe_media(media("plain.mp4"));
    EXPECT_EQ(video["width"], 64);
    EXPECT_EQ(video["height"], 64);
    EXPECT_EQ(video["video_codec"], "h264");
    EXPECT_EQ(video["fps"], 25.0);
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_TRUE(video["bit_rate"].is_string());
    EXPECT_EQ(video["audio_codec"], "aac");
    EXPECT_EQ(video["audio_channels"], 1);
    EXPECT_NEAR(video["duration"].get<double>(), 2.0, 0.1);
    EXPECT_EQ(video["size"], QFileInfo(media("plain.mp4")).size());
    EXPECT_EQ(video["mtime"].get<std::string>().size(), 19u);
    std::vector<std::string> keys;
    for (const auto& item : video.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"width", "height", "video_codec", "fps", "pix_fmt", "bit_rate",
                                              "audio_codec", "audio_channels", "duration", "size", "mtime"}));

    const auto audio = media::probe_media(media("tone.m4a"));
    EXPECT_FALSE(audio.contains("width"));
    EXPECT_FALSE(audio.contains("fps"));
    EXPECT_EQ(audio["audio_codec"], "aac");
    EXPECT_TRUE(audio.contains("mtime"));

    const auto missing = media::probe_media(media("missing.mp4"));
    EXPECT_EQ(missing, (media::MediaMap{{"duration", 0.0}, {"size", 0}}));
}

// A length the file does not tell, a source that never delivers its data, a probe that is
// stopped: the probes answer with neutral values, within their time-out.
TEST_F(Tools, ProbesTurnAFailedReadIntoNeutralValues) {
    make_clip(media("plain.mp4"), 1.0);
    // An elementary stream has no container to tell its length: FFprobe says N/A.
    ASSERT_TRUE(media::run_tool("ffmpeg",
                                {"-v", "error", "-f", "lavfi", "-i", "testsrc2=s=96x54:r=25:d=1", "-c:v",
                                 "libx264", "-preset", "ultrafast", "-f", "h264", media("raw.h264")},
                                std::chrono::seconds(60))
                    .ok());
    EXPECT_EQ(test::ffprobe_json(media("raw.h264")).contains("\"duration\""), false);
    EXPECT_EQ(media::probe_duration(media("raw.h264")), 0.0);
    EXPECT_EQ(media::probe_episode(media("raw.h264")).video_streams, 1); // read, but without a length

    // Stopped: nothing is read.
    EXPECT_EQ(media::probe_episode(media("plain.mp4"), {.stop = [] { return true; }}).duration, 0.0);
    EXPECT_NEAR(media::probe_episode(media("plain.mp4"), {.stop = [] { return false; }}).duration, 1.0, 0.05);

#ifdef Q_OS_LINUX
    // A pipe no one writes into: opening it waits for a writer that never comes.
    const QString pipe = media("never.mp4");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    media::set_timeouts({.probe = std::chrono::milliseconds(300)});
    EXPECT_EQ(media::probe_duration(pipe), 0.0);
    EXPECT_FALSE(media::has_subtitle_stream(pipe));
    EXPECT_EQ(media::probe_episode(pipe).duration, 0.0);
    const auto map = media::probe_media(pipe);
    EXPECT_EQ(map["duration"], 0.0);
    EXPECT_EQ(map["size"], 0);
    EXPECT_TRUE(map.contains("mtime"));
    // The reads given up on end once a writer comes and goes.
    const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
    EXPECT_GE(writer, 0);
    if (writer >= 0)
        ::close(writer);
#endif
}

#ifdef Q_OS_LINUX
// A source named in Chinese, and one whose name is not UTF-8 at all (as a folder from an old
// Windows share may hold): both are read, the program opening them itself.
TEST_F(Tools, FilesOfAnyNameAreProbed) {
    make_clip(media("第1集.mp4"), 1.0, "64x64", Subtitles::MovText);
    const QByteArray odd = QFile::encodeName(dir()) + "/\xb5\xda"
                                                      "2"
                                                      "\xbc\xaf.mp4"; // 第2集 in GBK
    ASSERT_EQ(::rename(QFile::encodeName(media("第1集.mp4")).constData(), odd.constData()), 0);
    const QString name = platform::path_from_native(odd);
    ASSERT_TRUE(platform::has_escaped_bytes(name));
    EXPECT_NEAR(media::probe_duration(name), 1.0, 0.05);
    EXPECT_TRUE(media::probe_episode(name).has_subtitle);
    EXPECT_EQ(media::probe_media(name)["width"], 64);
    EXPECT_TRUE(media::read_delivery(name).ok());
}
#endif

TEST(MediaMap, SurvivesAnyOutput) {
    struct Case {
        const char* json;
        media::MediaMap expected;
    };
    const std::vector<Case> cases = {
        {"", {{"duration", 0.0}, {"size", 0}}},
        {"{\"streams\": [", {{"duration", 0.0}, {"size", 0}}},
        {"[1, 2]", {{"duration", 0.0}, {"size", 0}}},
        {"{\"streams\": \"oops\", \"format\": []}", {{"duration", 0.0}, {"size", 0}}},
        {"{\"format\": {\"duration\": \"N/A\", \"size\": \"12.5\"}}", {{"duration", 0.0}}},
        {"{\"format\": {\"duration\": \"63.456\", \"size\": \"2048\"}}",
         {{"duration", 63.46}, {"size", 2048}}},
        {"{\"streams\": [{\"codec_type\": \"video\", \"width\": \"wide\", \"avg_frame_rate\": "
         "\"30000/1001\"}]}",
         {{"width", nullptr},
          {"height", nullptr},
          {"video_codec", ""},
          {"fps", 29.97},
          {"pix_fmt", ""},
          {"bit_rate", ""},
          {"duration", 0.0},
          {"size", 0}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(media::media_map(c.json, "/no/such/file"), c.expected) << c.json;
}

TEST(MediaMap, FrameRateTexts) {
    struct Case {
        const char* avg;
        const char* r;
        nlohmann::json fps;
    };
    const std::vector<Case> cases = {
        {"30000/1001", "", 29.97}, {"25/1", "", 25.0}, {"25", "", 25.0},       {"0/0", "25/1", nullptr},
        {"", "24/1", 24.0},        {"", "", nullptr},  {"abc/1", "", nullptr}, {"50/2", "", 25.0},
    };
    for (const auto& c : cases) {
        const std::string json = std::string(R"({"streams":[{"codec_type":"video","avg_frame_rate":")") +
                                 c.avg + R"(","r_frame_rate":")" + c.r + R"("}]})";
        EXPECT_EQ(media::media_map(QByteArray::fromStdString(json), "/x")["fps"], c.fps)
            << c.avg << " " << c.r;
    }
}

// Episodes follow the numbers in their names (第2集 before 第10集), letter case aside; code points
// only break ties.
TEST(ScanEpisodes, ExtensionsAndNaturalOrder) {
    QTemporaryDir dir;
    for (const QString& name :
         {QStringLiteral("第10集.mp4"), QStringLiteral("第2集.MKV"), QStringLiteral("第1集.mp4"),
          QStringLiteral("notes.txt"), QStringLiteral("cover.jpg"), QStringLiteral("B.mp4"),
          QStringLiteral("a.mp4"), QStringLiteral(".mp4"), QStringLiteral("x.mp4.part"), QStringLiteral("y."),
          QStringLiteral("z.WebM"), QStringLiteral("😀.ts"), QStringLiteral("ｚ.flv")})
        write_file(dir.filePath(name), "x");
    ASSERT_TRUE(QDir(dir.path()).mkpath("sub"));
    write_file(dir.filePath("sub/inner.mp4"), "x");

    QStringList names;
    for (const QString& path : rules::scan_episodes(dir.path())) {
        EXPECT_TRUE(QFileInfo(path).isAbsolute());
        names << QFileInfo(path).fileName();
    }
    EXPECT_EQ(names, (QStringList{"a.mp4", "B.mp4", "z.WebM", "第1集.mp4", "第2集.MKV", "第10集.mp4",
                                  "ｚ.flv", "😀.ts"}));

    EXPECT_TRUE(rules::scan_episodes(dir.filePath("a.mp4")).isEmpty());
    EXPECT_TRUE(rules::scan_episodes(dir.filePath("missing")).isEmpty());

    EXPECT_EQ(rules::extension_of("a.MP4"), ".mp4");
    EXPECT_EQ(rules::extension_of(".mp4"), "");
    EXPECT_EQ(rules::extension_of("a."), "");
}

} // namespace

#ifdef Q_OS_LINUX
// Work beside a transcode runs its children at a lower priority; the transcode's own thread,
// and so the transcode, keeps the normal one.
TEST(ThreadPriority, LoweredForThatThreadsChildrenOnly) {
    auto niceness_of_child = [] {
        const media::ToolRun run = media::run_tool("nice", {}, std::chrono::seconds(10));
        EXPECT_TRUE(run.ok());
        return run.out.trimmed().toInt();
    };
    const int before = niceness_of_child();
    int lowered = before;
    std::thread background([&] {
        platform::lower_current_thread_priority();
        lowered = niceness_of_child();
    });
    background.join();
    EXPECT_GT(lowered, before);
    EXPECT_EQ(niceness_of_child(), before);
}
#endif
