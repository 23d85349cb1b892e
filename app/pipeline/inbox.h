#pragma once

#include "app/db/inbox_folders.h"
#include "app/pipeline/new_projects.h"
#include "app/pipeline/work_queue.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// The watched inbox: series dropped into the folder named by `inbox_dir`, one sub-folder each,
// become queued projects once their copy has ended. A copy in progress shows as a folder whose
// contents keep changing, so a folder is taken only after its contents (names, sizes, times)
// have held still for `inbox_settle_seconds`. What became of every folder is kept in the store,
// so that each is taken once, also across restarts of the client or the CLI.
namespace pipeline {

// A folder the step left out or reports on, and why.
struct InboxNote {
    QString name;
    QString folder;
    QString reason;
};

// What one scan step did.
struct InboxStep {
    bool off = false; // no inbox is set
    std::vector<CreatedSeries>
        created; // the projects made (queued unless held or their `error` says otherwise)
    // Projects made earlier and held for their filing number that have it now: queued (when the
    // watcher queues) and let go.
    std::vector<CreatedSeries> released;
    std::vector<InboxNote> skipped; // no video files, refused by the new-project rules, unreadable
    std::vector<InboxNote> changed; // taken before and changed since (each reported once)
    int settling = 0;               // folders whose contents have not held still long enough
    // Why the inbox cannot be watched now (gone, unreadable, not allowed where it is); empty when
    // it can. `problem_is_new`: this step is the first to find it (or a different one);
    // `recovered`: the step before had a problem and this one has none.
    QString problem;
    bool problem_is_new = false;
    bool recovered = false;

    // Whether anything was created, skipped or reported.
    bool eventful() const {
        return !created.empty() || !released.empty() || !skipped.empty() || !changed.empty();
    }
    // "收件箱：新建 3 个项目 · 跳过 1 个"; the problem when there is one; empty when the step did
    // nothing worth a line.
    QString summary() const;
    // A line for each project made, folder skipped or change found, a new problem or a recovery,
    // then the summary when the step was eventful.
    QStringList lines() const;
};

// One watcher of the inbox. Not thread-safe: one thread scans at a time.
class Inbox {
public:
    // `clock`: the time the settling is measured with (the system clock when empty).
    // `queue`: created projects go on this process's work queue.
    explicit Inbox(Clock clock = {}, bool queue = true) : clock_(std::move(clock)), queue_(queue) {}

    // Looks at the inbox's direct sub-folders once: remembers new or changed contents, creates
    // the projects of the folders that have held still long enough, reports the rest. Store
    // failures come back as the step's problem; nothing here throws.
    InboxStep scan();

    struct Settled; // the inbox's settings as a step reads them

private:
    InboxStep scan_folders(const Settled& settled);

    Clock clock_;
    bool queue_;
    QString last_problem_;
};

// A text that changes whenever a file or folder below `folder` (hidden ones included) is added,
// removed, renamed, grows or shrinks, or is written to. Empty with `error` set when the folder
// cannot be listed.
QString contents_signature(const QString& folder, QString* error = nullptr);

// The projects the inbox took that still wait in status queue, least recently updated first: a
// look whose process ended before they ran or finished (`watch --once` runs them with its new
// ones). A project with failed episodes waits for the operator's retry and is left out.
std::vector<qint64> inbox_projects_waiting();

// The source folders of the projects, for the check of the inbox's place (check_inbox_location).
QStringList project_source_dirs();

// The inbox's problem as a step would find it, without looking at its sub-folders: empty when
// it may be watched (also when it is off). For the CLI's refusal before it starts watching.
QString inbox_problem();

namespace internal {
// Tests: runs between writing the project of a folder the inbox takes and the record that the
// folder was taken (a process killed there is the case tested); empty: nothing.
void set_inbox_fault(std::function<void()> fault);
} // namespace internal

// What the inbox's memory notes for a series it made and holds for its filing number.
inline const QString HELD_NOTE = QStringLiteral("等待填写备案号");

// The inbox's series held for their filing number (memory rows taken with HELD_NOTE) that are
// not held any more: each one that now waits in the queue with its number is queued when
// `queue` (and returned); every one let go, started by hand or gone loses the note.
std::vector<CreatedSeries> release_held(const std::vector<db::InboxFolder>& memory, bool queue);

} // namespace pipeline
