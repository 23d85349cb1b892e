#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace ui {

// Opens a file or folder with the desktop's default handler and does not wait. An empty path
// does nothing; every failure is silent.
void open_path(const QString& path);

// Tests: what open_path would hand to the desktop goes to `opener` instead; an empty function
// restores the desktop.
void set_opener(std::function<void(const QUrl&)> opener);

} // namespace ui
