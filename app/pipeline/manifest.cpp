#include "app/pipeline/manifest.h"

#include "app/db/projects.h"
#include "app/platform/whole_file.h"
#include "app/rules/output_folder.h"
#include "app/timestamp.h"

#include <QDir>
#include <nlohmann/json.hpp>

namespace pipeline {

QString export_manifest(qint64 project_id, const db::Project& project, const QString& out) {
    using ojson = nlohmann::ordered_json;
    ojson manifest;
    manifest["project"] = {
        {"id", project.id},
        {"name", project.name.toStdString()},
        {"licensor", project.licensor.value_or(QString()).toStdString()},
        {"source_dir", project.source_dir.toStdString()},
        {"output_dir", QDir::toNativeSeparators(out).toStdString()},
    };
    manifest["generated_at"] = timestamp::now().toStdString();
    ojson episodes = ojson::array();
    for (const auto& e : db::list_episodes(project_id)) {
        const QString output = QDir(out).filePath(rules::output_file_name(e.src_name));
        const QString translated = e.subtitle_translated.value_or(QString());
        // A delivered episode keeps only a note beside its delivery, such as a failed translation.
        const QString note = e.status == status::Episode::done ? e.error.value_or(QString()) : QString();
        episodes.push_back({
            {"idx", e.idx},
            {"source", e.src_name.toStdString()},
            {"status", e.status.stored().value_or(QString()).toStdString()},
            {"duration", e.duration.value_or(0.0)},
            {"subtitle", e.has_subtitle.value_or(0) != 0},
            {"output", QDir::toNativeSeparators(output).toStdString()},
            // Beyond the members above: the video encoder the episode was made with.
            {"encoder", e.encoder.value_or(QString()).toStdString()},
            // The translated subtitle's file name, or null with the reason when there is none.
            {"subtitle_translated", translated.isEmpty() ? ojson() : ojson(translated.toStdString())},
            {"subtitle_translation_error", note.isEmpty() ? ojson() : ojson(note.toStdString())},
        });
    }
    manifest["episodes"] = episodes;
    const std::string text = manifest.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return platform::save_whole_file(QDir(out).filePath(QStringLiteral("manifest.json")),
                                     QByteArray::fromStdString(text));
}

} // namespace pipeline
