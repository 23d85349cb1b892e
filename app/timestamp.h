#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The one timestamp form of the store, the manifest and the documents: local time,
// "yyyy-MM-dd HH:mm:ss". Text of this form sorts chronologically.
namespace timestamp {

QString format(const QDateTime& when);
QString now();

// Month, day, hour and minute of a stored timestamp, as the tables show it: "05-01 08:30" from
// "2024-05-01 08:30:00"; empty when there is none.
QString short_form(const std::optional<QString>& stamp);

} // namespace timestamp
