#pragma once

#include "app/rules/refusal.h"

#include <QStringList>
#include <variant>

namespace rules {

// A new project that passed the checks: trimmed name and folder, and the episode files found.
struct NewProject {
    QString name;
    QString source_dir;
    QStringList files;
    QStringList skipped; // entries named like videos that are not plain files
};

// The checks of the new-project dialog, in its order: a name, a safe name, an existing
// folder, video files in it, and an output folder (the `output_dir` setting joined with the
// name) that is not the source folder itself, however either is spelled: the transcodes would
// land among the sources, over a source of the same name.
std::variant<NewProject, Refusal> check_new_project(const QString& name, const QString& folder);
// The same with the output root given instead of read from the settings.
std::variant<NewProject, Refusal> check_new_project(const QString& name, const QString& folder,
                                                    const QString& output_root);

} // namespace rules
