// One project processed end to end with real FFmpeg; fakes only where a case needs a child that
// blocks, hangs or crashes.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/pipeline/encode.h"
#include "app/pipeline/processing.h"
#include "app/pipeline/work_queue.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>

using test::FakeFfmpeg;
using test::make_clip;
using test::Subtitles;
using test::wait_until;
using test::write_file;

namespace {

QByteArray bytes(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A run under some settings, and how many FFmpeg runs of their own the transcodes' side outputs
// (cover, subtitle) still needed.
struct SideOutputCase {
    const char* what;
    db::Settings settings;
    const char* mode; // of the fake FFmpeg
    int runs_of_their_own;
};

// FFmpeg runs other than transcodes whose arguments hold `fragment`.
int runs_besides_transcodes(const FakeFfmpeg& log, const QString& fragment) {
    int runs = 0;
    for (const QString& call : log.calls())
        runs += call.contains(fragment) && !call.contains("-progress");
    return runs;
}

// What the arguments of every FFmpeg run that writes `cover` hold: the start of its temporary name
// (posters and contact sheets made from it are other runs with their own names).
QString writes(const QString& cover) {
    const QString target = test::transcode_target(cover);
    return target.left(target.indexOf(".part")) + "-";
}

class Processing : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        ASSERT_TRUE(QDir().mkpath(source()));
        db::save_settings({{"hw_accel", "cpu"}, {"output_spec", "96x160"}});
    }
    QString source() const { return path("素材"); }
    QString out(const QString& name = {}) const {
        const QString folder = QDir(db::get_settings()["output_dir"]).filePath("剧");
        return name.isEmpty() ? folder : QDir(folder).filePath(name);
    }
    qint64 project(int files) const { return db::create_project("剧", source(), "青禾影视", files); }
    db::Project read(qint64 id) const { return db::get_project(id).value(); }
    std::vector<QString> statuses(qint64 id) const {
        std::vector<QString> out;
        for (const auto& e : db::list_episodes(id))
            out.push_back(e.status.stored().value_or(""));
        return out;
    }
    // Runs the project on another thread with a run state, as a worker would, so that the test
    // thread can pause it.
    std::thread run_async(qint64 id, bool only_failed = false) {
        return std::thread([id, only_failed] { pipeline::run_project_here(id, only_failed); });
    }
};

TEST_F(Processing, AFolderOfEpisodesBecomesTheDeliveryFormat) {
    make_clip(QDir(source()).filePath("第1集.mp4"), 1.0, "160x120", Subtitles::MovText);
    make_clip(QDir(source()).filePath("第2集.mkv"), 1.0, "160x120", Subtitles::Srt);
    make_clip(QDir(source()).filePath("第3集.mov"), 1.0, "160x120");
    const qint64 id = project(3);

    pipeline::process_project(id);

    const auto p = read(id);
    EXPECT_EQ(p.status.stored().value(), "ready");
    EXPECT_EQ(p.current_stage.value(), "转码完成，待发布");
    EXPECT_EQ(p.progress.value(), 100.0);
    EXPECT_EQ(p.done_episodes.value(), 3);
    EXPECT_EQ(p.total_episodes.value(), 3);
    EXPECT_EQ(p.output_name.value(), "剧");
    EXPECT_EQ(statuses(id), (std::vector<QString>{"done", "done", "done"}));

    const auto episodes = db::list_episodes(id);
    EXPECT_EQ(episodes[0].has_subtitle.value(), 1);
    EXPECT_EQ(episodes[1].has_subtitle.value(), 1);
    EXPECT_EQ(episodes[2].has_subtitle.value(), 0);
    for (const auto& e : episodes) {
        EXPECT_EQ(e.stage.value(), "");
        EXPECT_NEAR(e.duration.value(), 1.0, 0.1);
    }

    for (const QString name : {"第1集.mp4", "第2集.mp4", "第3集.mp4"}) {
        const auto media = media::probe_media(out(name));
        EXPECT_EQ(media["width"], 96) << name.toStdString();
        EXPECT_EQ(media["height"], 160);
        EXPECT_EQ(media["video_codec"], "h264");
        EXPECT_EQ(media["audio_codec"], "aac");
    }
    EXPECT_TRUE(QFileInfo::exists(out("第1集.srt")));
    EXPECT_TRUE(QFileInfo::exists(out("第2集.srt")));
    EXPECT_FALSE(QFileInfo::exists(out("第3集.srt")));
    EXPECT_GT(QFileInfo(out("cover.jpg")).size(), 0);

    QFile manifest(out("manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    const QByteArray text = manifest.readAll();
    EXPECT_FALSE(text.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(text.contains("\"name\": \"剧\"")); // non-ASCII as is, two-space indent
    EXPECT_TRUE(text.startsWith("{\n  \"project\": {\n    \"id\": "));
    const auto json = nlohmann::ordered_json::parse(text.toStdString());
    std::vector<std::string> top, inner, episode;
    for (const auto& item : json.items())
        top.push_back(item.key());
    for (const auto& item : json["project"].items())
        inner.push_back(item.key());
    for (const auto& item : json["episodes"][0].items())
        episode.push_back(item.key());
    EXPECT_EQ(top, (std::vector<std::string>{"project", "generated_at", "episodes", "numbering",
                                             "cover_sha256", "cover", "cover_candidates", "cover_sheet",
                                             "posters", "posters_from", "cover_ai"}));
    EXPECT_EQ(inner, (std::vector<std::string>{"id", "name", "licensor", "source_dir", "output_dir",
                                               "bitrate_kbps", "fps_limit", "filing_no"}));
    EXPECT_TRUE(json["project"]["bitrate_kbps"].is_null());
    EXPECT_TRUE(json["project"]["fps_limit"].is_null());
    EXPECT_EQ(json["numbering"], (nlohmann::ordered_json{{"missing", nlohmann::ordered_json::array()},
                                                         {"doubled", nlohmann::ordered_json::array()},
                                                         {"text", ""}}));
    EXPECT_EQ(episode,
              (std::vector<std::string>{
                  "idx", "source", "status", "duration", "subtitle", "output", "encoder", "qc", "sha256",
                  "subtitle_sha256", "subtitle_translated", "subtitle_translation_error", "subtitle_from",
                  "subtitle_uncertain_cues", "subtitle_burned", "subtitle_mask", "subtitle_translations"}));
    EXPECT_TRUE(json["episodes"][0]["subtitle_translated"].is_null()); // translation was not asked for
    EXPECT_TRUE(json["episodes"][0]["subtitle_translations"].is_null());
    // The subtitles came from the sources' streams; the third has none.
    EXPECT_EQ(json["episodes"][0]["subtitle_from"], "track");
    EXPECT_TRUE(json["episodes"][0]["subtitle_uncertain_cues"].is_null());
    EXPECT_TRUE(json["episodes"][2]["subtitle_from"].is_null());
    EXPECT_EQ(json["project"]["licensor"], "青禾影视");
    EXPECT_EQ(json["episodes"][1]["source"], "第2集.mkv");
    EXPECT_EQ(json["episodes"][1]["subtitle"], true);
    EXPECT_EQ(json["episodes"][2]["output"], QDir::toNativeSeparators(out("第3集.mp4")).toStdString());
}

TEST_F(Processing, TheDefaultPortraitSize) {
    db::save_settings({{"output_spec", "1080x1920"}});
    make_clip(QDir(source()).filePath("e.mp4"), 1.0, "320x240");
    const qint64 id = project(1);
    pipeline::process_project(id);
    const auto media = media::probe_media(out("e.mp4"));
    EXPECT_EQ(media["width"], 1080);
    EXPECT_EQ(media["height"], 1920);
}

TEST_F(Processing, ABrokenEpisodeFailsAloneAndARetryMendsIt) {
    make_clip(QDir(source()).filePath("01.mp4"));
    write_file(QDir(source()).filePath("02.mp4"), "a text file named like a video\n");
    write_file(QDir(source()).filePath("03.mp4"), "");
    make_clip(QDir(source()).filePath("04.mp4"));
    const qint64 id = project(4);

    pipeline::process_project(id);
    auto p = read(id);
    EXPECT_EQ(statuses(id), (std::vector<QString>{"done", "failed", "failed", "done"}));
    EXPECT_EQ(db::list_episodes(id)[1].stage.value(), "转码失败");
    EXPECT_EQ(p.status.stored().value(), "queue"); // back in the queue so that a retry is offered
    EXPECT_EQ(p.progress.value(), 50.0);
    EXPECT_EQ(p.current_stage.value(), "完成，2 集失败（第 2、3 集），可重试");
    EXPECT_EQ(p.done_episodes.value(), 4);
    EXPECT_TRUE(QFileInfo::exists(out("manifest.json")));

    make_clip(QDir(source()).filePath("02.mp4"));
    make_clip(QDir(source()).filePath("03.mp4"));
    FakeFfmpeg log("");
    pipeline::process_project(id, /*only_failed=*/true);
    EXPECT_EQ(log.started_destinations(), test::transcode_targets({out("02.mp4"), out("03.mp4")}));
    p = read(id);
    EXPECT_EQ(statuses(id), (std::vector<QString>{"done", "done", "done", "done"}));
    EXPECT_EQ(p.status.stored().value(), "ready");
    EXPECT_EQ(p.done_episodes.value(), 6); // counts runs, not episodes
}

TEST_F(Processing, FinishedEpisodesWithOutputsAreSkipped) {
    for (const QString name : {"1.mp4", "2.mp4", "3.mp4"})
        make_clip(QDir(source()).filePath(name));
    const qint64 id = project(3);
    pipeline::process_project(id);
    ASSERT_EQ(read(id).status.stored().value(), "ready");
    const QString updated = read(id).updated_at.value();

    {
        FakeFfmpeg log("");
        pipeline::process_project(id);
        EXPECT_EQ(log.started(), 0);
        EXPECT_EQ(read(id).current_stage.value(), "没有需要处理的分集");
        EXPECT_EQ(read(id).status.stored().value(), "ready");
    }

    ASSERT_TRUE(QFile::remove(out("2.mp4")));
    ASSERT_TRUE(QFile::remove(out("cover.jpg")));
    FakeFfmpeg log("");
    pipeline::process_project(id);
    EXPECT_EQ(log.started_destinations(), test::transcode_targets({out("2.mp4")}));
    // The cover comes back with the first target.
    EXPECT_EQ(log.count_calls(writes(out("cover.jpg"))), 1);
    EXPECT_EQ(read(id).status.stored().value(), "ready");
    EXPECT_GE(read(id).updated_at.value(), updated);
}

TEST_F(Processing, SettingsThatSwitchStepsOff) {
    make_clip(QDir(source()).filePath("1.mkv"), 1.0, "64x64", Subtitles::Srt);
    const qint64 id = project(1);
    db::replace_episodes(id, {"1.mkv"});
    db::update_episode(id, 1, {{"has_subtitle", 1}});
    db::save_settings({{"subtitle_mode", "none"}, {"export_manifest", "0"}, {"cover_enabled", "0"}});
    FakeFfmpeg log("");
    pipeline::process_project(id);
    EXPECT_EQ(read(id).status.stored().value(), "ready");
    EXPECT_FALSE(QFileInfo::exists(out("1.srt")));
    EXPECT_FALSE(QFileInfo::exists(out("manifest.json")));
    EXPECT_FALSE(QFileInfo::exists(out("cover.jpg")));
    EXPECT_EQ(db::list_episodes(id)[0].has_subtitle.value(), 1); // untouched
    EXPECT_EQ(log.count_calls("-select_streams s"), 0);
}

// The cover is the first frame of the first episode's source. The transcode of that episode
// writes it from the frames it decodes anyway, and it must be the very image a run of its own
// gives, byte for byte, whatever the graph around it (watermark, analysis branches). A head cut
// (the transcode starts later in the source) or a transcode that fails still gets that run.
TEST_F(Processing, TheFirstTranscodeWritesTheCoverARunOfItsOwnWould) {
    const QString first = QDir(source()).filePath("1.mp4");
    // B-frames, an edit list and an NTSC rate: the first frame is not the first packet.
    ASSERT_TRUE(media::run_tool(media::ffmpeg_bin(),
                                {"-v", "error", "-f", "lavfi", "-i", "testsrc2=s=160x120:r=30000/1001:d=1",
                                 "-f", "lavfi", "-i", "sine=d=1", "-c:v", "libx264", "-preset", "medium",
                                 "-c:a", "aac", first},
                                std::chrono::seconds(60))
                    .ok());
    make_clip(QDir(source()).filePath("2.mp4"), 1.0, "120x160");
    ASSERT_TRUE(media::run_tool(media::ffmpeg_bin(),
                                {"-v", "error", "-f", "lavfi", "-i", "color=red:s=24x24", "-frames:v", "1",
                                 path("mark.png")},
                                std::chrono::seconds(30))
                    .ok());
    const qint64 id = project(2);
    ASSERT_TRUE(pipeline::extract_cover(first, path("alone.jpg")));
    const QByteArray alone = bytes(path("alone.jpg"));
    ASSERT_FALSE(alone.isEmpty());

    const std::vector<SideOutputCase> cases{
        {"as delivered", {}, "", 0},
        {"watermark", {{"watermark_enabled", "1"}, {"watermark_path", path("mark.png")}}, "", 0},
        {"head cut", {{"watermark_enabled", "0"}, {"trim_head", "0.3"}}, "", 1},
        {"failed transcode", {{"trim_head", "0"}}, "no_report", 1},
    };
    for (const SideOutputCase& c : cases) {
        for (const QString name : {"cover.jpg", "1.mp4", "2.mp4"})
            QFile::remove(out(name));
        db::save_settings(c.settings);
        FakeFfmpeg log(c.mode);
        pipeline::process_project(id);
        EXPECT_EQ(runs_besides_transcodes(log, writes(out("cover.jpg"))), c.runs_of_their_own) << c.what;
        EXPECT_EQ(bytes(out("cover.jpg")), alone) << c.what;
        EXPECT_EQ(QDir(out()).entryList({".vantorel-*"}, QDir::Files | QDir::Hidden), QStringList())
            << c.what;
    }
    EXPECT_EQ(statuses(id), (std::vector<QString>{"failed", "failed"})); // the last case's
}

// A text subtitle is converted by the transcode from the packets it reads anyway, into the very
// file a run of its own writes. Cuts (the transcode does not read all of the source) keep the
// run of its own, and so does a transcode that fails: the subtitle does not depend on it.
TEST_F(Processing, TheTranscodeWritesTheSubtitleARunOfItsOwnWould) {
    make_clip(QDir(source()).filePath("1.mp4"), 1.0, "64x64", Subtitles::MovText);
    make_clip(QDir(source()).filePath("2.mkv"), 1.0, "64x64", Subtitles::Srt);
    const qint64 id = project(2);
    QByteArray alone[2];
    for (int k : {0, 1}) {
        const QString name = QStringLiteral("alone%1.srt").arg(k);
        ASSERT_TRUE(
            pipeline::extract_subtitle_track(QDir(source()).filePath(k ? "2.mkv" : "1.mp4"), path(name)));
        alone[k] = bytes(path(name));
        ASSERT_TRUE(alone[k].contains("你好，世界"));
    }
    const std::vector<SideOutputCase> cases{
        {"whole sources", {}, "", 0},
        {"head cut", {{"trim_head", "0.2"}}, "", 2},
        {"tail cut", {{"trim_head", "0"}, {"trim_tail", "0.2"}}, "", 2},
        {"failed transcodes", {{"trim_tail", "0"}}, "no_report", 2},
    };
    for (const SideOutputCase& c : cases) {
        for (const QString name : {"1.mp4", "2.mp4", "1.srt", "2.srt"})
            QFile::remove(out(name));
        db::save_settings(c.settings);
        FakeFfmpeg log(c.mode);
        pipeline::process_project(id);
        EXPECT_EQ(runs_besides_transcodes(log, "-map 0:s:0"), c.runs_of_their_own) << c.what;
        EXPECT_EQ(bytes(out("1.srt")), alone[0]) << c.what;
        EXPECT_EQ(bytes(out("2.srt")), alone[1]) << c.what;
        for (const auto& e : db::list_episodes(id))
            EXPECT_EQ(e.has_subtitle.value(), 1) << c.what;
        EXPECT_EQ(QDir(out()).entryList({".vantorel-*"}, QDir::Files | QDir::Hidden), QStringList())
            << c.what;
    }
    EXPECT_EQ(statuses(id), (std::vector<QString>{"failed", "failed"})); // the last case's
}

TEST_F(Processing, NoVideoMeansNoOutputFolder) {
    write_file(QDir(source()).filePath("readme.txt"), "x");
    const qint64 id = project(0);
    pipeline::process_project(id);
    EXPECT_EQ(read(id).status.stored().value(), "queue");
    EXPECT_EQ(read(id).current_stage.value(), "未找到视频文件，请检查源目录");
    EXPECT_FALSE(QFileInfo::exists(out()));

    // A vanished source folder is the same.
    const qint64 gone = db::create_project("剧", path("gone"), "", 3);
    pipeline::process_project(gone);
    EXPECT_EQ(read(gone).current_stage.value(), "未找到视频文件，请检查源目录");
}

TEST_F(Processing, AwkwardFileNamesAreOnlyNames) {
    const QStringList names = {"-leading dash.mp4", "with 'quotes' \"both\".mp4", "空格 与 emoji 😀.mp4",
                               "semi;colon $(echo no).mp4"};
    for (const QString& name : names)
        make_clip(QDir(source()).filePath(name));
    const qint64 id = project(int(names.size()));
    pipeline::process_project(id);
    EXPECT_EQ(read(id).status.stored().value(), "ready") << read(id).current_stage->toStdString();
    for (const QString& name : names)
        EXPECT_TRUE(QFileInfo::exists(out(QFileInfo(name).completeBaseName() + ".mp4")))
            << name.toStdString();
}

TEST_F(Processing, ToolFailuresBecomeFailedEpisodes) {
    make_clip(QDir(source()).filePath("1.mp4"));
    make_clip(QDir(source()).filePath("2.mp4"));
    const qint64 id = project(2);

    db::save_settings({{"ffmpeg_path", path("no/such/ffmpeg")}});
    pipeline::process_project(id);
    EXPECT_EQ(statuses(id), (std::vector<QString>{"failed", "failed"}));
    EXPECT_EQ(read(id).current_stage.value(), "完成，2 集失败（第 1、2 集），可重试");
    // No FFprobe either, but the probe (through the linked library) still tells its length.
    EXPECT_NEAR(db::list_episodes(id)[0].duration.value(), 1.0, 0.05);

    // An FFmpeg that crashes mid-transcode fails that episode; the run goes on.
    FakeFfmpeg crash("crash", "500000");
    pipeline::process_project(id);
    EXPECT_EQ(statuses(id), (std::vector<QString>{"failed", "failed"}));
    EXPECT_EQ(crash.started(), 2);
    EXPECT_EQ(read(id).done_episodes.value(), 4);
}

TEST_F(Processing, RefusedSettingsStopTheRunWithAnError) {
    make_clip(QDir(source()).filePath("1.mp4"));
    const qint64 id = project(1);
    db::save_settings({{"output_spec", "wide"}});
    EXPECT_THROW(pipeline::run_project_here(id), pipeline::EncodeError);
    // What the run left is readable, not stuck in "run".
    EXPECT_EQ(read(id).status.stored().value(), "queue");
    EXPECT_TRUE(read(id).current_stage->startsWith("处理出错："));
    EXPECT_EQ(statuses(id), std::vector<QString>{"pending"});

    // An output folder that cannot be created.
    db::save_settings({{"output_spec", "96x160"}});
    write_file(path("blocked"), "a file where a folder should be");
    db::save_settings({{"output_dir", path("blocked")}});
    EXPECT_THROW(pipeline::process_project(id), pipeline::ProcessingError);
}

TEST_F(Processing, APauseMidTranscodeLeavesTheEpisodeToRedo) {
    for (const QString name : {"1.mp4", "2.mp4", "3.mp4", "4.mp4"})
        make_clip(QDir(source()).filePath(name), 2.0);
    const qint64 id = project(4);
    pipeline::process_project(id);
    // Two finished episodes, two to do.
    db::update_episode(id, 3, {{"status", "pending"}});
    db::update_episode(id, 4, {{"status", "pending"}});
    const qint64 done_before = read(id).done_episodes.value();
    // One episode at a time, as the specified run has it (the lanes' tests have several).
    db::save_settings({{"cpu_budget", "1"}});

    FakeFfmpeg fake("block", "1000000"); // reports 50 % of a 2 s episode, then waits
    std::thread worker = run_async(id);
    ASSERT_TRUE(fake.wait_started(1));
    ASSERT_TRUE(wait_until([&] { return db::list_episodes(id)[2].stage.value_or("") == "转码中 50%"; }));
    EXPECT_EQ(read(id).current_stage.value(), "第 3/4 集 · 转码中 50%");
    EXPECT_EQ(read(id).progress.value(), 62.5);
    EXPECT_EQ(read(id).status.stored().value(), "run");

    pipeline::stop_project(id);
    worker.join();
    const qint64 pid = fake.started_pids().first();
    EXPECT_TRUE(wait_until([&] { return !test::process_alive(pid); }));
    EXPECT_EQ(read(id).status.stored().value(), "queue");
    EXPECT_EQ(read(id).current_stage.value(), "已暂停");
    EXPECT_EQ(statuses(id), (std::vector<QString>{"done", "done", "pending", "pending"}));
    EXPECT_EQ(db::list_episodes(id)[2].stage.value(), "");
    EXPECT_EQ(read(id).done_episodes.value(), done_before);

    // The next run takes up the interrupted episode from the beginning.
    fake.set_mode("");
    pipeline::process_project(id);
    EXPECT_EQ(statuses(id), (std::vector<QString>{"done", "done", "done", "done"}));
    EXPECT_EQ(fake.started_destinations().mid(1), test::transcode_targets({out("3.mp4"), out("4.mp4")}));
    EXPECT_EQ(read(id).status.stored().value(), "ready");
}

TEST_F(Processing, RetryProgressFollowsTheEpisodeNumber) {
    QStringList names;
    for (int i = 1; i <= 10; ++i) {
        names << QStringLiteral("%1.mp4").arg(i, 2, 10, QChar('0'));
        make_clip(QDir(source()).filePath(names.last()), 2.0);
    }
    const qint64 id = project(10);
    db::replace_episodes(id, names);
    for (int i = 1; i <= 10; ++i)
        db::update_episode(id, i, {{"status", (i == 2 || i == 5) ? "failed" : "done"}});
    // One episode at a time, as the specified run has it (the lanes' tests have several).
    db::save_settings({{"cpu_budget", "1"}});

    FakeFfmpeg fake("block"); // no progress yet: the stage of the run's start stays
    std::thread worker = run_async(id, /*only_failed=*/true);
    ASSERT_TRUE(fake.wait_started(1));
    EXPECT_EQ(read(id).current_stage.value(), "重试 2 个失败分集");
    qputenv("FAKE_FFMPEG_PROGRESS_US", "1000000"); // episode 5 reports 50 % of its 2 s
    fake.release(1);
    ASSERT_TRUE(fake.wait_started(2));
    ASSERT_TRUE(wait_until([&] { return db::list_episodes(id)[4].stage.value_or("") == "转码中 50%"; }));
    EXPECT_EQ(read(id).current_stage.value(), "第 5/10 集 · 转码中 50%");
    EXPECT_EQ(read(id).progress.value(), 45.0);
    fake.release(2);
    worker.join();
    EXPECT_EQ(fake.started_destinations(), test::transcode_targets({out("02.mp4"), out("05.mp4")}));
    EXPECT_EQ(read(id).done_episodes.value(), 2);
    // Only the two retried episodes ran, so the others have no output: the run cannot end ready
    // over eight missing files. Those eight fail again, to be made anew by the next retry.
    EXPECT_EQ(read(id).status.stored().value(), "queue");
    EXPECT_EQ(read(id).current_stage.value(), "完成，8 集失败（第 1、3、4、6、7、8、9、10 集），可重试");
    EXPECT_EQ(db::list_episodes(id)[0].stage.value(), "输出文件已不存在，需要重新转码");
    EXPECT_EQ(db::list_episodes(id)[1].status.stored().value(), "done");
}

TEST_F(Processing, ADeletedProjectStaysDeleted) {
    make_clip(QDir(source()).filePath("1.mp4"), 2.0);
    make_clip(QDir(source()).filePath("2.mp4"), 2.0);
    const qint64 id = project(2);
    FakeFfmpeg fake("block", "500000");
    std::thread worker = run_async(id);
    ASSERT_TRUE(fake.wait_started(1));
    pipeline::stop_project(id);
    db::delete_project(id);
    worker.join();
    EXPECT_EQ(read(id).status.stored().value(), "deleted");
    EXPECT_TRUE(db::list_projects().empty());

    // Processing a deleted project does nothing at all.
    const QString stamp = read(id).updated_at.value();
    pipeline::process_project(id);
    EXPECT_EQ(read(id).updated_at.value(), stamp);
}

} // namespace
