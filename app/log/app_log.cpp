/*
 * Writes log entries to one file and moves it aside when it grows too large. The public functions
 * and write share a single LogState and take its mutex, so threads can log at the same time. start
 * opens the file; before it, after stop, or when opening fails, entries are dropped without an
 * error. Texts given to hide are masked in later entries until stop clears them.
 */
#include "app/log/app_log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <memory>
#include <mutex>

namespace applog {
namespace {

constexpr qint64 DEFAULT_ROTATE_BYTES = 4 * 1024 * 1024;
// Counts the current file too: 4 means the log itself and .1 to .3.
constexpr int DEFAULT_KEPT = 4;
// Shorter texts are not masked, as they would match inside ordinary words.
constexpr qsizetype SHORTEST_SECRET = 4;

struct LogState {
    std::mutex mutex;
    // Null while nothing can be logged; write checks it first.
    std::unique_ptr<QFile> file;
    QString path;
    QString who;
    Level level = Level::info;
    QStringList secrets;
    qint64 rotate_bytes = DEFAULT_ROTATE_BYTES;
    int kept = DEFAULT_KEPT;
};

LogState& state() {
    static LogState s;
    return s;
}

const char* name_of(Level level) {
    switch (level) {
    case Level::debug:
        return "DEBUG";
    case Level::error:
        return "ERROR";
    case Level::info:
        break;
    }
    return "INFO";
}

// An entry is written when its rank is at least that of the set level.
int rank(Level level) {
    return level == Level::debug ? 0 : level == Level::info ? 1 : 2;
}

// Under the lock. The oldest file goes, each other moves one up, the current one becomes .1.
void rotate(LogState& s) {
    // Closed first, because Windows does not rename an open file. With 4 kept, .3 is removed, .2
    // becomes .3, .1 becomes .2 and the log becomes .1. It runs from the top down since
    // QFile::rename does not overwrite an existing file.
    s.file->close();
    QFile::remove(s.path + QStringLiteral(".%1").arg(s.kept - 1));
    for (int i = s.kept - 2; i >= 1; --i)
        QFile::rename(s.path + QStringLiteral(".%1").arg(i), s.path + QStringLiteral(".%1").arg(i + 1));
    if (s.kept > 1)
        QFile::rename(s.path, s.path + QStringLiteral(".1"));
    else
        QFile::remove(s.path);
    if (!s.file->open(QIODevice::WriteOnly | QIODevice::Append))
        s.file.reset();
}

void write(Level level, const QString& text) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.file || rank(level) < rank(s.level))
        return;
    // Secrets are masked before line breaks are replaced, so one that contains a line break still
    // matches.
    QString line = text;
    for (const QString& secret : s.secrets)
        line.replace(secret, QStringLiteral("••••"));
    // One entry per line, whatever the text held.
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QStringLiteral(" ⏎ "));
    // The message is filled in last, so a "%1" inside it is not taken for a marker.
    const QByteArray bytes =
        QStringLiteral("%1 [%2] %3 %4: %5\n")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                 QLatin1String(name_of(level)), s.who)
            .arg(QCoreApplication::applicationPid())
            .arg(line)
            .toUtf8();
    // Checked before writing, so the file stays within the limit. An entry larger than the limit
    // still goes into an empty file, as rotating that would gain nothing.
    if (s.file->size() + bytes.size() > s.rotate_bytes && s.file->size() > 0) {
        rotate(s);
        if (!s.file)
            return;
    }
    s.file->write(bytes);
    // Flushed per entry, so the last lines are not left in the buffer if the process crashes.
    s.file->flush();
}

} // namespace

// Compared exactly; any other text, "DEBUG" included, gives info.
Level level_from(const QString& text) {
    if (text == QLatin1String("debug"))
        return Level::debug;
    if (text == QLatin1String("error"))
        return Level::error;
    return Level::info;
}

QString log_dir(const QString& data_dir) {
    return QDir(data_dir).filePath(QStringLiteral("logs"));
}

void start(const QString& data_dir, Level level, const QString& who) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.level = level;
    s.who = who;
    const QString folder = log_dir(data_dir);
    s.path = QDir(folder).filePath(QStringLiteral("vantorel.log"));
    // A second start drops the old file first, so a failure below leaves logging off and not
    // writing to the former folder.
    s.file.reset();
    if (!QDir().mkpath(folder))
        return;
    auto file = std::make_unique<QFile>(s.path);
    if (file->open(QIODevice::WriteOnly | QIODevice::Append))
        s.file = std::move(file);
}

void set_level(Level level) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.level = level;
}

void stop() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.file.reset();
    s.secrets.clear();
}

// Adds to the known secrets. With "abcd" and "abcdef", masking the shorter first would leave "ef"
// readable.
void hide(const QStringList& secrets) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    for (const QString& secret : secrets)
        if (secret.size() >= SHORTEST_SECRET && !s.secrets.contains(secret))
            s.secrets << secret;
    // The longest first, so that a key containing another is masked whole.
    std::sort(s.secrets.begin(), s.secrets.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

void debug(const QString& text) {
    write(Level::debug, text);
}

void info(const QString& text) {
    write(Level::info, text);
}

void error(const QString& text) {
    write(Level::error, text);
}

void set_rotation_for_tests(qint64 bytes, int kept) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.rotate_bytes = bytes;
    // At least 1, the current file itself; rotate then deletes it and starts anew.
    s.kept = std::max(1, kept);
}

} // namespace applog
