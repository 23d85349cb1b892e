#include "cli/command.h"

namespace cli {

void add_service_commands(CLI::App&, Context&) {}

} // namespace cli
