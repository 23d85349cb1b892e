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
};

// The checks of the new-project dialog, in its order: a name, a safe name, an existing
// folder, video files in it.
std::variant<NewProject, Refusal> check_new_project(const QString& name, const QString& folder);

} // namespace rules
