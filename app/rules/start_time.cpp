/*
 * Turns what an operator types as a start time into a QDateTime, and moves that value to and from
 * its stored text and its label. Typed text is normalised, then tried against two patterns, the
 * short clock form first; text that fits neither, or names an impossible date or time, comes back
 * as a Refusal. The current time is passed in by the caller, so results depend on the arguments
 * and not on the system clock.
 */
#include "app/rules/start_time.h"

#include <QRegularExpression>

namespace rules {
namespace {

const QString STORED_FORM = QStringLiteral("yyyy-MM-dd HH:mm");

// Callers pass the text as typed, not the normalised copy, so operators see their own input
// quoted.
Refusal bad_time(const QString& text) {
    return Refusal{QStringLiteral("开始时间无效"),
                   QStringLiteral("无法识别开始时间「%1」。\n请填写 HH:MM（如 22:00，表示下一个 22:00）"
                                  "或 YYYY-MM-DD HH:MM（如 2025-06-01 22:00）。")
                       .arg(text)};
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
        // An equal time counts as past: at exactly 22:00:00, "22:00" gives tomorrow, and at 21:59
        // it gives today.
        if (when <= now)
            when = QDateTime(now.date().addDays(1), time);
        return std::optional<QDateTime>(when);
    }
    if (const auto m = full.match(t); m.hasMatch()) {
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        const QTime time(m.captured(4).toInt(), m.captured(5).toInt());
        // The pattern checks digit counts only, so "2025-02-30 10:00" matches and is refused here.
        if (!date.isValid() || !time.isValid())
            return bad_time(text);
        return std::optional<QDateTime>(QDateTime(date, time));
    }
    return bad_time(text);
}

QString stored_start_at(const QDateTime& when) {
    return when.toString(STORED_FORM);
}

std::optional<QDateTime> read_start_at(const std::optional<QString>& stored) {
    if (!stored || stored->trimmed().isEmpty())
        return std::nullopt;
    const QDateTime when = QDateTime::fromString(stored->trimmed(), STORED_FORM);
    if (!when.isValid())
        return std::nullopt;
    return when;
}

QString start_at_label(const QDateTime& when, const QDateTime& now) {
    const QString form = when.date() == now.date() ? QStringLiteral("HH:mm") : QStringLiteral("MM-dd HH:mm");
    return QStringLiteral("定时 ") + when.toString(form);
}

} // namespace rules
