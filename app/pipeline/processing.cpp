#include "app/pipeline/processing.h"

#include "app/db/projects.h"
#include "app/life/stages.h"
#include "app/life/transitions.h"
#include "app/life/variant_life.h"
#include "app/media/probe.h"
#include "app/pipeline/delivery_files.h"
#include "app/pipeline/episode_lanes.h"
#include "app/pipeline/episode_log.h"
#include "app/pipeline/episode_prep.h"
#include "app/pipeline/folder_lock.h"
#include "app/pipeline/lane_progress.h"
#include "app/pipeline/manifest.h"
#include "app/pipeline/run_progress.h"
#include "app/pipeline/run_table.h"
#include "app/pipeline/steps/episode_step.h"
#include "app/pipeline/targets.h"
#include "app/pipeline/transcode.h"
#include "app/pipeline/variants.h"
#include "app/pipeline/work_queue.h"
#include "app/platform/native_path.h"
#include "app/rules/delivery_names.h"
#include "app/rules/episode_files.h"
#include "app/rules/output_folder.h"
#include "app/rules/variant_state.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <set>

namespace pipeline {
namespace {

bool stop_requested(qint64 project_id) {
    return run_table().stop_requested(project_id);
}

// The episodes never processed, with those delivered by the master but not under a profile.
std::vector<qint64> with_undelivered(std::vector<qint64> unfinished, const std::vector<qint64>& undelivered) {
    unfinished.insert(unfinished.end(), undelivered.begin(), undelivered.end());
    std::sort(unfinished.begin(), unfinished.end());
    unfinished.erase(std::unique(unfinished.begin(), unfinished.end()), unfinished.end());
    return unfinished;
}

// The transcode of one episode, with its log; when a hardware encoder fails (not a pause), the
// encoder is rejected for the rest of the process and the episode is encoded again at once in
// software, with the same filters, cuts and steps.
struct EpisodeTranscode {
    TranscodeEnd end;
    QString encoder;
};

struct TranscodeRun {
    qint64 project_id;
    const db::Settings& settings;
    const EpisodeSteps& steps;
    const std::optional<FilingOverlay>& filing;
    std::function<void(double)> progress;
    std::function<QString()> may_write;
};

// When a transcode that also made the profiles' deliveries fails, the master delivery is made
// again alone: a failure in one of those fails that one only.
EpisodeTranscode transcode_with_fallback(const TranscodeRun& run, EpisodeWork& work, EpisodeLog& log) {
    const EpisodeFiles& files = work.files;
    bool software = false;
    auto made = [&] {
        if (!software)
            return with_steps(*work.prepared.command, run.steps, work);
        return with_steps(software_command(files.source, partial_path(files.video), run.settings,
                                           work.prepared.duration, work.prepared.fps, run.filing),
                          run.steps, work);
    };
    auto failed = [&](const TranscodeEnd& end) {
        return end.outcome == TranscodeOutcome::tool_failed && !stop_requested(run.project_id);
    };
    TranscodeCommand command = made();
    if (is_hw_encoder(command.encoder) && hw_encoder_rejected(command.encoder)) {
        software = true;
        command = made();
    }
    TranscodeEnd end = run_transcode(run.project_id, command, files.video, run.progress, run.may_write, &log);
    if (failed(end) && is_hw_encoder(command.encoder)) {
        reject_hw_encoder(command.encoder);
        log.append(QStringLiteral("\n[青禾映坊] %1 编码失败，改用 libx264 重新转码\n")
                       .arg(command.encoder)
                       .toUtf8());
        software = true;
        command = made();
        end = run_transcode(run.project_id, command, files.video, run.progress, run.may_write, &log);
    }
    if (failed(end) && work.master && !command.filters.splits.empty()) {
        log.append(QByteArrayLiteral("\n[青禾映坊] 含交付配置的转码失败，只重新转码主交付\n"));
        work.alone_after = end;
        command = made();
        end = run_transcode(run.project_id, command, files.video, run.progress, run.may_write, &log);
    }
    return {end, command.encoder};
}

// One run of one project: what it read at its start, and the episodes' steps.
class ProjectRun {
public:
    ProjectRun(db::Project project, const db::Settings& settings, bool only_failed, Lanes* lanes)
        : project_(std::move(project)), settings_(settings), only_failed_(only_failed), lanes_(lanes),
          keep_logs_(settings.flag(db::key::keep_logs, true)),
          filing_plan_(plan_filing_overlay(project_, settings)) {}

    // The sources, the output folder, the episode rows and the plan; false when the run ends
    // here (no sources, or nothing to process).
    bool plan();
    // The episodes, in order; false when a pause ended the run.
    bool run_episodes();
    // The steps' ends, the deliveries checked, the manifest, then the project's final state.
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
    // Episode k of the plan with its preparation (started here when none ran ahead for it).
    Episode run_episode(size_t k, PendingPreparation& job);
    // The steps' work at the episode's turn; a command that could not be made is raised before
    // the first step that needs it.
    void turn(EpisodeWork& work);
    // The transcode, with the steps that ride on it.
    void transcode(size_t k, const Target& target, EpisodeWork& work, const QString& log_path);
    // How the episode ends once its transcode has: the steps settled, then paused, failed, or
    // delivered and counted done after the steps' delivery work.
    Episode after_transcode(EpisodeWork& work, const QString& log_path);
    // The stage of each step that has work now, shown as it begins.
    void show_stage(const EpisodeStep& step, StagePhase phase, const EpisodeWork& work) const {
        const Declaration& declared = step.declaration();
        if (declared.stage && declared.stage_phase == phase && step.active(work))
            life::episode_step(id(), work.idx, plan_.total, *declared.stage);
    }
    // Under automatic hardware choice, a software transcode's log says which hardware
    // encoders were not tried for want of a device.
    void note_skipped_hardware(EpisodeLog& log, const QString& encoder) const {
        if (!is_hw_encoder(encoder) &&
            settings_.value(db::key::hw_accel, QStringLiteral("auto")) == QLatin1String("auto"))
            for (const QString& note : hw_device_notes())
                log.append(note.toUtf8() + '\n');
    }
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
    void start_preparation(PendingPreparation& job, const Target& target, bool beside_transcode) {
        job.start(target.idx, target.files, settings_, beside_transcode, filing(), episodes_->lane_threads(),
                  target.master);
    }
    // A hardware encoder runs as many episodes at once as its sessions allow, each taking one for
    // its master delivery and one for each profile.
    int most_lanes() const {
        if (const auto encoder = choose_encoder(settings_); encoder && !hw_encoder_rejected(*encoder))
            return std::max(1, hw_sessions(*encoder) / int(1 + variants_.variants().size()));
        return std::numeric_limits<int>::max();
    }
    // The episodes delivered by the master but not yet under every profile, for the final state.
    std::vector<qint64> undelivered_variants() const;
    // How an episode made only for its profiles ends: its master row as it was.
    Episode beside_master(EpisodeWork& work, const QString& log_path);
    qint64 id() const { return project_.id; }

    const db::Project project_;
    const db::Settings& settings_;
    const bool only_failed_;
    Lanes* const lanes_;
    const bool keep_logs_;
    const FilingPlan filing_plan_;
    QStringList files_;
    QString out_;
    EpisodePlan plan_;
    VariantPlan variants_;
    std::optional<RunContext> context_;
    EpisodeSteps steps_;
    std::optional<RunProgress> estimate_;
    std::optional<LaneProgress> progress_;
    std::optional<EpisodeLanes> episodes_;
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
        if (const auto lost = lost_delivery(output))
            life::episode_lost(id(), row.idx, *lost);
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
    const std::vector<db::Episode> rows = rows_for_files();
    variants_ = VariantPlan(project_, settings_, out_, filing(), folder_lock_ != nullptr);
    plan_ = plan_episodes(project_.source_dir, files_, rows, out_, only_failed_, project_.name,
                          rules::naming_of(settings_),
                          [this](qint64 idx) { return variants_.wants(idx, only_failed_); });
    variants_.assign(plan_.targets, id(), project_.name, only_failed_);
    context_.emplace(RunContext{project_, settings_, out_, plan_.total,
                                [id = id()] { return stop_requested(id); }, &variants_});
    steps_ = episode_steps(*context_);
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
    estimate_.emplace(id(), plan_.targets.size());
    progress_.emplace(id(), plan_.total);
    // The next episode's preparation runs while the current ones transcode.
    episodes_.emplace(
        plan_.targets.size(), lanes_, steps_,
        [this](size_t k, PendingPreparation& job) { return run_episode(k, job) == Episode::paused; },
        [this](size_t k, PendingPreparation& job) {
            if (!refusal_of(plan_.targets[k]).isEmpty())
                return false;
            start_preparation(job, plan_.targets[k], true);
            return true;
        },
        [this] { return most_lanes(); });
    if (!episodes_->run()) {
        life::paused(id());
        return false;
    }
    return true;
}

ProjectRun::Episode ProjectRun::run_episode(size_t k, PendingPreparation& job) {
    const Target& target = plan_.targets[k];
    // However the lanes run, the episodes have their turns in order (the cover is the first
    // episode's, the stages go up): the next one's waits until this one's is over.
    struct TurnOver {
        EpisodeLanes& lanes;
        size_t k;
        ~TurnOver() { lanes.turn_over(k); }
    } turn_over{*episodes_, k};
    if (stop_requested(id()))
        return Episode::paused;
    // Checked at the episode's turn, with the paths as they are now: nothing is ever written
    // over a source.
    if (const QString refusal = refusal_of(target); !refusal.isEmpty()) {
        job.discard();
        if (target.master)
            life::episode_failed(id(), target.idx, {refusal, refusal, {}});
        for (const VariantTarget& made : variants_.work_for(target.idx))
            life::variant_failed(id(), variants_.variants()[made.variant].profile.name, target.idx, refusal);
        estimate_->finished(k);
        return Episode::processed;
    }
    // The stage names the episodes the run is at at once, also while a preparation is still
    // being finished (the first keeps the run's opening stage until it reports progress).
    progress_->turn(target.idx, k > 0);
    if (!job.running())
        start_preparation(job, target, false);
    const std::unique_ptr<EpisodeWork> work = job.take();
    episodes_->wait_turn(k);
    if (work->master)
        life::episode_started(id(), target.idx, work->prepared.duration);
    estimate_->started(k, target.idx, work->prepared.duration);
    turn(*work);
    episodes_->turn_over(k);
    episodes_->prepare_next();
    const QString log_path = episode_log_for(out_, QFileInfo(target.files.source).fileName());
    transcode(k, target, *work, log_path);
    const Episode end = after_transcode(*work, log_path);
    progress_->ended(target.idx);
    if (end == Episode::paused)
        return Episode::paused;
    estimate_->finished(k);
    return Episode::processed;
}

void ProjectRun::turn(EpisodeWork& work) {
    auto needs_command = [](const EpisodeStep& step) {
        const auto& needs = step.declaration().needs;
        return std::any_of(needs.begin(), needs.end(),
                           [](const char* fact) { return QLatin1String(fact) == "command"; });
    };
    for (const auto& step : steps_) {
        if (needs_command(*step) && work.prepared.command_error)
            std::rethrow_exception(work.prepared.command_error);
        show_stage(*step, StagePhase::turn, work);
        step->turn(work);
    }
    if (work.prepared.command_error)
        std::rethrow_exception(work.prepared.command_error);
}

void ProjectRun::transcode(size_t k, const Target& target, EpisodeWork& work, const QString& log_path) {
    if (!work.refusal.isEmpty()) {
        work.end = TranscodeEnd{TranscodeOutcome::refused, work.refusal, work.refusal, std::nullopt};
        work.encoder = work.prepared.command->encoder;
        return;
    }
    EpisodeLog log(log_path);
    note_skipped_hardware(log, work.prepared.command->encoder);
    const TranscodeRun run{id(),
                           settings_,
                           steps_,
                           filing(),
                           [&](double p) {
                               estimate_->progress(k, p);
                               progress_->progress(target.idx, p);
                           },
                           [&] { return overwrite_refusal(target, project_.source_dir, files_, out_); }};
    auto [end, encoder] = transcode_with_fallback(run, work, log);
    work.end = std::move(end);
    work.encoder = encoder;
}

ProjectRun::Episode ProjectRun::beside_master(EpisodeWork& work, const QString& log_path) {
    life::beside_master_ended(id(), work.idx);
    if (stop_requested(id()))
        return Episode::paused;
    if (!keep_logs_ && work.end->delivered())
        remove_episode_log(log_path);
    return Episode::processed;
}

ProjectRun::Episode ProjectRun::after_transcode(EpisodeWork& work, const QString& log_path) {
    for (const auto& step : steps_)
        step->settle(work);
    if (!work.master)
        return beside_master(work, log_path);
    if (stop_requested(id())) {
        life::episode_paused(id(), work.idx);
        return Episode::paused;
    }
    // A failed episode's log is always kept: it is where its reason came from.
    if (!work.end->delivered()) {
        life::episode_failed(id(), work.idx, {work.end->reason, work.end->explanation, work.encoder});
        return Episode::processed;
    }
    if (!keep_logs_)
        remove_episode_log(log_path);
    for (const auto& step : steps_) {
        show_stage(*step, StagePhase::deliver, work);
        step->deliver(work);
    }
    if (stop_requested(id())) {
        life::episode_paused(id(), work.idx);
        return Episode::paused;
    }
    life::episode_done(id(), work.idx, work.encoder, QFileInfo(work.files.video).fileName());
    for (const auto& step : steps_)
        step->done(work);
    return Episode::processed;
}

// A manifest that cannot be written is an error of the run (the previous one stays in place),
// so the project does not look delivered without it.
void ProjectRun::finish() {
    const std::vector<qint64> unfinished = check_deliveries();
    if (platform::same_file(out_, project_.source_dir)) {
        life::finished(id(), plan_.total, out_, unfinished);
        return;
    }
    // The steps end first (the checks still running among them): what is written below lists
    // every delivered episode. A pause meanwhile leaves the run to be ended by the next one.
    for (const auto& step : steps_)
        step->finish();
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
    life::finished(id(), plan_.total, out_, with_undelivered(unfinished, undelivered_variants()));
}

std::vector<qint64> ProjectRun::undelivered_variants() const {
    std::set<qint64> episodes;
    for (const rules::VariantState& state : life::variant_states(project_))
        episodes.insert(state.missing.begin(), state.missing.end());
    return {episodes.begin(), episodes.end()};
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

void process_project(qint64 project_id, bool only_failed, const db::Settings& settings, Lanes* lanes) {
    auto project = life::live_project(project_id);
    if (!project)
        return;
    ProjectRun run(std::move(*project), settings, only_failed, lanes);
    if (run.plan() && run.run_episodes())
        run.finish();
}

} // namespace pipeline
