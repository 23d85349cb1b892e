#pragma once

namespace native {

// Starts the desktop client and runs its event loop; returns the process's exit code.
// Options: --data-dir DIR (wins over the default data directory).
int run_client(int argc, char** argv);

} // namespace native
