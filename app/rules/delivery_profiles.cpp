#include "app/rules/delivery_profiles.h"

#include "app/db/setting_keys.h"
#include "app/numbers.h"
#include "app/rules/media_limits.h"
#include "app/rules/output_folder.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <set>

namespace rules {
namespace {

db::Profile builtin(const char* name, const char* size, const char* fps, const char* bitrate,
                    std::optional<qint64> crf, const char* naming, const char* languages) {
    db::Profile p;
    p.name = QString::fromUtf8(name);
    p.output_spec = QString::fromLatin1(size);
    p.fps_limit = QString::fromLatin1(fps);
    p.bitrate = QString::fromLatin1(bitrate);
    p.crf = crf;
    p.output_naming = QString::fromLatin1(naming);
    p.subtitle_formats = QStringLiteral("srt");
    p.subtitle_languages = QString::fromLatin1(languages);
    p.burn_subtitles = 0;
    p.watermark = 1;
    p.filing_number = 1;
    return p;
}

Refusal refused(const QString& message) {
    return Refusal{QStringLiteral("交付配置有误"), message};
}

QStringList listed(const std::optional<QString>& text) {
    QStringList out;
    for (const QString& part : text.value_or(QString()).split(
             QRegularExpression(QStringLiteral("[,，、\\s]+")), Qt::SkipEmptyParts))
        if (!out.contains(part))
            out << part;
    return out;
}

// "1080x1920" (a "×" or "X" typed for the "x" counts) or "original"; none when it is neither.
std::optional<QString> frame_size(const QString& typed) {
    QString text = typed.trimmed().toLower();
    text.replace(QChar(0x00D7), QLatin1Char('x'));
    if (text == QLatin1String("original"))
        return text;
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return std::nullopt;
    for (const QString& part : parts) {
        const auto n = numbers::parse_integer(part.trimmed());
        if (!n || *n < 16 || *n > 4096 || *n % 2 != 0)
            return std::nullopt;
    }
    return QStringLiteral("%1x%2")
        .arg(*numbers::parse_integer(parts[0].trimmed()))
        .arg(*numbers::parse_integer(parts[1].trimmed()));
}

bool switched(const std::optional<qint64>& value, bool otherwise) {
    return value ? *value != 0 : otherwise;
}

std::optional<Refusal> check_name(const QString& name, const QStringList& taken) {
    if (name.isEmpty())
        return refused(QStringLiteral("交付配置名称不能为空。"));
    if (!is_safe_project_name(name) || name.size() > 60)
        return refused(QStringLiteral("交付配置名称会用作文件夹名：不能含 / \\ : 等字符，不能是 . 或 ..，"
                                      "最多 60 个字。"));
    for (const QString& other : taken)
        if (other.compare(name, Qt::CaseInsensitive) == 0)
            return refused(QStringLiteral("已有名为「%1」的交付配置。").arg(other));
    // The output folder's own sub-folders: the episodes' logs and the delivery documents.
    for (const QString& reserved : {QStringLiteral("logs"), QStringLiteral("交付资料")})
        if (reserved.compare(name, Qt::CaseInsensitive) == 0)
            return refused(
                QStringLiteral("「%1」是输出目录自用的子目录名，不能用作交付配置名称。").arg(reserved));
    return std::nullopt;
}

// The values other than the name in their stored form, or why not.
std::optional<Refusal> check_values(db::Profile& p) {
    const auto size = frame_size(p.output_spec);
    if (!size)
        return refused(QStringLiteral("分辨率需要填写 宽x高（16–4096 的偶数，如 720x1280），或 original。"));
    p.output_spec = *size;
    const auto fps = parse_fps_limit(p.fps_limit.value_or(QString()));
    if (const auto* refusal = std::get_if<Refusal>(&fps))
        return refused(refusal->message);
    p.fps_limit =
        p.fps_limit.value_or(QString()).trimmed().isEmpty() ? QStringLiteral("auto") : p.fps_limit->trimmed();
    const auto rate = parse_bitrate(p.bitrate.value_or(QString()));
    if (const auto* refusal = std::get_if<Refusal>(&rate))
        return refused(refusal->message);
    p.bitrate =
        p.bitrate.value_or(QString()).trimmed().isEmpty() ? QStringLiteral("auto") : p.bitrate->trimmed();
    if (p.crf && (*p.crf < 0 || *p.crf > 51))
        return refused(QStringLiteral("恒定质量（CRF）需要在 0–51 之间，留空则与主交付相同。"));
    const QString naming = p.output_naming.value_or(QStringLiteral("source")).trimmed();
    if (naming != QLatin1String("source") && naming != QLatin1String("episode"))
        return refused(QStringLiteral("文件命名只能是 source（沿用素材文件名）或 episode（剧名 - 第N集）。"));
    p.output_naming = naming;
    const QStringList formats = listed(p.subtitle_formats.value_or(QString()).toLower());
    for (const QString& format : formats)
        if (format != QLatin1String("srt") && format != QLatin1String("vtt"))
            return refused(QStringLiteral("字幕格式只支持 srt 和 vtt：%1").arg(format));
    p.subtitle_formats = formats.join(QLatin1Char(','));
    static const QRegularExpression language(QStringLiteral("^[a-z]{2,3}(-[A-Za-z]{2,4})?$"));
    const QStringList languages = listed(p.subtitle_languages);
    for (const QString& code : languages)
        if (!language.match(code).hasMatch())
            return refused(QStringLiteral("字幕语言需要填写语言代码，如 en、ja：%1").arg(code));
    if (!languages.isEmpty() && formats.isEmpty())
        return refused(QStringLiteral("要求了字幕语言，却没有字幕格式：请至少选择 srt。"));
    p.subtitle_languages = languages.join(QLatin1Char(','));
    p.burn_subtitles = switched(p.burn_subtitles, false) ? 1 : 0;
    p.watermark = switched(p.watermark, true) ? 1 : 0;
    p.filing_number = switched(p.filing_number, true) ? 1 : 0;
    return std::nullopt;
}

} // namespace

// The figures are the platforms' published requirements as they were given to us; bench/README
// and the project README name their sources.
const std::vector<db::Profile>& builtin_profiles() {
    static const std::vector<db::Profile> profiles = {
        builtin("TikTok", "720x1280", "30", "2000k", 27, "source", "en"),
        builtin("小程序", "1080x1920", "auto", "auto", std::nullopt, "episode", ""),
        builtin("YouTube", "1080x1920", "auto", "auto", std::nullopt, "source", ""),
    };
    return profiles;
}

bool is_builtin_profile(const QString& name) {
    for (const db::Profile& p : builtin_profiles())
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

std::vector<db::Profile> every_profile(const std::vector<db::Profile>& stored) {
    std::vector<db::Profile> all = builtin_profiles();
    for (const db::Profile& p : stored)
        if (!is_builtin_profile(p.name))
            all.push_back(p);
    return all;
}

std::optional<db::Profile> find_profile(const std::vector<db::Profile>& profiles, const QString& name) {
    // Names are unique whatever their letter case (check_profile), so the case typed does not matter.
    for (const db::Profile& p : profiles)
        if (p.name == name)
            return p;
    for (const db::Profile& p : profiles)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    return std::nullopt;
}

std::variant<db::Profile, Refusal> check_profile(db::Profile typed, const QStringList& taken) {
    typed.name = typed.name.trimmed();
    QStringList names = taken;
    for (const db::Profile& p : builtin_profiles())
        names << p.name;
    if (const auto refusal = check_name(typed.name, names))
        return *refusal;
    if (const auto refusal = check_values(typed))
        return *refusal;
    return typed;
}

db::Settings profile_settings(const db::Settings& master, const db::Profile& profile) {
    db::Settings settings = master;
    settings.set(db::key::output_spec, profile.output_spec);
    settings.set(db::key::fps_limit, profile.fps_limit.value_or(QStringLiteral("auto")));
    settings.set(db::key::bitrate, profile.bitrate.value_or(QStringLiteral("auto")));
    settings.set(db::key::output_naming, profile.output_naming.value_or(QStringLiteral("source")));
    if (!switched(profile.watermark, true))
        settings.set(db::key::watermark_enabled, QStringLiteral("0"));
    return settings;
}

std::optional<int> profile_crf(const db::Profile& profile) {
    return profile.crf ? std::optional<int>(int(*profile.crf)) : std::nullopt;
}

QStringList subtitle_formats(const db::Profile& profile) {
    return listed(profile.subtitle_formats);
}

QStringList subtitle_languages(const db::Profile& profile) {
    return listed(profile.subtitle_languages);
}

bool burns_subtitles(const db::Profile& profile) {
    return switched(profile.burn_subtitles, false);
}

QString profile_signature(const db::Profile& p) {
    const QStringList parts = {p.output_spec,
                               p.fps_limit.value_or(QStringLiteral("auto")),
                               p.bitrate.value_or(QStringLiteral("auto")),
                               p.crf ? QString::number(*p.crf) : QString(),
                               p.output_naming.value_or(QStringLiteral("source")),
                               subtitle_formats(p).join(QLatin1Char(',')),
                               subtitle_languages(p).join(QLatin1Char(',')),
                               QString::number(burns_subtitles(p)),
                               QString::number(switched(p.watermark, true)),
                               QString::number(switched(p.filing_number, true))};
    return QString::fromLatin1(
        QCryptographicHash::hash(parts.join(QLatin1Char('|')).toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(12));
}

QString profile_summary(const db::Profile& p) {
    QStringList parts;
    parts << (p.output_spec == QLatin1String("original")
                  ? QStringLiteral("原始尺寸")
                  : QString(p.output_spec).replace('x', QChar(0x00D7)));
    if (const auto fps = fps_ceiling(p.fps_limit.value_or(QString())))
        parts << QStringLiteral("%1 fps").arg(*fps);
    if (bitrate_ceiling(p.bitrate.value_or(QString())))
        parts << QStringLiteral("≤%1").arg(bitrate_text(*p.bitrate));
    if (p.crf)
        parts << QStringLiteral("CRF %1").arg(*p.crf);
    if (p.output_naming.value_or(QString()) == QLatin1String("episode"))
        parts << QStringLiteral("剧名 - 第N集");
    const QStringList formats = subtitle_formats(p);
    const QStringList languages = subtitle_languages(p);
    if (formats.isEmpty())
        parts << QStringLiteral("无字幕文件");
    else
        parts << QStringLiteral("字幕 %1%2")
                     .arg(formats.join(QLatin1Char('/')),
                          languages.isEmpty()
                              ? QString()
                              : QStringLiteral("（含 %1）").arg(languages.join(QStringLiteral("、"))));
    if (burns_subtitles(p))
        parts << QStringLiteral("烧录字幕");
    if (!switched(p.watermark, true))
        parts << QStringLiteral("无水印");
    if (!switched(p.filing_number, true))
        parts << QStringLiteral("无备案号");
    return parts.join(QStringLiteral(" · "));
}

std::variant<QStringList, Refusal> check_profile_choice(const QStringList& names,
                                                        const std::vector<db::Profile>& profiles) {
    QStringList chosen;
    for (const QString& typed : names) {
        const QString name = typed.trimmed();
        if (name.isEmpty())
            continue;
        const auto found = find_profile(profiles, name);
        if (!found)
            return Refusal{QStringLiteral("没有该交付配置"),
                           QStringLiteral("没有名为「%1」的交付配置。").arg(name)};
        if (!chosen.contains(found->name))
            chosen << found->name;
    }
    return chosen;
}

} // namespace rules
