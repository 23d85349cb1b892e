// watch: the inbox for a machine without a desktop

#include "app/db/settings.h"
#include "app/pipeline/inbox.h"
#include "app/pipeline/processing_lock.h"
#include "app/pipeline/work_queue.h"
#include "cli/command.h"
#include "cli/output.h"

#include <QDir>
#include <algorithm>
#include <chrono>
#include <thread>

namespace cli {
namespace {

nlohmann::ordered_json step_json(const pipeline::InboxStep& step) {
    auto notes = [](const std::vector<pipeline::InboxNote>& list) {
        auto out = nlohmann::ordered_json::array();
        for (const auto& note : list)
            out.push_back({{"name", note.name.toStdString()},
                           {"folder", QDir::toNativeSeparators(note.folder).toStdString()},
                           {"reason", note.reason.toStdString()}});
        return out;
    };
    auto created = nlohmann::ordered_json::array();
    for (const auto& row : step.created)
        created.push_back({{"id", row.id},
                           {"name", row.name.toStdString()},
                           {"folder", QDir::toNativeSeparators(row.folder).toStdString()},
                           {"episodes", row.episodes},
                           {"queued", row.queued},
                           {"error", row.error.toStdString()},
                           {"held", row.held}});
    auto released = nlohmann::ordered_json::array();
    for (const auto& row : step.released)
        released.push_back({{"id", row.id}, {"name", row.name.toStdString()}, {"queued", row.queued}});
    return {{"created", created},
            {"released", released},
            {"skipped", notes(step.skipped)},
            {"changed", notes(step.changed)},
            {"settling", step.settling},
            {"problem", step.problem.toStdString()},
            {"summary", step.summary().toStdString()}};
}

// Prints what a step did: people get its lines, scripts one JSON object per eventful step.
void report(const Context& ctx, const pipeline::InboxStep& step, bool always) {
    if (ctx.json) {
        // A single look passes always, so a script gets an object even when nothing happened; in a
        // continuous watch quiet scans stay silent.
        if (always || step.eventful() || step.problem_is_new || step.recovered)
            print_json(step_json(step));
        return;
    }
    for (const QString& line : step.lines())
        print_line(line);
}

std::vector<qint64> queued_ids(const pipeline::InboxStep& step) {
    std::vector<qint64> ids;
    for (const auto& list : {&step.created, &step.released})
        for (const auto& row : *list)
            if (row.queued)
                ids.push_back(row.id);
    return ids;
}

// The inbox's projects that an earlier look took and that never ran (its process ended first),
// then this look's.
std::vector<qint64> with_earlier(const Context& ctx, std::vector<qint64> ids) {
    std::vector<qint64> earlier;
    for (qint64 id : pipeline::inbox_projects_waiting())
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            earlier.push_back(id);
    if (!earlier.empty() && !ctx.json)
        print_line(QStringLiteral("收件箱：继续处理之前接收但尚未处理的 %1 个项目。").arg(earlier.size()));
    earlier.insert(earlier.end(), ids.begin(), ids.end());
    return earlier;
}

// How often the inbox is looked at: a few times within the settle time, at most every 5 s.
std::chrono::milliseconds scan_interval() {
    // A missing or unreadable number counts as 60 seconds.
    const auto settle = db::get_settings().integer(db::key::inbox_settle_seconds).value_or(60);
    // A quarter of the settle time within limits: 60 s gives 15000 ms, cut to 5000; 8 s gives
    // 2000; 1 s gives 250, raised to 500.
    return std::chrono::milliseconds(std::clamp<qint64>(settle * 1000 / 4, 500, 5000));
}

int watch(const Context& ctx, bool once) {
    if (db::get_settings().value(db::key::inbox_dir).trimmed().isEmpty())
        return fail(
            QStringLiteral("未设置收件箱：请先设置 inbox_dir（vantorel-cli settings set inbox_dir=目录）。"));
    if (const QString problem = pipeline::inbox_problem(); !problem.isEmpty())
        return fail(problem);
    const auto lock = take_processing_lock();
    if (!lock)
        return fail(QString::fromUtf8(pipeline::PROCESSING_BUSY));

    pipeline::Inbox inbox;
    if (once) {
        const pipeline::InboxStep step = inbox.scan();
        report(ctx, step, true);
        if (!step.problem.isEmpty())
            return FAILED;
        const std::vector<qint64> ids = with_earlier(ctx, queued_ids(step));
        if (ids.empty()) {
            if (!ctx.json && !step.eventful())
                print_line(
                    step.settling > 0
                        ? QStringLiteral("收件箱：%1 个文件夹仍在变动，稍后再接收。").arg(step.settling)
                        : QStringLiteral("收件箱：没有新的文件夹。"));
            return OK;
        }
        return run_locked(ctx, ids, !ctx.json);
    }

    warn(QStringLiteral("正在监视收件箱（Ctrl+C 结束）"));
    for (qint64 id : queued_project_ids())
        pipeline::enqueue_project(id);
    const auto interval = scan_interval();
    const auto slice = std::chrono::milliseconds(100);
    while (!ctx.interrupted()) {
        report(ctx, inbox.scan(), false);
        for (auto waited = std::chrono::milliseconds(0); waited < interval && !ctx.interrupted();
             waited += slice)
            std::this_thread::sleep_for(slice);
    }
    // The signal has paused every run; each records its pause before the process ends.
    while (!pipeline::wait_idle(std::chrono::milliseconds(250))) {
    }
    warn(QStringLiteral("已停止监视收件箱，暂停的项目下次运行会从中断的分集继续。"));
    return INTERRUPTED;
}

} // namespace

void add_watch_commands(CLI::App& app, Context& ctx) {
    auto once = std::make_shared<bool>(false);
    auto* watch_cmd =
        app.add_subcommand("watch", "监视收件箱：新文件夹复制完成后自动建项目并处理（Ctrl+C 结束）");
    watch_cmd->add_flag("--once", *once, "只查看一次收件箱，处理新建的项目后退出");
    watch_cmd->callback([&ctx, once] {
        ctx.interruptible = true;
        ctx.action = [&ctx, once] { return watch(ctx, *once); };
    });
}

} // namespace cli
