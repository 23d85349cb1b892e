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

// Runs `body` with the process in the time zone `tz` (a POSIX TZ text), then restores it.
template <class Body> auto in_zone(const char* tz, Body&& body) {
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", tz);
    tzset();
    auto result = body();
    if (before.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    tzset();
    return result;
}

// "+08:00" for a local time eight hours ahead of UTC.
QString offset_text(const QDateTime& local) {
    const int minutes = local.offsetFromUtc() / 60;
    return QStringLiteral("%1%2:%3")
        .arg(minutes < 0 ? '-' : '+')
        .arg(std::abs(minutes) / 60, 2, 10, QLatin1Char('0'))
        .arg(std::abs(minutes) % 60, 2, 10, QLatin1Char('0'));
}

TEST(StartTime, TheFormsOperatorsWrite) {
    struct Case {
        QString text;
        QString stored; // local time, kept with its UTC offset; empty: no start time; "!": refused
    };
    const std::vector<Case> cases = {
        {"22:00", "2025-06-01 22:00"},      // tonight
        {" 8:05 ", "2025-06-02 08:05"},     // already past today: tomorrow
        {"20:15", "2025-06-02 20:15"},      // this very minute has begun: the next one
        {"２２：００", "2025-06-01 22:00"}, // typed with a Chinese input method
        {"2025-06-03 07:30", "2025-06-03 07:30"},
        {"2025/6/3 7:30", "2025-06-03 07:30"},
        {"2024-01-01 00:00", "2024-01-01 00:00"}, // in the past: kept, starts at once
        {"2025-07-01 20:15", "2025-07-01 20:15"}, // 30 days ahead, to the minute
        {"", ""},
        {"   ", ""},
        {"24:00", "!"},
        {"22:60", "!"},
        {"2025-02-30 10:00", "!"},
        {"今晚", "!"},
        {"22", "!"},
        {"2025-06-03", "!"},
        {"2025-07-01 20:16", "!"}, // beyond 30 days
        {"2026-06-01 20:00", "!"},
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
        EXPECT_EQ(when ? rules::stored_start_at(*when) : QString(),
                  c.stored.isEmpty() ? "" : c.stored + offset_text(*when))
            << c.text.toStdString();
        if (when) {
            EXPECT_EQ(rules::read_start_at(rules::stored_start_at(*when)), *when);
        }
    }
    const auto far = rules::parse_start_at("2025-07-02 08:00", NOW);
    ASSERT_TRUE(std::holds_alternative<rules::Refusal>(far));
    EXPECT_TRUE(std::get<rules::Refusal>(far).message.startsWith("定时开始最多提前 30 天"))
        << std::get<rules::Refusal>(far).message.toStdString();
    EXPECT_EQ(rules::read_start_at(QString("nonsense")), std::nullopt);
    EXPECT_EQ(rules::read_start_at(std::nullopt), std::nullopt);
    // A row written before the offset was kept is read as local time, as it was meant.
    EXPECT_EQ(rules::read_start_at(QString("2025-06-01 22:00")), QDateTime(NOW.date(), QTime(22, 0)));
}

TEST(StartTime, TheLabelSaysWhenInLocalTime) {
    const QDate today = NOW.date();
    EXPECT_EQ(rules::start_at_label(QDateTime(today, QTime(22, 0)), NOW), "定时 22:00");
    EXPECT_EQ(rules::start_at_label(QDateTime(today.addDays(1), QTime(8, 5)), NOW), "定时 明天 08:05");
    EXPECT_EQ(rules::start_at_label(QDateTime(today.addDays(2), QTime(8, 5)), NOW), "定时 2025-06-03 08:05");
    EXPECT_EQ(rules::start_at_label(QDateTime(QDate(2027, 1, 5), QTime(22, 0)), NOW),
              "定时 2027-01-05 22:00");
    // One that has passed starts at once, and says so.
    EXPECT_EQ(rules::start_at_label(QDateTime(today, QTime(20, 0)), NOW), "定时已过，立即开始");
    EXPECT_EQ(rules::start_at_label(NOW, NOW), "定时已过，立即开始");
}

// The moment is kept: a machine whose time zone changes starts the project at the same moment,
// shown in its new local time.
TEST(StartTime, AChangeOfTimeZoneDoesNotMoveIt) {
    const QString stored = in_zone("CST-8", [] {
        const auto parsed =
            rules::parse_start_at("2025-06-10 22:00", QDateTime(QDate(2025, 6, 1), QTime(9, 0)));
        return rules::stored_start_at(*std::get<std::optional<QDateTime>>(parsed));
    });
    EXPECT_EQ(stored, "2025-06-10 22:00+08:00");
    const QDateTime utc(QDate(2025, 6, 10), QTime(14, 0), Qt::UTC);
    // A local time means the zone it is read in: it is compared as UTC while still in it.
    const auto [read, label] = in_zone("XYZ+5", [&] {
        const auto when = rules::read_start_at(stored);
        return std::pair{when ? when->toUTC() : QDateTime(),
                         when ? rules::start_at_label(*when, QDateTime(QDate(2025, 6, 1), QTime(9, 0)))
                              : QString()};
    });
    EXPECT_EQ(read, utc);
    EXPECT_EQ(label, "定时 2025-06-10 09:00"); // five hours behind UTC
    EXPECT_EQ(rules::read_start_at(QString("2025-06-10 14:00Z"))->toUTC(), utc);

    // What a queued project shows is worked out from its time when it is shown, in local time.
    db::Project project;
    project.status = status::Stored<status::Project>(status::Project::queue);
    project.start_at = stored;
    project.current_stage = "定时 22:00"; // as the label was written in the first zone
    const QString shown = in_zone(
        "XYZ+5", [&] { return rules::shown_stage(project, QDateTime(QDate(2025, 6, 10), QTime(8, 0))); });
    EXPECT_EQ(shown, "定时 09:00");
    project.start_at = QString();
    EXPECT_EQ(rules::shown_stage(project, NOW), "定时 22:00");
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

    const QDateTime when(QDate::currentDate().addDays(20), QTime(22, 0));
    const QString typed = when.toString("yyyy-MM-dd HH:mm");
    run =
        test::run_cli(dir(), {"project", "create", "--name", "甲", "--source", folder, "--start-at", typed});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(rules::read_start_at(db::get_project(1)->start_at), when);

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
            return err.contains("定时开始，等待至 " + typed.toUtf8());
        },
        std::chrono::seconds(30)))
        << err.toStdString();
    EXPECT_EQ(cli.state(), QProcess::Running); // waiting, not ended
    ::kill(pid_t(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(30000));
    EXPECT_EQ(cli.exitCode(), 130);
    EXPECT_EQ(rules::read_start_at(db::get_project(1)->start_at), when);
    EXPECT_EQ(db::get_project(1)->status.stored().value_or(""), "queue");
}

TEST_F(CliSchedule, ListAndShowSayTheTimeInTheLocalTimeOfTheirMachine) {
    const QString folder = path("素材");
    QDir().mkpath(folder);
    test::write_file(QDir(folder).filePath("第1集.mp4"), "x");
    // Made eight hours ahead of UTC, for 22:00 there three days on.
    const QString day = QDate::currentDate().addDays(3).toString("yyyy-MM-dd");
    auto run = test::run_cli(
        dir(), {"project", "create", "--name", "甲", "--source", folder, "--start-at", day + " 22:00"},
        {"TZ=CST-8"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(db::get_project(1)->start_at.value_or(""), day + " 22:00+08:00");
    // Read five hours behind UTC: the same moment is 09:00 there.
    run = test::run_cli(dir(), {"project", "list"}, {"TZ=XYZ+5"});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.out.contains("定时 " + day + " 09:00")) << run.out.toStdString();
    run = test::run_cli(dir(), {"project", "show", "1"}, {"TZ=XYZ+5"});
    EXPECT_TRUE(run.out.contains("定时 " + day + " 09:00")) << run.out.toStdString();

    // More than 30 days ahead: refused, nothing made.
    const QString far = QDate::currentDate().addDays(40).toString("yyyy-MM-dd") + " 22:00";
    run = test::run_cli(dir(), {"project", "create", "--name", "乙", "--source", folder, "--start-at", far});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("定时开始最多提前 30 天")) << run.err.toStdString();
    // A time that has passed says the project starts at once.
    run = test::run_cli(
        dir(), {"project", "create", "--name", "丙", "--source", folder, "--start-at", "2024-01-01 00:00"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("开始时间已过，运行时立即开始")) << run.err.toStdString();
    run = test::run_cli(dir(), {"project", "list"});
    EXPECT_TRUE(run.out.contains("定时已过，立即开始")) << run.out.toStdString();
    EXPECT_EQ(db::list_projects().size(), 2u);
}

} // namespace
