#include "app/rules/profile_book.h"

#include "app/db/profiles.h"
#include "app/rules/delivery_profiles.h"

namespace rules {
namespace {

Refusal builtin_refusal(const QString& name) {
    return Refusal{QStringLiteral("内置交付配置不能修改"),
                   QStringLiteral("「%1」是内置交付配置，不能修改或删除；可以复制一份再修改。").arg(name)};
}

} // namespace

std::vector<db::Profile> all_profiles() {
    return every_profile(db::list_profiles());
}

std::variant<db::Profile, Refusal> save_profile(const std::optional<QString>& editing,
                                                const db::Profile& typed) {
    if (editing && is_builtin_profile(*editing))
        return builtin_refusal(*editing);
    QStringList taken;
    for (const db::Profile& p : db::list_profiles())
        if (!editing || p.name != *editing)
            taken << p.name;
    const auto checked = check_profile(typed, taken);
    if (const auto* refusal = std::get_if<Refusal>(&checked))
        return *refusal;
    const db::Profile& profile = std::get<db::Profile>(checked);
    try {
        if (!editing) {
            db::add_profile(profile);
        } else if (!db::update_profile(*editing, profile)) {
            return Refusal{QStringLiteral("没有该交付配置"),
                           QStringLiteral("没有名为「%1」的交付配置。").arg(*editing)};
        }
    } catch (const db::ValidationError& e) {
        return Refusal{QStringLiteral("无法保存交付配置"), e.message()};
    }
    return *db::get_profile(profile.name);
}

std::optional<Refusal> remove_profile(const QString& name) {
    if (is_builtin_profile(name))
        return builtin_refusal(name);
    try {
        if (!db::delete_profile(name))
            return Refusal{QStringLiteral("没有该交付配置"),
                           QStringLiteral("没有名为「%1」的交付配置。").arg(name)};
    } catch (const db::ValidationError& e) {
        return Refusal{QStringLiteral("无法删除交付配置"), e.message()};
    }
    return std::nullopt;
}

db::Profile new_profile(const std::optional<db::Profile>& from) {
    if (from) {
        db::Profile copy = *from;
        copy.id = 0;
        copy.created_at.reset();
        copy.updated_at.reset();
        return copy;
    }
    db::Profile p;
    p.output_spec = QStringLiteral("1080x1920");
    p.fps_limit = QStringLiteral("auto");
    p.bitrate = QStringLiteral("auto");
    p.output_naming = QStringLiteral("source");
    p.subtitle_formats = QStringLiteral("srt");
    p.subtitle_languages = QString();
    p.burn_subtitles = 0;
    p.watermark = 1;
    p.filing_number = 1;
    return p;
}

} // namespace rules
