#include "app/pipeline/tool_run.h"

#include "app/platform/child_process.h"

#include <QProcess>
#include <mutex>

namespace pipeline {
namespace {

std::mutex& timeouts_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
Timeouts& current_timeouts() {
    static auto* t = new Timeouts;
    return *t;
}

} // namespace

Timeouts timeouts() {
    std::lock_guard guard(timeouts_mutex());
    return current_timeouts();
}

void set_timeouts(const Timeouts& t) {
    std::lock_guard guard(timeouts_mutex());
    current_timeouts() = t;
}

QString file_arg(const QString& path) {
    return path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
}

ToolRun run_tool(const QString& program, const QStringList& args, std::chrono::milliseconds timeout) {
    ToolRun run;
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    // FFmpeg reads commands from standard input; give it nothing to read.
    process.setStandardInputFile(QProcess::nullDevice());
    platform::prepare_child(process);
    process.start();
    if (!process.waitForStarted(int(timeout.count())))
        return run;
    platform::adopt_child(process);
    run.started = true;
    if (!process.waitForFinished(int(timeout.count()))) {
        process.kill();
        process.waitForFinished(-1);
        return run;
    }
    run.finished = true;
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    return run;
}

} // namespace pipeline
