#pragma once

#include "app/db/settings.h"
#include "app/rules/refusal.h"

#include <QString>
#include <QtGlobal>
#include <variant>

// Licence documents live in one folder of their own (license_dir), copied there when a record
// is saved, so that a record never points at a file the operator later moves or deletes.
namespace rules {

// license_dir, or the folder "licenses" of the data directory when the setting is empty.
QString license_folder(const db::Settings& settings);

// Whether `path` is a file directly inside `folder` (after resolving links and "..").
bool inside_folder(const QString& path, const QString& folder);

// Licence documents larger than this are refused (a scanned contract is a few MiB).
inline constexpr qint64 MAX_LICENSE_FILE_BYTES = 200 * 1024 * 1024;

// Copies `source` into `folder` (created when missing) under its own name, or "name (2).pdf",
// "name (3).pdf", … when that name is taken: nothing there is ever overwritten. A source already
// inside the folder is not copied again. Returns the path of the copy, or why it failed: the
// source is missing, unreadable or larger than MAX_LICENSE_FILE_BYTES (its claimed size is
// checked before it is read), or the folder cannot be written. The copy is written under a
// hidden temporary name and takes its own name only when whole; it keeps the holes of a sparse
// source. A failed copy leaves no partial file behind.
std::variant<QString, Refusal> store_license_file(const QString& source, const QString& folder);

} // namespace rules
