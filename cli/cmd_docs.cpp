#include "cli/command.h"

namespace cli {

void add_docs_commands(CLI::App&, Context&) {}

} // namespace cli
