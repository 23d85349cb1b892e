// company add / list / edit / default / delete

#include "app/db/companies.h"
#include "app/db/json.h"
#include "app/rules/company_rules.h"
#include "cli/command.h"
#include "cli/output.h"

#include <map>

namespace cli {
namespace {

// Option name → column, in the dialog's order.
const std::vector<std::pair<std::string, QString>> OPTIONS = {
    {"--short-name", "short_name"}, {"--credit-code", "credit_code"}, {"--legal-person", "legal_person"},
    {"--address", "address"},       {"--contact", "contact"},         {"--phone", "phone"},
    {"--email", "email"},           {"--stamp-path", "stamp_path"},
};

using Given = std::map<QString, std::optional<std::string>>;

// Also run after a change of default and after a deletion, so those commands answer with the
// resulting list. The JSON branch comes first, so a script gets JSON even when there are no
// companies.
void print_companies(const Context& ctx) {
    const auto companies = db::list_companies();
    if (ctx.json) {
        print_json(db::to_json(companies));
        return;
    }
    if (companies.empty()) {
        print_line(QStringLiteral("还没有公司。"));
        return;
    }
    std::vector<QStringList> rows;
    // A missing optional field becomes an empty string for or_dash, while the last column stays
    // blank for a company that is not the default; an unset is_default counts as not default.
    for (const auto& c : companies)
        rows.push_back({QString::number(c.id), c.name, or_dash(c.short_name.value_or(QString())),
                        or_dash(c.credit_code.value_or(QString())), or_dash(c.contact.value_or(QString())),
                        or_dash(c.phone.value_or(QString())),
                        c.is_default.value_or(0) == 1 ? QStringLiteral("默认") : QString()});
    print_table({"ID", "公司名称", "简称", "统一社会信用代码", "联系人", "电话", "默认"}, rows);
}

// Without an id this adds a company, with one it edits. An edit starts from the stored fields and
// lays the given ones over them, so save_company receives the whole record: an edit that gives
// only --phone passes the stored name and address on unchanged.
int save(const Context& ctx, std::optional<qint64> id, const Given& given) {
    QVariantMap fields;
    if (id) {
        const auto company = db::get_company(*id);
        if (!company)
            return fail(QStringLiteral("公司不存在"));
        fields = rules::company_fields(*company);
    }
    // Options left out of the command line are still in the map, but hold no value; inserting them
    // would blank stored fields.
    for (const auto& [column, value] : given)
        if (value)
            fields.insert(column, qs(*value));
    const auto saved = rules::save_company(id, fields);
    if (const auto* refusal = std::get_if<rules::Refusal>(&saved))
        return fail(refusal->title + QStringLiteral("：") + refusal->message);
    // The refusal has already returned, so the variant is read as the id here; for a new company
    // this is the only source of its number.
    const qint64 saved_id = std::get<qint64>(saved);
    if (ctx.json && !id) {
        print_json({{"id", saved_id}});
    } else if (ctx.json) {
        // Read back from the store, so the output shows what was saved rather than what was typed.
        print_json(db::to_json(*db::get_company(saved_id)));
    } else {
        print_line(id ? QStringLiteral("公司资料已更新")
                      : QStringLiteral("公司已新增，编号 %1").arg(saved_id));
    }
    return OK;
}

// Each option writes straight into an entry of the map, which operator[] creates empty. That
// relies on std::map keeping its elements in place as more are inserted, and on the map outliving
// the parse; the shared pointers captured by the callers' callbacks see to the latter.
CLI::App* add_field_options(CLI::App* command, const std::shared_ptr<Given>& given, bool name_required) {
    auto* name = command->add_option("--name", (*given)["name"], "公司名称（全称）");
    if (name_required)
        name->required();
    for (const auto& [option, column] : OPTIONS)
        command->add_option(option, (*given)[column]);
    return command;
}

// Checks that the company exists before touching the store, so an unknown number ends in an error
// and prints no list.
int change(const Context& ctx, qint64 id, bool make_default) {
    if (!db::get_company(id))
        return fail(QStringLiteral("公司不存在"));
    if (make_default)
        db::set_default_company(id);
    else
        db::delete_company(id);
    print_companies(ctx);
    return OK;
}

} // namespace

// Parsing runs no command itself: the chosen subcommand's callback only stores a closure in
// ctx.action, to be run later. The closures hold ctx by reference, so it must outlive them.
void add_company_commands(CLI::App& app, Context& ctx) {
    auto* company = app.add_subcommand("company", "管理公司（授权主体）");
    company->require_subcommand(1, 1);

    auto add_given = std::make_shared<Given>();
    auto* add_cmd = add_field_options(company->add_subcommand("add", "新增公司"), add_given, true);
    add_cmd->callback([&ctx, add_given] {
        ctx.action = [&ctx, add_given] { return save(ctx, std::nullopt, *add_given); };
    });

    auto* list_cmd = company->add_subcommand("list", "列出公司（默认公司在前）");
    list_cmd->callback([&ctx] {
        ctx.action = [&ctx] {
            print_companies(ctx);
            return int(OK);
        };
    });

    // Edit, default and delete can share one number because exactly one subcommand is accepted per
    // call. It lives on the heap since the options write to it after this function has returned.
    auto id = std::make_shared<qint64>(0);
    auto edit_given = std::make_shared<Given>();
    auto* edit_cmd =
        add_field_options(company->add_subcommand("edit", "修改公司资料（只改给出的项）"), edit_given, false);
    edit_cmd->add_option("ID", *id, "公司编号")->required();
    edit_cmd->callback([&ctx, id, edit_given] {
        ctx.action = [&ctx, id, edit_given] { return save(ctx, *id, *edit_given); };
    });

    auto* default_cmd = company->add_subcommand("default", "设为默认公司");
    default_cmd->add_option("ID", *id, "公司编号")->required();
    default_cmd->callback([&ctx, id] { ctx.action = [&ctx, id] { return change(ctx, *id, true); }; });

    auto* delete_cmd = company->add_subcommand("delete", "删除公司");
    delete_cmd->add_option("ID", *id, "公司编号")->required();
    delete_cmd->callback([&ctx, id] { ctx.action = [&ctx, id] { return change(ctx, *id, false); }; });
}

} // namespace cli
