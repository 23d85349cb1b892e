#pragma once

#include "native/shell/app.h"

namespace native {

// Names the application (name, version, the desktop entry it belongs to) and loads Qt's own
// texts in Chinese; false when Qt's Chinese translations are not installed (Qt's texts then
// stay English). Needs the application object.
bool setup_application();

// Starts the desktop client and runs its event loop; returns the process's exit code.
// Options: --data-dir DIR (wins over the default data directory). `options` reach the App.
int run_client(int argc, char** argv, App::Options options = {});

} // namespace native
