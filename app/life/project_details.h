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
    std::optional<QString> ocr_band = std::nullopt;  // none: unchanged; empty: found from the video
    // The delivery profiles it delivers under besides its master delivery; none: unchanged.
    std::optional<QStringList> profiles = std::nullopt;
};

// Saves the given details of a project that exists and is not running (neither processing
// anywhere nor, `in_run`, waiting or running in this process's queue: a run reads them at its
// start). The filing number passes rules::check_filing_no, the subtitle band rules::check_ocr_band;
// every profile must exist. A project held for its filing number (waiting_for_filing) is let go
// once it has one: it then waits in the queue as any other (its start time, if it has one, still
// holds), and released() tells the face to queue it. The project after the change, or why nothing
// changed.
std::variant<db::Project, rules::Refusal> edit_details(qint64 project_id, const ProjectDetails& details,
                                                       bool in_run);

// Whether an edit let a held project go: held before, not any more.
bool released(const db::Project& before, const db::Project& after);

// Whether the project's details may be changed now; `in_run`: this process queues or runs it.
bool details_editable(const db::Project& project, bool in_run);

} // namespace life
