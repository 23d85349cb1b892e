/*
 * Formats moments as local-time stamps and cuts the short table form out by position.
 */
#include "app/timestamp.h"

namespace timestamp {

QString format(const QDateTime& when) {
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString now() {
    return format(QDateTime::currentDateTime());
}

QString short_form(const std::optional<QString>& stamp) {
    // Skips "2024-" and keeps 11 characters, which drops the seconds.
    return stamp ? stamp->mid(5, 11) : QString();
}

} // namespace timestamp
