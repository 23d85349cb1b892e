#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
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
    friend PreparedChild prepare_child(QProcess& process, int error_fd);
    std::vector<int> fds_;
};

// Call after setArguments() and before start(); keep the result until the start has been
// waited for. The child starts with no blocked signal and every signal at its default action,
// whatever the starting thread blocks or ignores (FFmpeg must die of a terminating signal); it
// dies with the thread that starts it (Linux: parent-death signal) and shows no console window
// (Windows). An argument naming a file whose name is not UTF-8 (see native_path.h) cannot be
// passed as text: that file is opened here and handed over as /dev/fd/N. Start the child from
// the thread that waits for it. `error_fd` (POSIX): the child's standard error goes there instead
// of where QProcess would put it (see ErrorPipe). The child leads a process group of its own.
[[nodiscard]] PreparedChild prepare_child(QProcess& process, int error_fd = -1);

// Call right after a successful start (Windows: puts the child into the kill-on-close job).
void adopt_child(QProcess& process);

// A handle on a started child for terminating it, and whatever it started, from another thread:
// a pidfd and the child's process group on Linux, a process handle and a job of its own on
// Windows, the bare pid and its group elsewhere.
struct ChildHandle {
    qintptr value = -1; // -1: none
    bool is_pidfd = false;
    qintptr group = -1; // the process group (POSIX) or job (Windows); -1: none
};
ChildHandle open_child_handle(QProcess& process);
// Kills the child and the processes it started at once; errors (the child ended meanwhile) are
// ignored. Only valid before the child is reaped: the group then still names it alone.
void terminate_child(ChildHandle handle);
void close_child_handle(ChildHandle handle);

// A pipe a child writes its standard error into, read in chunks by a thread of this object
// (POSIX). It replaces QProcess's own channel, which gathers everything the child writes while
// the parent waits for the other channel, so that a child flooding its standard error could
// fill memory. Where it is not available (Windows) `child_end()` is -1 and the caller reads the
// channel itself.
class ErrorPipe {
public:
    // `sink` gets each chunk on the reading thread.
    explicit ErrorPipe(std::function<void(const QByteArray&)> sink);
    ~ErrorPipe();
    ErrorPipe(const ErrorPipe&) = delete;
    ErrorPipe& operator=(const ErrorPipe&) = delete;

    int child_end() const { return write_fd_; }
    // After the child started: the parent's copy of the child's end is closed, and reading begins.
    void started();
    // After the child ended: what is still in the pipe is read (for at most `drain`: a process the
    // child left behind may hold the pipe open), then the reading thread ends.
    void finish(std::chrono::milliseconds drain);

private:
    std::function<void(const QByteArray&)> sink_;
    int read_fd_ = -1;
    int write_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> drain_until_ms_{0};
    std::thread reader_;
};

} // namespace platform
