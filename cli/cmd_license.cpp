// license add / list / show / edit / delete

#include "app/db/json.h"
#include "app/db/licenses.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/db/status.h"
#include "app/rules/license_cover.h"
#include "app/rules/license_dates.h"
#include "app/rules/license_rules.h"
#include "cli/command.h"
#include "cli/output.h"

#include <QDir>
#include <map>

namespace cli {
namespace {

// Option → member of the editable fields, in the dialog's order.
const std::vector<std::pair<std::string, QString db::LicenseFields::*>> OPTIONS = {
    {"--licensor", &db::LicenseFields::licensor},     {"--contract-no", &db::LicenseFields::contract_no},
    {"--start-date", &db::LicenseFields::start_date}, {"--end-date", &db::LicenseFields::end_date},
    {"--content", &db::LicenseFields::content},       {"--file", &db::LicenseFields::file_path},
};

using Given = std::map<std::string, std::optional<std::string>>;

// --project (repeatable) and --clear-projects: the series a licence covers.
struct Series {
    std::vector<qint64> ids;
    bool clear = false;
    std::optional<std::vector<qint64>> given() const {
        if (!ids.empty())
            return ids;
        if (clear)
            return std::vector<qint64>{};
        return std::nullopt;
    }
};

// "#1《闪婚后》、#3《已删除》": the series by id and name as the list knows them.
QString series_text(const std::vector<qint64>& ids, const std::vector<db::Project>& projects) {
    QStringList parts;
    for (const qint64 id : ids) {
        QString name = QStringLiteral("（已删除）");
        for (const db::Project& p : projects)
            if (p.id == id && !(p.status == status::Project::deleted))
                name = QStringLiteral("《%1》").arg(p.name);
        parts << QStringLiteral("#%1%2").arg(id).arg(name);
    }
    return parts.join(QStringLiteral("、"));
}

// An unset date becomes an empty string and each end goes through or_dash separately, so a term
// with one known end still prints both sides.
QString period(const db::License& l) {
    return QStringLiteral("%1 至 %2")
        .arg(or_dash(l.start_date.value_or(QString())), or_dash(l.end_date.value_or(QString())));
}

void print_licenses(const Context& ctx, bool expiring_only) {
    const db::Settings settings = db::get_settings();
    const int remind = rules::remind_days(settings);
    const QDate today = rules::local_day();
    std::vector<db::License> listed;
    for (const db::License& l : db::list_licenses()) {
        const rules::Standing standing = rules::term_of(l, today, remind).standing;
        if (!expiring_only || standing == rules::Standing::expiring || standing == rules::Standing::expired)
            listed.push_back(l);
    }
    if (ctx.json) {
        print_json(db::to_json(listed));
        return;
    }
    const rules::LicenseLinks links = db::license_links();
    const std::vector<db::Project> projects = db::list_projects(true);
    if (listed.empty()) {
        print_line(expiring_only ? QStringLiteral("没有 %1 天内到期或已过期的授权。").arg(remind)
                                 : QStringLiteral("还没有授权记录。"));
        return;
    }
    std::vector<QStringList> rows;
    for (const db::License& l : listed)
        rows.push_back({QString::number(l.id), printable(l.name), printable(or_dash(l.licensor.value_or(""))),
                        printable(or_dash(l.contract_no.value_or(""))), printable(period(l)),
                        rules::remaining_text(l, rules::term_of(l, today, remind)),
                        printable_name(or_dash(QDir::toNativeSeparators(l.file_path.value_or("")))),
                        printable(or_dash(series_text(
                            links.count(l.id) ? links.at(l.id) : std::vector<qint64>{}, projects)))});
    print_table({"ID", "名称", "授权方", "合同编号", "起止日期", "剩余天数", "文件", "剧目"}, rows);
    if (!expiring_only)
        print_line(rules::license_stats(rules::count_terms(listed, today, remind), remind));
    else if (const QString affected =
                 rules::affected_text(rules::affected_series(listed, links, projects), 50);
             !affected.isEmpty())
        print_line(printable(affected));
}

int show(const Context& ctx, qint64 id) {
    const auto license = db::get_license(id);
    if (!license)
        return fail(QStringLiteral("授权记录不存在"));
    if (ctx.json) {
        print_json(db::to_json(*license));
        return OK;
    }
    const db::Settings settings = db::get_settings();
    const int remind = rules::remind_days(settings);
    const rules::Term term = rules::term_of(*license, rules::local_day(), remind);
    const QString series = series_text(db::license_project_ids(id), db::list_projects(true));
    const QString licensor = license->licensor.value_or(QString());
    QString licensor_text = or_dash(licensor);
    if (!licensor.isEmpty() && !rules::licensor_choices().contains(licensor))
        licensor_text += QStringLiteral("（公司已删除）");
    const QList<QPair<QString, QString>> lines = {
        {"名称", printable(license->name)},
        {"授权方", printable(licensor_text)},
        {"合同编号", printable(or_dash(license->contract_no.value_or("")))},
        {"起止日期", printable(period(*license))},
        {"剩余天数", rules::remaining_text(*license, term)},
        {"授权内容", printable(or_dash(license->content.value_or("")))},
        {"文件", printable_name(or_dash(QDir::toNativeSeparators(license->file_path.value_or(""))))},
        {"覆盖剧目",
         printable(series.isEmpty() ? QStringLiteral("—（未指定：按授权方适用于其未指定授权的剧目）")
                                    : series)},
        {"创建时间", or_dash(license->created_at.value_or(""))},
    };
    for (const auto& [label, value] : lines)
        print_line(label + QStringLiteral("：") + value);
    return OK;
}

int save(const Context& ctx, std::optional<qint64> id, const Given& given, const Series& series) {
    db::LicenseFields fields;
    if (id) {
        const auto license = db::get_license(*id);
        if (!license)
            return fail(QStringLiteral("授权记录不存在"));
        fields = db::license_fields(*license);
    }
    if (const auto& name = given.at("--name"))
        fields.name = qs(*name);
    for (const auto& [option, member] : OPTIONS)
        if (const auto& value = given.at(option))
            fields.*member = qs(*value);
    const auto saved = rules::save_license(id, fields, db::get_settings(), series.given());
    if (const auto* refusal = std::get_if<rules::Refusal>(&saved))
        return fail(refusal->title + QStringLiteral("：") + QString(refusal->message).replace('\n', ' '));
    const qint64 saved_id = std::get<qint64>(saved);
    if (ctx.json && !id)
        print_json({{"id", saved_id}});
    else if (ctx.json)
        print_json(db::to_json(*db::get_license(saved_id)));
    else
        print_line(id ? QStringLiteral("授权记录已更新")
                      : QStringLiteral("授权记录已新增，编号 %1").arg(saved_id));
    return OK;
}

std::shared_ptr<Series> add_series_options(CLI::App* command, bool editing) {
    auto series = std::make_shared<Series>();
    command->add_option("--project", series->ids, "覆盖的剧目（项目编号，可重复；给出时替换原有的剧目）")
        ->option_text("ID");
    if (editing)
        command->add_flag("--clear-projects", series->clear, "不再指定剧目（按授权方适用）");
    return series;
}

// Registering an option also creates its map entry, which CLI11 then fills through a reference
// during parsing. std::map does not move its nodes when keys are added, so those references stay
// valid; a container that relocates elements would break them. The caller must keep the returned
// pointer alive until the action has run.
std::shared_ptr<Given> add_field_options(CLI::App* command, bool name_required) {
    auto given = std::make_shared<Given>();
    auto* name = command->add_option("--name", (*given)["--name"], "授权名称");
    if (name_required)
        name->required();
    // Each entry of OPTIONS needs a text here, because help.at throws while the commands are being
    // registered if one is absent.
    const std::map<std::string, std::string> help = {{"--licensor", "授权方（公司列表中的公司名称）"},
                                                     {"--contract-no", "合同编号"},
                                                     {"--start-date", "开始日期 YYYY-MM-DD"},
                                                     {"--end-date", "到期日期 YYYY-MM-DD"},
                                                     {"--content", "授权内容"},
                                                     {"--file", "授权文件（复制到授权资料目录）"}};
    for (const auto& [option, member] : OPTIONS)
        command->add_option(option, (*given)[option], help.at(option));
    return given;
}

} // namespace

void add_license_commands(CLI::App& app, Context& ctx) {
    auto* license = app.add_subcommand("license", "管理授权记录");
    license->require_subcommand(1, 1);

    auto* add_cmd = license->add_subcommand("add", "新增授权记录");
    auto add_given = add_field_options(add_cmd, true);
    auto add_series = add_series_options(add_cmd, false);
    add_cmd->callback([&ctx, add_given, add_series] {
        ctx.action = [&ctx, add_given, add_series] {
            return save(ctx, std::nullopt, *add_given, *add_series);
        };
    });

    auto expiring = std::make_shared<bool>(false);
    auto* list_cmd = license->add_subcommand("list", "列出授权记录（新建的在前）");
    list_cmd->add_flag("--expiring", *expiring, "只列出提醒天数内到期或已过期的授权");
    list_cmd->callback([&ctx, expiring] {
        ctx.action = [&ctx, expiring] {
            print_licenses(ctx, *expiring);
            return int(OK);
        };
    });

    auto id = std::make_shared<qint64>(0);
    auto* show_cmd = license->add_subcommand("show", "查看一条授权记录");
    show_cmd->add_option("ID", *id, "授权记录编号")->required();
    show_cmd->callback([&ctx, id] { ctx.action = [&ctx, id] { return show(ctx, *id); }; });

    auto* edit_cmd = license->add_subcommand("edit", "修改授权记录（只改给出的项）");
    auto edit_given = add_field_options(edit_cmd, false);
    auto edit_series = add_series_options(edit_cmd, true);
    edit_cmd->add_option("ID", *id, "授权记录编号")->required();
    edit_cmd->callback([&ctx, id, edit_given, edit_series] {
        if (!edit_series->ids.empty() && edit_series->clear) {
            ctx.action = [] {
                warn(QStringLiteral("用法错误：--project 不能与 --clear-projects 同时使用"));
                return int(USAGE);
            };
            return;
        }
        ctx.action = [&ctx, id, edit_given, edit_series] {
            return save(ctx, *id, *edit_given, *edit_series);
        };
    });

    auto* delete_cmd = license->add_subcommand("delete", "删除授权记录（授权文件保留在授权资料目录）");
    delete_cmd->add_option("ID", *id, "授权记录编号")->required();
    delete_cmd->callback([&ctx, id] {
        ctx.action = [&ctx, id] {
            if (!db::get_license(*id))
                return fail(QStringLiteral("授权记录不存在"));
            db::delete_license(*id);
            print_licenses(ctx, false);
            return int(OK);
        };
    });
}

} // namespace cli
