/*
 * Supplies three start-up helpers for Windows: a named mutex that tells whether another copy runs,
 * a message box for that case, and a fallback chain that makes the process DPI-aware. Elsewhere
 * the functions compile to stubs, and single_instance answers unavailable, so a caller must not
 * read that as another copy running.
 */
#include "native/platform/windows.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace native::platform {

#ifdef Q_OS_WIN

namespace {
// Never closed: the system releases the mutex when the process ends.
HANDLE g_instance_mutex = nullptr;
} // namespace

Guard single_instance() {
    HANDLE handle = CreateMutexW(nullptr, FALSE, L"Global\\VantorelNative3");
    if (!handle)
        return Guard::unavailable;
    // CreateMutexW also returns a handle when the mutex already exists; only the last error tells
    // the cases apart, so it must be read before any other call can change it.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        return Guard::already_running;
    }
    g_instance_mutex = handle;
    return Guard::acquired;
}

void show_already_running() {
    MessageBoxW(nullptr, L"青禾映坊已在运行，请勿重复打开。", L"青禾映坊", MB_OK | MB_ICONINFORMATION);
}

void enable_dpi() {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32) {
        using AreContexts = BOOL(WINAPI*)(HANDLE, HANDLE);
        using GetThreadContext = HANDLE(WINAPI*)();
        // Looked up at run time, so the program still loads on a Windows version whose user32
        // lacks these exports.
        auto get_context = reinterpret_cast<GetThreadContext>(
            reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
        auto are_equal = reinterpret_cast<AreContexts>(
            reinterpret_cast<void*>(GetProcAddress(user32, "AreDpiAwarenessContextsEqual")));
        // DPI_AWARENESS_CONTEXT_UNAWARE is (HANDLE)-1.
        if (get_context && are_equal && !are_equal(get_context(), reinterpret_cast<HANDLE>(-1)))
            return;
    }
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        using SetAwareness = HRESULT(WINAPI*)(int);
        if (auto set = reinterpret_cast<SetAwareness>(
                reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")))) {
            set(1); // PROCESS_SYSTEM_DPI_AWARE; an error code here is not a failure to act on
            return;
        }
    }
    if (user32) {
        using SetAware = BOOL(WINAPI*)();
        if (auto set = reinterpret_cast<SetAware>(
                reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware"))))
            set();
    }
}

#else

Guard single_instance() {
    return Guard::unavailable;
}

void show_already_running() {}

void enable_dpi() {}

#endif

} // namespace native::platform
