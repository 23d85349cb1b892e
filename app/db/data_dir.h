#pragma once

#include <QString>

namespace db {

enum class RunMode { Development, Packaged };
enum class Platform { Windows, Other };

// Where the data directory lies, as a pure function of its inputs:
// packaged on Windows: %APPDATA%\Vantorel (the home folder when APPDATA is unset or empty);
// packaged elsewhere: ~/.vantorel/Vantorel; development run: <source root>/data.
QString data_dir_rule(RunMode mode, Platform platform, const QString& appdata, const QString& home,
                      const QString& source_root);

// The rule applied to this build and this process's environment.
QString default_data_dir();

} // namespace db
