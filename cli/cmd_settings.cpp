// settings list / get / set

#include "app/db/json.h"
#include "app/db/settings.h"
#include "app/pipeline/inbox.h"
#include "app/rules/settings_rules.h"
#include "cli/command.h"
#include "cli/output.h"

#include <QFile>
#include <optional>

namespace cli {
namespace {

// Lists, reads and changes the stored settings, hiding secrets behind a mask except in get and on
// request in list. Reading goes through db::get_settings, which also names the keys it could not
// read, so that the user is warned about them. Changing goes in stages: each pair is checked
// alone, then the merged settings as a whole, and only then are the given keys saved, so a refusal
// at any point saves nothing.
const QString MASK = QStringLiteral("••••");

void warn_unreadable(const QStringList& unreadable) {
    for (const QString& key : unreadable)
        warn(QStringLiteral("警告：密钥文件缺失或已损坏，已保存的 %1 无法读取，请重新填写。").arg(key));
}

// Returns a copy for display; saving it would replace the secrets with the mask. An empty secret
// stays empty, which lets the reader tell an unset key from a hidden one.
db::Settings masked(const db::Settings& settings, bool show_secrets) {
    db::Settings out;
    for (const auto& [key, value] : settings)
        out.set(key, db::is_secret_key(key) && !show_secrets && !value.isEmpty() ? MASK : value);
    return out;
}

void print_settings(const Context& ctx, const db::Settings& settings) {
    if (ctx.json) {
        print_json(db::to_json(settings));
        return;
    }
    std::vector<QStringList> rows;
    for (const auto& [key, value] : settings)
        rows.push_back({key, value});
    print_table({QStringLiteral("设置项"), QStringLiteral("值")}, rows);
}

int list(const Context& ctx, bool show_secrets) {
    QStringList unreadable;
    const db::Settings settings = db::get_settings(&unreadable);
    warn_unreadable(unreadable);
    print_settings(ctx, masked(settings, show_secrets));
    return OK;
}

int get(const Context& ctx, const QString& key) {
    QStringList unreadable;
    const db::Settings settings = db::get_settings(&unreadable);
    if (!settings.contains(key))
        return fail(QStringLiteral("未知的设置项：%1").arg(key));
    // Warns about the requested key alone; other unreadable secrets do not matter here.
    if (unreadable.contains(key))
        warn_unreadable({key});
    if (ctx.json)
        print_json({{"key", key.toStdString()}, {"value", settings.value(key).toStdString()}});
    else
        print_line(settings.value(key));
    return OK;
}

// The value of `KEY=-`: one line read from standard input, so that a secret need not stand on
// the command line, where every user of the machine can read it.
std::optional<QString> value_from_input() {
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return std::nullopt;
    // Reads at most 64 KiB. End of input gives an empty value, not nullopt, which is kept for a
    // failed open.
    QByteArray line = input.readLine(64 * 1024);
    // Strips both "\n" and "\r\n" endings but keeps spaces, since they may belong to the value.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

int set(const Context& ctx, const std::vector<std::string>& pairs) {
    const db::Settings& defaults = db::default_settings();
    // Starts from the current settings so that the final validation sees the new values together
    // with the ones left alone.
    db::Settings values = db::get_settings();
    QStringList given;
    bool input_taken = false;
    for (const std::string& pair : pairs) {
        const QString text = qs(pair);
        const qsizetype equals = text.indexOf('=');
        // Covers a missing "=" (-1) and an empty key (0). The first "=" splits, so "a=b=c" gives
        // key "a" and value "b=c", and "a=" gives an empty value.
        if (equals <= 0)
            return fail(QStringLiteral("参数应写成 KEY=VALUE：%1").arg(text));
        const QString key = text.left(equals);
        QString value = text.mid(equals + 1);
        if (!defaults.contains(key))
            return fail(QStringLiteral("未知的设置项：%1").arg(key));
        if (value == QLatin1String("-")) {
            // Standard input serves one key only; a second "-" is refused, with the same message
            // as a failed read.
            const auto typed = input_taken ? std::nullopt : value_from_input();
            if (!typed)
                return fail(QStringLiteral("%1=- 从标准输入读取值，但只能有一个设置项这样写").arg(key));
            input_taken = true;
            value = *typed;
        }
        if (const auto refusal = rules::check_typed_value(key, value))
            return fail(refusal->message);
        // For a repeated key the last value wins: "a=1 a=2" saves 2, and the key is listed once in
        // given.
        values.set(key, value);
        if (!given.contains(key))
            given << key;
    }
    if (const auto refusal = rules::validate_settings(values, pipeline::project_source_dirs()))
        return fail(refusal->message);
    // Only what was given is written (normalised by the checks): a secret that could not be
    // read must not be overwritten by its empty stand-in.
    db::Settings changes;
    for (const QString& key : given)
        changes.set(key, values.value(key));
    db::save_settings(changes);
    // JSON shows all settings as read back from the store, the text form just the changed ones;
    // both mask secrets.
    if (ctx.json) {
        print_settings(ctx, masked(db::get_settings(), false));
        return OK;
    }
    const db::Settings shown = masked(changes, false);
    for (const auto& [key, value] : shown)
        print_line(QStringLiteral("已保存 %1 = %2").arg(key, value));
    return OK;
}

} // namespace

void add_settings_commands(CLI::App& app, Context& ctx) {
    auto* settings = app.add_subcommand("settings", "查看与修改设置");
    // Exactly one of list, get and set has to follow.
    settings->require_subcommand(1, 1);

    auto* list_cmd = settings->add_subcommand("list", "列出全部设置项");
    // On the heap because the parser keeps a reference to the flag and fills it after this
    // function has returned; key and pairs below are shared for the same reason.
    auto show_secrets = std::make_shared<bool>(false);
    list_cmd->add_flag("--show-secrets", *show_secrets, "显示密钥的明文");
    list_cmd->callback(
        [&ctx, show_secrets] { ctx.action = [&ctx, show_secrets] { return list(ctx, *show_secrets); }; });

    auto* get_cmd = settings->add_subcommand("get", "读取一个设置项（密钥显示明文）");
    auto key = std::make_shared<std::string>();
    get_cmd->add_option("KEY", *key, "设置项")->required();
    get_cmd->callback([&ctx, key] { ctx.action = [&ctx, key] { return get(ctx, qs(*key)); }; });

    auto* set_cmd = settings->add_subcommand(
        "set", "按设置页的规则校验后一次保存；KEY=- 从标准输入读取该项的值（密钥不必出现在命令行上）");
    auto pairs = std::make_shared<std::vector<std::string>>();
    set_cmd->add_option("KEY=VALUE", *pairs, "要修改的设置项")->required();
    set_cmd->callback([&ctx, pairs] { ctx.action = [&ctx, pairs] { return set(ctx, *pairs); }; });
}

} // namespace cli
