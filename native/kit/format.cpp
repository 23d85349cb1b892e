/*
 * Turns loosely typed values into short display text. Sizes and durations are first read as a
 * number, and a dash stands in for what cannot be read; statuses take their text from the status
 * module.
 */
#include "native/kit/format.h"

#include "app/display_text.h"
#include "native/kit/theme.h"

#include <cmath>

namespace ui {

QString fmt_size(const QVariant& bytes) {
    const std::optional<double> number = display::number_of(bytes);
    if (!number)
        return display::DASH;
    double value = *number;
    static const char* const units[] = {"B", "KB", "MB", "GB"};
    for (int i = 0; i < 4; ++i) {
        // 1536 is too large for B, becomes 1.5 after one division and prints as "1.5 KB". The last
        // unit accepts any size.
        if (value < 1024 || i == 3) {
            if (i == 0)
                return QStringLiteral("%1 B").arg(QString::number(std::trunc(value), 'f', 0));
            return QStringLiteral("%1 %2").arg(QString::number(value, 'f', 1), QLatin1String(units[i]));
        }
        value /= 1024;
    }
    return display::DASH;
}

QString fmt_duration(const QVariant& seconds) {
    const std::optional<double> number = display::number_of(seconds);
    if (!number)
        return display::DASH;
    // Fractions are cut before the test, so 0.9 seconds also gives a dash.
    const double whole = std::trunc(*number);
    if (whole <= 0)
        return display::DASH;
    // Minutes are written in full however many there are; a double keeps them exact far
    // beyond any real duration.
    const double minutes = std::floor(whole / 60);
    // For 3725.8 seconds, whole is 3725 and minutes is 62, which leaves 3725 - 3720 = 5 and prints
    // "62:05".
    const int rest = static_cast<int>(whole - minutes * 60);
    return QStringLiteral("%1:%2")
        .arg(QString::number(minutes, 'f', 0).rightJustified(2, QLatin1Char('0')))
        .arg(rest, 2, 10, QLatin1Char('0'));
}

QString pill_text(const status::Stored<status::Project>& status) {
    const QString text = status::text(status);
    return text.isEmpty() ? display::DASH : text;
}

} // namespace ui
