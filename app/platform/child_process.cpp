#include "app/platform/child_process.h"

#include "app/platform/native_path.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QDateTime>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif
#endif

namespace platform {

PreparedChild::PreparedChild(PreparedChild&& other) noexcept : fds_(std::move(other.fds_)) {
    other.fds_.clear();
}

#ifdef Q_OS_WIN

PreparedChild::~PreparedChild() = default;

namespace {
HANDLE kill_on_close_job() {
    static HANDLE job = [] {
        HANDLE created = CreateJobObjectW(nullptr, nullptr);
        if (created) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
            info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(created, JobObjectExtendedLimitInformation, &info, sizeof info);
        }
        return created;
    }();
    return job;
}
} // namespace

PreparedChild prepare_child(QProcess& process, int) {
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
    return {};
}

void adopt_child(QProcess& process) {
    if (HANDLE job = kill_on_close_job()) {
        HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(process.processId()));
        if (child) {
            AssignProcessToJobObject(job, child);
            CloseHandle(child);
        }
    }
}

ChildHandle open_child_handle(QProcess& process) {
    HANDLE child = OpenProcess(PROCESS_TERMINATE | PROCESS_SET_QUOTA, FALSE, DWORD(process.processId()));
    if (!child)
        return {};
    // A job of the child's own (nested in the kill-on-close job), which the processes it starts
    // join too, so that a pause ends all of them.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job && !AssignProcessToJobObject(job, child)) {
        CloseHandle(job);
        job = nullptr;
    }
    return {reinterpret_cast<qintptr>(child), false, job ? reinterpret_cast<qintptr>(job) : -1};
}

void terminate_child(ChildHandle handle) {
    if (handle.group != -1)
        TerminateJobObject(reinterpret_cast<HANDLE>(handle.group), 1);
    if (handle.value != -1)
        TerminateProcess(reinterpret_cast<HANDLE>(handle.value), 1);
}

void close_child_handle(ChildHandle handle) {
    if (handle.group != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle.group));
    if (handle.value != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle.value));
}

ErrorPipe::ErrorPipe(std::function<void(const QByteArray&)> sink) : sink_(std::move(sink)) {}
ErrorPipe::~ErrorPipe() = default;
void ErrorPipe::started() {}
void ErrorPipe::finish(std::chrono::milliseconds) {}

#else

PreparedChild::~PreparedChild() {
    for (const int fd : fds_)
        ::close(fd);
}

PreparedChild prepare_child(QProcess& process, int error_fd) {
    PreparedChild prepared;
    QStringList args = process.arguments();
    for (QString& arg : args) {
        if (!has_escaped_bytes(arg))
            continue;
        // Close-on-exec here, so that no other child started meanwhile inherits it; only this
        // child clears the flag. A file that cannot be opened stays a name the tool cannot
        // find, which it reports as it reports any missing file.
        const int fd = ::open(path_to_native(arg).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        prepared.fds_.push_back(fd);
        arg = QStringLiteral("/dev/fd/%1").arg(fd);
    }
    process.setArguments(args);

    const pid_t parent = getpid();
    const std::vector<int> handed_over = prepared.fds_;
    process.setChildProcessModifier([parent, handed_over, error_fd] {
        // Runs in the child between fork and exec: only async-signal-safe calls here.
        // Blocked signals and ignored ones survive exec; handlers do not. A child of a thread
        // that blocks SIGINT and SIGTERM (the CLI's interrupt watcher) or of a process that
        // ignores SIGPIPE (the HTTP client) must still die of them like any program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig == SIGKILL || sig == SIGSTOP)
                continue;
            struct sigaction standard {};
            standard.sa_handler = SIG_DFL;
            sigemptyset(&standard.sa_mask);
            sigaction(sig, &standard, nullptr);
        }
        for (const int fd : handed_over)
            fcntl(fd, F_SETFD, 0);
        if (error_fd >= 0)
            dup2(error_fd, STDERR_FILENO); // the copy is not closed on exec
#ifdef Q_OS_LINUX
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
#else
        Q_UNUSED(parent);
#endif
        // Out of the terminal's process group: Ctrl+C reaches the program, which pauses its
        // work cleanly, instead of every FFmpeg child at once.
        setpgid(0, 0);
    });
    return prepared;
}

void adopt_child(QProcess&) {}

ChildHandle open_child_handle(QProcess& process) {
    const qint64 pid = process.processId();
    if (pid <= 0)
        return {};
        // The child made itself the leader of a group named by its pid (prepare_child).
#if defined(Q_OS_LINUX) && defined(SYS_pidfd_open)
    // The child cannot have been reaped yet: only its waiting thread reaps it, and that thread
    // is here. So this fd names exactly this child, even after its pid is reused.
    const long fd = syscall(SYS_pidfd_open, pid_t(pid), 0);
    if (fd >= 0)
        return {qintptr(fd), true, qintptr(pid)};
#endif
    return {qintptr(pid), false, qintptr(pid)};
}

void terminate_child(ChildHandle handle) {
    if (handle.value == -1)
        return;
    // The group first: a wrapper's own children are in it. Its id is the unreaped child's pid,
    // so it cannot name anyone else's group.
    if (handle.group > 0)
        ::kill(-pid_t(handle.group), SIGKILL);
#if defined(Q_OS_LINUX) && defined(SYS_pidfd_send_signal)
    if (handle.is_pidfd) {
        syscall(SYS_pidfd_send_signal, int(handle.value), SIGKILL, nullptr, 0);
        return;
    }
#endif
    ::kill(pid_t(handle.value), SIGKILL);
}

void close_child_handle(ChildHandle handle) {
    if (handle.value != -1 && handle.is_pidfd)
        ::close(int(handle.value));
}

ErrorPipe::ErrorPipe(std::function<void(const QByteArray&)> sink) : sink_(std::move(sink)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    read_fd_ = fds[0];
    write_fd_ = fds[1];
}

ErrorPipe::~ErrorPipe() {
    finish(std::chrono::milliseconds(0));
    if (read_fd_ >= 0)
        ::close(read_fd_);
}

void ErrorPipe::started() {
    if (write_fd_ < 0)
        return;
    ::close(write_fd_);
    write_fd_ = -1;
    reader_ = std::thread([this] {
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        for (;;) {
            pollfd wait{read_fd_, POLLIN, 0};
            const int ready = ::poll(&wait, 1, 50);
            if (ready == 0) {
                // Quiet: once the child is over, quiet for its drain time means done.
                const qint64 until = drain_until_ms_.load();
                if (stop_ || (until > 0 && QDateTime::currentMSecsSinceEpoch() >= until))
                    return;
                continue;
            }
            if (ready < 0 && errno == EINTR)
                continue;
            const ssize_t n = ready < 0 ? -1 : ::read(read_fd_, chunk.data(), size_t(chunk.size()));
            if (n <= 0)
                return; // every writer is gone
            sink_(QByteArray(chunk.constData(), qsizetype(n)));
            const qint64 until = drain_until_ms_.load();
            if (stop_ || (until > 0 && QDateTime::currentMSecsSinceEpoch() >= until))
                return;
        }
    });
}

void ErrorPipe::finish(std::chrono::milliseconds drain) {
    if (write_fd_ >= 0) {
        ::close(write_fd_);
        write_fd_ = -1;
    }
    if (!reader_.joinable())
        return;
    if (drain.count() <= 0)
        stop_ = true;
    else
        drain_until_ms_ = QDateTime::currentMSecsSinceEpoch() + drain.count();
    reader_.join();
}

#endif

} // namespace platform
