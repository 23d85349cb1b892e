#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// How every face shows a value that is missing or may not be a number: the client's tables, the
// CLI's tables and the delivery documents all say "—" for nothing.
namespace display {

inline const QString DASH = QStringLiteral("—");

// The text, or "—" when it is empty or missing.
QString or_dash(const QString& text);
QString or_dash(const std::optional<QString>& text);

// A stored or reported value as a number: null and empty text count as 0, text must read as a
// number as a whole (blanks around allowed), booleans are 0 and 1; infinities, NaN and anything
// else are not numbers to show.
std::optional<double> number_of(const QVariant& value);

} // namespace display
