#include "app/timestamp.h"

namespace timestamp {

QString format(const QDateTime& when) {
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString now() {
    return format(QDateTime::currentDateTime());
}

} // namespace timestamp
