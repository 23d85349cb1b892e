#include "app/pipeline/tool_run.h"

#include "app/platform/child_process.h"
#include "app/runtime.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <mutex>

namespace pipeline {
Timeouts timeouts() {
    auto& state = core::runtime().timeouts();
    std::lock_guard guard(state.lock);
    return state.current;
}

void set_timeouts(const Timeouts& t) {
    auto& state = core::runtime().timeouts();
    std::lock_guard guard(state.lock);
    state.current = t;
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
    // Never read, so never kept: a chatty tool must not fill memory for the whole time-out.
    process.setStandardErrorFile(QProcess::nullDevice());
    const platform::PreparedChild prepared = platform::prepare_child(process);
    QDeadlineTimer deadline(timeout);
    process.start();
    if (!process.waitForStarted(int(deadline.remainingTime())))
        return run;
    platform::adopt_child(process);
    run.started = true;
    auto give_up = [&] {
        process.kill();
        process.waitForFinished(-1);
        run.out.clear();
        return run;
    };
    // Read as it comes, so that the output can be bounded while the child still runs.
    while (process.state() != QProcess::NotRunning) {
        if (process.waitForReadyRead(int(deadline.remainingTime()))) {
            run.out += process.readAllStandardOutput();
            if (run.out.size() > MAX_TOOL_OUTPUT)
                return give_up();
            continue;
        }
        if (process.state() == QProcess::NotRunning)
            break;
        // Out of time, or the child closed its output and goes on: it gets what is left.
        if (deadline.hasExpired() || !process.waitForFinished(int(deadline.remainingTime())))
            return give_up();
    }
    run.out += process.readAllStandardOutput();
    if (run.out.size() > MAX_TOOL_OUTPUT) {
        run.out.clear();
        return run;
    }
    run.finished = true;
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

} // namespace pipeline
