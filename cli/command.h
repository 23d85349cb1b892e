#pragma once

#include <CLI/CLI.hpp>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace pipeline {
class ProcessingLock;
}

// What every command group shares: the global options and the action the parser picked.
namespace cli {

struct Context {
    std::string data_dir;
    bool json = false;
    // Set by the chosen subcommand; runs once the store is ready. Returns the exit status.
    std::function<int()> action;
    // Set by a subcommand whose work a Ctrl+C pauses (process, run): SIGINT and SIGTERM are then
    // caught from before the store is opened, so that none arriving while the command is still
    // getting ready is lost. The first one pauses every run of this process, also those that have
    // not begun yet.
    bool interruptible = false;
    // Whether such a signal has arrived (always false for other commands).
    std::function<bool()> interrupted = [] { return false; };
};

QString qs(const std::string& text);

// `run` on these projects (the take-over of the data directory, the pool, the progress, the
// exit status); `print_result`: the projects after the runs are printed.
int run_projects(const Context& ctx, const std::vector<qint64>& ids, bool print_result = true);
// The same for a caller that already holds the processing lock: queues the projects, waits for
// every run (also for those waiting for their start time) and reports.
int run_locked(const Context& ctx, const std::vector<qint64>& ids, bool print_result);
// Only one process processes a data directory; the holder repairs what a crash left behind.
// None when another process holds it.
std::unique_ptr<pipeline::ProcessingLock> take_processing_lock();
// The projects waiting in status queue, oldest update first (what `run` takes by default); one
// held for its filing number waits for that first.
std::vector<qint64> queued_project_ids();

// Each group adds its subcommands to the application.
void add_settings_commands(CLI::App& app, Context& ctx);
void add_project_commands(CLI::App& app, Context& ctx);
void add_company_commands(CLI::App& app, Context& ctx);
void add_license_commands(CLI::App& app, Context& ctx);
void add_pipeline_commands(CLI::App& app, Context& ctx);
void add_docs_commands(CLI::App& app, Context& ctx);
void add_service_commands(CLI::App& app, Context& ctx);
void add_qc_commands(CLI::App& app, Context& ctx);
void add_watch_commands(CLI::App& app, Context& ctx);
void add_ocr_commands(CLI::App& app, Context& ctx);
void add_profile_commands(CLI::App& app, Context& ctx);
// `project cover`, under the project group.
void add_cover_command(CLI::App& project, Context& ctx);

} // namespace cli
