// The inbox after a process died while taking folders: a kill between a project and the record
// that its folder was taken, a project made from a folder whose record never came, and projects
// taken but never run. `watch --once` takes each folder once and runs what the inbox took.

#include "app/db/inbox_folders.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/db/status.h"
#include "app/pipeline/inbox.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QProcess>

namespace {

class InboxRecovery : public test::TempStore {
protected:
    void SetUp() override {
        test::TempStore::SetUp();
        QDir().mkpath(inbox());
        db::save_settings({{"inbox_dir", inbox()},
                           {"inbox_settle_seconds", "1"},
                           {"hw_accel", "cpu"},
                           {"output_spec", "64x64"},
                           {"subtitle_mode", "none"},
                           // Intake itself is tested here, not the hold for a filing number.
                           {"inbox_hold_without_filing", "0"}});
    }
    QString inbox() const { return path("收件箱"); }
    // A series folder with one real episode.
    QString series(const QString& name) const {
        const QString folder = QDir(inbox()).filePath(name);
        QDir().mkpath(folder);
        test::make_clip(QDir(folder).filePath("第1集.mp4"), 0.5);
        return folder;
    }
    static QString status_of(const db::Project& p) { return p.status.stored().value_or(""); }
};

TEST_F(InboxRecovery, AKillBetweenAProjectAndItsRecordLeavesTheFolderToBeTakenOnce) {
    series("剧A");
    QProcess killed;
    killed.start(test::inbox_killed_program(), {dir()});
    ASSERT_TRUE(killed.waitForFinished(60000));
    ASSERT_EQ(killed.exitStatus(), QProcess::CrashExit) << killed.readAllStandardError().toStdString();

    auto run = test::run_cli(dir(), {"watch", "--once"});
    EXPECT_EQ(run.code, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_FALSE(run.out.contains("已有同名项目")) << run.out.toStdString();
    auto projects = db::list_projects();
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].name, "剧A");
    EXPECT_EQ(status_of(projects[0]), "ready");

    run = test::run_cli(dir(), {"watch", "--once"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out.trimmed(), "收件箱：没有新的文件夹。");
    EXPECT_EQ(db::list_projects().size(), 1u);
}

// What a kill between the two writes left when they were not one transaction: the project
// exists, the folder's record still says it was settling.
TEST_F(InboxRecovery, AProjectMadeFromTheFolderCountsAsItsTaking) {
    const QString folder = series("剧A");
    db::save_inbox_folder({folder,
                           db::InboxState::settling,
                           pipeline::contents_signature(folder),
                           QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::ISODateWithMs),
                           0,
                           {},
                           false});
    const qint64 id = db::create_project("剧A", QDir::toNativeSeparators(folder), "", 1);

    const auto run = test::run_cli(dir(), {"watch", "--once"});
    EXPECT_EQ(run.code, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_FALSE(run.out.contains("已有同名项目")) << run.out.toStdString();
    ASSERT_EQ(db::list_projects().size(), 1u);
    EXPECT_EQ(status_of(*db::get_project(id)), "ready");
    const auto rows = db::list_inbox_folders();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, db::InboxState::taken);
    EXPECT_EQ(rows[0].project_id, id);
}

TEST_F(InboxRecovery, WatchOnceRunsTheInboxProjectsAnEarlierLookLeftQueued) {
    series("剧A");
    // A queued project that did not come from the inbox is not the inbox's to run.
    const QString elsewhere = path("别处");
    QDir().mkpath(elsewhere);
    test::make_clip(QDir(elsewhere).filePath("1.mp4"), 0.5);
    const qint64 other = db::create_project("别的", elsewhere, "", 1);
    // The look that took the folder ended before its project ran (the process was killed).
    QDateTime now = QDateTime::currentDateTime().addDays(-1);
    pipeline::Inbox watcher([&] { return now; }, false);
    watcher.scan();
    now = QDateTime::currentDateTime();
    const auto step = watcher.scan();
    ASSERT_EQ(step.created.size(), 1u);
    const qint64 id = step.created[0].id;
    ASSERT_EQ(status_of(*db::get_project(id)), "queue");

    const auto run = test::run_cli(dir(), {"watch", "--once"});
    EXPECT_EQ(run.code, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(status_of(*db::get_project(id)), "ready") << run.out.toStdString();
    EXPECT_EQ(status_of(*db::get_project(other)), "queue");
}

} // namespace
