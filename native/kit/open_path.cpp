#include "native/kit/open_path.h"

#include "native/kit/dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace ui {

namespace {

struct Opener {
    std::function<void(const QUrl&)> open;
    bool succeeds = true;
};

Opener& opener() {
    static Opener replaced;
    return replaced;
}

} // namespace

bool open_path(const QString& path) {
    if (path.isEmpty())
        return true;
    // A file URL of the absolute path: nothing in the name can read as an option or a scheme.
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (opener().open) {
        opener().open(url);
        return opener().succeeds;
    }
    return QDesktopServices::openUrl(url);
}

void open_or_say(QWidget* owner, const QString& path) {
    if (path.isEmpty() || open_path(path))
        return;
    alert(owner, QStringLiteral("无法打开"),
          QStringLiteral("系统无法打开：%1\n请确认该位置存在，并且系统中有可以打开它的程序。")
              .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
}

void set_opener(std::function<void(const QUrl&)> replacement, bool succeeds) {
    opener() = {std::move(replacement), succeeds};
}

} // namespace ui
