// vantorel-cli under a hostile environment: a hang-up pauses as cleanly as Ctrl+C, a secret can
// come from standard input instead of the process list, a key file that is not a file is an
// error and no hang, and names that carry terminal controls are shown escaped.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QProcess>
#include <csignal>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

using test::FakeFfmpeg;
using test::run_cli;
using test::wait_until;

namespace {

class CliHardening : public test::TempStore {
protected:
    QString source(const QString& name = {}) const {
        return name.isEmpty() ? path("素材") : QDir(path("素材")).filePath(name);
    }
    // Runs the CLI with `input` on its standard input.
    test::CliRun run_with_input(const QStringList& args, const QByteArray& input) {
        QProcess process;
        process.start(test::cli_program(), QStringList{"--data-dir", dir()} + args);
        EXPECT_TRUE(process.waitForStarted());
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
};

TEST_F(CliHardening, AHangUpPausesCleanly) {
    ASSERT_TRUE(QDir().mkpath(source()));
    test::make_clip(source("1.mp4"), 2.0);
    db::save_settings({{"hw_accel", "cpu"}, {"output_spec", "96x160"}});
    const qint64 id = db::create_project("挂断", source(), "", 1);
    FakeFfmpeg fake("block", "1000000");

    QProcess cli;
    cli.start(test::cli_program(), {"--data-dir", dir(), "process", QString::number(id)});
    ASSERT_TRUE(cli.waitForStarted());
    ASSERT_TRUE(fake.wait_started(1));
    ::kill(pid_t(cli.processId()), SIGHUP); // the terminal went away
    ASSERT_TRUE(cli.waitForFinished(30000));
    EXPECT_EQ(cli.exitCode(), 130) << cli.readAllStandardError().toStdString();
    EXPECT_TRUE(wait_until([&] { return !test::process_alive(fake.started_pids().first()); }));
    EXPECT_EQ(db::get_project(id)->status.stored().value(), "queue");
    EXPECT_EQ(db::get_project(id)->current_stage.value(), "已暂停");
}

TEST_F(CliHardening, ASecretReadFromStandardInput) {
    const auto saved =
        run_with_input({"settings", "set", "model_api_key=-", "concurrency=3"}, "sk-from-stdin-42\n");
    ASSERT_EQ(saved.code, 0) << saved.err.toStdString();
    EXPECT_FALSE(saved.out.contains("sk-from-stdin-42"));
    EXPECT_EQ(run_cli(dir(), {"settings", "get", "model_api_key"}).out, "sk-from-stdin-42\n");
    EXPECT_EQ(run_cli(dir(), {"settings", "get", "concurrency"}).out, "3\n");

    // Two values from one input cannot be told apart: refused, nothing saved.
    const auto two = run_with_input({"settings", "set", "model_api_key=-", "translate_key=-"}, "a\nb\n");
    EXPECT_EQ(two.code, 1);
    EXPECT_TRUE(two.err.contains("从标准输入读取值，但只能有一个设置项这样写")) << two.err.toStdString();
    EXPECT_EQ(run_cli(dir(), {"settings", "get", "model_api_key"}).out, "sk-from-stdin-42\n");

    EXPECT_TRUE(run_cli(dir(), {"settings", "--help"}).out.contains("KEY=- 从标准输入读取"));
}

TEST_F(CliHardening, AKeyFileThatIsNoFileIsAnErrorNotAHang) {
    ASSERT_EQ(run_cli(dir(), {"settings", "set", "model_api_key=sk-1"}).code, 0);
    const QString key = QDir(dir()).filePath("secret.key");
    ASSERT_TRUE(QFile::remove(key));
    ASSERT_EQ(mkfifo(QFile::encodeName(key).constData(), 0600), 0);

    const auto run = run_cli(dir(), {"settings", "get", "model_api_key"}, {}, 20000);
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("密钥文件不是普通文件")) << run.err.toStdString();
}

TEST_F(CliHardening, NamesWithTerminalControlsAreShownEscaped) {
    ASSERT_TRUE(QDir().mkpath(source()));
    const QString hostile = QStringLiteral("第1集\x1b]0;pwned\x07\x1b[2J.mp4");
    test::write_file(source(hostile), "not a video");
    const auto created =
        run_cli(dir(), {"--json", "project", "create", "--name", "控制符", "--source", source()});
    ASSERT_EQ(created.code, 0) << created.err.toStdString();
    const qint64 id = nlohmann::json::parse(created.out.toStdString())["id"];
    // A run makes the episode rows (the file is no video: it fails and says so).
    EXPECT_EQ(run_cli(dir(), {"process", QString::number(id)}).code, 1);

    const auto shown = run_cli(dir(), {"project", "show", QString::number(id)});
    ASSERT_EQ(shown.code, 0) << shown.err.toStdString();
    EXPECT_FALSE(shown.out.contains(QChar(0x1b)));
    EXPECT_FALSE(shown.out.contains(QChar(0x07)));
    EXPECT_TRUE(shown.out.contains("第1集\\x1b]0;pwned\\x07\\x1b[2J.mp4")) << shown.out.toStdString();

    // The JSON keeps the name exactly (escaped the JSON way).
    const auto json = run_cli(dir(), {"--json", "project", "show", QString::number(id)});
    EXPECT_TRUE(json.out.contains("\\u001b]0;pwned\\u0007\\u001b[2J")) << json.out.toStdString();
}

} // namespace
