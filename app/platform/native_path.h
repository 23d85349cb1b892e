#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <optional>

// File names as the system spells them. On Windows a QString holds every name exactly. A POSIX
// file name is any byte string, and Qt's own conversion turns bytes that are not UTF-8 into
// U+FFFD, so such a file can no longer be found. Here a name is decoded without loss instead:
// each byte that is not part of valid UTF-8 becomes one character of U+10FE80–U+10FEFF
// (plane 16, private use), and only this module's functions turn those back into the bytes.
// A name that genuinely holds a character of that range has the bytes of it escaped too, so
// decoding and encoding give back every byte string unchanged. The escaped form is valid
// Unicode, so it survives the store and JSON.
//
// Qt's file functions (QFileInfo, QFile, QDir) do not know the escapes: use these for any path
// that may carry a name read from a folder.
namespace platform {

QString path_from_native(const QByteArray& native);
QByteArray path_to_native(const QString& path);

// Whether the path carries escaped bytes (always false on Windows).
bool has_escaped_bytes(const QString& path);

// Escaped bytes shown as U+FFFD, for texts meant for people only.
QString displayable(const QString& path);

bool path_exists(const QString& path);
bool is_directory(const QString& path);
// Opens a file for reading, whatever bytes its name holds.
bool open_for_reading(QFile& file, const QString& path);
// Removes a file; true when it is gone afterwards (also when it never existed).
bool remove_file(const QString& path);
// Renames `from` to `to`, replacing a file already at `to`. False with the system's message.
bool replace_file(const QString& from, const QString& to, QString* error = nullptr);

struct FileFacts {
    qint64 size = 0;
    QDateTime modified;
};
std::optional<FileFacts> file_facts(const QString& path);

// Whether two paths name the same existing file or folder (the same inode, or on Windows the
// same file id): spelling, "." and "..", symbolic links, hard links and letter case do not
// matter. False when either does not exist.
bool same_file(const QString& a, const QString& b);

} // namespace platform
