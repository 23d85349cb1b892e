#pragma once

#include "app/db/status.h"

#include <QString>
#include <QVariant>

// Value formatters shared by the pages. They never fail: what is not a number becomes "—".
namespace ui {

// Bytes as "123 B", "1.5 KB", "3.0 MB", "5120.0 GB" (GB is the largest unit). A null or empty
// value counts as 0.
QString fmt_size(const QVariant& bytes);
// Seconds as "MM:SS", minutes unbounded ("62:05"); zero or less is "—". Null or empty counts as 0.
QString fmt_duration(const QVariant& seconds);
// The display text of a project status, else the status itself, else "—".
QString pill_text(const status::Stored<status::Project>& status);

} // namespace ui
