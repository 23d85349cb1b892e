#pragma once

#include <QString>

namespace ui {

// Opens a file or folder with the desktop's default handler and does not wait. An empty path
// does nothing; every failure is silent. The path is passed as one argument, never through a
// shell.
void open_path(const QString& path);

} // namespace ui
