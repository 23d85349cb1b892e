#include "app/media/tool_run.h"

#include "app/platform/child_process.h"
#include "app/runtime.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <mutex>

namespace media {
Timeouts timeouts() {
    auto& state = core::runtime().part<internal::TimeoutState>();
    std::lock_guard guard(state.lock);
    return state.current;
}

void set_timeouts(const Timeouts& t) {
    auto& state = core::runtime().part<internal::TimeoutState>();
    std::lock_guard guard(state.lock);
    state.current = t;
}

QString file_arg(const QString& path) {
    return path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
}

QStringList one_picture_input(const QString& path) {
    return {QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-i"), file_arg(path)};
}

namespace {

// How often a run with a stop condition looks at it.
constexpr int STOP_POLL_MS = 200;

ToolRun run_child(const QString& program, const QStringList& args, std::chrono::milliseconds timeout,
                  bool with_log, const std::function<bool()>& stop) {
    ToolRun run;
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    // FFmpeg reads commands from standard input; give it nothing to read.
    process.setStandardInputFile(QProcess::nullDevice());
    if (with_log)
        process.setProcessChannelMode(QProcess::MergedChannels);
    else // never read, so never kept: a chatty tool must not fill memory for the whole time-out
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
        if (stop && stop())
            return give_up();
        const int wait = stop ? int(std::min<qint64>(STOP_POLL_MS, deadline.remainingTime()))
                              : int(deadline.remainingTime());
        if (process.waitForReadyRead(wait)) {
            run.out += process.readAllStandardOutput();
            if (run.out.size() > MAX_TOOL_OUTPUT)
                return give_up();
            continue;
        }
        if (process.state() == QProcess::NotRunning)
            break;
        if (stop && !deadline.hasExpired()) {
            process.waitForFinished(wait); // not a busy loop once the child closed its output
            continue;
        }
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

} // namespace

ToolRun run_tool(const QString& program, const QStringList& args, std::chrono::milliseconds timeout,
                 const std::function<bool()>& stop) {
    return run_child(program, args, timeout, false, stop);
}

ToolRun run_tool_with_log(const QString& program, const QStringList& args, std::chrono::milliseconds timeout,
                          const std::function<bool()>& stop) {
    return run_child(program, args, timeout, true, stop);
}

} // namespace media
