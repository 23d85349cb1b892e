#include "native/shell/window_geometry.h"

#include "app/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace native {

QString window_title() {
    return QStringLiteral("青禾映坊 · 短剧批量处理工作台  v%1").arg(QLatin1String(vantorel::VERSION));
}

WindowGeometry geometry_for(const QRect& screen, int w, int h, int mw, int mh) {
    const int sw = screen.width();
    const int sh = screen.height();
    // A screen smaller than the margins still gets a window of at least one pixel.
    w = std::max(1, std::min(w, sw - 60));
    h = std::max(1, std::min(h, sh - 80));
    const QSize minimum(std::min(mw, w), std::min(mh, h));
    // Halves are floored (not truncated) so an odd negative difference still rounds down.
    const auto half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    const int x = std::max(0, half(sw - w));
    const int y = std::max(0, half(sh - h) - 24);
    return {QRect(screen.x() + x, screen.y() + y, w, h), minimum};
}

QStringList icon_candidates(const QString& base, const QString& modules_dir) {
    return {QDir(base).filePath(QStringLiteral("native/app.ico")),
            QDir(base).filePath(QStringLiteral("app.ico")),
            QDir(modules_dir).filePath(QStringLiteral("app.ico"))};
}

QString first_existing(const QStringList& candidates) {
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return candidate;
    return {};
}

QString icon_path() {
#ifdef VANTOREL_PACKAGED
    // Installed: the icon travels with the program's data files.
    const QString base = QCoreApplication::applicationDirPath();
#else
    const QString base = QStringLiteral(VANTOREL_RESOURCES_DIR);
#endif
    return first_existing(icon_candidates(base, base));
}

} // namespace native
