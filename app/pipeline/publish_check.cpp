#include "app/pipeline/publish_check.h"

#include "app/db/licenses.h"
#include "app/db/projects.h"
#include "app/db/setting_keys.h"
#include "app/platform/native_path.h"
#include "app/qc/verdict.h"
#include "app/rules/delivery_names.h"
#include "app/rules/license_rules.h"
#include "app/rules/output_folder.h"

#include <QDir>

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

} // namespace

rules::PublishFacts publish_facts(const db::Project& project, const db::Settings& settings,
                                  const QDate& today) {
    rules::PublishFacts facts;
    facts.project = project;
    facts.today = today;
    const QDir out(rules::project_output_dir(settings.value(db::key::output_dir), project.name));
    const rules::Naming naming = rules::naming_of(settings);
    for (const db::Episode& e : db::list_episodes(project.id)) {
        const QString file = out.filePath(rules::episode_output_name(project.name, e, naming));
        const auto facts_of_file = platform::file_facts(file);
        facts.episodes.push_back({e.idx, e.status, facts_of_file && facts_of_file->size > 0, check_of(e)});
    }
    facts.cover = rules::cover_source(project, db::list_licenses(), db::license_links());
    facts.companies = rules::licensor_choices();
    return facts;
}

std::vector<rules::Obstacle> publish_obstacles(const db::Project& project, const db::Settings& settings,
                                               const QDate& today) {
    return rules::publish_obstacles(publish_facts(project, settings, today));
}

} // namespace pipeline
