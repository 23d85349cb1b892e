#include "app/pipeline/filing_overlay.h"

#include "app/db/setting_keys.h"
#include "app/numbers.h"
#include "app/platform/cjk_font.h"

#include <mutex>

namespace pipeline {
namespace {

struct FontLookup {
    std::mutex lock;
    FontFinder finder;
};

FontLookup& font_lookup() {
    static FontLookup lookup;
    return lookup;
}

QString find_font() {
    FontFinder finder;
    {
        std::lock_guard guard(font_lookup().lock);
        finder = font_lookup().finder;
    }
    return finder ? finder() : platform::system_cjk_font();
}

QString option(const char* name, const QString& value) {
    return QLatin1String(name) + QLatin1Char('=') + filter_value(value);
}

} // namespace

QString drawtext_filter(const FilingOverlay& overlay) {
    // Sizes follow the height of the frame it is drawn on (after scale and pad): about 36 lines
    // of text per screen, the margin half a line.
    QStringList options{option("fontfile", overlay.font),
                        option("text", overlay.text),
                        QStringLiteral("expansion=none"),
                        QStringLiteral("fontsize=h/36"),
                        QStringLiteral("fontcolor=white"),
                        QStringLiteral("borderw=2"),
                        QStringLiteral("bordercolor=black@0.8"),
                        QStringLiteral("x=h/72"),
                        QStringLiteral("y=h/72")};
    if (overlay.seconds > 0)
        options << option("enable",
                          QStringLiteral("lt(t,%1)").arg(numbers::shortest_decimal(overlay.seconds)));
    return QStringLiteral("drawtext=") + options.join(QLatin1Char(':'));
}

FilingPlan plan_filing_overlay(const db::Project& project, const db::Settings& settings) {
    const QString text = project.filing_no.value_or(QString()).trimmed();
    if (text.isEmpty())
        return std::monostate{};
    const QString font = find_font();
    if (font.isEmpty())
        return QStringLiteral("未找到可显示备案号的中文字体（Windows 需要微软雅黑，Linux 需要 Noto Sans "
                              "CJK），未转码");
    // Unset or unreadable: the default five seconds; negative values never pass the settings.
    const auto seconds = numbers::parse_decimal(settings.value(db::key::filing_overlay_seconds).trimmed());
    return FilingOverlay{text, font, seconds && *seconds >= 0 ? *seconds : 5.0};
}

QString title_font() {
    bool replaced = false;
    {
        std::lock_guard guard(font_lookup().lock);
        replaced = bool(font_lookup().finder);
    }
    return replaced ? find_font() : platform::system_cjk_bold_font();
}

FontFinder set_font_finder(FontFinder finder) {
    std::lock_guard guard(font_lookup().lock);
    std::swap(font_lookup().finder, finder);
    return finder;
}

} // namespace pipeline
