#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace ui {

// Opens a file or folder with the desktop's default handler and does not wait. An empty path
// does nothing. False when the desktop refused it (no handler, no such path).
bool open_path(const QString& path);

// open_path, and an alert over `owner` naming the path when the desktop cannot open it, so a
// click never does nothing without a word.
void open_or_say(QWidget* owner, const QString& path);

// Tests: what open_path would hand to the desktop goes to `opener` instead, which then succeeds
// or fails as `succeeds` says; an empty function restores the desktop.
void set_opener(std::function<void(const QUrl&)> opener, bool succeeds = true);

} // namespace ui
