#include "app/pipeline/subtitle_burn.h"

#include "app/db/setting_keys.h"
#include "app/numbers.h"
#include "app/pipeline/filing_overlay.h"
#include "app/platform/cjk_font.h"
#include "app/platform/native_path.h"
#include "app/platform/whole_file.h"
#include "app/translate/srt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <mutex>
#include <nlohmann/json.hpp>

namespace pipeline {
namespace {

// An SRT larger than this is no subtitle of a short drama.
constexpr qint64 MOST_SRT_BYTES = 8 * 1024 * 1024;
constexpr qint64 MOST_JSON_BYTES = 32 * 1024 * 1024;

std::mutex& finder_lock() {
    static std::mutex lock;
    return lock;
}
SubtitleFontFinder& finder() {
    static SubtitleFontFinder f;
    return f;
}

QString find_font() {
    std::lock_guard guard(finder_lock());
    return finder() ? finder()() : platform::subtitle_font();
}

std::optional<double> seconds_of(const QString& stamp) {
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d+):(\\d{1,2}):(\\d{1,2})[,.](\\d{1,3})\\s*$"));
    const auto m = form.match(stamp);
    if (!m.hasMatch())
        return std::nullopt;
    const QString ms = m.captured(4).leftJustified(3, QLatin1Char('0'));
    return m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble() +
           ms.toDouble() / 1000.0;
}

double setting_number(const db::Settings& settings, const QString& key, double fallback) {
    return numbers::parse_decimal(settings.value(key).trimmed()).value_or(fallback);
}

} // namespace

std::variant<std::shared_ptr<BurnFonts>, QString> BurnFonts::make() {
    const QString font = find_font();
    if (font.isEmpty() || !QFileInfo(font).isFile())
        return QStringLiteral("找不到压制字幕所需的字体文件（Noto Sans CJK）%1，未转码，以免字幕显示为方框")
            .arg(font.isEmpty() ? QString() : QStringLiteral("：") + QDir::toNativeSeparators(font));
    auto fonts = std::shared_ptr<BurnFonts>(new BurnFonts);
    if (!fonts->dir_.isValid())
        return QStringLiteral("无法创建字幕字体的临时目录");
    const QString target = QDir(fonts->dir()).filePath(QFileInfo(font).fileName());
    if (!QFile::link(font, target) && !QFile::copy(font, target))
        return QStringLiteral("无法准备压制字幕所需的字体文件：%1").arg(QDir::toNativeSeparators(font));
    return fonts;
}

SubtitleFontFinder set_subtitle_font_finder(SubtitleFontFinder replacement) {
    std::lock_guard guard(finder_lock());
    SubtitleFontFinder previous = std::move(finder());
    finder() = std::move(replacement);
    return previous;
}

media::BurnLayout burn_layout(const db::Settings& settings, const rules::Size& frame) {
    media::BurnLayout layout;
    layout.frame = frame;
    layout.font_size = setting_number(settings, db::key::subtitle_font_size, 18.0);
    layout.safe_bottom = setting_number(settings, db::key::subtitle_safe_bottom, 22.0);
    layout.safe_width = setting_number(settings, db::key::subtitle_safe_width, 78.0);
    // The watermark the transcode lays, where the same rule as the filing number's puts it.
    const auto input = overlay_input(QString(), frame, settings);
    if (const auto* known = std::get_if<rules::OverlayInput>(&input))
        if (const auto placed = rules::layout_overlays(*known); placed.watermark)
            layout.keep_clear.push_back(*placed.watermark);
    return layout;
}

std::variant<std::vector<media::BurnCue>, QString> burn_cues(const QString& srt_path) {
    QFile file(srt_path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("无法读取字幕文件：%1").arg(QFileInfo(srt_path).fileName());
    if (file.size() > MOST_SRT_BYTES)
        return QStringLiteral("字幕文件过大：%1").arg(QFileInfo(srt_path).fileName());
    const auto document = translate::srt::parse(QString::fromUtf8(file.readAll()));
    if (!document)
        return QStringLiteral("字幕文件无法解析：%1").arg(QFileInfo(srt_path).fileName());
    std::vector<media::BurnCue> cues;
    for (const translate::srt::Cue& cue : document->cues) {
        const QStringList ends = cue.timing.split(QStringLiteral("-->"));
        const auto start = ends.size() == 2 ? seconds_of(ends[0]) : std::nullopt;
        // Position marks after the end time ("X1:…") are dropped with everything after a blank.
        const auto end =
            ends.size() == 2 ? seconds_of(ends[1].trimmed().section(QLatin1Char(' '), 0, 0)) : std::nullopt;
        if (start && end)
            cues.push_back({*start, *end, cue.lines.join(QLatin1Char('\n'))});
    }
    return cues;
}

std::optional<EpisodeWork::PictureText> picture_text_file(const QString& ocr_json) {
    QFile file(ocr_json);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MOST_JSON_BYTES)
        return std::nullopt;
    const auto doc = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!doc.is_object() || !doc.contains("band") || !doc["band"].is_object() || !doc.contains("cues") ||
        !doc["cues"].is_array())
        return std::nullopt;
    const auto& band = doc["band"];
    if (!band.value("top", nlohmann::json()).is_number() ||
        !band.value("bottom", nlohmann::json()).is_number())
        return std::nullopt;
    EpisodeWork::PictureText text{band["top"].get<double>(), band["bottom"].get<double>(), {}};
    if (!(text.top >= 0 && text.bottom <= 1 && text.top < text.bottom))
        return std::nullopt;
    for (const auto& cue : doc["cues"])
        if (cue.is_object() && cue.value("start", nlohmann::json()).is_number() &&
            cue.value("end", nlohmann::json()).is_number())
            text.times.emplace_back(cue["start"].get<double>(), cue["end"].get<double>());
    return text;
}

QString mask_used(const Burn& burn, const db::Settings& settings) {
    const media::MaskKind kind = media::mask_kind(settings.value(db::key::subtitle_mask));
    if (kind == media::MaskKind::none || !burn.mask || burn.mask->times.empty())
        return {};
    return kind == media::MaskKind::box ? QStringLiteral("box") : QStringLiteral("blur");
}

std::variant<BurnFilters, QString> prepare_burn(const Burn& burn, const db::Settings& settings) {
    auto cues = burn_cues(burn.srt);
    if (const auto* reason = std::get_if<QString>(&cues))
        return *reason;
    const media::BurnLayout layout = burn_layout(settings, burn.frame);
    const QString document = media::ass_document(std::get<std::vector<media::BurnCue>>(cues), layout);
    if (const QString error = platform::save_whole_file(burn.ass, document.toUtf8()); !error.isEmpty())
        return QStringLiteral("无法写入压制字幕文件：%1").arg(error);
    BurnFilters filters{
        media::subtitles_filter(burn.ass, burn.fonts_dir, burn.frame), {}, mask_used(burn, settings)};
    if (!filters.mask_kind.isEmpty()) {
        std::vector<media::Interval> intervals;
        for (const auto& [start, end] : burn.mask->times)
            intervals.push_back({start, end});
        // A tenth of a second either side: the reader samples the picture, the text shows a frame sooner.
        for (media::Interval& i : intervals) {
            i.start = std::max(0.0, i.start - 0.1);
            i.end += 0.1;
        }
        filters.mask =
            media::mask_filters(media::mask_kind(filters.mask_kind), {burn.mask->top, burn.mask->bottom},
                                media::merged_intervals(intervals, 0.2));
    }
    return filters;
}

TranscodeCommand with_burn(TranscodeCommand command, const BurnFilters& filters) {
    command.filters.burn = filters.subtitle;
    command.filters.source_picture = filters.mask;
    command.assemble();
    return command;
}

} // namespace pipeline
