/*
 * Decides whether a project may be published, giving a refusal to show or nothing when it may.
 * check_publish tests the status first and then hands over to the licence check, which can also be
 * called alone.
 */
#include "app/rules/publish_rule.h"
#include "app/db/setting_keys.h"

#include "app/db/status.h"

namespace rules {

std::optional<Refusal> check_publish_licence(const db::Project& project, const db::Settings& settings) {
    if (settings.flag(db::key::license_check_before_publish) &&
        project.licensor.value_or(QString()).isEmpty())
        return Refusal{QStringLiteral("无法发布"),
                       QStringLiteral("发布前授权校验未通过：该项目未关联授权方。\n"
                                      "请先在「公司管理」维护授权主体，并在新建项目时选择授权方。")};
    return std::nullopt;
}

std::optional<Refusal> check_publish(const db::Project& project, const db::Settings& settings, bool force) {
    if (!(project.status == status::Project::ready))
        return Refusal{QStringLiteral("无法发布"),
                       QStringLiteral("只有「待发布」的项目可以发布，该项目当前为「%1」。")
                           .arg(status::text(project.status))};
    // Comes after the status test, so force cannot publish a project that is not ready.
    if (force)
        return std::nullopt;
    return check_publish_licence(project, settings);
}

} // namespace rules
