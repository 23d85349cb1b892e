// The watched inbox: a sub-folder becomes a project once its contents hold still, once only,
// remembered in the store; folders still being written, changed later, without videos, an
// inbox that goes away and comes back, places an inbox may not be, and `watch --once`.

#include "app/db/inbox_folders.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/db/status.h"
#include "app/db/store.h"
#include "app/pipeline/inbox.h"
#include "app/rules/settings_rules.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <csignal>
#include <thread>

namespace {

class Inbox : public test::TempStore {
protected:
    void SetUp() override {
        test::TempStore::SetUp();
        QDir().mkpath(inbox());
        // Series here come without filing numbers: they start at once rather than waiting for one
        // (the hold has tests of its own).
        db::save_settings(
            {{"inbox_dir", inbox()}, {"inbox_settle_seconds", "2"}, {"inbox_hold_without_filing", "0"}});
    }
    QString inbox() const { return path("收件箱"); }
    // A series folder in the inbox with the given files (relative paths; content does not
    // matter to a scan).
    QString series(const QString& name, const QStringList& files) {
        const QString folder = QDir(inbox()).filePath(name);
        QDir().mkpath(folder);
        for (const QString& file : files) {
            QDir().mkpath(QFileInfo(QDir(folder).filePath(file)).absolutePath());
            test::write_file(QDir(folder).filePath(file), "x");
        }
        return folder;
    }
    // The watcher's clock, moved by the test.
    pipeline::Clock clock() {
        return [this] { return now_; };
    }
    void advance(double seconds) { now_ = now_.addMSecs(qint64(seconds * 1000)); }
    static QStringList names(const pipeline::InboxStep& step) {
        QStringList out;
        for (const auto& row : step.created)
            out << row.name;
        return out;
    }

    QDateTime now_ = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
};

void append(const QString& file, const QByteArray& bytes) {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::Append));
    out.write(bytes);
}

TEST_F(Inbox, AFolderIsTakenOnceItsContentsHeldStillAndOnlyOnce) {
    series("剧A", {"第1集.mp4", "第2集.mp4"});
    series("剧B", {"第1集.mp4", "花絮/拍摄.mp4"}); // nested folders count towards the contents
    series("空的", {});
    series("文档", {"说明.txt"});
    pipeline::Inbox watcher(clock(), false);

    auto step = watcher.scan();
    EXPECT_TRUE(step.created.empty());
    EXPECT_EQ(step.settling, 4);
    EXPECT_TRUE(step.summary().isEmpty());
    advance(1.9);
    step = watcher.scan();
    EXPECT_TRUE(step.created.empty());
    EXPECT_EQ(step.settling, 4);

    advance(0.1);
    step = watcher.scan();
    EXPECT_EQ(names(step), (QStringList{"剧A", "剧B"}));
    EXPECT_EQ(step.created[0].episodes, 2);
    EXPECT_EQ(step.created[1].episodes, 1);
    ASSERT_EQ(step.skipped.size(), 2u);
    EXPECT_EQ(step.skipped[0].name, "文档");
    EXPECT_EQ(step.skipped[0].reason, "没有视频文件");
    EXPECT_EQ(step.skipped[1].name, "空的");
    EXPECT_EQ(step.summary(), "收件箱：新建 2 个项目 · 跳过 2 个");
    EXPECT_TRUE(step.lines().contains(QStringLiteral("跳过「空的」：没有视频文件")));
    const auto projects = db::list_projects();
    ASSERT_EQ(projects.size(), 2u);
    for (const auto& project : projects)
        EXPECT_EQ(project.status, status::Project::queue);

    advance(60);
    step = watcher.scan();
    EXPECT_FALSE(step.eventful()) << step.summary().toStdString();
    // A watcher that starts afresh (the client or the CLI started again) reads the same memory.
    pipeline::Inbox restarted(clock(), false);
    advance(60);
    step = restarted.scan();
    EXPECT_FALSE(step.eventful()) << step.summary().toStdString();
    EXPECT_EQ(step.settling, 0);
    EXPECT_EQ(db::list_projects().size(), 2u);
}

TEST_F(Inbox, EveryKindOfChangeStartsTheWaitAgain) {
    struct Case {
        const char* what;
        std::function<void(const QString& folder)> change;
    };
    const std::vector<Case> cases = {
        {"a file added", [](const QString& f) { test::write_file(f + "/第3集.mp4", "x"); }},
        {"a file removed", [](const QString& f) { QFile::remove(f + "/第2集.mp4"); }},
        {"a file grown", [](const QString& f) { append(f + "/第1集.mp4", "more"); }},
        {"a nested file grown", [](const QString& f) { append(f + "/花絮/拍摄.mp4", "more"); }},
        {"a hidden part file", [](const QString& f) { test::write_file(f + "/.第3集.mp4.part", "x"); }},
        {"a file renamed", [](const QString& f) { QFile::rename(f + "/第2集.mp4", f + "/第02集.mp4"); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("剧%1").arg(++n);
        const QString folder = series(name, {"第1集.mp4", "第2集.mp4", "花絮/拍摄.mp4"});
        pipeline::Inbox watcher(clock(), false);
        watcher.scan();
        advance(1.5);
        c.change(folder);
        EXPECT_TRUE(watcher.scan().created.empty()); // changed: waits from now
        advance(1.5);
        EXPECT_TRUE(watcher.scan().created.empty()); // 3 s after the first look, 1.5 s after the change
        advance(0.5);
        EXPECT_EQ(names(watcher.scan()), QStringList{name});
    }
}

TEST_F(Inbox, AFolderStillBeingWrittenIsNeverTaken) {
    const QString folder = series("正在复制", {});
    const QString file = QDir(folder).filePath("第1集.mp4");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return;
        while (!stop) {
            out.write(QByteArray(4096, 'v'));
            out.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // a copy, not a disk filler
        }
    });
    pipeline::Inbox watcher(clock(), false);
    for (int round = 0; round < 4; ++round) {
        const auto step = watcher.scan();
        const qint64 seen = QFileInfo(file).size();
        EXPECT_TRUE(step.created.empty()) << "round " << round;
        // The copy goes on past what the last look can have seen, and longer than the settle time.
        ASSERT_TRUE(test::wait_until([&] { return QFileInfo(file).size() > seen; }));
        advance(5);
    }
    stop = true;
    writer.join();
    EXPECT_TRUE(watcher.scan().created.empty()); // the copy's last state is first seen now
    advance(2);
    const auto step = watcher.scan();
    ASSERT_EQ(names(step), QStringList{"正在复制"});
    EXPECT_EQ(step.created[0].episodes, 1);
}

TEST_F(Inbox, AChangeAfterTakingIsReportedOnceAndASkippedFolderIsLookedAtAgain) {
    const QString taken = series("剧A", {"第1集.mp4"});
    const QString empty = series("剧B", {});
    pipeline::Inbox watcher(clock(), false);
    watcher.scan();
    advance(2);
    auto step = watcher.scan();
    ASSERT_EQ(names(step), QStringList{"剧A"});
    ASSERT_EQ(step.skipped.size(), 1u);
    const qint64 id = step.created[0].id;

    test::write_file(taken + "/第2集.mp4", "x");
    test::write_file(empty + "/第1集.mp4", "x"); // the series arrives in the folder left out
    step = watcher.scan();
    ASSERT_EQ(step.changed.size(), 1u);
    EXPECT_EQ(step.changed[0].name, "剧A");
    EXPECT_EQ(step.changed[0].reason, QStringLiteral("接收后内容有变动，未再次接收（项目 #%1）").arg(id));
    EXPECT_EQ(step.summary(), "收件箱：新建 0 个项目 · 接收后有变动 1 个");
    EXPECT_TRUE(step.created.empty());
    advance(2);
    step = watcher.scan();
    EXPECT_TRUE(step.changed.empty()); // said once
    EXPECT_EQ(names(step), QStringList{"剧B"});
    test::write_file(taken + "/第3集.mp4", "x");
    advance(10);
    EXPECT_FALSE(watcher.scan().eventful());
    EXPECT_EQ(db::list_projects().size(), 2u);
    EXPECT_EQ(db::get_project(id)->total_episodes, 1);
}

TEST_F(Inbox, AFolderNamedLikeAProjectIsSkippedWithTheReasonOnce) {
    db::create_project("剧A", path("别处"), "", 1);
    series("剧A", {"第1集.mp4"});
    pipeline::Inbox watcher(clock(), false);
    watcher.scan();
    advance(2);
    auto step = watcher.scan();
    ASSERT_EQ(step.skipped.size(), 1u);
    EXPECT_EQ(step.skipped[0].reason, "已有同名项目");
    EXPECT_EQ(step.summary(), "收件箱：新建 0 个项目 · 跳过 1 个");
    advance(10);
    EXPECT_FALSE(watcher.scan().eventful());
}

// A link in the inbox is followed only where the inbox itself could be: never into a delivery,
// never around the output folder, never into a project's sources.
TEST_F(Inbox, ALinkedFolderIsTakenOnlyWhereTheInboxCouldBe) {
    const QString output = path("盘/输出");
    db::save_settings({{"output_dir", output}});
    const auto folder_with_video = [](const QString& folder) {
        QDir().mkpath(folder);
        test::write_file(QDir(folder).filePath("第1集.mp4"), "x");
        return folder;
    };
    const QString delivered = folder_with_video(QDir(output).filePath("剧A"));
    db::create_project("剧A", folder_with_video(path("素材/剧A")), "", 1);
    const QString source_b = folder_with_video(path("素材/剧B"));
    db::create_project("剧B", source_b, "", 1);
    folder_with_video(QDir(output).filePath("散落"));
    const QString holds_output = path("盘"); // the output folder is one of its folders
    test::write_file(QDir(holds_output).filePath("第1集.mp4"), "x");
    const QString fine = folder_with_video(path("别处/剧C"));
    struct Case {
        const char* link;
        QString target;
        QString reason; // empty: taken
    };
    const QString delivery_reason = "位于输出目录之内（%1）：交付的成片不能当作新剧接收";
    const std::vector<Case> cases = {
        {"交付链接", delivered, delivery_reason.arg(QDir::toNativeSeparators(delivered))},
        {"输出链接", output, delivery_reason.arg(QDir::toNativeSeparators(output))},
        {"散落链接", QDir(output).filePath("散落"),
         delivery_reason.arg(QDir::toNativeSeparators(QDir(output).filePath("散落")))},
        {"盘链接", holds_output,
         QStringLiteral("包含输出目录（%1）：交付的成片不能当作新剧接收")
             .arg(QDir::toNativeSeparators(output))},
        {"源链接", source_b,
         QStringLiteral("位于项目的源文件夹之内（%1）：源文件不能当作新剧接收")
             .arg(QDir::toNativeSeparators(source_b))},
        {"剧C", fine, ""},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(QFile::link(c.target, QDir(inbox()).filePath(c.link))) << c.link;
    pipeline::Inbox watcher(clock(), false);
    watcher.scan();
    advance(2);
    const auto step = watcher.scan();
    EXPECT_EQ(names(step), QStringList{"剧C"});
    for (const Case& c : cases) {
        if (c.reason.isEmpty())
            continue;
        const auto note = std::find_if(step.skipped.begin(), step.skipped.end(),
                                       [&](const pipeline::InboxNote& n) { return n.name == c.link; });
        ASSERT_NE(note, step.skipped.end()) << c.link;
        EXPECT_EQ(note->reason, c.reason) << c.link;
    }
    EXPECT_EQ(db::list_projects().size(), 3u);
}

TEST_F(Inbox, AnInboxThatGoesAwayIsReportedAndWatchedAgainWhenBack) {
    series("剧A", {"第1集.mp4"});
    pipeline::Inbox watcher(clock(), false);
    watcher.scan();
    ASSERT_TRUE(QDir().rename(inbox(), path("拔掉的盘")));

    advance(2);
    auto step = watcher.scan();
    EXPECT_TRUE(step.problem.startsWith("收件箱不可用")) << step.problem.toStdString();
    EXPECT_TRUE(step.problem_is_new);
    EXPECT_EQ(step.summary(), step.problem);
    EXPECT_TRUE(step.lines().contains(step.problem));
    step = watcher.scan();
    EXPECT_FALSE(step.problem.isEmpty());
    EXPECT_FALSE(step.problem_is_new); // said once
    EXPECT_TRUE(step.lines().isEmpty());

    ASSERT_TRUE(QDir().rename(path("拔掉的盘"), inbox()));
    step = watcher.scan();
    EXPECT_TRUE(step.problem.isEmpty());
    EXPECT_TRUE(step.recovered);
    EXPECT_EQ(names(step), QStringList{"剧A"}); // its contents held still meanwhile
}

TEST_F(Inbox, AnInboxOffOrInAPlaceItMayNotBeTakesNothing) {
    series("剧A", {"第1集.mp4"});
    db::save_settings({{"inbox_dir", ""}});
    EXPECT_TRUE(pipeline::Inbox(clock(), false).scan().off);
    EXPECT_TRUE(pipeline::inbox_problem().isEmpty());

    // A project whose source holds the inbox: the inbox would take that project's files.
    db::save_settings({{"inbox_dir", inbox()}});
    db::create_project("全部素材", dir(), "", 1);
    pipeline::Inbox watcher(clock(), false);
    watcher.scan();
    advance(5);
    const auto step = watcher.scan();
    EXPECT_TRUE(step.created.empty());
    EXPECT_TRUE(step.problem.contains("源文件夹")) << step.problem.toStdString();
    EXPECT_EQ(pipeline::inbox_problem(), step.problem);
    EXPECT_EQ(db::list_projects().size(), 1u);
}

TEST_F(Inbox, TheLocationAndTheSettleTimeAreChecked) {
    QTemporaryDir root;
    const QString output = root.filePath("output");
    const QString source = root.filePath("素材/剧A");
    QDir().mkpath(output);
    QDir().mkpath(source);
    const QString inside_output = "收件箱不能设在输出目录之内：交付的成片会被当作新剧接收。";
    const QString holds_output = "输出目录不能设在收件箱之内：交付的成片会被当作新剧接收。";
    const QString in_source =
        QStringLiteral("收件箱不能设在项目的源文件夹之内（%1）：源文件会被当作新剧接收。")
            .arg(QDir::toNativeSeparators(source));
    const QString settle = "收件箱稳定时间需要填写不小于 1 的整数（秒）。";
    struct Case {
        QString inbox;
        QString seconds;
        QString refusal; // empty: accepted
    };
    const std::vector<Case> cases = {
        {"", "60", ""},
        {root.filePath("收件箱"), "60", ""},
        {root.filePath("收件箱"), " ３0 ", ""},
        {output, "60", inside_output},
        {output + "/收件箱", "60", inside_output},
        {output + "/../output/新剧", "60", inside_output},
        {root.path(), "60", holds_output},
        {source, "60", in_source},
        {source + "/新剧", "60", in_source},
        {root.filePath("素材"), "60", ""}, // holds a source: the source is left alone as taken
        {root.filePath("收件箱"), "0", settle},
        {root.filePath("收件箱"), "-5", settle},
        {root.filePath("收件箱"), "1.5", settle},
        {root.filePath("收件箱"), "一分钟", settle},
        {root.filePath("收件箱"), "", settle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.inbox + " / " + c.seconds).toStdString());
        db::Settings values = db::default_settings();
        values.set("output_dir", output);
        values.set("inbox_dir", c.inbox);
        values.set("inbox_settle_seconds", c.seconds);
        const auto refusal = rules::validate_settings(values, {source});
        EXPECT_EQ(refusal ? refusal->message : QString(), c.refusal);
        if (!refusal) {
            EXPECT_EQ(values.value("inbox_settle_seconds"), c.seconds.trimmed() == "３0" ? "30" : c.seconds);
        }
    }
}

TEST_F(Inbox, AnOlderStoreGainsTheMemoryAndKeepsItsRows) {
    test::raw_sql("DROP TABLE inbox_folders");
    test::raw_sql("INSERT INTO projects(name, source_dir, status) VALUES('旧剧', '/素材', 'ready')");
    test::raw_sql("PRAGMA user_version = 7");
    db::init_db();
    EXPECT_EQ(test::raw_text("PRAGMA user_version"), QString::number(db::SCHEMA_VERSION));
    EXPECT_EQ(test::raw_text("SELECT name FROM projects"), "旧剧");
    db::save_inbox_folder({"/收件箱/剧A", db::InboxState::taken, "abc", "", 1, "", false});
    const auto rows = db::list_inbox_folders();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, db::InboxState::taken);
    EXPECT_EQ(rows[0].project_id, 1);
}

TEST_F(Inbox, WatchOnceCreatesAndProcessesWhatSettledAndNothingTwice) {
    db::save_settings({{"inbox_settle_seconds", "1"}});
    test::make_clip(QDir(series("样片", {})).filePath("第1集.mp4"), 0.5);
    // Each look is a new process: the memory of the first carries the wait into the later ones.
    test::CliRun run = test::run_cli(dir(), {"watch", "--once"});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), "收件箱：1 个文件夹仍在变动，稍后再接收。");
    ASSERT_TRUE(test::wait_until([&] {
        run = test::run_cli(dir(), {"watch", "--once"});
        return run.out.contains("新建项目");
    }));
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("新建项目 #1「样片」：1 集，已排队")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("收件箱：新建 1 个项目")) << run.out.toStdString();
    EXPECT_EQ(db::get_project(1)->status, status::Project::ready);
    EXPECT_TRUE(QFile::exists(QDir(db::get_settings().value("output_dir")).filePath("样片/第1集.mp4")));

    run = test::run_cli(dir(), {"watch", "--once"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out.trimmed(), "收件箱：没有新的文件夹。");
    EXPECT_EQ(db::list_projects().size(), 1u);
}

TEST_F(Inbox, WatchGoesOnUntilInterruptedAndRunsWhatArrives) {
    db::save_settings({{"inbox_settle_seconds", "1"}});
    QProcess watch;
    watch.start(test::cli_program(), {"--data-dir", dir(), "watch"});
    ASSERT_TRUE(watch.waitForStarted());
    QString out;
    const auto printed = [&](const QString& text) {
        return test::wait_until([&] {
            watch.waitForReadyRead(100);
            out += QString::fromUtf8(watch.readAllStandardOutput());
            return out.contains(text);
        });
    };
    // Dropped in while it watches: copied in one piece after the watch began.
    const QString drop = path("复制中");
    QDir().mkpath(drop);
    test::make_clip(QDir(drop).filePath("第1集.mp4"), 0.5);
    ASSERT_TRUE(QDir().rename(drop, QDir(inbox()).filePath("新剧")));
    ASSERT_TRUE(printed("收件箱：新建 1 个项目")) << out.toStdString();
    EXPECT_TRUE(out.contains("新建项目 #1「新剧」：1 集，已排队")) << out.toStdString();
    ASSERT_TRUE(test::wait_until([] { return db::get_project(1)->status == status::Project::ready; }));

    ::kill(pid_t(watch.processId()), SIGINT);
    ASSERT_TRUE(watch.waitForFinished(30000));
    EXPECT_EQ(watch.exitCode(), 130);
    EXPECT_TRUE(QString::fromUtf8(watch.readAllStandardError()).contains("已停止监视收件箱"));
    EXPECT_EQ(db::list_projects().size(), 1u);
}

TEST_F(Inbox, WatchRefusesWithoutAUsableInbox) {
    db::save_settings({{"inbox_dir", ""}});
    auto run = test::run_cli(dir(), {"watch", "--once"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err.trimmed(),
              "未设置收件箱：请先设置 inbox_dir（vantorel-cli settings set inbox_dir=目录）。");
    db::save_settings({{"inbox_dir", path("没有这个盘")}});
    run = test::run_cli(dir(), {"watch"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.startsWith("收件箱不可用")) << run.err.toStdString();
    run = test::run_cli(dir(), {"settings", "set", "inbox_dir=" + db::get_settings().value("output_dir")});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err.trimmed(), "收件箱不能设在输出目录之内：交付的成片会被当作新剧接收。");
}

} // namespace
