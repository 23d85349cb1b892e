#include "app/pipeline/delivery_files.h"

#include "app/covers/cover_files.h"
#include "app/db/projects.h"
#include "app/life/stages.h"
#include "app/media/delivery_file.h"
#include "app/platform/native_path.h"
#include "app/platform/whole_file.h"
#include "app/qc/fingerprint.h"
#include "app/qc/report_page.h"

#include <QDir>
#include <QFileInfo>

namespace pipeline {

QString write_sums(const db::Project& project, const QString& out, rules::Naming naming) {
    return write_sums(project.name, db::list_episodes(project.id), out, naming);
}

QString write_sums(const QString& project_name, const std::vector<db::Episode>& rows, const QString& out,
                   rules::Naming naming, const qc::Sums& also) {
    qc::Sums sums = also;
    for (const db::Episode& e : rows) {
        if (!(e.status == status::Episode::done))
            continue;
        const QString video = rules::episode_output_name(project_name, e, naming);
        if (const QString digest = e.sha256.value_or(QString()); !digest.isEmpty())
            sums[video] = digest;
        if (const QString digest = e.srt_sha256.value_or(QString()); !digest.isEmpty())
            sums[video.chopped(4) + QStringLiteral(".srt")] = digest;
    }
    const QString cover = QDir(out).filePath(QStringLiteral("cover.jpg"));
    if (QFileInfo(cover).isFile())
        if (const auto digest = qc::file_sha256(cover))
            sums[QStringLiteral("cover.jpg")] = *digest;
    for (const QString& name : covers::side_files())
        if (const QString file = QDir(out).filePath(name); QFileInfo(file).isFile())
            if (const auto digest = qc::file_sha256(file))
                sums[name] = *digest;
    return platform::save_whole_file(QDir(out).filePath(QLatin1String(qc::SUMS_FILE_NAME)),
                                     qc::sums_text(sums));
}

std::optional<QString> lost_delivery(const QString& path) {
    if (!platform::path_exists(path))
        return life::stage::OUTPUT_MISSING;
    const media::DeliveredFile layout = media::read_delivery(path);
    if (!layout.ok() || !layout.has_video)
        return life::stage::output_damaged(layout.ok() ? QStringLiteral("没有视频流") : layout.problem);
    return std::nullopt;
}

QString write_check_report(const db::Project& project, const QString& out, rules::Naming naming) {
    return write_check_report(project, db::list_episodes(project.id), out, naming);
}

QString write_check_report(const db::Project& project, const std::vector<db::Episode>& rows,
                           const QString& out, rules::Naming naming) {
    const QString page = qc::report_html(project, rows, naming);
    return platform::save_whole_file(QDir(out).filePath(QString::fromUtf8(qc::REPORT_FILE_NAME)),
                                     page.toUtf8());
}

} // namespace pipeline
