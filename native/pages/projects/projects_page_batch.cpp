// The projects page's ways to start work later or many at once: "批量新建" from a parent folder
// and "定时开始…" on a queued project.
#include "app/db/projects.h"
#include "app/db/status.h"
#include "native/kit/ui.h"
#include "native/pages/projects/batch_dialog.h"
#include "native/pages/projects/project_dialog.h"
#include "native/pages/projects/projects_page.h"
#include "native/pages/projects/schedule_dialog.h"
#include "native/shell/app.h"

#include <QPointer>
#include <algorithm>

namespace native {

// Creates many projects from one parent folder, or gives a queued project a later start. Both run
// a dialog in its own event loop, copy its answers, delete it, and go on only if the page still
// exists and something was done. A forced refresh and a toast follow. Batch creation shares its
// guard with the single new-project dialog, so neither opens over the other.
void ProjectsPage::batch_new() {
    if (new_dialog_ || batch_dialog_)
        return;
    QPointer<ProjectsPage> self(this);
    const QString parent =
        ui::pick_dir(this, QStringLiteral("选择包含多部剧的父目录"), QStringLiteral("批量新建"));
    if (!self || parent.isEmpty())
        return;
    batch_dialog_ = new BatchDialog(this, app(), parent);
    QPointer<BatchDialog> dialog = batch_dialog_;
    dialog->wait();
    if (!dialog)
        return;
    const std::vector<pipeline::CreatedSeries> results = dialog->results();
    const QString start_label = dialog->start_label();
    delete dialog.data();
    if (!self || results.empty())
        return;
    // Results can mix created and failed rows, so the first created one gives the id to select.
    const auto first = std::find_if(results.begin(), results.end(),
                                    [](const pipeline::CreatedSeries& row) { return row.created(); });
    if (first == results.end())
        return; // the dialog's summary told why none was created
    const auto created = std::count_if(results.begin(), results.end(),
                                       [](const pipeline::CreatedSeries& row) { return row.created(); });
    selected_ = first->id;
    // Forgetting the episode signature makes the next detail redraw its episodes.
    ep_sig_.reset();
    refresh(true);
    const QString when =
        start_label.isEmpty() ? QStringLiteral("开始批量处理") : start_label + QStringLiteral(" 开始处理");
    // With 5 rows of which 3 were created, the toast says 3; its kind turns from ok to info once
    // failures() has text.
    app().toast->show(QStringLiteral("已新建 %1 个项目，%2").arg(created).arg(when),
                      BatchDialog::failures(results).isEmpty() ? ui::ToastKind::ok : ui::ToastKind::info);
}

void ProjectsPage::schedule_start() {
    const std::optional<db::Project> project = current_project();
    // Only a queued project can be given a start time.
    if (!project || project->status != status::Project::queue)
        return;
    QPointer<ProjectsPage> self(this);
    QPointer<ScheduleDialog> dialog = new ScheduleDialog(this, project->id, project->name);
    dialog->wait();
    if (!dialog)
        return;
    // An empty label means nothing was saved.
    const QString label = dialog->saved_label();
    delete dialog.data();
    if (!self || label.isEmpty())
        return;
    refresh(true);
    app().toast->show(QStringLiteral("已设置「%1」：%2").arg(project->name, label), ui::ToastKind::ok);
}

} // namespace native
