#pragma once

// The Windows-only pieces of start-up, each behind one function. On other systems they do
// nothing; there the data-directory lock keeps a second copy out.
namespace native::platform {

enum class Guard {
    acquired,        // this is the only copy; the guard is held until the process ends
    already_running, // another copy holds the guard
    unavailable,     // no guard on this system, or it could not be set up
};

// Creates the machine-wide named mutex Global\VantorelNative3 and keeps its handle for the life
// of the process.
Guard single_instance();

// Tells the user, in an ownerless system message box, that the client already runs.
void show_already_running();

// Makes sure the process is DPI-aware. Qt declares per-monitor awareness itself when it
// starts; this is the fallback for a process that is still unaware after that (an old
// system, an overriding manifest): system awareness through the shell-scaling interface,
// else the older user32 call. Failures are ignored.
void enable_dpi();

} // namespace native::platform
