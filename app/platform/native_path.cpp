/*
 * Converts file names between the system's bytes and QString, and offers file operations that
 * accept the converted names. On POSIX, path_from_native turns bytes that are not UTF-8 into
 * escape characters and path_to_native turns them back; the operations go through that second step
 * before calling the system. Windows names need no escapes, so there the same functions are thin
 * wrappers over Qt and the Windows API. The functions share no state, and the POSIX ones that
 * report errno must read it before another call changes it.
 */
#include "app/platform/native_path.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {
namespace {

#ifndef Q_OS_WIN

constexpr char32_t ESCAPE_BASE = 0x10FE00; // byte b (0x80–0xFF) ↔ U+10FE00 + b
// Only 0x80 to 0xFF need escapes, since a byte below 0x80 is always valid UTF-8 by itself. The
// range is therefore U+10FE80 to U+10FEFF.
constexpr char32_t ESCAPE_FIRST = ESCAPE_BASE + 0x80;
constexpr char32_t ESCAPE_LAST = ESCAPE_BASE + 0xFF;

bool is_escape(char32_t code) {
    return code >= ESCAPE_FIRST && code <= ESCAPE_LAST;
}

// The code point of a well-formed UTF-8 sequence at `at` and its length, or length 0.
std::pair<char32_t, int> utf8_at(const QByteArray& bytes, qsizetype at) {
    // char may be signed; without the cast, byte 0xE9 could become negative and fail the range
    // comparisons below.
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1};
    int length = 0;
    char32_t code = 0;
    char32_t smallest = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 and up would pass U+10FFFF. These
    // and stray continuation bytes (0x80 to 0xBF) fall through to length 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, smallest = 0x10000;
    } else {
        return {0, 0};
    }
    // A sequence cut off by the end of the name is invalid; this test also keeps the loop below
    // inside the array.
    if (at + length > bytes.size())
        return {0, 0};
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return {0, 0};
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms and surrogates must be refused, or encoding would not give the same bytes
    // back. For example, E0 80 80 decodes to 0, below the smallest three-byte value 0x800, so its
    // bytes are escaped instead.
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {0, 0};
    return {code, length};
}

QByteArray stat_path(const QString& path) {
    return path_to_native(path);
}

#endif

} // namespace

#ifdef Q_OS_WIN

QString path_from_native(const QByteArray& native) {
    return QFile::decodeName(native);
}

QByteArray path_to_native(const QString& path) {
    return QFile::encodeName(path);
}

bool has_escaped_bytes(const QString&) {
    return false;
}

QString displayable(const QString& path) {
    return path;
}

bool path_exists(const QString& path) {
    return QFileInfo::exists(path);
}

bool is_directory(const QString& path) {
    return QFileInfo(path).isDir();
}

bool remove_file(const QString& path) {
    // A failed removal still counts as success if nothing is there, which covers a file that was
    // already gone.
    return QFile::remove(path) || !QFileInfo::exists(path);
}

bool open_for_reading(QFile& file, const QString& path) {
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly);
}

bool replace_file(const QString& from, const QString& to, QString* error) {
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()),
                    reinterpret_cast<const wchar_t*>(to.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (error)
        *error = QStringLiteral("系统错误 %1").arg(GetLastError());
    return false;
}

std::optional<FileFacts> file_facts(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return FileFacts{info.size(), info.lastModified()};
}

bool same_file(const QString& a, const QString& b) {
    auto identity = [](const QString& path) -> std::optional<BY_HANDLE_FILE_INFORMATION> {
        // Access 0 is enough to query the file's identity, and full sharing avoids conflicts with
        // other users of the file. FILE_FLAG_BACKUP_SEMANTICS is required to open a folder.
        HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return std::nullopt;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool ok = GetFileInformationByHandle(handle, &info);
        CloseHandle(handle);
        return ok ? std::optional(info) : std::nullopt;
    };
    const auto first = identity(a);
    const auto second = identity(b);
    // A file index is unique only within its volume, so the volume serial number has to match as
    // well.
    return first && second && first->dwVolumeSerialNumber == second->dwVolumeSerialNumber &&
           first->nFileIndexHigh == second->nFileIndexHigh && first->nFileIndexLow == second->nFileIndexLow;
}

#else

QString path_from_native(const QByteArray& native) {
    QString path;
    path.reserve(native.size());
    for (qsizetype at = 0; at < native.size();) {
        const auto [code, length] = utf8_at(native, at);
        // Byte 0xE9 alone becomes U+10FEE9. A real U+10FE80 (F4 8F BA 80) is valid but lies in the
        // escape range, so its four bytes become four escapes; otherwise encoding would shrink it
        // to the single byte 0x80.
        if (length > 0 && !is_escape(code)) {
            const char32_t one[] = {code};
            path += QString::fromUcs4(one, 1);
            at += length;
        } else {
            // Not UTF-8, or a character of the escape range: each byte on its own.
            const char32_t escaped[] = {ESCAPE_BASE + static_cast<unsigned char>(native[at])};
            path += QString::fromUcs4(escaped, 1);
            at += 1;
        }
    }
    return path;
}

QByteArray path_to_native(const QString& path) {
    if (!has_escaped_bytes(path))
        return path.toUtf8();
    QByteArray native;
    // One UTF-16 unit needs at most three UTF-8 bytes, so this reservation is enough for the whole
    // name.
    native.reserve(path.size() * 3);
    for (const char32_t code : path.toUcs4()) {
        if (is_escape(code)) {
            // The exact reverse of the escaping: U+10FEE9 minus U+10FE00 gives byte 0xE9.
            native += static_cast<char>(code - ESCAPE_BASE);
        } else {
            const char32_t one[] = {code};
            native += QString::fromUcs4(one, 1).toUtf8();
        }
    }
    return native;
}

bool has_escaped_bytes(const QString& path) {
    // An escape is a surrogate pair whose high half is U+DBFF (plane 16, U+10FC00 and up).
    for (qsizetype i = 0; i + 1 < path.size(); ++i)
        if (path[i].unicode() == 0xDBFF && path[i + 1].isLowSurrogate()) {
            // The high half alone does not decide it: U+10FC00 shares 0xDBFF with the escapes but
            // is an ordinary character here.
            const char32_t code = QChar::surrogateToUcs4(path[i], path[i + 1]);
            if (is_escape(code))
                return true;
        }
    return false;
}

QString displayable(const QString& path) {
    if (!has_escaped_bytes(path))
        return path;
    QString shown;
    for (const char32_t code : path.toUcs4()) {
        // The replacement loses the byte's value, so the result must not be used to open or find
        // the file.
        const char32_t one[] = {is_escape(code) ? char32_t(0xFFFD) : code};
        shown += QString::fromUcs4(one, 1);
    }
    return shown;
}

bool path_exists(const QString& path) {
    struct stat facts {};
    return ::stat(stat_path(path).constData(), &facts) == 0;
}

bool is_directory(const QString& path) {
    struct stat facts {};
    return ::stat(stat_path(path).constData(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

bool remove_file(const QString& path) {
    // ENOENT counts as success, because the wanted state, no such file, already holds.
    return ::unlink(stat_path(path).constData()) == 0 || errno == ENOENT;
}

bool open_for_reading(QFile& file, const QString& path) {
    if (!has_escaped_bytes(path)) {
        file.setFileName(path);
        return file.open(QIODevice::ReadOnly);
    }
    // QFile would encode the name by Qt's rules and miss the file, so it is opened by its real
    // bytes and QFile receives the descriptor. The QFile then has no file name set by this
    // function.
    const int fd = ::open(stat_path(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // AutoCloseHandle makes the QFile close the descriptor. If the open fails, ownership stays
    // here and the descriptor is closed below.
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

bool replace_file(const QString& from, const QString& to, QString* error) {
    // rename() swaps the target in one step, but only within one file system; across two it fails
    // and the message is passed on.
    if (::rename(stat_path(from).constData(), stat_path(to).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

std::optional<FileFacts> file_facts(const QString& path) {
    struct stat facts {};
    if (::stat(stat_path(path).constData(), &facts) != 0)
        return std::nullopt;
    // Seconds and nanoseconds are joined to milliseconds, the rest cut off: 2 s and 345678901 ns
    // give 2345.
    return FileFacts{qint64(facts.st_size),
                     QDateTime::fromMSecsSinceEpoch(qint64(facts.st_mtim.tv_sec) * 1000 +
                                                    facts.st_mtim.tv_nsec / 1000000)};
}

bool same_file(const QString& a, const QString& b) {
    struct stat first {};
    struct stat second {};
    // stat() follows symbolic links, so a link and its target compare equal. Inode numbers repeat
    // across file systems, hence the device comparison.
    return ::stat(stat_path(a).constData(), &first) == 0 && ::stat(stat_path(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

#endif

} // namespace platform
