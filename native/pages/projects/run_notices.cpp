/*
 * Turns readings of the project list into texts for runs that have ended. Each reading is compared
 * with running_, the ids seen running in the one before, and a project that has left that state is
 * put into words from its status and stage text. The set is then replaced, so every reading must
 * pass through here in order.
 */
#include "native/pages/projects/run_notices.h"

#include "app/db/status.h"

namespace native::projects {

namespace {

// Stages processing leaves on a project it put back in the queue.
const QString FINISHED_WITH_FAILURES = QStringLiteral("完成，");
const QString PROCESSING_ERROR = QStringLiteral("处理出错：");

} // namespace

const QString RunNotices::TITLE = QStringLiteral("青禾映坊");

std::optional<QString> RunNotices::outcome(const db::Project& project) {
    const QString name = QStringLiteral("「%1」").arg(project.name);
    if (project.status == status::Project::ready)
        return name + QStringLiteral("转码完成，待发布");
    if (!(project.status == status::Project::queue))
        return std::nullopt;
    const QString stage = project.current_stage.value_or(QString());
    // The prefix is swapped for other wording and the rest is kept: "完成，X" becomes "处理结束，X".
    if (stage.startsWith(FINISHED_WITH_FAILURES))
        return name + QStringLiteral("处理结束，") + stage.mid(FINISHED_WITH_FAILURES.size());
    if (stage.startsWith(PROCESSING_ERROR))
        return name + stage;
    return std::nullopt; // paused, or put back by something else
}

std::vector<RunNotices::Notice> RunNotices::update(const std::vector<db::Project>& projects, bool active) {
    std::vector<Notice> notices;
    QSet<qint64> running;
    for (const db::Project& project : projects) {
        if (project.status == status::Project::run) {
            running.insert(project.id);
            continue;
        }
        // A run that ends while the window is active is dropped for good, since its id is not
        // carried into the new set.
        if (active || !running_.contains(project.id))
            continue;
        if (std::optional<QString> text = outcome(project))
            notices.push_back({project.id, *text});
    }
    running_ = std::move(running);
    return notices;
}

} // namespace native::projects
