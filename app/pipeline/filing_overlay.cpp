#include "app/pipeline/filing_overlay.h"

#include "app/db/setting_keys.h"
#include "app/media/probe.h"
#include "app/numbers.h"
#include "app/pipeline/encode.h"
#include "app/platform/cjk_font.h"
#include "app/platform/native_path.h"
#include "app/runtime.h"

#include <QDir>
#include <QFileInfo>
#include <map>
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

// Image sizes already read, by path, length and time of the file's version.
struct ImageSizes {
    std::mutex lock;
    std::map<QString, rules::Size> known;
};

std::optional<rules::Size> image_size(const QString& path) {
    const auto facts = platform::file_facts(path);
    if (!facts)
        return std::nullopt;
    const QString key =
        QStringLiteral("%1\n%2\n%3").arg(path).arg(facts->size).arg(facts->modified.toMSecsSinceEpoch());
    ImageSizes& sizes = core::runtime().part<ImageSizes>();
    {
        std::lock_guard guard(sizes.lock);
        if (const auto found = sizes.known.find(key); found != sizes.known.end())
            return found->second;
    }
    const media::MediaMap map = media::probe_media(path);
    const auto dimension = [&](const char* name) {
        const auto found = map.find(name);
        return found != map.end() && found->is_number_integer() ? int(found->get<qint64>()) : 0;
    };
    const rules::Size size{dimension("width"), dimension("height")};
    if (size.width <= 0 || size.height <= 0)
        return std::nullopt;
    std::lock_guard guard(sizes.lock);
    sizes.known.emplace(key, size);
    return size;
}

QString option(const char* name, const QString& value) {
    return QLatin1String(name) + QLatin1Char('=') + filter_value(value);
}

} // namespace

QString drawtext_filter(const FilingOverlay& overlay, const rules::PlacedLine& line, int font_size) {
    // The glyphs start a little inside the box: the outline and the overhang the box allows for.
    const int inset = rules::TEXT_BORDER + (font_size + 19) / 20;
    const QString x = line.right_aligned ? QStringLiteral("%1-tw").arg(line.box.right() - inset)
                                         : QString::number(line.box.x + inset);
    QStringList options{option("fontfile", overlay.font),
                        option("text", line.text),
                        QStringLiteral("expansion=none"),
                        QStringLiteral("fontsize=%1").arg(font_size),
                        QStringLiteral("fontcolor=white"),
                        QStringLiteral("borderw=%1").arg(rules::TEXT_BORDER),
                        QStringLiteral("bordercolor=black@0.8"),
                        QStringLiteral("x=") + x,
                        QStringLiteral("y=%1").arg(line.box.y + rules::TEXT_BORDER)};
    if (overlay.seconds > 0)
        options << option("enable",
                          QStringLiteral("lt(t,%1)").arg(numbers::shortest_decimal(overlay.seconds)));
    return QStringLiteral("drawtext=") + options.join(QLatin1Char(':'));
}

QString filing_filters(const FilingOverlay& overlay, const rules::OverlayLayout& layout) {
    QStringList filters;
    for (const rules::PlacedLine& line : layout.lines)
        filters << drawtext_filter(overlay, line, layout.font_size);
    return filters.join(QLatin1Char(','));
}

std::variant<rules::OverlayInput, QString> overlay_input(const QString& text, const rules::Size& frame,
                                                         const db::Settings& settings) {
    rules::OverlayInput input{frame, std::nullopt,
                              rules::corner_of(settings.value(db::key::watermark_pos, "tr")), text};
    const QString image = settings.value(db::key::watermark_path);
    if (!settings.flag(db::key::watermark_enabled) || image.isEmpty() || !QFileInfo::exists(image))
        return input; // the transcode lays no watermark on either
    const std::optional<rules::Size> size = image_size(image);
    if (!size)
        return QStringLiteral("无法读取水印图片的尺寸（%1），无法确定备案号的位置，未转码")
            .arg(QDir::toNativeSeparators(image));
    input.watermark = size;
    return input;
}

std::optional<rules::Size> delivered_size(const QString& source, const db::Settings& settings) {
    const QString spec = settings.value(db::key::output_spec, QStringLiteral("1080x1920"));
    if (spec != QLatin1String("original")) {
        const QStringList parts = spec.split(QLatin1Char('x'));
        bool w_ok = false, h_ok = false;
        const int w = parts.size() == 2 ? parts[0].toInt(&w_ok) : 0;
        const int h = parts.size() == 2 ? parts[1].toInt(&h_ok) : 0;
        if (!w_ok || !h_ok || w <= 0 || h <= 0)
            throw EncodeError(QStringLiteral("输出分辨率设置无效：%1").arg(spec).toStdString());
        return rules::Size{w, h};
    }
    if (source.isEmpty())
        return std::nullopt;
    return image_size(source); // the picture as it is: its own size
}

std::variant<rules::OverlayLayout, QString>
filing_layout(const FilingOverlay& overlay, const rules::Size& frame, const db::Settings& settings) {
    auto input = overlay_input(overlay.text, frame, settings);
    if (const auto* reason = std::get_if<QString>(&input))
        return *reason;
    const rules::OverlayInput& in = std::get<rules::OverlayInput>(input);
    rules::OverlayLayout layout = rules::layout_overlays(in);
    if (!layout.fits || layout.lines.empty()) {
        const QString mark =
            in.watermark
                ? QStringLiteral("水印图片（%1×%2）").arg(in.watermark->width).arg(in.watermark->height)
                : QString();
        return QStringLiteral("输出画面（%1×%2）中没有能完整显示备案号且不与%3重叠的位置，未转码")
            .arg(frame.width)
            .arg(frame.height)
            .arg(mark.isEmpty() ? QStringLiteral("画面边缘") : mark);
    }
    return layout;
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
    const FilingOverlay overlay{text, font, seconds && *seconds >= 0 ? *seconds : 5.0};
    // A fixed output size can be judged once for the whole run; "original" is judged per source.
    try {
        if (const auto frame = delivered_size({}, settings)) {
            const auto layout = filing_layout(overlay, *frame, settings);
            if (const auto* reason = std::get_if<QString>(&layout))
                return *reason;
        }
    } catch (const EncodeError&) {
        // The transcode command reports the size setting itself.
    }
    return overlay;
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
