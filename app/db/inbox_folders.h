#pragma once

#include "app/db/projects.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

// What the watched inbox remembers of each sub-folder it has seen, so that a folder is taken
// once, also after a restart.
namespace db {

enum class InboxState {
    settling, // seen; its contents must hold still before it is taken
    taken,    // became a project
    skipped,  // looked at and left: no video files, refused, unreadable (note says why)
};

struct InboxFolder {
    QString folder; // absolute path of the sub-folder, the key
    InboxState state = InboxState::settling;
    QString signature; // of its contents when last looked at (taken: when it was taken)
    QString since;     // settling: when that signature was first seen (ISO 8601 with ms, UTC)
    qint64 project_id = 0;
    QString note;
    bool change_reported = false; // taken: a later change has been reported
};

std::vector<InboxFolder> list_inbox_folders();
// Inserts or replaces the row of `row.folder`.
void save_inbox_folder(const InboxFolder& row);

// Creates the project a folder becomes and records the folder as `taken` by it, in one
// transaction: a process that dies between the two leaves neither. `between` runs between the
// two writes (tests). The project's id.
qint64 create_taken_project(const NewProjectRow& project, InboxFolder taken,
                            const std::function<void()>& between = {});

} // namespace db
