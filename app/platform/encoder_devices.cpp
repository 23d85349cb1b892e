/*
 * Finds NVIDIA and Intel devices without starting an encoder. The Windows build loads the driver's
 * encode library or walks the display adapters; the other build passes the real system folders to
 * the two folder checks. Nothing is cached, so each call asks the system again.
 */
#include "app/platform/encoder_devices.h"

#include <QDir>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {

bool nvidia_device_in(const QString& dev_dir) {
    const QDir dev(dev_dir);
    if (QFileInfo::exists(dev.filePath(QStringLiteral("nvidiactl"))))
        return true;
    // Device nodes are listed only with QDir::System. The digit in the pattern keeps out names
    // such as nvidia-uvm: nvidia0 counts, nvidia-uvm does not.
    return !dev.entryList({QStringLiteral("nvidia[0-9]*")}, QDir::System | QDir::Files).isEmpty();
}

bool intel_render_node_in(const QString& drm_dir) {
    const QDir drm(drm_dir);
    for (const QString& node : drm.entryList({QStringLiteral("renderD*")}, QDir::AllEntries | QDir::System)) {
        // The link's last part names the driver: a target ending in /drivers/i915 gives "i915". A
        // node without the link gives an empty name, which matches neither driver.
        const QString driver =
            QFileInfo(drm.filePath(node + QStringLiteral("/device/driver"))).symLinkTarget();
        const QString name = QFileInfo(driver).fileName();
        if (name == QLatin1String("i915") || name == QLatin1String("xe"))
            return true;
    }
    return false;
}

#ifdef _WIN32

bool nvidia_encoder_device() {
    // The driver installs the encode library; without it no NVENC session can open.
#ifdef _WIN64
    const wchar_t* library = L"nvEncodeAPI64.dll";
#else
    const wchar_t* library = L"nvEncodeAPI.dll";
#endif
    // Only the system folder is searched, so a library of the same name beside the program does
    // not count.
    HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
        return false;
    FreeLibrary(module);
    return true;
}

bool intel_encoder_device() {
    DISPLAY_DEVICEW device{};
    device.cb = sizeof(device);
    for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &device, 0); ++i) {
        if (QString::fromWCharArray(device.DeviceString)
                .contains(QLatin1String("Intel"), Qt::CaseInsensitive))
            return true;
        device = DISPLAY_DEVICEW{};
        device.cb = sizeof(device);
    }
    return false;
}

#else

bool nvidia_encoder_device() {
    return nvidia_device_in(QStringLiteral("/dev"));
}

bool intel_encoder_device() {
    return intel_render_node_in(QStringLiteral("/sys/class/drm"));
}

#endif

} // namespace platform
