#include "native/kit/open_path.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace ui {

void open_path(const QString& path) {
    if (path.isEmpty())
        return;
#if defined(Q_OS_WIN)
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#else
    // A relative path that starts with "-" would read as an option of the opener.
    const QString target = path.startsWith(QLatin1Char('-')) ? QFileInfo(path).absoluteFilePath() : path;
#if defined(Q_OS_MACOS)
    QProcess::startDetached(QStringLiteral("open"), {target});
#else
    QProcess::startDetached(QStringLiteral("xdg-open"), {target});
#endif
#endif
}

} // namespace ui
