#pragma once

#include <QtGlobal>
#include <vector>

class QProcess;

// The platform side of running FFmpeg children: making sure none outlives the program, and
// terminating one by a handle that cannot point at a recycled process id.
namespace platform {

// What the parent keeps open for a child until it has started: files handed over by number.
class PreparedChild {
public:
    PreparedChild() = default;
    PreparedChild(PreparedChild&& other) noexcept;
    PreparedChild& operator=(PreparedChild&&) = delete;
    ~PreparedChild();

private:
    friend PreparedChild prepare_child(QProcess& process);
    std::vector<int> fds_;
};

// Call after setArguments() and before start(); keep the result until the start has been
// waited for. The child starts with no blocked signal and every signal at its default action,
// whatever the starting thread blocks or ignores (FFmpeg must die of a terminating signal); it
// dies with the thread that starts it (Linux: parent-death signal) and shows no console window
// (Windows). An argument naming a file whose name is not UTF-8 (see native_path.h) cannot be
// passed as text: that file is opened here and handed over as /dev/fd/N. Start the child from
// the thread that waits for it.
[[nodiscard]] PreparedChild prepare_child(QProcess& process);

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
