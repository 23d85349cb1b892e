#pragma once

#include <QProcessEnvironment>
#include <QString>

// Where the client runs: the platform name and the "{label} · {host}" device label that the
// header chip, the settings page and the engineering sheet show.
namespace device {

// "windows" on Windows; "android" when ANDROID_ROOT or ANDROID_DATA is set; otherwise the
// operating system's name in lower case.
QString platform_name_for(bool is_windows, const QProcessEnvironment& env, const QString& os_name);
QString platform_name();

// "{label} · {host}", cut to 64 characters; host "unknown" when the machine has no name.
QString label_for(const QString& platform, const QString& host);
QString label();

} // namespace device
