// project create / edit / list / show / publish / delete

#include "app/db/json.h"
#include "app/db/licenses.h"
#include "app/db/profiles.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/db/status.h"
#include "app/db/store.h"
#include "app/life/project_details.h"
#include "app/life/transitions.h"
#include "app/life/variant_life.h"
#include "app/pipeline/new_projects.h"
#include "app/pipeline/preview.h"
#include "app/pipeline/publish_check.h"
#include "app/pipeline/work_queue.h"
#include "app/platform/native_path.h"
#include "app/qc/report_json.h"
#include "app/qc/summary.h"
#include "app/rules/delivery_profiles.h"
#include "app/rules/episode_files.h"
#include "app/rules/episode_numbers.h"
#include "app/rules/filing_number.h"
#include "app/rules/license_dates.h"
#include "app/rules/new_project.h"
#include "app/rules/ocr_band.h"
#include "app/rules/profile_book.h"
#include "app/rules/publish_gate.h"
#include "app/rules/publish_rule.h"
#include "app/rules/series_folders.h"
#include "app/rules/start_time.h"
#include "cli/command.h"
#include "cli/episode_failures.h"
#include "cli/output.h"
#include "cli/project_batch.h"
#include "cli/project_view.h"

#include <QDir>
#include <QFileInfo>

namespace cli {
namespace {

QStringList episode_names(const std::vector<db::Episode>& episodes) {
    QStringList names;
    for (const auto& e : episodes)
        names << e.src_name;
    return names;
}

// The episodes with their check's whole result as an object (null while unchecked) instead of
// its stored text.
nlohmann::ordered_json episodes_json(const std::vector<db::Episode>& episodes) {
    auto out = db::to_json(episodes);
    for (auto& e : out) {
        // An episode object without the key is left as it is and gets no qc entry.
        const auto text = e.find("qc_json");
        if (text == e.end())
            continue;
        // Anything other than a string, such as null, becomes empty text, which does not parse.
        // With exceptions switched off, parse returns a discarded value instead of throwing, so an
        // unchecked episode and one with unreadable text both end up with a null qc.
        const std::string stored = text->is_string() ? text->get<std::string>() : std::string();
        const auto result = nlohmann::ordered_json::parse(stored, nullptr, false);
        // The text was copied into stored beforehand, because erasing the key invalidates the
        // iterator.
        e.erase("qc_json");
        e["qc"] = result.is_discarded() ? nlohmann::ordered_json(nullptr) : result;
    }
    return out;
}

// Why episodes need a second look or fail the check, one line per episode.
void print_check_reasons(const std::vector<db::Episode>& episodes) {
    bool heading = false;
    for (const auto& e : episodes) {
        // Episodes without a stored result, and those whose result gives no reasons, are passed
        // over.
        const auto result = qc::stored_result(e.qc_json.value_or(QString()));
        if (!result || result->reasons.isEmpty())
            continue;
        // The heading waits for the first episode that has a reason, so a project without any
        // prints neither the heading nor the blank line.
        if (!heading) {
            print_line(QString());
            print_line(QStringLiteral("质检原因："));
            heading = true;
        }
        print_line(QStringLiteral("  第 %1 集 %2（%3）：%4")
                       .arg(e.idx)
                       .arg(printable_name(e.src_name), qc::verdict_text(result->verdict),
                            printable(result->reasons.join(QStringLiteral("；")))));
    }
}

// Each profile's state and its episodes' deliveries (with the check's result as an object).
nlohmann::ordered_json variants_json(qint64 project_id, const std::vector<rules::VariantState>& states) {
    auto out = nlohmann::ordered_json::array();
    const auto made = db::list_variant_episodes(project_id);
    for (const auto& state : states) {
        std::vector<db::VariantEpisode> rows;
        for (const auto& v : made)
            if (v.profile == state.profile)
                rows.push_back(v);
        auto episodes = db::to_json(rows);
        for (auto& e : episodes) {
            const std::string stored = e.value("qc_json", std::string());
            const auto result = nlohmann::ordered_json::parse(stored, nullptr, false);
            e.erase("qc_json");
            e["qc"] = result.is_discarded() ? nlohmann::ordered_json(nullptr) : result;
        }
        out.push_back({{"profile", state.profile.toStdString()},
                       {"known", state.known},
                       {"episodes_delivered", state.delivered},
                       {"episodes", state.episodes},
                       {"failed", state.failed},
                       {"missing", state.missing},
                       {"complete", state.complete()},
                       {"text", rules::variant_state_text(state).toStdString()},
                       {"deliveries", episodes}});
    }
    return out;
}

void print_project(const Context& ctx, const db::Project& p) {
    if (ctx.json)
        print_json(project_json(p, shown_of({p}).at(p.id)));
    else
        print_projects_table(false, {p});
}

// Puts title and message on a single line and returns fail's exit status, so a caller can return
// this result directly.
int refused(const rules::Refusal& refusal) {
    return fail(refusal.title + QStringLiteral("：") + QString(refusal.message).replace('\n', ' '));
}

int create(const Context& ctx, const QString& name, const QString& source, const QString& licensor,
           const QString& filing, const QString& start_text, const QString& band_text,
           const std::vector<std::string>& profile_names) {
    const auto start = start_time(start_text);
    if (const auto* error = std::get_if<QString>(&start))
        return fail(*error);
    const auto profiles = profile_choice(profile_names);
    if (const auto* error = std::get_if<QString>(&profiles))
        return fail(*error);
    const auto checked = rules::check_new_project(name, source);
    if (const auto* refusal = std::get_if<rules::Refusal>(&checked))
        return refused(*refusal);
    const auto filing_no = rules::check_filing_no(filing);
    if (const auto* refusal = std::get_if<rules::Refusal>(&filing_no))
        return refused(*refusal);
    const auto band = rules::check_ocr_band(band_text);
    if (const auto* refusal = std::get_if<rules::Refusal>(&band))
        return refused(*refusal);
    const auto& project = std::get<rules::NewProject>(checked);
    // Stored absolute: the desktop and later runs must find the folder from anywhere.
    const QString source_dir = QDir::toNativeSeparators(QFileInfo(project.source_dir).absoluteFilePath());
    const qint64 id =
        db::create_project(project.name, source_dir, licensor.trimmed(), qint64(project.files.size()),
                           std::get<QString>(filing_no), std::get<QString>(band));
    if (const auto& chosen = std::get<QStringList>(profiles); !chosen.isEmpty())
        db::set_project_profiles(id, chosen);
    if (const auto& when = std::get<std::optional<QDateTime>>(start))
        life::scheduled(id, rules::stored_start_at(*when),
                        rules::start_at_label(*when, QDateTime::currentDateTime()));
    const QString notes = rules::scan_notes(project.files, project.skipped);
    if (const QString unknown = pipeline::unregistered_licensor(licensor); !unknown.isEmpty())
        warn(QStringLiteral("警告：%1，发布前会被列为严重问题").arg(printable(unknown)));
    if (ctx.json) {
        print_json({{"id", id}});
        if (!notes.isEmpty())
            warn(printable(notes));
        return OK;
    }
    print_line(QStringLiteral("已创建项目 %1「%2」，识别到 %3 个视频文件")
                   .arg(id)
                   .arg(project.name)
                   .arg(project.files.size()));
    if (!notes.isEmpty())
        print_line(printable(notes));
    return OK;
}

int edit(const Context& ctx, qint64 id, const life::ProjectDetails& details) {
    const auto edited = life::edit_details(id, details, pipeline::in_run(id));
    if (const auto* refusal = std::get_if<rules::Refusal>(&edited))
        return refused(*refusal);
    print_project(ctx, std::get<db::Project>(edited));
    return OK;
}

int list(const Context& ctx, bool all) {
    const auto projects = db::list_projects(all);
    if (!ctx.json && projects.empty()) {
        print_line(QStringLiteral("还没有项目。"));
        return OK;
    }
    print_projects_table(ctx.json, projects);
    return OK;
}

int show(const Context& ctx, qint64 id) {
    const auto project = db::get_project(id);
    if (!project)
        return fail(QStringLiteral("项目不存在"));
    const auto episodes = db::list_episodes(id);
    const QString numbering = rules::numbering_text(rules::check_numbering(episode_names(episodes)));
    const auto variants = life::variant_states(*project);
    if (ctx.json) {
        const life::ShownStatus shown = shown_of({*project}).at(id);
        print_json({{"project", project_json(*project, shown)},
                    {"episodes", episodes_json(episodes)},
                    {"variants", variants_json(id, variants)}});
        return OK;
    }
    print_project(ctx, *project);
    print_line(QStringLiteral("源目录：%1").arg(printable_name(project->source_dir)));
    if (const QString filing = project->filing_no.value_or(QString()); !filing.isEmpty())
        print_line(QStringLiteral("备案号：%1").arg(printable(filing)));
    print_line(life::episode_count_text(life::episode_count(*project, episodes)));
    if (!numbering.isEmpty())
        print_line(QStringLiteral("编号检查：%1").arg(printable(numbering)));
    if (const QString checked = qc::summary_line(qc::count_verdicts(episodes)); !checked.isEmpty())
        print_line(checked);
    if (const QString band = project->ocr_band.value_or(QString()); !band.isEmpty())
        print_line(QStringLiteral("硬字幕区域：画面高度 %1%").arg(band));
    if (const QString uncertain = status::uncertain_text(episodes); !uncertain.isEmpty())
        print_line(QStringLiteral("识别字幕中置信度较低的：%1（见各集 .ocr.json）").arg(uncertain));
    for (const auto& state : variants)
        print_line(QStringLiteral("交付配置 %1").arg(printable(rules::variant_state_text(state))));
    if (episodes.empty())
        return OK;
    print_line(QString());
    std::vector<QStringList> rows;
    for (const auto& e : episodes)
        rows.push_back({QString::number(e.idx), printable_name(e.src_name), status::text(e.status),
                        or_dash(e.stage.value_or(QString())),
                        QString::number(e.duration.value_or(0.0), 'f', 1), status::subtitle_text(e),
                        or_dash(e.qc_verdict.value_or(QString())),
                        or_dash(printable_name(e.subtitle_translated.value_or(QString())))});
    print_table({"集", "源文件", "状态", "阶段", "时长(秒)", "字幕", "质检", "译文字幕"}, rows);
    if (any_reason(episodes)) {
        print_line(QString());
        print_line(any_failed(episodes) ? QStringLiteral("失败原因：") : QStringLiteral("说明："));
        print_episode_failures(episodes);
    }
    print_check_reasons(episodes);
    return OK;
}

// The specified refusals first; then every obstacle of the gate as a line on standard error,
// and without --force a refusal when one is serious.
int publish(const Context& ctx, qint64 id, bool force) {
    const auto project = life::live_project(id);
    if (!project)
        return fail(QStringLiteral("项目不存在"));
    const db::Settings settings = db::get_settings();
    if (const auto refusal = rules::check_publish(*project, settings, force))
        return refused(*refusal);
    const std::vector<rules::Obstacle> obstacles = pipeline::publish_obstacles(*project, settings);
    int serious = 0;
    for (const rules::Obstacle& o : obstacles) {
        serious += o.weight == rules::Weight::serious ? 1 : 0;
        warn((o.weight == rules::Weight::serious ? QStringLiteral("严重：") : QStringLiteral("注意：")) +
             printable(o.text));
    }
    if (serious > 0 && !force)
        return fail(
            QStringLiteral("无法发布：有 %1 项严重问题（见上），核实后可加 --force 发布").arg(serious));
    if (const auto refusal = life::publish(*project, settings, force))
        return refused(*refusal);
    print_project(ctx, *db::get_project(id));
    return OK;
}

// One frame of the first episode with the project's overlays, as a PNG.
int preview(const Context& ctx, qint64 id, const QString& out, double at) {
    const auto project = life::live_project(id);
    if (!project)
        return fail(QStringLiteral("项目不存在"));
    const QString file =
        out.isEmpty() ? QDir(db::data_dir()).filePath(QStringLiteral("previews/project-%1.png").arg(id))
                      : QFileInfo(out).absoluteFilePath();
    if (!(at >= 0))
        return fail(QStringLiteral("--at 需要填写不小于 0 的秒数"));
    pipeline::PreviewInput input = pipeline::preview_input(*project, db::get_settings(), file);
    input.at_seconds = at;
    const auto frame = pipeline::render_preview(input);
    if (const auto* reason = std::get_if<QString>(&frame))
        return fail(QStringLiteral("无法生成预览帧：") +
                    QString(*reason).remove(QStringLiteral("无法生成预览帧：")));
    const auto& made = std::get<pipeline::PreviewFrame>(frame);
    if (ctx.json) {
        nlohmann::ordered_json lines = nlohmann::ordered_json::array();
        if (made.layout)
            for (const auto& line : made.layout->lines)
                lines.push_back(line.text.toStdString());
        print_json({{"file", QDir::toNativeSeparators(made.file).toStdString()},
                    {"episode", made.episode.toStdString()},
                    {"width", made.size.width},
                    {"height", made.size.height},
                    {"font_size", made.layout ? made.layout->font_size : 0},
                    {"corner", made.layout ? rules::corner_text(made.layout->corner).toStdString() : ""},
                    {"lines", lines},
                    {"burned", made.burned.isEmpty() ? nlohmann::ordered_json()
                                                     : nlohmann::ordered_json(made.burned.toStdString())},
                    {"mask", made.mask.isEmpty() ? nlohmann::ordered_json()
                                                 : nlohmann::ordered_json(made.mask.toStdString())}});
        return OK;
    }
    print_line(QStringLiteral("预览帧已写入：%1").arg(printable_name(QDir::toNativeSeparators(made.file))));
    print_line(printable(pipeline::preview_caption(made)));
    return OK;
}

int remove(const Context& ctx, qint64 id) {
    // Because only live projects pass, deleting the same project twice reports the second attempt
    // as a failure.
    if (!life::live_project(id))
        return fail(QStringLiteral("项目不存在"));
    life::deleted(id);
    // The record stays readable after deletion, and this dereference depends on that: if
    // life::deleted ever removed the row, the optional would be empty here.
    print_project(ctx, *db::get_project(id));
    return OK;
}

} // namespace

namespace {

void add_create_command(CLI::App* project, Context& ctx) {
    struct CreateArgs {
        std::string name, source, licensor, parent, start_at, filing_no, list, ocr_band;
        std::vector<std::string> profiles;
        bool queue = false;
    };
    auto args = std::make_shared<CreateArgs>();
    auto* create_cmd = project->add_subcommand(
        "create",
        "按新建项目的规则创建项目（不开始处理）；--each-subfolder 把每个含视频的子文件夹建成一个项目");
    create_cmd->add_option("--name", args->name, "项目名称（与 --source 一起）");
    create_cmd->add_option("--source", args->source, "素材目录");
    create_cmd
        ->add_option("--each-subfolder", args->parent,
                     "父文件夹：每个含视频文件的直接子文件夹成为一个项目（已有同名项目的跳过；"
                     "子文件夹中的 剧目信息.json 给出该剧的名称、授权方、备案号与开始时间）")
        ->option_text("PARENT");
    create_cmd->add_option("--licensor", args->licensor, "授权方名称（公司列表中的公司）");
    create_cmd
        ->add_option("--start-at", args->start_at,
                     "定时开始：HH:MM（下一个该时刻）或 YYYY-MM-DD HH:MM（最多提前 30 天）")
        ->option_text("TIME");
    create_cmd->add_flag("--queue", args->queue,
                         "与 --each-subfolder 一起：创建后立即用工作池处理（同 run）");
    create_cmd->add_option("--filing-no", args->filing_no,
                           "备案号 / 许可证号（每集开头显示；只用于单个项目）");
    create_cmd
        ->add_option("--list", args->list,
                     "与 --each-subfolder 一起：UTF-8 CSV 名单，表头 folder,name,licensor,filing_no，"
                     "每部剧一行，空格表示沿用其他来源")
        ->option_text("FILE");
    create_cmd
        ->add_option("--ocr-band", args->ocr_band,
                     "硬字幕所在区域，占画面高度的百分比（如 70-90）；不给则自动查找")
        ->option_text("TOP-BOTTOM");
    create_cmd->add_option("--profile", args->profiles, "同时交付的交付配置（可重复；见 profile list）")
        ->option_text("NAME");
    create_cmd->callback([&ctx, args] {
        // Which options go together is a usage error: exit status 2 with the reason.
        const bool single = !args->name.empty() || !args->source.empty();
        QString misuse;
        if (!args->parent.empty() && single)
            misuse = QStringLiteral("--each-subfolder 不能与 --name / --source 同时使用");
        else if (args->parent.empty() && (args->name.empty() || args->source.empty()))
            misuse = QStringLiteral("需要同时给出 --name 和 --source，或者给出 --each-subfolder");
        else if (args->queue && args->parent.empty())
            misuse = QStringLiteral("--queue 只能与 --each-subfolder 一起使用");
        else if (!args->list.empty() && args->parent.empty())
            misuse = QStringLiteral("--list 只能与 --each-subfolder 一起使用");
        else if (!args->filing_no.empty() && !args->parent.empty())
            misuse = QStringLiteral(
                "--filing-no 不能与 --each-subfolder 同时使用：一个备案号不会是每部剧的备案号，"
                "请在各剧的 剧目信息.json 或 --list 名单中分别填写");
        else if (!args->ocr_band.empty() && !args->parent.empty())
            misuse = QStringLiteral("--ocr-band 只能与 --name / --source 一起使用");
        if (!misuse.isEmpty()) {
            ctx.action = [misuse] {
                warn(QStringLiteral("用法错误：") + misuse);
                return int(USAGE);
            };
            return;
        }
        ctx.interruptible = args->queue;
        ctx.action = [&ctx, args] {
            if (!args->parent.empty())
                return create_each(ctx, {qs(args->parent), qs(args->licensor), qs(args->start_at),
                                         qs(args->list), args->queue, args->profiles});
            return create(ctx, qs(args->name), qs(args->source), qs(args->licensor), qs(args->filing_no),
                          qs(args->start_at), qs(args->ocr_band), args->profiles);
        };
    });
}

void add_edit_command(CLI::App* project, Context& ctx) {
    struct EditArgs {
        qint64 id = 0;
        std::optional<std::string> licensor, filing_no, ocr_band;
        std::vector<std::string> profiles;
        bool no_profiles = false;
    };
    auto edits = std::make_shared<EditArgs>();
    auto* edit_cmd = project->add_subcommand("edit", "修改未在处理中的项目（只改给出的项）");
    edit_cmd->add_option("ID", edits->id, "项目编号")->required();
    edit_cmd->add_option("--licensor", edits->licensor, "授权方名称");
    edit_cmd->add_option("--filing-no", edits->filing_no, "备案号 / 许可证号（空值表示清除）");
    edit_cmd
        ->add_option("--ocr-band", edits->ocr_band,
                     "硬字幕所在区域，占画面高度的百分比（如 70-90；空值表示自动查找）")
        ->option_text("TOP-BOTTOM");
    auto* profile_opt =
        edit_cmd->add_option("--profile", edits->profiles, "同时交付的交付配置（可重复；替换原有选择）")
            ->option_text("NAME");
    edit_cmd->add_flag("--no-profile", edits->no_profiles, "只交付主交付（取消全部交付配置）")
        ->excludes(profile_opt);
    edit_cmd->callback([&ctx, edits] {
        ctx.action = [&ctx, edits] {
            life::ProjectDetails details;
            if (!edits->profiles.empty() || edits->no_profiles) {
                QStringList names;
                for (const std::string& name : edits->profiles)
                    names << qs(name);
                details.profiles = names;
            }
            if (edits->licensor)
                details.licensor = qs(*edits->licensor);
            if (edits->filing_no)
                details.filing_no = qs(*edits->filing_no);
            if (edits->ocr_band)
                details.ocr_band = qs(*edits->ocr_band);
            return edit(ctx, edits->id, details);
        };
    });
}

// list, show, publish, delete, preview: each on one project id (list on none).
void add_id_commands(CLI::App* project, Context& ctx) {
    auto all = std::make_shared<bool>(false);
    auto* list_cmd = project->add_subcommand("list", "列出项目（最近更新的在前）");
    list_cmd->add_flag("--all", *all, "包括已删除的项目");
    list_cmd->callback([&ctx, all] { ctx.action = [&ctx, all] { return list(ctx, *all); }; });

    auto id = std::make_shared<qint64>(0);
    auto force = std::make_shared<bool>(false);
    auto* show_cmd = project->add_subcommand("show", "显示项目及其分集");
    show_cmd->add_option("ID", *id, "项目编号")->required();
    show_cmd->callback([&ctx, id] { ctx.action = [&ctx, id] { return show(ctx, *id); }; });

    auto* publish_cmd = project->add_subcommand(
        "publish",
        "将待发布的项目标记为已发布：先列出质检、分集、授权、备案号等问题，有严重问题时拒绝（退出码 1）");
    publish_cmd->add_option("ID", *id, "项目编号")->required();
    publish_cmd->add_flag("--force", *force, "跳过发布前授权校验，有严重问题时仍然发布");
    publish_cmd->callback(
        [&ctx, id, force] { ctx.action = [&ctx, id, force] { return publish(ctx, *id, *force); }; });

    auto* delete_cmd = project->add_subcommand("delete", "从列表中删除项目（不删除文件）");
    delete_cmd->add_option("ID", *id, "项目编号")->required();
    delete_cmd->callback([&ctx, id] { ctx.action = [&ctx, id] { return remove(ctx, *id); }; });

    auto out = std::make_shared<std::string>();
    auto* preview_cmd =
        project->add_subcommand("preview", "按当前设置生成第一集的一帧预览（带备案号与水印），写成 PNG");
    preview_cmd->add_option("ID", *id, "项目编号")->required();
    preview_cmd->add_option("--out", *out, "写入的图片（默认：数据目录的 previews/project-ID.png）")
        ->option_text("FILE");
    auto at = std::make_shared<double>(0.0);
    preview_cmd->add_option("--at", *at, "第一集的第几秒（片头裁切之后，默认 0）")->option_text("SECONDS");
    preview_cmd->callback([&ctx, id, out, at] {
        ctx.action = [&ctx, id, out, at] { return preview(ctx, *id, qs(*out), *at); };
    });
}

} // namespace

void add_project_commands(CLI::App& app, Context& ctx) {
    auto* project = app.add_subcommand("project", "管理项目");
    project->require_subcommand(1, 1);
    add_create_command(project, ctx);
    add_edit_command(project, ctx);
    add_id_commands(project, ctx);
    add_cover_command(*project, ctx);
}

} // namespace cli
