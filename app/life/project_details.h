#pragma once

#include "app/db/records.h"
#include "app/rules/refusal.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// The details of a project that its operator may change after creating it. Not its status or
// stage (transitions.h), not its name or folder (its output folder and episodes hang on them).
namespace life {

struct ProjectDetails {
    std::optional<QString> licensor = std::nullopt;  // none: unchanged
    std::optional<QString> filing_no = std::nullopt; // none: unchanged; empty: the project has none
    // The delivery profiles it delivers under besides its master delivery; none: unchanged.
    std::optional<QStringList> profiles = std::nullopt;
};

// Saves the given details of a project that exists and is not running (neither processing
// anywhere nor, `in_run`, waiting or running in this process's queue: a run reads them at its
// start). The filing number passes rules::check_filing_no; every profile must exist. The project after the
// change, or why nothing changed.
std::variant<db::Project, rules::Refusal> edit_details(qint64 project_id, const ProjectDetails& details,
                                                       bool in_run);

// Whether the project's details may be changed now; `in_run`: this process queues or runs it.
bool details_editable(const db::Project& project, bool in_run);

} // namespace life
