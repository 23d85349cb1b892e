#include "app/platform/child_process.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif
#endif

namespace platform {

#ifdef Q_OS_WIN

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

void prepare_child(QProcess& process) {
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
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

void prepare_child(QProcess& process) {
#ifdef Q_OS_LINUX
    const pid_t parent = getpid();
    process.setChildProcessModifier([parent] {
        // Runs in the child between fork and exec: only async-signal-safe calls here.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        // Out of the terminal's process group: Ctrl+C reaches the program, which pauses its
        // work cleanly, instead of every FFmpeg child at once.
        setpgid(0, 0);
    });
#else
    Q_UNUSED(process);
#endif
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
