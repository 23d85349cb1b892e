#pragma once

#include <QString>
#include <optional>

// Numbers as people type them into settings.
namespace numbers {

// An optional sign followed by digits (full-width digits count), blanks around allowed.
std::optional<qint64> parse_integer(const QString& text);

// An optional sign, digits with an optional fraction, and an optional exponent (".5" and "5."
// included); full-width digits count. No infinities, no NaN.
std::optional<double> parse_decimal(const QString& text);

// The shortest decimal text that reads back as the same number, with at least one digit
// after the point: 5 → "5.0", 2.5 → "2.5", 52.04 → "52.04".
QString shortest_decimal(double value);

} // namespace numbers
