#include "app/pipeline/preview.h"

#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/numbers.h"
#include "app/pipeline/encode.h"
#include "app/pipeline/filing_overlay.h"
#include "app/rules/episode_files.h"
#include "app/rules/filing_number.h"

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
    PreviewFrame frame{in.out_file, QFileInfo(files.front()).fileName(), {}, std::nullopt};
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
    return {project.source_dir, project.filing_no.value_or(QString()), settings, out_file, 0.0};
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
    return text;
}

} // namespace pipeline
