#include "app/pipeline/transcode.h"

#include "app/media/delivery_file.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/pipeline/failure_reason.h"
#include "app/pipeline/run_table.h"
#include "app/pipeline/work_queue.h"
#include "app/platform/child_process.h"
#include "app/platform/native_path.h"
#include "app/qc/analysis.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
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
        number_ = run_table().record_child(project_id_, handle_);
    }
    ~ChildSlot() { clear(); }
    void clear() {
        if (cleared_)
            return;
        cleared_ = true;
        if (number_)
            run_table().clear_child(project_id_, *number_);
        platform::close_child_handle(handle_);
    }

private:
    qint64 project_id_;
    platform::ChildHandle handle_;
    std::optional<int> number_;
    bool cleared_ = false;
};

// Why `program` could not be started, for the operator.
QString cannot_start(const QString& program) {
    const QFileInfo info(program);
    const QString shown = QDir::toNativeSeparators(program);
    if (info.isDir())
        return QStringLiteral("FFmpeg 路径是一个文件夹，不是程序：%1").arg(shown);
    if (info.exists() && !info.isExecutable())
        return QStringLiteral("FFmpeg 路径不是可执行的程序：%1").arg(shown);
    if (info.isAbsolute() && !info.exists())
        return QStringLiteral("找不到 FFmpeg 程序：%1").arg(shown);
    return QStringLiteral("FFmpeg 无法启动：%1").arg(shown);
}

// How a transcode's child ended.
enum class ChildEnd { exited_ok, failed, paused, stalled };

// One transcode child: started, its progress read line by line, a pause or a stall honoured,
// its standard error kept in the episode's log.
class TranscodeChild {
public:
    TranscodeChild(qint64 project_id, const TranscodeCommand& command,
                   const std::function<void(double)>& progress, EpisodeLog* log, ProgressReport& report,
                   std::vector<qc::AnalysisLines*> analyses)
        : project_id_(project_id), command_(command), progress_(progress), log_(log),
          analyses_(std::move(analyses)), report_(report),
          errors_([this](const QByteArray& bytes) { take_errors(bytes); }) {}

    // Order of the steps: start, record the child, read its output to the end, wait for the exit,
    // then gather the remaining error text. The slot exists only after a successful start, and
    // kill() depends on it.
    ChildEnd run() {
        if (!start())
            return ChildEnd::failed;
        ChildSlot slot(project_id_, process_);
        slot_ = &slot;
        ChildEnd end = ChildEnd::exited_ok;
        try {
            end = read_progress();
            if (end == ChildEnd::exited_ok)
                end = wait_for_exit();
        } catch (const std::exception& e) {
            // A store write from the progress callback failed: leave no child behind.
            problem_ = QStringLiteral("转码中断：%1").arg(QString::fromUtf8(e.what()));
            end = kill(ChildEnd::failed);
        }
        // Must come before the return, because run_transcode reads the log's tail and the analysis
        // lines right after it.
        errors_.finish(std::chrono::milliseconds(500));
        keep_errors();
        if (end != ChildEnd::exited_ok)
            return end;
        // Both tests are needed: after a crash or a kill the exit code has no meaning.
        return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0 ? ChildEnd::exited_ok
                                                                                         : ChildEnd::failed;
    }

private:
    bool start() {
        process_.setProgram(command_.args.front());
        process_.setArguments(command_.args.mid(1));
        process_.setStandardInputFile(QProcess::nullDevice());
        // Where the platform has its own pipe for it, standard error is read beside the transcode
        // by that pipe's thread; elsewhere Qt gathers it and it is moved to the log between lines.
        const bool wants_errors = log_ || !analyses_.empty();
        if (!wants_errors || errors_.child_end() >= 0)
            process_.setStandardErrorFile(QProcess::nullDevice());
        const platform::PreparedChild prepared =
            platform::prepare_child(process_, wants_errors ? errors_.child_end() : -1);
        process_.start(QIODevice::ReadOnly);
        if (!process_.waitForStarted(-1)) {
            errors_.finish(std::chrono::milliseconds(0));
            problem_ = cannot_start(process_.program());
            return false;
        }
        platform::adopt_child(process_);
        errors_.started();
        quiet_.start();
        return true;
    }

    void take_errors(const QByteArray& bytes) {
        if (log_)
            log_->append(bytes);
        for (qc::AnalysisLines* analysis : analyses_)
            analysis->add(bytes);
    }

    void keep_errors() {
        if ((log_ || !analyses_.empty()) && errors_.child_end() < 0)
            take_errors(process_.readAllStandardError());
    }

    // Needs slot_, so it may be called only after start() has succeeded. The wait has no limit:
    // the child must be gone before run_transcode removes the temporary file, or it could still be
    // writing to it.
    ChildEnd kill(ChildEnd why) {
        slot_->clear();
        process_.kill();
        process_.waitForFinished(-1);
        return why;
    }

    // A wait for output or the exit has run out: a pause whose kill did not land still ends the
    // run here, and so does a child that has reported nothing for too long.
    std::optional<ChildEnd> after_quiet() {
        if (run_table().stop_requested(project_id_))
            return kill(ChildEnd::paused);
        if (quiet_.hasExpired(media::timeouts().stall.count()))
            return kill(ChildEnd::stalled);
        return std::nullopt;
    }

    // False when a pause has been asked for.
    bool handle_line(QByteArray line) {
        if (run_table().stop_requested(project_id_))
            return false;
        // Any line restarts the clock, whatever it says.
        quiet_.restart();
        line = line.trimmed();
        const double d = command_.progress_seconds;
        // The line is read into the report even when the expected length is 0 and no progress can
        // be computed. With 120 seconds expected, 30000000 microseconds give 30 / 120 = 0.25; the
        // cap keeps an output longer than expected at 1.
        if (const auto us = report_.read(line); us && d > 0)
            progress_(std::min(1.0, double(*us) / 1e6 / d));
        return true;
    }

    // Reads the progress report until the output ends.
    ChildEnd read_progress() {
        // Buffered lines are used up first, and only then does the loop wait up to POLL_MS for
        // more. When a wait brings nothing, either the output has ended or after_quiet looks at
        // the stop flag and the stall clock.
        bool overlong = false; // inside a line that was too long to keep
        for (;;) {
            keep_errors();
            if (process_.canReadLine()) {
                const QByteArray line = process_.readLine();
                // Reads and resets the flag in one step, so exactly one line is dropped: the
                // remainder of the overlong one.
                if (std::exchange(overlong, false))
                    continue; // the end of that line
                if (!handle_line(line))
                    return kill(ChildEnd::paused);
                continue;
            }
            // Reached only when no complete line is buffered. The bytes are thrown away so that
            // output without line breaks cannot fill the memory, and overlong marks that whatever
            // comes up to the next break still belongs to it.
            if (process_.bytesAvailable() > MAX_PROGRESS_LINE) {
                process_.read(process_.bytesAvailable());
                overlong = true;
                continue;
            }
            if (process_.waitForReadyRead(POLL_MS))
                continue;
            // A plain time-out leaves the process running with the error Timedout; anything else
            // means that no more output will come.
            if (process_.state() == QProcess::NotRunning || process_.error() != QProcess::Timedout)
                break; // the output has ended
            if (const auto end = after_quiet())
                return *end;
        }
        // A last line without its line break.
        const QByteArray rest = process_.readAll();
        // If the overlong flag is still set, these bytes are the tail of a dropped line and are
        // not read as a report.
        if (!overlong && !rest.isEmpty() && !handle_line(rest))
            return kill(ChildEnd::paused);
        return ChildEnd::exited_ok;
    }

    ChildEnd wait_for_exit() {
        slot_->clear();
        // waitForFinished is false at once for a child that has ended already.
        while (process_.state() != QProcess::NotRunning && !process_.waitForFinished(POLL_MS)) {
            keep_errors();
            if (run_table().stop_requested(project_id_) ||
                quiet_.hasExpired(media::timeouts().stall.count())) {
                process_.kill();
                process_.waitForFinished(-1);
                return run_table().stop_requested(project_id_) ? ChildEnd::paused : ChildEnd::stalled;
            }
        }
        return ChildEnd::exited_ok;
    }

public:
    // Why the child failed when its log cannot tell (it did not start, the store failed).
    QString problem() const { return problem_; }

private:
    qint64 project_id_;
    QString problem_;
    const TranscodeCommand& command_;
    const std::function<void(double)>& progress_;
    EpisodeLog* log_;
    std::vector<qc::AnalysisLines*> analyses_;
    ProgressReport& report_;
    platform::ErrorPipe errors_;
    QProcess process_;
    ChildSlot* slot_ = nullptr;
    QElapsedTimer quiet_; // since the last progress line
};

} // namespace

// Despite its name, FFmpeg's out_time_ms holds microseconds. Only plain digits are accepted, so
// "N/A" and negative times give no value.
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
        // Stops at the largest value instead of overflowing. At 922337203685477580 a further 7
        // still fits, since (most - 7) / 10 is that same number; a further 8 makes the limit one
        // smaller, and the result becomes most and stays there.
        value = value > (most - digit) / 10 ? most : value * 10 + digit;
    }
    return value;
}

// FFmpeg repeats its block of keys during the run, so later values replace earlier ones and the
// last block counts. The line must be trimmed already, because "progress=end" is compared as a
// whole.
std::optional<qint64> ProgressReport::read(QByteArrayView line) {
    static constexpr QByteArrayView frame_key = "frame=";
    const std::optional<qint64> us = progress_microseconds(line);
    if (us) {
        written_us = *us;
    } else if (line.startsWith(frame_key)) {
        bool ok = false;
        const qint64 value = line.sliced(frame_key.size()).toByteArray().toLongLong(&ok);
        // An unreadable count becomes 0, which reported_problem treats as no video.
        frames = ok ? value : 0;
    } else if (line == QByteArrayView("progress=end")) {
        ended = true;
    }
    return us;
}

// Three answers: no value when FFmpeg did not report its end, an empty text when the report is in
// order, and otherwise the problem. A finished report without any frame count is treated like one
// with 0 frames.
std::optional<QString> reported_problem(const ProgressReport& report) {
    if (!report.ended)
        return std::nullopt;
    if (!report.frames || *report.frames <= 0)
        return QStringLiteral("转码结果无效：没有视频流");
    if (report.written_us <= 0)
        return QStringLiteral("转码结果无效：时长为 0");
    return QString();
}

// The temporary file lies in the destination's folder, so the final replacement stays on one file
// system. The leading dot makes scan_folder pass over it, and the original suffix comes last
// because FFmpeg picks the container by it. The hash ties the name to its destination at a fixed
// length, however long that name is.
QString partial_path(const QString& destination) {
    const QFileInfo info(destination);
    const QByteArray name_hash =
        QCryptographicHash::hash(platform::path_to_native(info.fileName()), QCryptographicHash::Sha1)
            .toHex()
            .left(16);
    // 64 random bits, padded to 16 hex digits, keep two attempts at the same destination apart.
    const QString attempt =
        QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    return info.dir().filePath(
        QStringLiteral(".vantorel-%1-%2.part%3").arg(QLatin1String(name_hash), attempt, suffix));
}

// Expects a bare file name; with a folder in front the prefix would not match. It has to follow
// the pattern that partial_path builds.
bool is_partial_name(const QString& name) {
    return name.startsWith(QLatin1String(".vantorel-")) && name.contains(QLatin1String(".part"));
}

std::optional<ResultProblem> result_problem(const QString& path, const ProgressReport& report,
                                            double expected_seconds, bool source_unchanged) {
    const QString no_video = QStringLiteral("转码结果无效：没有视频流");
    const media::DeliveredFile layout = media::read_delivery(path);
    if (!layout.ok())
        return ResultProblem{no_video, QStringLiteral("%1（%2）").arg(no_video, layout.problem)};
    if (!layout.has_video)
        return ResultProblem{no_video, no_video};
    if (!(layout.duration > 0.0))
        return ResultProblem{QStringLiteral("转码结果无效：时长为 0"), {}};
    if (const auto reported = reported_problem(report); reported && !reported->isEmpty())
        return ResultProblem{*reported, {}};
    const double tolerance = std::max(0.5, expected_seconds * 0.02);
    if (expected_seconds > 0.0 && layout.duration < expected_seconds - tolerance) {
        if (source_unchanged && report.ended)
            return ResultProblem{
                QStringLiteral("素材声明时长与实际内容不符"),
                QStringLiteral("素材声明时长 %1 秒，实际内容只有 %2 秒，请检查或重新导出素材")
                    .arg(expected_seconds, 0, 'f', 1)
                    .arg(layout.duration, 0, 'f', 1)};
        const QString text = QStringLiteral("输出时长 %1 秒，比预期 %2 秒短，素材可能在转码时被改动")
                                 .arg(layout.duration, 0, 'f', 2)
                                 .arg(expected_seconds, 0, 'f', 2);
        return ResultProblem{text, {}};
    }
    return std::nullopt;
}

TranscodeEnd run_transcode(qint64 project_id, const TranscodeCommand& command, const QString& destination,
                           const std::function<void(double)>& progress,
                           const std::function<QString()>& may_write, EpisodeLog* log) {
    const QString& partial = command.output;
    qc::AnalysisLines analysis;
    std::vector<qc::AnalysisLines*> analyses;
    if (command.filters.branched() && command.filters.master)
        analyses.push_back(&analysis);
    // Each further delivery's branches, told apart by the names of their filters: their lines
    // hold for those deliveries whatever becomes of the master's.
    std::map<QString, qc::AnalysisLines> tagged;
    for (const QString& tag : command.analysis_tags)
        analyses.push_back(&tagged.try_emplace(tag, tag.toUtf8()).first->second);
    auto tagged_lines = [&] {
        std::map<QString, QByteArray> lines;
        for (const auto& [tag, kept] : tagged)
            lines.emplace(tag, kept.lines());
        return lines;
    };
    auto ended = [&](TranscodeOutcome outcome, const QString& reason = {}, const QString& explanation = {}) {
        platform::remove_file(partial);
        return TranscodeEnd{outcome, reason, explanation.isEmpty() ? reason : explanation, std::nullopt,
                            tagged_lines()};
    };
    ProgressReport report;
    TranscodeChild child(project_id, command, progress, log, report, analyses);
    switch (child.run()) {
    case ChildEnd::paused:
        return ended(TranscodeOutcome::paused);
    case ChildEnd::stalled: {
        const QString stalled =
            QStringLiteral("转码停滞超过 %1 秒")
                .arg(std::chrono::ceil<std::chrono::seconds>(media::timeouts().stall).count());
        return ended(TranscodeOutcome::stalled, stalled);
    }
    case ChildEnd::failed:
        return ended(TranscodeOutcome::tool_failed, QStringLiteral("转码失败"),
                     !child.problem().isEmpty() ? child.problem()
                     : log                      ? failure_reason(log->tail(), command.inputs)
                                                : QString());
    case ChildEnd::exited_ok:
        break;
    }
    // Only further deliveries were made: each is checked and put in place by its own step.
    if (!command.filters.master)
        return TranscodeEnd{TranscodeOutcome::delivered, {}, {}, std::nullopt, tagged_lines()};
    if (!platform::path_exists(partial))
        return ended(TranscodeOutcome::refused, QStringLiteral("转码失败"),
                     QStringLiteral("FFmpeg 没有写出输出文件"));
    if (const auto problem =
            result_problem(partial, report, command.expected_seconds, unchanged_since(command.source_stamp)))
        return ended(TranscodeOutcome::refused, problem->stage, problem->explanation);
    if (const QString refusal = may_write ? may_write() : QString(); !refusal.isEmpty())
        return ended(TranscodeOutcome::refused, refusal);
    QString error;
    if (!platform::replace_file(partial, destination, &error))
        return ended(TranscodeOutcome::refused, QStringLiteral("无法保存转码结果：%1").arg(error));
    TranscodeEnd delivered{TranscodeOutcome::delivered, {}, {}, std::nullopt, tagged_lines()};
    if (command.filters.branched())
        delivered.analysis = analysis.lines();
    return delivered;
}

} // namespace pipeline
