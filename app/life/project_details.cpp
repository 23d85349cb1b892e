#include "app/life/project_details.h"

#include "app/db/profiles.h"
#include "app/db/projects.h"
#include "app/life/stages.h"
#include "app/life/transitions.h"
#include "app/rules/delivery_profiles.h"
#include "app/rules/filing_number.h"
#include "app/rules/ocr_band.h"
#include "app/rules/profile_book.h"
#include "app/rules/start_time.h"

namespace life {

bool details_editable(const db::Project& project, bool in_run) {
    return !in_run && !(project.status == status::Project::run) &&
           !(project.status == status::Project::deleted);
}

std::variant<db::Project, rules::Refusal> edit_details(qint64 project_id, const ProjectDetails& details,
                                                       bool in_run) {
    const auto project = live_project(project_id);
    if (!project)
        return rules::Refusal{QStringLiteral("项目不存在"), QStringLiteral("该项目不存在或已删除。")};
    if (!details_editable(*project, in_run))
        return rules::Refusal{QStringLiteral("项目正在处理"),
                              QStringLiteral("处理中或排队中的项目不能修改，请先暂停。")};
    db::Fields fields;
    if (details.filing_no) {
        const auto checked = rules::check_filing_no(*details.filing_no);
        if (const auto* refusal = std::get_if<rules::Refusal>(&checked))
            return *refusal;
        const QString number = std::get<QString>(checked);
        fields.emplace_back("filing_no", number);
        if (!number.isEmpty() && waiting_for_filing(*project)) {
            const auto when = rules::read_start_at(project->start_at);
            fields.emplace_back("current_stage",
                                when ? rules::start_at_label(*when, QDateTime::currentDateTime())
                                     : stage::QUEUED);
        }
    }
    if (details.ocr_band) {
        const auto checked = rules::check_ocr_band(*details.ocr_band);
        if (const auto* refusal = std::get_if<rules::Refusal>(&checked))
            return *refusal;
        fields.emplace_back("ocr_band", std::get<QString>(checked));
    }
    if (details.licensor)
        fields.emplace_back("licensor", details.licensor->trimmed());
    std::optional<QStringList> profiles;
    if (details.profiles) {
        const auto chosen = rules::check_profile_choice(*details.profiles, rules::all_profiles());
        if (const auto* refusal = std::get_if<rules::Refusal>(&chosen))
            return *refusal;
        profiles = std::get<QStringList>(chosen);
    }
    if (!fields.empty())
        db::update_project(project_id, fields);
    if (profiles)
        db::set_project_profiles(project_id, *profiles);
    return *db::get_project(project_id);
}

bool released(const db::Project& before, const db::Project& after) {
    return waiting_for_filing(before) && !waiting_for_filing(after);
}

} // namespace life
