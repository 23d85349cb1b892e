#include "native/kit/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QStyleFactory>
#include <cmath>
#include <optional>

namespace theme {

const std::vector<std::pair<ColouredStatus, StatusColors>>& status_colors() {
    using status::Episode;
    using status::Project;
    static const std::vector<std::pair<ColouredStatus, StatusColors>> table = {
        {Project::queue, {MUTED, QUEUE_BG}}, {Project::run, {ACCENT, ACCENT_SOFT}},
        {Project::ready, {WARN, WARN_SOFT}}, {Project::pub, {OK, OK_SOFT}},
        {Episode::failed, {ERR, ERR_SOFT}},
    };
    return table;
}

StatusColors status_style(ColouredStatus status) {
    // Variants are equal only when they hold the same type as well as the same value, so an
    // episode status never matches a project entry with the same underlying number.
    for (const auto& [key, colors] : status_colors())
        if (key == status)
            return colors;
    return {MUTED, QUEUE_BG};
}

StatusColors stored_style(const status::Stored<status::Project>& status) {
    if (const auto known = status.known())
        return status_style(*known);
    return {MUTED, QUEUE_BG};
}

StatusColors shown_style(life::Shown kind) {
    using life::Shown;
    switch (kind) {
    case Shown::scheduled:
        return {ACCENT, ACCENT_SOFT};
    case Shown::paused:
        return {WARN, WARN_SOFT};
    case Shown::failed:
        return status_style(status::Episode::failed);
    case Shown::running:
        return status_style(status::Project::run);
    case Shown::ready:
        return status_style(status::Project::ready);
    case Shown::published:
        return status_style(status::Project::pub);
    case Shown::queued:
    case Shown::idle:
    case Shown::deleted:
    case Shown::other:
        break;
    }
    return {MUTED, QUEUE_BG};
}

QString status_tag(ColouredStatus status) {
    // The lambda picks the key overload for whichever enum the variant holds; a type added to the
    // variant needs an overload too.
    return std::visit([](auto s) { return status::key(s); }, status);
}

QString choose_family(const QStringList& installed, const QString& fallback) {
    // The outer loop runs over the preferences, so their order decides and not that of the
    // installed list: with "DejaVu Sans" and "PingFang SC" installed, "PingFang SC" is chosen.
    for (const QString& name : FAMILY_PREFERENCE)
        if (installed.contains(name, Qt::CaseSensitive))
            return name;
    return fallback;
}

namespace {

std::optional<QString>& cache() {
    static std::optional<QString> chosen;
    return chosen;
}

std::function<QStringList()>& query() {
    static std::function<QStringList()> replaced;
    return replaced;
}

} // namespace

void set_family_query(std::function<QStringList()> replacement) {
    query() = std::move(replacement);
    // Without this, family would go on returning the name found through the previous query.
    cache().reset();
}

QString family() {
    if (cache())
        return *cache();
    const QStringList installed = query() ? query()() : QFontDatabase::families();
    cache() = choose_family(installed, QGuiApplication::font().family());
    return *cache();
}

void use_light_appearance() {
    // create returns null when the style is not available; the current style then stays and only
    // the palette and font apply. setStyle takes ownership of the style.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QPalette p;
    p.setColor(QPalette::Window, QColor(BG));
    p.setColor(QPalette::WindowText, QColor(TEXT));
    p.setColor(QPalette::Base, QColor(CARD));
    p.setColor(QPalette::AlternateBase, QColor(SOFT));
    p.setColor(QPalette::Text, QColor(TEXT));
    p.setColor(QPalette::Button, QColor(SOFT));
    p.setColor(QPalette::ButtonText, QColor(TEXT));
    p.setColor(QPalette::Highlight, QColor(ACCENT));
    p.setColor(QPalette::HighlightedText, QColor("#ffffff"));
    p.setColor(QPalette::ToolTipBase, QColor(CARD));
    p.setColor(QPalette::ToolTipText, QColor(TEXT));
    p.setColor(QPalette::PlaceholderText, QColor(FAINT));
    p.setColor(QPalette::Link, QColor(ACCENT));
    // The calls without a group set the colour for all groups, disabled included, so these three
    // must come after them.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(FAINT));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(FAINT));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(FAINT));
    QApplication::setPalette(p);
    // If this is the first use of family, its fallback is the application font as it was before
    // this call replaces it.
    QApplication::setFont(font_px(13));
}

int round_size(double size) {
    if (!std::isfinite(size))
        return 1;
    // rint rounds to nearest with ties to even in the default rounding mode.
    const double rounded = std::rint(size);
    // The upper limit is applied before the cast so that a huge size cannot overflow int: 0.4
    // gives 1 and 1e9 gives 4096.
    return rounded < 1 ? 1 : static_cast<int>(std::min(rounded, 4096.0));
}

QFont font_px(double size, Weight weight) {
    QFont font(family());
    font.setPixelSize(round_size(size));
    font.setWeight(weight == bold ? QFont::Bold : QFont::Normal);
    return font;
}

QFont TableFont::font() const {
    QFont result(family);
    result.setPointSize(size);
    result.setWeight(weight == bold ? QFont::Bold : QFont::Normal);
    return result;
}

TableFont table_font(double size, Weight weight) {
    return {family(), round_size(size), weight};
}

} // namespace theme
