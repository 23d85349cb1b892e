// Processing never loses or misreports work: sources are never written over, outputs never
// collide, only a checked video is put in place, a missing source says so, and names that are
// not UTF-8 are processed like any other. Real FFmpeg; the fake only where a child must block,
// write half a file or talk without end.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/media/probe.h"
#include "app/pipeline/processing.h"
#include "app/pipeline/transcode.h"
#include "app/pipeline/work_queue.h"
#include "app/platform/native_path.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>

using test::FakeFfmpeg;
using test::make_clip;
using test::wait_until;

namespace {

QByteArray digest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

class ProcessingSafety : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        ASSERT_TRUE(QDir().mkpath(source()));
        db::save_settings({{"hw_accel", "cpu"}, {"output_spec", "96x160"}, {"output_dir", path("out")}});
    }
    QString source(const QString& name = {}) const {
        return name.isEmpty() ? path("src/剧") : QDir(path("src/剧")).filePath(name);
    }
    QString out(const QString& name = {}) const {
        return name.isEmpty() ? path("out/剧") : QDir(path("out/剧")).filePath(name);
    }
    qint64 project(int files) const { return db::create_project("剧", source(), "", files); }
    db::Project read(qint64 id) const { return db::get_project(id).value(); }
    db::Episode episode(qint64 id, int idx) const { return db::list_episodes(id).at(size_t(idx - 1)); }
    QStringList visible_files(const QString& folder) const {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

TEST_F(ProcessingSafety, AnOutputFolderThatIsTheSourceFolderWritesNothing) {
    make_clip(source("剧.mp4"));
    make_clip(source("第2集.mkv"));
    const QByteArray before = digest(source("剧.mp4"));
    // The output root is the source's parent, spelled another way: the project's output folder
    // is the source folder itself.
    db::save_settings({{"output_dir", path("src") + "/./"}});
    const qint64 id = project(2);

    pipeline::process_project(id);

    EXPECT_EQ(episode(id, 1).status.stored().value(), "failed");
    EXPECT_EQ(episode(id, 1).stage.value(), "输出目录就是素材目录，未转码");
    EXPECT_EQ(episode(id, 2).stage.value(), "输出目录就是素材目录，未转码");
    EXPECT_EQ(read(id).current_stage.value(), "完成，2 集失败（第 1、2 集），可重试");
    EXPECT_EQ(digest(source("剧.mp4")), before);
    EXPECT_EQ(visible_files(source()), (QStringList{"剧.mp4", "第2集.mkv"})); // no output, no manifest
}

TEST_F(ProcessingSafety, AnOutputThatIsASourceFileIsNotWritten) {
    make_clip(source("1.mp4"));
    make_clip(source("2.mp4"));
    const QByteArray before = digest(source("1.mp4"));
    // The first output already exists as another name of the first source (a hard link).
    ASSERT_TRUE(QDir().mkpath(out()));
    ASSERT_EQ(
        ::link(QFile::encodeName(source("1.mp4")).constData(), QFile::encodeName(out("1.mp4")).constData()),
        0);
    const qint64 id = project(2);

    pipeline::process_project(id);

    EXPECT_EQ(episode(id, 1).status.stored().value(), "failed");
    EXPECT_EQ(episode(id, 1).stage.value(), "输出会覆盖素材文件，未转码");
    EXPECT_EQ(episode(id, 2).status.stored().value(), "done");
    EXPECT_EQ(digest(source("1.mp4")), before);
}

TEST_F(ProcessingSafety, TwoEpisodesWithOneStemKeepTheFirstOutput) {
    make_clip(source("ep01.mkv"), 1.0, "64x64", test::Subtitles::Srt);
    make_clip(source("ep01.mp4"), 3.0);
    const qint64 id = project(2);

    pipeline::process_project(id);

    // ep01.mkv comes first in name order and owns ep01.mp4 and ep01.srt.
    EXPECT_EQ(episode(id, 1).src_name, "ep01.mkv");
    EXPECT_EQ(episode(id, 1).status.stored().value(), "done");
    EXPECT_EQ(episode(id, 1).has_subtitle.value(), 1);
    EXPECT_EQ(episode(id, 2).status.stored().value(), "failed");
    EXPECT_EQ(episode(id, 2).stage.value(), "与第 1 集的输出文件 ep01.mp4 同名，未转码");
    EXPECT_EQ(episode(id, 2).has_subtitle.value(), 0);
    EXPECT_NEAR(media::probe_duration(out("ep01.mp4")), 1.0, 0.2);
    EXPECT_TRUE(QFileInfo::exists(out("ep01.srt")));

    // A retry keeps refusing it rather than writing over episode 1.
    pipeline::process_project(id, /*only_failed=*/true);
    EXPECT_EQ(episode(id, 2).status.stored().value(), "failed");
    EXPECT_NEAR(media::probe_duration(out("ep01.mp4")), 1.0, 0.2);
}

TEST_F(ProcessingSafety, AnOutputWithoutVideoIsNotDelivered) {
    make_clip(source("e.mp4"), 1.0);
    const qint64 id = project(1);
    pipeline::process_project(id);
    ASSERT_EQ(read(id).status.stored().value(), "ready");
    const QByteArray good = digest(out("e.mp4"));

    // A head cut past the end: FFmpeg exits 0 and writes a file without any stream.
    db::save_settings({{"trim_head", "5"}});
    db::update_episode(id, 1, {{"status", "pending"}});
    pipeline::process_project(id);

    EXPECT_EQ(episode(id, 1).status.stored().value(), "failed");
    EXPECT_EQ(episode(id, 1).stage.value(), "转码结果无效：没有视频流");
    EXPECT_EQ(read(id).status.stored().value(), "queue");
    EXPECT_EQ(digest(out("e.mp4")), good); // the earlier delivery stays
    EXPECT_EQ(visible_files(out()), (QStringList{"SHA256SUMS", "cover.jpg", "e.mp4", "manifest.json",
                                                 "poster_3x4.jpg", "poster_9x16.jpg", "质检报告.html"}));

    // A tool that exits 0 without any report: the file itself is looked at.
    db::save_settings({{"trim_head", "0"}});
    db::update_episode(id, 1, {{"status", "pending"}});
    FakeFfmpeg silent("no_report");
    pipeline::process_project(id);
    EXPECT_EQ(episode(id, 1).stage.value(), "转码结果无效：没有视频流");
    EXPECT_EQ(digest(out("e.mp4")), good);
}

TEST(ProgressReport, TheClosingBlockTellsWhatWasWritten) {
    struct Case {
        const char* what;
        std::vector<QByteArray> lines;
        std::optional<QString> problem;
    };
    const std::vector<Case> cases = {
        {"video written", {"frame=25", "out_time_ms=1021678", "progress=end"}, QString()},
        {"no frames", {"frame=0", "out_time_ms=0", "progress=end"}, "转码结果无效：没有视频流"},
        {"audio only", {"out_time_ms=2020136", "progress=end"}, "转码结果无效：没有视频流"},
        {"no length", {"frame=3", "out_time_ms=0", "progress=end"}, "转码结果无效：时长为 0"},
        {"a later block counts",
         {"frame=0", "progress=continue", "frame=9", "out_time_ms=5", "progress=end"},
         QString()},
        {"no end", {"frame=25", "out_time_ms=1021678", "progress=continue"}, std::nullopt},
        {"nothing", {}, std::nullopt},
        {"garbled frame count", {"frame=x", "out_time_ms=7", "progress=end"}, "转码结果无效：没有视频流"},
    };
    for (const Case& c : cases) {
        pipeline::ProgressReport report;
        for (const QByteArray& line : c.lines)
            report.read(line);
        EXPECT_EQ(pipeline::reported_problem(report), c.problem) << c.what;
    }
}

TEST_F(ProcessingSafety, APauseLeavesNoPartOfAFile) {
    make_clip(source("1.mp4"), 2.0);
    const qint64 id = project(1);
    FakeFfmpeg fake("half,block", "500000");
    std::thread worker([id] { pipeline::run_project_here(id); });
    ASSERT_TRUE(fake.wait_started(1));
    ASSERT_TRUE(wait_until([&] { return episode(id, 1).stage.value_or("") == "转码中 25%"; }));
    pipeline::stop_project(id);
    worker.join();

    EXPECT_EQ(read(id).current_stage.value(), "已暂停");
    EXPECT_FALSE(QFileInfo::exists(out("1.mp4")));
    // The cover comes with the transcode, so the next run writes it.
    EXPECT_EQ(visible_files(out()), QStringList());
    EXPECT_EQ(QDir(out()).entryList({".vantorel-*"}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(ProcessingSafety, AFailedEpisodeWhoseSourceIsGoneFailsAgainAndSaysWhy) {
    for (const QString name : {"1.mp4", "2.mp4", "3.mp4"})
        make_clip(source(name));
    const qint64 id = project(3);
    pipeline::process_project(id);
    ASSERT_EQ(read(id).status.stored().value(), "ready");
    db::update_episode(id, 2, {{"status", "failed"}, {"stage", "转码失败"}});
    ASSERT_TRUE(QFile::remove(source("2.mp4")));

    for (const bool only_failed : {true, false}) {
        SCOPED_TRACE(only_failed);
        FakeFfmpeg log("");
        const qint64 counted = read(id).done_episodes.value();
        pipeline::process_project(id, only_failed);
        // Episode 3 is not taken for episode 2: nothing is transcoded at all.
        EXPECT_EQ(log.started(), 0);
        EXPECT_EQ(episode(id, 2).status.stored().value(), "failed");
        EXPECT_EQ(episode(id, 2).stage.value(), "源文件不存在");
        EXPECT_EQ(episode(id, 3).status.stored().value(), "done");
        EXPECT_EQ(read(id).current_stage.value(), "完成，1 集失败（第 2 集），可重试");
        EXPECT_EQ(read(id).status.stored().value(), "queue");
        EXPECT_EQ(read(id).done_episodes.value(), counted + 1);
    }

    // Put back, it is mended by the next retry.
    db::save_settings({{"ffmpeg_path", ""}});
    make_clip(source("2.mp4"));
    pipeline::process_project(id, /*only_failed=*/true);
    EXPECT_EQ(episode(id, 2).status.stored().value(), "done");
    EXPECT_EQ(read(id).status.stored().value(), "ready");
}

TEST_F(ProcessingSafety, ANameThatIsNotUtf8IsProcessedUnderItsOwnBytes) {
    const QByteArray folder = QFile::encodeName(source());
    make_clip(source("a.mkv"), 1.0, "64x64", test::Subtitles::Srt);
    make_clip(source("b.mp4"));
    ASSERT_EQ(::rename((folder + "/a.mkv").constData(), (folder + "/\xe5\xad\x97\xff.mkv").constData()), 0);
    const qint64 id = project(2);

    pipeline::process_project(id);

    const auto p = read(id);
    ASSERT_EQ(p.status.stored().value(), "ready") << p.current_stage->toStdString();
    const QByteArray raw_out = QFile::encodeName(out());
    const QString video = platform::path_from_native(raw_out + "/\xe5\xad\x97\xff.mp4");
    EXPECT_EQ(::access((raw_out + "/\xe5\xad\x97\xff.mp4").constData(), F_OK), 0);
    EXPECT_EQ(::access((raw_out + "/\xe5\xad\x97\xff.srt").constData(), F_OK), 0);
    // "b.mp4" comes first in code-point order.
    EXPECT_EQ(episode(id, 2).has_subtitle.value(), 1);
    EXPECT_EQ(media::probe_media(video)["height"], 160);
    // The stored name gives the file back.
    EXPECT_TRUE(platform::path_exists(QDir(source()).filePath(episode(id, 2).src_name)));
    EXPECT_EQ(platform::path_to_native(episode(id, 2).src_name), "\xe5\xad\x97\xff.mkv");
}

TEST_F(ProcessingSafety, AManifestThatCannotBeWrittenIsAFailure) {
    make_clip(source("1.mp4"));
    const qint64 id = project(1);
    // Something that is not a file stands where the manifest goes.
    ASSERT_TRUE(QDir().mkpath(out("manifest.json")));

    EXPECT_THROW(pipeline::run_project_here(id), pipeline::ProcessingError);
    EXPECT_EQ(read(id).status.stored().value(), "queue");
    EXPECT_TRUE(read(id).current_stage->startsWith("处理出错：无法写入 manifest.json"))
        << read(id).current_stage->toStdString();
    EXPECT_EQ(episode(id, 1).status.stored().value(), "done");

    // Once it can be written, the next run has nothing to transcode and ends the run.
    ASSERT_TRUE(QDir(out("manifest.json")).removeRecursively());
    FakeFfmpeg log("");
    pipeline::run_project_here(id);
    EXPECT_EQ(log.started(), 0);
    EXPECT_EQ(read(id).status.stored().value(), "ready");
    EXPECT_EQ(read(id).current_stage.value(), "转码完成，待发布");
    QFile manifest(out("manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    EXPECT_EQ(nlohmann::json::parse(manifest.readAll().toStdString())["episodes"][0]["status"], "done");
}

TEST_F(ProcessingSafety, ProgressValuesAreBounded) {
    EXPECT_EQ(pipeline::progress_microseconds("out_time_ms=1500000"), 1500000);
    EXPECT_EQ(pipeline::progress_microseconds("out_time_ms=18446744073709551615000"),
              std::numeric_limits<qint64>::max());
    EXPECT_EQ(pipeline::progress_microseconds("out_time_ms=-5"), std::nullopt);
    EXPECT_EQ(pipeline::progress_microseconds("out_time_ms="), std::nullopt);
    EXPECT_EQ(pipeline::progress_microseconds("out_time=00:00:01.5"), std::nullopt);

    make_clip(source("1.mp4"), 2.0);
    const qint64 id = project(1);
    FakeFfmpeg fake("block", "18446744073709551615000");
    std::thread worker([id] { pipeline::run_project_here(id); });
    ASSERT_TRUE(fake.wait_started(1));
    ASSERT_TRUE(wait_until([&] { return episode(id, 1).stage.value_or("").startsWith("转码中 "); }));
    EXPECT_EQ(episode(id, 1).stage.value(), "转码中 100%");
    EXPECT_EQ(read(id).progress.value(), 99.9);
    fake.release();
    worker.join();
    EXPECT_EQ(read(id).status.stored().value(), "ready");
}

TEST_F(ProcessingSafety, OutputWithoutLineBreaksDoesNotFillMemory) {
    make_clip(source("1.mp4"), 2.0);
    const qint64 id = project(1);
    // A run as any first holds what it keeps (libraries, the probe's decoders, threads, the
    // covers' pictures): what is measured after it is the reading of the tool's output alone.
    FakeFfmpeg fake(QString(), "1000000");
    pipeline::process_project(id);
    ASSERT_EQ(episode(id, 1).status.stored().value(), "done");
    db::update_episode(id, 1, {{"status", "failed"}});
    fake.set_mode("flood"); // 256 MiB on one line, then progress, then the work
    const qint64 before = test::peak_memory_kib();
    pipeline::process_project(id, true);
    EXPECT_LT(test::peak_memory_kib() - before, 64 * 1024);
    EXPECT_EQ(read(id).status.stored().value(), "ready");
    EXPECT_EQ(episode(id, 1).status.stored().value(), "done");

    // The same flood on standard error: the log keeps its last MiB, memory its bounded tail.
    db::update_episode(id, 1, {{"status", "failed"}});
    db::save_settings({{"keep_logs", "1"}});
    fake.set_mode("error_flood");
    pipeline::process_project(id, true);
    // Far below the 256 MiB sent; the margin leaves room for a sanitizer's quarantine of freed reads.
    EXPECT_LT(test::peak_memory_kib() - before, 96 * 1024);
    EXPECT_EQ(episode(id, 1).status.stored().value(), "done");
    EXPECT_LE(QFileInfo(out("logs/1.log")).size(), 1 << 20);
}

} // namespace
