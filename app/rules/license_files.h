#pragma once

#include "app/db/settings.h"
#include "app/rules/refusal.h"

#include <QString>
#include <variant>

// Licence documents live in one folder of their own (license_dir), copied there when a record
// is saved, so that a record never points at a file the operator later moves or deletes.
namespace rules {

// license_dir, or the folder "licenses" of the data directory when the setting is empty.
QString license_folder(const db::Settings& settings);

// Whether `path` is a file directly inside `folder` (after resolving links and "..").
bool inside_folder(const QString& path, const QString& folder);

// Copies `source` into `folder` (created when missing) under its own name, or "name (2).pdf",
// "name (3).pdf", … when that name is taken: nothing there is ever overwritten. A source already
// inside the folder is not copied again. Returns the path of the copy, or why it failed: the
// source is missing or unreadable, or the folder cannot be written. A failed copy leaves no
// partial file behind.
std::variant<QString, Refusal> store_license_file(const QString& source, const QString& folder);

} // namespace rules
