#include "app/platform/thread_priority.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace platform {

namespace {
// Far enough below the transcode to yield to it whenever both want a core; not so far that
// the work starves on a machine that is busy with something else.
constexpr int BACKGROUND_NICE = 10;
} // namespace

void lower_current_thread_priority() {
#ifdef _WIN32
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#elif defined(__linux__)
    // On Linux the nice value belongs to the thread (the id is its own), and children inherit
    // it from the thread that forks them.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), BACKGROUND_NICE);
#else
    // Elsewhere the nice value would belong to the whole process; leave it.
#endif
}

} // namespace platform
