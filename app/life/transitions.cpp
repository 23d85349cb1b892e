#include "app/life/transitions.h"

#include "app/db/profiles.h"
#include "app/db/projects.h"
#include "app/life/stages.h"
#include "app/life/variant_life.h"
#include "app/log/app_log.h"
#include "app/rules/publish_rule.h"

#include <QFileInfo>

namespace life {
namespace {

using status::Episode;
using status::Project;

// Rounds to one decimal of the exact value, as progress is stored.
double round1(double value) {
    // Goes through text so that the stored number is the double nearest to the one-decimal value:
    // 33.333 becomes "33.3" and then 33.3.
    return QString::number(value, 'f', 1).toDouble();
}

void set_project(qint64 project_id, db::Fields fields) {
    db::update_project(project_id, fields);
}

void set_episode(qint64 project_id, qint64 idx, db::Fields fields) {
    db::update_episode(project_id, idx, fields);
}

// One more episode run finished, whatever its outcome. Episodes of one project may finish at once
// on lanes of their own: the store adds one in a single statement.
void count_finished(qint64 project_id) {
    db::count_finished_episode(project_id);
}

// The failed deliveries under the project's profiles, by profile in the project's order.
stage::ProfileEpisodes failed_variants(qint64 project_id) {
    stage::ProfileEpisodes out;
    const std::vector<db::VariantEpisode> failed = db::failed_variant_episodes(project_id);
    if (failed.empty())
        return out;
    for (const QString& profile : db::project_profiles(project_id)) {
        std::vector<qint64> episodes;
        for (const db::VariantEpisode& v : failed)
            if (v.profile == profile)
                episodes.push_back(v.idx);
        if (!episodes.empty())
            out.emplace_back(profile, episodes);
    }
    return out;
}

} // namespace

std::optional<db::Project> live_project(qint64 project_id) {
    auto project = db::get_project(project_id);
    if (project && project->status == Project::deleted)
        return std::nullopt;
    return project;
}

// The status is not touched; only the time and the text change.
void scheduled(qint64 project_id, const QString& when, const QString& label) {
    set_project(project_id, {{"start_at", when}, {"current_stage", label}});
}

void unscheduled(qint64 project_id) {
    const auto project = db::get_project(project_id);
    // Without a start time nothing is written, so a stage such as "paused" or a list of failed
    // episodes is not replaced by the queued text.
    if (!project || project->start_at.value_or(QString()).isEmpty())
        return;
    set_project(project_id, {{"start_at", QString()}, {"current_stage", stage::QUEUED}});
}

void held_for_filing(qint64 project_id) {
    set_project(project_id, {{"current_stage", stage::WAITING_FOR_FILING}});
}

bool waiting_for_filing(const db::Project& project) {
    return project.status == Project::queue && project.current_stage == stage::WAITING_FOR_FILING;
}

void no_sources(qint64 project_id) {
    set_project(project_id, {{"status", status::key(Project::queue)},
                             {"start_at", QString()},
                             {"current_stage", stage::NO_SOURCES}});
}

void nothing_to_do(qint64 project_id) {
    set_project(project_id, {{"current_stage", stage::NOTHING_TO_DO}});
}

// An empty `retrying` means an ordinary run, which shows the plain start text; a number selects
// the retry text in both the stage and the log.
void started(qint64 project_id, qint64 total, std::optional<qsizetype> retrying) {
    set_project(project_id, {{"status", status::key(Project::run)},
                             {"start_at", QString()},
                             {"total_episodes", total},
                             {"current_stage", retrying ? stage::retrying(*retrying) : stage::STARTED}});
    applog::info(QStringLiteral("项目 #%1 开始处理，共 %2 集%3")
                     .arg(project_id)
                     .arg(total)
                     .arg(retrying ? QStringLiteral("，重试 %1 个失败分集").arg(*retrying) : QString()));
}

void progress(qint64 project_id, qint64 idx, qint64 total, double fraction) {
    // Cut off, not rounded: 0.999 gives 99, so the text does not show 100% before the transcode is
    // through.
    const int pct = int(fraction * 100);
    // Episodes before this one count as whole. Episode 3 of 10 at 0.5 gives (3 - 1 + 0.5) / 10 *
    // 100 = 25.0. The last episode at 1.0 would give 100, which is held at 99.9 because finished
    // still has to decide whether the project is ready. `idx` counts from 1 and `total` must not
    // be 0.
    const double overall = std::min(99.9, (double(idx) - 1 + fraction) / double(total) * 100);
    set_project(project_id,
                {{"current_stage", stage::transcoding(idx, total, pct)}, {"progress", round1(overall)}});
    set_episode(project_id, idx, {{"stage", stage::episode_transcoding(pct)}});
}

namespace {

std::vector<qint64> numbers_of(const std::vector<InFlight>& running) {
    std::vector<qint64> numbers;
    for (const InFlight& episode : running)
        numbers.push_back(episode.idx);
    return numbers;
}

int mean_pct(const std::vector<InFlight>& running) {
    double sum = 0;
    for (const InFlight& episode : running)
        sum += episode.fraction;
    return running.empty() ? 0 : int(sum / double(running.size()) * 100);
}

} // namespace

void progress(qint64 project_id, qint64 total, const std::vector<InFlight>& running, qint64 ended_after,
              qint64 idx, double fraction) {
    if (running.size() == 1 && ended_after == 0) {
        progress(project_id, idx, total, fraction);
        return;
    }
    double done = running.empty() ? 0.0 : double(running.front().idx - 1 + ended_after);
    for (const InFlight& episode : running)
        done += episode.fraction;
    const double overall = std::min(99.9, done / double(total) * 100);
    set_project(project_id,
                {{"current_stage", stage::transcoding(numbers_of(running), total, mean_pct(running))},
                 {"progress", round1(overall)}});
    set_episode(project_id, idx, {{"stage", stage::episode_transcoding(int(fraction * 100))}});
}

void episodes_turn(qint64 project_id, qint64 total, const std::vector<InFlight>& running) {
    if (running.size() == 1) {
        episode_turn(project_id, running.front().idx, total);
        return;
    }
    set_project(project_id,
                {{"current_stage", stage::transcoding(numbers_of(running), total, mean_pct(running))}});
}

void paused(qint64 project_id) {
    // A delivery under a profile whose file was put in place while the pause came waits too.
    db::reset_running_episodes(project_id);
    set_project(
        project_id,
        {{"status", status::key(Project::queue)}, {"start_at", QString()}, {"current_stage", stage::PAUSED}});
    applog::info(QStringLiteral("项目 #%1 已暂停").arg(project_id));
}

Finish finished(qint64 project_id, qint64 total, const QString& output_folder,
                const std::vector<qint64>& unfinished) {
    const std::vector<qint64> failed = db::failed_episode_indexes(project_id);
    const stage::ProfileEpisodes variants = failed_variants(project_id);
    if (failed.empty() && variants.empty() && !unfinished.empty()) {
        set_project(project_id, {{"status", status::key(Project::queue)},
                                 {"current_stage", stage::unfinished(unfinished)}});
        applog::info(QStringLiteral("项目 #%1 结束：%2").arg(project_id).arg(stage::unfinished(unfinished)));
        return Finish::unfinished_episodes;
    }
    if (failed.empty() && variants.empty()) {
        set_project(project_id, {{"status", status::key(Project::ready)},
                                 {"progress", 100.0},
                                 {"current_stage", stage::READY},
                                 {"output_name", QFileInfo(output_folder).fileName()}});
        applog::info(QStringLiteral("项目 #%1 结束：%2").arg(project_id).arg(stage::READY));
        return Finish::ready;
    }
    // Back to the queue, so that the failed episodes can be retried from the projects page.
    const double progress =
        round1(double(std::max<qint64>(0, total - qint64(failed.size()))) / double(total) * 100);
    const QString text = stage::failed_deliveries(failed, variants);
    set_project(project_id,
                {{"status", status::key(Project::queue)}, {"progress", progress}, {"current_stage", text}});
    applog::info(QStringLiteral("项目 #%1 结束：%2").arg(project_id).arg(text));
    return Finish::failed_episodes;
}

void broke_off(qint64 project_id, const QString& reason) {
    // Episodes go first: if the process ended between the two writes, the project would still be
    // marked as running and recover_interrupted would find it at the next start.
    db::reset_running_episodes(project_id);
    set_project(project_id,
                {{"status", status::key(Project::queue)}, {"current_stage", stage::broke_off(reason)}});
    applog::error(QStringLiteral("项目 #%1 处理出错：%2").arg(project_id).arg(reason));
}

std::vector<qint64> recover_interrupted() {
    // The stage is the one paused writes, so a project repaired after a crash reads like one
    // paused by hand.
    return db::requeue_interrupted_projects(stage::PAUSED);
}

std::optional<rules::Refusal> publish(const db::Project& project, const db::Settings& settings, bool force) {
    if (auto refusal = rules::check_publish(project, settings, force))
        return refusal;
    // Every profile's delivery must be whole too: the licence check's --force does not reach it.
    if (auto refusal = rules::variant_publish_refusal(variant_states(project)))
        return refusal;
    set_project(project.id, {{"status", status::key(Project::pub)}, {"current_stage", stage::PUBLISHED}});
    return std::nullopt;
}

void deleted(qint64 project_id) {
    db::delete_project(project_id);
}

void episode_turn(qint64 project_id, qint64 idx, qint64 total) {
    // Shows 0% until progress takes over the text; the stored progress number stays as it was.
    set_project(project_id, {{"current_stage", stage::transcoding(idx, total, 0)}});
}

void episode_started(qint64 project_id, qint64 idx, double duration) {
    // Clears the error and the translated subtitle of an earlier run, so a retried episode does
    // not show old results beside its new status.
    set_episode(project_id, idx,
                {{"status", status::key(Episode::run)},
                 {"stage", stage::EPISODE_STARTED},
                 {"duration", duration},
                 {"error", QString()},
                 {"subtitle_translated", QString()}});
}

void episode_step(qint64 project_id, qint64 idx, qint64 total, Step step) {
    switch (step) {
    case Step::subtitles:
        set_episode(project_id, idx, {{"stage", stage::SUBTITLES}});
        break;
    case Step::cover:
        set_episode(project_id, idx, {{"stage", stage::COVER}});
        break;
    case Step::translation:
        translating(project_id, idx, total);
        break;
    case Step::reading:
        set_episode(project_id, idx, {{"stage", stage::READING}});
        break;
    case Step::burning:
        set_episode(project_id, idx, {{"stage", stage::BURNING}});
        break;
    }
}

void subtitle_found(qint64 project_id, qint64 idx, bool found) {
    set_episode(project_id, idx,
                {{"has_subtitle", found ? 1 : 0},
                 {"subtitle_from", found ? QStringLiteral("track") : QString()},
                 {"ocr_uncertain", 0}});
}

void subtitle_read(qint64 project_id, qint64 idx, qint64 uncertain) {
    set_episode(
        project_id, idx,
        {{"has_subtitle", 1}, {"subtitle_from", QStringLiteral("picture")}, {"ocr_uncertain", uncertain}});
}

void subtitle_not_read(qint64 project_id, qint64 idx) {
    set_episode(project_id, idx, {{"has_subtitle", 0}, {"subtitle_from", QString()}, {"ocr_uncertain", 0}});
}

void reading_note(qint64 project_id, qint64 idx, const QString& note) {
    set_episode(project_id, idx, {{"error", note}});
    applog::error(QStringLiteral("项目 #%1 第 %2 集%3").arg(project_id).arg(idx).arg(note));
}

void translating(qint64 project_id, qint64 idx, qint64 total) {
    set_project(project_id, {{"current_stage", stage::translating(idx, total)}});
    set_episode(project_id, idx, {{"stage", stage::TRANSLATING}});
}

void subtitle_translated(qint64 project_id, qint64 idx, const QString& file_name) {
    set_episode(project_id, idx, {{"subtitle_translated", file_name}});
    applog::info(QStringLiteral("项目 #%1 第 %2 集字幕已翻译：%3").arg(project_id).arg(idx).arg(file_name));
}

void translation_failed(qint64 project_id, qint64 idx, const QString& reason) {
    // The status stays as it is, so the episode still counts as delivered. This has to come after
    // episode_done, which empties the error field and would wipe the reason.
    set_episode(project_id, idx,
                {{"subtitle_translated", QString()}, {"error", stage::translation_failed(reason)}});
    applog::error(QStringLiteral("项目 #%1 第 %2 集%3")
                      .arg(project_id)
                      .arg(idx)
                      .arg(stage::translation_failed(reason)));
}

void translations_partly_failed(qint64 project_id, qint64 idx, const QString& file_name,
                                const QString& reason) {
    set_episode(project_id, idx,
                {{"subtitle_translated", file_name}, {"error", stage::translation_failed(reason)}});
    applog::error(QStringLiteral("项目 #%1 第 %2 集%3")
                      .arg(project_id)
                      .arg(idx)
                      .arg(stage::translation_failed(reason)));
}

void subtitle_burned(qint64 project_id, qint64 idx, const QString& language, const QString& mask) {
    set_episode(project_id, idx, {{"burned_lang", language}, {"burn_mask", mask}});
}

void episode_done(qint64 project_id, qint64 idx, const QString& encoder, const QString& out_name) {
    db::Fields fields{{"status", status::key(Episode::done)}, {"stage", QString()}, {"error", QString()}};
    // An empty encoder or file name means not known: the field is left out of the write and keeps
    // its stored value.
    if (!encoder.isEmpty())
        fields.emplace_back("encoder", encoder);
    if (!out_name.isEmpty())
        fields.emplace_back("out_name", out_name);
    set_episode(project_id, idx, fields);
    count_finished(project_id);
    applog::info(QStringLiteral("项目 #%1 第 %2 集完成（%3）").arg(project_id).arg(idx).arg(encoder));
}

void episode_failed(qint64 project_id, qint64 idx, const Failure& failure) {
    // The stage stands in for a missing reason, so the error field and the log line below say the
    // same thing.
    db::Fields fields{{"status", status::key(Episode::failed)},
                      {"stage", failure.stage},
                      {"error", failure.reason.isEmpty() ? failure.stage : failure.reason}};
    if (!failure.encoder.isEmpty())
        fields.emplace_back("encoder", failure.encoder);
    set_episode(project_id, idx, fields);
    count_finished(project_id);
    applog::error(QStringLiteral("项目 #%1 第 %2 集失败：%3")
                      .arg(project_id)
                      .arg(idx)
                      .arg(failure.reason.isEmpty() ? failure.stage : failure.reason));
}

void episode_paused(qint64 project_id, qint64 idx) {
    // count_finished is not called, since the episode will run again and is counted when that run
    // ends it.
    set_episode(project_id, idx, {{"status", status::key(Episode::pending)}, {"stage", QString()}});
}

void episode_lost(qint64 project_id, qint64 idx, const QString& reason) {
    // The counter is left alone because episode_done already counted this episode when it was
    // delivered.
    set_episode(project_id, idx,
                {{"status", status::key(Episode::failed)}, {"stage", reason}, {"error", reason}});
    applog::error(QStringLiteral("项目 #%1 第 %2 集交付检查未通过：%3").arg(project_id).arg(idx).arg(reason));
}

} // namespace life
