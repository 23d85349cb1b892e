#pragma once

#include <QDateTime>
#include <QString>

// The one timestamp form of the store, the manifest and the documents: local time,
// "yyyy-MM-dd HH:mm:ss". Text of this form sorts chronologically.
namespace timestamp {

QString format(const QDateTime& when);
QString now();

} // namespace timestamp
