#pragma once

#include "app/db/records.h"
#include "app/life/shown_status.h"

#include <QStringList>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

// How the project commands show projects: the table for people, with the status as it really is
// (已暂停, 有失败, 定时 22:00 …), and the records for --json, which keep every stored value and add
// that shown text beside them as `shown_status`.
namespace cli {

// The shown status of each project as this process can tell it (another process's work queue
// cannot be seen from here, so a queued project's stage speaks for it).
std::map<qint64, life::ShownStatus> shown_of(const std::vector<db::Project>& projects);

// The project table's headings and one project's row.
extern const QStringList PROJECT_HEADINGS;
QStringList project_row(const db::Project& project, const life::ShownStatus& shown);

// The project's record with its shown status beside its stored values.
nlohmann::ordered_json project_json(const db::Project& project, const life::ShownStatus& shown);
nlohmann::ordered_json projects_json(const std::vector<db::Project>& projects,
                                     const std::map<qint64, life::ShownStatus>& shown);

// The projects as a table (or JSON with --json); `empty_line` is printed for none.
void print_projects_table(bool json, const std::vector<db::Project>& projects);

} // namespace cli
