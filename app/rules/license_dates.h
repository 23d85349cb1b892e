#pragma once

#include "app/db/records.h"
#include "app/db/settings.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

// When a licence runs out, counted in whole local calendar days: what the licences page, the
// sidebar badge, the start-up notice, the projects page and `license list --expiring` share.
namespace rules {

// A date as licence records hold it: "2026-11-30" and the forms people type for it
// ("2026/11/30", "2026.1.5", "2026年11月30日"), blanks around allowed. None for anything else
// (free text such as "长期" or "2026年底", an empty text, a day that does not exist).
std::optional<QDate> parse_license_date(const QString& text);
// "2026-11-30": the one form the store is given.
QString license_date_text(const QDate& date);

// Today in local time: a licence ending on 2026-11-30 is still valid until local midnight.
QDate local_day(const QDateTime& now = QDateTime::currentDateTime());

// The license_remind_days setting: a whole number of days, 30 when it is missing or not a
// number, never below 0.
int remind_days(const db::Settings& settings);

enum class Standing {
    valid,    // ends later than the reminder window
    expiring, // ends today or within the reminder window
    expired,  // ended before today
    unknown,  // no end date that can be read
};

struct Term {
    Standing standing = Standing::unknown;
    std::optional<QDate> end;
    // Days from today to the end date (0 on the last day, negative once expired).
    std::optional<qint64> days_left;
};

// The standing of a licence on `today` with a reminder window of `remind` days: the end date
// `remind` days away is still reminded of, one day more is not.
Term term_of(const db::License& license, const QDate& today, int remind);

// What the remaining-days cell says: "45 天", "今天到期", "已过期 3 天", "日期无法识别", or "—"
// when no end date was written.
QString remaining_text(const db::License& license, const Term& term);

struct Counts {
    int total = 0;
    int expiring = 0;
    int expired = 0;
    int unknown = 0; // an end date is written that cannot be read
    int undated = 0; // no end date is written
    // Licences that need attention: expiring or expired (the sidebar badge).
    int due() const { return expiring + expired; }
};
Counts count_terms(const std::vector<db::License>& licenses, const QDate& today, int remind);

// "共 12 份 · 3 份 30 天内到期 · 1 份已过期", then " · 2 份日期无法识别" when some end dates cannot
// be read and " · 1 份未填写日期" when some have none written.
QString license_stats(const Counts& counts, int remind);

// The reminder in one sentence, empty when nothing is due: "2 份授权将在 30 天内到期，1 份已过期",
// "2 份授权将在 30 天内到期" or "1 份授权已过期".
QString reminder_text(const Counts& counts, int remind);

// Licences of `licensor` (compared without surrounding blanks) before publishing on `today`:
// empty when one of them covers today (started, or no readable start, and not ended), else a
// warning naming them, first line "授权方「X」的授权已于 2026-11-30 到期" when one has expired.
// An empty licensor, or one without any licence record, gives no warning (the licence check of
// publishing speaks for the first; the register is kept by choice).
QString publish_warning(const QString& licensor, const std::vector<db::License>& licenses,
                        const QDate& today);

} // namespace rules
