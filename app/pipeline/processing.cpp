#include "app/pipeline/processing.h"

#include "app/db/projects.h"
#include "app/db/status.h"
#include "app/pipeline/episode_log.h"
#include "app/pipeline/episode_prep.h"
#include "app/pipeline/manifest.h"
#include "app/pipeline/run_progress.h"
#include "app/pipeline/run_state.h"
#include "app/pipeline/targets.h"
#include "app/pipeline/tools.h"
#include "app/pipeline/transcode.h"
#include "app/platform/native_path.h"
#include "app/platform/thread_priority.h"
#include "app/rules/output_folder.h"

#include <QDir>
#include <QFileInfo>
#include <future>

namespace pipeline {
namespace {

using internal::stop_requested;

// Rounds to one decimal of the exact value, as progress is stored.
double round1(double value) {
    return QString::number(value, 'f', 1).toDouble();
}

QString joined_indexes(const std::vector<qint64>& indexes) {
    QStringList parts;
    for (qint64 idx : indexes)
        parts << QString::number(idx);
    return parts.join(QStringLiteral("、"));
}

// `explanation`: why it failed, for the operator (the stage is the short form); `encoder`: the
// video encoder of its transcode, when one ran.
void set_episode_result(qint64 project_id, qint64 idx, bool ok, const QString& reason,
                        const QString& explanation = {}, const QString& encoder = {}) {
    db::Fields values{{"status", status::key(ok ? status::Episode::done : status::Episode::failed)},
                      {"stage", ok ? QString() : reason},
                      {"error", ok ? QString() : (explanation.isEmpty() ? reason : explanation)}};
    if (!encoder.isEmpty())
        values.emplace_back("encoder", encoder);
    db::update_episode(project_id, idx, values);
}

// The transcode of one episode, with its log; when a hardware encoder fails (not a pause), the
// encoder is rejected for the rest of the process and the episode is encoded again at once in
// software, with the same filters and cuts.
struct EpisodeTranscode {
    TranscodeEnd end;
    QString encoder;
};

EpisodeTranscode transcode_with_fallback(qint64 project_id, TranscodeCommand command, const Target& target,
                                         const db::Settings& settings, double duration,
                                         const std::function<void(double)>& progress,
                                         const std::function<QString()>& may_write, EpisodeLog& log) {
    if (is_hw_encoder(command.encoder) && hw_encoder_rejected(command.encoder))
        command = software_command(target.files.source, partial_path(target.files.video), settings, duration);
    TranscodeEnd end = run_transcode(project_id, command, target.files.video, progress, may_write, &log);
    if (end.tool_failed && is_hw_encoder(command.encoder) && !stop_requested(project_id)) {
        reject_hw_encoder(command.encoder);
        log.append(QStringLiteral("\n[青禾映坊] %1 编码失败，改用 libx264 重新转码\n")
                       .arg(command.encoder)
                       .toUtf8());
        command = software_command(target.files.source, partial_path(target.files.video), settings, duration);
        end = run_transcode(project_id, command, target.files.video, progress, may_write, &log);
    }
    return {end, command.encoder};
}

void count_finished_episode(qint64 project_id) {
    const auto now = db::get_project(project_id);
    db::update_project(project_id, {{"done_episodes", (now ? now->done_episodes.value_or(0) : 0) + 1}});
}

// The end of a run that was not paused: the manifest, then the project's final state. A
// manifest that cannot be written is an error of the run (the previous one stays in place), so
// the project does not look delivered without it.
void finish_run(qint64 project_id, qint64 total, const QString& out, const QString& source_dir,
                const db::Settings& settings) {
    if (settings.value(QStringLiteral("export_manifest")) == QLatin1String("1") &&
        !platform::same_file(out, source_dir)) {
        if (const auto fresh = db::get_project(project_id)) {
            if (const QString error = export_manifest(project_id, *fresh, out); !error.isEmpty())
                throw ProcessingError(QStringLiteral("无法写入 manifest.json：%1").arg(error).toStdString());
        }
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
}

} // namespace

bool transcode_episode(qint64 project_id, const QString& source, const QString& destination,
                       const db::Settings& settings, const std::function<void(double)>& progress,
                       std::optional<double> probed_duration) {
    const TranscodeCommand command = build_cmd(source, partial_path(destination), settings, probed_duration);
    return run_transcode(project_id, command, destination, progress).ok;
}

void process_project(qint64 project_id, bool only_failed) {
    process_project(project_id, only_failed, db::get_settings());
}

void process_project(qint64 project_id, bool only_failed, const db::Settings& settings) {
    const auto project = db::get_project(project_id);
    if (!project || status::is(project->status, status::Project::deleted))
        return;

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

    const EpisodePlan plan = plan_episodes(project->source_dir, files, rows, out, only_failed);
    const qint64 total = plan.total;
    const std::vector<Target>& targets = plan.targets;
    if (targets.empty()) {
        db::update_project(project_id, {{"current_stage", QStringLiteral("没有需要处理的分集")}});
        // Nothing is left to do, yet the last run never reached its end (its manifest could
        // not be written, or the program stopped after the last episode): end it now.
        const QString state = project->status.value_or(QString());
        if (!status::is(state, status::Project::ready) && !status::is(state, status::Project::pub))
            finish_run(project_id, total, out, project->source_dir, settings);
        return;
    }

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
    auto refusal_of = [&](const Target& target) {
        return refusal_now(target, project->source_dir, files, out);
    };

    const bool keep_logs =
        settings.value(QStringLiteral("keep_logs"), QStringLiteral("1")) != QLatin1String("0");
    RunProgress estimate(project_id, targets.size());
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
        // Checked at the episode's turn, with the paths as they are now: nothing is ever
        // written over a source.
        if (const QString refusal = refusal_of(target); !refusal.isEmpty()) {
            next.discard();
            set_episode_result(project_id, i, false, refusal);
            count_finished_episode(project_id);
            estimate.finished(k);
            continue;
        }
        if (!next.running())
            next.start(target.files, settings, extract_subtitles, false);
        const Preparation prepared = next.take();
        db::update_episode(project_id, i,
                           {{"status", status::key(status::Episode::run)},
                            {"stage", QStringLiteral("转码中")},
                            {"duration", prepared.duration},
                            {"error", QString()}});
        estimate.set_duration(k, prepared.duration);

        if (extract_subtitles) {
            db::update_episode(project_id, i, {{"stage", QStringLiteral("字幕提取")}});
            const bool extracted = place_subtitle(prepared, target.files.subtitle);
            db::update_episode(project_id, i, {{"has_subtitle", extracted ? 1 : 0}});
        }
        // The cover is grabbed beside the transcode of the same episode and known when it ends.
        std::future<bool> cover_job;
        if (want_cover && !cover_done) {
            db::update_episode(project_id, i, {{"stage", QStringLiteral("提取封面")}});
            cover_job = std::async(std::launch::async, [&target, &cover] {
                platform::lower_current_thread_priority();
                // Under a temporary name first: a run killed meanwhile leaves no half image that
                // would pass for the cover.
                const QString part = partial_path(cover);
                if (extract_cover(target.files.source, part) && platform::replace_file(part, cover))
                    return true;
                platform::remove_file(part);
                return false;
            });
        }
        if (prepared.command_error)
            std::rethrow_exception(prepared.command_error);
        if (k + 1 < targets.size() && refusal_of(targets[k + 1]).isEmpty())
            next.start(targets[k + 1].files, settings, extract_subtitles, true);

        auto ep_progress = [&](double p) {
            estimate.progress(k, p);
            const int pct = int(p * 100);
            const double overall = std::min(99.9, (double(i) - 1 + p) / double(total) * 100);
            db::update_project(
                project_id,
                {{"current_stage", QStringLiteral("第 %1/%2 集 · 转码中 %3%").arg(i).arg(total).arg(pct)},
                 {"progress", round1(overall)}});
            db::update_episode(project_id, i, {{"stage", QStringLiteral("转码中 %1%").arg(pct)}});
        };
        const QString log_path = episode_log_for(out, QFileInfo(target.files.source).fileName());
        std::optional<EpisodeLog> log(std::in_place, log_path);
        const auto [end, encoder] = transcode_with_fallback(
            project_id, *prepared.command, target, settings, prepared.duration, ep_progress,
            [&] { return overwrite_refusal(target, project->source_dir, files, out); }, *log);
        log.reset();
        if (cover_job.valid())
            cover_done = cover_job.get();

        if (stop_requested(project_id)) {
            next.discard();
            db::update_episode(project_id, i,
                               {{"status", status::key(status::Episode::pending)}, {"stage", QString()}});
            pause();
            return;
        }
        // A failed episode's log is always kept: it is where its reason came from.
        if (end.ok && !keep_logs)
            remove_episode_log(log_path);
        set_episode_result(project_id, i, end.ok, end.reason, end.explanation, encoder);
        count_finished_episode(project_id);
        estimate.finished(k);
    }

    finish_run(project_id, total, out, project->source_dir, settings);
}

} // namespace pipeline
