#include "app/rules/license_dates.h"

#include "app/db/setting_keys.h"
#include "app/rules/license_cover.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace rules {

std::optional<QDate> parse_license_date(const QString& text) {
    // Full-width digits and separators as an input method gives them read as their ASCII forms.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})\\s*[-/.年]\\s*(\\d{1,2})\\s*[-/.月]\\s*(\\d{1,2})\\s*日?$"));
    // Normalised before matching because \d here takes ASCII digits only: "２０２６／１／５" becomes
    // "2026/1/5" and gives 2026-01-05.
    const QString plain = text.normalized(QString::NormalizationForm_KC).trimmed();
    const QRegularExpressionMatch m = form.match(plain);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern checks only digit counts, so "2026-02-30" gets this far and is stopped by the
    // calendar.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString license_date_text(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QDate local_day(const QDateTime& now) {
    return now.toLocalTime().date();
}

int remind_days(const db::Settings& settings) {
    const std::optional<qint64> days = settings.integer(db::key::license_remind_days);
    if (!days)
        return 30;
    // Clamped while still 64-bit, so a huge stored value can't wrap when narrowed to int.
    return int(std::clamp<qint64>(*days, 0, 36500));
}

Term term_of(const db::License& license, const QDate& today, int remind) {
    Term term;
    term.end = parse_license_date(license.end_date.value_or(QString()));
    // Without a readable end, standing stays unknown and days_left empty; remaining_text relies on
    // that pairing.
    if (!term.end)
        return term;
    // With today 2026-11-28 and an end of 2026-11-30 this is 2: expiring for a window of 2, valid
    // for a window of 1. A window of 0 still catches the last day.
    term.days_left = today.daysTo(*term.end);
    if (*term.days_left < 0)
        term.standing = Standing::expired;
    else if (*term.days_left <= remind)
        term.standing = Standing::expiring;
    else
        term.standing = Standing::valid;
    return term;
}

QString remaining_text(const db::License& license, const Term& term) {
    // Both a blank end date and an unreadable one arrive here, so the licence's own text is needed
    // to tell them apart.
    if (!term.days_left)
        return license.end_date.value_or(QString()).trimmed().isEmpty() ? QStringLiteral("—")
                                                                        : QStringLiteral("日期无法识别");
    if (*term.days_left < 0)
        return QStringLiteral("已过期 %1 天").arg(-*term.days_left);
    if (*term.days_left == 0)
        return QStringLiteral("今天到期");
    return QStringLiteral("%1 天").arg(*term.days_left);
}

Counts count_terms(const std::vector<db::License>& licenses, const QDate& today, int remind) {
    Counts counts;
    for (const db::License& l : licenses) {
        ++counts.total;
        switch (term_of(l, today, remind).standing) {
        case Standing::expiring:
            ++counts.expiring;
            break;
        case Standing::expired:
            ++counts.expired;
            break;
        case Standing::unknown:
            // Nothing written is no date that cannot be read.
            ++(l.end_date.value_or(QString()).trimmed().isEmpty() ? counts.undated : counts.unknown);
            break;
        case Standing::valid:
            break;
        }
    }
    return counts;
}

QString license_stats(const Counts& c, int remind) {
    QString text = QStringLiteral("共 %1 份 · %2 份 %3 天内到期 · %4 份已过期")
                       .arg(c.total)
                       .arg(c.expiring)
                       .arg(remind)
                       .arg(c.expired);
    if (c.unknown > 0)
        text += QStringLiteral(" · %1 份日期无法识别").arg(c.unknown);
    if (c.undated > 0)
        text += QStringLiteral(" · %1 份未填写日期").arg(c.undated);
    return text;
}

QString reminder_text(const Counts& c, int remind) {
    if (c.expiring > 0 && c.expired > 0)
        return QStringLiteral("%1 份授权将在 %2 天内到期，%3 份已过期")
            .arg(c.expiring)
            .arg(remind)
            .arg(c.expired);
    if (c.expiring > 0)
        return QStringLiteral("%1 份授权将在 %2 天内到期").arg(c.expiring).arg(remind);
    if (c.expired > 0)
        return QStringLiteral("%1 份授权已过期").arg(c.expired);
    return {};
}

QString publish_warning(const QString& licensor, const std::vector<db::License>& licenses,
                        const QDate& today) {
    const QString who = licensor.trimmed();
    if (who.isEmpty())
        return {};
    std::vector<db::License> own;
    for (const db::License& l : licenses)
        if (l.licensor.value_or(QString()).trimmed() == who)
            own.push_back(l);
    const CoverCheck check = check_cover(own, today);
    QString first;
    switch (check.state) {
    case Cover::covered:
    case Cover::none: // no record of this licensor: nothing to name (the register is optional)
        return {};
    case Cover::expired:
        first = QStringLiteral("授权方「%1」的授权已于 %2 到期").arg(who, license_date_text(*check.date));
        break;
    case Cover::not_yet:
        first = QStringLiteral("授权方「%1」的授权自 %2 起生效，今天不在授权期内")
                    .arg(who, license_date_text(*check.date));
        break;
    case Cover::unreadable:
        first = QStringLiteral("授权方「%1」的授权记录没有可识别的到期日期，无法确认今天在授权期内").arg(who);
        break;
    }
    return first + QStringLiteral("\n相关授权：") + check.names.join(QStringLiteral("、"));
}

} // namespace rules
