/*
 * Holds the one table that sidebar, shortcuts and page lookup read; a row pairs a key and its
 * texts with a factory, which runs only when navigate needs the page.
 */
#include "native/shell/nav.h"

#include "native/pages/companies/companies_page.h"
#include "native/pages/licenses/licenses_page.h"
#include "native/pages/notice/notice_page.h"
#include "native/pages/projects/projects_page.h"
#include "native/pages/settings/settings_page.h"
#include "native/shell/license_reminder.h"

namespace native {

// Built on the first call and never changed, so pointers returned by nav_entry stay valid.
const std::vector<NavEntry>& nav_entries() {
    static const std::vector<NavEntry> entries = {
        {"projects", "项目列表", "创建项目、批量转码与交付", page<ProjectsPage>()},
        {"companies", "公司管理", "授权主体、声明资料与印章", page<CompaniesPage>()},
        {"licenses", "授权管理", "授权记录、到期提醒与授权文件", page<LicensesPage>(), &licenses_due},
        {"notice", "公告", "平台通知与版本动态", page<NoticePage>()},
        {"settings", "设置", "转码、服务、资料与系统偏好", page<SettingsPage>()},
    };
    return entries;
}

const NavEntry* nav_entry(const QString& key) {
    // The match is exact and case-sensitive: "Projects" finds nothing.
    for (const NavEntry& entry : nav_entries())
        if (entry.key == key)
            return &entry;
    return nullptr;
}

} // namespace native
