#include "app/platform/child_process.h"

#include "app/platform/native_path.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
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

PreparedChild prepare_child(QProcess& process) {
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
    HANDLE child = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(process.processId()));
    return child ? ChildHandle{reinterpret_cast<qintptr>(child), false} : ChildHandle{};
}

void terminate_child(ChildHandle handle) {
    if (handle.value != -1)
        TerminateProcess(reinterpret_cast<HANDLE>(handle.value), 1);
}

void close_child_handle(ChildHandle handle) {
    if (handle.value != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle.value));
}

#else

PreparedChild::~PreparedChild() {
    for (const int fd : fds_)
        ::close(fd);
}

PreparedChild prepare_child(QProcess& process) {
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
    process.setChildProcessModifier([parent, handed_over] {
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
#if defined(Q_OS_LINUX) && defined(SYS_pidfd_open)
    // The child cannot have been reaped yet: only its waiting thread reaps it, and that thread
    // is here. So this fd names exactly this child, even after its pid is reused.
    const long fd = syscall(SYS_pidfd_open, pid_t(pid), 0);
    if (fd >= 0)
        return {qintptr(fd), true};
#endif
    return {qintptr(pid), false};
}

void terminate_child(ChildHandle handle) {
    if (handle.value == -1)
        return;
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

#endif

} // namespace platform
