#include "app/rules/start_time.h"

#include <QRegularExpression>
#include <cstdlib>

namespace rules {
namespace {

const QString MINUTE_FORM = QStringLiteral("yyyy-MM-dd HH:mm");

// Callers pass the text as typed, not the normalised copy, so operators see their own input
// quoted.
Refusal bad_time(const QString& text) {
    return Refusal{QStringLiteral("开始时间无效"),
                   QStringLiteral("无法识别开始时间「%1」。\n请填写 HH:MM（如 22:00，表示下一个 22:00）"
                                  "或 YYYY-MM-DD HH:MM（如 2025-06-01 22:00）。")
                       .arg(text)};
}

Refusal too_far(const QDateTime& now) {
    return Refusal{QStringLiteral("开始时间无效"),
                   QStringLiteral("定时开始最多提前 %1 天（最晚 %2）。")
                       .arg(MAX_START_DAYS)
                       .arg(now.addDays(MAX_START_DAYS).toString(MINUTE_FORM))};
}

// "+08:00", "-05:30", "+00:00".
QString offset_text(int seconds) {
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

std::variant<std::optional<QDateTime>, Refusal> parse_start_at(const QString& text, const QDateTime& now) {
    // Full-width digits and colons come from Chinese input methods.
    QString t = text.normalized(QString::NormalizationForm_KC).trimmed();
    if (t.isEmpty())
        return std::optional<QDateTime>();
    static const QRegularExpression clock(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    static const QRegularExpression full(
        QStringLiteral("^(\\d{4})[-/](\\d{1,2})[-/](\\d{1,2})\\s+(\\d{1,2}):(\\d{2})$"));
    if (const auto m = clock.match(t); m.hasMatch()) {
        const QTime time(m.captured(1).toInt(), m.captured(2).toInt());
        if (!time.isValid())
            return bad_time(text);
        QDateTime when(now.date(), time);
        if (when <= now)
            when = QDateTime(now.date().addDays(1), time);
        return std::optional<QDateTime>(when);
    }
    if (const auto m = full.match(t); m.hasMatch()) {
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        const QTime time(m.captured(4).toInt(), m.captured(5).toInt());
        if (!date.isValid() || !time.isValid())
            return bad_time(text);
        const QDateTime when(date, time);
        if (when > now.addDays(MAX_START_DAYS))
            return too_far(now);
        return std::optional<QDateTime>(when);
    }
    return bad_time(text);
}

QString stored_start_at(const QDateTime& when) {
    const QDateTime local = when.toLocalTime();
    return local.toString(MINUTE_FORM) + offset_text(local.offsetFromUtc());
}

std::optional<QDateTime> read_start_at(const std::optional<QString>& stored) {
    if (!stored || stored->trimmed().isEmpty())
        return std::nullopt;
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2})(?:(Z)|([+-])(\\d{2}):(\\d{2}))?$"));
    const auto m = form.match(stored->trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    QDateTime when = QDateTime::fromString(m.captured(1), MINUTE_FORM);
    if (!when.isValid())
        return std::nullopt;
    if (m.hasCaptured(2)) {
        when.setTimeSpec(Qt::UTC);
    } else if (m.hasCaptured(3)) {
        const int seconds = (m.captured(4).toInt() * 60 + m.captured(5).toInt()) * 60;
        when.setOffsetFromUtc(m.captured(3) == QLatin1String("-") ? -seconds : seconds);
    } else {
        return when; // written before the offset was kept: local time, as it was meant
    }
    return when.toLocalTime();
}

QString start_at_label(const QDateTime& when, const QDateTime& now) {
    const QDateTime local = when.toLocalTime();
    if (local <= now)
        return QStringLiteral("定时已过，立即开始");
    const QDate today = now.toLocalTime().date();
    if (local.date() == today)
        return QStringLiteral("定时 ") + local.toString(QStringLiteral("HH:mm"));
    if (local.date() == today.addDays(1))
        return QStringLiteral("定时 明天 ") + local.toString(QStringLiteral("HH:mm"));
    return QStringLiteral("定时 ") + local.toString(MINUTE_FORM);
}

QString shown_stage(const db::Project& project, const QDateTime& now) {
    if (project.status == status::Project::queue)
        if (const auto when = read_start_at(project.start_at))
            return start_at_label(*when, now);
    return project.current_stage.value_or(QString());
}

} // namespace rules
