#pragma once

#include <QString>
#include <QStringList>

// The application log: {data directory}/logs/vantorel.log, written by the client and the CLI at
// the level the operator chose. What it says is meant to be sent along with a problem report, so
// it never holds a key: every value handed to `hide` is masked wherever it would appear, and
// addresses are written without their user, password and query (http::loggable_url).
// Until `start` runs nothing is written (tests and tools that never start it leave no log).
namespace applog {

enum class Level { debug, info, error };

// `log_level` as stored: "debug", "info" or "error"; anything else reads as info.
Level level_from(const QString& text);

// The folder of the log files inside a data directory.
QString log_dir(const QString& data_dir);

// Opens the log of `data_dir` at `level`; `who` names the writer in every line ("client", "cli").
void start(const QString& data_dir, Level level, const QString& who);
void set_level(Level level);
// Closes the log; later lines are dropped until the next start.
void stop();

// Values that must never be written (keys, passwords); short ones are ignored, they would mask
// ordinary words.
void hide(const QStringList& secrets);

void debug(const QString& text);
void info(const QString& text);
void error(const QString& text);

// A file that reaches `bytes` is moved aside as vantorel.log.1 (the older ones shift up) and a
// new one begun; `kept` files are kept in all. Defaults: 4 MiB, 4 files.
void set_rotation_for_tests(qint64 bytes, int kept);

} // namespace applog
