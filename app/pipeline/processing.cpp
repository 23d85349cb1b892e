#include "app/pipeline/processing.h"
#include "app/db/status.h"

#include "app/db/projects.h"
#include "app/pipeline/encode.h"
#include "app/pipeline/run_state.h"
#include "app/pipeline/tools.h"
#include "app/platform/thread_priority.h"
#include "app/rules/output_folder.h"
#include "app/timestamp.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <future>
#include <map>

namespace pipeline {
namespace {

using internal::stop_requested;

// How long a wait for the transcode's output lasts before the stop flag is looked at anyway.
constexpr int POLL_MS = 500;

QString stem(const QString& file_name) {
    return QFileInfo(file_name).completeBaseName();
}

// Rounds to one decimal of the exact value, as progress is stored.
double round1(double value) {
    return QString::number(value, 'f', 1).toDouble();
}

// The child slot of the project's run state, recorded while the transcode runs and cleared on
// every way out, before the child is reaped.
class ChildSlot {
public:
    ChildSlot(qint64 project_id, QProcess& process) : project_id_(project_id) {
        handle_ = platform::open_child_handle(process);
        std::lock_guard guard(internal::state_lock());
        const auto found = internal::running_states().find(project_id_);
        if (found != internal::running_states().end()) {
            found->second.proc = handle_;
            recorded_ = true;
        }
    }
    ~ChildSlot() { clear(); }
    void clear() {
        if (cleared_)
            return;
        cleared_ = true;
        {
            std::lock_guard guard(internal::state_lock());
            const auto found = internal::running_states().find(project_id_);
            if (recorded_ && found != internal::running_states().end())
                found->second.proc.reset();
        }
        platform::close_child_handle(handle_);
    }

private:
    qint64 project_id_;
    platform::ChildHandle handle_;
    bool recorded_ = false;
    bool cleared_ = false;
};

// "out_time_ms=<digits>" → microseconds; FFmpeg writes microseconds under this key.
std::optional<qint64> out_time_us(const QByteArray& line) {
    static const QByteArray key = "out_time_ms=";
    if (!line.startsWith(key) || line.size() == key.size())
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = key.size(); i < line.size(); ++i) {
        const char c = line[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

void kill_and_reap(QProcess& process, ChildSlot& slot) {
    slot.clear();
    process.kill();
    process.waitForFinished(-1);
}

struct Target {
    qint64 idx;
    QString path;
};

std::vector<Target> choose_targets(qint64 id, const QStringList& files, const std::vector<db::Episode>& rows,
                                   const QString& out, bool only_failed) {
    std::map<qint64, const db::Episode*> by_idx;
    for (const auto& row : rows)
        by_idx[row.idx] = &row;
    std::vector<qint64> failed;
    if (only_failed)
        failed = db::failed_episode_indexes(id);
    std::vector<Target> targets;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const qint64 idx = i + 1;
        if (only_failed) {
            if (std::find(failed.begin(), failed.end(), idx) != failed.end())
                targets.push_back({idx, files[i]});
            continue;
        }
        const auto row = by_idx.find(idx);
        const bool done = row != by_idx.end() && status::is(row->second->status, status::Episode::done);
        const QString output =
            QDir(out).filePath(stem(QFileInfo(files[i]).fileName()) + QStringLiteral(".mp4"));
        if (done && QFileInfo::exists(output))
            continue;
        targets.push_back({idx, files[i]});
    }
    return targets;
}

QString joined_indexes(const std::vector<qint64>& indexes) {
    QStringList parts;
    for (qint64 idx : indexes)
        parts << QString::number(idx);
    return parts.join(QStringLiteral("、"));
}

// Runs a built transcode command (see transcode_episode).
bool run_transcode(qint64 project_id, const TranscodeCommand& command, const QString& destination,
                   const std::function<void(double)>& progress) {
    const double d = command.progress_seconds;

    QProcess process;
    process.setProgram(command.args.front());
    process.setArguments(command.args.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    platform::prepare_child(process);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return false;
    platform::adopt_child(process);
    ChildSlot slot(project_id, process);

    try {
        auto handle_line = [&](QByteArray line) {
            if (stop_requested(project_id))
                return false;
            line = line.trimmed();
            if (const auto us = out_time_us(line); us && d > 0)
                progress(std::min(1.0, double(*us) / 1e6 / d));
            return true;
        };
        for (;;) {
            if (!process.canReadLine() && !process.waitForReadyRead(POLL_MS)) {
                if (process.state() == QProcess::NotRunning || process.error() != QProcess::Timedout)
                    break; // the output has ended
                // Quiet for a while: a pause whose kill did not land still ends the run here.
                if (stop_requested(project_id)) {
                    kill_and_reap(process, slot);
                    return false;
                }
                continue;
            }
            while (process.canReadLine())
                if (!handle_line(process.readLine())) {
                    kill_and_reap(process, slot);
                    return false;
                }
        }
        // A last line without its line break.
        const QByteArray rest = process.readAll();
        if (!rest.isEmpty() && !handle_line(rest)) {
            kill_and_reap(process, slot);
            return false;
        }
        slot.clear();
        // waitForFinished is false at once for a child that has ended already.
        while (process.state() != QProcess::NotRunning && !process.waitForFinished(POLL_MS))
            if (stop_requested(project_id)) {
                kill_and_reap(process, slot);
                return false;
            }
    } catch (...) {
        // A store write from the progress callback failed: leave no child behind.
        kill_and_reap(process, slot);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
           QFileInfo::exists(destination);
}

// What an episode needs before its transcode: the duration, the subtitle track and the command.
// Worked out while the previous episode transcodes, because every FFmpeg or FFprobe start costs
// a noticeable fraction of a second; the results are the same as worked out in turn.
struct Preparation {
    double duration = 0.0;
    QString subtitle_part; // the subtitle extracted ahead, not yet in its place
    std::optional<TranscodeCommand> command;
    std::exception_ptr command_error; // raised where the command is needed, as in turn
};

Preparation prepare(const QString& source, const QString& out, const QString& base,
                    const db::Settings& settings, bool extract_subtitles) {
    // The three steps do not depend on each other, and each is mostly an FFmpeg or FFprobe
    // start, so they run side by side: the first episode waits for the longest, not the sum.
    // Every future is waited for before this returns, so no child outlives the preparation.
    std::shared_future<std::optional<QString>> encoder =
        std::async(std::launch::async, choose_encoder, std::cref(settings)).share();
    std::future<QString> subtitle_part = std::async(std::launch::async, [&]() -> QString {
        if (!extract_subtitles)
            return {};
        // Extracted beside its final name (the extension picks the format) and moved into place
        // when the episode's turn comes.
        const QString part = QDir(out).filePath(QStringLiteral(".%1.part.srt").arg(base));
        return extract_subtitle(source, part) ? part : QString();
    });
    Preparation prepared;
    prepared.duration = probe_duration(source);
    try {
        prepared.command = build_cmd(source, QDir(out).filePath(base + QStringLiteral(".mp4")), settings,
                                     prepared.duration, [&encoder] { return encoder.get(); });
    } catch (...) {
        prepared.command_error = std::current_exception();
    }
    encoder.wait();
    prepared.subtitle_part = subtitle_part.get();
    return prepared;
}

// The subtitle of the episode in its place; true when {stem}.srt exists afterwards (a file left
// by an earlier run counts, as it does for an extraction in place).
bool place_subtitle(const Preparation& prepared, const QString& destination) {
    if (!prepared.subtitle_part.isEmpty()) {
        QFile::remove(destination);
        if (!QFile::rename(prepared.subtitle_part, destination))
            QFile::remove(prepared.subtitle_part);
    }
    return QFileInfo::exists(destination);
}

void discard_preparation(const Preparation& prepared) {
    if (!prepared.subtitle_part.isEmpty())
        QFile::remove(prepared.subtitle_part);
}

// The preparation of the next episode, on a thread of its own (which waits for its own
// children). Whatever is not taken is waited for and thrown away, so no extraction outlives the
// run and no half-used file stays behind.
class PendingPreparation {
public:
    ~PendingPreparation() { discard(); }
    bool running() const { return job_.valid(); }
    // `beside_transcode`: a transcode is running, so the preparation takes what it leaves
    // (std::async starts a new thread each time, so the lowered priority ends with the job).
    void start(const QString& source, const QString& out, const QString& base, const db::Settings& settings,
               bool extract_subtitles, bool beside_transcode) {
        job_ = std::async(std::launch::async, [=, &settings] {
            if (beside_transcode)
                platform::lower_current_thread_priority();
            return prepare(source, out, base, settings, extract_subtitles);
        });
    }
    Preparation take() { return job_.get(); }
    void discard() {
        if (!job_.valid())
            return;
        try {
            discard_preparation(job_.get());
        } catch (...) {
            // Nothing of it is used.
        }
    }

private:
    std::future<Preparation> job_;
};

} // namespace

bool transcode_episode(qint64 project_id, const QString& source, const QString& destination,
                       const db::Settings& settings, const std::function<void(double)>& progress,
                       std::optional<double> probed_duration) {
    return run_transcode(project_id, build_cmd(source, destination, settings, probed_duration), destination,
                         progress);
}

void export_manifest(qint64 project_id, const db::Project& project, const QString& out) {
    try {
        using ojson = nlohmann::ordered_json;
        ojson manifest;
        manifest["project"] = {
            {"id", project.id},
            {"name", project.name.toStdString()},
            {"licensor", project.licensor.value_or(QString()).toStdString()},
            {"source_dir", project.source_dir.toStdString()},
            {"output_dir", QDir::toNativeSeparators(out).toStdString()},
        };
        manifest["generated_at"] = timestamp::now().toStdString();
        ojson episodes = ojson::array();
        for (const auto& e : db::list_episodes(project_id)) {
            const QString output = QDir(out).filePath(stem(e.src_name) + QStringLiteral(".mp4"));
            episodes.push_back({
                {"idx", e.idx},
                {"source", e.src_name.toStdString()},
                {"status", e.status.value_or(QString()).toStdString()},
                {"duration", e.duration.value_or(0.0)},
                {"subtitle", e.has_subtitle.value_or(0) != 0},
                {"output", QDir::toNativeSeparators(output).toStdString()},
            });
        }
        manifest["episodes"] = episodes;
        const std::string text = manifest.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        QSaveFile file(QDir(out).filePath(QStringLiteral("manifest.json")));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text.data(), qint64(text.size()));
            file.commit();
        }
    } catch (...) {
        // A manifest that cannot be written does not change the run's result.
    }
}

void process_project(qint64 project_id, bool only_failed) {
    const auto project = db::get_project(project_id);
    if (!project || status::is(project->status, status::Project::deleted))
        return;
    const db::Settings settings = db::get_settings();

    const QStringList files = scan_episodes(project->source_dir);
    if (files.isEmpty()) {
        db::update_project(project_id, {{"status", status::key(status::Project::queue)},
                                        {"current_stage", QStringLiteral("未找到视频文件，请检查源目录")}});
        return;
    }

    const QString out =
        rules::project_output_dir(settings.value(QStringLiteral("output_dir")), project->name);
    if (!QDir().mkpath(out))
        throw ProcessingError(
            QStringLiteral("无法创建输出目录：%1").arg(QDir::toNativeSeparators(out)).toStdString());

    std::vector<db::Episode> rows = db::list_episodes(project_id);
    if (rows.empty()) {
        QStringList names;
        for (const QString& file : files)
            names << QFileInfo(file).fileName();
        db::replace_episodes(project_id, names);
        rows = db::list_episodes(project_id);
    }

    const std::vector<Target> targets = choose_targets(project_id, files, rows, out, only_failed);
    if (targets.empty()) {
        db::update_project(project_id, {{"current_stage", QStringLiteral("没有需要处理的分集")}});
        return;
    }

    const qint64 total = files.size();
    db::update_project(
        project_id, {{"status", status::key(status::Project::run)},
                     {"total_episodes", total},
                     {"current_stage", only_failed ? QStringLiteral("重试 %1 个失败分集").arg(targets.size())
                                                   : QStringLiteral("开始处理")}});

    const QString cover = QDir(out).filePath(QStringLiteral("cover.jpg"));
    bool cover_done = QFileInfo::exists(cover);
    const QString subtitle_mode = settings.value(QStringLiteral("subtitle_mode"));
    const bool extract_subtitles =
        subtitle_mode == QLatin1String("extract") || subtitle_mode == QLatin1String("extract_translate");
    const bool want_cover = settings.value(QStringLiteral("cover_enabled")) == QLatin1String("1");

    auto pause = [&] {
        db::update_project(project_id, {{"status", status::key(status::Project::queue)},
                                        {"current_stage", QStringLiteral("已暂停")}});
    };

    // The next episode's preparation runs while the current one transcodes.
    PendingPreparation next;
    for (size_t k = 0; k < targets.size(); ++k) {
        const Target& target = targets[k];
        const qint64 i = target.idx;
        if (stop_requested(project_id)) {
            next.discard();
            pause();
            return;
        }
        const QString base = stem(QFileInfo(target.path).fileName());
        if (!next.running())
            next.start(target.path, out, base, settings, extract_subtitles, false);
        const Preparation prepared = next.take();
        db::update_episode(project_id, i,
                           {{"status", status::key(status::Episode::run)},
                            {"stage", QStringLiteral("转码中")},
                            {"duration", prepared.duration}});

        if (extract_subtitles) {
            db::update_episode(project_id, i, {{"stage", QStringLiteral("字幕提取")}});
            const bool extracted =
                place_subtitle(prepared, QDir(out).filePath(base + QStringLiteral(".srt")));
            db::update_episode(project_id, i, {{"has_subtitle", extracted ? 1 : 0}});
        }
        // The cover is grabbed beside the transcode of the same episode and known when it ends.
        std::future<bool> cover_job;
        if (want_cover && !cover_done) {
            db::update_episode(project_id, i, {{"stage", QStringLiteral("提取封面")}});
            cover_job = std::async(std::launch::async, [&target, &cover] {
                platform::lower_current_thread_priority();
                return extract_cover(target.path, cover);
            });
        }
        if (prepared.command_error)
            std::rethrow_exception(prepared.command_error);
        if (k + 1 < targets.size())
            next.start(targets[k + 1].path, out, stem(QFileInfo(targets[k + 1].path).fileName()), settings,
                       extract_subtitles, true);

        auto ep_progress = [&](double p) {
            const int pct = int(p * 100);
            const double overall = std::min(99.9, (double(i) - 1 + p) / double(total) * 100);
            db::update_project(
                project_id,
                {{"current_stage", QStringLiteral("第 %1/%2 集 · 转码中 %3%").arg(i).arg(total).arg(pct)},
                 {"progress", round1(overall)}});
            db::update_episode(project_id, i, {{"stage", QStringLiteral("转码中 %1%").arg(pct)}});
        };
        const bool ok = run_transcode(project_id, *prepared.command,
                                      QDir(out).filePath(base + QStringLiteral(".mp4")), ep_progress);
        if (cover_job.valid())
            cover_done = cover_job.get();

        if (stop_requested(project_id)) {
            next.discard();
            db::update_episode(project_id, i,
                               {{"status", status::key(status::Episode::pending)}, {"stage", QString()}});
            pause();
            return;
        }
        if (ok)
            db::update_episode(project_id, i,
                               {{"status", status::key(status::Episode::done)}, {"stage", QString()}});
        else
            db::update_episode(
                project_id, i,
                {{"status", status::key(status::Episode::failed)}, {"stage", QStringLiteral("转码失败")}});
        const auto now = db::get_project(project_id);
        db::update_project(project_id, {{"done_episodes", (now ? now->done_episodes.value_or(0) : 0) + 1}});
    }

    const std::vector<qint64> failed = db::failed_episode_indexes(project_id);
    if (!failed.empty()) {
        // Back to the queue, so that the failed episodes can be retried from the projects page.
        const double progress =
            round1(double(std::max<qint64>(0, total - qint64(failed.size()))) / double(total) * 100);
        db::update_project(project_id,
                           {{"status", status::key(status::Project::queue)},
                            {"progress", progress},
                            {"current_stage", QStringLiteral("完成，%1 集失败（第 %2 集），可重试")
                                                  .arg(failed.size())
                                                  .arg(joined_indexes(failed))}});
    } else {
        db::update_project(project_id, {{"status", status::key(status::Project::ready)},
                                        {"progress", 100.0},
                                        {"current_stage", QStringLiteral("转码完成，待发布")},
                                        {"output_name", QFileInfo(out).fileName()}});
    }

    if (settings.value(QStringLiteral("export_manifest")) == QLatin1String("1")) {
        if (const auto fresh = db::get_project(project_id))
            export_manifest(project_id, *fresh, out);
    }
}

} // namespace pipeline
