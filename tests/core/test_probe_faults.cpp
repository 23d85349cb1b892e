// Files that once misled the probe or the delivery check: a chapter track taken for a subtitle,
// an index of tiny boxes, and the ways a delivered MP4 can be broken; and the few top-level box
// headers the delivery check still reads itself.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/media/delivery_file.h"
#include "app/media/mp4_boxes.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/pipeline/processing.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

namespace {

class ProbeFaults : public test::TempStore {
protected:
    void TearDown() override { media::set_timeouts({}); }
    static QByteArray read(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// The episode whose chapter track holds timed text is delivered: no subtitle is looked for in
// it (the transcode was once told to map one, and failed every time).
TEST_F(ProbeFaults, AnEpisodeWithAChapterTrackIsDelivered) {
    const QString source = path("素材");
    ASSERT_TRUE(QDir().mkpath(source));
    test::make_chapter_track_clip(QDir(source).filePath("第1集.mp4"));
    db::save_settings({{"hw_accel", "cpu"}, {"output_spec", "96x160"}, {"subtitle_mode", "extract"}});
    const qint64 id = db::create_project("章节", source, "", 1);
    pipeline::process_project(id);

    const db::Project project = db::get_project(id).value();
    EXPECT_EQ(project.status.stored().value(), "ready") << project.current_stage.value_or("").toStdString();
    const db::Episode episode = db::list_episodes(id).at(0);
    EXPECT_EQ(episode.status.stored().value(), "done") << episode.stage.value_or("").toStdString();
    EXPECT_EQ(episode.has_subtitle.value_or(-1), 0);
    const QString output =
        QDir(QDir(db::get_settings()["output_dir"]).filePath("章节")).filePath("第1集.mp4");
    EXPECT_NEAR(media::probe_duration(output), 1.6, 0.1);
    EXPECT_FALSE(
        QFile::exists(QDir(QDir(db::get_settings()["output_dir"]).filePath("章节")).filePath("第1集.srt")));
}

// An index padded with millions of empty boxes: the probe answers (the streams are all there)
// or, out of time, fails cleanly; what it holds meanwhile is measured in bench/.
TEST_F(ProbeFaults, AnIndexOfTinyBoxesIsReadWithinItsLimits) {
    const QString file = path("tiny-boxes.mp4");
    test::make_tiny_box_index(file, 24 * 1024 * 1024);
    ASSERT_GT(QFileInfo(file).size(), 24 * 1024 * 1024);

    const media::EpisodeProbe probed = media::probe_episode(file);
    EXPECT_NEAR(probed.duration, 1.0, 0.05);
    EXPECT_EQ(probed.video_streams, 1);
    EXPECT_TRUE(probed.has_audio);
    const media::DeliveredFile delivered = media::read_delivery(file);
    EXPECT_TRUE(delivered.ok()) << delivered.problem.toStdString();
    EXPECT_FALSE(delivered.index_first);

    // A time-out too short to read it all: nothing, or all of it; never a part.
    for (const auto timeout : {std::chrono::milliseconds(1), std::chrono::milliseconds(200)}) {
        const media::EpisodeProbe hurried = media::probe_episode(file, {.timeout = timeout, .stop = {}});
        EXPECT_TRUE(hurried.duration == 0.0 || hurried.duration == probed.duration) << hurried.duration;
        EXPECT_EQ(hurried.video_streams, hurried.duration == 0.0 ? 0 : 1);
    }
}

// A "video" that is a playlist: FFprobe follows it to the files (or addresses) it names; the
// probe reads the one file it was given and nothing else.
TEST_F(ProbeFaults, APlaylistIsNotFollowed) {
    ASSERT_TRUE(media::run_tool("ffmpeg",
                                {"-v", "error", "-f", "lavfi", "-i", "testsrc2=s=96x54:r=25:d=1", "-c:v",
                                 "libx264", "-preset", "ultrafast", path("segment.ts")},
                                std::chrono::seconds(60))
                    .ok());
    test::write_file(path("playlist.mp4"),
                     "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nsegment.ts\n#EXT-X-ENDLIST\n");
    EXPECT_TRUE(test::ffprobe_json(path("playlist.mp4")).contains("\"video\"")); // it followed the list
    EXPECT_EQ(media::probe_duration(path("playlist.mp4")), 0.0);
    EXPECT_EQ(media::probe_episode(path("playlist.mp4")).video_streams, 0);
    EXPECT_FALSE(media::probe_media(path("playlist.mp4")).contains("width"));
}

// What the delivery check says of broken files, each made from a real delivery.
TEST_F(ProbeFaults, TheDeliveryCheckNamesWhatIsWrong) {
    test::KnownClip clip;
    clip.seconds = 2;
    test::make_known_clip(path("whole.mp4"), clip);
    clip.index_first = false;
    test::make_known_clip(path("index-last.mp4"), clip);
    test::make_clip(path("matroska.mkv"), 1.0);
    const QByteArray whole = read(path("whole.mp4"));
    // Cut in half; cut at the same place but with its media data's size made to fit, so that only
    // the index still says the samples run on.
    test::write_file(path("half.mp4"), whole.left(whole.size() / 2));
    QByteArray refitted = whole.left(whole.size() / 2);
    const qsizetype mdat = refitted.indexOf("mdat") - 4;
    ASSERT_GT(mdat, 0);
    qToBigEndian<quint32>(quint32(refitted.size() - mdat), refitted.data() + mdat);
    test::write_file(path("refitted.mp4"), refitted);
    // The index's content overwritten, its box intact.
    QByteArray scrambled = whole;
    const qsizetype moov = scrambled.indexOf("moov");
    for (qsizetype i = moov + 4; i < moov + 200; ++i)
        scrambled[i] = char(0xA5);
    test::write_file(path("scrambled.mp4"), scrambled);
    test::write_file(path("garbage.mp4"), QByteArray(4096, 'x'));

    struct Case {
        const char* file;
        QString problem;
        bool has_video;
        bool index_first;
    };
    const std::vector<Case> cases = {
        {"whole.mp4", "", true, true},
        {"index-last.mp4", "", true, false},
        {"half.mp4", "文件结构不完整，可能被截断或损坏", true, false},
        {"refitted.mp4", "文件结构不完整，可能被截断或损坏", true, true},
        {"scrambled.mp4", "文件索引（moov）无法读取", false, true},
        {"garbage.mp4", "文件不是有效的 MP4", false, false},
        {"matroska.mkv", "文件不是有效的 MP4", true, false},
        {"missing.mp4", "无法读取文件", false, false},
    };
    for (const Case& c : cases) {
        const media::DeliveredFile file = media::read_delivery(path(c.file));
        EXPECT_EQ(file.problem, c.problem) << c.file;
        EXPECT_EQ(file.has_video, c.has_video) << c.file;
        EXPECT_EQ(file.index_first, c.index_first) << c.file;
        if (c.has_video) {
            EXPECT_NEAR(file.duration, c.file == std::string("matroska.mkv") ? 1.0 : 2.0, 0.05) << c.file;
        }
    }
    // A check that is stopped reads nothing.
    EXPECT_FALSE(media::read_delivery(path("whole.mp4"), {.stop = [] { return true; }}).ok());
}

QByteArray box(const char* type, const QByteArray& content) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(8 + content.size()), out.data());
    return out + type + content;
}

QByteArray wide_box(const char* type, const QByteArray& content) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(1, out.data());
    QByteArray size(8, '\0');
    qToBigEndian<quint64>(quint64(16 + content.size()), size.data());
    return out + type + size + content;
}

TEST(Mp4Boxes, TheTopLevelOrderAndSizes) {
    const QByteArray ftyp = box("ftyp", "isomiso2avc1");
    const QByteArray moov = box("moov", QByteArray(40, 'i'));
    const QByteArray mdat = box("mdat", QByteArray(100, 'm'));
    QByteArray open_ended = QByteArray(4, '\0') + "mdat" + QByteArray(30, 'm'); // size 0: to the end
    QByteArray many;
    for (int i = 0; i < media::MAX_TOP_BOXES; ++i)
        many += box("free", {});
    struct Case {
        const char* what;
        QByteArray bytes;
        QString problem;
        bool index_first;
    };
    const std::vector<Case> cases = {
        {"index first", ftyp + moov + box("free", {}) + mdat, "", true},
        {"index last", ftyp + mdat + moov, "", false},
        {"64-bit media data", ftyp + moov + wide_box("mdat", QByteArray(10, 'm')), "", true},
        {"media data to the end", ftyp + moov + open_ended, "", true},
        {"no file type", moov + mdat, "文件不是有效的 MP4", false},
        {"file type not first", moov + ftyp + mdat, "文件不是有效的 MP4", false},
        {"cut short", (ftyp + moov + mdat).chopped(10), "文件结构不完整，可能被截断或损坏", false},
        {"a header cut short", ftyp + moov + mdat + QByteArray(3, '\0'), "文件结构不完整，可能被截断或损坏",
         false},
        {"a size below its header", ftyp + QByteArray("\0\0\0\4moov", 8) + mdat,
         "文件结构不完整，可能被截断或损坏", false},
        {"no index", ftyp + mdat, "文件缺少索引（moov）", false},
        {"no media data", ftyp + moov, "文件没有媒体数据", false},
        {"empty media data", ftyp + moov + box("mdat", {}), "文件没有媒体数据", false},
        {"more boxes than walked, order seen", ftyp + moov + mdat + many, "", true},
        {"more boxes than walked, index unseen", ftyp + many + moov + mdat,
         "文件的顶层结构过多，无法确认其完整", false},
        {"empty", QByteArray(), "文件不是有效的 MP4", false},
    };
    for (const Case& c : cases) {
        const media::TopBoxes boxes = media::top_boxes_of(c.bytes);
        EXPECT_EQ(boxes.problem, c.problem) << c.what;
        EXPECT_EQ(boxes.index_first, c.index_first) << c.what;
    }
    EXPECT_EQ(media::top_boxes_of(ftyp + moov + mdat).media_bytes, 100);
    // A read that fails is said as such.
    EXPECT_EQ(media::top_boxes(100, [](qint64, qint64) { return std::optional<QByteArray>(); }).problem,
              "无法读取文件");
}

} // namespace
