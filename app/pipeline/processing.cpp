#include "app/pipeline/processing.h"

#include "app/db/projects.h"
#include "app/life/stages.h"
#include "app/life/transitions.h"
#include "app/media/delivery_file.h"
#include "app/media/probe.h"
#include "app/pipeline/delivery_checks.h"
#include "app/pipeline/delivery_files.h"
#include "app/pipeline/episode_log.h"
#include "app/pipeline/episode_prep.h"
#include "app/pipeline/folder_lock.h"
#include "app/pipeline/manifest.h"
#include "app/pipeline/run_progress.h"
#include "app/pipeline/run_table.h"
#include "app/pipeline/targets.h"
#include "app/pipeline/transcode.h"
#include "app/pipeline/work_queue.h"
#include "app/platform/native_path.h"
#include "app/platform/thread_priority.h"
#include "app/rules/delivery_names.h"
#include "app/rules/episode_files.h"
#include "app/rules/output_folder.h"
#include "app/translate/languages.h"
#include "app/translate/translator.h"

#include <QDir>
#include <QFileInfo>
#include <future>
#include <set>

namespace pipeline {
namespace {

bool stop_requested(qint64 project_id) {
    return run_table().stop_requested(project_id);
}

// The transcode of one episode, with its log; when a hardware encoder fails (not a pause), the
// encoder is rejected for the rest of the process and the episode is encoded again at once in
// software, with the same filters and cuts.
struct EpisodeTranscode {
    TranscodeEnd end;
    QString encoder;
};

EpisodeTranscode transcode_with_fallback(qint64 project_id, TranscodeCommand command, const Target& target,
                                         const db::Settings& settings, const Preparation& source,
                                         const std::optional<FilingOverlay>& filing,
                                         const std::function<void(double)>& progress,
                                         const std::function<QString()>& may_write, EpisodeLog& log) {
    auto in_software = [&] {
        return with_cover(completed(software_command(target.files.source, partial_path(target.files.video),
                                                     settings, source.duration, source.fps, filing),
                                    source, settings),
                          command.cover);
    };
    if (is_hw_encoder(command.encoder) && hw_encoder_rejected(command.encoder))
        command = in_software();
    TranscodeEnd end = run_transcode(project_id, command, target.files.video, progress, may_write, &log);
    if (end.outcome == TranscodeOutcome::tool_failed && is_hw_encoder(command.encoder) &&
        !stop_requested(project_id)) {
        reject_hw_encoder(command.encoder);
        log.append(QStringLiteral("\n[青禾映坊] %1 编码失败，改用 libx264 重新转码\n")
                       .arg(command.encoder)
                       .toUtf8());
        command = in_software();
        end = run_transcode(project_id, command, target.files.video, progress, may_write, &log);
    }
    return {end, command.encoder};
}

// The cover, grabbed from an episode's source on a thread of its own at a lower priority, under
// a temporary name first: a run killed meanwhile leaves no half image that would pass for the cover.
std::future<bool> grab_cover(const QString& source, const QString& cover) {
    return std::async(std::launch::async, [source, cover] {
        platform::lower_current_thread_priority();
        const QString part = partial_path(cover);
        if (extract_cover(source, part) && platform::replace_file(part, cover))
            return true;
        platform::remove_file(part);
        return false;
    });
}

// Whether the transcode can write the cover itself: it reads the source from its first frame
// and there is one picture the cover could come from.
bool cover_with_transcode(const TranscodeCommand& command, const Preparation& prepared) {
    return !command.cuts_head && prepared.video_streams == 1;
}

// One run of one project: what it read at its start, and its steps.
class ProjectRun {
public:
    ProjectRun(db::Project project, const db::Settings& settings, bool only_failed)
        : project_(std::move(project)), settings_(settings), only_failed_(only_failed),
          extract_subtitles_(settings.value(db::key::subtitle_mode) == QLatin1String("extract") ||
                             settings.value(db::key::subtitle_mode) == QLatin1String("extract_translate")),
          translate_subtitles_(settings.value(db::key::subtitle_mode) == QLatin1String("extract_translate")),
          translation_(translate::config_from(settings)), want_cover_(settings.flag(db::key::cover_enabled)),
          keep_logs_(settings.flag(db::key::keep_logs, true)),
          filing_plan_(plan_filing_overlay(project_, settings)),
          checks_(project_.id, settings, [id = project_.id] { return stop_requested(id); }) {}

    // The sources, the output folder, the episode rows and the plan; false when the run ends
    // here (no sources, or nothing to process).
    bool plan();
    // The episodes, in order; false when a pause ended the run.
    bool run_episodes();
    // The deliveries checked, the manifest, then the project's final state.
    void finish();

private:
    // Keeps the output folder to this run and clears what runs killed outright left there.
    void hold_output_folder();
    // Rows for the scanned files that have none: all of them on a first run, numbered after
    // the existing rows later.
    std::vector<db::Episode> rows_for_files();
    // Every delivered episode's output present and whole; the episodes that were never
    // processed, for the final state.
    std::vector<qint64> check_deliveries();
    enum class Episode { processed, paused };
    Episode run_episode(size_t k, PendingPreparation& next);
    // A delivered episode: its subtitle translated, the episode counted done, its delivery
    // checked beside the next transcode (from what the transcode's analysis branches wrote, when
    // it had them); paused when a pause came during the translation.
    Episode after_delivery(const Target& target, bool has_subtitle, const QString& encoder,
                           double expected_seconds, const std::optional<QByteArray>& analysis);
    // The cover the transcode wrote put in its place; when the transcode failed, the cover is
    // grabbed on its own from the same source, as it would have been beside it. A pause leaves
    // it to the next run.
    bool settle_cover(const TranscodeEnd& end, const QString& part, const QString& source) {
        if (end.delivered() && QFileInfo(part).size() > 0 && platform::replace_file(part, cover_))
            return true;
        platform::remove_file(part);
        return !stop_requested(id()) && grab_cover(source, cover_).get();
    }
    // Under automatic hardware choice, a software transcode's log says which hardware
    // encoders were not tried for want of a device.
    void note_skipped_hardware(EpisodeLog& log, const QString& encoder) const {
        if (!is_hw_encoder(encoder) &&
            settings_.value(db::key::hw_accel, QStringLiteral("auto")) == QLatin1String("auto"))
            for (const QString& note : hw_device_notes())
                log.append(note.toUtf8() + '\n');
    }
    // The delivered episode's subtitle translated beside it, when translation is wanted and the
    // episode has a subtitle; none otherwise.
    std::optional<translate::FileOutcome> translate_subtitle(qint64 idx, bool has_subtitle,
                                                             const QString& srt);
    // Why the target cannot be transcoded now, or empty.
    QString refusal_of(const Target& target) const {
        if (const auto* missing = std::get_if<QString>(&filing_plan_))
            return *missing;
        return refusal_now(target, project_.source_dir, files_, out_);
    }
    std::optional<FilingOverlay> filing() const {
        if (const auto* overlay = std::get_if<FilingOverlay>(&filing_plan_))
            return *overlay;
        return std::nullopt;
    }
    qint64 id() const { return project_.id; }

    const db::Project project_;
    const db::Settings& settings_;
    const bool only_failed_;
    const bool extract_subtitles_;
    const bool translate_subtitles_;
    const translate::Config translation_;
    const bool want_cover_;
    const bool keep_logs_;
    const FilingPlan filing_plan_;
    QStringList files_;
    QString out_;
    EpisodePlan plan_;
    QString cover_;
    bool cover_done_ = false;
    std::optional<RunProgress> estimate_;
    DeliveryChecks checks_;
    std::unique_ptr<FolderLock> folder_lock_;
};

void ProjectRun::hold_output_folder() {
    if (platform::same_file(out_, project_.source_dir))
        return; // nothing is ever written there (every episode says why)
    // A run asked to pause already writes nothing: it need not wait for, nor take, the folder.
    if (run_table().stop_requested(id()))
        return;
    folder_lock_ = FolderLock::acquire(out_);
    const QDir folder(out_);
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (is_partial_name(name))
            platform::remove_file(folder.filePath(name));
}

std::vector<db::Episode> ProjectRun::rows_for_files() {
    std::vector<db::Episode> rows = db::list_episodes(id());
    QStringList names;
    std::set<QString> named;
    for (const db::Episode& row : rows)
        named.insert(row.src_name);
    for (const QString& file : files_)
        if (const QString name = QFileInfo(file).fileName(); !named.count(name))
            names << name;
    if (names.isEmpty())
        return rows;
    if (rows.empty())
        db::replace_episodes(id(), names);
    else
        db::append_episodes(id(), names, rows.back().idx + 1);
    return db::list_episodes(id());
}

std::vector<qint64> ProjectRun::check_deliveries() {
    std::vector<qint64> unfinished;
    for (const db::Episode& row : db::list_episodes(id())) {
        if (row.status == status::Episode::failed)
            continue;
        if (!(row.status == status::Episode::done)) {
            unfinished.push_back(row.idx);
            continue;
        }
        const QString output =
            QDir(out_).filePath(rules::episode_output_name(project_.name, row, rules::naming_of(settings_)));
        if (!platform::path_exists(output)) {
            life::episode_lost(id(), row.idx, life::stage::OUTPUT_MISSING);
            continue;
        }
        const media::DeliveredFile layout = media::read_delivery(output);
        if (!layout.ok() || !layout.has_video)
            life::episode_lost(
                id(), row.idx,
                life::stage::output_damaged(layout.ok() ? QStringLiteral("没有视频流") : layout.problem));
    }
    return unfinished;
}

bool ProjectRun::plan() {
    files_ = rules::scan_episodes(project_.source_dir);
    if (files_.isEmpty()) {
        life::no_sources(id());
        return false;
    }
    out_ = rules::project_output_dir(settings_.value(db::key::output_dir), project_.name);
    if (!QDir().mkpath(out_))
        throw ProcessingError(
            QStringLiteral("无法创建输出目录：%1").arg(QDir::toNativeSeparators(out_)).toStdString());
    hold_output_folder();
    plan_ = plan_episodes(project_.source_dir, files_, rows_for_files(), out_, only_failed_, project_.name,
                          rules::naming_of(settings_));
    if (plan_.targets.empty()) {
        life::nothing_to_do(id());
        // Nothing is left to do, yet the last run never reached its end (its manifest could not
        // be written, or the program stopped after the last episode): end it now.
        if (!(project_.status == status::Project::ready) && !(project_.status == status::Project::pub))
            finish();
        return false;
    }
    return true;
}

bool ProjectRun::run_episodes() {
    life::started(id(), plan_.total,
                  only_failed_ ? std::optional(qsizetype(plan_.targets.size())) : std::nullopt);
    cover_ = QDir(out_).filePath(QStringLiteral("cover.jpg"));
    cover_done_ = QFileInfo::exists(cover_);
    estimate_.emplace(id(), plan_.targets.size());
    // The next episode's preparation runs while the current one transcodes.
    PendingPreparation next;
    for (size_t k = 0; k < plan_.targets.size(); ++k)
        if (run_episode(k, next) == Episode::paused) {
            next.discard();
            life::paused(id());
            return false;
        }
    return true;
}

ProjectRun::Episode ProjectRun::run_episode(size_t k, PendingPreparation& next) {
    const Target& target = plan_.targets[k];
    const qint64 i = target.idx;
    if (stop_requested(id()))
        return Episode::paused;
    // Checked at the episode's turn, with the paths as they are now: nothing is ever written
    // over a source.
    if (const QString refusal = refusal_of(target); !refusal.isEmpty()) {
        next.discard();
        life::episode_failed(id(), i, {refusal, refusal, {}});
        estimate_->finished(k);
        return Episode::processed;
    }
    // The stage names the episode the run is at at once, also while its preparation is still
    // being finished (the first keeps the run's opening stage until it reports progress).
    if (k > 0)
        life::episode_turn(id(), i, plan_.total);
    if (!next.running())
        next.start(target.files, settings_, extract_subtitles_, false, filing());
    const Preparation prepared = next.take();
    life::episode_started(id(), i, prepared.duration);
    checks_.collect();
    checks_.forget(i);
    estimate_->started(k, i, prepared.duration);
    // A subtitle the transcode writes is known when it ends.
    bool has_subtitle = false;
    if (extract_subtitles_) {
        life::episode_step(id(), i, life::Step::subtitles);
        if (prepared.subtitle_side.isEmpty()) {
            has_subtitle = place_subtitle(prepared, target.files.subtitle);
            life::subtitle_found(id(), i, has_subtitle);
        }
    }
    if (prepared.command_error)
        std::rethrow_exception(prepared.command_error);
    // The cover is written by the transcode of the same episode, or grabbed beside it, and known
    // when it ends.
    TranscodeCommand command = *prepared.command;
    std::future<bool> cover_job;
    if (want_cover_ && !cover_done_) {
        life::episode_step(id(), i, life::Step::cover);
        if (cover_with_transcode(command, prepared)) {
            command = with_cover(std::move(command), partial_path(cover_));
        } else {
            cover_job = grab_cover(target.files.source, cover_);
        }
    }
    if (k + 1 < plan_.targets.size() && refusal_of(plan_.targets[k + 1]).isEmpty())
        next.start(plan_.targets[k + 1].files, settings_, extract_subtitles_, true, filing());

    const QString log_path = episode_log_for(out_, QFileInfo(target.files.source).fileName());
    std::optional<EpisodeLog> log(std::in_place, log_path);
    note_skipped_hardware(*log, command.encoder);
    const auto [end, encoder] = transcode_with_fallback(
        id(), command, target, settings_, prepared, filing(),
        [&](double p) {
            estimate_->progress(k, p);
            life::progress(id(), i, plan_.total, p);
        },
        [&] { return overwrite_refusal(target, project_.source_dir, files_, out_); }, *log);
    log.reset();
    if (cover_job.valid())
        cover_done_ = cover_job.get();
    if (!command.cover.isEmpty())
        cover_done_ = settle_cover(end, command.cover, target.files.source);
    if (!prepared.subtitle_side.isEmpty()) {
        if (stop_requested(id())) {
            platform::remove_file(prepared.subtitle_side);
        } else {
            has_subtitle =
                place_subtitle_after(prepared, end.delivered(), target.files.source, target.files.subtitle);
            life::subtitle_found(id(), i, has_subtitle);
        }
    }
    if (stop_requested(id())) {
        life::episode_paused(id(), i);
        return Episode::paused;
    }
    // A failed episode's log is always kept: it is where its reason came from.
    if (!end.delivered()) {
        life::episode_failed(id(), i, {end.reason, end.explanation, encoder});
    } else {
        if (!keep_logs_)
            remove_episode_log(log_path);
        if (after_delivery(target, has_subtitle, encoder, prepared.command->expected_seconds, end.analysis) ==
            Episode::paused)
            return Episode::paused;
    }
    estimate_->finished(k);
    return Episode::processed;
}

ProjectRun::Episode ProjectRun::after_delivery(const Target& target, bool has_subtitle,
                                               const QString& encoder, double expected_seconds,
                                               const std::optional<QByteArray>& analysis) {
    const qint64 i = target.idx;
    const auto translated = translate_subtitle(i, has_subtitle, target.files.subtitle);
    if (stop_requested(id())) {
        life::episode_paused(id(), i);
        return Episode::paused;
    }
    life::episode_done(id(), i, encoder, QFileInfo(target.files.video).fileName());
    if (translated && translated->reason.isEmpty())
        life::subtitle_translated(id(), i, translated->file_name);
    else if (translated)
        life::translation_failed(id(), i, translated->reason);
    // Checked beside the next transcode; its result never changes the episode's own.
    checks_.start(i, target.files.video, target.files.subtitle,
                  expected_seconds > 0 ? std::optional(expected_seconds) : std::nullopt, analysis);
    return Episode::processed;
}

std::optional<translate::FileOutcome> ProjectRun::translate_subtitle(qint64 idx, bool has_subtitle,
                                                                     const QString& srt) {
    if (!translate_subtitles_)
        return std::nullopt;
    if (!has_subtitle) {
        // A translation left by an earlier run came from a subtitle this source no longer has.
        if (translate::language_of(translation_.target))
            platform::remove_file(translate::translated_path(srt, translation_.target));
        return std::nullopt;
    }
    life::translating(id(), idx, plan_.total);
    return translate::translate_subtitle_file(srt, translation_, [this] { return stop_requested(id()); });
}

// A manifest that cannot be written is an error of the run (the previous one stays in place),
// so the project does not look delivered without it.
void ProjectRun::finish() {
    const std::vector<qint64> unfinished = check_deliveries();
    if (platform::same_file(out_, project_.source_dir)) {
        life::finished(id(), plan_.total, out_, unfinished);
        return;
    }
    // The checks still running, and those of episodes delivered earlier, end first: what is
    // written below lists every delivered episode. A pause meanwhile leaves the run to be ended
    // by the next one.
    checks_.complete(project_.name, out_);
    if (stop_requested(id())) {
        life::paused(id());
        return;
    }
    const auto fresh = db::get_project(id());
    if (fresh && settings_.flag(db::key::export_manifest)) {
        if (const QString error = export_manifest(id(), *fresh, out_, settings_); !error.isEmpty())
            throw ProcessingError(QStringLiteral("无法写入 manifest.json：%1").arg(error).toStdString());
    }
    if (const QString error = write_sums(project_, out_, rules::naming_of(settings_)); !error.isEmpty())
        throw ProcessingError(QStringLiteral("无法写入 SHA256SUMS：%1").arg(error).toStdString());
    if (fresh && settings_.flag(db::key::qc_enabled, true))
        if (const QString error = write_check_report(*fresh, out_, rules::naming_of(settings_));
            !error.isEmpty())
            throw ProcessingError(QStringLiteral("无法写入质检报告.html：%1").arg(error).toStdString());
    life::finished(id(), plan_.total, out_, unfinished);
}

} // namespace

bool transcode_episode(qint64 project_id, const QString& source, const QString& destination,
                       const db::Settings& settings, const std::function<void(double)>& progress,
                       std::optional<double> probed_duration) {
    const TranscodeCommand command = build_cmd(source, partial_path(destination), settings, probed_duration);
    return run_transcode(project_id, command, destination, progress).delivered();
}

void process_project(qint64 project_id, bool only_failed) {
    process_project(project_id, only_failed, db::get_settings());
}

void process_project(qint64 project_id, bool only_failed, const db::Settings& settings) {
    auto project = life::live_project(project_id);
    if (!project)
        return;
    ProjectRun run(std::move(*project), settings, only_failed);
    if (run.plan() && run.run_episodes())
        run.finish();
}

} // namespace pipeline
