/*
 * Works out the platform name and the device label in two layers: the functions ending in _for
 * depend only on their arguments, and the other two feed them the build's system, the environment
 * and the host name.
 */
#include "app/device.h"

#include <QSysInfo>

namespace device {

QString platform_name_for(bool is_windows, const QProcessEnvironment& env, const QString& os_name) {
    if (is_windows)
        return QStringLiteral("windows");
    // Must come before the fallback, since an Android kernel calls itself "linux" too.
    if (env.contains(QStringLiteral("ANDROID_ROOT")) || env.contains(QStringLiteral("ANDROID_DATA")))
        return QStringLiteral("android");
    return os_name.toLower();
}

QString platform_name() {
#ifdef Q_OS_WIN
    const bool is_windows = true;
#else
    const bool is_windows = false;
#endif
    // QSysInfo::kernelType() is "linux", "darwin", "freebsd"…, the same names the OS gives itself.
    return platform_name_for(is_windows, QProcessEnvironment::systemEnvironment(), QSysInfo::kernelType());
}

QString label_for(const QString& platform, const QString& host) {
    QString name;
    if (platform == QLatin1String("windows"))
        name = QStringLiteral("Windows");
    else if (platform == QLatin1String("android"))
        name = QStringLiteral("Android");
    else if (platform == QLatin1String("linux"))
        name = QStringLiteral("Linux");
    else
        name = platform;
    const QString machine = host.isEmpty() ? QStringLiteral("unknown") : host;
    // The cut covers the whole label: "Windows · " takes 10 characters, leaving 54 for the host.
    return (name + QStringLiteral(" · ") + machine).left(64);
}

QString label() {
    return label_for(platform_name(), QSysInfo::machineHostName());
}

} // namespace device
