#pragma once

#include <QtGlobal>

class QProcess;

// The platform side of running FFmpeg children: making sure none outlives the program, and
// terminating one by a handle that cannot point at a recycled process id.
namespace platform {

// Call before start(): the child dies with the thread that starts it (Linux: parent-death
// signal) and shows no console window (Windows). Start the child from the thread that waits
// for it.
void prepare_child(QProcess& process);

// Call right after a successful start (Windows: puts the child into the kill-on-close job).
void adopt_child(QProcess& process);

// A handle on a started child for terminating it from another thread: a pidfd on Linux, a
// process handle on Windows, the bare pid elsewhere.
struct ChildHandle {
    qintptr value = -1; // -1: none
    bool is_pidfd = false;
};
ChildHandle open_child_handle(QProcess& process);
// Kills the child at once; errors (the child ended meanwhile) are ignored.
void terminate_child(ChildHandle handle);
void close_child_handle(ChildHandle handle);

} // namespace platform
