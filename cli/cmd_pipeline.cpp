#include "cli/command.h"

namespace cli {

void add_pipeline_commands(CLI::App&, Context&) {}

} // namespace cli
