// project create / edit / list / show / publish / delete

#include "app/db/json.h"
#include "app/db/licenses.h"
#include "app/db/profiles.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/db/status.h"
#include "app/life/project_details.h"
#include "app/life/transitions.h"
#include "app/life/variant_life.h"
#include "app/pipeline/new_projects.h"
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
#include "app/rules/profile_book.h"
#include "app/rules/series_folders.h"
#include "app/rules/start_time.h"
#include "cli/command.h"
#include "cli/episode_failures.h"
#include "cli/output.h"

#include <QDir>
#include <QFileInfo>

namespace cli {
namespace {

QString progress_text(const db::Project& p) {
    return QString::number(qRound(p.progress.value_or(0.0))) + QLatin1Char('%');
}

QStringList project_row(const db::Project& p) {
    return {QString::number(p.id),           p.name,           or_dash(p.licensor.value_or(QString())),
            status::text(p.status),          progress_text(p), or_dash(p.current_stage.value_or(QString())),
            p.updated_at.value_or(QString())};
}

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
        const auto text = e.find("qc_json");
        if (text == e.end())
            continue;
        const std::string stored = text->is_string() ? text->get<std::string>() : std::string();
        const auto result = nlohmann::ordered_json::parse(stored, nullptr, false);
        e.erase("qc_json");
        e["qc"] = result.is_discarded() ? nlohmann::ordered_json(nullptr) : result;
    }
    return out;
}

// Why episodes need a second look or fail the check, one line per episode.
void print_check_reasons(const std::vector<db::Episode>& episodes) {
    bool heading = false;
    for (const auto& e : episodes) {
        const auto result = qc::stored_result(e.qc_json.value_or(QString()));
        if (!result || result->reasons.isEmpty())
            continue;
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

const QStringList PROJECT_HEADINGS = {"ID", "项目名称", "授权方", "状态", "进度", "当前阶段", "更新时间"};

void print_project(const Context& ctx, const db::Project& p) {
    if (ctx.json)
        print_json(db::to_json(p));
    else
        print_table(PROJECT_HEADINGS, {project_row(p)});
}

// The --start-at text as a time; none when empty. A refusal comes back as its line.
std::variant<std::optional<QDateTime>, QString> start_time(const QString& text) {
    const auto parsed = rules::parse_start_at(text, QDateTime::currentDateTime());
    if (const auto* refusal = std::get_if<rules::Refusal>(&parsed))
        return refusal->title + QStringLiteral("：") + QString(refusal->message).replace('\n', ' ');
    return std::get<std::optional<QDateTime>>(parsed);
}

QString created_line(const pipeline::CreatedSeries& row) {
    return QStringLiteral("已创建项目 %1「%2」，识别到 %3 个视频文件")
        .arg(row.id)
        .arg(printable_name(row.name))
        .arg(row.episodes);
}

int refused(const rules::Refusal& refusal) {
    return fail(refusal.title + QStringLiteral("：") + QString(refusal.message).replace('\n', ' '));
}

// The --profile names as a choice; a refusal comes back as its line.
std::variant<QStringList, QString> profile_choice(const std::vector<std::string>& names) {
    QStringList typed;
    for (const std::string& name : names)
        typed << qs(name);
    const auto chosen = rules::check_profile_choice(typed, rules::all_profiles());
    if (const auto* refusal = std::get_if<rules::Refusal>(&chosen))
        return refusal->title + QStringLiteral("：") + refusal->message;
    return std::get<QStringList>(chosen);
}

int create(const Context& ctx, const QString& name, const QString& source, const QString& licensor,
           const QString& filing, const QString& start_text, const std::vector<std::string>& profile_names) {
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
    const auto& project = std::get<rules::NewProject>(checked);
    // Stored absolute: the desktop and later runs must find the folder from anywhere.
    const QString source_dir = QDir::toNativeSeparators(QFileInfo(project.source_dir).absoluteFilePath());
    const qint64 id = db::create_project(project.name, source_dir, licensor.trimmed(),
                                         qint64(project.files.size()), std::get<QString>(filing_no));
    if (const auto& chosen = std::get<QStringList>(profiles); !chosen.isEmpty())
        db::set_project_profiles(id, chosen);
    if (const auto& when = std::get<std::optional<QDateTime>>(start))
        life::scheduled(id, rules::stored_start_at(*when),
                        rules::start_at_label(*when, QDateTime::currentDateTime()));
    const QString notes = rules::scan_notes(project.files, project.skipped);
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

// Every direct sub-folder of `parent` holding videos becomes a project named after it; those
// whose name a project already has are left out (so that running it again creates nothing
// twice), and so is a name that cannot be a folder name. With `queue`, the new projects are then
// processed as `run` would.
int create_each(const Context& ctx, const QString& parent, const QString& licensor, const QString& start_text,
                bool queue, const std::vector<std::string>& profile_names) {
    const auto start = start_time(start_text);
    if (const auto* error = std::get_if<QString>(&start))
        return fail(*error);
    const auto profiles = profile_choice(profile_names);
    if (const auto* error = std::get_if<QString>(&profiles))
        return fail(*error);
    rules::ParentScan scan;
    try {
        scan = rules::scan_parent(parent);
    } catch (const rules::ScanError& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    QStringList names, existing;
    for (const auto& series : scan.series)
        names << series.name;
    for (const auto& project : db::list_projects())
        existing << project.name;
    const auto marks = rules::mark_names(names, std::vector<bool>(size_t(names.size()), true), existing,
                                         db::get_settings().value(db::key::output_dir));
    std::vector<pipeline::NewSeries> rows;
    nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
    QStringList already, refused;
    for (size_t i = 0; i < scan.series.size(); ++i) {
        const auto& series = scan.series[i];
        if (marks[i] == rules::NameMark::none) {
            rows.push_back({series.name, series.folder});
            continue;
        }
        (marks[i] == rules::NameMark::exists ? already : refused) << printable_name(series.name);
        skipped.push_back({{"name", series.name.toStdString()},
                           {"source_dir", series.folder.toStdString()},
                           {"reason", rules::mark_text(marks[i]).toStdString()}});
    }
    const auto created =
        pipeline::create_projects(rows, {.licensor = licensor,
                                         .start_at = std::get<std::optional<QDateTime>>(start),
                                         .queue = false,
                                         .profiles = std::get<QStringList>(profiles)});
    nlohmann::ordered_json made = nlohmann::ordered_json::array(), failed = nlohmann::ordered_json::array();
    std::vector<qint64> ids;
    for (const auto& row : created) {
        if (row.created()) {
            ids.push_back(row.id);
            made.push_back({{"id", row.id}, {"name", row.name.toStdString()}, {"episodes", row.episodes}});
            if (!ctx.json)
                print_line(created_line(row) +
                           (row.notes.isEmpty() ? QString()
                                                : QStringLiteral("（%1）").arg(printable(row.notes).replace(
                                                      '\n', QStringLiteral("；")))));
        } else {
            failed.push_back({{"name", row.name.toStdString()}, {"error", row.error.toStdString()}});
            warn(QStringLiteral("未能创建「%1」：%2").arg(printable_name(row.name), row.error));
        }
    }
    if (!already.isEmpty())
        warn(QStringLiteral("已跳过（已有同名项目）：%1").arg(already.join(QStringLiteral("、"))));
    if (!refused.isEmpty())
        warn(QStringLiteral("已跳过（名称不能作为项目名）：%1").arg(refused.join(QStringLiteral("、"))));
    for (const QString& reason : scan.unreadable)
        warn(QStringLiteral("已跳过：%1").arg(printable(reason)));
    if (scan.series.empty() && scan.unreadable.isEmpty())
        warn(QStringLiteral("目录 %1 的子文件夹中没有视频文件。")
                 .arg(printable_name(QDir::toNativeSeparators(parent))));
    if (!ctx.json)
        print_line(QStringLiteral("新建 %1 个项目 · 跳过 %2 个 · 失败 %3 个")
                       .arg(made.size())
                       .arg(skipped.size() + size_t(scan.unreadable.size()))
                       .arg(failed.size()));
    const bool all_made = failed.empty();
    if (queue && !ids.empty()) {
        const int code = run_projects(ctx, ids, /*print_result=*/!ctx.json);
        if (ctx.json)
            print_json({{"created", made}, {"skipped", skipped}, {"failed", failed}});
        return all_made ? code : FAILED;
    }
    if (ctx.json)
        print_json({{"created", made}, {"skipped", skipped}, {"failed", failed}});
    return all_made ? OK : FAILED;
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
    if (ctx.json) {
        print_json(db::to_json(projects));
        return OK;
    }
    if (projects.empty()) {
        print_line(QStringLiteral("还没有项目。"));
        return OK;
    }
    std::vector<QStringList> rows;
    for (const auto& p : projects)
        rows.push_back(project_row(p));
    print_table(PROJECT_HEADINGS, rows);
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
        print_json({{"project", db::to_json(*project)},
                    {"episodes", episodes_json(episodes)},
                    {"variants", variants_json(id, variants)}});
        return OK;
    }
    print_project(ctx, *project);
    print_line(QStringLiteral("源目录：%1").arg(printable_name(project->source_dir)));
    if (const QString filing = project->filing_no.value_or(QString()); !filing.isEmpty())
        print_line(QStringLiteral("备案号：%1").arg(printable(filing)));
    print_line(QStringLiteral("已完成 %1/%2 集")
                   .arg(project->done_episodes.value_or(0))
                   .arg(project->total_episodes.value_or(0)));
    if (!numbering.isEmpty())
        print_line(QStringLiteral("编号检查：%1").arg(printable(numbering)));
    if (const QString checked = qc::summary_line(qc::count_verdicts(episodes)); !checked.isEmpty())
        print_line(checked);
    for (const auto& state : variants)
        print_line(QStringLiteral("交付配置 %1").arg(printable(rules::variant_state_text(state))));
    if (episodes.empty())
        return OK;
    print_line(QString());
    std::vector<QStringList> rows;
    for (const auto& e : episodes)
        rows.push_back({QString::number(e.idx), printable_name(e.src_name), status::text(e.status),
                        or_dash(e.stage.value_or(QString())),
                        QString::number(e.duration.value_or(0.0), 'f', 1),
                        e.has_subtitle.value_or(0) ? QStringLiteral("有") : QStringLiteral("无"),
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

int publish(const Context& ctx, qint64 id, bool force) {
    const auto project = life::live_project(id);
    if (!project)
        return fail(QStringLiteral("项目不存在"));
    const db::Settings settings = db::get_settings();
    if (const auto refusal = life::publish(*project, settings, force))
        return refused(*refusal);
    // The licence records only warn: publishing itself follows the publish rule alone.
    const QString warning = rules::publish_warning(project->licensor.value_or(QString()), db::list_licenses(),
                                                   rules::local_day());
    if (!warning.isEmpty())
        warn(QStringLiteral("警告：") + printable(warning).replace('\n', QStringLiteral("；")));
    print_project(ctx, *db::get_project(id));
    return OK;
}

int remove(const Context& ctx, qint64 id) {
    if (!life::live_project(id))
        return fail(QStringLiteral("项目不存在"));
    life::deleted(id);
    print_project(ctx, *db::get_project(id));
    return OK;
}

} // namespace

void add_project_commands(CLI::App& app, Context& ctx) {
    auto* project = app.add_subcommand("project", "管理项目");
    project->require_subcommand(1, 1);

    struct CreateArgs {
        std::string name, source, licensor, parent, start_at, filing_no;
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
                     "父文件夹：每个含视频文件的直接子文件夹成为一个项目（已有同名项目的跳过）")
        ->option_text("PARENT");
    create_cmd->add_option("--licensor", args->licensor, "授权方名称");
    create_cmd->add_option("--start-at", args->start_at, "定时开始：HH:MM（下一个该时刻）或 YYYY-MM-DD HH:MM")
        ->option_text("TIME");
    create_cmd->add_flag("--queue", args->queue,
                         "与 --each-subfolder 一起：创建后立即用工作池处理（同 run）");
    create_cmd->add_option("--filing-no", args->filing_no, "备案号 / 许可证号（每集开头显示）");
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
                return create_each(ctx, qs(args->parent), qs(args->licensor), qs(args->start_at), args->queue,
                                   args->profiles);
            return create(ctx, qs(args->name), qs(args->source), qs(args->licensor), qs(args->filing_no),
                          qs(args->start_at), args->profiles);
        };
    });

    struct EditArgs {
        qint64 id = 0;
        std::optional<std::string> licensor, filing_no;
        std::vector<std::string> profiles;
        bool no_profiles = false;
    };
    auto edits = std::make_shared<EditArgs>();
    auto* edit_cmd = project->add_subcommand("edit", "修改未在处理中的项目（只改给出的项）");
    edit_cmd->add_option("ID", edits->id, "项目编号")->required();
    edit_cmd->add_option("--licensor", edits->licensor, "授权方名称");
    edit_cmd->add_option("--filing-no", edits->filing_no, "备案号 / 许可证号（空值表示清除）");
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
            return edit(ctx, edits->id, details);
        };
    });

    auto all = std::make_shared<bool>(false);
    auto* list_cmd = project->add_subcommand("list", "列出项目（最近更新的在前）");
    list_cmd->add_flag("--all", *all, "包括已删除的项目");
    list_cmd->callback([&ctx, all] { ctx.action = [&ctx, all] { return list(ctx, *all); }; });

    auto id = std::make_shared<qint64>(0);
    auto force = std::make_shared<bool>(false);
    auto* show_cmd = project->add_subcommand("show", "显示项目及其分集");
    show_cmd->add_option("ID", *id, "项目编号")->required();
    show_cmd->callback([&ctx, id] { ctx.action = [&ctx, id] { return show(ctx, *id); }; });

    auto* publish_cmd = project->add_subcommand("publish", "将待发布的项目标记为已发布");
    publish_cmd->add_option("ID", *id, "项目编号")->required();
    publish_cmd->add_flag("--force", *force, "跳过发布前授权校验");
    publish_cmd->callback(
        [&ctx, id, force] { ctx.action = [&ctx, id, force] { return publish(ctx, *id, *force); }; });

    auto* delete_cmd = project->add_subcommand("delete", "从列表中删除项目（不删除文件）");
    delete_cmd->add_option("ID", *id, "项目编号")->required();
    delete_cmd->callback([&ctx, id] { ctx.action = [&ctx, id] { return remove(ctx, *id); }; });
}

} // namespace cli
