#include "app/platform/cjk_font.h"

#include <QFileInfo>

namespace platform {

QStringList cjk_font_candidates(bool windows, const QString& windows_dir) {
    if (windows) {
        // Forward slashes on every platform the rule is checked on: the path goes into a filter
        // graph, where a backslash escapes.
        QString root = windows_dir.isEmpty() ? QStringLiteral("C:/Windows") : windows_dir;
        const QString fonts = root.replace(QLatin1Char('\\'), QLatin1Char('/')) + QStringLiteral("/Fonts/");
        return {fonts + "msyh.ttc", fonts + "msyh.ttf", fonts + "simhei.ttf"};
    }
    // Debian and Ubuntu (fonts-noto-cjk), Fedora, Arch, then the older TrueType places.
    return {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
            "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
            "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
            "/usr/share/fonts/opentype/noto/NotoSansCJKsc-Regular.otf",
            "/usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc"};
}

QString first_font(const QStringList& candidates, const std::function<bool(const QString&)>& exists) {
    for (const QString& candidate : candidates)
        if (exists(candidate))
            return candidate;
    return {};
}

QString system_cjk_font() {
#ifdef Q_OS_WIN
    const QStringList candidates = cjk_font_candidates(true, qEnvironmentVariable("WINDIR"));
#else
    const QStringList candidates = cjk_font_candidates(false, {});
#endif
    return first_font(candidates, [](const QString& path) {
        const QFileInfo file(path);
        return file.isFile() && file.isReadable();
    });
}

} // namespace platform
