/*
 * Turns missing or doubtful values into something a table can show: a dash for absent text, and a
 * finite number or nothing for a variant.
 */
#include "app/display_text.h"

#include <cmath>

namespace display {

QString or_dash(const QString& text) {
    return text.isEmpty() ? DASH : text;
}

QString or_dash(const std::optional<QString>& text) {
    return text ? or_dash(*text) : DASH;
}

std::optional<double> number_of(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return 0.0;
    double number = 0;
    bool ok = false;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return 0.0;
        // The whole text must parse: " 12.5 " gives 12.5, "12 kg" gives nothing.
        number = text.toDouble(&ok);
    } else if (value.typeId() == QMetaType::Bool) {
        number = value.toBool() ? 1 : 0;
        ok = true;
    } else {
        number = value.toDouble(&ok);
    }
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

} // namespace display
