// project cover ID [--prompt TEXT | --draft] [--generate] [--pick N|ai | --at SECONDS [--episode N]]

#include "app/pipeline/cover_actions.h"
#include "app/rules/cover_choice.h"
#include "cli/command.h"
#include "cli/output.h"

#include <QDir>
#include <QFileInfo>

namespace cli {
namespace {

using ojson = nlohmann::ordered_json;

struct CoverArgs {
    qint64 id = 0;
    std::optional<std::string> pick;
    std::optional<double> at;
    qint64 episode = 1;
    std::optional<std::string> prompt;
    bool draft = false;
    bool generate = false;
};

QString relative(const pipeline::CoverState& state, const QString& path) {
    return path.isEmpty() ? QString() : QDir(state.out).relativeFilePath(path);
}

ojson state_json(qint64 id, const pipeline::CoverState& s) {
    ojson candidates = ojson::array();
    for (const auto& c : s.candidates)
        candidates.push_back({{"number", c.number},
                              {"file", (covers::CANDIDATES_FOLDER +
                                        QStringLiteral("/%1.jpg").arg(c.number, 2, 10, QLatin1Char('0')))
                                           .toStdString()},
                              {"episode", c.episode},
                              {"seconds", c.seconds}});
    ojson posters = ojson::array();
    for (const QString& poster : s.posters)
        posters.push_back(relative(s, poster).toStdString());
    ojson cover = nullptr;
    if (!s.cover.isEmpty())
        cover = {{"file", "cover.jpg"},
                 {"origin", rules::cover_origin_text(s.choice).toStdString()},
                 {"sha256", s.choice.sha256.isEmpty() ? ojson() : ojson(s.choice.sha256.toStdString())}};
    return {{"project_id", id},
            {"output_dir", QDir::toNativeSeparators(s.out).toStdString()},
            {"cover", cover},
            {"candidates", candidates},
            {"sheet", s.sheet.isEmpty() ? ojson() : ojson(relative(s, s.sheet).toStdString())},
            {"cover_ai", s.generated_record ? *s.generated_record : ojson()},
            {"posters", posters},
            {"prompt", s.prompt.toStdString()}};
}

void print_state(const pipeline::CoverState& s) {
    print_line(QStringLiteral("封面：%1")
                   .arg(s.cover.isEmpty()
                            ? QStringLiteral("尚无 cover.jpg")
                            : QStringLiteral("cover.jpg（%1）").arg(rules::cover_origin_text(s.choice))));
    std::vector<QStringList> rows;
    for (const auto& c : s.candidates)
        rows.push_back({QStringLiteral("%1").arg(c.number, 2, 10, QLatin1Char('0')),
                        QStringLiteral("第 %1 集").arg(c.episode), rules::moment_text(c.seconds)});
    if (rows.empty())
        print_line(QStringLiteral("封面候选：无（处理前几集后生成）"));
    else
        print_table({QStringLiteral("候选"), QStringLiteral("分集"), QStringLiteral("时间")}, rows);
    const QString model = s.generated_record
                              ? QString::fromStdString(s.generated_record->value("model", std::string()))
                              : QString();
    print_line(QStringLiteral("生成封面：%1")
                   .arg(model.isEmpty() ? display::DASH : QStringLiteral("cover_ai.jpg（%1）").arg(model)));
    QStringList posters;
    for (const QString& poster : s.posters)
        posters << QFileInfo(poster).fileName();
    print_line(QStringLiteral("海报：%1")
                   .arg(posters.isEmpty() ? display::DASH : posters.join(QStringLiteral("、"))));
    print_line(QStringLiteral("提示词：%1").arg(s.prompt.isEmpty() ? display::DASH : printable(s.prompt)));
}

// Runs the steps asked for in order (prompt, generation, then the choice of cover.jpg); the
// first that fails ends the command.
int cover(const Context& ctx, const CoverArgs& a) {
    const auto stop = [&ctx] { return ctx.interrupted(); };
    std::vector<std::function<pipeline::CoverOutcome()>> steps;
    if (a.prompt)
        steps.push_back([&] { return pipeline::save_cover_prompt(a.id, qs(*a.prompt)); });
    if (a.draft)
        steps.push_back([&] { return pipeline::draft_cover_prompt(a.id, stop); });
    if (a.generate)
        steps.push_back([&] { return pipeline::generate_project_cover(a.id, stop); });
    if (a.pick && *a.pick == "ai")
        steps.push_back([&] { return pipeline::pick_generated(a.id); });
    else if (a.pick)
        steps.push_back([&] { return pipeline::pick_candidate(a.id, std::stoi(*a.pick)); });
    if (a.at)
        steps.push_back([&] { return pipeline::pick_moment(a.id, a.episode, *a.at); });
    if (steps.empty())
        steps.push_back([&] { return pipeline::cover_state(a.id); });
    pipeline::CoverOutcome outcome;
    for (const auto& step : steps) {
        outcome = step();
        if (!outcome.ok())
            return ctx.interrupted() ? int(INTERRUPTED) : fail(outcome.error);
        if (!outcome.note.isEmpty())
            warn(QStringLiteral("注意：") + outcome.note);
    }
    if (ctx.json)
        print_json(state_json(a.id, outcome.state));
    else
        print_state(outcome.state);
    return OK;
}

// Which options go together; empty when they do.
QString misuse_of(const CoverArgs& a) {
    if (a.pick && a.at)
        return QStringLiteral("--pick 与 --at 只能选一个");
    if (a.prompt && a.draft)
        return QStringLiteral("--prompt 与 --draft 只能选一个");
    if (a.pick && *a.pick != "ai") {
        bool ok = false;
        const int n = qs(*a.pick).toInt(&ok);
        if (!ok || n < 1)
            return QStringLiteral("--pick 需要候选编号（1 起）或 ai");
    }
    if (a.at && !(*a.at >= 0))
        return QStringLiteral("--at 需要不小于 0 的秒数");
    if (a.episode < 1)
        return QStringLiteral("--episode 需要分集编号（1 起）");
    return {};
}

} // namespace

void add_cover_command(CLI::App& project, Context& ctx) {
    auto args = std::make_shared<CoverArgs>();
    auto* cmd = project.add_subcommand(
        "cover", "查看与选择项目封面：封面候选、指定时刻、生图模型生成的封面与提示词（不带选项时显示现状）");
    cmd->add_option("ID", args->id, "项目编号")->required();
    cmd->add_option("--pick", args->pick, "把第 N 号封面候选（或 ai：生成的封面）设为 cover.jpg")
        ->option_text("N|ai");
    cmd->add_option("--at", args->at, "把源视频第 SECONDS 秒的画面设为 cover.jpg")->option_text("SECONDS");
    cmd->add_option("--episode", args->episode, "与 --at 一起：取第 N 集（默认 1）")->option_text("N");
    cmd->add_option("--prompt", args->prompt, "保存生图提示词（空值表示清除）")->option_text("TEXT");
    cmd->add_flag("--draft", args->draft, "用文本模型根据剧名与前几集字幕撰写提示词");
    cmd->add_flag("--generate", args->generate, "用设置中的生图模型生成 cover_ai.jpg（没有提示词时先撰写）");
    cmd->callback([&ctx, args] {
        if (const QString misuse = misuse_of(*args); !misuse.isEmpty()) {
            ctx.action = [misuse] {
                warn(QStringLiteral("用法错误：") + misuse);
                return int(USAGE);
            };
            return;
        }
        ctx.interruptible = args->generate || args->draft;
        ctx.action = [&ctx, args] { return cover(ctx, *args); };
    });
}

} // namespace cli
