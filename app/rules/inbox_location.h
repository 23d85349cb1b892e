#pragma once

#include "app/rules/refusal.h"

#include <QString>
#include <QStringList>
#include <optional>

// Where the watched inbox may lie. Every direct sub-folder of the inbox becomes a new series, so
// it must hold neither deliveries nor a project's own sources.
namespace rules {

// Why `inbox` cannot be the inbox, or none (an empty inbox is off and always fine): inside the
// output folder (or the output folder inside it: deliveries would come back as new series), or
// inside a project's source folder (`source_dirs`).
std::optional<Refusal> check_inbox_location(const QString& inbox, const QString& output_dir,
                                            const QStringList& source_dirs);

// Why the inbox's sub-folder `folder` cannot be taken as a series, or none. Its real path (links
// resolved) must lie outside the output folder and every project's output folder
// (`project_outputs`); a folder whose real path is not in the inbox (a link to elsewhere) must
// also pass the rules of the inbox itself: hold no output folder, lie in no project's source.
std::optional<QString> series_folder_refusal(const QString& folder, const QString& inbox,
                                             const QString& output_dir, const QStringList& project_outputs,
                                             const QStringList& source_dirs);

// Whether `path` is `folder` or lies below it, however either is spelled (see output_folder_key).
bool same_or_inside(const QString& path, const QString& folder);

} // namespace rules
