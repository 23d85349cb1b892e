#include "app/pipeline/manifest.h"

#include "app/db/projects.h"
#include "app/platform/whole_file.h"
#include "app/rules/delivery_names.h"
#include "app/timestamp.h"

#include <QDir>
#include <nlohmann/json.hpp>

namespace pipeline {

QString export_manifest(qint64 project_id, const db::Project& project, const QString& out,
                        const db::Settings& settings) {
    using ojson = nlohmann::ordered_json;
    ojson manifest;
    manifest["project"] = {
        {"id", project.id},
        {"name", project.name.toStdString()},
        {"licensor", project.licensor.value_or(QString()).toStdString()},
        {"source_dir", project.source_dir.toStdString()},
        {"output_dir", QDir::toNativeSeparators(out).toStdString()},
        // Beyond the members above: the filing number shown at each episode's start.
        {"filing_no", project.filing_no.value_or(QString()).toStdString()},
    };
    manifest["generated_at"] = timestamp::now().toStdString();
    ojson episodes = ojson::array();
    for (const auto& e : db::list_episodes(project_id)) {
        const QString output =
            QDir(out).filePath(rules::episode_output_name(project.name, e, rules::naming_of(settings)));
        episodes.push_back({
            {"idx", e.idx},
            {"source", e.src_name.toStdString()},
            {"status", e.status.stored().value_or(QString()).toStdString()},
            {"duration", e.duration.value_or(0.0)},
            {"subtitle", e.has_subtitle.value_or(0) != 0},
            {"output", QDir::toNativeSeparators(output).toStdString()},
            // Beyond the members above: the video encoder the episode was made with.
            {"encoder", e.encoder.value_or(QString()).toStdString()},
        });
    }
    manifest["episodes"] = episodes;
    const std::string text = manifest.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return platform::save_whole_file(QDir(out).filePath(QStringLiteral("manifest.json")),
                                     QByteArray::fromStdString(text));
}

} // namespace pipeline
