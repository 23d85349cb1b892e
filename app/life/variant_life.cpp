#include "app/life/variant_life.h"

#include "app/db/profiles.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/life/stages.h"
#include "app/log/app_log.h"
#include "app/rules/delivery_profiles.h"
#include "app/rules/output_folder.h"

#include <set>

namespace life {
namespace {

using status::Episode;

void set_variant(qint64 project_id, const QString& profile, qint64 idx, const db::Fields& fields) {
    db::update_variant_episode(project_id, profile, idx, fields);
}

} // namespace

void variant_started(qint64 project_id, const QString& profile, qint64 idx) {
    set_variant(project_id, profile, idx,
                {{"status", status::key(Episode::run)},
                 {"stage", stage::EPISODE_STARTED},
                 {"error", QString()},
                 {"qc_verdict", QString()},
                 {"qc_json", QString()},
                 {"sha256", QString()},
                 {"srt_sha256", QString()}});
}

void variant_done(qint64 project_id, const QString& profile, qint64 idx, const VariantDelivery& delivery) {
    set_variant(project_id, profile, idx,
                {{"status", status::key(Episode::done)},
                 {"stage", QString()},
                 {"error", delivery.note},
                 {"encoder", delivery.encoder},
                 {"out_name", delivery.out_name},
                 {"made_with", delivery.made_with},
                 {"subtitles", delivery.subtitles}});
    applog::info(QStringLiteral("项目 #%1 第 %2 集「%3」完成（%4）")
                     .arg(project_id)
                     .arg(idx)
                     .arg(profile, delivery.encoder));
}

void variant_failed(qint64 project_id, const QString& profile, qint64 idx, const QString& reason,
                    const QString& encoder) {
    db::Fields fields{{"status", status::key(Episode::failed)}, {"stage", reason}, {"error", reason}};
    if (!encoder.isEmpty())
        fields.emplace_back("encoder", encoder);
    set_variant(project_id, profile, idx, fields);
    applog::error(
        QStringLiteral("项目 #%1 第 %2 集「%3」失败：%4").arg(project_id).arg(idx).arg(profile, reason));
}

void variant_paused(qint64 project_id, const QString& profile, qint64 idx) {
    set_variant(project_id, profile, idx, {{"status", status::key(Episode::pending)}, {"stage", QString()}});
}

void variant_lost(qint64 project_id, const QString& profile, qint64 idx, const QString& reason) {
    set_variant(project_id, profile, idx,
                {{"status", status::key(Episode::failed)}, {"stage", reason}, {"error", reason}});
    applog::error(QStringLiteral("项目 #%1 第 %2 集「%3」交付检查未通过：%4")
                      .arg(project_id)
                      .arg(idx)
                      .arg(profile, reason));
}

void beside_master_ended(qint64 project_id, qint64 idx) {
    db::update_episode(project_id, idx, {{"stage", QString()}});
}

std::vector<qint64> retryable_episodes(qint64 project_id) {
    std::set<qint64> episodes;
    for (const qint64 idx : db::failed_episode_indexes(project_id))
        episodes.insert(idx);
    for (const db::VariantEpisode& v : db::failed_variant_episodes(project_id))
        episodes.insert(v.idx);
    return {episodes.begin(), episodes.end()};
}

std::vector<rules::VariantState> variant_states(const db::Project& project) {
    const QStringList chosen = db::project_profiles(project.id);
    if (chosen.isEmpty())
        return {};
    const QString folder =
        rules::project_output_dir(db::get_settings().value(db::key::output_dir), project.name);
    return rules::variant_states(folder, chosen, rules::every_profile(db::list_profiles()),
                                 db::list_episodes(project.id), db::list_variant_episodes(project.id));
}

} // namespace life
