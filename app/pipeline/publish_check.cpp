#include "app/pipeline/publish_check.h"

#include "app/db/licenses.h"
#include "app/db/profiles.h"
#include "app/db/projects.h"
#include "app/db/setting_keys.h"
#include "app/platform/native_path.h"
#include "app/qc/verdict.h"
#include "app/rules/delivery_names.h"
#include "app/rules/delivery_profiles.h"
#include "app/rules/license_rules.h"
#include "app/rules/output_folder.h"
#include "app/rules/variant_state.h"

#include <QDir>
#include <QFileInfo>
#include <map>

namespace pipeline {
namespace {

rules::EpisodeFacts::Check check_of(const db::Episode& e) {
    using Check = rules::EpisodeFacts::Check;
    switch (qc::verdict_from_text(e.qc_verdict.value_or(QString())).value_or(qc::Verdict::pass)) {
    case qc::Verdict::fail:
        return Check::fail;
    case qc::Verdict::review:
        return Check::review;
    case qc::Verdict::pass:
        break;
    }
    return e.qc_verdict.value_or(QString()).isEmpty() ? Check::unchecked : Check::pass;
}

bool present(const QString& file) {
    const auto facts = platform::file_facts(file);
    return facts && facts->size > 0;
}

// Each chosen profile's deliveries of the episodes the master delivered, and of those that failed
// under it. Only a plain file name is taken from the store.
std::vector<rules::ProfileFacts> profile_facts(qint64 project_id, const QDir& out,
                                               const std::vector<db::Episode>& rows) {
    std::vector<rules::ProfileFacts> facts;
    const std::vector<db::Profile> profiles = rules::every_profile(db::list_profiles());
    for (const QString& name : db::project_profiles(project_id)) {
        const std::optional<db::Profile> profile = rules::find_profile(profiles, name);
        rules::ProfileFacts p{name, profile.has_value(), {}};
        const QString signature = profile ? rules::profile_signature(*profile) : QString();
        std::map<qint64, db::VariantEpisode> made;
        for (db::VariantEpisode& v : db::list_variant_episodes(project_id, name))
            made.emplace(v.idx, std::move(v));
        const QDir folder(rules::variant_folder(out.path(), name));
        for (const db::Episode& e : rows) {
            const auto found = made.find(e.idx);
            const bool failed = found != made.end() && found->second.status == status::Episode::failed;
            if (!(e.status == status::Episode::done) && !failed)
                continue;
            if (found == made.end() || found->second.made_with.value_or(QString()) != signature) {
                p.episodes.push_back(
                    {e.idx, status::Episode::pending, false, rules::EpisodeFacts::Check::unchecked});
                continue;
            }
            db::Episode as_made = e;
            as_made.qc_verdict = found->second.qc_verdict;
            const QString file = found->second.out_name.value_or(QString());
            const bool plain =
                !file.isEmpty() && QFileInfo(file).fileName() == file && file != QLatin1String("..");
            p.episodes.push_back(
                {e.idx, found->second.status, plain && present(folder.filePath(file)), check_of(as_made)});
        }
        facts.push_back(std::move(p));
    }
    return facts;
}

} // namespace

rules::PublishFacts publish_facts(const db::Project& project, const db::Settings& settings,
                                  const QDate& today) {
    rules::PublishFacts facts;
    facts.project = project;
    facts.today = today;
    const QDir out(rules::project_output_dir(settings.value(db::key::output_dir), project.name));
    const rules::Naming naming = rules::naming_of(settings);
    const std::vector<db::Episode> rows = db::list_episodes(project.id);
    for (const db::Episode& e : rows) {
        const QString file = out.filePath(rules::episode_output_name(project.name, e, naming));
        facts.episodes.push_back({e.idx, e.status, present(file), check_of(e)});
    }
    facts.profiles = profile_facts(project.id, out, rows);
    facts.cover = rules::cover_source(project, db::list_licenses(), db::license_links());
    facts.companies = rules::licensor_choices();
    return facts;
}

std::vector<rules::Obstacle> publish_obstacles(const db::Project& project, const db::Settings& settings,
                                               const QDate& today) {
    return rules::publish_obstacles(publish_facts(project, settings, today));
}

} // namespace pipeline
