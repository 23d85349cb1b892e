#include "app/docs/engineering.h"
#include "app/display_text.h"

#include "app/docs/sections.h"

#include "app/db/setting_keys.h"
#include "app/docs/doc_settings.h"
#include "app/numbers.h"
#include "app/rules/media_limits.h"

#include <QDir>
#include <future>

namespace docs {
namespace {

using Json = media::MediaMap;

using display::DASH;

// The pointer refers into `map`, so it is good only while the map lives unchanged. A key holding a
// JSON null still gives a non-null pointer, which is why callers test the type of the value as
// well.
const Json* find(const Json& map, const char* key) {
    if (!map.is_object())
        return nullptr;
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &*found;
}

// A text member; "—" when absent, not a text or empty.
QString text_or_dash(const Json& map, const char* key) {
    const Json* value = find(map, key);
    // The type test has to come before get<std::string>(), which throws on a value of another
    // type.
    if (!value || !value->is_string() || value->get<std::string>().empty())
        return DASH;
    return QString::fromStdString(value->get<std::string>());
}

// An integer member; "—" when absent or without a value.
QString integer_or_dash(const Json& map, const char* key) {
    const Json* value = find(map, key);
    if (!value || !value->is_number())
        return DASH;
    // A real is cut towards zero, not rounded: 5.9 is written as "5".
    return QString::number(value->is_number_integer() ? value->get<qint64>()
                                                      : static_cast<qint64>(value->get<double>()));
}

// Reals the probe rounds to two decimals, written in their shortest form ("25.0", "29.97").
std::optional<double> real(const Json& map, const char* key) {
    const Json* value = find(map, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

// The width alone decides whether there is a resolution. Absent, not a number or zero, it gives a
// single dash; with a width of 1920 and no height the text is "1920 × —".
QString resolution(const Json& media) {
    const Json* width = find(media, "width");
    if (!width || !width->is_number() || width->get<double>() == 0)
        return DASH;
    return integer_or_dash(media, "width") + QStringLiteral(" × ") + integer_or_dash(media, "height");
}

QString frame_rate(const Json& media) {
    const auto fps = real(media, "fps");
    if (!fps || *fps == 0)
        return DASH;
    return numbers::shortest_decimal(*fps) + QStringLiteral(" fps");
}

// An invalid QVariant stands for a missing size; size_text turns it into the dash. Whole numbers
// stay 64-bit integers on the way there.
QVariant size_of(const Json& media) {
    const Json* size = find(media, "size");
    if (!size || !size->is_number())
        return {};
    return size->is_number_integer() ? QVariant(size->get<qint64>()) : QVariant(size->get<double>());
}

// Label/value rows on one line, the label column fixed on every row.
QString compact_table(const Rows& rows) {
    // Labels go in as markup and must be fixed text of this program. Values are escaped here, so
    // callers pass them raw; escaping them earlier would show "&amp;" on the page for a plain "&".
    QString out = QStringLiteral("<table>");
    for (const auto& [label, value] : rows)
        out += QStringLiteral("<tr><th style='width:130px'>") + label + QStringLiteral("</th><td>") +
               esc(value) + QStringLiteral("</td></tr>");
    return out + QStringLiteral("</table>\n");
}

// An empty map means there was no sample or the probe gave nothing. One row across both columns
// then says so, instead of a table full of dashes.
QString media_table(const Json& media, const QString& file_name) {
    if (media.empty())
        return QStringLiteral(
            "<table><tr><td colspan=\"2\" class=\"muted\">未读取到媒体信息</td></tr></table>\n");
    return compact_table(media_rows(media, file_name));
}

QString project_section(const Sources& s) {
    QString out = heading(QStringLiteral("一、项目与设备信息"));
    out += QStringLiteral("<table>\n");
    // project_rows delivers finished table rows, so its result is added without esc; the values
    // added below are plain data and need it.
    out += project_rows(s);
    out += QStringLiteral("<tr><th>处理设备</th><td>") + esc(s.device_label) + QStringLiteral("（") +
           esc(s.platform) + QStringLiteral("）</td></tr>\n");
    out += QStringLiteral("<tr><th>处理软件</th><td>青禾映坊 v") + QLatin1String(APP_VERSION) +
           QStringLiteral("</td></tr>\n");
    out += QStringLiteral("<tr><th>资料生成时间</th><td>") + esc(s.generated_at) +
           QStringLiteral("</td></tr>\n");
    out += QStringLiteral("</table>\n");
    return out;
}

QString flow_section() {
    // The chain is fixed: the sheet shows every step whichever were switched on.
    static const char* const STEPS[] = {"源素材扫描", "参数探测", "字幕提取", "画面缩放/补边",
                                        "水印叠加",   "编码压制", "封面抽帧", "成品输出"};
    QString out = heading(QStringLiteral("二、处理流程"));
    out += QStringLiteral("<div class=\"flow\">");
    // The step names are narrow UTF-8 literals, so they are decoded with fromUtf8; reading them as
    // Latin-1 would garble the Chinese text.
    for (const char* step : STEPS)
        out += QStringLiteral("<span>") + esc(QString::fromUtf8(step)) + QStringLiteral("</span>");
    out += QStringLiteral(
        "</div>\n<p class=\"muted\">流程与下列参数均来自本次真实处理设置，未做人工修饰。</p>\n");
    return out;
}

QString cover_section(const Sources& s) {
    QString out = heading(QStringLiteral("六、真实抽帧封面"));
    if (s.cover_uri.isEmpty() || !include_cover_in_sheet(s.settings))
        return out +
               QStringLiteral("<p class=\"muted\">未找到 cover.jpg（封面提取未开启或尚未处理）。</p>\n");
    return out + QStringLiteral("<img class=\"cover\" src=\"") + s.cover_uri +
           QStringLiteral("\" alt=\"cover\"><div class=\"muted\">") +
           esc(rules::engineering_caption(s.cover)) + QStringLiteral("</div>\n");
}

} // namespace

// With the `exists` flags false, false, true the result is 2; with all of them false it is 0, so
// the source can still be shown. A returned index is within the list, and callers use it without a
// bounds check.
std::optional<std::size_t> sample_index(const std::vector<EpisodeEntry>& episodes) {
    for (std::size_t i = 0; i < episodes.size(); ++i)
        if (episodes[i].exists)
            return i;
    if (episodes.empty())
        return std::nullopt;
    return 0;
}

SampleProbes probe_sample(const Sources& s) {
    SampleProbes probes;
    if (const auto sample = sample_index(s.episodes)) {
        const EpisodeEntry& e = s.episodes[*sample];
        // The two probes are independent child processes; running them side by side halves the
        // wait (each may take up to its 30-second time-out).
        auto source =
            std::async(std::launch::async, media::probe_media, QDir(s.project.source_dir).filePath(e.src));
        probes.output = media::probe_media(QDir(s.out_dir).filePath(e.out_name));
        probes.source = source.get();
    }
    return probes;
}

// Combines stored choices with fixed texts: the rows for scaling, the video and audio encoders and
// the file index read the same whatever the settings hold. The vector's order is the order on the
// page.
Rows settings_rows(const db::Settings& settings) {
    // The fallback is shown when the setting has no value. It is decoded as Latin-1, so only ASCII
    // words and digits belong there.
    const auto value = [&](const QString& key, const char* fallback = "") {
        return settings.value(key, QString::fromLatin1(fallback));
    };
    // A mode that matches none of the three names, an empty one included, leaves the dash in
    // place.
    const QString mode = value(db::key::subtitle_mode);
    QString subtitles = DASH;
    if (mode == QLatin1String("extract"))
        subtitles = QStringLiteral("提取原软字幕");
    else if (mode == QLatin1String("extract_translate"))
        subtitles = QStringLiteral("提取并翻译字幕");
    else if (mode == QLatin1String("none"))
        subtitles = QStringLiteral("不处理字幕");

    // Both values go into one arg() call, which fills the two places in a single pass. With
    // chained calls, a "%2" inside the first value would be taken for a placeholder.
    const QString watermark =
        settings.flag(db::key::watermark_enabled)
            ? QStringLiteral("开启（位置 %1，文件 %2）")
                  .arg(value(db::key::watermark_pos, "tr"), value(db::key::watermark_path))
            : QStringLiteral("关闭");

    return {
        {QStringLiteral("输出分辨率"), value(db::key::output_spec)},
        {QStringLiteral("画面处理"), QStringLiteral("等比缩放 + 居中补边（不拉伸变形）")},
        {QStringLiteral("视频编码"), QStringLiteral("自动（显卡优先，否则 libx264 / veryfast / CRF 23）")},
        {QStringLiteral("音频编码"), QStringLiteral("AAC · 128 kbps")},
        {QStringLiteral("字幕处理"), subtitles},
        {QStringLiteral("水印叠加"), watermark},
        {QStringLiteral("片头裁切"), value(db::key::trim_head, "0") + QStringLiteral(" 秒")},
        {QStringLiteral("片尾裁切"), value(db::key::trim_tail, "0") + QStringLiteral(" 秒")},
        {QStringLiteral("封面提取"),
         settings.flag(db::key::cover_enabled) ? QStringLiteral("开启（首帧）") : QStringLiteral("关闭")},
        {QStringLiteral("同时处理数"), value(db::key::concurrency, "2")},
        {QStringLiteral("性能模式"), value(db::key::perf_mode, "balanced")},
        // Beyond the rows above: the platforms' ceilings and where the index sits.
        {QStringLiteral("码率上限"), rules::bitrate_text(value(db::key::bitrate, "auto"))},
        {QStringLiteral("帧率上限"), rules::fps_text(value(db::key::fps_limit, "auto"))},
        {QStringLiteral("文件索引"), QStringLiteral("前置（faststart，便于在线播放与上传校验）")},
    };
}

Rows media_rows(const media::MediaMap& media, const QString& file_name) {
    if (media.empty())
        return {};
    const auto duration = real(media, "duration");
    return {
        {QStringLiteral("文件名"), file_name},
        {QStringLiteral("分辨率"), resolution(media)},
        {QStringLiteral("帧率"), frame_rate(media)},
        {QStringLiteral("视频编码"), text_or_dash(media, "video_codec")},
        {QStringLiteral("像素格式"), text_or_dash(media, "pix_fmt")},
        {QStringLiteral("音频"), text_or_dash(media, "audio_codec") + QStringLiteral(" · ") +
                                     integer_or_dash(media, "audio_channels") + QStringLiteral(" 声道")},
        {QStringLiteral("时长"), numbers::shortest_decimal(duration.value_or(0.0)) + QStringLiteral(" 秒")},
        {QStringLiteral("文件大小"), size_text(size_of(media))},
        {QStringLiteral("文件时间"), text_or_dash(media, "mtime")},
    };
}

// Without a sample both names are dashes, but they do not reach the page: the probes are then
// empty maps and media_table writes its note instead. The local out_name hides the function of
// that name inside this body.
QString eng_html(const Sources& s, const SampleProbes& probes) {
    const auto sample = sample_index(s.episodes);
    const QString src_name = sample ? s.episodes[*sample].src : DASH;
    const QString out_name = sample ? s.episodes[*sample].out_name : DASH;
    // The first heading's own leading line break is the line break every body begins with.
    const QString body =
        project_section(s) + flow_section() + heading(QStringLiteral("三、转码与包装参数")) +
        compact_table(settings_rows(s.settings)) + heading(QStringLiteral("四、源素材参数（抽样）")) +
        media_table(probes.source, src_name) + heading(QStringLiteral("五、成品参数（抽样）")) +
        media_table(probes.output, out_name) + cover_section(s);
    // page_html inserts the subtitle as it is, so the project name and the time are escaped here.
    const QString subtitle =
        QStringLiteral("项目：") + esc(s.project.name) + QStringLiteral(" · 生成时间 ") + esc(s.generated_at);
    return page_html(QString::fromUtf8(ENGINEERING_TITLE), subtitle, body, s.decor);
}

} // namespace docs
