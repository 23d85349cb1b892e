#pragma once

#include <CLI/CLI.hpp>
#include <QString>
#include <functional>

// What every command group shares: the global options and the action the parser picked.
namespace cli {

struct Context {
    std::string data_dir;
    bool json = false;
    // Set by the chosen subcommand; runs once the store is ready. Returns the exit status.
    std::function<int()> action;
    // Commands that never touch the store (none yet need it) could skip the set-up.
};

QString qs(const std::string& text);

// Each group adds its subcommands to the application.
void add_settings_commands(CLI::App& app, Context& ctx);
void add_project_commands(CLI::App& app, Context& ctx);
void add_company_commands(CLI::App& app, Context& ctx);
void add_pipeline_commands(CLI::App& app, Context& ctx);
void add_docs_commands(CLI::App& app, Context& ctx);
void add_service_commands(CLI::App& app, Context& ctx);

} // namespace cli
