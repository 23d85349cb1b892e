#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// How the installation key is kept on disk on this platform. Windows seals it with DPAPI for
// the current user; elsewhere the file itself is readable by its owner only.
namespace platform {

QByteArray seal_key(const QByteArray& raw);
std::optional<QByteArray> unseal_key(const QByteArray& sealed);

// Creates `path` holding `bytes`, readable and writable by the user only, without ever
// replacing an existing file. False when the file exists already or cannot be written.
bool create_private_file(const QString& path, const QByteArray& bytes);

} // namespace platform
