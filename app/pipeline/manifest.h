#pragma once

#include "app/db/records.h"
#include "app/db/settings.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <vector>

namespace pipeline {

// Writes {out}/manifest.json for the project: its record, the time of writing and every episode
// row with its output path (the name it was delivered under, or would be by the `output_naming`
// of `settings`); after those, the ceilings the files were made under and the filing number (from
// `settings` and `project`) and what the source names say about the numbering. The previous
// manifest stays intact unless the new one was written whole. Empty on success, else why it could
// not be written.
QString export_manifest(qint64 project_id, const db::Project& project, const QString& out,
                        const db::Settings& settings = {});

// The same document for the given episode rows (a delivery under a profile, whose rows are its
// own), and its writing into {out}/manifest.json as export_manifest writes it.
nlohmann::ordered_json manifest_document(const db::Project& project, const std::vector<db::Episode>& rows,
                                         const QString& out, const db::Settings& settings);
QString save_manifest(const nlohmann::ordered_json& manifest, const QString& out);

} // namespace pipeline
