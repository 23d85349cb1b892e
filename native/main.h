#pragma once

namespace native {

// Starts the desktop client and runs its event loop; returns the process's exit code.
int main(int argc, char** argv);

} // namespace native
