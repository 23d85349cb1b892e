#include "app/pipeline/preview.h"

#include "app/db/projects.h"
#include "app/db/setting_keys.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/numbers.h"
#include "app/pipeline/encode.h"
#include "app/pipeline/filing_overlay.h"
#include "app/pipeline/subtitle_burn.h"
#include "app/rules/delivery_names.h"
#include "app/rules/output_folder.h"
#include "app/translate/languages.h"
#include "app/translate/translator.h"

#include "app/rules/episode_files.h"
#include "app/rules/filing_number.h"
#include <QTemporaryDir>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pipeline {
namespace {

// The last line FFmpeg wrote about what went wrong.
QString last_line(const QByteArray& log) {
    const QStringList lines = QString::fromUtf8(log).split('\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QStringLiteral("FFmpeg 未能生成画面") : lines.back().trimmed();
}

std::variant<std::optional<FilingOverlay>, QString> overlay_for(const PreviewInput& in) {
    const auto checked = rules::check_filing_no(in.filing_no);
    if (const auto* refusal = std::get_if<rules::Refusal>(&checked))
        return refusal->message;
    db::Project project;
    project.filing_no = std::get<QString>(checked);
    const FilingPlan plan = plan_filing_overlay(project, in.settings);
    if (const auto* reason = std::get_if<QString>(&plan))
        return *reason;
    if (const auto* overlay = std::get_if<FilingOverlay>(&plan))
        return std::optional<FilingOverlay>(*overlay);
    return std::optional<FilingOverlay>();
}

// The transcode's own inputs and filters, then one picture instead of the encoders.
QStringList frame_args(const TranscodeCommand& command, const PreviewInput& in) {
    QStringList args = command.before_filters + media::filter_args(command.filters);
    if (in.at_seconds > 0)
        args << "-ss" << numbers::shortest_decimal(in.at_seconds);
    args << "-frames:v"
         << "1"
         << "-an"
         << "-sn"
         << "-dn"
         << "-update"
         << "1"
         << "-f"
         << "image2" << media::file_arg(in.out_file); // the picture's format follows its extension
    args.removeFirst();                               // the program
    return args;
}

// The subtitle the settings burn for the episode whose {stem}.srt is `subtitle`: the file and its
// language; none when it burns nothing or the file is not there (yet).
std::optional<std::pair<QString, QString>> burned_subtitle(const PreviewInput& in) {
    if (in.episode_subtitle.isEmpty() || !subtitle_before_transcode(in.settings))
        return std::nullopt;
    if (in.settings.value(db::key::subtitle_burn) != QLatin1String("translated"))
        return QFileInfo(in.episode_subtitle).isFile()
                   ? std::optional(std::pair(in.episode_subtitle, QStringLiteral("original")))
                   : std::nullopt;
    const QStringList languages =
        translate::target_languages(in.settings.value(db::key::subtitle_target_lang));
    if (languages.isEmpty())
        return std::nullopt;
    const QString srt = translate::translated_path(in.episode_subtitle, languages.front());
    const auto known = translate::language_of(languages.front());
    return QFileInfo(srt).isFile() ? std::optional(std::pair(srt, known ? known->code : languages.front()))
                                   : std::nullopt;
}

// The command with the burn of the settings, as the episode's transcode has it; why not. `fonts`
// keeps the renderer's font folder for the frame's FFmpeg run, `ass_dir` its ASS file.
std::variant<TranscodeCommand, QString> with_preview_burn(TranscodeCommand command, const PreviewInput& in,
                                                          const QString& ass_dir, PreviewFrame& frame,
                                                          std::shared_ptr<BurnFonts>& kept) {
    const auto subtitle = burned_subtitle(in);
    if (!subtitle)
        return command;
    const auto fonts = BurnFonts::make();
    if (const auto* reason = std::get_if<QString>(&fonts))
        return *reason;
    const Burn burn{subtitle->first, QDir(ass_dir).filePath(QStringLiteral("preview.ass")), frame.size,
                    std::get<std::shared_ptr<BurnFonts>>(fonts)->dir(),
                    picture_text_file(in.episode_subtitle.chopped(4) + QStringLiteral(".ocr.json"))};
    auto prepared = prepare_burn(burn, in.settings);
    if (const auto* reason = std::get_if<QString>(&prepared))
        return *reason;
    frame.burned = subtitle->second;
    frame.mask = std::get<BurnFilters>(prepared).mask_kind;
    kept = std::get<std::shared_ptr<BurnFonts>>(fonts);
    return with_burn(std::move(command), std::get<BurnFilters>(prepared));
}

} // namespace

std::variant<PreviewFrame, QString> render_preview(const PreviewInput& in) {
    QStringList files;
    try {
        files = rules::scan_episodes(in.source_folder);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    if (files.isEmpty())
        return QStringLiteral("素材目录中没有可识别的视频文件");
    auto overlay = overlay_for(in);
    if (const auto* reason = std::get_if<QString>(&overlay))
        return *reason;
    const std::optional<FilingOverlay>& filing = std::get<std::optional<FilingOverlay>>(overlay);
    PreviewFrame frame{in.out_file, QFileInfo(files.front()).fileName(), {}, std::nullopt, {}, {}};
    TranscodeCommand command;
    try {
        const std::optional<rules::Size> size = delivered_size(files.front(), in.settings);
        if (!size)
            return QStringLiteral("无法读取素材的画面尺寸：%1").arg(frame.episode);
        frame.size = *size;
        if (filing) {
            auto layout = filing_layout(*filing, *size, in.settings);
            if (const auto* reason = std::get_if<QString>(&layout))
                return *reason;
            frame.layout = std::get<rules::OverlayLayout>(layout);
        }
        // No encoder is chosen for one picture: the software one stands in, costing no detection.
        command = software_command(files.front(), in.out_file, in.settings, 0.0, std::nullopt, filing);
    } catch (const EncodeError& e) {
        return QString::fromUtf8(e.what());
    }
    QTemporaryDir ass_dir;
    std::shared_ptr<BurnFonts> fonts;
    if (!ass_dir.isValid())
        return QStringLiteral("无法创建预览的临时目录");
    auto burned = with_preview_burn(std::move(command), in, ass_dir.path(), frame, fonts);
    if (const auto* reason = std::get_if<QString>(&burned))
        return *reason;
    command = std::get<TranscodeCommand>(std::move(burned));
    if (!QDir().mkpath(QFileInfo(in.out_file).absolutePath()))
        return QStringLiteral("无法创建目录：%1")
            .arg(QDir::toNativeSeparators(QFileInfo(in.out_file).absolutePath()));
    QFile::remove(in.out_file);
    const media::ToolRun run = media::run_tool_with_log(
        media::ffmpeg_bin(), QStringList{"-v", "error"} + frame_args(command, in), media::timeouts().cover);
    if (!run.ok() || !QFileInfo(in.out_file).isFile()) {
        QFile::remove(in.out_file);
        return QStringLiteral("无法生成预览帧：%1").arg(last_line(run.out));
    }
    return frame;
}

PreviewInput preview_input(const db::Project& project, const db::Settings& settings,
                           const QString& out_file) {
    PreviewInput input{
        project.source_dir, project.filing_no.value_or(QString()), settings, out_file, 0.0, {}};
    // The first episode's subtitle where its run left it, when an episode is known.
    try {
        const std::vector<db::Episode> episodes = db::list_episodes(project.id);
        if (!episodes.empty()) {
            const QString out = rules::project_output_dir(settings.value(db::key::output_dir), project.name);
            const QString video =
                rules::episode_output_name(project.name, episodes.front(), rules::naming_of(settings));
            input.episode_subtitle = QDir(out).filePath(rules::with_suffix(video, QStringLiteral(".srt")));
        }
    } catch (const std::exception&) {
        // Without the episodes the frame is shown without its subtitle.
    }
    return input;
}

QString preview_caption(const PreviewFrame& frame) {
    QString text =
        QStringLiteral("%1 · %2×%3").arg(frame.episode).arg(frame.size.width).arg(frame.size.height);
    if (frame.layout && !frame.layout->lines.empty())
        text += QStringLiteral(" · 备案号 %1 px，%2，%3 行")
                    .arg(frame.layout->font_size)
                    .arg(rules::corner_text(frame.layout->corner))
                    .arg(frame.layout->lines.size());
    else
        text += QStringLiteral(" · 无备案号");
    if (!frame.burned.isEmpty())
        text += QStringLiteral(" · 压制字幕 %1")
                    .arg(frame.burned == QLatin1String("original") ? QStringLiteral("原字幕") : frame.burned);
    if (!frame.mask.isEmpty())
        text += frame.mask == QLatin1String("box") ? QStringLiteral("，色块遮挡原字幕")
                                                   : QStringLiteral("，模糊遮挡原字幕");
    return text;
}

} // namespace pipeline
