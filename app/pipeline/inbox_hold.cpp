// The inbox's series held for their filing number, let go once it is entered.
#include "app/db/projects.h"
#include "app/life/transitions.h"
#include "app/pipeline/inbox.h"

namespace pipeline {

std::vector<CreatedSeries> release_held(const std::vector<db::InboxFolder>& memory, bool queue) {
    std::vector<CreatedSeries> released;
    for (db::InboxFolder row : memory) {
        if (row.state != db::InboxState::taken || row.note != HELD_NOTE)
            continue;
        const std::optional<db::Project> project = life::live_project(row.project_id);
        if (project && life::waiting_for_filing(*project))
            continue; // still waiting for its number
        row.note.clear();
        db::save_inbox_folder(row);
        // Started by hand meanwhile, deleted, or let go without a number: nothing more to do.
        if (!project || !(project->status == status::Project::queue) ||
            project->filing_no.value_or(QString()).isEmpty())
            continue;
        CreatedSeries out{project->name, row.folder, project->id, project->total_episodes.value_or(0), {}, {},
                          false,         false};
        if (queue) {
            try {
                enqueue_project(project->id);
                out.queued = true;
            } catch (const std::exception& e) {
                out.error = QStringLiteral("未能加入处理队列：%1").arg(QString::fromUtf8(e.what()));
            }
        }
        released.push_back(std::move(out));
    }
    return released;
}

} // namespace pipeline
