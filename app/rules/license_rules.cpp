#include "app/rules/license_rules.h"

#include "app/db/companies.h"
#include "app/db/projects.h"
#include "app/rules/license_dates.h"
#include "app/rules/license_files.h"

#include <QFile>
#include <algorithm>
#include <tuple>

namespace rules {

namespace {

const QString DATE_TITLE = QStringLiteral("日期有误");

// A typed date as stored, or the refusal naming `what`.
std::variant<QString, Refusal> typed_date(const QString& what, const QString& text) {
    if (text.isEmpty())
        return QString();
    const std::optional<QDate> date = parse_license_date(text);
    if (!date)
        return Refusal{
            // Both arguments go in with one call, so a "%2" inside the typed text is not itself
            // replaced.
            DATE_TITLE,
            QStringLiteral("%1「%2」无法识别，请按 YYYY-MM-DD 填写，例如 2026-11-30。").arg(what, text)};
    return license_date_text(*date);
}

// A series newly named must be one of the list (a link kept from before may name one deleted
// since: the record still says what it covered).
std::optional<Refusal> check_series(std::optional<qint64> id, const std::vector<qint64>& projects) {
    const std::vector<qint64> before = id ? db::license_project_ids(*id) : std::vector<qint64>{};
    for (const qint64 project : projects) {
        if (std::find(before.begin(), before.end(), project) != before.end())
            continue;
        const std::optional<db::Project> p = db::get_project(project);
        if (!p || p->status == status::Project::deleted)
            return Refusal{QStringLiteral("剧目不存在"),
                           QStringLiteral("项目 %1 不存在或已删除，不能指定为授权覆盖的剧目。").arg(project)};
    }
    return std::nullopt;
}

} // namespace

QStringList licensor_choices() {
    QStringList names;
    for (const db::Company& c : db::list_companies())
        if (!names.contains(c.name))
            names << c.name;
    return names;
}

std::variant<qint64, Refusal> save_license(std::optional<qint64> id, db::LicenseFields f,
                                           const db::Settings& settings,
                                           const std::optional<std::vector<qint64>>& projects) {
    for (QString* value :
         {&f.name, &f.licensor, &f.contract_no, &f.start_date, &f.end_date, &f.content, &f.file_path})
        *value = value->trimmed();
    if (f.name.isEmpty())
        return Refusal{QStringLiteral("请填写授权名称"), QStringLiteral("授权名称不能为空。")};

    db::LicenseFields before;
    if (id) {
        const std::optional<db::License> stored = db::get_license(*id);
        if (!stored)
            return Refusal{QStringLiteral("授权记录不存在"), QStringLiteral("该授权记录已被删除。")};
        before = db::license_fields(*stored);
        before.start_date = before.start_date.trimmed();
        before.end_date = before.end_date.trimmed();
        before.licensor = before.licensor.trimmed();
        before.file_path = before.file_path.trimmed();
    }
    const bool start_typed = !id || f.start_date != before.start_date;
    const bool end_typed = !id || f.end_date != before.end_date;
    for (auto [typed, what, value] : {std::tuple{start_typed, QStringLiteral("开始日期"), &f.start_date},
                                      std::tuple{end_typed, QStringLiteral("到期日期"), &f.end_date}}) {
        if (!typed)
            continue;
        auto checked = typed_date(what, *value);
        if (auto* refusal = std::get_if<Refusal>(&checked))
            return *refusal;
        *value = std::get<QString>(checked);
    }
    if (start_typed || end_typed) {
        const auto start = parse_license_date(f.start_date);
        const auto end = parse_license_date(f.end_date);
        if (start && end && *end < *start)
            return Refusal{DATE_TITLE, QStringLiteral("到期日期（%1）早于开始日期（%2），请检查授权期限。")
                                           .arg(license_date_text(*end), license_date_text(*start))};
    }
    if (!f.licensor.isEmpty() && (!id || f.licensor != before.licensor) &&
        !licensor_choices().contains(f.licensor))
        return Refusal{
            QStringLiteral("授权方不存在"),
            QStringLiteral("公司列表中没有「%1」，请先在「公司管理」中新增该公司。").arg(f.licensor)};

    if (projects)
        if (const auto refusal = check_series(id, *projects))
            return *refusal;

    QString copied;
    if (!f.file_path.isEmpty() && (!id || f.file_path != before.file_path)) {
        const QString folder = license_folder(settings);
        const bool already_there = inside_folder(f.file_path, folder);
        auto stored = store_license_file(f.file_path, folder);
        if (auto* refusal = std::get_if<Refusal>(&stored))
            return *refusal;
        f.file_path = std::get<QString>(stored);
        if (!already_there)
            copied = f.file_path;
    }
    try {
        if (!id)
            return db::create_license(f, projects.value_or(std::vector<qint64>{}));
        if (!db::update_license(*id, f, projects)) {
            if (!copied.isEmpty())
                QFile::remove(copied);
            return Refusal{QStringLiteral("授权记录不存在"), QStringLiteral("该授权记录已被删除。")};
        }
        return *id;
    } catch (...) {
        if (!copied.isEmpty())
            QFile::remove(copied);
        throw;
    }
}

} // namespace rules
