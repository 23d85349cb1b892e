#pragma once

#include "app/db/records.h"

#include <QDate>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

// Which licences speak for a series' rights, and whether they cover a given day: one rule for the
// publish check, the delivery documents and the expiry reminders.
namespace rules {

// Licence id → the ids of the series (projects) it names.
using LicenseLinks = std::map<qint64, std::vector<qint64>>;

// The licences that name `project_id`, in the order of `all`.
std::vector<db::License> linked_licenses(qint64 project_id, const std::vector<db::License>& all,
                                         const LicenseLinks& links);

// The licences a project's rights rest on: those that name it; only when none does, those of its
// licensor (compared without surrounding blanks) that name no series at all, as licences did
// before they named series. `linked` tells which of the two it is.
struct CoverSource {
    std::vector<db::License> licenses;
    bool linked = false;
};
CoverSource cover_source(const db::Project& project, const std::vector<db::License>& all,
                         const LicenseLinks& links);

enum class Cover {
    covered,    // one of them covers the day: begun (or no readable start) and not ended
    expired,    // every one with a readable end has ended; `date` is the latest end
    not_yet,    // none covers it and one begins later; `date` is the earliest start
    unreadable, // none can be shown to cover it: no end date that reads as a date
    none,       // there is no licence at all
};

struct CoverCheck {
    Cover state = Cover::none;
    std::optional<QDate> date;
    QStringList names; // 「名称」 of every licence looked at, in order
};

// Whether `licenses` cover `today` (an expiry wins over a later start when neither covers it).
CoverCheck check_cover(const std::vector<db::License>& licenses, const QDate& today);

// The licence a series' documents state: of those that name it, the one covering `today`, else
// the one ending last; none when no licence names the series.
std::optional<db::License> document_license(const std::vector<db::License>& linked, const QDate& today);

// "自 2026-01-01 至 2026-12-31", "自 2026-01-01 起", "至 2026-12-31 止"; empty when neither date
// was written. Dates as the record holds them.
QString license_period(const db::License& license);

// The series `due` licences stand for, each once, in the order of `projects`: those a licence
// names, and for a licence that names none, the series of its licensor that no licence names.
// Deleted projects are left out.
QStringList affected_series(const std::vector<db::License>& due, const LicenseLinks& links,
                            const std::vector<db::Project>& projects);

// "涉及剧目：《闪婚后》、《重生之我在横店》" (at most `limit` names, then "等 12 部"); empty
// for none.
QString affected_text(const QStringList& series, int limit = 5);

// The reminder of rules::reminder_text followed by the series the due licences stand for:
// "2 份授权将在 30 天内到期，1 份已过期；涉及剧目：《闪婚后》"; empty when nothing is due.
QString reminder_with_series(const std::vector<db::License>& licenses, const LicenseLinks& links,
                             const std::vector<db::Project>& projects, const QDate& today, int remind);

} // namespace rules
