// The worker pool: sizing, the FIFO queue, pauses. Transcodes block in a fake FFmpeg until the
// test lets them go, so every step is observed rather than slept for.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/pipeline/work_queue.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFileInfo>

using test::FakeFfmpeg;
using test::wait_until;

namespace {

// Every test starts with a temporary store, a concurrency of two and one small clip to copy. The
// tests count on those two workers unless they call set_concurrency().
class WorkQueue : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        db::save_settings({{"hw_accel", "cpu"}, {"output_spec", "64x64"}, {"concurrency", "2"}});
        test::make_clip(path("clip.mp4"));
    }
    // A test that stops at a failed ASSERT can leave projects running or waiting. They are paused
    // and waited for, so that no worker carries on into the next test.
    void TearDown() override {
        pipeline::stop_all();
        EXPECT_TRUE(pipeline::wait_idle(std::chrono::seconds(30)));
    }
    // A project of `episodes` one-second clips in its own source folder.
    qint64 project(const QString& name, int episodes = 1) {
        // The source folder follows from the name alone, so a second call with the same name would
        // share it. Tests that need two projects of one name create the second by hand.
        const QString folder = path("src-" + name);
        QDir().mkpath(folder);
        for (int i = 1; i <= episodes; ++i)
            QFile::copy(path("clip.mp4"), QDir(folder).filePath(QStringLiteral("%1.mp4").arg(i)));
        return db::create_project(name, folder, "", episodes);
    }
    // The project must exist, as the lookup result is used unchecked; a missing status reads as
    // empty.
    QString status(qint64 id) const { return db::get_project(id)->status.stored().value_or(""); }
    QString stage(qint64 id) const { return db::get_project(id)->current_stage.value_or(""); }
    // Built from the project name and not its id: episode 1 of "A" is A/1.mp4, and two projects
    // called the same share the path.
    QString output(const QString& name, int episode = 1) const {
        return QDir(db::get_settings()["output_dir"]).filePath(name + QStringLiteral("/%1.mp4").arg(episode));
    }
    // The number is saved first because apply_concurrency() takes no argument and works from the
    // stored setting.
    void set_concurrency(int n) {
        db::save_settings({{"concurrency", QString::number(n)}});
        pipeline::apply_concurrency();
    }
};

TEST_F(WorkQueue, PoolGrowsAtOnceAndShrinksWhenIdle) {
    FakeFfmpeg fake("block");
    pipeline::ensure_workers();
    EXPECT_EQ(pipeline::worker_ids(), (std::vector<int>{1, 2}));

    std::vector<qint64> ids;
    for (const QString name : {"A", "B", "C", "D", "E"})
        ids.push_back(project(name));
    for (qint64 id : ids)
        pipeline::enqueue_project(id);
    ASSERT_TRUE(fake.wait_started(2));
    // Five projects less the two being transcoded leaves three; a project that a worker has taken
    // no longer counts as queued.
    EXPECT_EQ(pipeline::queue_length(), 3);

    set_concurrency(4);
    EXPECT_EQ(pipeline::worker_ids(), (std::vector<int>{1, 2, 3, 4}));
    ASSERT_TRUE(fake.wait_started(4)); // the new workers take waiting projects at once
    // Four of the five are now running, so one waits.
    EXPECT_EQ(pipeline::queue_length(), 1);
    // First in, first out.
    EXPECT_EQ(fake.started_destinations().mid(0, 4).contains(test::transcode_target(output("E"))), false);

    set_concurrency(1); // busy workers are never stopped, nor idle ones while work waits
    EXPECT_EQ(pipeline::worker_ids().size(), 4u);
    fake.release();
    ASSERT_TRUE(pipeline::wait_idle(std::chrono::seconds(60)));
    // A worker leaves the pool shortly after its work is done, so the size is polled, not read
    // once.
    ASSERT_TRUE(wait_until([] { return pipeline::worker_ids().size() == 1; }));
    for (qint64 id : ids)
        EXPECT_EQ(status(id), "ready");
}

TEST_F(WorkQueue, AProjectIsQueuedOnceAndAPausedWaiterPausesWhenTaken) {
    // With a single worker B has to wait behind A, which makes every count below certain.
    set_concurrency(1);
    FakeFfmpeg fake("block");
    const qint64 a = project("A");
    const qint64 b = project("B");
    pipeline::enqueue_project(a);
    pipeline::enqueue_project(a);
    pipeline::enqueue_project(b);
    ASSERT_TRUE(fake.wait_started(1));
    // A is running and its second request was dropped, so only B is left in the queue.
    EXPECT_EQ(pipeline::queue_length(), 1);

    pipeline::stop_project(b);    // waiting: keeps its place, flagged
    pipeline::enqueue_project(b); // still has its run state: ignored
    EXPECT_EQ(pipeline::queue_length(), 1);

    // Lets just the first transcode go. Had B started one, it would block and the wait for idle
    // would run out.
    fake.release(1);
    ASSERT_TRUE(pipeline::wait_idle(std::chrono::seconds(60)));
    EXPECT_EQ(status(a), "ready");
    EXPECT_EQ(status(b), "queue");
    EXPECT_EQ(stage(b), "已暂停");
    EXPECT_EQ(fake.started(), 1); // B paused before its first episode

    // Once its worker is done with it, B can be started again.
    fake.release();
    pipeline::enqueue_project(b);
    ASSERT_TRUE(pipeline::wait_idle(std::chrono::seconds(60)));
    EXPECT_EQ(status(b), "ready");
    // Exactly one transcode for each project, A before B: neither the repeated requests nor the
    // pause caused another.
    EXPECT_EQ(fake.started_destinations(), test::transcode_targets({output("A"), output("B")}));
}

TEST_F(WorkQueue, PauseKillsTheRunningChildAtOnce) {
    FakeFfmpeg fake("block", "300000");
    const qint64 a = project("A", 2);
    const qint64 b = project("B", 2);
    pipeline::enqueue_project(a);
    pipeline::enqueue_project(b);
    ASSERT_TRUE(fake.wait_started(2));
    // Read while both transcodes are blocked, so that the very processes running at the pause can
    // be followed.
    const auto pids = fake.started_pids();

    pipeline::stop_all();
    ASSERT_TRUE(pipeline::wait_idle(std::chrono::seconds(30)));
    // The queue can be idle a moment before the system has removed a process, hence the polling.
    for (qint64 pid : pids)
        EXPECT_TRUE(wait_until([pid] { return !test::process_alive(pid); }));
    for (qint64 id : {a, b}) {
        EXPECT_EQ(status(id), "queue");
        EXPECT_EQ(stage(id), "已暂停");
        // The interrupted episode goes back to pending, not to failed, so a later start does it
        // again from the beginning.
        EXPECT_EQ(db::list_episodes(id)[0].status.stored().value(), "pending");
    }
    // A transcode cut short must leave nothing under the final name, where it could pass for a
    // finished episode.
    EXPECT_FALSE(QFileInfo::exists(output("A")));
}

TEST_F(WorkQueue, RetryTouchesOnlyFailedEpisodes) {
    FakeFfmpeg fake("");
    const qint64 id = project("R", 3);
    // The episodes are entered by hand to get one of each state without a run. The third is
    // pending, to show that a retry leaves out unfinished episodes as well as finished ones.
    db::replace_episodes(id, {"1.mp4", "2.mp4", "3.mp4"});
    db::update_episode(id, 1, {{"status", "done"}});
    db::update_episode(id, 2, {{"status", "failed"}});
    db::update_episode(id, 3, {{"status", "pending"}});
    pipeline::enqueue_project(id, /*only_failed=*/true);
    ASSERT_TRUE(pipeline::wait_idle(std::chrono::seconds(60)));
    EXPECT_EQ(fake.started_destinations(), test::transcode_targets({output("R", 2)}));
    EXPECT_EQ(db::list_episodes(id)[1].status.stored().value(), "done");
    EXPECT_EQ(db::list_episodes(id)[2].status.stored().value(), "pending");
}

TEST_F(WorkQueue, AnErrorInOneProjectLeavesTheWorkerServing) {
    // Both projects have to pass through the same worker, so the second succeeds only if the first
    // one's error did not end it.
    set_concurrency(1);
    FakeFfmpeg fake("");
    const qint64 broken = project("坏");
    const qint64 fine = project("好");
    // A file where the broken project's output folder should be.
    const QString root = db::get_settings()["output_dir"];
    // The root may not exist yet, and the blocking file needs it.
    QDir().mkpath(root);
    test::write_file(QDir(root).filePath("坏"), "x");

    pipeline::enqueue_project(broken);
    pipeline::enqueue_project(fine);
    ASSERT_TRUE(pipeline::wait_idle(std::chrono::seconds(60)));
    // The project goes back to the queue state with the reason in its stage text, so it can be
    // started again.
    EXPECT_EQ(status(broken), "queue");
    EXPECT_TRUE(stage(broken).startsWith("处理出错：无法创建输出目录")) << stage(broken).toStdString();
    EXPECT_EQ(status(fine), "ready");
    EXPECT_EQ(pipeline::worker_ids().size(), 1u);
}

// The folder is claimed by one project at a time. A worker passes over a project whose folder is
// in use and takes the next one, so the wait does not hold up the rest.
TEST_F(WorkQueue, ProjectsSharingAnOutputFolderTakeTurns) {
    FakeFfmpeg fake("block");
    // Two projects of one name write into one folder; a third writes elsewhere.
    const qint64 first = project("同名", 1);
    // Its own source folder, because project() would give the second the same one; only the output
    // is meant to be shared.
    const QString other_source = path("src-同名-2");
    QDir().mkpath(other_source);
    QFile::copy(path("clip.mp4"), QDir(other_source).filePath("1.mp4"));
    const qint64 second = db::create_project("同名", other_source, "", 1);
    const qint64 third = project("别处", 1);
    pipeline::enqueue_project(first);
    pipeline::enqueue_project(second);
    pipeline::enqueue_project(third);

    // Two workers: the second project waits, keeping its place, and the third goes ahead.
    ASSERT_TRUE(fake.wait_started(2));
    QStringList started = fake.started_destinations();
    // Either worker may start first, so the position is looked up. The added one turns the index
    // from zero into the start number that release() takes.
    const int first_started = int(started.indexOf(test::transcode_target(output("同名")))) + 1;
    // Both lists are sorted, since only the set of started transcodes is fixed and not their
    // order.
    started.sort();
    QStringList expected = test::transcode_targets({output("同名"), output("别处")});
    expected.sort();
    EXPECT_EQ(started, expected);
    EXPECT_EQ(pipeline::queue_length(), 1);
    EXPECT_EQ(status(second), "queue");

    // It starts only once the first has finished with the folder.
    fake.release(first_started);
    ASSERT_TRUE(wait_until([&] { return status(first) == "ready"; }));
    ASSERT_TRUE(fake.wait_started(3));
    // The third start writes to the same path as the first project's, which identifies it as the
    // second project.
    EXPECT_EQ(fake.started_destinations().last(), test::transcode_target(output("同名")));
    fake.release();
    ASSERT_TRUE(pipeline::wait_idle(std::chrono::seconds(60)));
    for (qint64 id : {first, second, third})
        EXPECT_EQ(status(id), "ready");
}

TEST_F(WorkQueue, AProjectWaitingForItsFolderPausesAtOnce) {
    FakeFfmpeg fake("block");
    const qint64 first = project("同名", 1);
    // The first project's source folder is reused without copying, as this project is paused
    // before it transcodes anything.
    const qint64 second = db::create_project("同名", path("src-同名"), "", 1);
    pipeline::enqueue_project(first);
    pipeline::enqueue_project(second);
    ASSERT_TRUE(fake.wait_started(1));

    pipeline::stop_project(second);
    // The pause must show while the first project still holds the folder, since nothing has been
    // released yet. It is recorded by a worker, hence the polling.
    ASSERT_TRUE(wait_until([&] { return stage(second) == "已暂停"; }));
    EXPECT_EQ(status(second), "queue");
    EXPECT_EQ(fake.started(), 1);
    EXPECT_EQ(status(first), "run");

    fake.release();
    ASSERT_TRUE(pipeline::wait_idle(std::chrono::seconds(60)));
    EXPECT_EQ(status(first), "ready");
}

// The setting is read before the project enters the queue, so the exception leaves nothing behind:
// a wait of zero milliseconds already finds the pool idle.
TEST_F(WorkQueue, ABadConcurrencyIsRefusedBeforeAnythingIsQueued) {
    const qint64 id = project("A");
    db::save_settings({{"concurrency", "many"}});
    EXPECT_THROW(pipeline::enqueue_project(id), std::exception);
    EXPECT_EQ(pipeline::queue_length(), 0);
    EXPECT_TRUE(pipeline::wait_idle(std::chrono::milliseconds(0)));
}

} // namespace
