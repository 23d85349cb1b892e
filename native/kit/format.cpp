#include "native/kit/format.h"

#include "native/kit/theme.h"

#include <cmath>
#include <optional>

namespace ui {

namespace {

// The value as a number: null and empty text are 0; text must read as a number as a whole
// (surrounding blanks allowed); infinities and NaN are not numbers to show.
std::optional<double> as_number(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return 0.0;
    double number = 0;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return 0.0;
        bool ok = false;
        number = text.toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else if (value.typeId() == QMetaType::Bool) {
        number = value.toBool() ? 1 : 0;
    } else {
        bool ok = false;
        number = value.toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

} // namespace

QString fmt_size(const QVariant& bytes) {
    const std::optional<double> number = as_number(bytes);
    if (!number)
        return QStringLiteral("—");
    double value = *number;
    static const char* const units[] = {"B", "KB", "MB", "GB"};
    for (int i = 0; i < 4; ++i) {
        if (value < 1024 || i == 3) {
            if (i == 0)
                return QStringLiteral("%1 B").arg(QString::number(std::trunc(value), 'f', 0));
            return QStringLiteral("%1 %2").arg(QString::number(value, 'f', 1), QLatin1String(units[i]));
        }
        value /= 1024;
    }
    return QStringLiteral("—");
}

QString fmt_duration(const QVariant& seconds) {
    const std::optional<double> number = as_number(seconds);
    if (!number)
        return QStringLiteral("—");
    const double whole = std::trunc(*number);
    if (whole <= 0)
        return QStringLiteral("—");
    // Minutes are written in full however many there are; a double keeps them exact far
    // beyond any real duration.
    const double minutes = std::floor(whole / 60);
    const int rest = static_cast<int>(whole - minutes * 60);
    return QStringLiteral("%1:%2")
        .arg(QString::number(minutes, 'f', 0).rightJustified(2, QLatin1Char('0')))
        .arg(rest, 2, 10, QLatin1Char('0'));
}

QString pill_text(const QString& status) {
    if (status.isEmpty())
        return QStringLiteral("—");
    return theme::STATUS_TEXT.value(status, status);
}

} // namespace ui
