#include "native/kit/open_path.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace ui {

namespace {

std::function<void(const QUrl&)>& opener() {
    static std::function<void(const QUrl&)> replaced;
    return replaced;
}

} // namespace

void open_path(const QString& path) {
    if (path.isEmpty())
        return;
    // A file URL of the absolute path: nothing in the name can read as an option or a scheme.
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (opener())
        opener()(url);
    else
        QDesktopServices::openUrl(url);
}

void set_opener(std::function<void(const QUrl&)> replacement) {
    opener() = std::move(replacement);
}

} // namespace ui
