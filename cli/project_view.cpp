#include "cli/project_view.h"

#include "app/db/json.h"
#include "app/rules/start_time.h"
#include "cli/output.h"

#include <QtMath>

namespace cli {

const QStringList PROJECT_HEADINGS = {"ID", "项目名称", "授权方", "状态", "进度", "当前阶段", "更新时间"};

std::map<qint64, life::ShownStatus> shown_of(const std::vector<db::Project>& projects) {
    return life::shown_statuses(projects, std::nullopt);
}

QStringList project_row(const db::Project& p, const life::ShownStatus& shown) {
    return {QString::number(p.id),
            p.name,
            or_dash(p.licensor.value_or(QString())),
            shown.text,
            QString::number(qRound(p.progress.value_or(0.0))) + QLatin1Char('%'),
            or_dash(rules::shown_stage(p, QDateTime::currentDateTime())),
            p.updated_at.value_or(QString())};
}

nlohmann::ordered_json project_json(const db::Project& project, const life::ShownStatus& shown) {
    nlohmann::ordered_json out = db::to_json(project);
    out["shown_status"] = shown.text.toStdString();
    return out;
}

nlohmann::ordered_json projects_json(const std::vector<db::Project>& projects,
                                     const std::map<qint64, life::ShownStatus>& shown) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const db::Project& p : projects)
        out.push_back(project_json(p, shown.at(p.id)));
    return out;
}

void print_projects_table(bool json, const std::vector<db::Project>& projects) {
    const auto shown = shown_of(projects);
    if (json) {
        print_json(projects_json(projects, shown));
        return;
    }
    std::vector<QStringList> rows;
    for (const db::Project& p : projects)
        rows.push_back(project_row(p, shown.at(p.id)));
    print_table(PROJECT_HEADINGS, rows);
}

} // namespace cli
