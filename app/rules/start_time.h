#pragma once

#include "app/rules/refusal.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <variant>

// When a queued project is to start. Operators say "22:00" for tonight or give a date; the store
// keeps "yyyy-MM-dd HH:mm" in local time, the form of its other timestamps.
namespace rules {

// "HH:MM" is the next such time after `now` (today when still ahead, else tomorrow);
// "YYYY-MM-DD HH:MM" is that time, also when it is past (a past time starts at once).
// An empty text is no start time. Anything else is refused with the forms to use.
std::variant<std::optional<QDateTime>, Refusal> parse_start_at(const QString& text, const QDateTime& now);

QString stored_start_at(const QDateTime& when);
// None for an empty or unreadable stored value (a project that is not waiting for a time).
std::optional<QDateTime> read_start_at(const std::optional<QString>& stored);

// What a waiting project shows: "定时 22:00" on the day of `now`, "定时 12-18 22:00" on another.
QString start_at_label(const QDateTime& when, const QDateTime& now);

} // namespace rules
