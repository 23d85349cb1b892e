// probe / check / process / run

#include "app/db/json.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/db/status.h"
#include "app/db/store.h"
#include "app/life/transitions.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/pipeline/encode.h"
#include "app/pipeline/processing_lock.h"
#include "app/pipeline/work_queue.h"
#include "app/rules/start_time.h"
#include "app/version.h"
#include "cli/command.h"
#include "cli/episode_failures.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/project_view.h"

#include <QDir>
#include <QFileInfo>

namespace cli {
namespace {

int probe(const Context& ctx, const QString& file) {
    if (!QFileInfo(file).isFile())
        return fail(QStringLiteral("文件不存在：%1").arg(file));
    const media::MediaMap map = media::probe_media(QFileInfo(file).absoluteFilePath());
    if (ctx.json) {
        print_json(map);
        return OK;
    }
    for (const auto& [key, value] : map.items())
        print_line(QString::fromStdString(key) + QStringLiteral(": ") +
                   (value.is_string() ? QString::fromStdString(value.get<std::string>())
                    : value.is_null() ? display::DASH
                                      : QString::fromStdString(value.dump())));
    return OK;
}

int check(const Context& ctx) {
    const QString ffmpeg = media::ffmpeg_bin();
    const QString ffprobe = media::ffprobe_bin();
    const bool ffmpeg_ok = media::check_ffmpeg();
    const bool ffprobe_ok =
        media::run_tool(ffprobe, {QStringLiteral("-version")}, media::timeouts().presence).finished;
    const auto encoder = ffmpeg_ok ? pipeline::detect_hw_encoder() : std::nullopt;
    if (ctx.json) {
        print_json({{"ffmpeg", ffmpeg.toStdString()},
                    {"ffmpeg_ok", ffmpeg_ok},
                    {"ffprobe", ffprobe.toStdString()},
                    {"ffprobe_ok", ffprobe_ok},
                    {"hw_encoder",
                     encoder ? nlohmann::ordered_json(encoder->toStdString()) : nlohmann::ordered_json()},
                    {"data_dir", QDir::toNativeSeparators(db::data_dir()).toStdString()},
                    {"version", vantorel::VERSION},
                    {"probe_library", media::av_library_version().toStdString()}});
    } else {
        const QString ready = QStringLiteral("可运行"), missing = QStringLiteral("无法运行");
        print_line(QStringLiteral("FFmpeg：%1（%2）").arg(ffmpeg, ffmpeg_ok ? ready : missing));
        print_line(QStringLiteral("FFprobe：%1（%2）").arg(ffprobe, ffprobe_ok ? ready : missing));
        // Probing reads files through the linked library, whichever FFmpeg runs the tools.
        print_line(QStringLiteral("媒体探测：%1（程序内）").arg(media::av_library_version()));
        print_line(QStringLiteral("硬件编码器：%1")
                       .arg(encoder ? *encoder : QStringLiteral("未检测到（使用 libx264）")));
        print_line(QStringLiteral("数据目录：%1").arg(QDir::toNativeSeparators(db::data_dir())));
        print_line(QStringLiteral("客户端版本：v%1").arg(QLatin1String(vantorel::VERSION)));
    }
    return ffmpeg_ok ? OK : fail(QStringLiteral("FFmpeg 无法运行：%1").arg(ffmpeg));
}

std::unique_ptr<pipeline::ProcessingLock> take_lock() {
    return take_processing_lock();
}

void print_projects(const Context& ctx, const std::vector<db::Project>& projects) {
    const auto shown = shown_of(projects);
    if (ctx.json) {
        print_json(projects_json(projects, shown));
        return;
    }
    for (const auto& p : projects) {
        print_line(QStringLiteral("#%1 %2：%3 · %4")
                       .arg(p.id)
                       .arg(p.name, shown.at(p.id).text, p.current_stage.value_or(QString())));
        print_episode_failures(db::list_episodes(p.id));
    }
}

// The lock is held until the function returns, so the result is read and printed before another
// process can take over. It is taken before the project lookup because taking it also recovers
// interrupted work, which the lookup should already see.
int process(const Context& ctx, qint64 id, bool only_failed) {
    const auto lock = take_lock();
    if (!lock)
        return fail(QString::fromUtf8(pipeline::PROCESSING_BUSY));
    if (!life::live_project(id))
        return fail(QStringLiteral("项目不存在"));
    {
        // The block ends the printer's life before the results are printed. On an exception the
        // printer is still alive, so it is stopped by hand before fail prints its message.
        ProgressPrinter progress({id});
        try {
            pipeline::run_project_here(id, only_failed);
        } catch (const std::exception& e) {
            progress.stop();
            return fail(QStringLiteral("处理出错：%1").arg(QString::fromUtf8(e.what())));
        }
    }
    const auto project = db::get_project(id);
    print_projects(ctx, {*project});
    // Tested before the project's status, since a paused project that is not ready would otherwise
    // return FAILED and lose the hint about continuing.
    if (ctx.interrupted()) {
        warn(QStringLiteral("已暂停，下次运行会从中断的分集继续。"));
        return INTERRUPTED;
    }
    return project->status == status::Project::ready ? OK : FAILED;
}

// Says which projects wait for their start time, and until when.
void announce_waits(const std::vector<qint64>& ids) {
    const QDateTime now = QDateTime::currentDateTime();
    for (qint64 id : ids) {
        const auto project = db::get_project(id);
        const auto when = project ? rules::read_start_at(project->start_at) : std::nullopt;
        // A start time that has passed, or equals now, is not announced. At 10:00 a project set
        // for 10:30 gets a warning and one set for 09:30 gets none.
        if (when && *when > now)
            warn(QStringLiteral("#%1「%2」定时开始，等待至 %3")
                     .arg(id)
                     .arg(printable_name(project->name), when->toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    }
}

} // namespace

// The caller must already hold the processing lock; run and run_projects both take it first. The
// projects are enqueued, the queue is waited on until idle, and the outcome is then judged from
// freshly read records.
int run_locked(const Context& ctx, const std::vector<qint64>& ids, bool print_result) {
    {
        ProgressPrinter progress(ids);
        announce_waits(ids);
        for (qint64 id : ids)
            pipeline::enqueue_project(id);
        // Each call waits for up to 250 ms, so the empty body does not spin. The loop does not
        // look at ctx.interrupted(), so an interrupt ends it only by bringing the queue to idle.
        while (!pipeline::wait_idle(std::chrono::milliseconds(250))) {
        }
    }
    std::vector<db::Project> projects;
    bool all_ready = true;
    // A project that can no longer be found is left out of the result and does not turn the exit
    // status into FAILED.
    for (qint64 id : ids) {
        const auto p = db::get_project(id);
        if (!p)
            continue;
        all_ready = all_ready && p->status == status::Project::ready;
        projects.push_back(*p);
    }
    if (print_result)
        print_projects(ctx, projects);
    if (ctx.interrupted()) {
        warn(QStringLiteral("已暂停全部项目，下次运行会从中断的分集继续。"));
        return INTERRUPTED;
    }
    return all_ready ? OK : FAILED;
}

std::vector<qint64> queued_project_ids() {
    std::vector<qint64> ids;
    for (const auto& p : db::list_projects())
        if (p.status == status::Project::queue && !life::waiting_for_filing(p))
            ids.push_back(p.id);
    std::reverse(ids.begin(), ids.end()); // oldest update first
    return ids;
}

// Recovery must come after the lock is obtained: without it, work that another process is still
// doing could be taken for interrupted. An empty pointer means the lock was not obtained, and
// nothing has been changed.
std::unique_ptr<pipeline::ProcessingLock> take_processing_lock() {
    auto lock = pipeline::ProcessingLock::acquire();
    if (lock)
        life::recover_interrupted();
    return lock;
}

namespace {

int run(const Context& ctx, const std::vector<qint64>& given) {
    const auto lock = take_lock();
    if (!lock)
        return fail(QString::fromUtf8(pipeline::PROCESSING_BUSY));
    std::vector<qint64> ids;
    if (given.empty()) {
        ids = queued_project_ids();
    } else {
        // Every ID is checked before anything is enqueued, so one unknown ID rejects the whole
        // command and no project starts.
        for (qint64 id : given) {
            if (!life::live_project(id))
                return fail(QStringLiteral("项目不存在：%1").arg(id));
            // Repeated IDs are dropped and the first position is kept: 5 3 5 becomes 5, 3.
            if (std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
    }
    // Reached only when no IDs were given and nothing is queued, which counts as success.
    if (ids.empty()) {
        if (ctx.json)
            print_json(nlohmann::ordered_json::array());
        else
            print_line(QStringLiteral("没有排队中的项目。"));
        return OK;
    }
    return run_locked(ctx, ids, true);
}

} // namespace

// For callers that hold no lock, such as create_each. Unlike run, it neither checks the IDs nor
// removes duplicates.
int run_projects(const Context& ctx, const std::vector<qint64>& ids, bool print_result) {
    const auto lock = take_lock();
    if (!lock)
        return fail(QString::fromUtf8(pipeline::PROCESSING_BUSY));
    return run_locked(ctx, ids, print_result);
}

void add_pipeline_commands(CLI::App& app, Context& ctx) {
    auto file = std::make_shared<std::string>();
    auto* probe_cmd = app.add_subcommand("probe", "读取媒体文件的参数");
    probe_cmd->add_option("FILE", *file, "媒体文件")->required();
    probe_cmd->callback([&ctx, file] { ctx.action = [&ctx, file] { return probe(ctx, qs(*file)); }; });

    auto* check_cmd = app.add_subcommand("check", "检查 FFmpeg、媒体探测库、硬件编码器与数据目录");
    check_cmd->callback([&ctx] { ctx.action = [&ctx] { return check(ctx); }; });

    auto id = std::make_shared<qint64>(0);
    auto only_failed = std::make_shared<bool>(false);
    auto* process_cmd = app.add_subcommand("process", "在当前进程中处理一个项目（Ctrl+C 暂停）");
    process_cmd->add_option("ID", *id, "项目编号")->required();
    process_cmd->add_flag("--only-failed", *only_failed, "只重试失败的分集");
    process_cmd->callback([&ctx, id, only_failed] {
        ctx.interruptible = true;
        ctx.action = [&ctx, id, only_failed] { return process(ctx, *id, *only_failed); };
    });

    auto ids = std::make_shared<std::vector<qint64>>();
    auto* run_cmd = app.add_subcommand("run", "用工作池处理项目（默认：全部排队中的项目；Ctrl+C 全部暂停）");
    run_cmd->add_option("ID", *ids, "项目编号");
    run_cmd->callback([&ctx, ids] {
        ctx.interruptible = true;
        ctx.action = [&ctx, ids] { return run(ctx, *ids); };
    });
}

} // namespace cli
