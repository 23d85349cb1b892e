#pragma once

#include <QDate>
#include <QString>

namespace native {

class App;

// Licences that need attention now: ending within the reminder window or already ended.
// Throws when the store cannot be read.
int licenses_due();

// The start-up reminder: once per local day, when some licences need attention, a desktop
// notice says how many ("2 份授权将在 30 天内到期，1 份已过期"); clicking it brings the window
// forward on the licences page. Without a system tray the reminder is a toast instead. The day
// of the last reminder is kept in `state_file` (beside the store), not among the settings.
// Returns whether a reminder was given.
bool remind_licenses(App& app, const QString& state_file, const QDate& today);

// The reminder's title.
inline const QString LICENSE_NOTICE_TITLE = QStringLiteral("授权到期提醒");

} // namespace native
