// Linked into the test programs of a ThreadSanitizer build only.
//
// Qt starts a child with clone(CLONE_VM | CLONE_VFORK): until exec the child runs in the
// parent's memory. GCC 12's ThreadSanitizer handles every clone() as a fork and, in the child,
// resets its own bookkeeping for a fresh process — which, sharing memory, is the parent's. Its
// thread registry then hands out a thread number twice, and the runtime crashes at the next
// thread start (one test run in five here, with no finding reported). A clone that shares
// memory is passed straight to the C library; every other clone still goes through the
// sanitizer. The child's few calls before exec (duplicating its standard channels) run as the
// suspended parent thread and would read as that thread racing with the others on the same
// descriptor numbers: the thread ignores memory accesses until the child has gone.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
extern "C" int __interceptor_clone(int (*fn)(void*), void* stack, int flags, void* arg, ...);

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list rest;
    va_start(rest, arg);
    pid_t* parent_tid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* child_tid = va_arg(rest, pid_t*);
    va_end(rest);
    if (!(flags & CLONE_VM))
        return __interceptor_clone(fn, stack, flags, arg, parent_tid, tls, child_tid);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const Clone libc_clone = [] {
        void* libc = dlopen("libc.so.6", RTLD_NOLOAD | RTLD_LAZY);
        return libc ? reinterpret_cast<Clone>(dlsym(libc, "clone")) : nullptr;
    }();
    if (!libc_clone)
        return __interceptor_clone(fn, stack, flags, arg, parent_tid, tls, child_tid);
    __tsan_ignore_thread_begin();
    const int pid = libc_clone(fn, stack, flags, arg, parent_tid, tls, child_tid);
    __tsan_ignore_thread_end();
    return pid;
}
