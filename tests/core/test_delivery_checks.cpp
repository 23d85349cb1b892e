// A project is ready for publication only over episodes that are all there and whole: a retry
// never finishes over episodes left undone, a tool's word is not taken for its file, an output
// shorter than its source is refused, a stale subtitle does not outlive its source, a stuck
// transcode ends, a pause ends everything the tool started, and one run at a time writes into an
// output folder. Real FFmpeg; the fake only where a tool must lie, hang or leave children behind.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/media/tool_run.h"
#include "app/pipeline/folder_lock.h"
#include "app/pipeline/processing.h"
#include "app/pipeline/transcode.h"
#include "app/pipeline/work_queue.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <thread>

using test::FakeFfmpeg;
using test::make_clip;
using test::Subtitles;
using test::wait_until;

namespace {

class DeliveryChecks : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        ASSERT_TRUE(QDir().mkpath(source()));
        db::save_settings({{"hw_accel", "cpu"},
                           {"output_spec", "96x160"},
                           {"output_dir", path("out")},
                           {"cover_enabled", "0"}});
    }
    void TearDown() override { media::set_timeouts({}); }
    QString source(const QString& name = {}) const {
        return name.isEmpty() ? path("src/剧") : QDir(path("src/剧")).filePath(name);
    }
    QString out(const QString& name = {}) const {
        return name.isEmpty() ? path("out/剧") : QDir(path("out/剧")).filePath(name);
    }
    qint64 project(int files) const { return db::create_project("剧", source(), "", files); }
    db::Project read(qint64 id) const { return db::get_project(id).value(); }
    db::Episode episode(qint64 id, int idx) const { return db::list_episodes(id).at(size_t(idx - 1)); }
    QString status(qint64 id, int idx) const { return episode(id, idx).status.stored().value_or(""); }
    // Makes `count` one-second episodes 1.mp4 … and delivers them all.
    qint64 delivered_series(int count) {
        for (int k = 1; k <= count; ++k)
            make_clip(source(QStringLiteral("%1.mp4").arg(k)), 1.0);
        const qint64 id = project(count);
        pipeline::process_project(id);
        EXPECT_EQ(read(id).status.stored().value(), "ready");
        return id;
    }
};

TEST_F(DeliveryChecks, ARetryNeverMarksReadyOverEpisodesLeftUndone) {
    const qint64 id = delivered_series(3);
    // As a pause and a crash leave it: episode 1 "done" but its file gone, 2 failed, 3 never run.
    ASSERT_TRUE(QFile::remove(out("1.mp4")));
    ASSERT_TRUE(QFile::remove(out("3.mp4")));
    db::update_episode(id, 2, {{"status", "failed"}});
    db::update_episode(id, 3, {{"status", "pending"}});
    db::update_project(id, {{"status", "queue"}});

    pipeline::process_project(id, true); // 重试失败分集
    EXPECT_EQ(status(id, 2), "done");
    EXPECT_EQ(status(id, 1), "failed");
    EXPECT_EQ(episode(id, 1).stage.value(), "输出文件已不存在，需要重新转码");
    EXPECT_EQ(status(id, 3), "pending");
    EXPECT_EQ(read(id).status.stored().value(), "queue");
    EXPECT_EQ(read(id).current_stage.value(), "完成，1 集失败（第 1 集），可重试");

    // Nothing failed, one never run: a retry has nothing to retry and still says what is left.
    pipeline::process_project(id, true);
    EXPECT_EQ(status(id, 1), "done");
    EXPECT_EQ(read(id).status.stored().value(), "queue");
    EXPECT_EQ(read(id).current_stage.value(), "还有 1 集未处理（第 3 集），请开始处理");
    pipeline::process_project(id, true);
    EXPECT_EQ(read(id).current_stage.value(), "还有 1 集未处理（第 3 集），请开始处理");

    pipeline::process_project(id);
    EXPECT_EQ(read(id).status.stored().value(), "ready");
    for (const QString name : {"1.mp4", "2.mp4", "3.mp4"})
        EXPECT_TRUE(QFileInfo(out(name)).size() > 0) << name.toStdString();
}

TEST_F(DeliveryChecks, ADamagedDeliveryIsFoundWhenTheRunEnds) {
    const qint64 id = delivered_series(2);
    // Another hand cuts episode 2's file in half before the next run ends.
    QFile damaged(out("2.mp4"));
    ASSERT_TRUE(damaged.resize(damaged.size() / 2));
    db::update_episode(id, 1, {{"status", "pending"}});

    pipeline::process_project(id);
    EXPECT_EQ(status(id, 1), "done");
    EXPECT_EQ(status(id, 2), "failed");
    EXPECT_TRUE(episode(id, 2).stage.value().startsWith("输出文件已损坏（"))
        << episode(id, 2).stage->toStdString();
    EXPECT_EQ(read(id).status.stored().value(), "queue");

    pipeline::process_project(id, true);
    EXPECT_EQ(read(id).status.stored().value(), "ready");
}

TEST_F(DeliveryChecks, AToolsWordIsNotTakenForItsFile) {
    make_clip(source("1.mp4"), 4.0);
    const qint64 id = project(1);
    // A tool that writes noise and reports a finished run.
    FakeFfmpeg fake("garbage");
    pipeline::process_project(id);
    EXPECT_EQ(status(id, 1), "failed");
    EXPECT_TRUE(episode(id, 1).stage.value().startsWith("转码结果无效"))
        << episode(id, 1).stage->toStdString();
    EXPECT_FALSE(QFileInfo::exists(out("1.mp4")));

    // A source that ends early underneath the transcode: shorter than its probe said.
    fake.set_mode("short");
    pipeline::process_project(id, true);
    EXPECT_EQ(status(id, 1), "failed");
    const QString stage = episode(id, 1).stage.value();
    EXPECT_TRUE(stage.startsWith("输出时长 1.0")) << stage.toStdString();
    EXPECT_TRUE(stage.endsWith("秒，比预期 4.00 秒短，素材可能在转码时被改动")) << stage.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out("1.mp4")));

    fake.set_mode("");
    // A head cut shortens what is expected, not what is delivered.
    db::save_settings({{"trim_head", "1.5"}});
    pipeline::process_project(id, true);
    EXPECT_EQ(status(id, 1), "done") << episode(id, 1).stage->toStdString() << " / "
                                     << episode(id, 1).error.value_or("").toStdString();
    EXPECT_EQ(read(id).status.stored().value(), "ready");
}

// A source whose header claims ten hours and whose media last four seconds: the transcode reads
// all there is and writes four seconds, and the episode says what is wrong with its source.
TEST_F(DeliveryChecks, ASourceClaimingMoreThanItHoldsIsToldAsSuch) {
    make_clip(source("1.mp4"), 4.0);
    test::claim_duration(source("1.mp4"), 36000.0);
    const qint64 id = project(1);
    pipeline::process_project(id);
    EXPECT_EQ(status(id, 1), "failed");
    const db::Episode e = episode(id, 1);
    EXPECT_EQ(e.stage.value(), "素材声明时长与实际内容不符") << e.stage->toStdString();
    EXPECT_EQ(e.error.value_or(""), "素材声明时长 36000.0 秒，实际内容只有 4.0 秒，请检查或重新导出素材")
        << e.error.value_or("").toStdString();
    EXPECT_FALSE(QFileInfo::exists(out("1.mp4")));
}

TEST_F(DeliveryChecks, EachRunDecidesTheSubtitleAfresh) {
    db::save_settings({{"subtitle_mode", "extract"}});
    make_clip(source("1.mp4"), 1.0, "64x64", Subtitles::MovText);
    const qint64 id = project(1);
    pipeline::process_project(id);
    ASSERT_TRUE(QFileInfo::exists(out("1.srt")));
    ASSERT_EQ(episode(id, 1).has_subtitle.value(), 1);

    // The source is replaced by one without subtitles and the episode run again.
    make_clip(source("1.mp4"), 1.0);
    db::update_episode(id, 1, {{"status", "failed"}});
    pipeline::process_project(id, true);
    EXPECT_EQ(status(id, 1), "done");
    EXPECT_EQ(episode(id, 1).has_subtitle.value(), 0);
    EXPECT_FALSE(QFileInfo::exists(out("1.srt")));
}

TEST_F(DeliveryChecks, AStuckTranscodeEndsAndSaysSo) {
    make_clip(source("1.mp4"), 1.0);
    const qint64 id = project(1);
    media::Timeouts quick = media::timeouts();
    quick.stall = std::chrono::milliseconds(1500);
    media::set_timeouts(quick);
    FakeFfmpeg stuck("stall");
    pipeline::process_project(id);
    EXPECT_EQ(status(id, 1), "failed");
    EXPECT_EQ(episode(id, 1).stage.value(), "转码停滞超过 2 秒");
    ASSERT_EQ(stuck.started_pids().size(), 1);
    EXPECT_TRUE(wait_until([&] { return !test::process_alive(stuck.started_pids().first()); }));
    EXPECT_FALSE(QFileInfo::exists(out("1.mp4")));
}

TEST_F(DeliveryChecks, APauseEndsEverythingTheToolStarted) {
    make_clip(source("1.mp4"), 1.0);
    const qint64 id = project(1);
    FakeFfmpeg wrapper("grandchild");
    std::thread worker([id] { pipeline::run_project_here(id, false); });
    // Whatever happens below, the run is paused and its thread joined.
    const std::shared_ptr<void> join(nullptr, [&](void*) {
        pipeline::stop_project(id);
        if (worker.joinable())
            worker.join();
    });
    ASSERT_TRUE(wrapper.wait_started(1));
    const QString marker = QDir(wrapper.work_dir())
                               .filePath(QStringLiteral("grandchild-%1").arg(wrapper.started_pids().first()));
    qint64 grandchild = 0;
    ASSERT_TRUE(wait_until([&] {
        QFile file(marker);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        grandchild = file.readAll().trimmed().toLongLong();
        return grandchild > 0;
    }));
    ASSERT_TRUE(test::process_alive(grandchild));

    pipeline::stop_project(id);
    worker.join();
    EXPECT_TRUE(wait_until([&] { return !test::process_alive(grandchild); }));
    EXPECT_EQ(read(id).current_stage.value(), "已暂停");
}

TEST_F(DeliveryChecks, OneRunAtATimeWritesIntoAnOutputFolder) {
    make_clip(source("1.mp4"), 1.0);
    const qint64 id = project(1);
    ASSERT_TRUE(QDir().mkpath(out()));
    {
        // Another process's run (another data directory whose project shares the folder).
        const auto other = pipeline::FolderLock::acquire(out());
        try {
            pipeline::process_project(id);
            FAIL() << "a held output folder was written into";
        } catch (const pipeline::ProcessingError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("输出目录正被另一个青禾映坊进程写入："))
                << e.what();
        }
        EXPECT_FALSE(QFileInfo::exists(out("1.mp4")));
    }
    // Temporary files left by a run that died are cleared when the folder is taken again.
    test::write_file(QDir(out()).filePath(".vantorel-0123456789abcdef-0123456789abcdef.part.mp4"), "half");
    pipeline::process_project(id);
    EXPECT_EQ(read(id).status.stored().value(), "ready");
    EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden).filter(".part."), QStringList());
}

TEST(TemporaryNames, EachAttemptHasItsOwn) {
    const QString a = pipeline::partial_path("/out/第1集.mp4");
    const QString b = pipeline::partial_path("/out/第1集.mp4");
    EXPECT_NE(a, b);
    for (const QString& name : {a, b}) {
        EXPECT_TRUE(pipeline::is_partial_name(QFileInfo(name).fileName())) << name.toStdString();
        EXPECT_TRUE(name.endsWith(".mp4"));
        EXPECT_EQ(QFileInfo(name).path(), "/out");
    }
    EXPECT_FALSE(pipeline::is_partial_name("第1集.mp4"));
    EXPECT_FALSE(pipeline::is_partial_name(".hidden.mp4"));
}

} // namespace
