// A project that waits for its start time: the time as operators write it, the pool that starts
// it then (the clock handed in by the test), and the time kept across a restart.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/db/store.h"
#include "app/life/transitions.h"
#include "app/pipeline/work_queue.h"
#include "app/rules/start_time.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <csignal>
#include <mutex>

using test::FakeFfmpeg;
using test::raw_sql;
using test::raw_text;
using test::wait_until;

namespace {

const QDateTime NOW(QDate(2025, 6, 1), QTime(20, 15, 30));

TEST(StartTime, TheFormsOperatorsWrite) {
    struct Case {
        QString text;
        QString stored; // empty: no start time; "!": refused
    };
    const std::vector<Case> cases = {
        {"22:00", "2025-06-01 22:00"},      // tonight
        {" 8:05 ", "2025-06-02 08:05"},     // already past today: tomorrow
        {"20:15", "2025-06-02 20:15"},      // this very minute has begun: the next one
        {"２２：００", "2025-06-01 22:00"}, // typed with a Chinese input method
        {"2025-06-03 07:30", "2025-06-03 07:30"},
        {"2025/6/3 7:30", "2025-06-03 07:30"},
        {"2024-01-01 00:00", "2024-01-01 00:00"}, // in the past: kept, starts at once
        {"", ""},
        {"   ", ""},
        {"24:00", "!"},
        {"22:60", "!"},
        {"2025-02-30 10:00", "!"},
        {"今晚", "!"},
        {"22", "!"},
        {"2025-06-03", "!"},
    };
    for (const Case& c : cases) {
        const auto parsed = rules::parse_start_at(c.text, NOW);
        if (c.stored == "!") {
            ASSERT_TRUE(std::holds_alternative<rules::Refusal>(parsed)) << c.text.toStdString();
            EXPECT_EQ(std::get<rules::Refusal>(parsed).title, "开始时间无效");
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::optional<QDateTime>>(parsed)) << c.text.toStdString();
        const auto& when = std::get<std::optional<QDateTime>>(parsed);
        EXPECT_EQ(when ? rules::stored_start_at(*when) : QString(), c.stored) << c.text.toStdString();
        if (when) {
            EXPECT_EQ(rules::read_start_at(rules::stored_start_at(*when)), *when);
        }
    }
    EXPECT_EQ(rules::read_start_at(QString("nonsense")), std::nullopt);
    EXPECT_EQ(rules::read_start_at(std::nullopt), std::nullopt);
    EXPECT_EQ(rules::start_at_label(QDateTime(NOW.date(), QTime(22, 0)), NOW), "定时 22:00");
    EXPECT_EQ(rules::start_at_label(QDateTime(NOW.date().addDays(1), QTime(8, 5)), NOW), "定时 06-02 08:05");
}

// A clock the test sets; the pool reads it from its workers.
class TestClock {
public:
    explicit TestClock(QDateTime t) : now_(std::move(t)) {}
    QDateTime now() const {
        std::lock_guard guard(lock_);
        return now_;
    }
    void set(const QDateTime& t) {
        std::lock_guard guard(lock_);
        now_ = t;
    }

private:
    mutable std::mutex lock_;
    QDateTime now_;
};

class Schedule : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        db::save_settings({{"hw_accel", "cpu"}, {"output_spec", "64x64"}, {"concurrency", "1"}});
        test::make_clip(path("clip.mp4"));
        pipeline::work_queue().set_clock([this] { return clock_.now(); });
    }
    void TearDown() override {
        pipeline::stop_all();
        EXPECT_TRUE(pipeline::wait_idle(std::chrono::seconds(30)));
        pipeline::work_queue().set_clock({});
    }
    qint64 project(const QString& name) {
        const QString folder = path("src-" + name);
        QDir().mkpath(folder);
        QFile::copy(path("clip.mp4"), QDir(folder).filePath("1.mp4"));
        return db::create_project(name, folder, "", 1);
    }
    void schedule(qint64 id, const QDateTime& when) {
        life::scheduled(id, rules::stored_start_at(when), rules::start_at_label(when, clock_.now()));
    }
    QString status(qint64 id) const { return db::get_project(id)->status.stored().value_or(""); }
    QString stage(qint64 id) const { return db::get_project(id)->current_stage.value_or(""); }
    QString start_at(qint64 id) const { return db::get_project(id)->start_at.value_or(""); }

    TestClock clock_{NOW};
};

TEST_F(Schedule, TheProjectStartsAtItsTimeNotBefore) {
    FakeFfmpeg fake("block");
    const qint64 late = project("晚上");
    const qint64 now = project("现在");
    schedule(late, QDateTime(NOW.date(), QTime(22, 0)));
    EXPECT_EQ(stage(late), "定时 22:00");
    pipeline::enqueue_project(late);
    pipeline::enqueue_project(now);

    // The one worker passes over the waiting project to the one behind it.
    ASSERT_TRUE(fake.wait_started(1));
    EXPECT_TRUE(fake.started_destinations().first().contains("现在"));
    fake.release();
    ASSERT_TRUE(wait_until([&] { return status(now) == "ready"; }));
    EXPECT_EQ(pipeline::queue_length(), 1);
    EXPECT_EQ(pipeline::work_queue().start_time(late), QDateTime(NOW.date(), QTime(22, 0)));

    // A moment before its time the worker still passes over it, to a project queued after it.
    clock_.set(QDateTime(NOW.date(), QTime(21, 59, 59, 900)));
    const qint64 between = project("之间");
    pipeline::enqueue_project(between);
    ASSERT_TRUE(fake.wait_started(2));
    EXPECT_TRUE(fake.started_destinations().last().contains("之间"));
    ASSERT_TRUE(wait_until([&] { return status(between) == "ready"; }));
    EXPECT_EQ(status(late), "queue");
    EXPECT_EQ(fake.started(), 2);

    // The time comes without a wake-up: the waiting worker looks again within a second.
    clock_.set(QDateTime(NOW.date(), QTime(22, 0, 1)));
    ASSERT_TRUE(wait_until([&] { return status(late) == "ready"; }, std::chrono::seconds(5)));
    EXPECT_EQ(start_at(late), ""); // used up
    EXPECT_EQ(fake.started(), 3);
}

TEST_F(Schedule, PausingOrStartingByHandClearsTheTimeAndEndingTheProcessKeepsIt) {
    const qint64 a = project("甲");
    const qint64 b = project("乙");
    const qint64 c = project("丙");
    for (qint64 id : {a, b, c}) {
        schedule(id, NOW.addSecs(3600));
        pipeline::enqueue_project(id);
    }
    EXPECT_EQ(pipeline::queue_length(), 3);

    pipeline::pause_by_hand(a);
    EXPECT_EQ(status(a), "queue");
    EXPECT_EQ(stage(a), "已暂停");
    EXPECT_EQ(start_at(a), "");

    pipeline::start_now(b);
    ASSERT_TRUE(wait_until([&] { return status(b) == "ready"; }));
    EXPECT_EQ(start_at(b), "");

    // The process ends its work (the client closing, the CLI's Ctrl+C): C leaves this process's
    // queue at once, still waiting in the store for its time.
    pipeline::stop_all();
    ASSERT_TRUE(pipeline::wait_idle(std::chrono::seconds(5)));
    EXPECT_EQ(status(c), "queue");
    EXPECT_EQ(start_at(c), rules::stored_start_at(NOW.addSecs(3600)));
    EXPECT_EQ(stage(c), "定时 21:15");

    // The next start takes it up again; a time that passed meanwhile starts it at once.
    clock_.set(NOW.addSecs(7200));
    EXPECT_EQ(pipeline::resume_schedules(), std::vector<qint64>{c});
    ASSERT_TRUE(wait_until([&] { return status(c) == "ready"; }));
    EXPECT_EQ(pipeline::resume_schedules(), std::vector<qint64>{});
}

TEST_F(Schedule, AStoreWithoutTheColumnGainsItAndKeepsItsRows) {
    // The projects table as an older version made it.
    raw_sql("DROP TABLE projects");
    raw_sql("CREATE TABLE projects (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
            " source_dir TEXT NOT NULL, licensor TEXT DEFAULT '', status TEXT DEFAULT 'queue',"
            " current_stage TEXT DEFAULT '排队中，等待制作', progress REAL DEFAULT 0,"
            " total_episodes INTEGER DEFAULT 0, done_episodes INTEGER DEFAULT 0,"
            " output_name TEXT DEFAULT '', created_at TEXT, updated_at TEXT)");
    raw_sql("INSERT INTO projects(name, source_dir, status) VALUES('旧剧', '/素材', 'ready')");
    raw_sql("PRAGMA user_version = 2");
    db::init_db();
    EXPECT_EQ(raw_text("PRAGMA user_version"), QString::number(db::SCHEMA_VERSION));
    const auto kept = db::get_project(1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name, "旧剧");
    EXPECT_EQ(kept->status.stored().value_or(""), "ready");
    EXPECT_EQ(kept->start_at.value_or("-"), "");
}

class CliSchedule : public test::TempStore {};

TEST_F(CliSchedule, RunWaitsSayingUntilWhenAndCtrlCKeepsTheTime) {
    const QString folder = path("素材");
    QDir().mkpath(folder);
    test::write_file(QDir(folder).filePath("第1集.mp4"), "x");
    auto run = test::run_cli(
        dir(), {"project", "create", "--name", "甲", "--source", folder, "--start-at", "25:00"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("开始时间无效")) << run.err.toStdString();
    EXPECT_TRUE(db::list_projects().empty());

    run = test::run_cli(
        dir(), {"project", "create", "--name", "甲", "--source", folder, "--start-at", "2099-12-31 22:00"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(db::get_project(1)->start_at.value_or(""), "2099-12-31 22:00");

    QProcess cli;
    cli.setProgram(test::cli_program());
    cli.setArguments({"--data-dir", dir(), "run"});
    cli.start();
    ASSERT_TRUE(cli.waitForStarted());
    QByteArray err;
    ASSERT_TRUE(wait_until(
        [&] {
            cli.waitForReadyRead(50);
            err += cli.readAllStandardError();
            return err.contains("定时开始，等待至 2099-12-31 22:00");
        },
        std::chrono::seconds(30)))
        << err.toStdString();
    EXPECT_EQ(cli.state(), QProcess::Running); // waiting, not ended
    ::kill(pid_t(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(30000));
    EXPECT_EQ(cli.exitCode(), 130);
    EXPECT_EQ(db::get_project(1)->start_at.value_or(""), "2099-12-31 22:00");
    EXPECT_EQ(db::get_project(1)->status.stored().value_or(""), "queue");
}

} // namespace
