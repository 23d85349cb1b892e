#pragma once

#include "app/db/records.h"
#include "app/rules/refusal.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <variant>

// When a queued project is to start. Operators say "22:00" for tonight or give a date; the store
// keeps the moment: "yyyy-MM-dd HH:mm" in the local time of the machine that set it followed by
// that time's UTC offset ("2025-06-01 22:00+08:00"), so that a change of time zone does not move
// it. Every face shows it in its own local time.
namespace rules {

// A start is set at most this far ahead.
inline constexpr int MAX_START_DAYS = 30;

// "HH:MM" is the next such time after `now` (today when still ahead, else tomorrow);
// "YYYY-MM-DD HH:MM" is that time, also when it is past (a past time starts at once), but not
// more than MAX_START_DAYS after `now`. An empty text is no start time. Anything else is refused
// with the forms to use.
std::variant<std::optional<QDateTime>, Refusal> parse_start_at(const QString& text, const QDateTime& now);

QString stored_start_at(const QDateTime& when);
// The stored moment in local time; none for an empty or unreadable stored value (a project that
// is not waiting for a time). A value without an offset (written by an older version) is local
// time, "Z" is UTC.
std::optional<QDateTime> read_start_at(const std::optional<QString>& stored);

// What a waiting project shows, in local time: "定时 22:00" on the day of `now`, "定时 明天 22:00"
// on the next, "定时 2027-01-05 22:00" on any other, and "定时已过，立即开始" once it has come.
QString start_at_label(const QDateTime& when, const QDateTime& now);

// The stage a face shows for a project: for one queued with a start time, that time's label as
// of `now` (the stored stage was worked out where and when the time was set); else its stage.
QString shown_stage(const db::Project& project, const QDateTime& now);

} // namespace rules
