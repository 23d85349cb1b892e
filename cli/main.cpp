// vantorel-cli: the headless face of the workbench, on the same core and data directory.

#include "app/db/error.h"
#include "app/db/store.h"
#include "app/log/app_log.h"
#include "app/pipeline/work_queue.h"
#include "app/process/process_settings.h"
#include "app/version.h"
#include "cli/command.h"
#include "cli/help.h"
#include "cli/interrupts.h"
#include "cli/output.h"

#include <QCoreApplication>
#include <cstdio>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace cli {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace cli

int main(int argc, char** argv) {
#ifdef Q_OS_WIN
    SetConsoleOutputCP(CP_UTF8);
#endif
    QCoreApplication qt(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantorel-cli"));

    CLI::App app{"青禾映坊 · 短剧批量处理工作台（命令行）", "vantorel-cli"};
    cli::setup_help(app);
    cli::Context ctx;
    app.add_option("--data-dir", ctx.data_dir, "使用 DIR 作为数据目录（不存在时创建）")->option_text("DIR");
    app.add_flag("--json", ctx.json, "在标准输出给出机器可读的 JSON");
    app.set_version_flag("--version", vantorel::VERSION, "显示版本号并退出");
    app.require_subcommand(1, 1);
    app.failure_message(CLI::FailureMessage::help);

    cli::add_settings_commands(app, ctx);
    cli::add_project_commands(app, ctx);
    cli::add_profile_commands(app, ctx);
    cli::add_company_commands(app, ctx);
    cli::add_license_commands(app, ctx);
    cli::add_pipeline_commands(app, ctx);
    cli::add_watch_commands(app, ctx);
    cli::add_docs_commands(app, ctx);
    cli::add_service_commands(app, ctx);
    cli::add_qc_commands(app, ctx);
    cli::add_ocr_commands(app, ctx);
    cli::finish_help(app);

    // Qt gives the arguments in Unicode on every platform (argv is ANSI on Windows).
    std::vector<std::string> args;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = arguments.size() - 1; i >= 1; --i)
        args.push_back(arguments[i].toStdString());
    try {
        app.parse(args);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return cli::USAGE;
    }
    if (!ctx.action)
        return cli::USAGE;

    // Before the store is opened and before any thread starts (see InterruptWatcher).
    std::optional<cli::InterruptWatcher> interrupts;
    if (ctx.interruptible) {
        // Also what is queued after the signal (a project just being queued) pauses at once.
        interrupts.emplace([] { pipeline::stop_everything(); });
        ctx.interrupted = [&interrupts] { return interrupts->fired(); };
    }

    int code = cli::FAILED;
    try {
        db::setup(cli::qs(ctx.data_dir));
        db::init_db();
        process_settings::start(QStringLiteral("cli"));
        // Only the command's name: its arguments may hold a key (settings set).
        for (const CLI::App* command : app.get_subcommands())
            applog::info(QStringLiteral("命令：%1").arg(QString::fromStdString(command->get_name())));
        code = ctx.action();
        if (code != cli::OK)
            applog::info(QStringLiteral("命令结束，退出状态 %1").arg(code));
    } catch (const db::Error& e) {
        code = cli::fail(QStringLiteral("错误：%1").arg(e.message()));
        applog::error(QStringLiteral("错误：%1").arg(e.message()));
    } catch (const std::exception& e) {
        code = cli::fail(QStringLiteral("错误：%1").arg(QString::fromUtf8(e.what())));
    }
    // Output that never arrived (a full disk, a closed pipe) is a failure, not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        cli::warn(QStringLiteral("错误：无法写入标准输出"));
        return code == cli::OK ? cli::FAILED : code;
    }
    return code;
}
