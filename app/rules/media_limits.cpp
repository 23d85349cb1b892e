#include "app/rules/media_limits.h"

#include "app/numbers.h"

#include <QRegularExpression>
#include <cmath>

namespace rules {
namespace {

// Beyond this no delivery profile asks for a ceiling; a typo like "9999M" is refused.
constexpr qint64 MOST_KBPS = 100000;
constexpr qint64 LEAST_KBPS = 100;

Refusal refused(const QString& message) {
    return Refusal{QStringLiteral("填写有误"), message};
}

} // namespace

std::variant<std::optional<qint64>, Refusal> parse_bitrate(const QString& typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty() || text.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
        return std::optional<qint64>();
    static const QRegularExpression form(QStringLiteral("^(.+?)\\s*(k|kb|kbps|kbit/s|m|mb|mbps|mbit/s)?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(text);
    const auto number = m.hasMatch() ? numbers::parse_decimal(m.captured(1)) : std::nullopt;
    if (!number || !std::isfinite(*number) || *number <= 0)
        return refused(
            QStringLiteral("码率上限需要填写 auto，或正数加单位，如 2000k、2.5M、2000（单位 kbit/s）。"));
    const bool mega = m.captured(2).startsWith(QLatin1Char('m'), Qt::CaseInsensitive);
    const double kbps = *number * (mega ? 1000.0 : 1.0);
    if (kbps > double(MOST_KBPS))
        return refused(QStringLiteral("码率上限过高：最多 100M（100000 kbit/s）。"));
    if (kbps < double(LEAST_KBPS))
        return refused(QStringLiteral("码率上限过低：至少 100k（100 kbit/s）。"));
    return std::optional<qint64>(std::llround(kbps));
}

std::variant<std::optional<int>, Refusal> parse_fps_limit(const QString& typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty() || text.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
        return std::optional<int>();
    const auto number = numbers::parse_integer(text);
    if (!number || *number < 1 || *number > 120)
        return refused(QStringLiteral("帧率上限需要填写 auto，或 1–120 的整数。"));
    return std::optional<int>(int(*number));
}

std::optional<qint64> bitrate_ceiling(const QString& text) {
    const auto parsed = parse_bitrate(text);
    const auto* ceiling = std::get_if<std::optional<qint64>>(&parsed);
    // Two layers of optional: a null pointer means refused, an empty value means auto, and both
    // end as none.
    return ceiling ? *ceiling : std::nullopt;
}

std::optional<int> fps_ceiling(const QString& text) {
    const auto parsed = parse_fps_limit(text);
    const auto* ceiling = std::get_if<std::optional<int>>(&parsed);
    return ceiling ? *ceiling : std::nullopt;
}

QString bitrate_text(const QString& setting) {
    const auto kbps = bitrate_ceiling(setting);
    if (!kbps)
        return QStringLiteral("不限（auto）");
    // 2500 becomes "2.5 Mbit/s", but 2550 stays "2550 kbit/s" because it isn't a whole hundred.
    if (*kbps >= 1000 && *kbps % 100 == 0)
        return QStringLiteral("%1 Mbit/s").arg(QString::number(double(*kbps) / 1000.0));
    return QStringLiteral("%1 kbit/s").arg(*kbps);
}

QString fps_text(const QString& setting) {
    const auto fps = fps_ceiling(setting);
    return fps ? QStringLiteral("%1 fps").arg(*fps) : QStringLiteral("保持源帧率（auto）");
}

} // namespace rules
