/*
 * Defines three command groups as empty functions that add no subcommands.
 */
#include "cli/command.h"

namespace cli {
void add_pipeline_commands(CLI::App&, Context&) {}
void add_docs_commands(CLI::App&, Context&) {}
void add_service_commands(CLI::App&, Context&) {}
} // namespace cli
