#include "app/pipeline/transcode.h"

#include "app/pipeline/failure_reason.h"
#include "app/pipeline/run_table.h"
#include "app/pipeline/tools.h"
#include "app/pipeline/work_queue.h"
#include "app/platform/child_process.h"
#include "app/platform/native_path.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <limits>

namespace pipeline {
namespace {

// How long a wait for the transcode's output lasts before the stop flag is looked at anyway.
constexpr int POLL_MS = 500;

// The child slot of the project's run, recorded while the transcode runs and cleared on every
// way out, before the child is reaped.
class ChildSlot {
public:
    ChildSlot(qint64 project_id, QProcess& process) : project_id_(project_id) {
        handle_ = platform::open_child_handle(process);
        recorded_ = run_table().record_child(project_id_, handle_);
    }
    ~ChildSlot() { clear(); }
    void clear() {
        if (cleared_)
            return;
        cleared_ = true;
        if (recorded_)
            run_table().clear_child(project_id_);
        platform::close_child_handle(handle_);
    }

private:
    qint64 project_id_;
    platform::ChildHandle handle_;
    bool recorded_ = false;
    bool cleared_ = false;
};

bool stop_requested(qint64 project_id) {
    return run_table().stop_requested(project_id);
}

void kill_and_reap(QProcess& process, ChildSlot& slot) {
    slot.clear();
    process.kill();
    process.waitForFinished(-1);
}

// Runs the child to its end. True when it exited 0; false when it failed, could not start or
// was stopped (then `stopped` is set).
bool run_child(qint64 project_id, const TranscodeCommand& command,
               const std::function<void(double)>& progress, bool& stopped, EpisodeLog* log,
               ProgressReport& report) {
    const double d = command.progress_seconds;

    QProcess process;
    process.setProgram(command.args.front());
    process.setArguments(command.args.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    // Qt gathers the error channel while it waits for progress; it is moved to the log between
    // lines, so the log costs the transcode nothing.
    if (!log)
        process.setStandardErrorFile(QProcess::nullDevice());
    auto keep_errors = [&] {
        if (log)
            log->append(process.readAllStandardError());
    };
    const platform::PreparedChild prepared = platform::prepare_child(process);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return false;
    platform::adopt_child(process);
    ChildSlot slot(project_id, process);

    auto stop = [&] {
        kill_and_reap(process, slot);
        stopped = true;
        return false;
    };
    try {
        auto handle_line = [&](QByteArray line) {
            if (stop_requested(project_id))
                return false;
            line = line.trimmed();
            if (const auto us = report.read(line); us && d > 0)
                progress(std::min(1.0, double(*us) / 1e6 / d));
            return true;
        };
        bool overlong = false; // inside a line that was too long to keep
        for (;;) {
            keep_errors();
            if (!process.canReadLine()) {
                if (process.bytesAvailable() > MAX_PROGRESS_LINE) {
                    process.read(process.bytesAvailable());
                    overlong = true;
                    continue;
                }
                if (process.waitForReadyRead(POLL_MS))
                    continue;
                if (process.state() == QProcess::NotRunning || process.error() != QProcess::Timedout)
                    break; // the output has ended
                // Quiet for a while: a pause whose kill did not land still ends the run here.
                if (stop_requested(project_id))
                    return stop();
                continue;
            }
            const QByteArray line = process.readLine();
            if (overlong) {
                overlong = false; // the end of that line
                continue;
            }
            if (!handle_line(line))
                return stop();
        }
        // A last line without its line break.
        const QByteArray rest = process.readAll();
        if (!overlong && !rest.isEmpty() && !handle_line(rest))
            return stop();
        slot.clear();
        // waitForFinished is false at once for a child that has ended already.
        while (process.state() != QProcess::NotRunning && !process.waitForFinished(POLL_MS)) {
            keep_errors();
            if (stop_requested(project_id))
                return stop();
        }
        keep_errors();
    } catch (...) {
        // A store write from the progress callback failed: leave no child behind.
        kill_and_reap(process, slot);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

std::optional<qint64> progress_microseconds(QByteArrayView line) {
    static constexpr QByteArrayView key = "out_time_ms=";
    if (!line.startsWith(key) || line.size() == key.size())
        return std::nullopt;
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (qsizetype i = key.size(); i < line.size(); ++i) {
        const char c = line[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        value = value > (most - digit) / 10 ? most : value * 10 + digit;
    }
    return value;
}

std::optional<qint64> ProgressReport::read(QByteArrayView line) {
    static constexpr QByteArrayView frame_key = "frame=";
    const std::optional<qint64> us = progress_microseconds(line);
    if (us) {
        written_us = *us;
    } else if (line.startsWith(frame_key)) {
        bool ok = false;
        const qint64 value = line.sliced(frame_key.size()).toByteArray().toLongLong(&ok);
        frames = ok ? value : 0;
    } else if (line == QByteArrayView("progress=end")) {
        ended = true;
    }
    return us;
}

std::optional<QString> reported_problem(const ProgressReport& report) {
    if (!report.ended)
        return std::nullopt;
    if (!report.frames || *report.frames <= 0)
        return QStringLiteral("转码结果无效：没有视频流");
    if (report.written_us <= 0)
        return QStringLiteral("转码结果无效：时长为 0");
    return QString();
}

QString partial_path(const QString& destination) {
    const QFileInfo info(destination);
    const QByteArray name_hash =
        QCryptographicHash::hash(platform::path_to_native(info.fileName()), QCryptographicHash::Sha1)
            .toHex()
            .left(16);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    return info.dir().filePath(QStringLiteral(".vantorel-%1.part%2").arg(QLatin1String(name_hash), suffix));
}

QString output_problem(const QString& path) {
    const MediaMap media = probe_media(path);
    if (!media.contains("video_codec"))
        return QStringLiteral("转码结果无效：没有视频流");
    const double seconds = media.value("duration", 0.0);
    if (!(seconds > 0.0))
        return QStringLiteral("转码结果无效：时长为 0");
    return {};
}

TranscodeEnd run_transcode(qint64 project_id, const TranscodeCommand& command, const QString& destination,
                           const std::function<void(double)>& progress,
                           const std::function<QString()>& may_write, EpisodeLog* log) {
    const QString partial = partial_path(destination);
    auto ended = [&](TranscodeOutcome outcome, const QString& reason = {}, const QString& explanation = {}) {
        platform::remove_file(partial);
        return TranscodeEnd{outcome, reason, explanation.isEmpty() ? reason : explanation};
    };
    // A file left by a run that was killed outright must not pass for this run's result.
    platform::remove_file(partial);
    ProgressReport report;
    bool stopped = false;
    const bool exited_cleanly = run_child(project_id, command, progress, stopped, log, report);
    if (stopped)
        return ended(TranscodeOutcome::paused);
    if (!exited_cleanly)
        return ended(TranscodeOutcome::tool_failed, QStringLiteral("转码失败"),
                     log ? failure_reason(log->tail()) : QString());
    if (!platform::path_exists(partial))
        return ended(TranscodeOutcome::refused, QStringLiteral("转码失败"),
                     QStringLiteral("FFmpeg 没有写出输出文件"));
    // FFmpeg's own closing report tells what it wrote; opening the file again with FFprobe would
    // cost one more tool start between two transcodes. A report that did not end (a tool that
    // does not report) leaves the question to the file.
    const std::optional<QString> reported = reported_problem(report);
    if (const QString problem = reported ? *reported : output_problem(partial); !problem.isEmpty())
        return ended(TranscodeOutcome::refused, problem);
    if (const QString refusal = may_write ? may_write() : QString(); !refusal.isEmpty())
        return ended(TranscodeOutcome::refused, refusal);
    QString error;
    if (!platform::replace_file(partial, destination, &error))
        return ended(TranscodeOutcome::refused, QStringLiteral("无法保存转码结果：%1").arg(error));
    return {TranscodeOutcome::delivered, {}, {}};
}

} // namespace pipeline
