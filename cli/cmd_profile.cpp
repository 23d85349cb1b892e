// profile list / show / add / edit / delete

#include "app/db/json.h"
#include "app/db/profiles.h"
#include "app/db/projects.h"
#include "app/rules/delivery_profiles.h"
#include "app/rules/profile_book.h"
#include "cli/command.h"
#include "cli/output.h"

#include <map>

namespace cli {
namespace {

QString on_off(const std::optional<qint64>& value, bool otherwise) {
    return value.value_or(otherwise ? 1 : 0) != 0 ? QStringLiteral("开") : QStringLiteral("关");
}

QStringList profile_row(const db::Profile& p) {
    return {p.name,
            rules::is_builtin_profile(p.name) ? QStringLiteral("内置") : QStringLiteral("自定义"),
            p.output_spec,
            p.fps_limit.value_or(QStringLiteral("auto")),
            p.bitrate.value_or(QStringLiteral("auto")),
            p.crf ? QString::number(*p.crf) : QStringLiteral("—"),
            p.output_naming.value_or(QStringLiteral("source")),
            or_dash(rules::subtitle_formats(p).join(',')),
            or_dash(rules::subtitle_languages(p).join(',')),
            on_off(p.burn_subtitles, false),
            on_off(p.watermark, true),
            on_off(p.filing_number, true)};
}

const QStringList HEADINGS = {"名称", "类型",     "分辨率",   "帧率上限", "码率上限", "CRF",
                              "命名", "字幕格式", "字幕语言", "烧录字幕", "水印",     "备案号"};

// The options of add and edit: each given one replaces that value.
struct ProfileArgs {
    std::optional<std::string> name, from, size, fps, bitrate, crf, naming, formats, languages;
    std::optional<int> burn, watermark, filing;
};

void add_value_options(CLI::App* cmd, ProfileArgs& a) {
    cmd->add_option("--size", a.size, "分辨率：宽x高（如 720x1280）或 original");
    cmd->add_option("--fps", a.fps, "帧率上限：auto 或 1–120");
    cmd->add_option("--bitrate", a.bitrate, "码率上限：auto、2000k、2.5M");
    cmd->add_option("--crf", a.crf, "恒定质量 0–51（空值：与主交付相同）");
    cmd->add_option("--naming", a.naming, "文件命名：source（素材文件名）或 episode（剧名 - 第N集）");
    cmd->add_option("--subtitle-formats", a.formats, "字幕格式：srt、vtt，逗号分隔（空值：不交付字幕文件）");
    cmd->add_option("--subtitle-languages", a.languages, "必须附带的字幕语言，如 en（逗号分隔）");
    cmd->add_option("--burn-subtitles", a.burn, "把素材字幕烧录进画面：1 开 / 0 关");
    cmd->add_option("--watermark", a.watermark, "叠加主交付的水印：1 开 / 0 关");
    cmd->add_option("--filing-number", a.filing, "显示项目备案号：1 开 / 0 关");
}

db::Profile with_args(db::Profile p, const ProfileArgs& a) {
    if (a.name)
        p.name = qs(*a.name);
    if (a.size)
        p.output_spec = qs(*a.size);
    if (a.fps)
        p.fps_limit = qs(*a.fps);
    if (a.bitrate)
        p.bitrate = qs(*a.bitrate);
    if (a.crf) {
        const QString text = qs(*a.crf).trimmed();
        bool ok = false;
        const int value = text.toInt(&ok);
        // A text that is no number is refused by the profile's check as out of range.
        p.crf = text.isEmpty() ? std::nullopt : std::optional<qint64>(ok ? value : -1);
    }
    if (a.naming)
        p.output_naming = qs(*a.naming);
    if (a.formats)
        p.subtitle_formats = qs(*a.formats);
    if (a.languages)
        p.subtitle_languages = qs(*a.languages);
    if (a.burn)
        p.burn_subtitles = *a.burn != 0 ? 1 : 0;
    if (a.watermark)
        p.watermark = *a.watermark != 0 ? 1 : 0;
    if (a.filing)
        p.filing_number = *a.filing != 0 ? 1 : 0;
    return p;
}

int refused(const rules::Refusal& refusal) {
    return fail(refusal.title + QStringLiteral("：") + QString(refusal.message).replace('\n', ' '));
}

int list(const Context& ctx) {
    const auto profiles = rules::all_profiles();
    if (ctx.json) {
        print_json(db::to_json(profiles));
        return OK;
    }
    std::vector<QStringList> rows;
    for (const auto& p : profiles)
        rows.push_back(profile_row(p));
    print_table(HEADINGS, rows);
    return OK;
}

int show(const Context& ctx, const QString& name) {
    const auto profile = rules::find_profile(rules::all_profiles(), name);
    if (!profile)
        return fail(QStringLiteral("没有名为「%1」的交付配置").arg(printable(name)));
    const auto users =
        rules::is_builtin_profile(profile->name) ? std::vector<qint64>{} : db::profile_users(profile->name);
    if (ctx.json) {
        print_json(db::to_json(*profile));
        return OK;
    }
    print_table(HEADINGS, {profile_row(*profile)});
    print_line(QStringLiteral("说明：%1").arg(rules::profile_summary(*profile)));
    print_line(QStringLiteral("交付目录：{输出目录}/{项目名}/%1/").arg(printable_name(profile->name)));
    if (!users.empty()) {
        QStringList ids;
        for (const qint64 id : users)
            ids << QString::number(id);
        print_line(QStringLiteral("选用它的项目：%1").arg(ids.join(QStringLiteral("、"))));
    }
    return OK;
}

int add(const Context& ctx, const ProfileArgs& args) {
    std::optional<db::Profile> from;
    if (args.from) {
        from = rules::find_profile(rules::all_profiles(), qs(*args.from));
        if (!from)
            return fail(QStringLiteral("没有名为「%1」的交付配置").arg(printable(qs(*args.from))));
    }
    const auto saved = rules::save_profile(std::nullopt, with_args(rules::new_profile(from), args));
    if (const auto* refusal = std::get_if<rules::Refusal>(&saved))
        return refused(*refusal);
    const db::Profile& profile = std::get<db::Profile>(saved);
    if (ctx.json)
        print_json({{"id", profile.id}});
    else
        print_line(
            QStringLiteral("已添加交付配置「%1」：%2").arg(profile.name, rules::profile_summary(profile)));
    return OK;
}

int edit(const Context& ctx, const QString& name, const ProfileArgs& args) {
    const auto current = rules::find_profile(rules::all_profiles(), name);
    if (!current)
        return fail(QStringLiteral("没有名为「%1」的交付配置").arg(printable(name)));
    const auto saved = rules::save_profile(current->name, with_args(*current, args));
    if (const auto* refusal = std::get_if<rules::Refusal>(&saved))
        return refused(*refusal);
    const db::Profile& profile = std::get<db::Profile>(saved);
    if (ctx.json)
        print_json(db::to_json(profile));
    else
        print_line(
            QStringLiteral("已保存交付配置「%1」：%2").arg(profile.name, rules::profile_summary(profile)));
    return OK;
}

int remove(const Context& ctx, const QString& name) {
    const auto current = rules::find_profile(rules::all_profiles(), name);
    if (!current)
        return fail(QStringLiteral("没有名为「%1」的交付配置").arg(printable(name)));
    if (const auto refusal = rules::remove_profile(current->name))
        return refused(*refusal);
    if (ctx.json)
        print_json(db::to_json(rules::all_profiles()));
    else
        print_line(QStringLiteral("已删除交付配置「%1」").arg(current->name));
    return OK;
}

} // namespace

void add_profile_commands(CLI::App& app, Context& ctx) {
    auto* profile = app.add_subcommand("profile", "管理交付配置（一次转码同时交付多个平台）");
    profile->require_subcommand(1, 1);

    auto* list_cmd = profile->add_subcommand("list", "列出交付配置（内置的在前；内置配置的 id 为 0）");
    list_cmd->callback([&ctx] { ctx.action = [&ctx] { return list(ctx); }; });

    auto name = std::make_shared<std::string>();
    auto* show_cmd = profile->add_subcommand("show", "显示一个交付配置");
    show_cmd->add_option("NAME", *name, "交付配置名称")->required();
    show_cmd->callback([&ctx, name] { ctx.action = [&ctx, name] { return show(ctx, qs(*name)); }; });

    auto added = std::make_shared<ProfileArgs>();
    auto* add_cmd = profile->add_subcommand("add", "添加交付配置（未给出的项取默认值，或取 --from 的配置）");
    add_cmd->add_option("--name", added->name, "名称（也是交付子目录名）")->required();
    add_cmd->add_option("--from", added->from, "以此交付配置为底稿");
    add_value_options(add_cmd, *added);
    add_cmd->callback([&ctx, added] { ctx.action = [&ctx, added] { return add(ctx, *added); }; });

    auto edited = std::make_shared<ProfileArgs>();
    auto* edit_cmd = profile->add_subcommand("edit", "修改自定义交付配置（只改给出的项）");
    edit_cmd->add_option("NAME", *name, "交付配置名称")->required();
    edit_cmd->add_option("--name", edited->name, "新名称（没有项目选用时才可改名）");
    add_value_options(edit_cmd, *edited);
    edit_cmd->callback([&ctx, name, edited] {
        ctx.action = [&ctx, name, edited] { return edit(ctx, qs(*name), *edited); };
    });

    auto* delete_cmd = profile->add_subcommand("delete", "删除自定义交付配置（没有项目选用时）");
    delete_cmd->add_option("NAME", *name, "交付配置名称")->required();
    delete_cmd->callback([&ctx, name] { ctx.action = [&ctx, name] { return remove(ctx, qs(*name)); }; });
}

} // namespace cli
