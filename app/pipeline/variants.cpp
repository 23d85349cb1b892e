#include "app/pipeline/variants.h"

#include "app/db/profiles.h"
#include "app/life/variant_life.h"
#include "app/pipeline/transcode.h"
#include "app/platform/native_path.h"
#include "app/rules/delivery_names.h"
#include "app/rules/delivery_profiles.h"
#include "app/rules/variant_state.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace pipeline {
namespace {

void clear_partials(const QString& folder) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (is_partial_name(name))
            platform::remove_file(dir.filePath(name));
}

QString folder_refusal(const QString& folder, const QString& source_dir) {
    if (platform::same_file(folder, source_dir))
        return QStringLiteral("交付配置目录就是素材目录，未转码");
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return QStringLiteral("无法创建交付配置目录：%1").arg(QDir::toNativeSeparators(folder));
    return {};
}

} // namespace

VariantPlan::VariantPlan(const db::Project& project, const db::Settings& settings, const QString& out,
                         std::optional<FilingOverlay> filing, bool clear_leftovers)
    : filing_(std::move(filing)) {
    const std::vector<db::Profile> profiles = rules::every_profile(db::list_profiles());
    const std::vector<db::VariantEpisode> made = db::list_variant_episodes(project.id);
    for (const QString& name : db::project_profiles(project.id)) {
        const auto profile = rules::find_profile(profiles, name);
        if (!profile)
            continue; // a profile gone since it was chosen delivers nothing
        Variant v{*profile,
                  rules::profile_settings(settings, *profile),
                  rules::variant_folder(out, profile->name),
                  rules::profile_signature(*profile),
                  {},
                  {}};
        v.refusal = folder_refusal(v.folder, project.source_dir);
        if (v.refusal.isEmpty() && clear_leftovers)
            clear_partials(v.folder);
        for (const db::VariantEpisode& row : made)
            if (row.profile == v.profile.name)
                v.rows.emplace(row.idx, row);
        variants_.push_back(std::move(v));
    }
}

bool VariantPlan::delivered(const Variant& variant, qint64 idx) const {
    const auto found = variant.rows.find(idx);
    if (found == variant.rows.end())
        return false;
    const db::VariantEpisode& row = found->second;
    const QString name = row.out_name.value_or(QString());
    return row.status == status::Episode::done && row.made_with.value_or(QString()) == variant.signature &&
           rules::plain_file_name(name) && platform::path_exists(QDir(variant.folder).filePath(name));
}

bool VariantPlan::wants(const Variant& variant, qint64 idx, bool beside_master, bool only_failed) const {
    if (beside_master || !only_failed)
        return !delivered(variant, idx);
    const auto found = variant.rows.find(idx);
    return found != variant.rows.end() && found->second.status == status::Episode::failed;
}

bool VariantPlan::wants(qint64 idx, bool only_failed) const {
    return std::any_of(variants_.begin(), variants_.end(), [&](const Variant& v) {
        return v.refusal.isEmpty() && wants(v, idx, false, only_failed);
    });
}

void VariantPlan::assign(std::vector<Target>& targets, qint64 project_id, const QString& project_name,
                         bool only_failed) {
    work_.clear();
    for (size_t k = 0; k < variants_.size(); ++k) {
        const Variant& v = variants_[k];
        const rules::Naming naming = rules::naming_of(v.settings);
        // The names its delivered files hold, then those given in episode order.
        std::map<QString, qint64> owners;
        for (const auto& [idx, row] : v.rows)
            if (delivered(v, idx))
                owners.emplace(rules::output_name_key(row.out_name.value_or(QString())), idx);
        for (const Target& target : targets) {
            if (!target.refusal.isEmpty() || !wants(v, target.idx, target.master, only_failed))
                continue;
            if (!v.refusal.isEmpty()) {
                life::variant_failed(project_id, v.profile.name, target.idx, v.refusal);
                continue;
            }
            const QString source_name = QFileInfo(target.files.source).fileName();
            const QString name = rules::fresh_output_name(project_name, source_name, naming);
            const auto [owner, fresh] = owners.emplace(rules::output_name_key(name), target.idx);
            if (!fresh && owner->second != target.idx) {
                life::variant_failed(project_id, v.profile.name, target.idx,
                                     QStringLiteral("与第 %1 集的输出文件 %2 同名，未转码")
                                         .arg(owner->second)
                                         .arg(platform::displayable(name)));
                continue;
            }
            work_[target.idx].push_back({k, QDir(v.folder).filePath(name)});
        }
    }
    targets.erase(std::remove_if(targets.begin(), targets.end(),
                                 [&](const Target& t) { return !t.master && !work_.count(t.idx); }),
                  targets.end());
}

const std::vector<VariantTarget>& VariantPlan::work_for(qint64 idx) const {
    static const std::vector<VariantTarget> none;
    const auto found = work_.find(idx);
    return found == work_.end() ? none : found->second;
}

} // namespace pipeline
