#pragma once

#include <QString>

// Protection of secret settings at rest: an authenticated secret box under a random key that
// belongs to this installation and lives in the data directory (sealed further by the
// platform where it can, see platform/key_protection.h).
namespace secret {

// The mark that starts every protected value. A stored value without it is clear text.
inline constexpr char PREFIX[] = "vtsb1:";

inline constexpr char KEY_FILE[] = "secret.key";

bool is_protected(const QString& stored);

// The stored form of a clear value; the empty text stays empty. Creates the key file when
// there is none; a damaged key file is moved aside (never deleted) and replaced.
QString protect(const QString& clear);

// The clear value of a stored one. Clear text comes back unchanged. A protected value that
// cannot be opened (key file lost, damaged or from another installation) reads as empty and
// sets *ok to false.
QString reveal(const QString& stored, bool* ok = nullptr);

} // namespace secret
