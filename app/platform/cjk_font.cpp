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

QStringList cjk_bold_font_candidates(bool windows, const QString& windows_dir) {
    QStringList bold;
    for (const QString& regular : cjk_font_candidates(windows, windows_dir)) {
        QString path = regular;
        if (windows)
            bold << path.replace(QStringLiteral("msyh."), QStringLiteral("msyhbd."));
        else if (path.contains(QLatin1String("-Regular.")))
            bold << path.replace(QStringLiteral("-Regular."), QStringLiteral("-Bold."));
    }
    bold.removeDuplicates();
    return bold;
}

namespace {

bool readable(const QString& path) {
    const QFileInfo file(path);
    return file.isFile() && file.isReadable();
}

bool on_windows() {
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

} // namespace

QString system_cjk_font() {
    return first_font(cjk_font_candidates(on_windows(), qEnvironmentVariable("WINDIR")), readable);
}

QString system_cjk_bold_font() {
    const QString bold =
        first_font(cjk_bold_font_candidates(on_windows(), qEnvironmentVariable("WINDIR")), readable);
    return bold.isEmpty() ? system_cjk_font() : bold;
}

} // namespace platform
