#include "app/rules/license_cover.h"

#include "app/rules/license_dates.h"

#include <QSet>
#include <algorithm>

namespace rules {
namespace {

bool names(const LicenseLinks& links, qint64 license_id, qint64 project_id) {
    const auto found = links.find(license_id);
    return found != links.end() &&
           std::find(found->second.begin(), found->second.end(), project_id) != found->second.end();
}

bool names_any(const LicenseLinks& links, qint64 license_id) {
    const auto found = links.find(license_id);
    return found != links.end() && !found->second.empty();
}

QString trimmed_licensor(const db::License& license) {
    return license.licensor.value_or(QString()).trimmed();
}

} // namespace

std::vector<db::License> linked_licenses(qint64 project_id, const std::vector<db::License>& all,
                                         const LicenseLinks& links) {
    std::vector<db::License> out;
    for (const db::License& l : all)
        if (names(links, l.id, project_id))
            out.push_back(l);
    return out;
}

CoverSource cover_source(const db::Project& project, const std::vector<db::License>& all,
                         const LicenseLinks& links) {
    CoverSource source{linked_licenses(project.id, all, links), true};
    if (!source.licenses.empty())
        return source;
    source.linked = false;
    const QString who = project.licensor.value_or(QString()).trimmed();
    if (who.isEmpty())
        return source;
    // A licence that names other series covers those, not this one.
    for (const db::License& l : all)
        if (trimmed_licensor(l) == who && !names_any(links, l.id))
            source.licenses.push_back(l);
    return source;
}

CoverCheck check_cover(const std::vector<db::License>& licenses, const QDate& today) {
    CoverCheck check;
    std::optional<QDate> last_end;    // the latest end among those that ended
    std::optional<QDate> first_start; // the earliest start among those not yet begun
    for (const db::License& l : licenses) {
        check.names << QStringLiteral("「%1」").arg(l.name);
        const std::optional<QDate> end = parse_license_date(l.end_date.value_or(QString()));
        const std::optional<QDate> start = parse_license_date(l.start_date.value_or(QString()));
        if (!end)
            continue; // an end that cannot be read covers nothing for sure
        if (*end < today) {
            last_end = last_end ? std::max(*last_end, *end) : *end;
            continue;
        }
        if (start && *start > today) {
            first_start = first_start ? std::min(*first_start, *start) : *start;
            continue;
        }
        check.state = Cover::covered;
        check.date.reset();
        return check;
    }
    if (last_end) {
        check.state = Cover::expired;
        check.date = last_end;
    } else if (first_start) {
        check.state = Cover::not_yet;
        check.date = first_start;
    } else {
        check.state = licenses.empty() ? Cover::none : Cover::unreadable;
    }
    return check;
}

std::optional<db::License> document_license(const std::vector<db::License>& linked, const QDate& today) {
    std::optional<db::License> last;
    std::optional<QDate> last_end;
    for (const db::License& l : linked) {
        if (check_cover({l}, today).state == Cover::covered)
            return l;
        const std::optional<QDate> end = parse_license_date(l.end_date.value_or(QString()));
        if (!last || (end && (!last_end || *end > *last_end))) {
            last = l;
            last_end = end;
        }
    }
    return last;
}

QString license_period(const db::License& license) {
    const QString start = license.start_date.value_or(QString()).trimmed();
    const QString end = license.end_date.value_or(QString()).trimmed();
    if (!start.isEmpty() && !end.isEmpty())
        return QStringLiteral("自 %1 至 %2").arg(start, end);
    if (!start.isEmpty())
        return QStringLiteral("自 %1 起").arg(start);
    if (!end.isEmpty())
        return QStringLiteral("至 %1 止").arg(end);
    return {};
}

QStringList affected_series(const std::vector<db::License>& due, const LicenseLinks& links,
                            const std::vector<db::Project>& projects) {
    QSet<qint64> named; // series some licence names: only their own licences speak for them
    for (const auto& [license, ids] : links)
        for (const qint64 id : ids)
            named.insert(id);
    QSet<qint64> hit;
    for (const db::License& l : due) {
        if (names_any(links, l.id)) {
            for (const qint64 id : links.at(l.id))
                hit.insert(id);
            continue;
        }
        const QString who = trimmed_licensor(l);
        if (who.isEmpty())
            continue;
        for (const db::Project& p : projects)
            if (!named.contains(p.id) && p.licensor.value_or(QString()).trimmed() == who)
                hit.insert(p.id);
    }
    QStringList out;
    for (const db::Project& p : projects)
        if (hit.contains(p.id) && !(p.status == status::Project::deleted))
            out << p.name;
    return out;
}

QString affected_text(const QStringList& series, int limit) {
    if (series.isEmpty())
        return {};
    QStringList shown;
    for (qsizetype i = 0; i < series.size() && i < limit; ++i)
        shown << QStringLiteral("《%1》").arg(series[i]);
    QString text = QStringLiteral("涉及剧目：") + shown.join(QStringLiteral("、"));
    if (series.size() > limit)
        text += QStringLiteral(" 等 %1 部").arg(series.size());
    return text;
}

QString reminder_with_series(const std::vector<db::License>& licenses, const LicenseLinks& links,
                             const std::vector<db::Project>& projects, const QDate& today, int remind) {
    const QString text = reminder_text(count_terms(licenses, today, remind), remind);
    if (text.isEmpty())
        return {};
    std::vector<db::License> due;
    for (const db::License& l : licenses) {
        const Standing standing = term_of(l, today, remind).standing;
        if (standing == Standing::expiring || standing == Standing::expired)
            due.push_back(l);
    }
    const QString affected = affected_text(affected_series(due, links, projects));
    return affected.isEmpty() ? text : text + QStringLiteral("；") + affected;
}

} // namespace rules
