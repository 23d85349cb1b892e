#pragma once

#include <QString>
#include <functional>

namespace ui {

// Shows one desktop notification and does not wait: a message from the client's tray icon,
// which is created on the first notice and keeps the application's icon. `clicked` runs on the
// event thread when the user clicks the message (or the tray icon) while it is the latest one.
// Returns false when the desktop has no place to show it (no system tray).
bool notify(const QString& title, const QString& text, std::function<void()> clicked);

// Tests: what notify would show goes to `notifier` instead, which answers for it; an empty
// function restores the desktop.
using Notifier =
    std::function<bool(const QString& title, const QString& text, std::function<void()> clicked)>;
void set_notifier(Notifier notifier);

} // namespace ui
