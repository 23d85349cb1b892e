/*
 * Decides where the data directory lies. The rule takes its inputs as arguments, so each
 * combination can be tried on one machine; default_data_dir feeds it the run mode and platform
 * fixed at compile time plus the current environment. Only a path is built here; no directory is
 * created.
 */
#include "app/db/data_dir.h"

#include "app/build_info/source_root.h"

#include <QDir>

namespace db {

QString data_dir_rule(RunMode mode, Platform platform, const QString& appdata, const QString& home,
                      const QString& source_root) {
    if (mode == RunMode::Development)
        return QDir(source_root).filePath(QStringLiteral("data"));
    if (platform == Platform::Windows) {
        // For example, with APPDATA empty and home C:/Users/a the result is C:/Users/a/Vantorel.
        const QString base = appdata.isEmpty() ? home : appdata;
        return QDir(base).filePath(QStringLiteral("Vantorel"));
    }
    return QDir(home).filePath(QStringLiteral(".vantorel/Vantorel"));
}

QString default_data_dir() {
#ifdef VANTOREL_PACKAGED
    const RunMode mode = RunMode::Packaged;
#else
    const RunMode mode = RunMode::Development;
#endif
#ifdef Q_OS_WIN
    const Platform platform = Platform::Windows;
#else
    const Platform platform = Platform::Other;
#endif
    return data_dir_rule(mode, platform, qEnvironmentVariable("APPDATA"), QDir::homePath(),
                         build_info::source_root());
}

} // namespace db
