// vantorel-cli's processing commands as a user runs them: real processes, real signals.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <nlohmann/json.hpp>

using test::FakeFfmpeg;
using test::raw_text;
using test::run_cli;
using test::wait_until;

namespace {

// Drives the processing commands as real child processes and checks what they leave behind: exit
// codes, output files and the project and episode rows, which the test process reads from the same
// store. Tests that must catch the CLI in the middle of its work create a FakeFfmpeg first, start
// the CLI in the background, wait until the fake has been started, and only then send a signal or
// look at the state. A blocked fake has to be released before a run can be expected to finish.
class CliPipeline : public test::TempStore {
protected:
    // The base set-up comes first, because the settings and the source folder belong in the store
    // it prepares. The 720x1280 saved here is the size the probe of a finished episode expects.
    void SetUp() override {
        TempStore::SetUp();
        db::save_settings({{"hw_accel", "cpu"}, {"output_spec", "720x1280"}});
        QDir().mkpath(source());
    }
    // Without a name this is the source folder itself.
    QString source(const QString& name = {}) const {
        return name.isEmpty() ? path("素材") : QDir(path("素材")).filePath(name);
    }
    // Reads output_dir from the store at each call and expects the files in a folder named after
    // the project.
    QString out(const QString& project, const QString& name) const {
        return QDir(db::get_settings()["output_dir"]).filePath(project + "/" + name);
    }
    // A CLI process left running in the background.
    std::unique_ptr<QProcess> start_cli(const QStringList& args) {
        // The destructor of QProcess kills a process that is still running, so a failed ASSERT in
        // mid-test does not leave the CLI behind.
        auto process = std::make_unique<QProcess>();
        process->start(test::cli_program(), QStringList{"--data-dir", dir()} + args);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }
    // Asks the store at each call, so it can be polled while a CLI process is changing the row. A
    // missing stored status becomes "", which matches no expected value.
    QString status(qint64 id) const { return db::get_project(id)->status.stored().value_or(""); }
};

TEST_F(CliPipeline, ProcessesASeriesAndRetriesTheBrokenEpisode) {
    test::make_clip(source("第1集.mp4"), 1.0, "320x240", test::Subtitles::MovText);
    test::write_file(source("第2集.mp4"), "corrupt");
    test::make_clip(source("第3集.mp4"), 1.0, "320x240");

    auto created = run_cli(dir(), {"--json", "project", "create", "--name", "样片", "--source", source()});
    ASSERT_EQ(created.code, 0) << created.err.toStdString();
    const qint64 id = nlohmann::json::parse(created.out.toStdString())["id"];

    auto first = run_cli(dir(), {"--json", "process", QString::number(id)});
    EXPECT_EQ(first.code, 1); // an episode failed
    EXPECT_TRUE(first.err.contains("完成，1 集失败（第 2 集），可重试")) << first.err.toStdString();
    const auto after = nlohmann::json::parse(first.out.toStdString());
    EXPECT_EQ(after[0]["status"], "queue");
    EXPECT_EQ(after[0]["progress"], 66.7);
    // Stored as queue, shown as what it is; the count is of episodes delivered.
    EXPECT_EQ(after[0]["shown_status"], "有失败");
    const auto listed = run_cli(dir(), {"project", "list"});
    EXPECT_TRUE(listed.out.contains("有失败")) << listed.out.toStdString();
    EXPECT_FALSE(listed.out.contains("排队中")) << listed.out.toStdString();
    EXPECT_TRUE(run_cli(dir(), {"project", "show", QString::number(id)}).out.contains("已完成 2/3 集"));

    const auto media = nlohmann::json::parse(
        run_cli(dir(), {"--json", "probe", out("样片", "第1集.mp4")}).out.toStdString());
    EXPECT_EQ(media["width"], 720);
    EXPECT_EQ(media["height"], 1280);
    EXPECT_EQ(media["video_codec"], "h264");
    EXPECT_EQ(media["audio_codec"], "aac");
    EXPECT_TRUE(QFileInfo::exists(out("样片", "第1集.srt")));
    EXPECT_FALSE(QFileInfo::exists(out("样片", "第3集.srt")));
    EXPECT_TRUE(QFileInfo::exists(out("样片", "cover.jpg")));
    EXPECT_TRUE(QFileInfo::exists(out("样片", "manifest.json")));

    test::make_clip(source("第2集.mp4"), 1.0, "320x240");
    auto retry = run_cli(dir(), {"process", QString::number(id), "--only-failed"});
    EXPECT_EQ(retry.code, 0) << retry.err.toStdString();
    EXPECT_EQ(status(id), "ready");
    EXPECT_EQ(db::get_project(id)->done_episodes.value(), 4);
    // The stored counter counts runs; what the operator reads counts episodes.
    const auto shown = run_cli(dir(), {"project", "show", QString::number(id)});
    EXPECT_TRUE(shown.out.contains("已完成 3/3 集")) << shown.out.toStdString();
    EXPECT_FALSE(shown.out.contains("4/3")) << shown.out.toStdString();
    EXPECT_EQ(raw_text("PRAGMA integrity_check"), "ok");

    EXPECT_EQ(run_cli(dir(), {"process", "999"}).err.trimmed(), "项目不存在");
}

TEST_F(CliPipeline, InterruptPausesCleanlyAndTheNextRunResumes) {
    test::make_clip(source("1.mp4"), 2.0);
    test::make_clip(source("2.mp4"), 2.0);
    const qint64 id = db::create_project("暂停", source(), "", 2);
    FakeFfmpeg fake("block", "1000000");

    auto cli = start_cli({"process", QString::number(id)});
    // The signal must meet a running transcode. An interrupt during start-up is a case of its own,
    // tested further down.
    ASSERT_TRUE(fake.wait_started(1));
    ::kill(pid_t(cli->processId()), SIGINT);
    ASSERT_TRUE(cli->waitForFinished(30000));
    // 130 is the shell's convention for an interrupt, 128 + 2 for SIGINT. The CLI returns it
    // itself after pausing; it is not killed by the signal.
    EXPECT_EQ(cli->exitCode(), 130) << cli->readAllStandardError().toStdString();
    const qint64 child = fake.started_pids().first();
    EXPECT_TRUE(wait_until([child] { return !test::process_alive(child); }));
    EXPECT_EQ(status(id), "queue");
    EXPECT_EQ(db::get_project(id)->current_stage.value(), "已暂停");
    // The interrupted episode is pending again and not failed, so a plain `process` without
    // --only-failed takes it up.
    EXPECT_EQ(db::list_episodes(id)[0].status.stored().value(), "pending");

    // Must come before the next run: run_cli waits for the process to end, and a fake that still
    // blocks would hold it.
    fake.release();
    auto resumed = run_cli(dir(), {"process", QString::number(id)});
    EXPECT_EQ(resumed.code, 0) << resumed.err.toStdString();
    EXPECT_EQ(status(id), "ready");
}

TEST_F(CliPipeline, AKilledRunLeavesNoChildAndIsRecovered) {
    test::make_clip(source("1.mp4"), 2.0);
    const qint64 id = db::create_project("崩溃", source(), "", 1);
    FakeFfmpeg fake("block", "500000");

    auto cli = start_cli({"process", QString::number(id)});
    ASSERT_TRUE(fake.wait_started(1));
    // The status has to be stored before the kill, since the check below expects to find "run"
    // left over in the row.
    ASSERT_TRUE(wait_until([&] { return status(id) == "run"; }));
    cli->kill(); // SIGKILL: no chance to clean up
    ASSERT_TRUE(cli->waitForFinished(10000));
    const qint64 child = fake.started_pids().first();
    // The CLI had no chance to stop its FFmpeg, so the child has to go by other means once its
    // parent is dead.
    EXPECT_TRUE(wait_until([child] { return !test::process_alive(child); }));
    // Nobody was left to correct the row. The next run therefore meets a project marked as running
    // that no process works on, and must take it up all the same.
    EXPECT_EQ(status(id), "run");

    fake.release();
    auto recovered = run_cli(dir(), {"process", QString::number(id)});
    EXPECT_EQ(recovered.code, 0) << recovered.err.toStdString();
    EXPECT_EQ(status(id), "ready");
    EXPECT_EQ(raw_text("PRAGMA integrity_check"), "ok");
}

TEST_F(CliPipeline, OneProcessingProcessPerDataDirectory) {
    test::make_clip(source("1.mp4"), 2.0);
    const qint64 id = db::create_project("锁", source(), "", 1);
    FakeFfmpeg fake("block");
    auto first = start_cli({"process", QString::number(id)});
    // The first process is now held inside its transcode, so it is certainly still working when
    // the second one starts.
    ASSERT_TRUE(fake.wait_started(1));

    // Uses `run` against a running `process`: the two commands exclude each other, not just two
    // calls of the same one.
    const auto second = run_cli(dir(), {"run"});
    EXPECT_EQ(second.code, 1);
    EXPECT_EQ(second.err.trimmed(), "另一个青禾映坊进程正在处理该数据目录中的项目。");
    // Store commands are not processing and still work.
    EXPECT_EQ(run_cli(dir(), {"project", "list"}).code, 0);

    fake.release();
    ASSERT_TRUE(first->waitForFinished(60000));
    EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(CliPipeline, RunProcessesProjectsSideBySide) {
    db::save_settings({{"concurrency", "2"}});
    test::make_clip(source("1.mp4"), 1.0);
    const qint64 a = db::create_project("甲", source(), "", 1);
    const qint64 b = db::create_project("乙", source(), "", 1);
    FakeFfmpeg fake("block");

    auto cli = start_cli({"--json", "run"});
    // With the projects handled one after the other this wait would fail: the first transcode
    // blocks until the release below, so a second would never start.
    ASSERT_TRUE(fake.wait_started(2)); // both transcodes at once
    fake.release();
    ASSERT_TRUE(cli->waitForFinished(60000));
    EXPECT_EQ(cli->exitCode(), 0) << cli->readAllStandardError().toStdString();
    const auto projects = nlohmann::json::parse(cli->readAllStandardOutput().toStdString());
    EXPECT_EQ(projects.size(), 2u);
    EXPECT_EQ(status(a), "ready");
    EXPECT_EQ(status(b), "ready");

    // Nothing left in the queue: nothing to do.
    const auto idle = run_cli(dir(), {"run"});
    EXPECT_EQ(idle.code, 0);
    EXPECT_TRUE(idle.out.contains("没有排队中的项目"));
}

TEST_F(CliPipeline, InterruptingARunPausesEveryProject) {
    // One at a time: the first project is in its transcode while the second still waits its turn.
    db::save_settings({{"concurrency", "1"}});
    test::make_clip(source("1.mp4"), 1.0);
    const qint64 a = db::create_project("甲", source(), "", 1);
    const qint64 b = db::create_project("乙", source(), "", 1);
    FakeFfmpeg fake("block");
    auto cli = start_cli({"run", QString::number(a), QString::number(b)});
    ASSERT_TRUE(fake.wait_started(1));
    ::kill(pid_t(cli->processId()), SIGTERM);
    ASSERT_TRUE(cli->waitForFinished(30000));
    // SIGTERM gives 130 as well, and not the 143 (128 + 15) a shell would report for a process
    // that died of it.
    EXPECT_EQ(cli->exitCode(), 130);
    EXPECT_EQ(db::get_project(a)->current_stage.value(), "已暂停");
    EXPECT_EQ(db::get_project(b)->current_stage.value(), "已暂停");
    // The waiting project was paused without its FFmpeg ever being started.
    EXPECT_EQ(fake.started(), 1);
}

// A signal mask line of /proc/PID/status ("SigBlk", "ShdPnd", …) as bits.
quint64 signal_bits(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // An unreadable file, such as that of a process that is gone, counts as no signals at all.
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The kernel writes the mask in hexadecimal after the colon and a tab. For example,
    // 0000000000004002 stands for SIGINT (bit 1) and SIGTERM (bit 14).
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().toULongLong(nullptr, 16);
    return 0;
}

// Signals count from 1 and bits from 0, so signal n is bit n - 1: SIGINT, number 2, has the value
// 2.
constexpr quint64 SIGINT_BIT = quint64(1) << (SIGINT - 1);

TEST_F(CliPipeline, InterruptWhileGettingReadyPausesBeforeAnyWork) {
    test::make_clip(source("1.mp4"), 1.0);
    const qint64 id = db::create_project("准备中", source(), "", 1);
    FakeFfmpeg fake("");
    // Both commands can use the same project because an interrupted run leaves it queued with its
    // episode pending.
    for (const QStringList& command :
         {QStringList{"process", QString::number(id)}, QStringList{"run", QString::number(id)}}) {
        SCOPED_TRACE(command.join(' ').toStdString());
        // Declared outside the inner block so that the process outlives the lock: the end of the
        // block frees the store, and only then can the CLI go on and finish.
        std::unique_ptr<QProcess> cli;
        {
            // Another process is writing the store: the CLI waits for it while opening the store.
            test::StoreWriteLock busy;
            cli = start_cli(command);
            const qint64 pid = cli->processId();
            // Ctrl+C once the command listens for it, while it still waits for the store.
            ASSERT_TRUE(wait_until([&] { return (signal_bits(pid, "SigBlk") & SIGINT_BIT) != 0; }));
            ::kill(pid_t(pid), SIGINT);
            // A blocked signal stays pending until someone takes it. Once the bit is gone from
            // both the process-wide and the thread's set, the CLI has received the interrupt, and
            // the lock may be released without the work getting ahead of it.
            ASSERT_TRUE(wait_until([&] {
                return ((signal_bits(pid, "ShdPnd") | signal_bits(pid, "SigPnd")) & SIGINT_BIT) == 0;
            }));
        }
        ASSERT_TRUE(cli->waitForFinished(60000));
        EXPECT_EQ(cli->exitCode(), 130) << cli->readAllStandardError().toStdString();
        EXPECT_EQ(status(id), "queue");
        EXPECT_EQ(db::get_project(id)->current_stage.value(), "已暂停");
        EXPECT_EQ(db::list_episodes(id)[0].status.stored().value(), "pending");
        EXPECT_FALSE(QFileInfo::exists(out("准备中", "1.mp4")));
    }
}

TEST_F(CliPipeline, FfmpegDiesOfTheSignalsItIsSent) {
    test::make_clip(source("1.mp4"), 2.0);
    const qint64 id = db::create_project("终止", source(), "", 1);
    FakeFfmpeg fake("block");
    auto cli = start_cli({"process", QString::number(id)});
    ASSERT_TRUE(fake.wait_started(1));
    // The CLI blocks SIGINT and SIGTERM for its interrupt watcher; its FFmpeg must not.
    const qint64 child = fake.started_pids().first();
    ::kill(pid_t(child), SIGTERM);
    // A blocked signal mask is inherited through fork and exec. If the child kept the CLI's mask,
    // SIGTERM would stay pending and this wait would run out.
    EXPECT_TRUE(wait_until([child] { return !test::process_alive(child); }));
    ASSERT_TRUE(cli->waitForFinished(60000));
    // 1 and not 130: an FFmpeg killed from outside is a failed episode, not a request to pause.
    EXPECT_EQ(cli->exitCode(), 1); // the episode failed
    EXPECT_EQ(db::list_episodes(id)[0].stage.value(), "转码失败");
}

TEST_F(CliPipeline, CheckAndProbe) {
    const auto check = run_cli(dir(), {"--json", "check"});
    EXPECT_EQ(check.code, 0) << check.err.toStdString();
    const auto info = nlohmann::json::parse(check.out.toStdString());
    EXPECT_EQ(info["ffmpeg_ok"], true);
    EXPECT_EQ(info["version"], "3.0.1");
    EXPECT_EQ(info["data_dir"], QDir::toNativeSeparators(dir()).toStdString());
    // Probing reads through the linked library, whichever FFmpeg is configured.
    EXPECT_TRUE(QString::fromStdString(info["probe_library"].get<std::string>()).startsWith("libavformat "));

    db::save_settings({{"ffmpeg_path", path("nothing/ffmpeg")}});
    const auto missing = run_cli(dir(), {"check"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains("FFmpeg 无法运行"));
    EXPECT_TRUE(missing.out.contains("媒体探测：libavformat ")) << missing.out.toStdString();

    EXPECT_EQ(run_cli(dir(), {"probe", path("nope.mp4")}).code, 1);
    EXPECT_EQ(run_cli(dir(), {"probe"}).code, 2);
}

} // namespace
