/*
 * Turns the key into the form kept on disk and back, and creates the file that holds it. On
 * Windows DPAPI encrypts the bytes; elsewhere they stay as they are and the file mode restricts
 * access. Both versions of create_private_file write a uniquely named temporary file beside the
 * target, then give it the final name in a step that fails if that name is taken.
 */
#include "app/platform/key_protection.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#ifdef Q_OS_WIN
// dpapi.h needs the types windows.h declares, so it comes second.
#include <windows.h>

#include <dpapi.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef Q_OS_WIN

QByteArray seal_key(const QByteArray& raw) {
    DATA_BLOB in{static_cast<DWORD>(raw.size()), reinterpret_cast<BYTE*>(const_cast<char*>(raw.data()))};
    DATA_BLOB out{};
    // With the UI forbidden, DPAPI fails instead of prompting. A failure comes back as an empty
    // array, so the caller has to test for that before storing the result.
    if (!CryptProtectData(&in, L"Vantorel", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return {};
    QByteArray sealed(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
    LocalFree(out.pbData);
    return sealed;
}

std::optional<QByteArray> unseal_key(const QByteArray& sealed) {
    DATA_BLOB in{static_cast<DWORD>(sealed.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    // The key is copied out first, because DPAPI's own buffer is then wiped and released with
    // LocalFree. SecureZeroMemory is used since a plain memset before a free may be optimised
    // away.
    QByteArray raw(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return raw;
}

bool create_private_file(const QString& path, const QByteArray& bytes) {
    const QString temp = path + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128);
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        file.remove();
        return false;
    }
    file.close();
    // rename never replaces an existing file.
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

#else

QByteArray seal_key(const QByteArray& raw) {
    return raw;
}

std::optional<QByteArray> unseal_key(const QByteArray& sealed) {
    return sealed;
}

bool create_private_file(const QString& path, const QByteArray& bytes) {
    // Written whole under a temporary name, then linked into place: a reader never sees a
    // half-written key, and two processes racing keep the first key.
    const QByteArray temp =
        QFile::encodeName(path + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128));
    // Mode 0600 applies from the moment the file exists, so there is no interval in which others
    // could open it. O_EXCL refuses a name already present.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    // fsync stands first in the condition so that it runs even after a short write. The data
    // reaches the disk before link() makes it visible under the final name.
    written = ::fsync(fd) == 0 && written;
    ::close(fd);
    // link() fails when `path` exists, where rename() would replace it. The temporary name is then
    // removed in either case; after success the file lives on under `path`.
    const bool linked = written && ::link(temp.constData(), QFile::encodeName(path).constData()) == 0;
    ::unlink(temp.constData());
    return linked;
}

#endif

} // namespace platform
